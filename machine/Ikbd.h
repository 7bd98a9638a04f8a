#pragma once
// The keyboard processor behind its 6850 ACIA at $FFFC00-$FFFC03.
#include "machine/Types.h"

class Mfp;
class Scheduler;
struct StateArchive;

class Ikbd {
public:
    explicit Ikbd(Mfp& mfp) : mfp_(mfp) {}
    Scheduler* scheduler = nullptr;
    u8 joy0 = 0, joy1 = 0;

    void resetHw() {}
    // Not built yet: an ACIA with nothing received and its transmitter empty.
    u8 read8(u32 a) { return (a & 2) ? 0x00 : 0x02; }
    void write8(u32, u8) {}
    void onVbl(int) {}
    void onResetResponse() {}
    void onRxDeliver() {}
    void onTxEmpty() {}
    void keyEvent(u8, bool) {}
    void serialize(StateArchive&) {}

private:
    Mfp& mfp_;
};
