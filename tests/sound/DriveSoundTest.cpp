// The drive noises from WAV files the test writes into a temporary data folder.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAudioDevice.h"
#include "sound/Audio.h"
#include "sound/DriveSound.h"
#include "sound/YM2149.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("varko-drivesound-" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }

    // A 16-bit PCM WAV file of the given frames (interleaved when stereo).
    void wav(const char* name, const std::vector<i16>& samples, u32 rate = 48000, u16 channels = 1) const {
        auto put = [](std::vector<u8>& b, u32 v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(u8(v >> (8 * i)));
        };
        std::vector<u8> b;
        const u32 data = u32(samples.size() * 2);
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        put(b, 36 + data, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(b, 16, 4), put(b, 1, 2), put(b, channels, 2), put(b, rate, 4);
        put(b, rate * channels * 2, 4), put(b, channels * 2, 2), put(b, 16, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put(b, data, 4);
        for (i16 s : samples) put(b, u16(s), 2);
        raw(name, b);
    }
    void raw(const char* name, const std::vector<u8>& bytes) const {
        std::FILE* f = std::fopen((path / name).string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

// n frames of a constant level (as a fraction of full scale).
std::vector<i16> level(double v, size_t n) { return std::vector<i16>(n, i16(std::lround(v * 32767))); }

// A folder with all four samples at recognisable levels; the click is a ramp so that a restart shows.
void fullSet(const Folder& f) {
    f.wav("drive_spin.wav", level(0.1, 10));
    f.wav("drive_startup.wav", level(0.5, 100));
    f.wav("drive_seek.wav", level(0.25, 50));
    std::vector<i16> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = i16(100 * (i + 1));
    f.wav("drive_click.wav", ramp);
}

struct Started {
    DriveSound ds;
    std::string out, err;
    explicit Started(const Folder& f, unsigned rate = 48000) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ds.init(f.str(), rate));
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        ds.setEnabled(true);
    }
    std::vector<float> mix(unsigned n) {
        std::vector<float> v(n, 0.0f);
        ds.mix(v.data(), n);
        return v;
    }
};

constexpr float kTol = 1e-3f;

}  // namespace

// A folder without one sample is no drive noise at all: the shell then installs no FDC hook.
TEST(DriveSound, FolderWithoutSamplesIsNotLoaded) {
    Folder f;
    DriveSound ds;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ds.init(f.str(), 48000));
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[DriveSound] " + f.str() + "/drive_spin.wav not found — motor silent\n[DriveSound] no drive samples in " +
                       f.str() + " — no drive noises\n");
    EXPECT_EQ(out, "");
    ds.setEnabled(true);
    for (FdcSound e : {FdcSound::MotorOn, FdcSound::Step, FdcSound::SeekOrRestore, FdcSound::IndexPulse}) ds.onEvent(e);
    std::vector<float> v(2000, 0.0f);
    ds.mix(v.data(), 2000);
    for (float x : v) ASSERT_EQ(x, 0.0f);
}

// One sample is enough: the others only stay silent.
TEST(DriveSound, MissingFilesGiveTheMotorLineAndSilence) {
    Folder f;
    f.wav("drive_seek.wav", level(0.25, 50));
    Started s(f);
    EXPECT_EQ(s.err, "[DriveSound] " + f.str() + "/drive_spin.wav not found — motor silent\n");
    EXPECT_EQ(s.out, "[DriveSound] ready (" + f.str() + ", mixed into the YM2149)\n");
    for (FdcSound e : {FdcSound::MotorOn, FdcSound::Step, FdcSound::IndexPulse}) s.ds.onEvent(e);
    for (float x : s.mix(2000)) ASSERT_EQ(x, 0.0f);
}

TEST(DriveSound, UndecodableSpinSampleCountsAsMissing) {
    Folder f;
    f.raw("drive_spin.wav", {'R', 'I', 'F', 'F', 0, 1, 2, 3, 'j', 'u', 'n', 'k'});
    fs::create_directory(f.path / "drive_click.wav");   // not a regular file: silently absent
    f.wav("drive_startup.wav", level(0.5, 100));           // the one sample that loads
    Started s(f);
    EXPECT_NE(s.err.find("drive_spin.wav not found — motor silent"), std::string::npos);
    EXPECT_EQ(s.ds.spin_, nullptr);
    EXPECT_EQ(s.ds.indexClick_, nullptr);
    EXPECT_TRUE(s.ds.ready_);
}

TEST(DriveSound, MotorOnPlaysStartupOnceOverTheSpinLoop) {
    Folder f;
    fullSet(f);
    Started s(f);
    EXPECT_TRUE(s.err.empty()) << s.err;
    s.ds.onEvent(FdcSound::MotorOn);
    std::vector<float> v = s.mix(300);
    EXPECT_NEAR(v[0], 0.6f, kTol);
    EXPECT_NEAR(v[99], 0.6f, kTol);
    EXPECT_NEAR(v[100], 0.1f, kTol);
    EXPECT_NEAR(v[299], 0.1f, kTol);   // the 10-frame loop keeps turning
    s.ds.onEvent(FdcSound::MotorOn);   // already running: no second start-up
    v = s.mix(50);
    EXPECT_NEAR(v[0], 0.1f, kTol);
    s.ds.onEvent(FdcSound::MotorStop);
    v = s.mix(50);
    EXPECT_EQ(v[0], 0.0f);
}

TEST(DriveSound, DisablingStopsTheSpinUntilTheNextMotorOn) {
    Folder f;
    fullSet(f);
    Started s(f);
    s.ds.onEvent(FdcSound::MotorOn);
    s.mix(200);
    s.ds.setEnabled(false);
    EXPECT_FALSE(s.ds.motorOn_);
    s.ds.setEnabled(true);
    for (float x : s.mix(100)) ASSERT_EQ(x, 0.0f);
    s.ds.onEvent(FdcSound::MotorOn);
    EXPECT_NEAR(s.mix(1)[0], 0.6f, kTol);
}

TEST(DriveSound, IndexPulseRestartsTheClickAndOneShotsOverlap) {
    Folder f;
    fullSet(f);
    Started s(f);
    const float first = 100.0f / 32768 * 0.18f;
    s.ds.onEvent(FdcSound::IndexPulse);
    std::vector<float> v = s.mix(150);
    EXPECT_NEAR(v[0], first, 1e-5);
    EXPECT_NEAR(v[149], 150 * first, 1e-4);
    s.ds.onEvent(FdcSound::IndexPulse);   // the click still sounds and starts over
    EXPECT_NEAR(s.mix(1)[0], first, 1e-5);
    // A step and a seek at once: the click at full volume and the seek, added.
    s.ds.onEvent(FdcSound::MotorStop);
    s.mix(400);
    s.ds.onEvent(FdcSound::Step);
    s.ds.onEvent(FdcSound::SeekOrRestore);
    v = s.mix(300);
    EXPECT_NEAR(v[0], 100.0f / 32768 + 0.25f, kTol);
    EXPECT_NEAR(v[60], 6100.0f / 32768, kTol);   // the seek is over
    EXPECT_EQ(v[250], 0.0f);
    EXPECT_TRUE(s.ds.engine_->oneShots.empty());
}

TEST(DriveSound, SamplesAreConvertedToMonoAtTheMixRate) {
    Folder f;
    std::vector<i16> stereo;
    for (int i = 0; i < 2205; ++i) stereo.push_back(16384), stereo.push_back(-16384 + 8192);
    f.wav("drive_spin.wav", stereo, 22050, 2);   // 0.1 s, left 0.5 and right -0.25
    Started s(f, 44100);
    ASSERT_NE(s.ds.spin_, nullptr);
    EXPECT_NEAR(double(s.ds.spin_->samples->size()), 4410.0, 8.0);
    s.ds.onEvent(FdcSound::MotorOn);
    EXPECT_NEAR(s.mix(2000)[1000], 0.125f, 0.01f);
}

// The frame production adds the noise into both channels at the drive gain.
TEST(DriveSound, AudioMixesTheNoiseIntoBothChannelsAtItsGain) {
    Folder f;
    f.wav("drive_spin.wav", level(0.4, 10));
    Started s(f);
    s.ds.onEvent(FdcSound::MotorOn);
    YM2149 ym;
    ym.reset();
    FakeDeviceControl dev;   // outlives the audio, whose destructor closes the device
    Audio audio(ym, &s.ds, nullptr);
    useFakeDevice(audio, dev);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio.start());
    testing::internal::GetCapturedStdout();
    audio.gainDrive_ = 0.5f;
    audio.cushionFrames_ = 0;
    audio.produceFrame(160256, -1);
    ASSERT_GT(audio.fill(), 1000u);
    for (u64 j = 200; j < 1000; ++j) ASSERT_NEAR(audio.ring_[j], 0.2f, kTol) << j;
}
