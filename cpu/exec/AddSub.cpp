// ADD and SUB between a data register and an operand, in both directions.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/AddSubFlags.h"
#include "cpu/exec/ArithCore.h"

namespace ruzar {

namespace {

// Access flags of the operand read: they only move the PC that an address-error frame stacks.
template <Mode M, int S> constexpr u32 addSubReadFlags() {
    if constexpr (M == MODE_PD) return S == 2 ? AE_INC_PC : 0;
    if constexpr (M == MODE_DI || M == MODE_IX || M == MODE_DIPC || M == MODE_IXPC) return AE_DEC_PC;
    return 0;
}

constexpr bool isRegisterOrImmediate(Mode m) { return m == MODE_DN || m == MODE_AN || m == MODE_IM; }

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddEaRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dn = (opcode >> 9) & 7;
    u32 ea = 0, src = 0;
    readOp<C, M, S, addSubReadFlags<M, S>()>(opcode & 7, &ea, &src);
    const AddSubFlags r = addSub<loopBaseOf(I) == SUB, S>(reg.d[dn], src);
    storeAddSubFlags(reg.sr, r);
    writeD<S>(dn, r.result);
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        // The long ALU pass finishes after the next opcode has been fetched.
        if constexpr (S == 4) doSync(isRegisterOrImmediate(M) ? 4 : 2);
    } else {
        // The 68010 and 68020 sample the IPL first and finish the long pass before the fetch.
        pollIpl();
        if constexpr (C == C68010 && S == 4) doSync(2);
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(6);
        } else {
            prefetch<C, 0>();
        }
        if constexpr (C == C68020) closingSync(readCount020<M, S>());
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddRgEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea = 0, dst = 0;
    readOp<C, M, S, addSubReadFlags<M, S>()>(opcode & 7, &ea, &dst);
    const AddSubFlags r = addSub<loopBaseOf(I) == SUB, S>(dst, reg.d[(opcode >> 9) & 7]);
    storeAddSubFlags(reg.sr, r);
    // The result goes back to memory only after the prefetch; the address was already good.
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        doSync(2);
    } else {
        prefetch<C, POLL>();
    }
    write<C, DATA, S, 0>(ea, r.result);
    if constexpr (C == C68020) closingSync(rmwCount020<M>());
}

#define DATA_ADDSUB_EA_RG(M, I)                                                      \
    RUZAR_INSTANCE_CORES(AddEaRg, I, M, 1) RUZAR_INSTANCE_CORES(AddEaRg, I, M, 2)    \
    RUZAR_INSTANCE_CORES(AddEaRg, I, M, 4)
#define DATA_ADDSUB_RG_EA(M, I)                                                      \
    RUZAR_INSTANCE_CORES(AddRgEa, I, M, 1) RUZAR_INSTANCE_CORES(AddRgEa, I, M, 2)    \
    RUZAR_INSTANCE_CORES(AddRgEa, I, M, 4)
// The 68010 loop twins: (An), (An)+ and -(An) at every size.
#define DATA_ADDSUB_LOOP(F, I)                                                       \
    RUZAR_INSTANCE_CORE(F, C68010, I, MODE_AI, 1) RUZAR_INSTANCE_CORE(F, C68010, I, MODE_AI, 2) \
    RUZAR_INSTANCE_CORE(F, C68010, I, MODE_AI, 4) RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PI, 1) \
    RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PI, 2) RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PI, 4) \
    RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PD, 1) RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PD, 2) \
    RUZAR_INSTANCE_CORE(F, C68010, I, MODE_PD, 4)

RUZAR_EA_DATA(DATA_ADDSUB_EA_RG, ADD)
RUZAR_EA_DATA(DATA_ADDSUB_EA_RG, SUB)
RUZAR_INSTANCE_CORES(AddEaRg, ADD, MODE_AN, 2) RUZAR_INSTANCE_CORES(AddEaRg, ADD, MODE_AN, 4)
RUZAR_INSTANCE_CORES(AddEaRg, SUB, MODE_AN, 2) RUZAR_INSTANCE_CORES(AddEaRg, SUB, MODE_AN, 4)
RUZAR_EA_MEM_ALT(DATA_ADDSUB_RG_EA, ADD)
RUZAR_EA_MEM_ALT(DATA_ADDSUB_RG_EA, SUB)
DATA_ADDSUB_LOOP(AddEaRg, ADD_LOOP)
DATA_ADDSUB_LOOP(AddEaRg, SUB_LOOP)
DATA_ADDSUB_LOOP(AddRgEa, ADD_LOOP)
DATA_ADDSUB_LOOP(AddRgEa, SUB_LOOP)

} // namespace ruzar
