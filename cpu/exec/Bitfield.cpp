// The 68020's bit-field instructions on a data register and in memory. A field is 1 to 32
// bits from an offset counted from the most significant bit; in memory it may reach into a
// fifth byte. Every shift below is decided before it is made: none is by 32 or more.
#include <bit>

#include "cpu/Ruzar.h"

namespace ruzar {

namespace {

// w one bits at the top of a long, w from 1 to 32.
constexpr u32 topBits(int w) { return w == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> w); }

// The field's bits moved down to the bottom: v holds the field at its top.
template <Instr I> constexpr u32 fieldValue(u32 v, int w) {
    if (w == 32) return v;
    if constexpr (I == BFEXTS) return u32(i32(v) >> (32 - w));
    else return v >> (32 - w);
}

// The source of BFINS with its low w bits moved to the top.
constexpr u32 insertBits(u32 src, int w) { return w == 32 ? src : src << (32 - w); }

// The base count of an instance: the register form, then the memory forms by address kind.
template <Instr I, Mode M> constexpr int bitFieldCycles() {
    constexpr int kDn = I == BFTST ? 6 : I == BFEXTU || I == BFEXTS ? 8 : I == BFINS ? 10
                      : I == BFFFO ? 18 : 12;
    constexpr int kMem = I == BFTST ? 17 : I == BFEXTU || I == BFEXTS ? 19 : I == BFINS ? 21
                       : I == BFFFO ? 32 : 24;
    if constexpr (M == MODE_DN) return kDn;
    else if constexpr (M == MODE_DI || M == MODE_DIPC) return kMem + 1;
    else if constexpr (M == MODE_IX || M == MODE_IXPC) return kMem + 3;
    else return kMem;
}

// The extension word's offset (the signed register or the immediate 0-31) and width (1-32),
// taken before any effective-address word.
struct BitField {
    i32 offset;
    int width;
    int reg;   // the data register of BFEXTU, BFEXTS, BFFFO and BFINS
};

BitField takeBitField(Ruzar& cpu) {
    cpu.addrCycles020 = 0;
    const u32 ext = cpu.readI<C68020, 2>();
    BitField f;
    f.offset = (ext & 0x800) ? i32(cpu.reg.d[(ext >> 6) & 7]) : i32((ext >> 6) & 31);
    const u32 w = ((ext & 0x20) ? cpu.reg.d[ext & 7] : ext) & 31;
    f.width = w == 0 ? 32 : int(w);
    f.reg = (ext >> 12) & 7;
    return f;
}

void setFieldFlags(Ruzar& cpu, bool n, bool z) {
    cpu.reg.sr.n = n;
    cpu.reg.sr.z = z;
    cpu.reg.sr.v = 0;
    cpu.reg.sr.c = 0;
}

// The register BFFFO loads: the offset plus the zeros in front of the field's first one.
u32 firstOne(const BitField& f, u32 value) {
    const int count = value == 0 ? f.width : std::countl_zero(value) - (32 - f.width);
    return u32(f.offset) + u32(count);
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitFieldDn(u16 opcode) {
    const BitField f = takeBitField(*this);
    u32& dn = reg.d[opcode & 7];
    const int o = f.offset & 31;
    const u32 mask = std::rotr(topBits(f.width), o);
    const u32 field = std::rotl(dn, o);
    if constexpr (I == BFINS) {
        const u32 src = insertBits(reg.d[f.reg], f.width);
        setFieldFlags(*this, src >> 31, src == 0);
        dn = (dn & ~mask) | std::rotr(src, o);
    } else {
        setFieldFlags(*this, field >> 31, (dn & mask) == 0);
        if constexpr (I == BFCHG) dn ^= mask;
        else if constexpr (I == BFCLR) dn &= ~mask;
        else if constexpr (I == BFSET) dn |= mask;
        else if constexpr (I == BFEXTU || I == BFEXTS) reg.d[f.reg] = fieldValue<I>(field, f.width);
        else if constexpr (I == BFFFO) reg.d[f.reg] = firstOne(f, fieldValue<I>(field, f.width));
    }
    closingSync(bitFieldCycles<I, M>());
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBitFieldEa(u16 opcode) {
    constexpr AddrSpace AS = M == MODE_DIPC || M == MODE_IXPC ? PROG : DATA;
    const BitField f = takeBitField(*this);
    const u32 ea = computeEA<C, M, 4>(opcode & 7);
    // The byte holding the field's first bit, and that bit's place from bit 7.
    const u32 at = ea + u32(f.offset >> 3);
    const int b = f.offset & 7;
    const bool fifth = f.width + b > 32;
    const u64 mask64 = (~u64(0) << (64 - f.width)) >> b;
    const u32 mask = u32(mask64 >> 32);
    const u8 mask8 = u8(mask64 >> 24);
    const u32 l = read<C, AS, 4>(at);
    if constexpr (I == BFINS) {
        const u32 src = reg.d[f.reg];
        const u32 top = insertBits(src, f.width);
        setFieldFlags(*this, top >> 31, top == 0);
        write<C, DATA, 4>(at, (l & ~mask) | (top >> b));
        if (fifth) {
            const u8 byte = u8(read<C, AS, 1>(at + 4));
            const u8 low = u8(src << (40 - f.width - b));
            write<C, DATA, 1>(at + 4, u8((byte & ~mask8) | low));
        }
    } else if constexpr (I == BFEXTU || I == BFEXTS || I == BFFFO) {
        u32 x = l << b;
        if (fifth) x |= u32(read<C, AS, 1>(at + 4)) >> (8 - b);
        const u32 value = fieldValue<I>(x, f.width);
        setFieldFlags(*this, x >> 31, value == 0);
        if constexpr (I == BFFFO) reg.d[f.reg] = firstOne(f, value);
        else reg.d[f.reg] = value;
    } else {
        bool z = (l & mask) == 0;
        setFieldFlags(*this, (l >> (31 - b)) & 1, z);
        auto change = [](auto v, auto m) {
            if constexpr (I == BFCHG) return decltype(v)(v ^ m);
            else if constexpr (I == BFCLR) return decltype(v)(v & ~m);
            else return decltype(v)(v | m);
        };
        if constexpr (I != BFTST) write<C, DATA, 4>(at, change(l, mask));
        if (fifth) {
            const u8 byte = u8(read<C, AS, 1>(at + 4));
            z = z && (byte & mask8) == 0;
            reg.sr.z = z;
            if constexpr (I != BFTST) write<C, DATA, 1>(at + 4, change(byte, mask8));
        }
    }
    closingSync(bitFieldCycles<I, M>());
    prefetch<C, POLL>();
}

#define BITFIELD_EA(M, I) RUZAR_INSTANCE_CORE(BitFieldEa, C68020, I, M, 4)
#define BITFIELD_WRITING(I)                              \
    RUZAR_INSTANCE_CORE(BitFieldDn, C68020, I, MODE_DN, 4) \
    RUZAR_EA_CONTROL_ALT(BITFIELD_EA, I)
#define BITFIELD_READING(I) BITFIELD_WRITING(I) BITFIELD_EA(MODE_DIPC, I) BITFIELD_EA(MODE_IXPC, I)
BITFIELD_WRITING(BFCHG)
BITFIELD_WRITING(BFCLR)
BITFIELD_WRITING(BFINS)
BITFIELD_WRITING(BFSET)
BITFIELD_READING(BFEXTS)
BITFIELD_READING(BFEXTU)
BITFIELD_READING(BFFFO)
BITFIELD_READING(BFTST)

} // namespace ruzar
