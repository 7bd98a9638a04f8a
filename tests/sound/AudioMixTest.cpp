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
}  // namespace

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

TEST(FrameMix, PsgReachesBothChannelsWithItsGainAndTheBuffersOnlyGrow) {
    for (bool ste : {false, true}) {
        SCOPED_TRACE(ste);
        YM2149 a, b;
        DmaSound dma;
        steadyTone(a);
        steadyTone(b);
        varko::FrameMixBuffers ba, bb;
        const float* full = varko::mixEmulatedFrame(a, &dma, ste, 958, 48000, kFrame, ba, 1.0f, 1.0f);
        const float* half = varko::mixEmulatedFrame(b, &dma, ste, 958, 48000, kFrame, bb, 0.5f, 1.0f);
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(full, ba.stereo.data());
        float loudest = 0;
        for (int i = 0; i < 958; ++i) {
            ASSERT_EQ(full[2 * i], full[2 * i + 1]);
            ASSERT_EQ(full[2 * i], ba.mono[i]);
            ASSERT_FLOAT_EQ(half[2 * i], 0.5f * full[2 * i]);
            loudest = std::max(loudest, full[2 * i]);
        }
        EXPECT_GT(loudest, 0.2f);
        varko::mixEmulatedFrame(a, &dma, ste, 100, 48000, kFrame, ba, 1.0f, 1.0f);
        EXPECT_EQ(ba.stereo.size(), 2u * 958);
        EXPECT_EQ(ba.mono.size(), 958u);
    }
}
