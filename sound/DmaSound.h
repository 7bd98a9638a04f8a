#pragma once
// STE DMA sound and the Microwire-driven LMC1992 volume and tone stage at $FF8900-$FF893F.
// In bus time the FIFO is refilled every line and the DAC pushes the samples it plays into a
// capture ring; once per emulated frame the frame mix replays that ring at the host rate, switching
// playback on, off and between modes where the CPU did so.
#include <functional>
#include <vector>

#include "base/Types.h"

class MemoryPort;
class Scheduler;
struct StateArchive;

class DmaSound {
public:
    // One start, stop or mode change of the frame being emulated.
    struct DmaEvent {
        i32 cycle;      // bus cycles since the frame start, never negative
        u8 kind;        // 0 start, 1 stop, 2 mode change
        u32 startAddr;  // frame start and end registers at that moment
        u32 endAddr;
        u8 mode;        // mode_
        u8 loop;        // bit 1 of control_
    };
    enum EventKind : u8 { kStart = 0, kStop = 1, kModeChange = 2 };

    static constexpr double kRate[4] = {6258.0, 12517.0, 25033.0, 50066.0};
    static constexpr i64 kBusHz = 8021248;
    static constexpr size_t kCaptureSize = 65536;
    static constexpr i32 kMicrowireStep = 8;   // bus cycles per shifted bit

    DmaSound();

    u8 read8(u32 address);
    void write8(u32 address, u8 value);
    void onHbl();
    // Connects XSINT to the MFP: the hook is given every new level (timer A input and GPIP 7).
    void setMfp(std::function<void(bool)> xsintLine);
    void setXsint(bool level);
    // Full also brings the LMC1992 back to its power-up settings.
    void reset(bool full);
    void serialize(StateArchive& ar);

    // Bus-time side.
    void updateDac();
    void fifoRefill();
    u8 fifoPull();
    void fifoSetStereo();
    void startNewFrame();
    void recordEvent(u8 kind);
    void capPush(u8 sample);
    bool capPullLR(bool stereo, i8& left, i8& right);
    u32 liveCounter();

    // Host-time side: the frame mix's replay.
    void mixStereo(float* out, const float* psg, unsigned frames, unsigned rate, i64 frameCycles, float gain);
    // One stretch without events; `stretch` scales the replay's step (1 plays at the plain rate).
    void mixSegment(float* out, const float* psg, unsigned frames, unsigned rate, float gain, double stretch = 1.0);
    // The step's scale for a frame of `frames` samples at `rate` that lasts `frameCycles`, from what
    // the capture holds: 1 unless the plain rate would run it dry or leave it lagging.
    double replayStretch(unsigned frames, unsigned rate, i64 frameCycles) const;
    void discardFrame();
    void syncAudioFromCpu();
    // The mono replay of the live DMA sound, without the PSG and without gain: it overwrites
    // the buffer, or adds to it while the LMC1992 mixes the PSG in. Kept for mono hosts; the
    // frame mix does not use it.
    void mix(float* mono, unsigned frames, unsigned rate);
    float lowPassPull(float sample, bool smooth);

    // Microwire and LMC1992.
    void onMicrowireShift();
    void decodeMicrowire();
    u16 mwMaskRead() const;
    void applyHpfStereo(float* stereo, unsigned frames);
    void applyHpfMono(float* mono, unsigned frames);
    float gainLeft() const;
    float gainRight() const;
    float masterGain() const;
    void applyToneStereo(float* stereo, unsigned frames, unsigned rate);
    void applyTone(float* mono, unsigned frames, unsigned rate);

    MemoryPort* memory_ = nullptr;     // DMA reads and the size of the CPU access in progress
    std::function<void(bool)> xsintLine_;   // XSINT into the MFP; empty while none is connected
    Scheduler* scheduler_ = nullptr;   // clock and the Microwire shift event
    u8 control_ = 0;                   // $FF8901 bit 0 play, bit 1 loop (R/W)
    u8 mode_ = 0;                      // $FF8921 bits 0-1 rate, bit 7 mono (R/W)
    u8 modeHigh_ = 0;                  // $FF8920 stored and read back only
    u32 startAddr_ = 0;                // $FF8903-07 frame start (R/W)
    u32 endAddr_ = 0;                  // $FF890F-13 frame end (R/W)
    u32 counter_ = 0;                  // $FF8909-0D next byte to fetch (R)
    u32 playStart_ = 0;                // frame being played, latched at its start
    u32 playEnd_ = 0;
    u8 fifo_[8] = {};
    u16 fifoRead_ = 0;                 // 0..7
    u16 fifoCount_ = 0;                // 0..8
    i64 dacCycle_ = 0;                 // bus cycle the DAC has run up to
    i64 dacPhase_ = 0;                 // elapsed cycles x rate not yet a whole sample, < kBusHz
    std::vector<i8> capture_;          // samples the DAC played, not yet replayed
    u64 captureWrite_ = 0;
    u64 captureRead_ = 0;
    u16 mwData_ = 0;                   // $FF8922 Microwire data (R/W)
    u16 mwMask_ = 0;                   // $FF8924 Microwire mask (R/W)
    u16 mwShift_ = 0;                  // data as read back while it shifts out
    i32 mwShiftsLeft_ = 0;             // 16 at a transfer's start, 0 when idle
    i32 master_ = 40;                  // 0..63, 40 and above is 0 dB
    i32 left_ = 20;                    // 0..31, 20 and above is 0 dB
    i32 right_ = 20;
    i32 bass_ = 6;                     // 0..15, 6 is flat
    i32 treble_ = 6;
    u32 mixer_ = 0;                    // input select; 1 adds the PSG to the DMA sound
    bool playing_ = false;             // a frame is being fetched
    double monoPhase_ = 0.0;
    float monoLevel_ = 0.0f;
    bool monoPrimed_ = false;
    float monoHist_[2] = {};
    float levelL_ = 0.0f;              // stereo replay levels, in units of four samples
    float levelR_ = 0.0f;
    float histL_[2] = {};              // older, newer
    float histR_[2] = {};
    bool replayPlaying_ = false;       // playing flag at the point being replayed
    u8 replayMode_ = 0;
    double replayPhase_ = 0.0;         // fraction of a DMA sample period
    bool replayPrimed_ = false;
    std::vector<DmaEvent> events_;
    std::function<i64()> frameClock_;  // bus cycle within the current frame; installed by the application
    bool xsint_ = false;               // XSINT level last driven
    double tone_[16] = {};             // bass L, treble L, bass R, treble R: x1, x2, y1, y2 each
    double hpf_[4] = {};               // left previous in, out; right previous in, out

private:
    i64 now() const;
    void writeControl(u8 v);
    void writeMode(u8 v);
    void writeMicrowire(u32 offset, u8 v);
    void startMicrowire();
    void takeFrame(bool stereo, bool smooth);
    bool captureHolds(bool stereo) const;
};
