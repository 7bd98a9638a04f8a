#pragma once
// The Z85C30 serial controller of the Mega STE at $FF8C80-$FF8C87.
#include "machine/Types.h"

class Scc {
public:
    u8 chanA[48] = {};
    u8 chanB[48] = {};
    u8 intOut = 1;          // active-low interrupt pin, 1 = not requesting
    u8 ius = 0;             // interrupt-under-service bits
    u32 regPointer = 0;

    Scc() { reset(); }
    void reset();
    // Not built yet: odd addresses read an idle channel, even ones $FF.
    u8 read8(u32 a) { return (a & 1) ? 0x00 : 0xFF; }
    void write8(u32, u8) {}
    int processIack() { return -1; }
};
