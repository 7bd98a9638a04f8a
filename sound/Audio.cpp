/*
 * Turns each emulated frame into stereo samples and hands them to the playback device through a
 * ring with one writer and one reader. The emulation side works out how many samples the frame is
 * worth, mixes the chips, drive noises and synthesizers, applies the volume and publishes the
 * result by raising the write count. The device callback copies samples out and raises the read
 * count, playing silence until enough is stored. Both counts only grow, and their difference is
 * the fill that steers the next frame's length. The device must be started before frames are kept;
 * until then they are discarded.
 */
#include "sound/Audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sound/DmaSound.h"
#include "sound/DriveSound.h"
#include "sound/GmSynth.h"
#include "sound/Mt32Synth.h"
#include "sound/YM2149.h"

namespace {

void dataCallback(void* user, float* out, u32 frames, u32 rate) {
    static_cast<Audio*>(user)->render(out, frames, rate);
}

}  // namespace

Audio::Audio(YM2149& ym, DriveSound* driveSound, DmaSound* dmaSound)
    : ym_(ym), driveSound_(driveSound), dmaSound_(dmaSound), ring_(kRingFloats, 0.0f) {}

Audio::~Audio() { stop(); }

// Calling it again while a device is open does nothing. Ring, counts and rate are settled before
// the device starts, since its callback may run at once, and a failed start leaves no device
// behind.
bool Audio::start() {
    if (device_) return true;
    std::unique_ptr<AudioDevice> dev = deviceFactory_ ? deviceFactory_() : nullptr;
    if (!dev || !dev->init(48000, dataCallback, this)) {
        std::fprintf(stderr, "[Audio] audio device init failed\n");
        return false;
    }
    rate_ = dev->sampleRate() != 0 ? dev->sampleRate() : 48000;
    // The cushion in stereo frames: 85 ms at 48000 Hz gives 4080.
    cushionFrames_ = i32(u32(rate_ * cushionMs_ / 1000));
    reprimeFrames_ = rate_ < 100 ? 1 : rate_ / 50;
    // A high rate with a long latency outgrows the fixed ring: it then holds twice the cushion.
    u64 ringFloats = kRingFloats;
    while (ringFloats < 4 * u64(std::max(cushionFrames_, 0))) ringFloats *= 2;
    // The size stays a power of two, as the index mask needs. At 192000 Hz and 85 ms the cushion
    // is 16320 frames, so 65280 floats are wanted and the ring grows from 32768 to 65536.
    if (ringFloats != ring_.size()) ring_.assign(ringFloats, 0.0f);
    ringMask_ = ringFloats - 1;
    // Samples left from an earlier run are dropped by moving the reader up to the writer; the
    // counts themselves are not restarted.
    readCount_.store(writeCount_.load(std::memory_order_relaxed), std::memory_order_release);
    sampleCarry_ = 0.0;
    primed_ = everPrimed_ = false;
    volumeCurrent_ = 1.0f;
    const AudioDevice::State s = dev->state();
    const bool running = s == AudioDevice::State::Started || (s != AudioDevice::State::Uninitialized && dev->start());
    if (!running) {
        std::fprintf(stderr, "[Audio] audio device start failed\n");
        dev->uninit();
        return false;
    }
    device_ = std::move(dev);
    started_ = true;
    std::printf("[Audio] SDL audio started: %u Hz STEREO, latency ~%u ms (push model: timestamped PSG + DMA L/R + drive)\n",
                rate_, u32(cushionFrames_) * 1000 / rate_);
    std::fflush(stdout);
    return true;
}

void Audio::stop() {
    if (device_) device_->uninit();
    device_.reset();
    started_ = false;
}

void Audio::produceFrame(i64 frameCycles, i64 endCycle) {
    // With no output the sound sources are still drained, so that old events do not pile up and
    // burst out once the device starts.
    if (!started_) {
        ym_.discardFrame();
        if (dmaSound_) dmaSound_->discardFrame();
        if (mt32_) mt32_->clearEvents();
        if (gm_) gm_->clearEvents();
        return;
    }
    if (!reportStartSet_) {
        reportStart_ = std::chrono::steady_clock::now();
        reportStartSet_ = true;
    }

    // 1. A device that stopped by itself is restarted every 50 frames.
    if (device_->state() == AudioDevice::State::Stopped) {
        if (stoppedFrames_++ == 0) std::fprintf(stderr, "[Audio] audio device stopped — auto-resuming…\n");
        if (stoppedFrames_ % 50 == 0 && device_->state() != AudioDevice::State::Uninitialized &&
            (device_->state() == AudioDevice::State::Started || device_->start())) {
            std::fprintf(stderr, "[Audio] audio device resumed\n");
            stoppedFrames_ = 0;
        }
    } else {
        stoppedFrames_ = 0;
    }

    // 2. This frame's share of samples, nudged toward the cushion.
    const u64 fillFloats = fill();
    // Measured in stereo frames and positive when the ring is below its target, hence the halving
    // of the float count.
    const i32 e = targetFrames() - i32(fillFloats / 2);
    const double exact = double(frameCycles) * rate_ / kBusHz + sampleCarry_;
    const i32 base = i32(exact);
    // The fraction is carried so that rounding never accumulates. A frame of 160256 cycles at
    // 48000 Hz is worth about 958.99 samples: it yields 958, and the next one 959 from 959.98.
    sampleCarry_ = exact - base;
    // Within 255 frames of the target nothing is corrected; beyond that it is one sample per 256
    // frames of error, up to 8. An error of 1000 adds 3, too small a share of a frame to disturb
    // the pitch much.
    const i32 correction = e >= 2048 ? 8 : e <= -2048 ? -8 : e / 256;
    const i32 n = base + correction;

    // 3. No sound this frame: the chips start the next one from their live registers.
    if (n <= 0) {
        ym_.discardFrame();
        if (dmaSound_) dmaSound_->discardFrame();
        return;
    }

    // 4-5. The machine's own sound.
    const bool ste = dmaSound_ && (!steMix_ || steMix_());
    float* frame = varko::mixEmulatedFrame(ym_, dmaSound_, ste, u32(n), rate_, frameCycles, mixBuffers_, gainPsg_,
                                           gainDma_);
    if (!frame) return;

    // 6. The drive noises are mono, in both channels at their own gain.
    if (driveSound_) {
        driveBuffer_.assign(size_t(n), 0.0f);
        driveSound_->mix(driveBuffer_.data(), u32(n));
        for (i32 i = 0; i < n; ++i) {
            frame[2 * i] += driveBuffer_[size_t(i)] * gainDrive_;
            frame[2 * i + 1] += driveBuffer_[size_t(i)] * gainDrive_;
        }
    }
    // 7. The synthesizers place their MIDI messages in the frame by their bus cycles.
    const i64 startCycle = endCycle < 0 ? 0 : endCycle - frameCycles;
    if (mt32_ && mt32_->isOpen()) {
        mt32_->gain = 0.9f * gainMt32_;
        mt32_->render(frame, n, startCycle, frameCycles);
    }
    if (gm_ && gm_->isOpen()) {
        gm_->gain = 0.9f * gainGm_;
        gm_->render(frame, n, startCycle, frameCycles);
    }

    // 8. A volume change fades over the frame so that it does not click.
    if (volumeTarget_ != 1.0f || volumeCurrent_ != 1.0f) {
        for (i32 i = 0; i < n; ++i) {
            // The ramp uses i + 1, so the last sample lands exactly on the target and the next
            // frame continues from there without a step.
            const float g = volumeCurrent_ + (volumeTarget_ - volumeCurrent_) * float(i + 1) / float(n);
            frame[2 * i] *= g;
            frame[2 * i + 1] *= g;
        }
        volumeCurrent_ = volumeTarget_;
    }

    // 9. Clamp, never wrap.
    for (i32 i = 0; i < 2 * n; ++i) frame[i] = std::clamp(frame[i], -1.0f, 1.0f);

    // 10. Samples first, then the count that makes them visible to the device thread.
    const u64 w = writeCount_.load(std::memory_order_relaxed);
    // The acquire load pairs with the reader's release store, so a slot counts as free only after
    // the device thread has finished copying it.
    const u64 freeFloats = ring_.size() - (w - readCount_.load(std::memory_order_acquire));
    // When the ring is full the end of the frame is dropped and unread samples are never
    // overwritten. Both sides move by even amounts, which keeps left and right in their places.
    const u64 k = std::min<u64>(freeFloats, 2 * u64(n));
    for (u64 j = 0; j < k; ++j) ring_[(w + j) & ringMask_] = frame[j];
    writeCount_.store(w + k, std::memory_order_release);

    // 11. Underruns are reported at most once per 250 frames, with the frame rate really reached.
    ++framesSinceReport_;
    if (reportCooldown_ > 0) --reportCooldown_;
    const u32 total = underruns_.load(std::memory_order_relaxed);
    // The cooldown limits the messages, not the counting: underruns that happen meanwhile appear
    // in the next report's total.
    if (total != underrunsReported_ && reportCooldown_ <= 0) {
        const auto now = std::chrono::steady_clock::now();
        const double secs = std::chrono::duration<double>(now - reportStart_).count();
        const double fps = secs > 0.0 ? framesSinceReport_ / secs : 0.0;
        std::fprintf(stderr,
                     "[Audio] ring underrun (total %u) — emulation loop: %.1f real frames/s (nominal 50 PAL / 60 NTSC / 71 mono), ring %zu\n",
                     total, fps, size_t(fill()));
        underrunsReported_ = total;
        reportCooldown_ = 250;
        framesSinceReport_ = 0;
        reportStart_ = now;
    }
}

// Runs on the device thread and must fill the whole buffer each time, with silence where samples
// are lacking. It takes no lock, so the emulation cannot stall it.
void Audio::render(float* out, u32 frames, u32) {
    const u64 r = readCount_.load(std::memory_order_relaxed);
    const u64 avail = writeCount_.load(std::memory_order_acquire) - r;
    if (callbacksLogged_ < 3) {
        ++callbacksLogged_;
        std::fprintf(stderr, "[Audio] callback: %u frames (ring %zu floats, cushion %u frames)\n", frames,
                     size_t(avail), u32(cushionFrames_));
    }
    const u64 want = 2 * u64(frames);
    if (!primed_) {
        // The first start waits for the full target. After an underrun, one callback's worth or a
        // fiftieth of a second is enough, whichever is larger: at 48000 Hz with callbacks of 1024
        // frames that is 1024 instead of 4080, which shortens the gap.
        u64 threshold = everPrimed_ ? std::max<u64>(frames, reprimeFrames_) : u64(std::max(targetFrames(), 0));
        // A threshold beyond the ring could never be reached and the output would never start.
        threshold = std::min<u64>(threshold, ring_.size() / 2);
        if (avail < 2 * threshold) {
            std::fill(out, out + want, 0.0f);
            return;
        }
        primed_ = everPrimed_ = true;
    }
    const u64 k = std::min(avail, want);
    for (u64 j = 0; j < k; ++j) out[j] = ring_[(r + j) & ringMask_];
    if (k < want) {
        std::fill(out + k, out + want, 0.0f);
        readCount_.store(r + k, std::memory_order_release);
        // What was left is played, then output pauses until the ring has refilled to the shorter
        // threshold; resuming at once would risk a string of tiny gaps.
        primed_ = false;
        underruns_.fetch_add(1, std::memory_order_relaxed);
    } else {
        readCount_.store(r + k, std::memory_order_release);
    }
}
