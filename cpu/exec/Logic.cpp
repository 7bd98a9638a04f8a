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

// Core 2's closing constant of AND and OR into Dn: the immediate's second word costs 2 more.
template <Mode M, int S> constexpr int andEaRgCycles020() {
    if constexpr (M == MODE_DN) return 2;
    else if constexpr (M == MODE_IM) return S == 4 ? 6 : 4;
    else return 6 + eaCycles020<M>();
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndEaRg(u16 opcode) {
    constexpr Instr B = loopBaseOf(I);
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = (opcode >> 9) & 7;
    int y = opcode & 7;
    u32 ea, src;
    readOperand<C, M, S>(*this, y, &ea, &src);
    u32 result = clip<S>(logicOp<B>(readD<S>(n), src));
    logicFlags<S>(reg.sr, result);
    writeD<S>(n, result);
    if constexpr (C == C68000) {
        prefetch<C>();
        if constexpr (S == 4) doSync(M == MODE_DN || M == MODE_IM ? 4 : 2);
    } else if constexpr (C == C68010) {
        // The interrupt lines are sampled before the long form's extra cycles.
        pollIpl();
        if constexpr (S == 4) doSync(2);
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(6);
        } else {
            prefetch<C, 0>();
        }
    } else {
        pollIpl();
        prefetch<C, 0>();
        closingSync(andEaRgCycles020<M, S>());
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndRgEa(u16 opcode) {
    constexpr Instr B = loopBaseOf(I);
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = (opcode >> 9) & 7;
    int y = opcode & 7;
    if constexpr (M == MODE_DN) {
        // EOR Dn,Dy: Dy is written only after the prefetch and the long form's extra cycles.
        u32 result = clip<S>(logicOp<B>(readD<S>(y), readD<S>(n)));
        logicFlags<S>(reg.sr, result);
        prefetch<C>();
        if constexpr (S == 4 && C != C68020) doSync(C == C68000 ? 4 : 2);
        writeD<S>(y, result);
        if constexpr (C == C68020) closingSync(2);
    } else {
        u32 ea, val;
        readOperand<C, M, S>(*this, y, &ea, &val);
        u32 result = clip<S>(logicOp<B>(val, readD<S>(n)));
        logicFlags<S>(reg.sr, result);
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(2);
        } else {
            prefetch<C>();
        }
        if constexpr (C != C68000) holdDataOutput<S>(*this, result);
        write<C, DATA, S, REVERSE>(ea, result);
        if constexpr (C == C68020) closingSync(8 + eaCycles020<M>());
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = opcode & 7;
    u32 imm = readI<C, S>();
    u32 result = clip<S>(logicOp<I>(readD<S>(n), imm));
    logicFlags<S>(reg.sr, result);
    prefetch<C>();
    if constexpr (S == 4 && C != C68020) doSync(C == C68000 ? 4 : 2);
    writeD<S>(n, result);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = opcode & 7;
    u32 imm = readI<C, S>();
    u32 ea, val;
    readOperand<C, M, S>(*this, n, &ea, &val);
    u32 result = clip<S>(logicOp<I>(val, imm));
    logicFlags<S>(reg.sr, result);
    prefetch<C>();
    if constexpr (C != C68000) holdDataOutput<S>(*this, result);
    write<C, DATA, S, REVERSE>(ea, result);
    if constexpr (C == C68020) closingSync(8 + eaCycles020<M>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execSccRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    bool holds = cond<I - SCC>();
    prefetch<C>();
    if constexpr (C == C68000) {
        if (holds) doSync(2);
    }
    writeD<1>(opcode & 7, holds ? 0xFF : 0);
    if constexpr (C == C68020) closingSync(4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execSccEa(u16 opcode) {
    if constexpr (C == C68000) {
        u32 ea, discarded;
        // The destination is read first, as the bus shows it, whatever the condition.
        readOp<C, M, 1>(opcode & 7, &ea, &discarded);
        prefetch<C>();
        write<C, DATA, 1>(ea, cond<I - SCC>() ? 0xFF : 0);
    } else {
        // The 68010 and later never read the destination; the 68010 spends the read's time
        // idle in the register modes.
        if constexpr (C == C68020) addrCycles020 = 0;
        constexpr bool idle = C == C68010;
        const int n = opcode & 7;
        u32 ea;
        if constexpr (M == MODE_AI) {
            ea = reg.a[n];
            if constexpr (idle) doSync(2);
        } else if constexpr (M == MODE_PI) {
            ea = reg.a[n];
            reg.a[n] += detail::anStep(1, n);
            if constexpr (idle) doSync(4);
        } else if constexpr (M == MODE_PD) {
            if constexpr (idle) doSync(2);
            reg.a[n] -= detail::anStep(1, n);
            ea = reg.a[n];
            if constexpr (idle) doSync(2);
        } else {
            if constexpr (M == MODE_AW) ircCopy = irc;
            ea = computeEA<C, M, 1>(n);
            if constexpr (idle && M == MODE_IX) doSync(2);
        }
        const u32 v = cond<I - SCC>() ? 0xFF : 0;
        prefetch<C>();
        lastWritten = u16(v);
        write<C, DATA, 1>(ea, v);
        if constexpr (C == C68020) closingSync(10 + eaCycles020<M>());
    }
}

// TAS on the 68020 and later: the register form costs what NOT.B Dn costs; the memory form
// costs what NOT.B of the same operand costs plus 4 for its indivisible read-modify-write
// cycle, the 4 the 68010 also spends on it over NOT.B (An).
constexpr int kTasRg020 = 2;
constexpr int kTasEa020 = 12;

template <Core C, Instr I, Mode M, int S> void Ruzar::execTasRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    willExecute("execTasRg", I, M, 1, opcode);
    int n = opcode & 7;
    u32 b = readD<1>(n);
    logicFlags<1>(reg.sr, b);
    writeD<1>(n, b | 0x80);
    prefetch<C>();
    if constexpr (C == C68020) closingSync(kTasRg020);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTasEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    willExecute("execTasEa", I, M, 1, opcode);
    u32 ea, b;
    if constexpr (C == C68000) {
        readOp<C, M, 1>(opcode & 7, &ea, &b);
        logicFlags<1>(reg.sr, b);
        doSync(2);
        write<C, DATA, 1>(ea, b | 0x80);
        prefetch<C>();
    } else {
        // The 68010 waits before the address work: 4 for (An)+, 2 for (An), -(An) and the index.
        if constexpr (C == C68010) {
            if constexpr (M == MODE_PI) doSync(4);
            else if constexpr (M == MODE_AI || M == MODE_PD || M == MODE_IX) doSync(2);
        }
        readOperand<C, M, 1>(*this, opcode & 7, &ea, &b);
        logicFlags<1>(reg.sr, b);
        lastWritten = u16(b | 0x80);
        write<C, DATA, 1>(ea, b | 0x80);
        prefetch<C>();
        if constexpr (C == C68010) doSync(2);
        else closingSync(kTasEa020 + eaCycles020<M>());
    }
}


RUZAR_EA_DATA(RUZAR_INSTANCE_CORES_BWL, AndEaRg, AND)
RUZAR_EA_DATA(RUZAR_INSTANCE_CORES_BWL, AndEaRg, OR)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, AndRgEa, AND)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, AndRgEa, OR)
RUZAR_EA_DATA_ALT(RUZAR_INSTANCE_CORES_BWL, AndRgEa, EOR)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, AndEaRg, AND_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, AndEaRg, OR_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, AndRgEa, AND_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, AndRgEa, OR_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, AndRgEa, EOR_LOOP)

RUZAR_INSTANCE_CORES_BWL(MODE_DN, AndiRg, ANDI)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, AndiRg, ORI)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, AndiRg, EORI)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, AndiEa, ANDI)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, AndiEa, ORI)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, AndiEa, EORI)

#define SCC_INSTANCES(I) \
    RUZAR_INSTANCE_CORES(SccRg, I, MODE_DN, 1) RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_M, SccEa, I, 1)
SCC_INSTANCES(SCC) SCC_INSTANCES(SCS) SCC_INSTANCES(SEQ) SCC_INSTANCES(SGE)
SCC_INSTANCES(SGT) SCC_INSTANCES(SHI) SCC_INSTANCES(SLE) SCC_INSTANCES(SLS)
SCC_INSTANCES(SLT) SCC_INSTANCES(SMI) SCC_INSTANCES(SNE) SCC_INSTANCES(SPL)
SCC_INSTANCES(SVC) SCC_INSTANCES(SVS) SCC_INSTANCES(SF) SCC_INSTANCES(ST)

RUZAR_INSTANCE_CORES(TasRg, TAS, MODE_DN, 1)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_M, TasEa, TAS, 1)

} // namespace ruzar
