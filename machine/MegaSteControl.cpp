/*
 * Keeps a direct-mapped cache of 16-bit words, the control byte that switches it on, and a bank of
 * eight interrupt and scratch registers. cacheRead and cacheUpdate both ask cacheable whether the
 * access may use the cache, then compare the line's valid byte and tag. Neither looks at the
 * enable bit. Writes to the control byte or to the mask registers reach the CPU, when one is
 * attached, as a speed change or a recalculated interrupt level.
 */
#include "machine/MegaSteControl.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "machine/Bus.h"
#include "machine/Cpu68k.h"
#include "base/StateArchive.h"

namespace {
u32 cacheLine(u32 a) { return (a >> 1) & (MegaSteControl::kCacheLines - 1); }
u16 cacheTag(u32 a) { return u16(a >> 14); }

// SCU storage slot of each odd register address $FF8E01-$FF8E0F, by low nibble / 2.
constexpr int kScuSlot[8] = {MegaSteControl::kSysMask,    MegaSteControl::kSysState,
                             MegaSteControl::kSysInterrupter, MegaSteControl::kVmeInterrupter,
                             MegaSteControl::kGpr1,       MegaSteControl::kGpr2,
                             MegaSteControl::kVmeMask,    MegaSteControl::kVmeState};
}  // namespace

void MegaSteControl::reset() {
    msteCtl = 0;
    cacheFlush();
    std::copy(std::begin(kScuInitial), std::end(kScuInitial), std::begin(scu));
}

// Cache.

void MegaSteControl::cacheFlush() { std::memset(msteCacheValid, 0, sizeof msteCacheValid); }

bool MegaSteControl::cacheable(u32 address, int size, bool write, bool supervisor) const {
    const u32 a = address & 0xFFFFFF;
    if (size == 2 && (a & 1)) return false;
    if (write && a < 4) return false;
    if (!supervisor && a < 0x800) return false;
    // RAM takes part in reads and writes, ROM windows in reads only.
    if (a < bus_.ram.size() && a < 0x400000) return true;
    return !write && bus_.romWindow(a);
}

bool MegaSteControl::cacheRead(u32 address, int size, u16& value, bool supervisor) const {
    const u32 a = address & 0xFFFFFF;
    if (!cacheable(a, size, false, supervisor)) return false;
    const u32 line = cacheLine(a);
    if (!msteCacheValid[line] || msteCacheTag[line] != cacheTag(a)) return false;
    const u16 w = msteCacheData[line];
    // Words are big-endian: from $1234 an even address gets $12, an odd one $34.
    value = size == 1 ? ((a & 1) ? u16(w & 0xFF) : u16(w >> 8)) : w;
    return true;
}

bool MegaSteControl::cacheUpdate(u32 address, int size, u16 value, bool write, bool supervisor) {
    const u32 a = address & 0xFFFFFF;
    if (!cacheable(a, size, write, supervisor)) return false;
    const u32 line = cacheLine(a);
    if (size == 2) {
        msteCacheValid[line] = 1;
        msteCacheTag[line] = cacheTag(a);
        msteCacheData[line] = value;
        return true;
    }
    // A byte can only amend a line that already hits; filling one would leave its other half
    // unknown.
    if (!msteCacheValid[line] || msteCacheTag[line] != cacheTag(a)) return false;
    const u16 w = msteCacheData[line];
    msteCacheData[line] = (a & 1) ? u16((w & 0xFF00) | (value & 0xFF)) : u16((w & 0x00FF) | (value & 0xFF) << 8);
    return true;
}

// SCU.

u8 MegaSteControl::readScu(u32 a) const { return (a & 1) ? scu[kScuSlot[(a & 0xF) >> 1]] : 0xFF; }

void MegaSteControl::writeScu(u32 a, u8 v) {
    if (!(a & 1)) return;
    switch (a & 0xF) {
    case 0x1: scu[kSysMask] = v, scu[kSysState] = 0; break;
    case 0x5: scu[kSysInterrupter] = v; break;
    case 0xD: scu[kVmeMask] = v, scu[kVmeState] = 0; break;
    case 0x7: scu[kVmeInterrupter] = v; return;
    case 0x9: scu[kGpr1] = v; return;
    case 0xB: scu[kGpr2] = v; return;
    default: return;                            // the state registers are read-only
    }
    if (bus_.cpu) bus_.cpu->updateIpl();
}

// Control register.

void MegaSteControl::writeControl(u8 v) {
    // The cache cannot be on at 8 MHz.
    msteCtl = (v & 2) ? v : u8(v & ~1);
    // Unless both bits are set the cache is emptied, so a later enable finds no words from before.
    // Writing 1 stores 0 and flushes too.
    if ((v & 3) != 3) cacheFlush();
    if (bus_.cpu) bus_.cpu->setMegaSteSpeed((v & 2) != 0);
}

void MegaSteControl::serializeControl(StateArchive& ar) {
    ar.value(msteCtl);
    ar.raw(msteCacheValid, sizeof msteCacheValid);
    ar.raw(msteCacheTag, sizeof msteCacheTag);
    ar.raw(msteCacheData, sizeof msteCacheData);
}

void MegaSteControl::serializeScu(StateArchive& ar) { ar.values(scu); }
