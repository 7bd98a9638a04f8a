// The Microwire interface at $FF8922-$FF8925 and the LMC1992 volume and tone controller it
// programs: high-pass filter, master and channel volumes, bass and treble.
#include <cmath>

#include "base/MemoryPort.h"
#include "base/Scheduler.h"
#include "sound/DmaSound.h"

namespace {

// The LMC1992's 2 dB steps: a setting at or above its 0 dB point passes the signal unchanged.
double volumeDb(i32 setting, i32 zeroDbAt) { return setting >= zeroDbAt ? 0.0 : 2.0 * setting - 2.0 * zeroDbAt; }

// The output stage doubles the signal: the STE's PSG at its half level reaches the ST's level.
float channelGain(i32 master, i32 channel) {
    return float(2.0 * std::pow(10.0, (volumeDb(master, 40) + volumeDb(channel, 20)) / 20.0));
}

// Bus cycles between two shifts: from the due time of the shift being fired, so that a late
// dispatch does not stretch the transfer.
i64 shiftBase(const Scheduler& s) { return s.eventTime_ >= 0 ? s.eventTime_ : s.liveTime(); }

// One channel of the high-pass filter; stride 2 walks an interleaved stereo buffer.
void highPass(float* x, unsigned frames, unsigned stride, double& in, double& out) {
    for (unsigned i = 0; i < frames; ++i) {
        const double v = x[i * stride];
        out = 0.998046875 * out + (v - in);
        in = v;
        x[i * stride] = float(out);
    }
}

// The first-order low shelf at 118.2763 Hz and high shelf at 8,438.756 Hz, 2 dB per step
// around the flat setting 6, boosts stopping at +12 dB.
struct ToneCoeffs {
    double hb, ab, at, vt;
};

ToneCoeffs toneCoeffs(i32 bass, i32 treble, unsigned rate) {
    const double vb = std::pow(10.0, 2.0 * (std::min(bass, 12) - 6) / 20.0);
    const double kb = std::tan(371.57595517378246 / rate);
    const double ab = vb < 1.0 ? (kb - vb) / (kb + vb) : (kb - 1.0) / (kb + 1.0);
    const double vt = std::pow(10.0, 2.0 * (std::min(treble, 12) - 6) / 20.0);
    const double kt = std::tan(26511.133855036787 / rate);
    const double at = vt < 1.0 ? (kt * vt - 1.0) / (kt * vt + 1.0) : (kt - 1.0) / (kt + 1.0);
    return {(ab + 1.0) * (vb - 1.0) * 0.5, ab, at, vt};
}

// One channel through its bass section b and treble section t (x1, x2, y1, y2 each).
void toneChannel(float* x, unsigned frames, unsigned stride, const ToneCoeffs& c, double* b, double* t) {
    const double u0 = (1.0 - c.at) * (c.vt - 1.0) * 0.5 + 1.0;
    const double u1 = (c.at - 1.0) * (c.vt - 1.0) * 0.5 + c.at;
    for (unsigned i = 0; i < frames; ++i) {
        const double in = x[i * stride];
        const double u = in * (c.hb + 1.0) + b[0] * (c.hb + c.ab) - b[2] * c.ab;
        b[0] = in, b[2] = u;
        const double out = u * u0 + t[0] * u1 - t[2] * c.at;
        t[0] = u, t[2] = out;
        x[i * stride] = float(out);
    }
}

}  // namespace

void DmaSound::writeMicrowire(u32 offset, u8 v) {
    if (mwShiftsLeft_ != 0) return;   // the interface is busy shifting
    switch (offset) {
    case 0x22:
        mwData_ = u16(v << 8 | (mwData_ & 0xFF));
        // A word write's low byte follows at once and starts the transfer itself.
        if (memory_ && memory_->accessSize() != 1) return;
        startMicrowire();
        break;
    case 0x23:
        mwData_ = u16((mwData_ & 0xFF00) | v);
        startMicrowire();
        break;
    case 0x24: mwMask_ = u16(v << 8 | (mwMask_ & 0xFF)); break;
    default: mwMask_ = u16((mwMask_ & 0xFF00) | v); break;
    }
}

void DmaSound::startMicrowire() {
    mwShift_ = mwData_;
    if (!scheduler_) {
        mwShift_ = 0;
        decodeMicrowire();
        return;
    }
    mwShiftsLeft_ = 16;
    scheduler_->schedule(Scheduler::Microwire, scheduler_->liveTime() + kMicrowireStep);
}

void DmaSound::onMicrowireShift() {
    if (mwShiftsLeft_ <= 0) return;
    const i32 k = mwShiftsLeft_;
    mwShiftsLeft_ = k - 1;
    mwShift_ = u16(u32(mwData_) << (17 - k));
    if (k == 1) {
        decodeMicrowire();
        return;
    }
    if (scheduler_) scheduler_->schedule(Scheduler::Microwire, shiftBase(*scheduler_) + kMicrowireStep);
}

// The mask turns with the data, so the CPU sees it back in place when the transfer is over.
u16 DmaSound::mwMaskRead() const {
    if (mwShiftsLeft_ <= 0) return mwMask_;
    const unsigned r = unsigned(mwShiftsLeft_) & 15;
    return u16((mwMask_ >> r) | (mwMask_ << ((16 - r) & 15)));
}

// The LMC1992 listens to the bits under each run of the mask and answers to address %10.
void DmaSound::decodeMicrowire() {
    int bit = 15;
    while (bit >= 0) {
        if (!((mwMask_ >> bit) & 1)) {
            --bit;
            continue;
        }
        u32 c = 0;
        int len = 0;
        for (; bit >= 0 && ((mwMask_ >> bit) & 1); --bit, ++len) c = c << 1 | ((mwData_ >> bit) & 1);
        if (len < 11 || ((c >> (len - 2)) & 3) != 2) continue;
        const u32 value = c & 0x3F;
        switch ((c >> 6) & 7) {
        case 0: mixer_ = value & 3; break;
        case 1: bass_ = i32(value & 15); break;
        case 2: treble_ = i32(value & 15); break;
        case 3: master_ = i32(value & 63); break;
        case 4: right_ = i32(value & 31); break;
        case 5: left_ = i32(value & 31); break;
        default: break;
        }
        return;
    }
}

// The STE's PSG comes without a DC blocker; this filter centres it together with the DMA sound.
void DmaSound::applyHpfStereo(float* stereo, unsigned frames) {
    highPass(stereo, frames, 2, hpf_[0], hpf_[1]);
    highPass(stereo + 1, frames, 2, hpf_[2], hpf_[3]);
}

void DmaSound::applyHpfMono(float* mono, unsigned frames) { highPass(mono, frames, 1, hpf_[0], hpf_[1]); }

float DmaSound::gainLeft() const { return channelGain(master_, left_); }
float DmaSound::gainRight() const { return channelGain(master_, right_); }
float DmaSound::masterGain() const { return 0.5f * (gainLeft() + gainRight()); }

void DmaSound::applyToneStereo(float* stereo, unsigned frames, unsigned rate) {
    if ((bass_ == 6 && treble_ == 6) || rate == 0) return;
    const ToneCoeffs c = toneCoeffs(bass_, treble_, rate);
    toneChannel(stereo, frames, 2, c, &tone_[0], &tone_[4]);
    toneChannel(stereo + 1, frames, 2, c, &tone_[8], &tone_[12]);
}

void DmaSound::applyTone(float* mono, unsigned frames, unsigned rate) {
    if ((bass_ == 6 && treble_ == 6) || rate == 0) return;
    toneChannel(mono, frames, 1, toneCoeffs(bass_, treble_, rate), &tone_[0], &tone_[4]);
}
