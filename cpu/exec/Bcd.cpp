// Packed-decimal byte arithmetic: ABCD, SBCD and NBCD.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/ArithCore.h"

namespace ruzar {

// Decimal d + s + X (ABCD) or d - s - X (SBCD, NBCD with d = 0), with X N Z V C; Z only clears.
template <Core C, Instr I, int S> u32 Ruzar::bcd(u32 d, u32 s) {
    // The register forms pass whole 32-bit registers, so the operands are cut to their low byte
    // here.
    d &= 0xFF;
    s &= 0xFF;
    const int x = reg.sr.x;
    u32 result;
    int carry, overflow;
    if constexpr (I == ABCD) {
        const int sum = int(d + s) + x;
        // The low digits are summed apart from the bytes to see whether they pass 9. For 0x45 +
        // 0x38 with X clear, sum is 0x7D and low is 13, so adding 6 gives 0x83.
        const int low = int(d & 0xF) + int(s & 0xF) + x;
        int r = low > 9 ? sum + 6 : sum;
        carry = (r & 0x3F0) > 0x90;
        if (carry) r += 0x60;
        result = u32(r) & 0xFF;
        // V is set when the decimal correction turns bit 7 on: 0x7D becoming 0x83 sets it.
        overflow = !(sum & 0x80) && (r & 0x80);
    } else {
        const int diff = int(d) - int(s) - x;
        const int low = int(d & 0xF) - int(s & 0xF) - x;
        int r;
        if (low >= 0) {
            r = diff & 0xFF;
            carry = diff < 0;
        } else {
            // The low digit borrowed, so 6 more comes off: 0x42 - 0x15 gives 0x2D, then 0x27. The
            // carry also counts a borrow caused by that 6 alone.
            r = (diff - 6) & 0xFF;
            carry = diff < 6;
        }
        // This tests the bytes with the new carry in place of X. With a non-decimal digit the two
        // can differ: 0x10 - 0x0B sets the carry, yet the result stays 0xFF without the 0x60 step.
        if (int(d) - int(s) - carry < 0) r = (r - 0x60) & 0xFF;
        result = u32(r);
        overflow = (diff & 0x80) && !(result & 0x80);
    }
    reg.sr.x = reg.sr.c = u8(carry);
    reg.sr.n = (result >> 7) & 1;
    if (result) reg.sr.z = 0;
    // The 68020 leaves V clear.
    reg.sr.v = C == C68020 ? 0 : u8(overflow);
    return result;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAbcdRg(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dy = op & 7, dx = (op >> 9) & 7;
    const u32 r = bcd<C, I, 1>(reg.d[dx], reg.d[dy]);
    prefetch<C, POLL>();
    if constexpr (C != C68020) doSync(2);
    reg.d[dx] = blend<1>(reg.d[dx], r);
    if constexpr (C == C68020) closingSync(4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAbcdEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int ay = op & 7, ax = (op >> 9) & 7;
    if constexpr (C != C68020) doSync(2);
    // A7 moves by 2 even for a byte, which keeps the stack pointer even.
    reg.a[ay] -= ay == 7 ? 2 : 1;
    const u32 src = read<C, DATA, 1, 0>(reg.a[ay]);
    // The IPL is sampled between the reads (bytes never fault); the prefetch below does not poll.
    pollIpl();
    // If ax equals ay, the register steps down a second time, so the destination lies below the
    // source.
    reg.a[ax] -= ax == 7 ? 2 : 1;
    const u32 dstAddr = reg.a[ax];
    const u32 dst = read<C, DATA, 1, 0>(dstAddr);
    const u32 r = bcd<C, loopBaseOf(I), 1>(dst, src);
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        doSync(4);
    } else {
        prefetch<C, 0>();
    }
    write<C, DATA, 1, 0>(dstAddr, r);
    if constexpr (C == C68020) closingSync(16);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execNbcdRg(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int dn = op & 7;
    prefetch<C, POLL>();
    if constexpr (C != C68020) doSync(2);
    // Negation is 0 - Dn - X: 0x25 with X clear gives 0x75 and sets X and C.
    const u32 r = bcd<C, SBCD, 1>(0, reg.d[dn]);
    reg.d[dn] = blend<1>(reg.d[dn], r);
    if constexpr (C == C68020) closingSync(6);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execNbcdEa(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, v;
    readOp<C, M, 1, 0>(op & 7, &ea, &v);
    // The loop twins never sample the IPL.
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        doSync(4);
    } else {
        prefetch<C, POLL>();
    }
    const u32 r = bcd<C, SBCD, 1>(0, v);
    write<C, DATA, 1, 0>(ea, r);
    // For (An) this comes to 6 + 2 + 2 = 10.
    if constexpr (C == C68020) closingSync(rmwCount020<M>() + 2);
}

#define BCD_B(M, F, I) RUZAR_INSTANCE_CORES(F, I, M, 1)
#define BCD_LOOP(M, F, I) RUZAR_INSTANCE_CORE(F, C68010, I, M, 1)
BCD_B(MODE_DN, AbcdRg, ABCD)
BCD_B(MODE_DN, AbcdRg, SBCD)
BCD_B(MODE_PD, AbcdEa, ABCD)
BCD_B(MODE_PD, AbcdEa, SBCD)
BCD_LOOP(MODE_PD, AbcdEa, ABCD_LOOP)
BCD_LOOP(MODE_PD, AbcdEa, SBCD_LOOP)
BCD_B(MODE_DN, NbcdRg, NBCD)
RUZAR_EA_MEM_ALT(BCD_B, NbcdEa, NBCD)
BCD_LOOP(MODE_AI, NbcdEa, NBCD_LOOP)
BCD_LOOP(MODE_PI, NbcdEa, NBCD_LOOP)
BCD_LOOP(MODE_PD, NbcdEa, NBCD_LOOP)
#undef BCD_B
#undef BCD_LOOP

} // namespace ruzar
