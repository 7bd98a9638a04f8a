// The 68020's PACK and UNPK: two unpacked BCD digits to a byte and back, with an adjustment.
#include "cpu/Ruzar.h"

namespace ruzar {

namespace {
// Bits 11-8 and 3-0 of a sum as one byte.
constexpr u8 packDigits(u32 sum) { return u8(((sum >> 4) & 0xF0) | (sum & 0x0F)); }
// The two nibbles of a byte in the low four bits of two bytes.
constexpr u32 unpackDigits(u32 b) { return ((b & 0xF0) << 4) | (b & 0x0F); }
} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execPackDn(u16 opcode) {
    addrCycles020 = 0;
    const u32 adj = readI<C, 2>();
    u32& dy = reg.d[(opcode >> 9) & 7];
    dy = (dy & 0xFFFFFF00) | packDigits(reg.d[opcode & 7] + adj);
    prefetch<C, 0>();
    closingSync(6);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execPackPd(u16 opcode) {
    addrCycles020 = 0;
    u32& ax = reg.a[opcode & 7];
    u32& ay = reg.a[(opcode >> 9) & 7];
    ax -= 1;
    const u32 lo = read<C, DATA, 1>(ax);
    const u32 adj = readI<C, 2>();
    ax -= 1;
    const u32 hi = read<C, DATA, 1>(ax);
    const u8 packed = packDigits((hi << 8) + lo + adj);
    lastWritten = packed;
    ay -= ((opcode >> 9) & 7) == 7 ? 2 : 1;
    write<C, DATA, 1>(ay, packed);
    prefetch<C, 0>();
    closingSync(13);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execUnpkDn(u16 opcode) {
    addrCycles020 = 0;
    const u32 adj = readI<C, 2>();
    u32& dy = reg.d[(opcode >> 9) & 7];
    dy = (dy & 0xFFFF0000) | ((unpackDigits(reg.d[opcode & 7] & 0xFF) + adj) & 0xFFFF);
    prefetch<C, 0>();
    closingSync(8);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execUnpkPd(u16 opcode) {
    addrCycles020 = 0;
    u32& ax = reg.a[opcode & 7];
    u32& ay = reg.a[(opcode >> 9) & 7];
    ax -= (opcode & 7) == 7 ? 2 : 1;
    const u32 value = (unpackDigits(read<C, DATA, 1>(ax)) + readI<C, 2>()) & 0xFFFF;
    ay -= 1;
    write<C, DATA, 1>(ay, u8(value));
    ay -= 1;
    write<C, DATA, 1>(ay, u8(value >> 8));
    prefetch<C, 0>();
    closingSync(13);
}

RUZAR_INSTANCE_CORE(PackDn, C68020, PACK, MODE_DN, 2)
RUZAR_INSTANCE_CORE(PackPd, C68020, PACK, MODE_PD, 2)
RUZAR_INSTANCE_CORE(UnpkDn, C68020, UNPK, MODE_DN, 2)
RUZAR_INSTANCE_CORE(UnpkPd, C68020, UNPK, MODE_PD, 2)

} // namespace ruzar
