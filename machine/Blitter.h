#pragma once
// The STE and Mega ST bit-block transfer processor at $FF8A00-$FF8A3F.
#include "machine/Types.h"

class Bus;
class Scheduler;

class Blitter {
public:
    Bus* bus = nullptr;
    Scheduler* scheduler = nullptr;
    u8 regs[64] = {};

    // Not built yet: a register file that stores what is written and never starts a transfer.
    u8 read8(u32 a) { return regs[a & 0x3F]; }
    void write8(u32 a, u8 v) { regs[a & 0x3F] = v; }
    void write16(u32 a, u16 v) { write8(a, u8(v >> 8)), write8(a + 1, u8(v)); }
    void write32(u32 a, u32 v) { write16(a, u16(v >> 16)), write16(a + 2, u16(v)); }
    void onSlice() {}
    void notePreStartCpuAccess() {}
    void noteCpuBusAccess(i64) {}
};
