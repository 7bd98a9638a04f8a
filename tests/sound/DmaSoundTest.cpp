// The STE DMA sound in bus time: registers, FIFO, DAC, frame ends with XSINT, the Microwire and
// the LMC1992 settings, and the snapshot record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "base/StateArchive.h"
#include "tests/StateMarks.h"
#include "../machine/MachineFixture.h"
#include "FakeAudioDevice.h"
#include "sound/Audio.h"
#include "sound/AudioMix.h"
#include "sound/DmaSound.h"
#include "Pitch.h"
#include "tests/TestPaths.h"

namespace {

constexpr i64 kLine = 512;

// An STE whose CPU never runs: the test moves the clock and calls the line step itself, so every
// register access lands at a cycle it chose.
struct Rig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    DmaSound& dma = m->dmaSound;
    i64 frameCycle = 0;

    Rig() { dma.frameClock_ = [this] { return frameCycle; }; }
    void wr(u32 offset, u8 v) { m->bus.write8(0xFF8900 + offset, v); }
    u8 rd(u32 offset) { return m->bus.read8(0xFF8900 + offset); }
    void wrWord(u32 offset, u16 v) { m->bus.write16(0xFF8900 + offset, v); }
    u16 rdWord(u32 offset) { return m->bus.read16(0xFF8900 + offset); }
    void setFrame(u32 start, u32 end) {
        for (int s : {16, 8, 0}) wr(3 + 2 * (2 - s / 8), u8(start >> s));
        for (int s : {16, 8, 0}) wr(0xF + 2 * (2 - s / 8), u8(end >> s));
    }
    // Runs whole lines: the clock moves, due events fire, then the chip's line step.
    void lines(int n) {
        for (int i = 0; i < n; ++i) {
            m->scheduler.runTo(m->scheduler.now_ + kLine);
            frameCycle += kLine;
            dma.onHbl();
        }
    }
    // A dispatch fires each source at most once: the clock moves one Microwire bit at a time.
    void cycles(i64 n) {
        for (i64 step; n > 0; n -= step) {
            step = std::min<i64>(n, DmaSound::kMicrowireStep);
            m->scheduler.runTo(m->scheduler.now_ + step);
        }
    }
    u64 captured() const { return dma.captureWrite_ - dma.captureRead_; }
    // MFP timer A counting XSINT's falling edges down from 200.
    void countFrameEnds() {
        m->bus.write8(0xFFFA1F, 200);
        m->bus.write8(0xFFFA19, 8);
    }
    int frameEnds() const { return 200 - int(m->mfp.counterA); }
};

}  // namespace

TEST(DmaSoundRegisters, AddressesKeepTwentyTwoEvenBitsAndUnusedOffsetsReadFF) {
    Rig r;
    r.setFrame(0xFFFFFF, 0x123457);
    EXPECT_EQ(r.dma.startAddr_, 0x3FFFFEu);
    EXPECT_EQ(r.dma.endAddr_, 0x123456u);
    EXPECT_EQ(r.rd(0x03), 0x3F);
    EXPECT_EQ(r.rd(0x07), 0xFE);
    // Idle, the counter shows the start register.
    EXPECT_EQ(r.rd(0x09), 0x3F);
    EXPECT_EQ(r.rd(0x0D), 0xFE);
    r.wr(0x20, 0x5A);
    EXPECT_EQ(r.rd(0x20), 0x5A);
    EXPECT_EQ(r.rd(0x00), 0x00);
    EXPECT_EQ(r.rd(0x15), 0xFF);
    EXPECT_EQ(r.rd(0x3F), 0xFF);
}

TEST(DmaSoundPlay, EmptyFrameWithoutLoopStopsAtOnceAndLogsNothing) {
    Rig r;
    r.setFrame(0x10000, 0x10000);
    r.wr(0x01, 1);
    EXPECT_EQ(r.rd(0x01), 0);
    EXPECT_FALSE(r.dma.playing_);
    EXPECT_FALSE(r.dma.xsint_);
    EXPECT_TRUE(r.dma.events_.empty());
}

TEST(DmaSoundPlay, EmptyLoopedFrameFetchesOnThroughMemory) {
    Rig r;
    r.setFrame(0x10000, 0x10000);
    r.wr(0x21, 0x03);
    r.wr(0x01, 3);
    r.lines(40);
    EXPECT_TRUE(r.dma.playing_);
    EXPECT_TRUE(r.dma.xsint_);
    EXPECT_GT(r.dma.counter_, 0x10000u + 100);
}

// A 1,000-byte stereo frame at 50,066 Hz lasts 500 sample periods; the registers written while it
// plays take effect at the next loop, and XSINT falls and rises once per loop.
TEST(DmaSoundPlay, LoopedFrameSignalsEachEndAndLatchesNewRegistersAtTheLoop) {
    Rig r;
    r.countFrameEnds();
    for (u32 i = 0; i < 1000; ++i) r.m->bus.ram[0x10000 + i] = u8(i);
    r.setFrame(0x10000, 0x10000 + 1000);
    r.wr(0x21, 0x03);
    r.wr(0x01, 3);
    ASSERT_EQ(r.dma.events_.size(), 2u);   // the mode change, then the start
    EXPECT_EQ(r.dma.events_[1].kind, DmaSound::kStart);
    EXPECT_EQ(r.dma.events_[1].loop, 1);
    const i64 loopCycles = 500 * DmaSound::kBusHz / 50066;
    r.lines(int(loopCycles / kLine / 2));
    const u32 counter = u32(r.rd(0x09)) << 16 | u32(r.rd(0x0B)) << 8 | r.rd(0x0D);
    // The fetch runs up to the FIFO's 8 bytes ahead of what the DAC played.
    EXPECT_GE(counter, 0x10000u + u32(r.dma.captureWrite_));
    EXPECT_LE(counter, 0x10000u + u32(r.dma.captureWrite_) + 8);
    EXPECT_EQ(r.frameEnds(), 0);
    r.setFrame(0x20000, 0x20000 + 200);
    r.lines(int(loopCycles / kLine / 2) + 2);
    EXPECT_EQ(r.frameEnds(), 1);
    EXPECT_EQ(r.dma.playStart_, 0x20000u);
    EXPECT_GE(r.dma.counter_, 0x20000u);
    EXPECT_LE(r.dma.counter_, 0x20000u + 200);
    // The shorter frame now ends every 100 periods.
    r.lines(int(5 * 100 * DmaSound::kBusHz / 50066 / kLine) + 2);
    EXPECT_EQ(r.frameEnds(), 6);
    EXPECT_TRUE(r.dma.xsint_);
}

TEST(DmaSoundPlay, FrameWithoutLoopEndsWithPlayBitClearedAndXsintLow) {
    Rig r;
    r.countFrameEnds();
    r.setFrame(0x10000, 0x10000 + 64);
    r.wr(0x21, 0x83);
    r.wr(0x01, 1);
    EXPECT_TRUE(r.dma.xsint_);
    r.lines(30);
    EXPECT_EQ(r.rd(0x01), 0);
    EXPECT_FALSE(r.dma.xsint_);
    EXPECT_EQ(r.frameEnds(), 1);
    EXPECT_EQ(r.captured(), 64u);   // the bytes still in the FIFO at the end are played too
    EXPECT_EQ(r.dma.events_.back().kind, DmaSound::kStop);
}

TEST(DmaSoundDac, TenMillisecondsAt25kHzAddTheirShareAndCarryTheRemainder) {
    Rig r;
    r.setFrame(0x10000, 0x30000);
    r.wr(0x21, 0x02);
    r.wr(0x01, 1);
    const i64 tenMs = DmaSound::kBusHz / 100;
    u64 before = r.captured();
    for (int step = 0; step < 3; ++step) {
        r.cycles(tenMs);
        r.dma.updateDac();
        const u64 perChannel = (r.captured() - before) / 2;
        EXPECT_TRUE(perChannel == 250 || perChannel == 251) << perChannel;
        EXPECT_LT(r.dma.dacPhase_, DmaSound::kBusHz);
        before = r.captured();
    }
}

TEST(DmaSoundDac, StereoStopWithFiveBytesLeftPlaysTwoPairsOnly) {
    Rig r;
    r.dma.fifoCount_ = 5;
    r.dma.playing_ = false;
    r.dma.mode_ = 0x03;
    r.dma.dacCycle_ = r.m->scheduler.now_;
    r.cycles(10000);
    r.dma.updateDac();
    EXPECT_EQ(r.captured(), 4u);
    EXPECT_EQ(r.dma.fifoCount_, 1);
}

TEST(DmaSoundDac, MonoToStereoWithAnOddByteConsumedRealignsThePairs) {
    Rig r;
    r.dma.mode_ = 0x80;
    r.dma.fifoRead_ = 3;
    r.dma.fifoCount_ = 5;
    r.wr(0x21, 0x00);
    EXPECT_EQ(r.dma.fifoRead_, 4);
    EXPECT_EQ(r.dma.fifoCount_, 4);
    EXPECT_EQ(r.dma.mode_, 0x00);
    ASSERT_EQ(r.dma.events_.size(), 1u);
    EXPECT_EQ(r.dma.events_[0].kind, DmaSound::kModeChange);
    r.wr(0x21, 0x70);   // bits outside 0x8F change nothing
    EXPECT_EQ(r.dma.events_.size(), 1u);
}

// The mono replay: one DMA sample per host sample pair at half the host rate held a sample late,
// the three-tap smoothing above it, a stereo pair as its mean, and what it leaves alone.
TEST(DmaSoundMono, ReplaysHeldOrSmoothedAndLeavesTheBufferWhenDry) {
    const float unit = 0.25f * 0.0078125f * -0.1875f;
    struct Case {
        u8 mode;          // $FF8921
        bool playing;
        u32 mixer;
        std::vector<int> bytes;
        unsigned rate;
        std::vector<float> expect;   // in units of `unit`, the prefill 7 where left alone
    };
    const std::vector<Case> cases = {
        // 12.5 kHz mono at 25 kHz: each sample twice, the hold one sample late.
        { 0x81, true, 0, { 8, 16, 24 }, 25033, { 0, 0, 32, 32, 64, 64 } },
        // 50 kHz mono at 25 kHz: two samples per output, 2 x newer + older + new.
        { 0x83, true, 0, { 4, 8, 12, 16, 20 }, 25033, { 4, 32, 64 } },
        // Stereo pairs (-5, 2) and (6, 1) play as -1 and 3, at 12.5 kHz on 25 kHz.
        { 0x01, true, 0, { 0xFB, 2, 6, 1 }, 25033, { 0, 0, -4, -4 } },
        // Mixed with the PSG: added to what the buffer holds.
        { 0x81, true, 1, { 8, 16 }, 25033, { 7, 7, 7 + 32 * 1, 7 + 32 * 1 } },
        // Stopped: the capture runs dry after two samples and the rest is left alone.
        { 0x81, false, 0, { 8, 16 }, 25033, { 0, 0, 32, 32, 7, 7 } },
        // Stopped with nothing captured: nothing is touched.
        { 0x81, false, 0, {}, 25033, { 7, 7 } },
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        Rig r;
        r.dma.mode_ = c.mode;
        r.dma.playing_ = c.playing;
        r.dma.mixer_ = c.mixer;
        for (int b : c.bytes) r.dma.capPush(u8(b));
        std::vector<float> out(c.expect.size(), 7.0f);
        r.dma.mix(out.data(), unsigned(out.size()), c.rate);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool prefill = c.expect[i] == 7.0f && !(c.mixer == 1);
            const float want = prefill ? 7.0f : c.mixer == 1 ? 7.0f + (c.expect[i] - 7.0f) * unit : c.expect[i] * unit;
            EXPECT_NEAR(out[i], want, 1e-6f) << "case " << k << " sample " << i;
        }
    }
}

TEST(Microwire, TransferShiftsOutOverOneHundredTwentyEightCycles) {
    Rig r;
    r.dma.master_ = 10;
    r.wrWord(0x24, 0x07FF);
    r.wrWord(0x22, 0x04E8);
    EXPECT_EQ(r.dma.mwShiftsLeft_, 16);
    EXPECT_EQ(r.rdWord(0x22), 0x04E8);
    EXPECT_EQ(r.rdWord(0x24), 0x07FF);
    for (int shifts = 1; shifts < 16; ++shifts) {
        r.cycles(8);
        EXPECT_EQ(r.rdWord(0x22), u16(0x04E8 << shifts)) << shifts;
        EXPECT_EQ(r.rdWord(0x24), u16(0x07FF << shifts | 0x07FF >> (16 - shifts))) << shifts;
        // Writes while it shifts are dropped.
        r.wrWord(0x22, 0x0000);
    }
    EXPECT_EQ(r.dma.master_, 10);
    r.cycles(8);
    EXPECT_EQ(r.rdWord(0x22), 0);
    EXPECT_EQ(r.rdWord(0x24), 0x07FF);
    EXPECT_EQ(r.dma.master_, 40);
}

TEST(Microwire, ByteWriteOfTheHighHalfStartsWithTheOldLowByte) {
    Rig r;
    r.wrWord(0x24, 0x07FF);
    r.wr(0x23, 0xE8);   // low byte alone: a transfer of $00E8, address %00, ignored
    r.cycles(200);
    EXPECT_EQ(r.dma.master_, 40);
    r.dma.master_ = 0;
    r.wr(0x22, 0x04);   // $04E8 with the low byte kept
    r.cycles(200);
    EXPECT_EQ(r.dma.master_, 40);
}

TEST(Lmc1992, CommandsDecodeFromTheMaskRuns) {
    struct Case {
        u16 mask, data;
        i32 DmaSound::*field;
        i32 want;
    };
    // 16-bit run: the first two bits are the address, the command sits in bits 6-8.
    const Case kCases[] = {
        {0x07FF, 0x04E8, &DmaSound::master_, 40},     // %10 011 101000
        {0x07FF, 0x04C0 | 63, &DmaSound::master_, 63},
        {0x07FF, 0x0540 | 31, &DmaSound::left_, 31},
        {0x07FF, 0x0500 | 5, &DmaSound::right_, 5},
        {0x07FF, 0x0440 | 15, &DmaSound::bass_, 15},
        {0x07FF, 0x0480 | 2, &DmaSound::treble_, 2},
        {0xFFFF, 0x8000 | 3 << 6 | 20, &DmaSound::master_, 20},
        {0x07FF, 0x0000 | 3 << 6 | 20, &DmaSound::master_, 7},   // address %00: ignored
        {0x03FF, 0x04E8, &DmaSound::master_, 7},                 // a run of 10 is too short
        {0x07FF, 0x0600 | 3 << 6 | 9, &DmaSound::master_, 7},    // address %11: ignored
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.data);
        DmaSound dma;   // without a scheduler a transfer decodes at once
        dma.master_ = 7;
        dma.mwMask_ = c.mask;
        dma.write8(0xFF8922, u8(c.data >> 8));
        dma.write8(0xFF8923, u8(c.data));
        EXPECT_EQ(dma.*(c.field), c.want);
    }
    DmaSound dma;
    dma.mwMask_ = 0x07FF;
    dma.write8(0xFF8922, 0x04);
    dma.write8(0xFF8923, 0x01);
    EXPECT_EQ(dma.mixer_, 1u);
}

TEST(Lmc1992, VolumesFollowTwoDecibelSteps) {
    struct Case {
        i32 master, left, right;
        double leftDb, rightDb;
    };
    const Case kCases[] = {{40, 20, 20, 0, 0}, {63, 31, 31, 0, 0}, {40, 0, 20, -40, 0},
                           {0, 20, 20, -80, -80}, {0, 0, 0, -120, -120}, {39, 19, 20, -4, -2}};
    for (const Case& c : kCases) {
        DmaSound dma;
        dma.master_ = c.master, dma.left_ = c.left, dma.right_ = c.right;
        EXPECT_NEAR(20 * std::log10(dma.gainLeft() / 2.0), c.leftDb, 1e-4);
        EXPECT_NEAR(20 * std::log10(dma.gainRight() / 2.0), c.rightDb, 1e-4);
    }
}

TEST(Lmc1992, ToneRunsOnlyOffTheFlatSettingAndBoostsStopAtTwelve) {
    auto sine = [](std::vector<float>& v, double hz) {
        for (size_t i = 0; i < v.size() / 2; ++i) v[2 * i] = v[2 * i + 1] = float(0.1 * std::sin(2 * M_PI * hz * i / 48000));
    };
    auto peak = [](const std::vector<float>& v) {
        float p = 0;
        for (size_t i = v.size() / 2; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
        return p;
    };
    DmaSound flat;
    std::vector<float> buf(2 * 4800);
    sine(buf, 50);
    flat.tone_[0] = 0.25;
    flat.applyToneStereo(buf.data(), 4800, 48000);
    EXPECT_EQ(flat.tone_[0], 0.25);   // the sections did not run
    float level[2];
    for (int b : {12, 15}) {
        DmaSound dma;
        dma.bass_ = b;
        sine(buf, 50);
        dma.applyToneStereo(buf.data(), 4800, 48000);
        level[b == 15] = peak(buf);
    }
    EXPECT_FLOAT_EQ(level[0], level[1]);
    EXPECT_NEAR(20 * std::log10(level[0] / 0.1), 12.0, 1.5);   // 50 Hz sits well inside the shelf
    DmaSound cut;
    cut.treble_ = 0;
    sine(buf, 16000);
    cut.applyToneStereo(buf.data(), 4800, 48000);
    EXPECT_LT(20 * std::log10(peak(buf) / 0.1), -6.0);
}

TEST(DmaSoundReset, FullResetRestoresTheMixerDefaultsAndLowersXsint) {
    Rig r;
    r.setFrame(0x10000, 0x10100);
    r.wr(0x01, 3);
    r.dma.master_ = 3, r.dma.bass_ = 1, r.dma.mixer_ = 2;
    r.dma.reset(false);
    EXPECT_FALSE(r.dma.xsint_);
    EXPECT_EQ(r.dma.control_, 0);
    EXPECT_EQ(r.dma.startAddr_, 0u);
    EXPECT_EQ(r.dma.master_, 3);
    r.dma.reset(true);
    EXPECT_EQ(r.dma.master_, 40);
    EXPECT_EQ(r.dma.left_, 20);
    EXPECT_EQ(r.dma.bass_, 6);
    EXPECT_EQ(r.dma.mixer_, 0u);
}

TEST(DmaSoundState, RecordRoundTripsAndRejectsBadCounts) {
    Rig r;
    r.setFrame(0x10000, 0x10100);
    r.wr(0x21, 0x81);
    r.wr(0x01, 3);
    r.lines(10);
    r.dma.master_ = 33;
    r.dma.tone_[5] = 0.5;
    std::vector<u8> bytes;
    StateArchive out = StateArchive::writer(bytes);
    r.dma.serialize(out);
    const StateMarks at = stateMarks([&r](StateArchive& ar) { r.dma.serialize(ar); });
    // The event log: its count, then 15 bytes an event.
    ASSERT_FALSE(r.dma.events_.empty());
    EXPECT_EQ(at.at("dmasnd.eventsEnd") - at.at("dmasnd.eventCount"), 4 + 15 * r.dma.events_.size());

    DmaSound back;
    StateArchive in = StateArchive::reader(bytes.data(), bytes.size());
    back.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.remaining(), 0u) << "the load reads the record the save wrote, to its end";
    EXPECT_EQ(back.counter_, r.dma.counter_);
    EXPECT_EQ(back.captureWrite_, r.dma.captureWrite_);
    EXPECT_EQ(back.master_, 33);
    EXPECT_EQ(back.tone_[5], 0.5);
    EXPECT_EQ(back.events_.size(), r.dma.events_.size());
    EXPECT_TRUE(back.xsint_);
    EXPECT_EQ(std::memcmp(back.capture_.data(), r.dma.capture_.data(), 65536), 0);

    struct Bad {
        const char* what;
        size_t at;
        u32 value;
        size_t width;
    };
    const Bad kBad[] = {{"FIFO read index 8", at.at("dmasnd.fifoRead"), 8, 2},
                        {"FIFO count 9", at.at("dmasnd.fifoCount"), 9, 2},
                        {"capture size 65,535", at.at("dmasnd.captureSize"), 65535, 4},
                        {"capture size 1 GiB", at.at("dmasnd.captureSize"), 1u << 30, 4},
                        {"17 shifts to come", at.at("dmasnd.shiftsLeft"), 17, 4},
                        {"event count beyond the file", at.at("dmasnd.eventCount"), 100000, 4}};
    for (const Bad& b : kBad) {
        SCOPED_TRACE(b.what);
        std::vector<u8> damaged = bytes;
        std::memcpy(damaged.data() + b.at, &b.value, b.width);
        DmaSound victim;
        StateArchive ar = StateArchive::reader(damaged.data(), damaged.size());
        testing::internal::CaptureStderr();
        victim.serialize(ar);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ar.ok);
        EXPECT_EQ(victim.capture_.size(), 65536u);
        EXPECT_LE(victim.events_.size(), r.dma.events_.size());
    }
}

namespace {

// The machine's own sound of each frame, as the frame production asks for it at 48,000 Hz.
struct Recorder {
    varko::FrameMixBuffers buffers;
    std::vector<float> stereo;
    double carry = 0;
    void frame(Machine& m) {
        const i64 cycles = i64(m.cyclesPerLine()) * m.linesPerFrame();
        const double exact = double(cycles) * 48000 / double(DmaSound::kBusHz) + carry;
        const unsigned n = unsigned(exact);
        carry = exact - n;
        const float* out = varko::mixEmulatedFrame(m.psg, &m.dmaSound, true, n, 48000, cycles, buffers, 1.0f, 1.0f);
        stereo.insert(stereo.end(), out, out + 2 * n);
    }
};

double rms(const std::vector<float>& st, int channel, size_t frames) {
    double sum = 0;
    for (size_t i = st.size() / 2 - frames; i < st.size() / 2; ++i) sum += st[2 * i + channel] * st[2 * i + channel];
    return std::sqrt(sum / double(frames));
}

}  // namespace

// A program on the STE plays a 100-byte frame in a loop at 25,033 Hz: the MFP counts one frame
// end per loop, and the mix holds the 250.33 Hz tone with the left channel turned down 20 dB
// over the Microwire.
TEST(DmaSoundRom, LoopedFramePlaysAtItsRateAndEachEndReachesTheMfp) {
    auto m = romMachine(VARKO_DMALOOP_ROM, MachineType::Ste);
    m->psg.frameClock_ = [&m] { return m->frameCycle(); };
    m->dmaSound.frameClock_ = [&m] { return m->frameCycle(); };
    Recorder rec;
    constexpr int kFrames = 60;
    for (int f = 0; f < kFrames; ++f) {
        m->runFrame();
        rec.frame(*m);
    }
    EXPECT_EQ(m->dmaSound.left_, 10);
    EXPECT_EQ(m->dmaSound.mode_, 0x82);
    const double seconds = double(kFrames) * 160256 / double(DmaSound::kBusHz);
    EXPECT_NEAR(double(ramLong(*m, 0x9000)), seconds * 25033 / 100, 3.0);
    const size_t half = 24000;
    EXPECT_NEAR(pitch(rec.stereo, 1, rec.stereo.size() / 2 - half, half), 25033.0 / 100, 0.5);
    EXPECT_NEAR(pitch(rec.stereo, 0, rec.stereo.size() / 2 - half, half), 25033.0 / 100, 0.5);
    EXPECT_NEAR(20 * std::log10(rms(rec.stereo, 0, half) / rms(rec.stereo, 1, half)), -20.0, 0.2);
    EXPECT_GT(rms(rec.stereo, 1, half), 0.1);
}

namespace {

// The machine's sound as the host device reads it. The device drains the ring after every frame,
// so each frame's count carries the correction of a fill `cushion` frames short of the target.
struct DeviceRecorder {
    FakeDeviceControl dev;
    Audio audio;
    std::vector<float> stereo;
    u64 frames = 0;
    DeviceRecorder(Machine& m, i32 cushion) : audio(m.psg, nullptr, &m.dmaSound) {
        useFakeDevice(audio, dev);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(audio.start());
        testing::internal::GetCapturedStdout();
        audio.cushionFrames_ = cushion;
        audio.primed_ = audio.everPrimed_ = true;
    }
    void frame(Machine& m) {
        audio.produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), -1);
        const u32 n = u32(audio.fill() / 2);
        std::vector<float> out(2 * size_t(n));
        audio.render(out.data(), n, 48000);
        stereo.insert(stereo.end(), out.begin(), out.end());
        ++frames;
    }
};

// The distances between the rising zero crossings of one channel from output frame `from` on.
std::vector<long> periods(const std::vector<float>& st, int channel, size_t from) {
    std::vector<long> out;
    long last = -1;
    for (size_t i = from + 1; i < st.size() / 2; ++i)
        if (st[2 * (i - 1) + channel] < 0 && st[2 * i + channel] >= 0) {
            if (last >= 0) out.push_back(long(i) - last);
            last = long(i);
        }
    return out;
}

}  // namespace

// While the host ring's correction raises or lowers every frame's count, the DMA sound is resampled
// continuously across the frames: no level held at a frame end and every period of a looped tone
// as long as the others. A raised count spreads each frame's samples over it, the pitch lowered by
// the count's own ratio; a lowered one lets the replay lag by up to a frame's worth of samples at
// the plain rate, then speeds it up just enough to keep that lag.
TEST(DmaSoundRom, CorrectedFrameCountsStretchTheToneInsteadOfHoldingIt) {
    struct Tone {
        const char* rom;
        double rate, hz;
        u64 frameBytes;   // captured in one frame
    };
    const Tone kTones[] = {{VARKO_DMALOOP_ROM, 25033, 25033.0 / 100, 500},
                           {VARKO_DMALOOP_STEREO_ROM, 50066, 50066.0 / 50, 2000}};
    struct Case { const char* what; i32 cushion; };
    constexpr Case kCases[] = {{"uncorrected", 0}, {"8 more", 3000}, {"2 more", 600}, {"8 fewer", -3000}};
    constexpr double kExact = 160256.0 * 48000 / 8021248;   // samples one frame is worth
    for (const Tone& t : kTones) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(t.rom) + ", " + c.what);
            auto m = romMachine(t.rom, MachineType::Ste);
            m->psg.frameClock_ = [&m] { return m->frameCycle(); };
            m->dmaSound.frameClock_ = [&m] { return m->frameCycle(); };
            DeviceRecorder rec(*m, c.cushion);
            testing::internal::CaptureStderr();
            for (int f = 0; f < 200; ++f) {
                m->runFrame();
                rec.frame(*m);
            }
            testing::internal::GetCapturedStderr();
            const size_t frames = rec.stereo.size() / 2;
            const double count = double(frames) / double(rec.frames);   // each frame's corrected count
            const std::vector<long> p = periods(rec.stereo, 1, 48000);   // the high-pass filter has settled
            ASSERT_GT(p.size(), 100u);
            const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
            // A crossing falls on either of two output samples, and a frame end may still wait for
            // the DAC's next sample, as it does at the plain rate.
            EXPECT_LE(*hi - *lo, 2 + long(48000 / t.rate)) << "periods from " << *lo << " to " << *hi;
            // By the last second a lowered count has used up the lag it may build.
            const double want = c.cushion == 0 ? t.hz : t.hz * kExact / count;
            EXPECT_NEAR(pitch(rec.stereo, 1, frames - 48000, 48000), want, want * 1e-3);
            EXPECT_LE(m->dmaSound.captureWrite_ - m->dmaSound.captureRead_, t.frameBytes + 16);
        }
    }
}
