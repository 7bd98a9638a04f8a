#include "sound/DmaSound.h"

#include "machine/Mfp.h"

void DmaSound::setMfp(Mfp* mfp) {
    mfp_ = mfp;
    if (mfp_) mfp_->xsintConnected = true;
}

void DmaSound::mixStereo(float* stereo, const float* psg, unsigned frames, unsigned, i64, float) {
    for (unsigned i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = psg[i];
}
