// The compares, the test and the bounds check: CMP, CMPA, CMPI, CMPM, TST and CHK. They set
// the condition codes and leave their operands as they were (CHK traps out of bounds).
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/AddSubFlags.h"
#include "cpu/exec/ArithCore.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// Sets N, Z, V and C from d - s at size S and drops the difference; X is not written. The order of
// arguments matters: the destination comes first. With S = 1, d = 0x10 and s = 0x20 the byte
// result is 0xF0, so N and C are set while Z and V are clear.
template <int S> void setCompare(StatusRegister& sr, u32 d, u32 s) {
    const AddSubFlags f = addSub<true, S>(d, s);
    sr.n = f.n; sr.z = f.z; sr.v = f.v; sr.c = f.c;
}

} // namespace

//
// CMP, CMPA, CMPI, CMPM
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmp(u16 op) {
    // Cleared before the operand is read, so that no address cycles left by an earlier instruction
    // enter this one's closing count.
    if constexpr (C == C68020) addrCycles020 = 0;
    // The 68010 spends the long compare's extra cycles before the prefetch, not after it.
    if constexpr (C == C68010 && S == 4 && (M == MODE_DN || M == MODE_AN)) doSync(2);
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    // A long immediate pays its 2 cycles after its words are read, but still ahead of the poll
    // below.
    if constexpr (C == C68010 && S == 4 && M == MODE_IM) doSync(2);
    setCompare<S>(reg.sr, reg.d[(op >> 9) & 7], src);
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == 4) doSync(2);
    } else {
        // Polled apart from the prefetch because the loop form calls loopEnd() instead of
        // prefetching; the other branch therefore prefetches without POLL.
        pollIpl();
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(S == 4 ? 4 : 2);
        } else {
            prefetch<C, 0>();
        }
        if constexpr (C == C68020) closingSync(readCount020<M, S>());
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    // The compare covers all 32 bits whatever S is. A word source of 0x8000 becomes 0xFFFF8000, so
    // it equals An only if An holds 0xFFFF8000.
    setCompare<4>(reg.sr, reg.a[(op >> 9) & 7], sext<S>(src));
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        doSync(2);
    } else {
        if constexpr (C == C68010) doSync(2);
        pollIpl();
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(2);
        } else {
            prefetch<C, 0>();
        }
        if constexpr (C == C68020) closingSync(readCount020<M, S>() + 2);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpiRg(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 src = readI<C, S>();
    prefetch<C, POLL>();
    if constexpr (C == C68000 && S == 4) doSync(2);
    setCompare<S>(reg.sr, reg.d[op & 7], src);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpiEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    // The immediate comes before the operand's own extension words in the instruction stream, so
    // it has to be consumed before readOp works out the address.
    const u32 src = readI<C, S>();
    u32 ea, dst;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &dst);
    prefetch<C, POLL>();
    setCompare<S>(reg.sr, dst, src);
    if constexpr (C == C68020) closingSync(readCount020<M, S>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpm(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int ay = op & 7, ax = (op >> 9) & 7;
    const u32 src = read<C, DATA, S, AE_INC_PC>(reg.a[ay]);
    // Ay steps before Ax is used, which matters when both are the same register: a word compare
    // with A0 = 0x1000 reads the source at 0x1000, the destination at 0x1002 and leaves A0 =
    // 0x1004.
    reg.a[ay] += detail::anStep(S, ay);
    // The 68000 samples the IPL between the reads, the later cores after both.
    if constexpr (C == C68000) pollIpl();
    const u32 dst = read<C, DATA, S, AE_INC_PC>(reg.a[ax]);
    reg.a[ax] += detail::anStep(S, ax);
    if constexpr (C != C68000) pollIpl();
    setCompare<S>(reg.sr, dst, src);
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        if constexpr (S == 4) doSync(2);
    } else {
        prefetch<C, 0>();
    }
    if constexpr (C == C68020) closingSync(9);
}

//
// TST
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execTst(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, v;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &v);
    reg.sr.n = msb<S>(v);
    // Only the low S bytes count: a byte test of 0x1200 sets Z.
    reg.sr.z = clip<S>(v) == 0;
    reg.sr.v = reg.sr.c = 0;
    if constexpr (isLoopInstr(I)) {
        // The twins never sample the IPL; the long one leaves a loop with no extra cycles.
        loopEnd();
        doSync(S == 4 ? 4 : 2);
        if constexpr (S == 4) loopExitDelay = 0;
    } else {
        prefetch<C, POLL>();
    }
    if constexpr (C == C68020) closingSync(M == MODE_IM ? 6 : readCount020<M, S>());
}

//
// CHK
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execChk(u16 op) {
    if constexpr (C == C68000) {
        u32 ea, bound;
        if constexpr (M == MODE_DN || M == MODE_IM) {
            // A register or immediate operand has no data address that could be odd, so these
            // modes need no handler.
            readOp<C, M, 2, 0>(op & 7, &ea, &bound);
        } else {
            if constexpr (M == MODE_AW) ircCopy = irc;
            try {
                readOp<C, M, 2, 0>(op & 7, &ea, &bound);
            } catch (const AddressError& e) {
                // CHK gives up on an odd operand 2 cycles later than a plain word read does.
                doSync(2);
                // The first read ran with flags 0; the frame is built anew with the mode's own
                // flags, keeping only the fault address.
                throw AddressError(makeFrame<operandFlags<M, 2>()>(e.stackFrame.faultAddress));
            }
        }
        const i16 v = i16(reg.d[(op >> 9) & 7]);
        const i16 b = i16(bound);
        doSync(6);
        reg.sr.n = 0; reg.sr.z = v == 0; reg.sr.v = 0; reg.sr.c = 0;
        // The upper bound is tested first, so a negative value above a negative bound takes this
        // branch: v = -5, b = -10 costs 6 + 2 cycles and sets N. With v = -1, b = 10 the branch
        // below costs 6 + 4.
        if (v > b) {
            doSync(2);
            reg.sr.n = v < 0;
            execException<C>(M68kException::ChkInstruction, 0);
        } else if (v < 0) {
            doSync(4);
            reg.sr.n = 1;
            execException<C>(M68kException::ChkInstruction, 0);
        } else {
            prefetch<C, POLL>();
        }
    } else if constexpr (C == C68010) {
        const i16 b = i16(readCheckedWord010<M>(*this, op));
        const i16 v = i16(reg.d[(op >> 9) & 7]);
        reg.sr.n = 0; reg.sr.z = v == 0; reg.sr.v = 0; reg.sr.c = 0;
        // The 68010 fetches the next opcode before it decides, trap or not.
        prefetch<C, POLL>();
        if (v > b) {
            doSync(4);
            reg.sr.n = v < 0;
            execException<C>(M68kException::ChkInstruction, 0);
        } else if (v < 0) {
            doSync(6);
            reg.sr.n = 1;
            execException<C>(M68kException::ChkInstruction, 0);
        } else {
            doSync(4);
        }
    } else {
        addrCycles020 = 0;
        u32 ea, bound;
        readOp<C, M, S, 0>(op & 7, &ea, &bound);
        const u32 d = clip<S>(reg.d[(op >> 9) & 7]);
        bound = clip<S>(bound);
        const bool dNeg = msb<S>(d), bNeg = msb<S>(bound);
        reg.sr.n = 0; reg.sr.z = d == 0; reg.sr.v = 0; reg.sr.c = 0;
        // Signed d > bound, taken apart by sign so that no host integer overflows.
        const bool above = dNeg == bNeg ? d > bound : bNeg;
        // Both tests are needed. For words, d = 5 with bound = 0x8000 counts as above and traps; d
        // = 0x8000 with bound = 5 is not above, yet traps as negative.
        if (!dNeg && !above) {
            prefetch<C, POLL>();
            closingSync(readCount020<M, S>() + 6);
            return;
        }
        // The 68020 leaves the flags of its bound - Dn subtraction in V and C.
        reg.sr.v = msb<S>(((bound - d) ^ bound) & (bound ^ d));
        // This is the borrow, d > bound unsigned. For a non-negative d, !bNeg is enough because
        // the within-bounds case has already returned.
        reg.sr.c = dNeg ? (above || !bNeg) : !bNeg;
        // N follows the sign of Dn, not of the difference: d = 5 with bound = 3 leaves N clear
        // although 3 - 5 is negative.
        reg.sr.n = dNeg;
        execException<C>(M68kException::ChkInstruction, 0);
        closingSync(40);
    }
}

//
// Instances
//

RUZAR_EA_DATA(ARITH_ALL_BWL, Cmp, CMP)
ARITH_ALL_WL(MODE_AN, Cmp, CMP)
ARITH_LOOP_BWL(Cmp, CMP_LOOP)
RUZAR_EA_ALL(ARITH_ALL_WL, Cmpa, CMPA)
ARITH_LOOP_WL(Cmpa, CMPA_LOOP)
ARITH_ALL_BWL(MODE_DN, CmpiRg, CMPI)
RUZAR_EA_MEM_ALT(ARITH_ALL_BWL, CmpiEa, CMPI)
ARITH_CORE_BWL(MODE_DIPC, C68010, CmpiEa, CMPI)
ARITH_CORE_BWL(MODE_IXPC, C68010, CmpiEa, CMPI)
ARITH_CORE_BWL(MODE_DIPC, C68020, CmpiEa, CMPI)
ARITH_CORE_BWL(MODE_IXPC, C68020, CmpiEa, CMPI)
ARITH_ALL_BWL(MODE_PI, Cmpm, CMPM)
ARITH_CORE_BWL(MODE_PI, C68010, Cmpm, CMPM_LOOP)

RUZAR_EA_DATA_ALT(ARITH_ALL_BWL, Tst, TST)
ARITH_LOOP_BWL(Tst, TST_LOOP)
ARITH_CORE_WL(MODE_AN, C68020, Tst, TST)
ARITH_CORE_BWL(MODE_DIPC, C68020, Tst, TST)
ARITH_CORE_BWL(MODE_IXPC, C68020, Tst, TST)
ARITH_CORE_BWL(MODE_IM, C68020, Tst, TST)

RUZAR_EA_DATA(ARITH_ALL_W, Chk, CHK)
#define ARITH_CHK_L(M, F, I) ARITH_CORE_L(M, C68020, F, I)
RUZAR_EA_DATA(ARITH_CHK_L, Chk, CHK)
#undef ARITH_CHK_L

} // namespace ruzar
