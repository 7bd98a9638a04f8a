// ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR of a data register and of a memory word.
#include "cpu/dasm/DasmLogic.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// Moves the low 8 * S bits of v by n places (0-63) as n single steps would and sets X N Z V C.
// Works on 64-bit values so that counts at and past the width need no special case.
template <Instr I, int S> inline u32 shiftOp(StatusRegister& sr, u32 v, int n) {
    constexpr int w = 8 * S;
    constexpr u64 mask = (u64(1) << w) - 1;
    v = clip<S>(v);
    u32 r = v;
    u8 c = 0, ov = 0;
    if constexpr (I == ASL || I == LSL) {
        if (n) {
            u64 t = u64(v) << n;
            r = u32(t & mask);
            c = sr.x = u8((t >> w) & 1);
            if constexpr (I == ASL) {
                // V: the sign bit changed in some step, i.e. the top n + 1 bits were not all equal.
                int k = n + 1 < w ? n + 1 : w;
                u32 top = u32(((u64(1) << k) - 1) << (w - k));
                u32 bits = v & top;
                ov = !(bits == 0 || (bits == top && n + 1 <= w));
            }
        }
    } else if constexpr (I == LSR) {
        if (n) {
            c = sr.x = u8((u64(v) >> (n - 1)) & 1);
            r = u32(u64(v) >> n);
        }
    } else if constexpr (I == ASR) {
        if (n) {
            i64 sv = i64(u64(v) << (64 - w)) >> (64 - w);
            c = sr.x = u8((sv >> (n - 1)) & 1);
            r = u32(u64(sv >> n) & mask);
        }
    } else if constexpr (I == ROL || I == ROR) {
        if (n) {
            int k = n % w;
            if constexpr (I == ROR) k = (w - k) % w;
            if (k) r = u32(((u64(v) << k) | (u64(v) >> (w - k))) & mask);
            c = I == ROL ? u8(r & 1) : u8((r >> (w - 1)) & 1);
        }
    } else {
        // ROXL, ROXR: X and the operand form one ring of w + 1 bits.
        c = sr.x;
        if (n) {
            constexpr u64 ring = (u64(1) << (w + 1)) - 1;
            int k = n % (w + 1);
            if constexpr (I == ROXR) k = (w + 1 - k) % (w + 1);
            u64 t = (u64(sr.x) << w) | v;
            if (k) t = ((t << k) | (t >> (w + 1 - k))) & ring;
            r = u32(t & mask);
            c = sr.x = u8((t >> w) & 1);
        }
    }
    sr.c = c;
    sr.v = ov;
    sr.n = msb<S>(r);
    sr.z = r == 0;
    return r;
}

// Core 2's closing constant of the register forms; a count in a register adds the count.
// Its immediate LSL and LSR are cheaper than their register forms.
template <Instr I, bool ByRegister> constexpr int shiftCycles020() {
    if constexpr (I == ASL || I == ROL || I == ROR) return 8;
    else if constexpr (I == ASR) return 6;
    else if constexpr (I == LSL || I == LSR) return ByRegister ? 6 : 4;
    else return 12;
}

// Core 2's closing constant of the memory forms, over the mode's own cost.
template <Instr I> constexpr int shiftEaCycles020() {
    if constexpr (I == ASL) return 10;
    else if constexpr (I == ROL || I == ROR) return 11;
    else return 9;
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execShiftRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = int(reg.d[(opcode >> 9) & 7] & 63);
    int y = opcode & 7;
    prefetch<C>();
    if constexpr (C != C68020) doSync(2 * n + (S == 4 ? 4 : 2));
    writeD<S>(y, shiftOp<I, S>(reg.sr, reg.d[y], n));
    if constexpr (C == C68020) closingSync(shiftCycles020<I, true>() + n);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execShiftIm(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int n = (opcode >> 9) & 7;
    if (n == 0) n = 8;
    int y = opcode & 7;
    prefetch<C>();
    if constexpr (C != C68020) doSync(2 * n + (S == 4 ? 4 : 2));
    writeD<S>(y, shiftOp<I, S>(reg.sr, reg.d[y], n));
    if constexpr (C == C68020) closingSync(shiftCycles020<I, false>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execShiftEa(u16 opcode) {
    constexpr Instr B = loopBaseOf(I);
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, val;
    readOperand<C, M, 2>(*this, opcode & 7, &ea, &val);
    if constexpr (isLoopInstr(I)) {
        // In place of the prefetch: the queue turns round, and the time of the read it saves.
        loopEnd();
        doSync(4);
    } else {
        prefetch<C>();
    }
    u32 result = shiftOp<B, 2>(reg.sr, val, 1);
    write<C, DATA, 2>(ea, result);
    if constexpr (C == C68020) closingSync(shiftEaCycles020<I>() + eaCycles020<M>());
}


#define SHIFT_INSTANCES(I)                                                                 \
    RUZAR_INSTANCE_CORES(ShiftRg, I, MODE_DN, 1) RUZAR_INSTANCE_CORES(ShiftRg, I, MODE_DN, 2)   \
    RUZAR_INSTANCE_CORES(ShiftRg, I, MODE_DN, 4) RUZAR_INSTANCE_CORES(ShiftIm, I, MODE_IM, 1)   \
    RUZAR_INSTANCE_CORES(ShiftIm, I, MODE_IM, 2) RUZAR_INSTANCE_CORES(ShiftIm, I, MODE_IM, 4)   \
    RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_M, ShiftEa, I, 2)
#define SHIFT_LOOP(M, L) RUZAR_INSTANCE_CORE(ShiftEa, C68010, L, M, 2)
#define SHIFT_LOOPS(L) RUZAR_EA_LOOP(SHIFT_LOOP, L)

SHIFT_INSTANCES(ASL)
SHIFT_INSTANCES(ASR)
SHIFT_INSTANCES(LSL)
SHIFT_INSTANCES(LSR)
SHIFT_INSTANCES(ROL)
SHIFT_INSTANCES(ROR)
SHIFT_INSTANCES(ROXL)
SHIFT_INSTANCES(ROXR)
SHIFT_LOOPS(ASL_LOOP)
SHIFT_LOOPS(ASR_LOOP)
SHIFT_LOOPS(LSL_LOOP)
SHIFT_LOOPS(LSR_LOOP)
SHIFT_LOOPS(ROL_LOOP)
SHIFT_LOOPS(ROR_LOOP)
SHIFT_LOOPS(ROXL_LOOP)
SHIFT_LOOPS(ROXR_LOOP)

} // namespace ruzar
