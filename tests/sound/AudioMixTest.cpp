#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "SteadyTone.h"
#include "sound/AudioMix.h"
#include "sound/DmaSound.h"
#include "sound/YM2149.h"

namespace {
constexpr i64 kFrame = 160256;

TEST(FrameMix, ZeroFramesDropsTheLogsAndReturnsNull) {
    YM2149 ym;
    DmaSound dma;
    steadyTone(ym);
    ym.regs_[8] = 3;
    ym.events_.push_back({500, 8, 3});
    varko::FrameMixBuffers buf;
    EXPECT_EQ(varko::mixEmulatedFrame(ym, &dma, true, 0, 48000, kFrame, buf, 1.0f, 1.0f), nullptr);
    EXPECT_TRUE(ym.events_.empty());
    EXPECT_EQ(std::memcmp(ym.frameRegs_, ym.regs_, 16), 0);
    EXPECT_TRUE(buf.stereo.empty());
}

// The PSG's output model as the machine sets it for its class.
void outputModel(YM2149& ym, bool ste) {
    ym.stfFilter_ = !ste;
    ym.steOutput_ = ste;
    ym.outGain_ = ste ? 0.5f : 1.0f;
}

struct Level {
    float lo = 1, hi = -1;
    double mean = 0;
};

// The level of the last of `frames` frames mixed on one machine class.
Level mixFrames(YM2149& ym, bool ste, int frames) {
    DmaSound dma;
    varko::FrameMixBuffers buf;
    const float* out = nullptr;
    for (int f = 0; f < frames; ++f) out = varko::mixEmulatedFrame(ym, &dma, ste, 958, 48000, kFrame, buf, 1.0f, 1.0f);
    Level l;
    for (int i = 0; i < 958; ++i) {
        EXPECT_EQ(out[2 * i], out[2 * i + 1]);
        l.lo = std::min(l.lo, out[2 * i]), l.hi = std::max(l.hi, out[2 * i]);
        l.mean += out[2 * i] / 958.0;
    }
    return l;
}

}  // namespace

TEST(FrameMix, PsgReachesBothChannelsWithItsGainAndTheBuffersOnlyGrow) {
    for (bool ste : {false, true}) {
        SCOPED_TRACE(ste);
        YM2149 a, b;
        DmaSound dmaA, dmaB;
        steadyTone(a);
        steadyTone(b);
        varko::FrameMixBuffers ba, bb;
        const float* full = varko::mixEmulatedFrame(a, &dmaA, ste, 958, 48000, kFrame, ba, 1.0f, 1.0f);
        const float* half = varko::mixEmulatedFrame(b, &dmaB, ste, 958, 48000, kFrame, bb, 0.5f, 1.0f);
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(full, ba.stereo.data());
        float loudest = 0;
        for (int i = 0; i < 958; ++i) {
            ASSERT_EQ(full[2 * i], full[2 * i + 1]);
            if (!ste) {
                ASSERT_EQ(full[2 * i], ba.mono[i]);
            }
            ASSERT_FLOAT_EQ(half[2 * i], 0.5f * full[2 * i]);
            loudest = std::max(loudest, full[2 * i]);
        }
        EXPECT_GT(loudest, 0.2f);
        varko::mixEmulatedFrame(a, &dmaA, ste, 100, 48000, kFrame, ba, 1.0f, 1.0f);
        EXPECT_EQ(ba.stereo.size(), 2u * 958);
        EXPECT_EQ(ba.mono.size(), 958u);
    }
}

// The STE's PSG leaves the chip at half level and uncentred; its output stage filters and doubles
// it, so a tone sounds as on the ST and a channel held at a fixed volume settles to silence.
TEST(FrameMix, StePsgPathIsCentredAtTheStLevel) {
    struct Case { const char* what; u8 mixer; };
    constexpr Case kCases[] = {{"tone on A", 0x3E}, {"A held at volume 15", 0x3F}};
    for (auto c : kCases) {
        SCOPED_TRACE(c.what);
        Level level[2];
        for (bool ste : {false, true}) {
            YM2149 ym;
            steadyTone(ym);
            outputModel(ym, ste);
            ym.regs_[7] = c.mixer;
            ym.discardFrame();
            level[ste] = mixFrames(ym, ste, 50);
        }
        EXPECT_NEAR(level[1].mean, 0.0, 0.01);
        EXPECT_NEAR(level[1].hi - level[1].lo, level[0].hi - level[0].lo, 0.02);
        EXPECT_NEAR(level[1].hi, level[0].hi, 0.02);
    }
}
