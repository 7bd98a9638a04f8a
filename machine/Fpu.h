#pragma once
// The memory-mapped MC68881 of the Mega STE at $FFFA40-$FFFA5F.
#include "machine/Types.h"

class Fpu {
public:
    bool present = false;   // the coprocessor answers on the bus

    void reset() {}
    // Not built yet: the interface registers read as an idle coprocessor would.
    u8 read8(u32) { return 0xFF; }
    void write8(u32, u8) {}
};
