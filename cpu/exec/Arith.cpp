// The arithmetic that writes a result: ADDI, SUBI, ADDQ, SUBQ, ADDX, SUBX, ADDA, SUBA, CLR,
// NEG, NEGX and NOT. The compares, TST and CHK are in Compare.cpp.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/AddSubFlags.h"
#include "cpu/exec/ArithCore.h"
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
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 src = readI<C, S>();
    const int dn = op & 7;
    const AddSubFlags f = addSub<I == SUBI, S>(reg.d[dn], src);
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (S == 4 && C != C68020) doSync(C == C68000 ? 4 : 2);
    writeD<S>(dn, f.result);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddiEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 src = readI<C, S>();
    u32 ea, data;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &data);
    const AddSubFlags f = addSub<I == SUBI, S>(data, src);
    storeAddSubFlags(reg.sr, f);
    // The immediate forms sample the IPL during their write, not during the prefetch.
    prefetch<C, 0>();
    if constexpr (C != C68000) lastWritten = dataOutWord<I == SUBI, S>(data, src);
    write<C, DATA, S, POLL>(ea, f.result);
    if constexpr (C == C68020) closingSync(rmwCount020<M>());
}

//
// ADDQ, SUBQ
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqDn(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dn = op & 7;
    const AddSubFlags f = addSub<I == SUBQ, S>(reg.d[dn], quickValue(op));
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (S == 4 && C != C68020) doSync(4);
    writeD<S>(dn, f.result);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqAn(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    // An address register takes part with all 32 bits whatever the size, and no flag changes.
    prefetch<C, POLL>();
    if constexpr (C != C68020) doSync(4);
    const int an = op & 7;
    reg.a[an] = I == SUBQ ? reg.a[an] - quickValue(op) : reg.a[an] + quickValue(op);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddqEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, data;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &data);
    const AddSubFlags f = addSub<I == SUBQ, S>(data, quickValue(op));
    storeAddSubFlags(reg.sr, f);
    prefetch<C, POLL>();
    if constexpr (C != C68000) lastWritten = dataOutWord<I == SUBQ, S>(data, quickValue(op));
    write<C, DATA, S, 0>(ea, f.result);
    if constexpr (C == C68020) closingSync(rmwCount020<M>());
}

//
// ADDX, SUBX
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddxRg(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dy = op & 7, dx = (op >> 9) & 7;
    const AddSubFlags f = addSub<I == SUBX, S>(reg.d[dx], reg.d[dy], reg.sr.x);
    setExtended(reg.sr, f);
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        if constexpr (S == 4) doSync(4);
    } else {
        pollIpl();
        if constexpr (C == C68010 && S == 4) doSync(2);
        prefetch<C, 0>();
    }
    writeD<S>(dx, f.result);
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAddxEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    constexpr bool Sub = loopBaseOf(I) == SUBX;
    const int ay = op & 7, ax = (op >> 9) & 7;
    if constexpr (C != C68020) doSync(2);
    if constexpr (S != 4) {
        reg.a[ay] -= detail::anStep(S, ay);
        const u32 src = read<C, DATA, S, AE_INC_PC>(reg.a[ay]);
        // The IPL is sampled between the reads; the prefetch below does not poll.
        pollIpl();
        reg.a[ax] -= detail::anStep(S, ax);
        const u32 dstAddr = reg.a[ax];
        const u32 dst = read<C, DATA, S, IMPLICIT_DECR | AE_INC_PC>(dstAddr);
        const AddSubFlags f = addSub<Sub, S>(dst, src, reg.sr.x);
        setExtended(reg.sr, f);
        if constexpr (isLoopInstr(I)) {
            loopEnd();
            doSync(2);
        } else {
            prefetch<C, 0>();
        }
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
        const AddSubFlags f = addSub<Sub, S>(dst, src, reg.sr.x);
        setExtended(reg.sr, f);
        if constexpr (C == C68000) {
            // The low word goes out first, then the prefetch, then the high word.
            write<C, DATA, 2, POLL>(dstAddr + 2, f.result & 0xFFFF);
            prefetch<C, 0>();
            write<C, DATA, 2, 0>(dstAddr, f.result >> 16);
        } else if constexpr (C == C68010) {
            // The 68010 writes the whole long, high word first, before it fetches.
            write<C, DATA, 4, 0>(dstAddr, f.result);
            if constexpr (isLoopInstr(I)) loopEnd();
            else prefetch<C, POLL>();
        } else {
            prefetch<C, 0>();
            write<C, DATA, 4, 0>(dstAddr, f.result);
        }
    }
    if constexpr (C == C68020) closingSync(12);
}

//
// ADDA, SUBA
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execAdda(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, src;
    readOp<C, M, S, operandFlags<M, S>()>(op & 7, &ea, &src);
    const u32 s = sext<S>(src);
    const int an = (op >> 9) & 7;
    // An is read only now: an (An)+ or -(An) source on the same register has already moved it.
    // (The family is fixed at compile time: the compiler does not fold the search on its own.)
    constexpr bool kSub = loopBaseOf(I) == SUBA;
    reg.a[an] = kSub ? reg.a[an] - s : reg.a[an] + s;
    constexpr bool fromRegOrImm = M == MODE_DN || M == MODE_AN || M == MODE_IM;
    if constexpr (C == C68000) {
        prefetch<C, POLL>();
        doSync(2);
        if constexpr (S == 2 || fromRegOrImm) doSync(2);
    } else if constexpr (C == C68010) {
        // The 68000's cycles, spent before the prefetch with the IPL sampled 2 cycles in.
        doSync(2);
        pollIpl();
        if constexpr (isLoopInstr(I)) {
            if constexpr (S == 2) doSync(2);
            loopEnd();
            doSync(S == 2 ? 4 : 6);
        } else {
            if constexpr (S == 2 || fromRegOrImm) doSync(2);
            prefetch<C, 0>();
        }
    } else {
        pollIpl();
        prefetch<C, 0>();
        closingSync(readCount020<M, S>());
    }
}

//
// CLR
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execClr(u16 op) {
    if constexpr (C == C68010) {
        // The 68010 only writes the operand. Where the write lands against the prefetch and
        // the flags depends on the mode; so do the access flags that shape a fault's frame.
        const int n = op & 7;
        const auto cleared = [this] { reg.sr.n = 0; reg.sr.z = 1; reg.sr.v = 0; reg.sr.c = 0; };
        const auto finish = [this] {
            if constexpr (isLoopInstr(I)) {
                loopEnd();
                // Charged by DBcc when the loop ends by its count.
                loopExitDelay = 4;
            } else {
                prefetch<C, 0>();
            }
        };
        if constexpr (M == MODE_DN) {
            writeD<S>(n, 0);
            prefetch<C, POLL>();
            cleared();
        } else if constexpr (M == MODE_AI || M == MODE_PI) {
            lastWritten = 0;
            write<C, DATA, S, POLL | AE_INC_PC>(reg.a[n], 0);
            if constexpr (M == MODE_PI) reg.a[n] += detail::anStep(S, n);
            finish();
            cleared();
        } else if constexpr (M == MODE_PD) {
            doSync(2);
            lastWritten = 0;
            // An moves only once the write has gone through; a long goes low word first.
            const u32 a = reg.a[n] - detail::anStep(S, n);
            if constexpr (S == 4) write<C, DATA, 4, REVERSE | POLL | AE_INC_PC | AE_INC_A>(a, 0);
            else write<C, DATA, S, POLL | AE_INC_PC>(a, 0);
            reg.a[n] = a;
            finish();
            cleared();
        } else if constexpr (M == MODE_DI || M == MODE_IX) {
            const u32 ea = computeEA<C, M, S>(n);
            cleared();
            if constexpr (M == MODE_IX) doSync(2);
            prefetch<C, POLL>();
            lastWritten = 0;
            if constexpr (S == 4) write<C, DATA, 4, REVERSE | AE_INC_PC | AE_INC_A>(ea, 0);
            else write<C, DATA, S, AE_INC_PC>(ea, 0);
        } else {
            const u32 ea = computeEA<C, M, S>(n);
            prefetch<C, POLL>();
            lastWritten = 0;
            write<C, DATA, S, S == 4 ? REVERSE : 0>(ea, 0);
            cleared();
        }
    } else {
        if constexpr (C == C68020) addrCycles020 = 0;
        if constexpr (M == MODE_DN) {
            prefetch<C, POLL>();
            if constexpr (C == C68000 && S == 4) doSync(2);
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
        if constexpr (C == C68020) closingSync(M == MODE_DN ? 2 : rmwCount020<M>());
    }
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
// Instances
//

ARITH_ALL_BWL(MODE_DN, AddiRg, ADDI)
ARITH_ALL_BWL(MODE_DN, AddiRg, SUBI)
RUZAR_EA_MEM_ALT(ARITH_ALL_BWL, AddiEa, ADDI)
RUZAR_EA_MEM_ALT(ARITH_ALL_BWL, AddiEa, SUBI)

ARITH_ALL_BWL(MODE_DN, AddqDn, ADDQ)
ARITH_ALL_BWL(MODE_DN, AddqDn, SUBQ)
ARITH_ALL_WL(MODE_AN, AddqAn, ADDQ)
ARITH_ALL_WL(MODE_AN, AddqAn, SUBQ)
RUZAR_EA_MEM_ALT(ARITH_ALL_BWL, AddqEa, ADDQ)
RUZAR_EA_MEM_ALT(ARITH_ALL_BWL, AddqEa, SUBQ)

ARITH_ALL_BWL(MODE_DN, AddxRg, ADDX)
ARITH_ALL_BWL(MODE_DN, AddxRg, SUBX)
ARITH_ALL_BWL(MODE_PD, AddxEa, ADDX)
ARITH_ALL_BWL(MODE_PD, AddxEa, SUBX)
ARITH_CORE_BWL(MODE_PD, C68010, AddxEa, ADDX_LOOP)
ARITH_CORE_BWL(MODE_PD, C68010, AddxEa, SUBX_LOOP)

RUZAR_EA_ALL(ARITH_ALL_WL, Adda, ADDA)
RUZAR_EA_ALL(ARITH_ALL_WL, Adda, SUBA)
ARITH_LOOP_WL(Adda, ADDA_LOOP)
ARITH_LOOP_WL(Adda, SUBA_LOOP)

RUZAR_EA_DATA_ALT(ARITH_ALL_BWL, Clr, CLR)
ARITH_LOOP_BWL(Clr, CLR_LOOP)

RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NEG)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NEGX)
RUZAR_INSTANCE_CORES_BWL(MODE_DN, NegRg, NOT)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NEG)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NEGX)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_BWL, NegEa, NOT)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NEG_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NEGX_LOOP)
RUZAR_EA_LOOP(RUZAR_LOOP_SIZES, NegEa, NOT_LOOP)

} // namespace ruzar
