#pragma once
// The WD1772 floppy controller with the ST DMA chip and the ACSI bus behind it.
#include "machine/Types.h"

class Scheduler;
struct StateArchive;

class Fdc {
public:
    Scheduler* scheduler = nullptr;

    // Not built yet: a controller with no drive that never interrupts.
    u8 read8(u32) { return 0x00; }
    void write8(u32, u8) {}
    void reset(bool) {}
    void onFdcEvent() {}
    void refreshDriveSide() {}
    void setIntrqLine(bool) {}
    void serialize(StateArchive&) {}
};
