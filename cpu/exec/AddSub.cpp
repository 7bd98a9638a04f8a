// ADD and SUB between a data register and an operand, in both directions.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/AddSubFlags.h"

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
    const int dn = (opcode >> 9) & 7;
    u32 ea = 0, src = 0;
    readOp<C, M, S, addSubReadFlags<M, S>()>(opcode & 7, &ea, &src);
    const AddSubFlags r = addSub<I == SUB, S>(reg.d[dn], src);
    storeAddSubFlags(reg.sr, r);
    writeD<S>(dn, r.result);
    prefetch<C, POLL>();
    // The long ALU pass finishes after the next opcode has been fetched.
    if constexpr (S == 4) doSync(isRegisterOrImmediate(M) ? 4 : 2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddRgEa(u16 opcode) {
    u32 ea = 0, dst = 0;
    readOp<C, M, S, addSubReadFlags<M, S>()>(opcode & 7, &ea, &dst);
    const AddSubFlags r = addSub<I == SUB, S>(dst, reg.d[(opcode >> 9) & 7]);
    storeAddSubFlags(reg.sr, r);
    // The result goes back to memory only after the prefetch; the address was already good.
    prefetch<C, POLL>();
    write<C, DATA, S, 0>(ea, r.result);
}


#define DATA_ADDSUB_EA_RG(M, I)                                                      \
    RUZAR_INSTANCE(AddEaRg, I, M, 1) RUZAR_INSTANCE(AddEaRg, I, M, 2)                \
    RUZAR_INSTANCE(AddEaRg, I, M, 4)
#define DATA_ADDSUB_RG_EA(M, I)                                                      \
    RUZAR_INSTANCE(AddRgEa, I, M, 1) RUZAR_INSTANCE(AddRgEa, I, M, 2)                \
    RUZAR_INSTANCE(AddRgEa, I, M, 4)

RUZAR_EA_DATA(DATA_ADDSUB_EA_RG, ADD)
RUZAR_EA_DATA(DATA_ADDSUB_EA_RG, SUB)
RUZAR_INSTANCE(AddEaRg, ADD, MODE_AN, 2) RUZAR_INSTANCE(AddEaRg, ADD, MODE_AN, 4)
RUZAR_INSTANCE(AddEaRg, SUB, MODE_AN, 2) RUZAR_INSTANCE(AddEaRg, SUB, MODE_AN, 4)
RUZAR_EA_MEM_ALT(DATA_ADDSUB_RG_EA, ADD)
RUZAR_EA_MEM_ALT(DATA_ADDSUB_RG_EA, SUB)

} // namespace ruzar
