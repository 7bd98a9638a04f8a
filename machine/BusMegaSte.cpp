// Mega STE cache, SCU and control registers, and the STE joypad ports.
#include <cstring>

#include "machine/Bus.h"

void Bus::megaSteCacheFlush() { std::memset(msteCacheValid, 0, sizeof msteCacheValid); }

// The cache is not modelled yet: nothing is cacheable, so every access goes to memory.
bool Bus::megaSteCacheable(u32, int, bool, bool) const { return false; }
bool Bus::megaSteCacheRead(u32, int, u16&, bool) { return false; }
bool Bus::megaSteCacheUpdate(u32, int, u16, bool, bool) { return false; }

u8 Bus::rdScu(u32 a) { return (a & 1) ? scu[(a & 0xF) >> 1] : 0xFF; }
void Bus::wrScu(u32 a, u8 v) {
    if (a & 1) scu[(a & 0xF) >> 1] = v;
}

u8 Bus::rdMsteCtl(u32) { return msteCtl; }
// The cache cannot be on at 8 MHz.
void Bus::wrMsteCtl(u32, u8 v) { msteCtl = (v & 2) ? v : u8(v & ~1); }

u8 Bus::rdStePads(u32) { return 0xFF; }
void Bus::wrStePads(u32, u8) {}
