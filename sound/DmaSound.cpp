// The DMA sound's registers, FIFO and DAC in bus time, its replay in host time, and its snapshot.
#include "sound/DmaSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/MemoryPort.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

namespace {

// The DAC's 8-bit two's complement sample at full scale before the LMC1992, polarity inverted;
// a level is four samples' worth.
constexpr float kLevelScale = 0.25f * 0.0078125f * -0.1875f;

bool refillTrace() {
    static const bool trace = switches().text(Sw::DmasndTrace) != nullptr;
    return trace;
}

u8 byteOf(u32 value, int shift) { return u8(value >> shift); }

// Frame start and end registers: 22 address bits, always even.
void setAddrByte(u32& reg, int shift, u8 v) {
    const u8 masked = shift == 16 ? (v & 0x3F) : shift == 0 ? (v & 0xFE) : v;
    reg = (reg & ~(0xFFu << shift)) | (u32(masked) << shift);
    if (shift == 16) reg &= 0x00FFFFFF;
}

}  // namespace

DmaSound::DmaSound() : capture_(kCaptureSize, 0) {}

i64 DmaSound::now() const { return scheduler_ ? scheduler_->liveTime() : 0; }

void DmaSound::setMfp(std::function<void(bool)> xsintLine) { xsintLine_ = std::move(xsintLine); }

// XSINT is high while a frame plays; the MFP counts it on timer A and sees it on GPIP 7.
void DmaSound::setXsint(bool level) {
    if (level == xsint_) return;
    xsint_ = level;
    if (xsintLine_) xsintLine_(level);
}

u8 DmaSound::read8(u32 address) {
    switch (address & 0xFF) {
    case 0x00: return 0;
    case 0x01: return control_;
    case 0x03: return byteOf(startAddr_, 16);
    case 0x05: return byteOf(startAddr_, 8);
    case 0x07: return byteOf(startAddr_, 0);
    case 0x09: return byteOf(liveCounter(), 16);
    case 0x0B: return byteOf(liveCounter(), 8);
    case 0x0D: return byteOf(liveCounter(), 0);
    case 0x0F: return byteOf(endAddr_, 16);
    case 0x11: return byteOf(endAddr_, 8);
    case 0x13: return byteOf(endAddr_, 0);
    case 0x20: return modeHigh_;
    case 0x21: return mode_;
    case 0x22: return u8(mwShift_ >> 8);
    case 0x23: return u8(mwShift_);
    case 0x24: return u8(mwMaskRead() >> 8);
    case 0x25: return u8(mwMaskRead());
    default: return 0xFF;
    }
}

void DmaSound::write8(u32 address, u8 v) {
    const u32 offset = address & 0xFF;
    switch (offset) {
    case 0x01: writeControl(v); break;
    case 0x03: setAddrByte(startAddr_, 16, v); break;
    case 0x05: setAddrByte(startAddr_, 8, v); break;
    case 0x07: setAddrByte(startAddr_, 0, v); break;
    case 0x0F: setAddrByte(endAddr_, 16, v); break;
    case 0x11: setAddrByte(endAddr_, 8, v); break;
    case 0x13: setAddrByte(endAddr_, 0, v); break;
    case 0x20: modeHigh_ = v; break;
    case 0x21: writeMode(v); break;
    case 0x22: case 0x23: case 0x24: case 0x25: writeMicrowire(offset, v); break;
    default: break;
    }
}

u32 DmaSound::liveCounter() {
    if (playing_ && scheduler_) updateDac();
    return playing_ ? counter_ : startAddr_;
}

void DmaSound::writeControl(u8 v) {
    updateDac();   // what played so far played under the old settings
    const bool wasPlaying = control_ & 1;
    control_ = v & 3;
    const bool play = control_ & 1;
    if (play && !wasPlaying) {
        dacCycle_ = now();
        dacPhase_ = 0;
        monoPhase_ = 0.0;
        monoPrimed_ = false;
        startNewFrame();
        if (playing_) recordEvent(kStart);
    } else if (!play && wasPlaying) {
        playing_ = false;
        recordEvent(kStop);
        setXsint(false);
    }
}

void DmaSound::writeMode(u8 v) {
    updateDac();
    if ((mode_ & 0x80) && !(v & 0x80))
        fifoSetStereo();
    else if ((v & 0x8F) == mode_)
        return;
    mode_ = v & 0x8F;
    recordEvent(kModeChange);
}

// Pairs restart on an even byte so that left stays left.
void DmaSound::fifoSetStereo() {
    if (!(fifoRead_ & 1)) return;
    fifoRead_ = (fifoRead_ + 1) & 7;
    if (fifoCount_ > 0) --fifoCount_;
}

void DmaSound::startNewFrame() {
    counter_ = startAddr_;
    if (startAddr_ != endAddr_ || (control_ & 2)) {
        playing_ = true;
        playStart_ = startAddr_;
        playEnd_ = endAddr_;
        setXsint(true);
    } else {
        playing_ = false;
        control_ &= ~1;
        setXsint(false);
    }
}

void DmaSound::fifoRefill() {
    if (!playing_) return;
    while (fifoCount_ <= 6) {
        const u16 slot = (fifoRead_ + fifoCount_) & 7;
        const u8 b0 = memory_ ? memory_->dmaRead8(counter_) : 0;
        const u8 b1 = memory_ ? memory_->dmaRead8((counter_ + 1) & 0xFFFFFF) : 0;
        if (refillTrace())
            std::fprintf(stderr, "DMA snd fifo refill adr=%x pos %d nb %d %x %x\n", unsigned(counter_), int(fifoRead_),
                         int(fifoCount_), unsigned(b0), unsigned(b1));
        fifo_[slot] = b0;
        fifo_[(slot + 1) & 7] = b1;
        fifoCount_ += 2;
        counter_ = (counter_ + 2) & 0xFFFFFF;
        if (counter_ != playEnd_) continue;
        if (control_ & 2) {
            // An empty looped frame simply fetches on through memory.
            if (counter_ == playStart_) continue;
            setXsint(false);
            playEnd_ = endAddr_;
            counter_ = playStart_ = startAddr_;
            playing_ = true;
            setXsint(true);
        } else {
            setXsint(false);
            playing_ = false;
            control_ &= ~1;
            recordEvent(kStop);
            return;
        }
    }
}

u8 DmaSound::fifoPull() {
    if (fifoCount_ == 0 && playing_) fifoRefill();
    if (fifoCount_ == 0) return 0;
    const u8 b = fifo_[fifoRead_];
    fifoRead_ = (fifoRead_ + 1) & 7;
    --fifoCount_;
    return b;
}

void DmaSound::updateDac() {
    if (!scheduler_) return;
    const i64 t = now();
    const i64 elapsed = t - dacCycle_;
    if (elapsed <= 0) return;
    dacCycle_ = t;
    if (!playing_ && fifoCount_ == 0) {
        dacPhase_ = 0;
        return;
    }
    const i64 acc = elapsed * i64(kRate[mode_ & 3]) + dacPhase_;
    dacPhase_ = acc % kBusHz;
    const i64 periods = acc / kBusHz;
    const bool stereo = !(mode_ & 0x80);
    for (i64 i = 0; i < periods; ++i) {
        if (fifoCount_ == 0 && !playing_) break;
        // A lone byte left after a stop is never played in stereo.
        if (stereo && fifoCount_ == 1 && !playing_) break;
        capPush(fifoPull());
        if (stereo) capPush(fifoPull());
    }
}

void DmaSound::onHbl() {
    if (playing_)
        fifoRefill();
    else if (fifoCount_ == 0)
        return;
    updateDac();
    if (playing_) fifoRefill();
}

void DmaSound::recordEvent(u8 kind) {
    if (!frameClock_) return;
    const i64 c = frameClock_();
    events_.push_back({i32(std::clamp<i64>(c, 0, INT32_MAX)), kind, startAddr_, endAddr_, mode_, u8((control_ >> 1) & 1)});
}

void DmaSound::capPush(u8 sample) {
    if (captureWrite_ - captureRead_ > kCaptureSize - 1) ++captureRead_;
    capture_[captureWrite_ & (kCaptureSize - 1)] = i8(sample);
    ++captureWrite_;
}

bool DmaSound::captureHolds(bool stereo) const { return captureWrite_ - captureRead_ >= (stereo ? 2u : 1u); }

bool DmaSound::capPullLR(bool stereo, i8& left, i8& right) {
    if (!captureHolds(stereo)) return false;
    left = capture_[captureRead_++ & (kCaptureSize - 1)];
    right = stereo ? capture_[captureRead_++ & (kCaptureSize - 1)] : left;
    return true;
}

void DmaSound::reset(bool full) {
    std::fill(std::begin(tone_), std::end(tone_), 0.0);
    control_ = mode_ = 0;
    playing_ = false;
    monoPhase_ = 0.0;
    monoLevel_ = 0.0f;
    monoPrimed_ = false;
    monoHist_[0] = monoHist_[1] = 0.0f;
    levelL_ = levelR_ = 0.0f;
    histL_[0] = histL_[1] = histR_[0] = histR_[1] = 0.0f;
    replayPlaying_ = false;
    replayMode_ = 0;
    replayPhase_ = 0.0;
    replayPrimed_ = false;
    events_.clear();
    fifoRead_ = fifoCount_ = 0;
    dacCycle_ = now();
    dacPhase_ = 0;
    captureRead_ = captureWrite_;
    counter_ = startAddr_ = endAddr_ = 0;
    mwShift_ = 0;
    mwShiftsLeft_ = 0;
    setXsint(false);
    if (full) {
        master_ = 40;
        left_ = right_ = 20;
        bass_ = treble_ = 6;
        mixer_ = 0;
    }
}

// ---- Replay at the host rate ----

void DmaSound::discardFrame() {
    events_.clear();
    captureRead_ = captureWrite_;
    replayPrimed_ = false;
    replayPhase_ = 0.0;
    replayPlaying_ = playing_;
    replayMode_ = mode_;
}

void DmaSound::syncAudioFromCpu() {
    if (playing_ && !replayPlaying_) {
        replayPrimed_ = false;
        replayPhase_ = 0.0;
        replayMode_ = mode_;
    }
    replayPlaying_ = playing_;
}

// The DAC plays in bus time and the replay at the host rate: the samples a frame captured last
// its count within one sample. When the host ring's correction asks for more output than the
// capture can feed at the plain rate, the capture is spread over the frame instead of holding the
// level at its end; when the count falls short and the samples left over pass a frame's worth, the
// replay speeds up just enough to keep that lag. In between it keeps the plain rate, so a
// correction that comes and goes only moves the lag, and a lasting one bends the pitch smoothly.
double DmaSound::replayStretch(unsigned frames, unsigned rate, i64 frameCycles) const {
    if (!replayPlaying_ || frames == 0 || rate == 0 || frameCycles <= 0) return 1.0;
    const bool stereo = !(replayMode_ & 0x80);
    const double r = kRate[replayMode_ & 3];
    const double step = r / rate;
    // Samples the phase may take this frame, after the first one that primes the replay.
    const double budget = double((captureWrite_ - captureRead_) / (stereo ? 2 : 1)) - (replayPrimed_ ? 0 : 1);
    const double need = std::floor(replayPhase_ + frames * step);
    const double lagMax = double(frameCycles) * r / double(kBusHz);
    double takes;
    if (need > budget + 1)
        takes = budget;
    else if (budget - need > lagMax)
        takes = budget - lagMax;
    else
        return 1.0;
    // A long lag, such as a snapshot's capture, is worked off over many frames, never in one rush.
    const double stretched = (takes + 0.5 - replayPhase_) / frames;
    return stretched > 0 ? std::min(stretched / step, 1.125) : 1.0;
}

void DmaSound::mixStereo(float* out, const float* psg, unsigned frames, unsigned rate, i64 frameCycles, float gain) {
    if (!frameClock_) {
        syncAudioFromCpu();
        mixSegment(out, psg, frames, rate, gain, replayStretch(frames, rate, frameCycles));
        return;
    }
    // A frame in which the CPU starts, stops or switches the sound is replayed at the plain rate.
    const double stretch = events_.empty() ? replayStretch(frames, rate, frameCycles) : 1.0;
    const i64 span = frameCycles > 0 ? frameCycles : 1;
    unsigned done = 0;
    for (const DmaEvent& e : events_) {
        const i64 pos = std::min<i64>(i64(frames) * e.cycle / span, frames);
        if (pos > i64(done)) {
            mixSegment(out + 2 * done, psg + done, unsigned(pos) - done, rate, gain, stretch);
            done = unsigned(pos);
        }
        if (e.kind == kStart) {
            replayPlaying_ = true;
            replayMode_ = e.mode;
            replayPhase_ = 0.0;
            replayPrimed_ = false;
        } else if (e.kind == kStop) {
            replayPlaying_ = false;
        } else {
            replayMode_ = e.mode;
        }
    }
    mixSegment(out + 2 * done, psg + done, frames - done, rate, gain, stretch);
    events_.clear();
}

// A stereo DMA frame is left then right; a mono one feeds both channels. Above the host rate the
// three-tap smoothing softens the resampling; at or below it the previous sample is held.
void DmaSound::takeFrame(bool stereo, bool smooth) {
    i8 sl = 0, sr = 0;
    capPullLR(stereo, sl, sr);
    levelL_ = smooth ? histL_[0] + 2.0f * histL_[1] + sl : 4.0f * histL_[1];
    levelR_ = smooth ? histR_[0] + 2.0f * histR_[1] + sr : 4.0f * histR_[1];
    histL_[0] = histL_[1], histL_[1] = sl;
    histR_[0] = histR_[1], histR_[1] = sr;
}

void DmaSound::mixSegment(float* out, const float* psg, unsigned frames, unsigned rate, float gain, double stretch) {
    const bool stopped = !replayPlaying_;
    auto psgOnly = [&](unsigned from) {
        for (unsigned i = from; i < frames; ++i) out[2 * i] = out[2 * i + 1] = psg[i];
    };
    if ((stopped && captureWrite_ == captureRead_) || rate == 0) {
        psgOnly(0);
        return;
    }
    const double r = kRate[replayMode_ & 3];
    const double step = r / rate * stretch;
    const bool smooth = r > rate;
    const bool stereo = !(replayMode_ & 0x80);
    const bool addPsg = mixer_ == 1;
    const float scale = kLevelScale * gain;
    for (unsigned i = 0; i < frames; ++i) {
        if (!replayPrimed_ && captureHolds(stereo)) {
            takeFrame(stereo, smooth);
            replayPrimed_ = true;
        }
        const float p = addPsg ? psg[i] : 0.0f;
        out[2 * i] = levelL_ * scale + p;
        out[2 * i + 1] = levelR_ * scale + p;
        replayPhase_ += step;
        while (replayPhase_ >= 1.0) {
            if (captureHolds(stereo)) {
                takeFrame(stereo, smooth);
                replayPhase_ -= 1.0;
            } else if (stopped) {
                replayPrimed_ = false;
                psgOnly(i + 1);
                return;
            } else {
                replayPhase_ = 1.0;   // the level holds until the DAC has played more
                break;
            }
        }
    }
}

// Three taps while the DMA rate is above the host's, else a hold of the previous sample.
float DmaSound::lowPassPull(float sample, bool smooth) {
    const float level = smooth ? 2.0f * monoHist_[1] + monoHist_[0] + sample : 4.0f * monoHist_[1];
    monoHist_[0] = monoHist_[1];
    monoHist_[1] = sample;
    return level;
}

void DmaSound::mix(float* mono, unsigned frames, unsigned rate) {
    const bool stopped = !playing_;
    if ((stopped && captureWrite_ == captureRead_) || rate == 0) return;
    const double r = kRate[mode_ & 3];
    const double step = r / rate;
    const bool smooth = r > rate;
    const bool stereo = !(mode_ & 0x80);
    const bool add = mixer_ == 1;
    auto take = [&] {
        i8 sl = 0, sr = 0;
        capPullLR(stereo, sl, sr);
        // A stereo pair plays as its mean, rounded toward zero.
        monoLevel_ = lowPassPull(float(stereo ? (sl + sr) / 2 : sl), smooth);
    };
    for (unsigned i = 0; i < frames; ++i) {
        if (!monoPrimed_ && captureHolds(stereo)) {
            take();
            monoPrimed_ = true;
        }
        const float v = monoLevel_ * kLevelScale;
        mono[i] = add ? mono[i] + v : v;
        monoPhase_ += step;
        while (monoPhase_ >= 1.0) {
            if (captureHolds(stereo)) {
                take();
                monoPhase_ -= 1.0;
            } else if (stopped) {
                monoPrimed_ = false;
                return;
            } else {
                monoPhase_ = 1.0;
                break;
            }
        }
    }
}

// ---- Snapshot ----

void DmaSound::serialize(StateArchive& ar) {
    ar.value(control_);
    ar.value(mode_);
    for (u32* a : {&startAddr_, &endAddr_, &counter_, &playStart_, &playEnd_}) ar.value(*a);
    ar.values(fifo_);
    ar.mark("dmasnd.fifoRead");
    ar.value(fifoRead_);
    ar.mark("dmasnd.fifoCount");
    ar.value(fifoCount_);
    ar.check(fifoRead_ <= 7 && fifoCount_ <= 8);
    ar.value(dacCycle_);
    ar.value(dacPhase_);
    u32 captureSize = u32(capture_.size());
    ar.mark("dmasnd.captureSize");
    ar.value(captureSize);
    // The ring is indexed by masking: only its own size is accepted, and only when the bytes are there.
    ar.check(captureSize == kCaptureSize && ar.remaining() >= kCaptureSize);
    if (!ar.ok) return;
    capture_.resize(captureSize);
    ar.raw(capture_.data(), captureSize);
    ar.value(captureWrite_);
    ar.value(captureRead_);
    // The replay reads from captureRead_ up to captureWrite_, never more than the ring holds.
    ar.check(captureRead_ <= captureWrite_ && captureWrite_ - captureRead_ <= kCaptureSize,
             "DmaSound::captureRead_/captureWrite_ outside the ring");
    ar.value(mwData_);
    ar.value(mwMask_);
    ar.value(mwShift_);
    ar.mark("dmasnd.shiftsLeft");
    ar.value(mwShiftsLeft_);
    ar.check(mwShiftsLeft_ >= 0 && mwShiftsLeft_ <= 16);
    for (i32* s : {&master_, &left_, &right_, &bass_, &treble_}) ar.value(*s);
    ar.value(mixer_);
    ar.check(master_ >= 0 && master_ <= 63 && left_ >= 0 && left_ <= 31 && right_ >= 0 && right_ <= 31 &&
                 bass_ >= 0 && bass_ <= 15 && treble_ >= 0 && treble_ <= 15 && mixer_ <= 3,
             "DmaSound::LMC1992 out of range");
    ar.flag(playing_);
    // While a frame plays or the FIFO holds bytes the DAC catches up from dacCycle_ to now one
    // sample at a time: it must lie just behind the clock, and its phase below one sample.
    if (ar.loading) {
        const bool clockOk = dacCycle_ >= 0 && dacCycle_ <= Scheduler::kMaxClock;
        const bool idle = !playing_ && fifoCount_ == 0;
        const bool nearOk = idle || !scheduler_ || (scheduler_->clockInBounds() && scheduler_->nearNow(dacCycle_));
        ar.check(clockOk && nearOk && dacPhase_ >= 0 && dacPhase_ < kBusHz, "DmaSound::dacCycle_ out of bounds");
    }
    ar.value(monoPhase_);
    ar.value(monoLevel_);
    ar.flag(monoPrimed_);
    for (float* f : {&monoHist_[0], &monoHist_[1], &levelL_, &levelR_, &histL_[0], &histL_[1], &histR_[0], &histR_[1]})
        ar.value(*f);
    ar.flag(replayPlaying_);
    ar.value(replayMode_);
    ar.value(replayPhase_);
    ar.flag(replayPrimed_);
    u32 count = u32(events_.size());
    ar.mark("dmasnd.eventCount");
    ar.value(count);
    // Weighed against the bytes left before the log grows, so a damaged file cannot ask for gigabytes.
    ar.check(!ar.loading || ar.remaining() >= u64(count) * 15);
    if (!ar.ok) return;
    if (ar.loading) events_.resize(count);
    for (DmaEvent& e : events_) {
        ar.value(e.cycle);
        ar.value(e.kind);
        ar.value(e.startAddr);
        ar.value(e.endAddr);
        ar.value(e.mode);
        ar.value(e.loop);
        ar.check(e.cycle >= 0 && e.kind <= kModeChange, "DmaSound::events_ out of range");
    }
    ar.mark("dmasnd.eventsEnd");
    ar.flag(xsint_);
    ar.raw(tone_, sizeof tone_);
}
