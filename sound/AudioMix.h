#pragma once
// The emulated machine's own sound for one frame at the host rate: the PSG, and on the STE class
// the DMA sound through its volume and tone stage.
#include <vector>

#include "base/Types.h"

class YM2149;
class DmaSound;

namespace varko {

// Buffers lent by the caller every frame; they only grow.
struct FrameMixBuffers {
    std::vector<float> mono;     // PSG samples, one per output sample
    std::vector<float> stereo;   // the frame's output, left and right interleaved
};

// Returns 2 x frames interleaved floats inside buffers.stereo, or null when frames is 0.
float* mixEmulatedFrame(YM2149& ym, DmaSound* dma, bool ste, unsigned frames, unsigned rate, i64 frameCycles,
                        FrameMixBuffers& buffers, float psgGain, float dmaGain);

}  // namespace varko
