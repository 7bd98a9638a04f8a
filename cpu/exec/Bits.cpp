// BTST, BCHG, BCLR and BSET on a data register (bit number mod 32) or a memory byte (mod 8).
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmLogic.h"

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

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitDxDy(u16 opcode) {
    u32 b = reg.d[(opcode >> 9) & 7];
    int y = opcode & 7;
    u32 result = bitOp<I>(reg.sr, reg.d[y], int(b & 31));
    prefetch<C>();
    doSync(bitRegCycles<I>(b));
    if constexpr (I != BTST) reg.d[y] = result;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitImDy(u16 opcode) {
    u32 b = irc;
    readExt<C, 2>();
    int y = opcode & 7;
    u32 result = bitOp<I>(reg.sr, reg.d[y], int(b & 31));
    prefetch<C>();
    doSync(bitRegCycles<I>(b));
    if constexpr (I != BTST) reg.d[y] = result;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitDxEa(u16 opcode) {
    int bit = int(reg.d[(opcode >> 9) & 7] & 7);
    if constexpr (M == MODE_IM) {
        // BTST Dn,#imm: the operand is the low byte of the extension word, no operand read.
        u32 val = irc & 0xFF;
        readExt<C, 2>();
        bitOp<I>(reg.sr, val, bit);
        prefetch<C>();
    } else {
        u32 ea, val;
        readOp<C, M, 1>(opcode & 7, &ea, &val);
        u32 result = bitOp<I>(reg.sr, val, bit);
        prefetch<C>();
        if constexpr (I != BTST) write<C, DATA, 1>(ea, result);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitImEa(u16 opcode) {
    int bit = int(irc & 7);
    readExt<C, 2>();
    u32 ea, val;
    readOp<C, M, 1>(opcode & 7, &ea, &val);
    u32 result = bitOp<I>(reg.sr, val, bit);
    prefetch<C>();
    if constexpr (I != BTST) write<C, DATA, 1>(ea, result);
}


#define BIT_CHANGE_INSTANCES(I)                                                   \
    RUZAR_INSTANCE(BitDxDy, I, MODE_DN, 1) RUZAR_INSTANCE(BitImDy, I, MODE_DN, 1) \
    RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_M, BitDxEa, I, 1)                              \
    RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_M, BitImEa, I, 1)

BIT_CHANGE_INSTANCES(BCHG)
BIT_CHANGE_INSTANCES(BCLR)
BIT_CHANGE_INSTANCES(BSET)

// BTST reads PC-relative operands as well; only the register bit number takes #imm.
RUZAR_INSTANCE(BitDxDy, BTST, MODE_DN, 1)
RUZAR_INSTANCE(BitImDy, BTST, MODE_DN, 1)
RUZAR_EA_MEMORY(RUZAR_INSTANCE_M, BitDxEa, BTST, 1)
RUZAR_EA_CONTROL(RUZAR_INSTANCE_M, BitImEa, BTST, 1)
RUZAR_INSTANCE(BitImEa, BTST, MODE_PI, 1)
RUZAR_INSTANCE(BitImEa, BTST, MODE_PD, 1)

} // namespace ruzar
