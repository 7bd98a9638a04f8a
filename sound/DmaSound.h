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
    void applyHpfStereo(float* stereo, unsigned frames);
    // Bass and treble run only off their flat setting, which nothing can change before the Microwire.
    void applyToneStereo(float*, unsigned, unsigned) {}
    float gainLeft() const;
    float gainRight() const;

    // LMC1992 settings at their power-up values (reached through the Microwire once it is built).
    i32 master_ = 40;   // 0..63; 40 and above is 0 dB
    i32 left_ = 20;     // 0..31; 20 and above is 0 dB
    i32 right_ = 20;
    i32 bass_ = 6;      // 0..15; 6 is flat
    i32 treble_ = 6;
    u32 mixer_ = 0;     // input select; 1 adds the PSG to a playing DMA sound
    // High-pass state: left previous input and output, right previous input and output.
    double hpf_[4] = {};

private:
    Mfp* mfp_ = nullptr;
};
