/*
 * Turns register writes into mono audio samples. A bus write changes the live registers at once
 * and, when a frame clock is set, a write that affects the sound is also logged with its cycle.
 * The log is later replayed against a second register image, and output is rendered in blocks
 * between the writes. Each block derives periods and masks from that image, tops up a ring of
 * generator samples, averages them down to the output rate and applies filtering and gain.
 * Replaying or discarding a frame empties the log.
 */
#include "sound/YM2149.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/StateArchive.h"

namespace {
// The ring size is a power of two, so this mask wraps an index and also a negative difference:
// write 2 and read 32766 give 4 unread samples.
constexpr int kRingMask = YM2149::kRingSize - 1;
constexpr int kFieldShift[3] = {0, 5, 10};
// The DC blocker and the DAC's high-pass share one pole: 1 - 1/512.
constexpr double kDcPole = 0.998046875;
}  // namespace

YM2149::YM2149() : ring250_(kRingSize, 0.0f) {}

YM2149::~YM2149() = default;

// The product is about 1.6e10, too large for 32 bits, hence the widening.
u32 YM2149::resampleStep(u32 rate) { return u32(u64(kGenRate) * 65536u / rate); }

int YM2149::marginFor(u32 rate) { return int(std::ceil(double(kGenRate) / rate)) + 2; }

// A set bit in R7 switches a source off, which becomes an all-ones mask that holds its gate open.
// A channel with tone and noise both off therefore puts out its level steadily. Each channel's
// level field is filled in either envMask_ or fixedLevels_, so the two can be ORed later.
void YM2149::updateFromRegs(const u8* r) {
    for (int ch = 0; ch < 3; ++ch) tonePeriod_[ch] = u16(((r[2 * ch + 1] & 15) << 8) | r[2 * ch]);
    noisePeriod_ = r[6] & 31;
    envPeriod_ = u16(r[11] | r[12] << 8);
    if (envPeriod_ == 0) envPeriod_ = 1;
    envShape_ = r[13] & 15;
    envMask_ = 0;
    fixedLevels_ = 0;
    for (int ch = 0; ch < 3; ++ch) {
        toneMask_[ch] = (r[7] >> ch) & 1 ? 0xFFFF : 0;
        noiseMask_[ch] = (r[7] >> (ch + 3)) & 1 ? 0xFFFF : 0;
        const u8 vol = r[8 + ch];
        if (vol & 0x10) envMask_ |= u16(31 << kFieldShift[ch]);
        else fixedLevels_ |= u16(kVolume4to5[vol & 15] << kFieldShift[ch]);
    }
}

// The weights add up to 8/8 in both branches, so a steady input passes unchanged, but rises are
// quicker than falls. A step from 0 to 1 gives 0.375 and then 0.84375; a step from 1 to 0 gives
// 0.875 and then 0.65625.
float YM2149::applyLpfStf250(float x) {
    const float p = lpfIn_, q = lpfOut_;
    const float y = x >= q ? (3.0f * (p + x) + 2.0f * q) * 0.125f : ((p + x) + 6.0f * q) * 0.125f;
    lpfIn_ = x;
    lpfOut_ = y;
    return y;
}

// Rises pass at once and only falls are smoothed: a step from 1 to 0 gives 0.625 and then 0.15625.
// It shares its two state variables with the other filter.
float YM2149::applyPwm250(float x) {
    const float p = lpfIn_, q = lpfOut_;
    const float y = x >= q ? x : (3.0f * (p + x) + 2.0f * q) * 0.125f;
    lpfIn_ = x;
    lpfOut_ = y;
    return y;
}

void YM2149::doSamples250(int n) {
    const u16* waves = envWaves();
    const float* dac = dacTable();
    for (int k = 0; k < n; ++k) {
        const u16 h = noiseHalf_;
        noiseHalf_ = h ^ 1;
        if (h == 1) ++noiseCount_;
        if (noiseCount_ >= noisePeriod_) {
            noiseCount_ = 0;
            // A 17-bit shift register with feedback into bits 16 and 13. It must never hold zero,
            // since it would then stay zero and the noise would stop.
            const u32 b = noiseLfsr_ & 1;
            noiseLfsr_ >>= 1;
            if (b) noiseLfsr_ ^= 0x12000;
            noiseOut_ = b ? 0xFFFF : 0;
        }
        for (int ch = 0; ch < 3; ++ch) {
            // The output flips once per period, so a full wave takes two: period 284 gives 250663
            // / 568, about 441 Hz. Periods 0 and 1 both flip on every tick.
            if (toneCount_[ch] + 1 < tonePeriod_[ch]) {
                ++toneCount_[ch];
            } else {
                toneCount_[ch] = 0;
                toneOut_[ch] ^= 31;
            }
        }
        if (envCount_ + 1 >= envPeriod_) {
            envCount_ = 0;
            // Steps 0 to 31 play once after a restart; from then on the 64 steps 32 to 95 repeat.
            envPos_ = envPos_ >= 95 ? 32 : envPos_ + 1;
        } else {
            ++envCount_;
        }
        u32 gates = 0;
        for (int ch = 0; ch < 3; ++ch) {
            // Each gate comes out as 0 or 31, so shifted into its field it passes or blanks that
            // channel's whole 5-bit level.
            const u32 gate = (noiseMask_[ch] | noiseOut_) & (toneMask_[ch] | u32(u16(toneOut_[ch]))) & 31;
            gates |= gate << kFieldShift[ch];
        }
        const u32 index = gates & (fixedLevels_ | (envMask_ & waves[envShape_ * 96 + envPos_]));
        const float x = dac[index];
        ring250_[ringWrite_] = stfFilter_ ? applyLpfStf250(x) : applyPwm250(x);
        ringWrite_ = (ringWrite_ + 1) & kRingMask;
    }
}

// Generates in batches of the margin, so at 48,000 Hz the unread count never exceeds 15 here and
// the writer stays far from overrunning the reader.
void YM2149::ensureMargin(u32 rate) {
    const int need = marginFor(rate);
    while (((ringWrite_ - ringRead_) & kRingMask) < need) doSamples250(need);
}

// Averages the generator samples one output sample spans, with 16.16 weights that add up to the
// step. At 48,000 Hz, starting from a zero fraction, five whole samples use 327,680 of 342,238 and
// the sixth gets 14,558. The next call begins with that sample's other 50,978. The caller must
// have ensured the margin first.
float YM2149::nextResampleWeightedN(u32 rate) {
    auto sample = [this](int i) { return i64(std::lround(double(ring250_[i]) * 32768.0)); };
    const u32 step = resampleStep(rate);
    i64 sum = 0;
    u32 f = resampleFrac_;
    if (f != 0) {
        sum = i64(65536 - f) * sample(ringRead_);
        ringRead_ = (ringRead_ + 1) & kRingMask;
        // This wraps below zero on purpose; adding the step brings it back, which needs a step of
        // at least 65536, that is, a rate no higher than the generator's.
        f -= 65536u;
    }
    f += step;
    resampleFrac_ = f;
    while (f > 65535) {
        sum += 65536 * sample(ringRead_);
        ringRead_ = (ringRead_ + 1) & kRingMask;
        f -= 65536;
        resampleFrac_ = f;
    }
    if (f != 0) sum += i64(f) * sample(ringRead_);
    return float(double(sum / i64(step)) * (1.0 / 32768.0));
}

void YM2149::synthBlock(const u8* r, float* out, int count, u32 rate) {
    updateFromRegs(r);
    if (envRestart_) {
        envRestart_ = false;
        envPos_ = 0;
        envCount_ = 0;
        envShape_ = r[13] & 15;
    }
    for (int i = 0; i < count; ++i) {
        ensureMargin(rate);
        float s = nextResampleWeightedN(rate);
        if (dacOn_) {
            // The high-pass removes the constant part of the DAC level, so an idle port adds no
            // lasting offset to the mix.
            const float h = dacLevel_ - dacHpIn_ + float(kDcPole) * dacHpOut_;
            dacHpIn_ = dacLevel_;
            dacHpOut_ = h;
            s += h * dacGain_;
        }
        if (steOutput_) {
            out[i] = s * outGain_;
        } else {
            // With this pole the cut-off lies near 15 Hz at 48,000 Hz output.
            const double d = kDcPole * dcOut_ + (double(s) - dcIn_);
            dcIn_ = s;
            dcOut_ = d;
            out[i] = float(d) * outGain_;
        }
    }
}

void YM2149::synthesize(float* out, int count, u32 rate) { synthBlock(regs_, out, count, rate); }

// Renders up to each write's position and only then applies it. With 960 samples for 160,256
// cycles, a write at cycle 40,064 takes effect at sample 240. Writes that fall on the same sample
// are applied together, and one at or past the end still updates the image for the next frame.
void YM2149::synthesizeFrame(float* out, int count, u32 rate, i64 frameCycles) {
    auto dacFromFrame = [this] { dacLevel_ = dacOn_ ? (int(frameRegs_[15]) - 128) / 256.0f : 0.0f; };
    dacFromFrame();
    const i64 span = frameCycles > 0 ? frameCycles : 1;
    int done = 0;
    for (const RegEvent& e : events_) {
        const int pos = int(std::min<i64>(i64(count) * e.cycle / span, count));
        if (done < pos) {
            synthBlock(frameRegs_, out + done, pos - done, rate);
            done = pos;
        }
        frameRegs_[e.reg & 15] = e.value;
        // Any R13 write restarts the envelope, even with an unchanged value. The next block
        // consumes the flag, in the following frame if no samples are left in this one.
        if (e.reg == 13) envRestart_ = true;
        if (e.reg == 15) dacFromFrame();
    }
    if (done < count) synthBlock(frameRegs_, out + done, count - done, rate);
    events_.clear();
}

void YM2149::discardFrame() {
    // The dropped writes will not be replayed, so the image has to catch up with the live
    // registers here.
    std::memcpy(frameRegs_, regs_, sizeof regs_);
    events_.clear();
}

void YM2149::clearSynthState() {
    std::fill(std::begin(tonePeriod_), std::end(tonePeriod_), 0);
    std::fill(std::begin(toneCount_), std::end(toneCount_), 0);
    std::fill(std::begin(toneOut_), std::end(toneOut_), 0);
    noisePeriod_ = noiseCount_ = 0;
    noiseOut_ = 0;
    envPeriod_ = envCount_ = 0;
    envPos_ = 0;
    envShape_ = 0;
    std::fill(std::begin(toneMask_), std::end(toneMask_), 0);
    std::fill(std::begin(noiseMask_), std::end(noiseMask_), 0);
    envMask_ = fixedLevels_ = 0;
    noiseHalf_ = 0;
    noiseLfsr_ = 1;
    std::fill(ring250_.begin(), ring250_.end(), 0.0f);
    ringWrite_ = ringRead_ = 0;
    resampleFrac_ = 0;
    envRestart_ = false;
    lpfIn_ = lpfOut_ = 0.0f;
    dcIn_ = dcOut_ = 0.0;
    // Copies the live registers, so callers must set those first, and must call updateFromRegs
    // afterwards because the periods and masks are now zero.
    std::memcpy(frameRegs_, regs_, sizeof regs_);
}

void YM2149::reset() {
    selected_ = 0;
    std::memset(regs_, 0, sizeof regs_);
    // Stored directly rather than through writeRegister, so no port handler runs and nothing is
    // logged.
    regs_[7] = 0xFF;    // every tone and noise off
    regs_[14] = 0xFF;
    dataLatch_ = 0;
    strobeLevel_ = false;
    clearSynthState();
    updateFromRegs(regs_);
    events_.clear();
}

void YM2149::serialize(StateArchive& ar) {
    // The order of these calls is the layout of the saved state, for saving and loading alike.
    ar.values(regs_);
    ar.value(selected_);
    ar.values(tonePeriod_);
    ar.values(toneCount_);
    ar.values(toneOut_);
    ar.value(noisePeriod_);
    ar.value(noiseCount_);
    ar.value(noiseOut_);
    ar.value(envPeriod_);
    ar.value(envCount_);
    ar.value(envPos_);
    ar.value(envShape_);
    // Both index the envelope table: a negative shape would read outside it as well.
    ar.check(envPos_ < 96 && envShape_ >= 0 && envShape_ <= 15);
    ar.values(toneMask_);
    ar.values(noiseMask_);
    ar.value(envMask_);
    ar.value(fixedLevels_);
    ar.value(noiseLfsr_);
    ar.value(noiseHalf_);
    ar.raw(ring250_.data(), ring250_.size() * sizeof(float));
    ar.value(ringWrite_);
    ar.value(ringRead_);
    ar.check(ringWrite_ >= 0 && ringWrite_ <= kRingMask && ringRead_ >= 0 && ringRead_ <= kRingMask);
    ar.value(resampleFrac_);
    ar.flag(envRestart_);
    ar.value(lpfIn_);
    ar.value(lpfOut_);
    ar.value(dcIn_);
    ar.value(dcOut_);
    ar.flag(stfFilter_);
    ar.value(outGain_);
    ar.values(frameRegs_);
    u32 count = u32(events_.size());
    ar.value(count);
    // The count is weighed against the bytes left before anything grows, so a damaged file
    // cannot ask for gigabytes.
    const bool eventsFit = !ar.loading || ar.remaining() >= u64(count) * 6;
    if (!eventsFit) {
        ar.ok = false;
    } else {
        if (ar.loading) events_.resize(count);
        // Each record takes six bytes: four for the cycle, one for the register and one for the
        // value.
        for (RegEvent& e : events_) {
            ar.value(e.cycle);
            ar.value(e.reg);
            ar.value(e.value);
            ar.check(e.reg <= 13 || e.reg == 15,
                     "YM2149::events_ : registre hors du domaine de write8 (0-13, ou 15 sous DAC Pro Sound)");
        }
    }
    ar.value(dataLatch_);
    ar.flag(strobeLevel_);
}

u8 YM2149::readRegister(u32 a) const {
    if (a & 1) return 0xFF;
    if ((a & 3) == 0) return selected_ <= 15 ? dataLatch_ : 0xFF;
    return selected_ <= 15 ? regs_[selected_] : 0xFF;
}

void YM2149::writeRegister(u32 a, u8 v, bool byteAccess) {
    // The chip sits on the high half of the data bus: only byte writes reach it at odd addresses.
    if ((a & 1) && !byteAccess) return;
    a &= ~1u;
    if ((a & 2) == 0) {
        selected_ = v;
        dataLatch_ = v <= 15 ? regs_[v] : 0xFF;
        return;
    }
    if (selected_ > 15) return;
    const int r = selected_;
    // The latch keeps the value as written while the register keeps only its real bits: $FF
    // written to R1 reads back as $FF at $FF8800 and as $0F at $FF8802.
    dataLatch_ = v;
    u8 stored = v;
    if (r == 1 || r == 3 || r == 5 || r == 13) stored = v & 0x0F;
    else if (r == 6 || r == 8 || r == 9 || r == 10) stored = v & 0x1F;
    regs_[r] = stored;
    if (clockFn) {
        // With a clock the envelope restart waits for the replay, to happen at the right sample;
        // without one it is flagged straight away for the next block.
        if (r <= 13 || (r == 15 && dacOn_)) events_.push_back({clockFn(), u8(r), stored});
    } else if (r == 13) {
        envRestart_ = true;
    }
    if (r == 14) {
        if (onPortA_) onPortA_(v);
        // The printer takes its data byte on the falling edge of the strobe, port A bit 5.
        const bool strobe = (v & 0x20) != 0;
        // The data byte must already be in R15 when the strobe falls. After a reset the level
        // counts as low, so bit 5 has to be written high once before a fall is seen.
        if (strobeLevel_ && !strobe && onStrobe_) onStrobe_(regs_[15]);
        strobeLevel_ = strobe;
    } else if (r == 15) {
        if (onPortB_) onPortB_(v);
    }
}

void YM2149::resetRegisters() {
    for (u8& r : regs_) r = 0;
    regs_[7] = 0xFF;
    regs_[14] = 0xFF;
    selected_ = 0;
    dataLatch_ = 0;
    strobeLevel_ = false;
    clearSynthState();
    updateFromRegs(regs_);
    events_.clear();
}
