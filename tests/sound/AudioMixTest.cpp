#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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

namespace {

constexpr unsigned kOut = 958;         // one 50 Hz frame at 48,000 Hz
constexpr double kSineHz = 1000.0;

// The STE's DMA sound playing a 1 kHz sine of the given 8-bit amplitude, stereo at 50,066 Hz, with
// a frame's worth of samples captured ahead of the replay.
void dmaSine(DmaSound& dma, int amplitude, u64& phase) {
    dma.replayPlaying_ = dma.playing_ = true;
    dma.replayMode_ = dma.mode_ = 0x03;
    for (int i = 0; i < 1100; ++i, ++phase) {
        const u8 s = u8(i8(std::lround(amplitude * std::sin(2 * M_PI * kSineHz * double(phase) / 50066.0))));
        dma.capPush(s);
        dma.capPush(s);
    }
}

// The PSG's printer-port DAC drawing a 1 kHz sine over the frame; its tone channels are silent.
void psgSine(YM2149& ym, u64& phase) {
    ym.regs_[7] = 0x3F;
    ym.dacOn_ = true;
    for (unsigned i = 0; i < kOut; ++i, ++phase) {
        const u8 v = u8(128 + std::lround(100 * std::sin(2 * M_PI * kSineHz * double(phase) / 48000.0)));
        ym.events_.push_back({u32(i64(i) * kFrame / kOut), 15, v});
    }
}

struct Rms {
    double left = 0, right = 0, mean = 0;
};

// The last of 20 frames of the STE mix: the filters have settled.
Rms steMix(DmaSound& dma, bool psgPath) {
    YM2149 ym;
    ym.reset();
    outputModel(ym, true);
    varko::FrameMixBuffers buf;
    u64 dmaPhase = 0, psgPhase = 0;
    const float* out = nullptr;
    for (int f = 0; f < 20; ++f) {
        if (psgPath)
            psgSine(ym, psgPhase);
        else
            dmaSine(dma, 100, dmaPhase);
        out = varko::mixEmulatedFrame(ym, &dma, true, kOut, 48000, kFrame, buf, 1.0f, 1.0f);
    }
    Rms r;
    for (unsigned i = 0; i < kOut; ++i) {
        r.left += out[2 * i] * out[2 * i] / kOut;
        r.right += out[2 * i + 1] * out[2 * i + 1] / kOut;
        r.mean += (out[2 * i] + out[2 * i + 1]) / (2.0 * kOut);
    }
    r.left = std::sqrt(r.left), r.right = std::sqrt(r.right);
    return r;
}

double db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace

// A DC-free sine through the PSG and through the DMA sound reaches both channels of the STE at the
// LMC1992's gain: at the master and channel volumes' end points the levels follow their decibels.
TEST(FrameMix, SteSineThroughEachPathFollowsMasterAndBalance) {
    struct Case {
        const char* what;
        i32 master, left, right;
        double leftDb, rightDb;
    };
    constexpr Case kCases[] = {{"0 dB", 63, 31, 31, 0, 0},
                               {"master at 0", 0, 20, 20, -80, -80},
                               {"left at 0", 40, 0, 20, -40, 0},
                               {"right at 0", 40, 20, 0, 0, -40}};
    for (bool psgPath : {false, true}) {
        DmaSound ref;
        const Rms full = steMix(ref, psgPath);
        // A sine of peak A has an rms of A / sqrt 2: the DMA's 100 of 128 at 0.1875 full scale and
        // the DAC's 100 of 256 at the STE PSG's half level, each doubled by the output stage.
        const double peak = psgPath ? 2.0 * 0.5 * 100 / 256 : 2.0 * 0.1875 * 100 / 128;
        EXPECT_NEAR(full.left, peak / std::sqrt(2.0), 0.05 * peak) << psgPath;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (psgPath ? " (PSG)" : " (DMA)"));
            DmaSound dma;
            dma.master_ = c.master, dma.left_ = c.left, dma.right_ = c.right;
            const Rms r = steMix(dma, psgPath);
            EXPECT_NEAR(db(r.left / full.left), c.leftDb, 0.1);
            EXPECT_NEAR(db(r.right / full.right), c.rightDb, 0.1);
            EXPECT_NEAR(r.mean, 0.0, 1e-3);
        }
    }
}

// The PSG joins a playing DMA sound only when the LMC1992 mixer asks for it; a machine without
// DMA sound drops what was captured.
TEST(FrameMix, PsgJoinsPlayingDmaSoundOnlyThroughTheMixerSetting) {
    for (u32 mixer : {0u, 1u}) {
        YM2149 ym;
        steadyTone(ym);
        outputModel(ym, true);
        DmaSound dma;
        dma.mixer_ = mixer;
        u64 phase = 0;
        dmaSine(dma, 0, phase);   // playing silence
        varko::FrameMixBuffers buf;
        const float* out = varko::mixEmulatedFrame(ym, &dma, true, kOut, 48000, kFrame, buf, 1.0f, 1.0f);
        float loudest = 0;
        for (unsigned i = 0; i < kOut; ++i) loudest = std::max(loudest, std::fabs(out[2 * i]));
        if (mixer == 1)
            EXPECT_GT(loudest, 0.2f);
        else
            EXPECT_LT(loudest, 1e-6f);
    }
    YM2149 ym;
    steadyTone(ym);
    DmaSound dma;
    u64 phase = 0;
    dmaSine(dma, 100, phase);
    varko::FrameMixBuffers buf;
    varko::mixEmulatedFrame(ym, &dma, false, kOut, 48000, kFrame, buf, 1.0f, 1.0f);
    EXPECT_EQ(dma.captureRead_, dma.captureWrite_);
}

// A mode change half-way through the frame switches the replay from stereo to mono there.
TEST(FrameMix, ModeEventSwitchesTheReplayWhereTheCpuDidIt) {
    YM2149 ym;
    ym.reset();
    DmaSound dma;
    i64 clock = 0;
    dma.frameClock_ = [&clock] { return clock; };
    dma.replayPlaying_ = dma.playing_ = true;
    dma.replayMode_ = dma.mode_ = 0x03;   // stereo 50,066 Hz: left +64, right -64
    for (int i = 0; i < 600; ++i) dma.capPush(0x40), dma.capPush(0xC0);
    clock = kFrame / 2;
    dma.mode_ = 0x83;
    dma.recordEvent(DmaSound::kModeChange);
    for (int i = 0; i < 600; ++i) dma.capPush(0x20);   // mono +32
    std::vector<float> out(2 * kOut), psg(kOut, 0.0f);
    dma.mixStereo(out.data(), psg.data(), kOut, 48000, kFrame, 1.0f);
    const float unit = -0.1875f / 128;
    EXPECT_NEAR(out[2 * 400], 64 * unit, 1e-5);
    EXPECT_NEAR(out[2 * 400 + 1], -64 * unit, 1e-5);
    EXPECT_NEAR(out[2 * 900], 32 * unit, 1e-5);
    EXPECT_NEAR(out[2 * 900 + 1], 32 * unit, 1e-5);
    EXPECT_TRUE(dma.events_.empty());
}
