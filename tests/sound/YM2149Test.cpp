/*
 * Checks a sound chip emulation against known numbers: its resampler, tone, noise and envelope
 * generators, frame synthesis, reset and saved state. Tests poke the chip's members directly, run
 * ticks into its ring or whole frames into a float buffer, then compare samples and counters.
 * Frame tests stand in for a register write by changing the live registers and logging an event
 * with a cycle; the frame starts from its own register copy and replays the events over it.
 * Snapshot tests pass byte vectors through one serialize method that both saves and loads.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/StateArchive.h"
#include "sound/YM2149.h"

namespace {
constexpr u32 kRate = 48000;
constexpr i64 kFrame = 160256;
// Three 5-bit levels packed into one word, all at 31: the form in which the envelope table holds a
// step for the three channels.
constexpr u16 kAll = 31 | 31 << 5 | 31 << 10;

// A chip after its hardware reset with some registers set, decoded as a block would decode them.
std::unique_ptr<YM2149> chip(std::initializer_list<std::pair<int, u8>> regs) {
    auto ym = std::make_unique<YM2149>();
    ym->reset();
    for (auto [r, v] : regs) ym->regs_[r] = v;
    // The values go in without being logged as events, so the frame's starting copy has to be
    // brought level by hand; otherwise the first frame would start from the reset registers.
    std::memcpy(ym->frameRegs_, ym->regs_, 16);
    ym->updateFromRegs(ym->regs_);
    return ym;
}

// Spreads kFrame cycles over n samples, so an event at cycle c lands near sample c * n / kFrame.
std::vector<float> frame(YM2149& ym, int n = 958) {
    std::vector<float> out(n);
    ym.synthesizeFrame(out.data(), n, kRate, kFrame);
    return out;
}

std::vector<u8> save(YM2149& ym) {
    std::vector<u8> bytes;
    StateArchive ar;
    ar.out = &bytes;
    ym.serialize(ar);
    return bytes;
}

// The archive holds raw pointers into bytes, which must outlive the call. A rejected field shows
// as ok turned false.
bool load(YM2149& ym, const std::vector<u8>& bytes) {
    StateArchive ar;
    ar.loading = true;
    ar.cur = bytes.data();
    ar.end = bytes.data() + bytes.size();
    ym.serialize(ar);
    return ar.ok;
}

// Offsets into the saved record.
constexpr size_t kEnvPosAt = 16 + 1 + 6 + 6 + 6 + 2 + 2 + 4 + 2 + 2;
// The offsets add up field sizes in the order they are saved, so a change to the record's layout
// must be followed here. The envelope position is at 47 and its shape at 51; 131072 is the ring,
// 32768 floats of 4 bytes.
constexpr size_t kEnvShapeAt = kEnvPosAt + 4;
constexpr size_t kRingReadAt = kEnvShapeAt + 4 + 12 + 12 + 2 + 2 + 4 + 2 + 131072 + 4;
// Counted back from the size of a record without events, 131225: the 4-byte count and 2 more bytes
// close the fixed part.
constexpr size_t kCountAt = 131225 - 2 - 4;
}  // namespace

TEST(YmResampler, StepMarginAndBoxFilter) {
    // Ring samples per output sample with 16 fraction bits: 342238 / 65536 is about 5.22.
    EXPECT_EQ(YM2149::resampleStep(48000), 342238u);
    EXPECT_EQ(YM2149::marginFor(48000), 8);
    EXPECT_EQ(YM2149::marginFor(44100), 8);
    EXPECT_EQ(YM2149::marginFor(250663), 3);

    YM2149 ym;
    std::fill(ym.ring250_.begin(), ym.ring250_.end(), 0.25f);
    ym.ringWrite_ = 100;
    EXPECT_FLOAT_EQ(ym.nextResampleWeightedN(kRate), 0.25f);   // a box filter keeps a constant level
    EXPECT_EQ(ym.ringRead_, 5);
    // Five whole samples are passed and 14558 / 65536 of sample 5 is already used.
    EXPECT_EQ(ym.resampleFrac_, 342238u - 5 * 65536u);
    // The part of sample 5 used last time is not counted again: weights always sum to one step.
    ym.ring250_[5] = 1.0f;
    const float s = ym.nextResampleWeightedN(kRate);
    // What is left of sample 5 is 65536 - 14558 = 50978, so the expected mean is about 0.362.
    const double w5 = 65536.0 - (342238 - 5 * 65536);
    EXPECT_NEAR(s, (w5 * 1.0 + (342238 - w5) * 0.25) / 342238, 1e-4);
}

TEST(YmGenerator, ChannelAtLevel31HoldsItsTableLevelAndTheDcBlockerDrainsIt) {
    auto ym = chip({{7, 0x3F}, {8, 15}});   // tone and noise off: the channel sits at its level
    ym->doSamples250(200);
    // Volume 15 in the register is level 31 in the 32-step table. The ring is read before the DC
    // blocker, so the level stands still here.
    EXPECT_NEAR(ym->ring250_[199], YM2149::dacTable()[31], 1e-5);

    auto st = chip({{7, 0x3F}, {8, 15}});
    std::vector<float> out(48000);
    // One second of output: the constant level is heard at first, then decays to almost nothing.
    st->synthesize(out.data(), int(out.size()), kRate);
    EXPECT_GT(out[10], 0.4f);
    EXPECT_LT(std::fabs(out.back()), 1e-3f);
}

TEST(YmGenerator, TonePeriodsZeroAndOneAreTheSamePitch) {
    auto p0 = chip({{0, 0}, {7, 0x3E}, {8, 15}});
    auto p1 = chip({{0, 1}, {7, 0x3E}, {8, 15}});
    auto p2 = chip({{0, 2}, {7, 0x3E}, {8, 15}});
    std::vector<i16> out0, out1, out2;
    for (int k = 0; k < 64; ++k) {
        // One tick per call, so that every state of the tone output is seen and none is skipped
        // between two readings.
        p0->doSamples250(1), p1->doSamples250(1), p2->doSamples250(1);
        out0.push_back(p0->toneOut_[0]), out1.push_back(p1->toneOut_[0]), out2.push_back(p2->toneOut_[0]);
    }
    EXPECT_EQ(out0, out1);
    for (int k = 1; k < 64; ++k) EXPECT_NE(out0[k], out0[k - 1]);   // a toggle on every tick
    EXPECT_NE(out2, out1);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(p0->ring250_[k], p1->ring250_[k]);
}

TEST(YmGenerator, NoisePeriodZeroStepsTwiceAsOftenAsOne) {
    struct Case { u8 period; int steps; };
    // A period p above zero steps every 2p ticks: in 200 ticks, 1 gives 100 steps and 5 gives 20.
    // Zero steps on every tick.
    for (const Case c : {Case{0, 200}, Case{1, 100}, Case{5, 20}}) {
        SCOPED_TRACE(int(c.period));
        // 0x37 clears bit 3 only, which lets noise through on the first channel with all tones
        // off.
        auto ym = chip({{6, c.period}, {7, 0x37}, {8, 15}});
        int steps = 0;
        for (int k = 0; k < 200; ++k) {
            const u32 before = ym->noiseLfsr_;
            ym->doSamples250(1);
            steps += ym->noiseLfsr_ != before;
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(YmGenerator, EnvelopePeriodZeroStepsEveryTickAndShapeTenRepeatsFrom32) {
    auto ym = chip({{7, 0x3F}, {8, 0x10}, {13, 10}});
    EXPECT_EQ(ym->envPeriod_, 1);
    // Each shape has 96 entries: 32 played once, then 64 that repeat. Shape 10 falls to 0 at entry
    // 31, rises to full at 63 and is back at 0 at 95.
    const u16* w = YM2149::envWaves();
    std::vector<u32> pos;
    for (int k = 0; k < 200; ++k) {
        ym->doSamples250(1);
        pos.push_back(ym->envPos_);
    }
    EXPECT_EQ(pos[0], 1u);
    EXPECT_EQ(pos[94], 95u);
    EXPECT_EQ(pos[95], 32u);    // 95 wraps back to the start of the repeating part
    // 64 ticks after the first wrap, the length of the repeating part.
    EXPECT_EQ(pos[159], 32u);
    EXPECT_EQ(w[10 * 96 + 31], 0);
    EXPECT_EQ(w[10 * 96 + 63], kAll);
    EXPECT_EQ(w[10 * 96 + 95], 0);
}

TEST(YmFrame, RewritingR13RestartsTheEnvelopeWhereTheWriteLands) {
    // Shape 0 falls once and stays silent; the STE path shows the level without a DC blocker.
    auto ym = chip({{7, 0x3F}, {8, 0x10}, {11, 0x00}, {12, 0x01}, {13, 0}});
    ym->stfFilter_ = false;
    ym->steOutput_ = true;
    ym->envRestart_ = true;
    // The period is 0x100, 256 ticks a step, so the fall takes 32 * 256 = 8192 ticks. A frame is
    // about 5000 ticks; three of them leave the envelope silent.
    for (int f = 0; f < 3; ++f) frame(*ym);
    ym->events_.push_back({u32(kFrame / 2), 13, 0});   // the same shape written again
    const std::vector<float> out = frame(*ym);
    EXPECT_LT(out[400], 1e-4f);
    // The write at half the frame falls at sample 479, between the two samples checked here.
    EXPECT_LT(out[478], 1e-4f);
    EXPECT_NEAR(out[482], YM2149::dacTable()[31], 0.02f);
    // The half frame left after the restart is about 2500 ticks, fewer than 10 steps, so the
    // position is still within the first fall.
    EXPECT_LT(ym->envPos_, 32u);
    EXPECT_TRUE(ym->events_.empty());
}

TEST(YmFrame, WritesTakeEffectAtTheirProportionalPlace) {
    auto ym = chip({{7, 0x3F}, {8, 0}});
    ym->stfFilter_ = false;
    ym->steOutput_ = true;
    ym->regs_[8] = 15;
    // A quarter of the frame is sample 239.5; samples 237 and 242 enclose it with a little room
    // for the resampler.
    ym->events_.push_back({u32(kFrame / 4), 8, 15});
    std::vector<float> out = frame(*ym);
    const float loud = YM2149::dacTable()[31];
    EXPECT_LT(out[237], 1e-4f);
    EXPECT_NEAR(out[242], loud, 1e-3f);
    // Once its events are replayed, the frame's copy has caught up with the live registers and
    // serves as the start of the next frame.
    EXPECT_EQ(std::memcmp(ym->frameRegs_, ym->regs_, 16), 0);

    // A write logged at or after the frame's end is heard from the next frame on.
    ym->regs_[8] = 0;
    ym->events_.push_back({u32(kFrame), 8, 0});
    out = frame(*ym);
    EXPECT_NEAR(out[957], loud, 1e-3f);
    out = frame(*ym);
    EXPECT_LT(out[10], 1e-4f);
}

TEST(YmFrame, PrinterPortDacPlaysR15ThroughItsHighPass) {
    auto ym = chip({{7, 0xFF}, {15, 128}});
    ym->steOutput_ = true;
    ym->dacOn_ = true;
    ym->regs_[15] = 255;
    ym->events_.push_back({0, 15, 255});
    const std::vector<float> out = frame(*ym, 100);
    // The port steps from 128 to 255 at cycle 0, so the first sample carries the whole step, 127 /
    // 256. Each later one keeps 511 / 512 of it, which leaves about 0.409 at sample 99.
    EXPECT_NEAR(out[0], 127.0f / 256.0f, 1e-4f);
    EXPECT_NEAR(out[99], 127.0f / 256.0f * std::pow(0.998046875f, 99.0f), 1e-3f);
}

TEST(YmFrame, DiscardStartsTheNextFrameFromTheLiveRegisters) {
    auto ym = chip({});
    ym->regs_[8] = 9;
    ym->events_.push_back({10, 8, 9});
    // Dropping the events alone would lose the write to register 8, so the live registers must be
    // copied as well.
    ym->discardFrame();
    EXPECT_TRUE(ym->events_.empty());
    EXPECT_EQ(std::memcmp(ym->frameRegs_, ym->regs_, 16), 0);
}

TEST(YmReset, HardwareResetSilencesAndKeepsTheOutputModel) {
    YM2149 ym;
    // Every member set here gets a value other than the one expected after reset, or for the
    // output settings one that reset must leave alone.
    ym.stfFilter_ = false;
    ym.outGain_ = 0.5f;
    ym.regs_[0] = 7;
    ym.selected_ = 3;
    ym.noiseLfsr_ = 99;
    ym.ringWrite_ = 17;
    ym.events_.push_back({1, 0, 7});
    ym.reset();
    EXPECT_EQ(ym.regs_[0], 0);
    EXPECT_EQ(ym.regs_[7], 0xFF);
    EXPECT_EQ(ym.regs_[14], 0xFF);
    EXPECT_EQ(ym.selected_, 0);
    EXPECT_EQ(ym.noiseLfsr_, 1u);
    EXPECT_EQ(ym.ringWrite_, 0);
    EXPECT_EQ(ym.toneMask_[0], 0xFFFFu);   // decoded: every tone off
    EXPECT_TRUE(ym.events_.empty());
    EXPECT_EQ(std::memcmp(ym.frameRegs_, ym.regs_, 16), 0);
    EXPECT_FALSE(ym.stfFilter_);
    EXPECT_EQ(ym.outGain_, 0.5f);
}

TEST(YmSnapshot, RecordRoundTripsWithItsEvents) {
    auto a = chip({{0, 0x1D}, {1, 1}, {7, 0x3E}, {8, 15}});
    // A frame is run first so that the generators, ring and filters are saved in mid-course rather
    // than in their reset state.
    frame(*a);
    a->events_.push_back({100, 0, 0x20});
    a->events_.push_back({200, 15, 0x80});
    a->envRestart_ = true;
    const std::vector<u8> bytes = save(*a);
    // Each event adds 6 bytes: a 4-byte cycle, the register and the value.
    EXPECT_EQ(bytes.size(), 131225u + 2 * 6);

    YM2149 b;
    ASSERT_TRUE(load(b, bytes));
    EXPECT_EQ(save(b), bytes);
    ASSERT_EQ(b.events_.size(), 2u);
    EXPECT_EQ(b.events_[1].cycle, 200u);
    EXPECT_EQ(b.events_[1].reg, 15);
    // Both continue identically.
    EXPECT_EQ(frame(*a), frame(b));
}

TEST(YmSnapshot, DamagedRecordsAreRejected) {
    auto a = chip({{8, 15}});
    a->events_.push_back({5, 8, 15});
    const std::vector<u8> good = save(*a);
    // Overwrites 4 bytes of a copy, so each case differs from a good record in one field. With a
    // count of 2, two events would need 12 bytes, but only 8 follow the count.
    auto patched = [&](size_t at, u32 v) {
        std::vector<u8> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    struct Case { const char* what; std::vector<u8> bytes; };
    const Case cases[] = {
        {"envelope position 96", patched(kEnvPosAt, 96)},
        {"envelope shape 16", patched(kEnvShapeAt, 16)},
        {"negative envelope shape", patched(kEnvShapeAt, 0xFFFFFFFF)},
        {"read position past the ring", patched(kRingReadAt, 32768)},
        {"event count beyond the data", patched(kCountAt, 0xFFFFFFFF)},
        {"event count one too many", patched(kCountAt, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YM2149 b;
        b.events_.push_back({1, 2, 3});
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(b, c.bytes));
        // The text is dropped, but the capture must be ended on each turn: gtest allows only one
        // stderr capture at a time.
        testing::internal::GetCapturedStderr();
        EXPECT_LE(b.events_.capacity(), 16u);   // nothing was grown for a count the data cannot hold
    }
}

TEST(YmSnapshot, EventForRegister14IsRejectedWithItsMessage) {
    auto a = chip({});
    a->events_.push_back({5, 14, 0});
    YM2149 b;
    testing::internal::CaptureStderr();
    // Saving does not check the register number, so the bad event gets into the record and it is
    // the load that refuses it.
    EXPECT_FALSE(load(b, save(*a)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[save-state] invariant rejected: YM2149::events_ : registre hors du domaine de write8 "
                   "(0-13, ou 15 sous DAC Pro Sound)\n");
}
