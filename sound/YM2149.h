#pragma once
// The YM2149 sound chip and its two ports; the Bus writes its register file directly.
#include <functional>
#include <vector>

#include "machine/Types.h"

struct StateArchive;

class YM2149 {
public:
    struct RegEvent {
        u32 time;
        u8 reg;
        u8 value;
    };

    u8 regs[16] = {};            // R0-R15 as stored after masking
    u8 selected = 0;             // register number last selected at $FF8800
    u8 readLatch = 0;            // what $FF8800 reads back
    bool strobeLevel = false;    // printer strobe, bit 5 of port A
    std::vector<RegEvent> events_;
    std::function<u32()> clockFn;       // time of a register write, for the frame mix
    std::function<void(u8)> portAFn;    // every value written to R14
    bool envRestart = false;
    bool dacLogR15 = false;      // R15 writes are logged while the printer-port DAC listens
    bool stClass = true;
    bool steClass = false;
    float levelFactor = 1.0f;

    // Clears the tone, noise and envelope generators and the sample ring for a RESET.
    void clearSynthState() {}
    void updateFromRegs(const u8*) {}
    void serialize(StateArchive&) {}
};
