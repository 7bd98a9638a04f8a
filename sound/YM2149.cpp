#include "sound/YM2149.h"

#include "machine/Mfp.h"
#include "sound/DmaSound.h"

void DmaSound::setMfp(Mfp* mfp) {
    mfp_ = mfp;
    if (mfp_) mfp_->xsintConnected = true;
}
