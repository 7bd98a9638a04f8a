#pragma once
// The MIDI port's 6850 ACIA at $FFFC04-$FFFC07.
#include <functional>

#include "machine/Types.h"

class Mfp;
class Scheduler;
struct StateArchive;

class MidiAcia {
public:
    Mfp* mfp = nullptr;
    Scheduler* scheduler = nullptr;
    bool loopBack = false;
    std::function<void(u8, i64)> onMidiOut;

    // Not built yet: an ACIA with nothing received and its transmitter empty.
    u8 read8(u32 a) { return (a & 2) ? 0x00 : 0x02; }
    void write8(u32, u8) {}
    void onTxEmpty() {}
    void onRxPace() {}
    void armRxPace() {}
    void serialize(StateArchive&) {}
};
