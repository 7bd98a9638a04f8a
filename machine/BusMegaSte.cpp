// Mega STE cache, SCU and control registers, and the STE enhanced joystick ports.
#include <cstring>

#include "machine/Bus.h"
#include "machine/Cpu68k.h"

namespace {
// Must stay a power of two, because cacheLine uses it as a mask. The tag shift of 14 follows from
// it: 13 line bits plus the byte bit.
constexpr u32 kCacheLines = 8192;
u32 cacheLine(u32 a) { return (a >> 1) & (kCacheLines - 1); }
u16 cacheTag(u32 a) { return u16(a >> 14); }

// SCU storage slot of each odd register address $FF8E01-$FF8E0F, by low nibble / 2.
constexpr int kScuSlot[8] = {0, 1, 2, 5, 6, 7, 3, 4};

// A paddle position from an analog axis: 4 at -1, 36 at the centre, 67 at +1.
u8 paddleFromAxis(float p) {
    // Must return before the arithmetic: -2 would give -31 after the division, which the mask
    // turns into 33, a position near the centre.
    if (p < -1.0f) return 4;
    if (p > 1.0f) p = 1.0f;
    // At 0 the sum is 32768, which gives 32 and then 36; at +1 it is 65535, which gives 63 and
    // then 67.
    const int n = int(p * 32767.0f);
    return u8((((n + 32768) / 1024) & 63) + 4);
}
// Without analog data the digital directions stand in: low, high or centred.
u8 paddleFromPad(bool low, bool high) { return low ? 4 : high ? 67 : 36; }
}  // namespace

// Cache.

void Bus::megaSteCacheFlush() { std::memset(msteCacheValid, 0, sizeof msteCacheValid); }

// Reads and updates both ask here, so they agree on what may be held. Odd words, writes to the
// first four bytes and user accesses below $800 are refused before the RAM test could accept them.
// ROM is cached for reads only.
bool Bus::megaSteCacheable(u32 address, int size, bool write, bool supervisor) const {
    const u32 a = address & 0xFFFFFF;
    if (size == 2 && (a & 1)) return false;
    if (write && a < 4) return false;
    if (!supervisor && a < 0x800) return false;
    if (a < ram.size() && a < 0x400000) return true;
    return !write && romWindow(a);
}

bool Bus::megaSteCacheRead(u32 address, int size, u16& value, bool supervisor) {
    const u32 a = address & 0xFFFFFF;
    if (!megaSteCacheable(a, size, false, supervisor)) return false;
    const u32 line = cacheLine(a);
    if (!msteCacheValid[line] || msteCacheTag[line] != cacheTag(a)) return false;
    const u16 w = msteCacheData[line];
    // The even byte is the high half: from $1234 an even address gives $12 and an odd one $34. On
    // a miss `value` is left untouched.
    value = size == 1 ? ((a & 1) ? u16(w & 0xFF) : u16(w >> 8)) : w;
    return true;
}

bool Bus::megaSteCacheUpdate(u32 address, int size, u16 value, bool write, bool supervisor) {
    const u32 a = address & 0xFFFFFF;
    if (!megaSteCacheable(a, size, write, supervisor)) return false;
    const u32 line = cacheLine(a);
    // A word supplies the whole line, so it replaces whatever tag was there, on reads and writes
    // alike.
    if (size == 2) {
        msteCacheValid[line] = 1;
        msteCacheTag[line] = cacheTag(a);
        msteCacheData[line] = value;
        return true;
    }
    // A byte cannot fill the other half of a line, so it is merged only into one that already
    // holds this address. With $1234 held, $56 makes $1256 at the odd address and $5634 at the
    // even one.
    if (!msteCacheValid[line] || msteCacheTag[line] != cacheTag(a)) return false;
    const u16 w = msteCacheData[line];
    msteCacheData[line] = (a & 1) ? u16((w & 0xFF00) | (value & 0xFF)) : u16((w & 0x00FF) | (value & 0xFF) << 8);
    return true;
}

// SCU.

u8 Bus::rdScu(u32 a) { return (a & 1) ? scu[kScuSlot[(a & 0xF) >> 1]] : 0xFF; }

// The indices must agree with kScuSlot, which reads use: $FF8E0D writes scu[3], and kScuSlot[6] is
// 3. Cases that break refresh the interrupt level; those that return leave it alone.
void Bus::wrScu(u32 a, u8 v) {
    if (!(a & 1)) return;
    switch (a & 0xF) {
    case 0x1: scu[0] = v, scu[1] = 0; break;    // system mask; clears the system state
    case 0x5: scu[2] = v; break;                // system interrupter
    case 0xD: scu[3] = v, scu[4] = 0; break;    // VME mask; clears the VME state
    case 0x7: scu[5] = v; return;
    case 0x9: scu[6] = v; return;
    case 0xB: scu[7] = v; return;
    default: return;                            // the state registers are read-only
    }
    if (cpu) cpu->updateIpl();
}

// Control register.

u8 Bus::rdMsteCtl(u32) { return msteCtl; }

void Bus::wrMsteCtl(u32, u8 v) {
    // The cache cannot be on at 8 MHz.
    msteCtl = (v & 2) ? v : u8(v & ~1);
    // Contents survive only while both bits are set, so a cache switched on again starts empty
    // instead of serving old words.
    if ((v & 3) != 3) megaSteCacheFlush();
    if (cpu) cpu->setMegaSteSpeed((v & 2) != 0);
}

// STE pads.

u8 Bus::rdStePads(u32 address) {
    const u32 a = address & 0xFFFFFF;
    const bool wordOnly = a == 0xFF9200 || (a >= 0xFF9220 && a <= 0xFF9223);
    if (wordOnly && accessSize == 1 && cpu) cpu->triggerBusError(a, false);
    if (a >= 0xFF9220 && a <= 0xFF9223) return 0;   // light-pen position
    if (a > 0xFF9217) return 0xFF;
    // A row is selected by a 0 in its bit. Unselected rows read as all ones, the same as nothing
    // pressed.
    const bool rowA = !(padSelect & 0x01), rowB = !(padSelect & 0x10);
    switch (a) {
    case 0xFF9200: return megaStePads ? 0xBF : 0xFF;
    case 0xFF9201: {
        u8 v = 0xFF;
        if ((padA & 0x80) && rowA) v &= u8(~0x02);
        if ((padB & 0x80) && rowB) v &= u8(~0x08);
        return v;
    }
    case 0xFF9202: {
        // Pad bits are 1 when pressed and the port is active low, hence the inversion. With only
        // bit 0 of padA set and only row A selected, the result is 0xFE.
        const u8 lo = rowA ? u8(~padA & 0x0F) : 0x0F;
        const u8 hi = rowB ? u8(~padB & 0x0F) : 0x0F;
        return u8(hi << 4 | lo);
    }
    // The digital fallback takes bits 4 and 8 for this axis and 1 and 2 for the next; if both are
    // set, the low end wins.
    case 0xFF9211: return padAnalogA ? paddleFromAxis(padAxes[0]) : paddleFromPad(padA & 4, padA & 8);
    case 0xFF9213: return padAnalogA ? paddleFromAxis(padAxes[1]) : paddleFromPad(padA & 1, padA & 2);
    case 0xFF9215: return padAnalogB ? paddleFromAxis(padAxes[2]) : paddleFromPad(padB & 4, padB & 8);
    case 0xFF9217: return padAnalogB ? paddleFromAxis(padAxes[3]) : paddleFromPad(padB & 1, padB & 2);
    default: return 0xFF;
    }
}

void Bus::wrStePads(u32 address, u8 v) {
    const u32 a = address & 0xFFFFFF;
    // Each byte replaces its own half of padSelect and keeps the other. The row bits tested in
    // rdStePads lie in the half written at $FF9203.
    if (a == 0xFF9202) padSelect = u16((padSelect & 0x00FF) | v << 8);
    else if (a == 0xFF9203) padSelect = u16((padSelect & 0xFF00) | v);
    else if (a == 0xFF9200 && accessSize == 1 && cpu) cpu->triggerBusError(a, true);
}
