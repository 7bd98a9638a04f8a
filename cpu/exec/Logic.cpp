// AND, OR and EOR with a data register, their immediate forms ANDI, ORI and EORI, Scc and TAS.
#include "cpu/dasm/DasmLogic.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

template <Instr I> constexpr u32 logicOp(u32 a, u32 b) {
    if constexpr (I == AND || I == ANDI) return a & b;
    else if constexpr (I == OR || I == ORI) return a | b;
    else return a ^ b;
}

// N and Z from the result at size S; V and C cleared; X untouched.
template <int S> inline void logicFlags(StatusRegister& sr, u32 result) {
    sr.n = msb<S>(result);
    sr.z = clip<S>(result) == 0;
    sr.v = sr.c = 0;
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndEaRg(u16 opcode) {
    int n = (opcode >> 9) & 7;
    int y = opcode & 7;
    u32 src;
    if constexpr (M == MODE_DN) {
        src = readD<S>(y);
    } else if constexpr (M == MODE_IM) {
        src = readI<C, S>();
    } else {
        u32 ea;
        readOp<C, M, S, operandFlags<M, S>()>(y, &ea, &src);
    }
    u32 result = clip<S>(logicOp<I>(readD<S>(n), src));
    logicFlags<S>(reg.sr, result);
    writeD<S>(n, result);
    prefetch<C>();
    if constexpr (S == 4) doSync(M == MODE_DN || M == MODE_IM ? 4 : 2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndRgEa(u16 opcode) {
    int n = (opcode >> 9) & 7;
    int y = opcode & 7;
    if constexpr (M == MODE_DN) {
        // EOR Dn,Dy: Dy is written only after the prefetch and the long form's extra cycles.
        u32 result = clip<S>(logicOp<I>(readD<S>(y), readD<S>(n)));
        logicFlags<S>(reg.sr, result);
        prefetch<C>();
        if constexpr (S == 4) doSync(4);
        writeD<S>(y, result);
    } else {
        u32 ea, val;
        readOp<C, M, S, operandFlags<M, S>()>(y, &ea, &val);
        u32 result = clip<S>(logicOp<I>(val, readD<S>(n)));
        logicFlags<S>(reg.sr, result);
        prefetch<C>();
        write<C, DATA, S, REVERSE>(ea, result);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiRg(u16 opcode) {
    int n = opcode & 7;
    u32 imm = readI<C, S>();
    u32 result = clip<S>(logicOp<I>(readD<S>(n), imm));
    logicFlags<S>(reg.sr, result);
    prefetch<C>();
    if constexpr (S == 4) doSync(4);
    writeD<S>(n, result);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiEa(u16 opcode) {
    int n = opcode & 7;
    u32 imm = readI<C, S>();
    u32 ea, val;
    readOp<C, M, S, operandFlags<M, S>()>(n, &ea, &val);
    u32 result = clip<S>(logicOp<I>(val, imm));
    logicFlags<S>(reg.sr, result);
    prefetch<C>();
    write<C, DATA, S, REVERSE>(ea, result);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execSccRg(u16 opcode) {
    bool holds = cond<I - SCC>();
    prefetch<C>();
    if (holds) doSync(2);
    writeD<1>(opcode & 7, holds ? 0xFF : 0);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execSccEa(u16 opcode) {
    u32 ea, discarded;
    // The destination is read first, as the bus shows it, whatever the condition.
    readOp<C, M, 1>(opcode & 7, &ea, &discarded);
    prefetch<C>();
    write<C, DATA, 1>(ea, cond<I - SCC>() ? 0xFF : 0);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTasRg(u16 opcode) {
    willExecute("execTasRg", I, M, 1, opcode);
    int n = opcode & 7;
    u32 b = readD<1>(n);
    logicFlags<1>(reg.sr, b);
    writeD<1>(n, b | 0x80);
    prefetch<C>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTasEa(u16 opcode) {
    willExecute("execTasEa", I, M, 1, opcode);
    u32 ea, b;
    readOp<C, M, 1>(opcode & 7, &ea, &b);
    logicFlags<1>(reg.sr, b);
    doSync(2);
    write<C, DATA, 1>(ea, b | 0x80);
    prefetch<C>();
}


#define LOGIC_SIZES(M, F, I) RUZAR_INSTANCE(F, I, M, 1) RUZAR_INSTANCE(F, I, M, 2) RUZAR_INSTANCE(F, I, M, 4)

RUZAR_EA_DATA(LOGIC_SIZES, AndEaRg, AND)
RUZAR_EA_DATA(LOGIC_SIZES, AndEaRg, OR)
RUZAR_EA_MEM_ALT(LOGIC_SIZES, AndRgEa, AND)
RUZAR_EA_MEM_ALT(LOGIC_SIZES, AndRgEa, OR)
RUZAR_EA_DATA_ALT(LOGIC_SIZES, AndRgEa, EOR)

LOGIC_SIZES(MODE_DN, AndiRg, ANDI)
LOGIC_SIZES(MODE_DN, AndiRg, ORI)
LOGIC_SIZES(MODE_DN, AndiRg, EORI)
RUZAR_EA_MEM_ALT(LOGIC_SIZES, AndiEa, ANDI)
RUZAR_EA_MEM_ALT(LOGIC_SIZES, AndiEa, ORI)
RUZAR_EA_MEM_ALT(LOGIC_SIZES, AndiEa, EORI)

#define SCC_INSTANCES(I) RUZAR_INSTANCE(SccRg, I, MODE_DN, 1) RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_M, SccEa, I, 1)
SCC_INSTANCES(SCC) SCC_INSTANCES(SCS) SCC_INSTANCES(SEQ) SCC_INSTANCES(SGE)
SCC_INSTANCES(SGT) SCC_INSTANCES(SHI) SCC_INSTANCES(SLE) SCC_INSTANCES(SLS)
SCC_INSTANCES(SLT) SCC_INSTANCES(SMI) SCC_INSTANCES(SNE) SCC_INSTANCES(SPL)
SCC_INSTANCES(SVC) SCC_INSTANCES(SVS) SCC_INSTANCES(SF) SCC_INSTANCES(ST)

RUZAR_INSTANCE(TasRg, TAS, MODE_DN, 1)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_M, TasEa, TAS, 1)

} // namespace ruzar
