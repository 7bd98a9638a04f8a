#pragma once
// STE DMA sound and the Microwire mixer at $FF8900-$FF893F.
#include "machine/Types.h"

class Mfp;
class Scheduler;
struct StateArchive;

class DmaSound {
public:
    Scheduler* scheduler = nullptr;

    // Not built yet: no sound is playing and the registers read as idle.
    u8 read8(u32) { return 0x00; }
    void write8(u32, u8) {}
    void setMfp(Mfp* mfp);
    void setXsint(bool) {}
    void onHbl() {}
    void onMicrowireShift() {}
    void serialize(StateArchive&) {}

private:
    Mfp* mfp_ = nullptr;
};
