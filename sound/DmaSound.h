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
    // With nothing playing there is no state to clear; the flag asks for the mixer's defaults.
    void reset([[maybe_unused]] bool microwireDefaults) {}

    // The frame mix's side; with nothing playing the PSG passes through unchanged in both channels.
    void discardFrame() {}
    void mixStereo(float* stereo, const float* psg, unsigned frames, unsigned rate, i64 frameCycles, float gain);
    void applyHpfStereo(float*, unsigned) {}
    void applyToneStereo(float*, unsigned, unsigned) {}
    float gainLeft() const { return 1.0f; }
    float gainRight() const { return 1.0f; }

private:
    Mfp* mfp_ = nullptr;
};
