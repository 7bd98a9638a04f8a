// BTST, BCHG, BCLR and BSET on a data register (bit number mod 32) or a memory byte (mod 8).
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmLogic.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// Tests bit `bit` of v into Z and returns v with the bit changed as the instruction asks.
template <Instr I> inline u32 bitOp(StatusRegister& sr, u32 v, int bit) {
    u32 mask = u32(1) << bit;
    sr.z = (v & mask) == 0;
    if constexpr (I == BCHG) return v ^ mask;
    else if constexpr (I == BCLR) return v & ~mask;
    else if constexpr (I == BSET) return v | mask;
    else return v;
}

// Internal cycles of the register forms: bit numbers 16-31 take 2 more, BCLR always 2 more.
template <Instr I> constexpr int bitRegCycles(u32 b) {
    if constexpr (I == BTST) return 2;
    else return (I == BCLR ? 4 : 2) + ((b & 0x10) ? 2 : 0);
}

// The bit number of the immediate forms: the word in IRC, consumed. The 68010 and later
// also keep the next word in the IRC copy, as after any immediate operand.
template <Core C> inline u32 bitNumberWord(Ruzar& cpu) {
    if constexpr (C == C68000) {
        u32 b = cpu.irc;
        cpu.readExt<C, 2>();
        return b;
    } else {
        return cpu.readI<C, 2>();
    }
}

// Core 2's closing constant of the memory forms.
template <Mode M> constexpr int bitEaCycles020() { return M == MODE_IM ? 6 : 8 + eaCycles020<M>(); }

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitDxDy(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 b = reg.d[(opcode >> 9) & 7];
    int y = opcode & 7;
    u32 result = bitOp<I>(reg.sr, reg.d[y], int(b & 31));
    prefetch<C>();
    if constexpr (C != C68020) doSync(bitRegCycles<I>(b));
    if constexpr (I != BTST) reg.d[y] = result;
    if constexpr (C == C68020) closingSync(4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitImDy(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 b = bitNumberWord<C>(*this);
    int y = opcode & 7;
    u32 result = bitOp<I>(reg.sr, reg.d[y], int(b & 31));
    prefetch<C>();
    if constexpr (C != C68020) doSync(bitRegCycles<I>(b));
    if constexpr (I != BTST) reg.d[y] = result;
    if constexpr (C == C68020) closingSync(4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitDxEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int bit = int(reg.d[(opcode >> 9) & 7] & 7);
    if constexpr (M == MODE_IM) {
        // BTST Dn,#imm: the operand is the low byte of the extension word, no operand read.
        u32 val = irc & 0xFF;
        if constexpr (C == C68000) readExt<C, 2>();
        else readI<C, 2>();
        bitOp<I>(reg.sr, val, bit);
        prefetch<C>();
    } else {
        u32 ea, val;
        readOperand<C, M, 1>(*this, opcode & 7, &ea, &val);
        u32 result = bitOp<I>(reg.sr, val, bit);
        // The 68010 spends 2 more on clearing a bit numbered by a register.
        if constexpr (C == C68010 && I == BCLR) doSync(2);
        prefetch<C>();
        if constexpr (I != BTST) write<C, DATA, 1>(ea, result);
    }
    if constexpr (C == C68020) closingSync(bitEaCycles020<M>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitImEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    int bit = int(bitNumberWord<C>(*this) & 7);
    u32 ea, val;
    readOperand<C, M, 1>(*this, opcode & 7, &ea, &val);
    u32 result = bitOp<I>(reg.sr, val, bit);
    prefetch<C>();
    if constexpr (I != BTST) write<C, DATA, 1>(ea, result);
    if constexpr (C == C68020) closingSync(bitEaCycles020<M>());
}


#define BIT_CHANGE_INSTANCES(I)                                                   \
    RUZAR_INSTANCE_CORES(BitDxDy, I, MODE_DN, 1) RUZAR_INSTANCE_CORES(BitImDy, I, MODE_DN, 1) \
    RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_M, BitDxEa, I, 1)                              \
    RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_CORES_M, BitImEa, I, 1)

BIT_CHANGE_INSTANCES(BCHG)
BIT_CHANGE_INSTANCES(BCLR)
BIT_CHANGE_INSTANCES(BSET)

// BTST reads PC-relative operands as well; only the register bit number takes #imm.
RUZAR_INSTANCE_CORES(BitDxDy, BTST, MODE_DN, 1)
RUZAR_INSTANCE_CORES(BitImDy, BTST, MODE_DN, 1)
RUZAR_EA_MEMORY(RUZAR_INSTANCE_CORES_M, BitDxEa, BTST, 1)
RUZAR_EA_CONTROL(RUZAR_INSTANCE_CORES_M, BitImEa, BTST, 1)
RUZAR_INSTANCE_CORES(BitImEa, BTST, MODE_PI, 1)
RUZAR_INSTANCE_CORES(BitImEa, BTST, MODE_PD, 1)

} // namespace ruzar
