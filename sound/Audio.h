#pragma once
// Host audio: each emulated frame is turned into its exact share of stereo samples and pushed into
// a lock-free ring that the device thread drains; a small cushion correction keeps the two clocks
// from drifting apart, so audio never drives the frame rate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/Types.h"
#include "sound/AudioDevice.h"
#include "sound/AudioMix.h"

class YM2149;
class DmaSound;
class DriveSound;
class Mt32Synth;
class GmSynth;

class Audio {
public:
    static constexpr u32 kRingFloats = 32768;
    static constexpr double kBusHz = 8021248.0;

    Audio(YM2149& ym, DriveSound* driveSound, DmaSound* dmaSound);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    bool start();
    void stop();
    void produceFrame(i64 frameCycles, i64 endCycle);
    void render(float* out, u32 frames, u32 sampleRate);

    // The fill the producer steers toward, in stereo frames: the cushion, kept to half the ring so
    // that a frame always finds room.
    i32 targetFrames() const { return std::min<i32>(cushionFrames_, i32(ring_.size() / 4)); }

    // Floats in the ring that the device thread has not read yet.
    u64 fill() const { return writeCount_.load(std::memory_order_acquire) - readCount_.load(std::memory_order_acquire); }

    // What the application sets: the mixer gains (the settings' mix_ym, mix_dma, mix_drive,
    // mix_mt32, mix_gm), the synthesizers mixed in (null for none), the cushion before start,
    // the volume the output glides to, and whether the DMA sound is mixed.
    void setGains(float psg, float dma, float drive, float mt32, float gm) {
        gainPsg_ = psg, gainDma_ = dma, gainDrive_ = drive, gainMt32_ = mt32, gainGm_ = gm;
    }
    void setSynths(Mt32Synth* mt32, GmSynth* gm) { mt32_ = mt32, gm_ = gm; }
    void setCushionMs(u32 ms) { cushionMs_ = ms; }
    void setVolume(float target) { volumeTarget_ = target; }
    float volume() const { return volumeTarget_; }
    void setSteMix(std::function<bool()> test) { steMix_ = std::move(test); }
    // The device's rate once started.
    u32 rate() const { return rate_; }

    YM2149& ym_;
    DriveSound* driveSound_;
    DmaSound* dmaSound_;
    Mt32Synth* mt32_ = nullptr;
    GmSynth* gm_ = nullptr;
    float gainPsg_ = 1.0f;     // mix_ym
    float gainDma_ = 1.0f;     // mix_dma
    float gainDrive_ = 1.0f;   // mix_drive
    float gainMt32_ = 1.0f;    // mix_mt32
    float gainGm_ = 1.0f;      // mix_gm
    bool started_ = false;
    std::unique_ptr<AudioDevice> device_;
    std::vector<float> ring_;   // kRingFloats, or more where the cushion needs it (sized by start)
    u64 ringMask_ = kRingFloats - 1;
    std::atomic<u64> writeCount_{0};   // floats ever written, published by the main thread
    std::atomic<u64> readCount_{0};    // floats ever read, published by the device thread
    varko::FrameMixBuffers mixBuffers_;
    std::vector<float> driveBuffer_;
    u32 rate_ = 48000;
    float volumeTarget_ = 1.0f;
    double sampleCarry_ = 0.0;
    float volumeCurrent_ = 1.0f;
    std::function<bool()> steMix_;
    u32 stoppedFrames_ = 0;
    u32 cushionMs_ = 85;
    i32 cushionFrames_ = 4000;
    u32 reprimeFrames_ = 960;
    bool primed_ = false;
    bool everPrimed_ = false;
    std::atomic<u32> underruns_{0};
    u32 underrunsReported_ = 0;
    i64 reportCooldown_ = 0;
    // The frame rate an underrun report gives: the frames produced since the last report and when
    // it was made (the first frame, before any).
    u32 framesSinceReport_ = 0;
    std::chrono::steady_clock::time_point reportStart_;
    bool reportStartSet_ = false;
    int callbacksLogged_ = 0;   // the device thread's first callbacks are logged (its own field)
    // Opens the playback device; tests put a device of their own here before start.
    std::function<std::unique_ptr<AudioDevice>()> deviceFactory_ = makeSdlAudioDevice;
};
