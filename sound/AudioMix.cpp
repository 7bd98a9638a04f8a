/*
 * Builds one frame of stereo output: the PSG is synthesized in mono, then either goes through the
 * DMA sound's replay, filter, volume and tone steps or is copied to both channels.
 */
#include "sound/AudioMix.h"

#include "sound/DmaSound.h"
#include "sound/YM2149.h"

namespace varko {

float* mixEmulatedFrame(YM2149& ym, DmaSound* dma, bool ste, unsigned frames, unsigned rate, i64 frameCycles,
                        FrameMixBuffers& buffers, float psgGain, float dmaGain) {
    if (frames == 0) {
        // DMA events and captured samples are dropped even when no output is wanted, or they would
        // sound in a later frame.
        ym.discardFrame();
        if (dma) dma->discardFrame();
        return nullptr;
    }
    if (buffers.mono.size() < frames) buffers.mono.resize(frames, 0.0f);
    if (buffers.stereo.size() < 2 * size_t(frames)) buffers.stereo.resize(2 * size_t(frames), 0.0f);
    // Taken after both resizes, which may move the storage.
    float* mono = buffers.mono.data();
    float* stereo = buffers.stereo.data();

    ym.synthesizeFrame(mono, int(frames), rate, frameCycles);
    // Scaled before the mix, since mixStereo applies dmaGain to the DMA samples alone.
    if (psgGain != 1.0f)
        for (unsigned i = 0; i < frames; ++i) mono[i] *= psgGain;

    if (dma && ste) {
        // Needed even with the DMA stopped and its capture empty: it then copies the PSG to both
        // channels.
        dma->mixStereo(stereo, mono, frames, rate, frameCycles, dmaGain);
        dma->applyHpfStereo(stereo, frames);
        const float gl = dma->gainLeft(), gr = dma->gainRight();
        if (gl != 1.0f || gr != 1.0f) {
            for (unsigned i = 0; i < frames; ++i) {
                stereo[2 * i] *= gl;
                stereo[2 * i + 1] *= gr;
            }
        }
        dma->applyToneStereo(stereo, frames, rate);
        return stereo;
    }
    // A machine without DMA sound never lets its log or captured samples pile up.
    if (dma) dma->discardFrame();
    for (unsigned i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    return stereo;
}

}  // namespace varko
