/*
 * Drives the Audio class against a fake device, one emulated frame at a time, and checks how many
 * samples reach the ring and what the device callback reads back. A frame's sound enters the ring
 * through produceFrame and leaves through render; the running write and read counts give the fill.
 * The gap between that fill and the cushion corrects the size of the next frame. The tests set or
 * inspect Audio's fields directly, after start(), because start() derives the cushion, the reprime
 * fill and the ring size from the device rate.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAudioDevice.h"
#include "SteadyTone.h"
#include "sound/DmaSound.h"
#include "sound/YM2149.h"

namespace {
constexpr i64 kFrame = 160256;   // 512 cycles x 313 lines

// Members are built in order and destroyed in reverse, so audio, which takes ym and dma, has to be
// declared after them. Each Rig starts with a steady tone in the PSG, which lets a test tell
// played sound from priming silence.
struct Rig {
    YM2149 ym;
    DmaSound dma;
    FakeDeviceControl dev;
    Audio audio{ym, nullptr, &dma};
    std::vector<float> out;

    explicit Rig(u32 rate = 48000) {
        steadyTone(ym);
        dev.rate = rate;
        useFakeDevice(audio, dev);
        testing::internal::CaptureStdout();
        const bool ok = audio.start();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
    }
    // The fill counts floats, two for each stereo frame.
    u64 frames() const { return audio.fill() / 2; }
    // One frame produced; returns the stereo frames it added to the ring.
    u64 produce(i64 cycles = kFrame) {
        // The write count is a running total that reading does not lower, so the difference is the
        // frame's own output even when the ring already holds data.
        const u64 before = audio.writeCount_.load();
        audio.produceFrame(cycles, -1);
        return (audio.writeCount_.load() - before) / 2;
    }
    const std::vector<float>& pull(u32 n) {
        // The prefill of -2 lies outside the sample range, so a float that render leaves unwritten
        // fails the silence and clamp checks.
        out.assign(2 * n, -2.0f);
        audio.render(out.data(), n, 48000);
        return out;
    }
};

bool silent(const std::vector<float>& v, size_t from = 0) {
    return std::all_of(v.begin() + long(from), v.end(), [](float x) { return x == 0.0f; });
}
}  // namespace

TEST(AudioFrames, FiftyHertzFramesCarryTheirFraction) {
    Rig r;
    r.audio.cushionFrames_ = 0;   // fill held at the cushion: no correction
    testing::internal::CaptureStderr();
    u64 total = 0;
    // At 48,000 Hz a frame is worth 160256 * 48000 / 8021248 = 958.989 samples. The first frame
    // yields 958 and carries 0.989, the second reaches 959.978 and yields 959; after 100 frames
    // the sum is 95,898.9, hence 95,898. Each pull takes exactly what was produced, so the fill
    // returns to the cushion of 0.
    std::vector<u64> counts;
    for (int f = 0; f < 100; ++f) {
        const u64 n = r.produce();
        counts.push_back(n);
        total += n;
        r.pull(u32(n));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts[0], 958u);
    EXPECT_EQ(counts[1], 959u);
    EXPECT_EQ(total, 95898u);
    for (u64 n : counts) EXPECT_TRUE(n == 958 || n == 959);
    EXPECT_EQ(r.audio.underruns_.load(), 0u);
}

TEST(AudioFrames, CushionCorrectionAndItsClamps) {
    struct Case { i32 cushion; u64 preFill; i64 extra; };
    // The correction is (cushion - fill) / 256 in stereo frames, truncated toward zero and limited
    // to 8 either way: 3000 / 256 gives 11 and becomes 8, while 255 and -255 both give 0.
    const Case cases[] = {
        {600, 0, 2},       // 600 / 256
        {3000, 0, 8},
        {255, 0, 0},
        {-255, 0, 0},
        {0, 600, -2},
        {0, 3000, -8},     // 3,000 frames above the cushion
        {4080, 4080, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cushion);
        Rig r;
        r.audio.cushionFrames_ = c.cushion;
        r.audio.writeCount_.store(2 * c.preFill);
        EXPECT_EQ(i64(r.produce()), 958 + c.extra);
    }
}

TEST(AudioFrames, NoSamplesStillResetsTheChipLogs) {
    Rig r;
    // The correction takes the count below zero, which has to end as no samples at all. The event
    // log must still be emptied and the registers copied to frameRegs_, or the next frame would
    // replay old events.
    r.audio.cushionFrames_ = -3000;   // 8 fewer than a frame worth 5 samples
    r.ym.regs_[8] = 3;
    r.ym.events_.push_back({100, 8, 3});
    EXPECT_EQ(r.produce(800), 0u);
    EXPECT_TRUE(r.ym.events_.empty());
    EXPECT_EQ(r.ym.frameRegs_[8], 3);
}

TEST(AudioFrames, SamplesAreClampedNotWrapped) {
    Rig r;
    r.audio.cushionFrames_ = 0;
    r.audio.gainPsg_ = 50.0f;
    r.produce();
    const auto& v = r.pull(958);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -1.0f);
}

TEST(AudioFrames, VolumeChangeFadesOverOneFrame) {
    Rig a, b;
    a.audio.cushionFrames_ = b.audio.cushionFrames_ = 0;
    b.audio.volumeTarget_ = 0.5f;
    for (int f = 0; f < 2; ++f) {
        const u64 n = a.produce();
        ASSERT_EQ(b.produce(), n);
        const std::vector<float> full = a.pull(u32(n));
        const std::vector<float>& half = b.pull(u32(n));
        for (u64 i = 0; i < n; i += 97) {
            // The gain moves linearly from 1 to 0.5 and arrives on the frame's last sample: with n
            // = 958, i = 957 gives 1 - 0.5 * 958 / 958 = 0.5. The second frame holds 0.5
            // throughout.
            const float g = f == 0 ? 1.0f - 0.5f * float(i + 1) / float(n) : 0.5f;
            EXPECT_NEAR(half[2 * i], full[2 * i] * g, 1e-6f);
            EXPECT_NEAR(half[2 * i + 1], full[2 * i + 1] * g, 1e-6f);
        }
        EXPECT_FLOAT_EQ(half[2 * (n - 1)], full[2 * (n - 1)] * 0.5f);
    }
}

TEST(AudioRing, FullRingDropsTheSurplus) {
    Rig r;
    // Even at the lowest corrected count of 950, 40 frames make 76,000 floats, more than the
    // ring's 32,768.
    for (int f = 0; f < 40; ++f) r.produce();
    EXPECT_EQ(r.audio.fill(), u64(Audio::kRingFloats));
}

TEST(AudioPriming, SilentUntilTheCushionThenAfterAnUnderrunUntilTheReprimeFill) {
    Rig r;
    EXPECT_EQ(r.audio.cushionFrames_, 4080);
    EXPECT_EQ(r.audio.reprimeFrames_, 960u);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 4; ++f) r.produce();   // each stretched by up to 8, still short of 4,080
    ASSERT_LT(r.frames(), 4080u);
    const u64 before = r.audio.fill();
    EXPECT_TRUE(silent(r.pull(480)));
    EXPECT_EQ(r.audio.fill(), before);   // nothing consumed while priming
    r.produce();
    ASSERT_GE(r.frames(), 4080u);
    EXPECT_FALSE(silent(r.pull(480)));
    EXPECT_TRUE(r.audio.primed_);

    // Drain to 100 frames, then ask for 480: 100 of sound, 380 of silence, one underrun.
    r.pull(u32(r.frames() - 100));
    const auto& v = r.pull(480);
    EXPECT_FALSE(silent(std::vector<float>(v.begin(), v.begin() + 200)));
    EXPECT_TRUE(silent(v, 200));
    EXPECT_EQ(r.audio.underruns_.load(), 1u);
    EXPECT_EQ(r.audio.fill(), 0u);

    r.produce();
    // Moving the read count leaves 959 frames in the ring. Silence while repriming consumes
    // nothing and adds no underrun, so the next frame lifts the fill past 960 and sound returns
    // with the count still at 1.
    r.audio.readCount_.store(r.audio.writeCount_.load() - 2 * 959);   // one frame short of 960
    EXPECT_TRUE(silent(r.pull(480)));
    r.produce();
    EXPECT_FALSE(silent(r.pull(480)));
    EXPECT_EQ(r.audio.underruns_.load(), 1u);
    testing::internal::GetCapturedStderr();
}

TEST(AudioPriming, DeviceRatesSetCushionAndReprime) {
    struct Case { u32 rate, cushionMs; i32 cushion; u32 reprime; };
    // The cushion is rate * ms / 1000 and the reprime fill rate / 50, both rounded down: 44,100 Hz
    // at 85 ms gives 3,748.5, so 3,748, and 882.
    const Case cases[] = {{48000, 85, 4080, 960}, {44100, 85, 3748, 882}, {96000, 250, 24000, 1920}, {80, 85, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        YM2149 ym;
        FakeDeviceControl dev;
        dev.rate = c.rate;
        Audio audio(ym, nullptr, nullptr);
        useFakeDevice(audio, dev);
        audio.cushionMs_ = c.cushionMs;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(audio.start());
        const std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(audio.rate_, c.rate);
        EXPECT_EQ(audio.cushionFrames_, c.cushion);
        EXPECT_EQ(audio.reprimeFrames_, c.reprime);
        EXPECT_NE(line.find(std::to_string(c.rate) + " Hz STEREO"), std::string::npos);
    }
}

// A device pulling its rate's share of every frame against the producer: no frame may lose
// samples to a full ring, whatever the rate, the latency or a cushion set beyond the ring.
TEST(AudioRing, EveryRateAndLatencyKeepsEveryFrameWhole) {
    struct Case { u32 rate, cushionMs; i32 cushionAfterStart; size_t ringFloats; };
    const Case cases[] = {{48000, 85, -1, 32768},   {96000, 250, -1, 131072}, {192000, 85, -1, 65536},
                          {192000, 250, -1, 262144}, {48000, 85, 20000, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.cushionMs << " ms, " << c.cushionAfterStart);
        Rig r(c.rate);
        r.audio.cushionMs_ = c.cushionMs;
        // The ring is sized in start(), so a new latency needs a stop and a second start. A
        // cushion override has to follow that start, which would otherwise replace it.
        r.audio.stop();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(r.audio.start());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.audio.ring_.size(), c.ringFloats);
        if (c.cushionAfterStart >= 0) r.audio.cushionFrames_ = c.cushionAfterStart;
        testing::internal::CaptureStderr();
        const u64 least = c.rate / 50 - 9;   // a frame's share less the largest correction
        int cut = 0;
        for (int f = 0; f < 1000; ++f) {
            if (r.produce() < least || r.audio.fill() >= r.audio.ring_.size()) ++cut;
            // The device takes 960 frames at 48,000 Hz against the 958.989 a frame is worth, so
            // the correction has to supply about one extra each time.
            r.pull(c.rate / 50);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cut, 0);
        EXPECT_TRUE(r.audio.primed_);
        EXPECT_EQ(r.audio.underruns_.load(), 0u);
    }
}

TEST(AudioDevice, StoppedDeviceIsRestartedEveryFiftyFrames) {
    Rig r;
    r.audio.cushionFrames_ = 0;
    const int startsBefore = r.dev.starts;
    r.dev.state = AudioDevice::State::Stopped;
    r.dev.startOk = false;
    testing::internal::CaptureStderr();
    for (int f = 0; f < 100; ++f) r.produce();
    std::string err = testing::internal::GetCapturedStderr();
    // Both attempts fail, yet the exact match on stderr below allows the stop message only once.
    EXPECT_EQ(r.dev.starts - startsBefore, 2);   // frames 50 and 100
    EXPECT_EQ(err, "[Audio] audio device stopped — auto-resuming…\n");
    r.dev.startOk = true;
    testing::internal::CaptureStderr();
    for (int f = 0; f < 50; ++f) r.produce();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.dev.starts - startsBefore, 3);
    EXPECT_EQ(err, "[Audio] audio device resumed\n");
    EXPECT_EQ(r.audio.stoppedFrames_, 0u);
}

TEST(AudioDevice, FailedDeviceRunsSilentAndKeepsTheLogsEmpty) {
    YM2149 ym;
    FakeDeviceControl dev;
    dev.initOk = false;
    Audio audio(ym, nullptr, nullptr);
    useFakeDevice(audio, dev);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Audio] audio device init failed\n");
    EXPECT_FALSE(audio.started_);
    ym.events_.push_back({1, 0, 1});
    ym.regs_[0] = 1;
    audio.produceFrame(kFrame, kFrame);
    EXPECT_TRUE(ym.events_.empty());
    EXPECT_EQ(ym.frameRegs_[0], 1);
    EXPECT_EQ(audio.fill(), 0u);

    dev.initOk = true;
    dev.startOk = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Audio] audio device start failed\n");
    EXPECT_EQ(dev.state, AudioDevice::State::Uninitialized);   // nothing left open
    EXPECT_EQ(audio.device_, nullptr);
}

TEST(AudioReport, UnderrunsAreReportedAtMostOncePer250Frames) {
    Rig r;
    r.audio.cushionFrames_ = 0;
    testing::internal::CaptureStderr();
    int lines = 0;
    for (int f = 0; f < 600; ++f) {
        r.produce();
        // Reports are 250 frames apart: 2, 252 and 502, with the next due at 752, after the loop
        // ends.
        r.pull(2000);   // always more than there is
    }
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t p = 0; (p = err.find("[Audio] ring underrun (total ", p)) != std::string::npos; ++p) ++lines;
    EXPECT_GE(r.audio.underruns_.load(), 100u);
    EXPECT_EQ(lines, 3);   // frames 2, 252 and 502
}

// Each Audio counts its own callbacks: a second one logs its first three again.
TEST(AudioReport, OnlyTheFirstThreeCallbacksOfEachAudioPrint) {
    for (int audio = 0; audio < 2; ++audio) {
        Rig r;
        testing::internal::CaptureStderr();
        for (int i = 0; i < 5; ++i) r.pull(480);
        const std::string err = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (size_t p = 0;
             (p = err.find("[Audio] callback: 480 frames (ring 0 floats, cushion 4080 frames)\n", p)) != std::string::npos;
             ++p)
            ++lines;
        EXPECT_EQ(lines, 3) << "audio " << audio;
    }
}
