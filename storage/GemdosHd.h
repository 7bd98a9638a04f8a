#pragma once
// A host folder served as a GEMDOS drive through a stub in cartridge space.
#include "machine/Types.h"

class Bus;
class Cpu68k;

class GemdosHd {
public:
    GemdosHd(Bus& bus, Cpu68k& cpu) : bus_(bus), cpu_(cpu) {}

    // Not built yet: no call is served, so every reserved opcode executes normally.
    bool handleOpcode(u16) { return false; }
    // Nothing is open while no call is served, so a reset has nothing to close.
    void reset() {}

private:
    Bus& bus_;
    Cpu68k& cpu_;
};
