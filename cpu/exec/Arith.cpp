// 68000 ADDI, SUBI, ADDQ, SUBQ, ADDX, SUBX, ADDA, SUBA, the compares, TST, CLR, NEG, NEGX, NOT
// and CHK.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/AddSubFlags.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// Quick data in bits 11-9; 0 stands for 8.
constexpr u32 quickValue(u16 op) {
    const u32 q = (op >> 9) & 7;
    return q ? q : 8;
}

// ADDX and SUBX only ever clear Z, so a chain keeps Z only if every part was zero.
void setExtended(StatusRegister& sr, const AddSubFlags& f) {
    sr.x = f.x; sr.n = f.n; sr.v = f.v; sr.c = f.c;
    if (!f.z) sr.z = 0;
}

template <int S> void setCompare(StatusRegister& sr, u32 d, u32 s) {
    const AddSubFlags f = addSub<true, S>(d, s);
    sr.n = f.n; sr.z = f.z; sr.v = f.v; sr.c = f.c;
}

// NEG, NEGX or NOT of d with its flags. The result is computed on d zero-extended to 32 bits,
// before the cut to the size, because that is what the last written data word records.
template <Instr I, int S> u32 negate(StatusRegister& sr, u32 d) {
    d = clip<S>(d);
    u32 wide;
    if constexpr (I == NOT) {
        wide = ~d;
        const u32 r = clip<S>(wide);
        sr.n = msb<S>(r); sr.z = r == 0; sr.v = 0; sr.c = 0;
    } else if constexpr (I == NEG) {
        wide = 0 - d;
        const u32 r = clip<S>(wide);
        sr.x = sr.c = d != 0;
        sr.n = msb<S>(r); sr.z = r == 0; sr.v = msb<S>(d & r);
    } else {
        wide = 0 - d - sr.x;
        const u32 r = clip<S>(wide);
        sr.x = sr.c = msb<S>(d | r);
        sr.n = msb<S>(r);
        if (r) sr.z = 0;
        sr.v = msb<S>(d & r);
    }
    return wide;
}

} // namespace

//
// ADDI, SUBI
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddiRg(u16 op) {
    const u32 src = readI<C, S>();
    const int dn = op & 7;
    const AddSubFlags f = addSub<I == SUBI, S>(reg.d[dn], src);
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (S == 4) doSync(4);
    writeD<S>(dn, f.result);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddiEa(u16 op) {
    const u32 src = readI<C, S>();
    u32 ea, data;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &data);
    const AddSubFlags f = addSub<I == SUBI, S>(data, src);
    storeAddSubFlags(reg.sr, f);
    // The immediate forms sample the IPL during their write, not during the prefetch.
    prefetch<C, 0>();
    write<C, DATA, S, POLL>(ea, f.result);
}

//
// ADDQ, SUBQ
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqDn(u16 op) {
    const int dn = op & 7;
    const AddSubFlags f = addSub<I == SUBQ, S>(reg.d[dn], quickValue(op));
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (S == 4) doSync(4);
    writeD<S>(dn, f.result);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqAn(u16 op) {
    // An address register takes part with all 32 bits whatever the size, and no flag changes.
    prefetch<C, POLL>();
    doSync(4);
    const int an = op & 7;
    reg.a[an] = I == SUBQ ? reg.a[an] - quickValue(op) : reg.a[an] + quickValue(op);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqEa(u16 op) {
    u32 ea, data;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &data);
    const AddSubFlags f = addSub<I == SUBQ, S>(data, quickValue(op));
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    write<C, DATA, S, 0>(ea, f.result);
}

//
// ADDX, SUBX
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddxRg(u16 op) {
    const int dy = op & 7, dx = (op >> 9) & 7;
    const AddSubFlags f = addSub<I == SUBX, S>(reg.d[dx], reg.d[dy], reg.sr.x);
    setExtended(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (S == 4) doSync(4);
    writeD<S>(dx, f.result);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddxEa(u16 op) {
    const int ay = op & 7, ax = (op >> 9) & 7;
    doSync(2);
    if constexpr (S != 4) {
        reg.a[ay] -= detail::anStep(S, ay);
        const u32 src = read<C, DATA, S, AE_INC_PC>(reg.a[ay]);
        // The IPL is sampled between the reads; the prefetch below does not poll.
        pollIpl();
        reg.a[ax] -= detail::anStep(S, ax);
        const u32 dstAddr = reg.a[ax];
        const u32 dst = read<C, DATA, S, IMPLICIT_DECR | AE_INC_PC>(dstAddr);
        const AddSubFlags f = addSub<I == SUBX, S>(dst, src, reg.sr.x);
        setExtended(reg.sr, f);
        prefetch<C, 0>();
        write<C, DATA, S, 0>(dstAddr, f.result);
    } else {
        // A faulting long read gives its register back the 4 it took before the fault leaves.
        reg.a[ay] -= 4;
        u32 src;
        try {
            src = read<C, DATA, 4, AE_INC_A | AE_INC_PC>(reg.a[ay]);
        } catch (const AddressError&) {
            reg.a[ay] += 4;
            throw;
        }
        reg.a[ax] -= 4;
        const u32 dstAddr = reg.a[ax];
        u32 dst;
        try {
            dst = read<C, DATA, 4, IMPLICIT_DECR | AE_INC_A | AE_INC_PC>(dstAddr);
        } catch (const AddressError&) {
            reg.a[ax] += 4;
            throw;
        }
        const AddSubFlags f = addSub<I == SUBX, S>(dst, src, reg.sr.x);
        setExtended(reg.sr, f);
        // The low word goes out first, then the prefetch, then the high word.
        write<C, DATA, 2, POLL>(dstAddr + 2, f.result & 0xFFFF);
        prefetch<C, 0>();
        write<C, DATA, 2, 0>(dstAddr, f.result >> 16);
    }
}

//
// ADDA, SUBA
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAdda(u16 op) {
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    const u32 s = sext<S>(src);
    const int an = (op >> 9) & 7;
    // An is read only now: an (An)+ or -(An) source on the same register has already moved it.
    reg.a[an] = I == SUBA ? reg.a[an] - s : reg.a[an] + s;
    prefetch<C, POLL>();
    doSync(2);
    if constexpr (S == 2 || M == MODE_DN || M == MODE_AN || M == MODE_IM) doSync(2);
}

//
// CMP, CMPA, CMPI, CMPM
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmp(u16 op) {
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    setCompare<S>(reg.sr, reg.d[(op >> 9) & 7], src);
    prefetch<C, POLL>();
    if constexpr (S == 4) doSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpa(u16 op) {
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    setCompare<4>(reg.sr, reg.a[(op >> 9) & 7], sext<S>(src));
    prefetch<C, POLL>();
    doSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpiRg(u16 op) {
    const u32 src = readI<C, S>();
    prefetch<C, POLL>();
    if constexpr (S == 4) doSync(2);
    setCompare<S>(reg.sr, reg.d[op & 7], src);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpiEa(u16 op) {
    const u32 src = readI<C, S>();
    u32 ea, dst;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &dst);
    prefetch<C, POLL>();
    setCompare<S>(reg.sr, dst, src);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCmpm(u16 op) {
    const int ay = op & 7, ax = (op >> 9) & 7;
    const u32 src = read<C, DATA, S, AE_INC_PC>(reg.a[ay]);
    reg.a[ay] += detail::anStep(S, ay);
    // The IPL is sampled between the reads; the prefetch below does not poll.
    pollIpl();
    const u32 dst = read<C, DATA, S, AE_INC_PC>(reg.a[ax]);
    reg.a[ax] += detail::anStep(S, ax);
    setCompare<S>(reg.sr, dst, src);
    prefetch<C, 0>();
}

//
// TST, CLR
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execTst(u16 op) {
    u32 ea, v;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &v);
    reg.sr.n = msb<S>(v);
    reg.sr.z = clip<S>(v) == 0;
    reg.sr.v = reg.sr.c = 0;
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execClr(u16 op) {
    if constexpr (M == MODE_DN) {
        prefetch<C, POLL>();
        if constexpr (S == 4) doSync(2);
        writeD<S>(op & 7, 0);
    } else {
        // The operand is read before zero is written: a chip register sees both accesses.
        u32 ea, unused;
        readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &unused);
        prefetch<C, POLL>();
        lastWritten = 0;
        write<C, DATA, S, REVERSE>(ea, 0);
    }
    reg.sr.n = 0; reg.sr.z = 1; reg.sr.v = 0; reg.sr.c = 0;
}

//
// NEG, NEGX, NOT
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execNegRg(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dn = op & 7;
    const u32 r = negate<I, S>(reg.sr, reg.d[dn]);
    prefetch<C, POLL>();
    if constexpr (S == 4 && C != C68020) doSync(2);
    writeD<S>(dn, r);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execNegEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, d;
    readOperand<C, M, S>(*this, op & 7, &ea, &d);
    const u32 r = negate<loopBaseOf(I), S>(reg.sr, d);
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        doSync(2);
    } else {
        prefetch<C, POLL>();
    }
    holdDataOutput<S>(*this, r);
    write<C, DATA, S, REVERSE>(ea, clip<S>(r));
    if constexpr (C == C68020) closingSync(8 + eaCycles020<M>());
}

//
// CHK
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execChk(u16 op) {
    u32 ea, bound;
    if constexpr (M == MODE_DN || M == MODE_IM) {
        readOp<C, M, 2, 0>(op & 7, &ea, &bound);
    } else {
        if constexpr (M == MODE_AW) ircCopy = irc;
        try {
            readOp<C, M, 2, 0>(op & 7, &ea, &bound);
        } catch (const AddressError& e) {
            // CHK gives up on an odd operand 2 cycles later than a plain word read does.
            doSync(2);
            throw AddressError(makeFrame<operandFlags<M, 2>()>(e.stackFrame.faultAddress));
        }
    }
    const i16 v = i16(reg.d[(op >> 9) & 7]);
    const i16 b = i16(bound);
    doSync(6);
    reg.sr.n = 0; reg.sr.z = v == 0; reg.sr.v = 0; reg.sr.c = 0;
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
}

//
// Instances
//

#define ARITH_B(M, F, I) RUZAR_INSTANCE(F, I, M, 1)
#define ARITH_WL(M, F, I) RUZAR_INSTANCE(F, I, M, 2) RUZAR_INSTANCE(F, I, M, 4)
#define ARITH_BWL(M, F, I) ARITH_B(M, F, I) ARITH_WL(M, F, I)
#define ARITH_W(M, F, I) RUZAR_INSTANCE(F, I, M, 2)

ARITH_BWL(MODE_DN, AddiRg, ADDI)
ARITH_BWL(MODE_DN, AddiRg, SUBI)
RUZAR_EA_MEM_ALT(ARITH_BWL, AddiEa, ADDI)
RUZAR_EA_MEM_ALT(ARITH_BWL, AddiEa, SUBI)

ARITH_BWL(MODE_DN, AddqDn, ADDQ)
ARITH_BWL(MODE_DN, AddqDn, SUBQ)
ARITH_WL(MODE_AN, AddqAn, ADDQ)
ARITH_WL(MODE_AN, AddqAn, SUBQ)
RUZAR_EA_MEM_ALT(ARITH_BWL, AddqEa, ADDQ)
RUZAR_EA_MEM_ALT(ARITH_BWL, AddqEa, SUBQ)

ARITH_BWL(MODE_DN, AddxRg, ADDX)
ARITH_BWL(MODE_DN, AddxRg, SUBX)
ARITH_BWL(MODE_PD, AddxEa, ADDX)
ARITH_BWL(MODE_PD, AddxEa, SUBX)

RUZAR_EA_ALL(ARITH_WL, Adda, ADDA)
RUZAR_EA_ALL(ARITH_WL, Adda, SUBA)

RUZAR_EA_DATA(ARITH_BWL, Cmp, CMP)
ARITH_WL(MODE_AN, Cmp, CMP)
RUZAR_EA_ALL(ARITH_WL, Cmpa, CMPA)
ARITH_BWL(MODE_DN, CmpiRg, CMPI)
RUZAR_EA_MEM_ALT(ARITH_BWL, CmpiEa, CMPI)
ARITH_BWL(MODE_PI, Cmpm, CMPM)

RUZAR_EA_DATA_ALT(ARITH_BWL, Tst, TST)
RUZAR_EA_DATA_ALT(ARITH_BWL, Clr, CLR)

RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NEG)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NEGX)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NOT)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NEG)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NEGX)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NOT)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NEG_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NEGX_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NOT_LOOP)

RUZAR_EA_DATA(ARITH_W, Chk, CHK)

#undef ARITH_B
#undef ARITH_WL
#undef ARITH_BWL
#undef ARITH_W

} // namespace ruzar
