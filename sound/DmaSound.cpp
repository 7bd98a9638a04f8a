#include "sound/DmaSound.h"

#include <cmath>

#include "machine/Mfp.h"

namespace {

// The LMC1992's 2 dB steps: a setting at or above its 0 dB point passes the signal unchanged.
double volumeDb(i32 setting, i32 zeroDbAt) { return setting >= zeroDbAt ? 0.0 : 2.0 * setting - 2.0 * zeroDbAt; }

// The output stage doubles the signal: the STE's PSG at its half level reaches the ST's level.
float channelGain(i32 master, i32 channel) {
    return float(2.0 * std::pow(10.0, (volumeDb(master, 40) + volumeDb(channel, 20)) / 20.0));
}

}  // namespace

void DmaSound::setMfp(Mfp* mfp) {
    mfp_ = mfp;
    if (mfp_) mfp_->xsintConnected = true;
}

void DmaSound::mixStereo(float* stereo, const float* psg, unsigned frames, unsigned, i64, float) {
    for (unsigned i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = psg[i];
}

// The STE's PSG comes without a DC blocker; this filter centres it together with the DMA sound.
void DmaSound::applyHpfStereo(float* stereo, unsigned frames) {
    for (unsigned ch = 0; ch < 2; ++ch) {
        double& in = hpf_[2 * ch];
        double& out = hpf_[2 * ch + 1];
        for (unsigned i = 0; i < frames; ++i) {
            const double x = stereo[2 * i + ch];
            out = 0.998046875 * out + (x - in);
            in = x;
            stereo[2 * i + ch] = float(out);
        }
    }
}

float DmaSound::gainLeft() const { return channelGain(master_, left_); }
float DmaSound::gainRight() const { return channelGain(master_, right_); }
