// The General MIDI synthesizer on Debian's TimGM6mb bank: the search for a bank, the parser, the
// placement of each message in the frame, and a note the ST sends through its MIDI port.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../machine/MachineFixture.h"
#include "FakeAudioDevice.h"
#include "sound/Audio.h"
#include "sound/GmSynth.h"
#include "sound/YM2149.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kFrames = 960;
constexpr i64 kSpan = 160256;

#define NEED_BANK() \
    if (!fs::exists(kBank)) GTEST_SKIP() << kBank << " is absent (scripts/setup installs timgm6mb-soundfont)"

struct Folder {
    fs::path path;
    explicit Folder(const char* tag) : path(fs::temp_directory_path() / (std::string("varko-gm-") + tag + "-" +
                                                                        std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void junk(const char* name) const { std::ofstream(path / name) << "not a SoundFont"; }
    void bank(const char* name) const { fs::create_symlink(kBank, path / name); }
};

// A synthesizer on the test bank only: the system folders are an empty temporary one.
struct Synth {
    Folder none{"sys"};
    GmSynth gm;
    Synth() { gm.systemDirs = {none.path.string()}; }
    bool open(const std::string& path) {
        testing::internal::CaptureStderr();
        const bool ok = gm.open(path, 48000);
        testing::internal::GetCapturedStderr();
        return ok;
    }
    void send(std::initializer_list<u8> bytes, i64 cycle = 0) {
        for (u8 b : bytes) gm.byteAt(b, cycle);
    }
    std::vector<float> frame(i64 start = 0) {
        std::vector<float> out(2 * kFrames, 0.0f);
        gm.render(out.data(), kFrames, start, kSpan);
        return out;
    }
};

double energy(const std::vector<float>& st, size_t from = 0, size_t to = SIZE_MAX) {
    double e = 0;
    for (size_t i = from; i < std::min(to, st.size()); ++i) e += st[i] * st[i];
    return e;
}

}  // namespace

TEST(GmSynth, BanksAreTriedFolderFirstInPathOrderThenTheSystemFolders) {
    NEED_BANK();
    Folder cfg("cfg");
    cfg.bank("A.SF2");
    cfg.bank("b.sf2");
    cfg.junk("c.txt");
    Synth s;
    ASSERT_TRUE(s.open(cfg.path.string()));
    EXPECT_EQ(s.gm.bankName, "A.SF2");

    Folder bad("bad");
    bad.junk("A.SF2");
    bad.bank("b.sf2");
    Synth t;
    ASSERT_TRUE(t.open(bad.path.string()));
    EXPECT_EQ(t.gm.bankName, "b.sf2");

    // A named file that is no bank gives way to the system folders.
    Synth u;
    Folder sys("sys2");
    sys.bank("default.sf2");
    u.gm.systemDirs = {sys.path.string()};
    ASSERT_TRUE(u.open((bad.path / "A.SF2").string()));
    EXPECT_EQ(u.gm.bankName, "default.sf2");
}

// Each candidate that is not a bank is named on the console as it is passed over; files without
// the extension are not candidates.
TEST(GmSynth, FilesThatAreNoSoundFontAreSkippedWithALineNamingThem) {
    Folder cfg("junk");
    cfg.junk("A.SF2");
    cfg.junk("b.sf2");
    cfg.junk("c.txt");
    Synth s;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.gm.open(cfg.path.string(), 48000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[gm] skipped " + (cfg.path / "A.SF2").string() + ": not a usable SoundFont\n" +
                  "[gm] skipped " + (cfg.path / "b.sf2").string() + ": not a usable SoundFont\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.gm.open((cfg.path / "c.txt").string(), 48000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[gm] skipped " + (cfg.path / "c.txt").string() + ": not a usable SoundFont\n");
}

TEST(GmSynth, NoBankAnywhereNamesTheConfiguredPath) {
    Synth s;
    EXPECT_FALSE(s.open("/nonexistent/roms/gm"));
    EXPECT_FALSE(s.gm.isOpen());
    EXPECT_EQ(s.gm.error, "no usable SoundFont (.sf2) — looked in \"/nonexistent/roms/gm\" then the system folders; "
                          "put TimGM6mb.sf2 (or any GM bank) in roms/gm/");
}

TEST(GmSynth, ParserQueuesChannelMessagesOnly) {
    NEED_BANK();
    Synth s;
    ASSERT_TRUE(s.open(kBank.string()));
    s.send({0x90, 0x3C, 0x40, 0xF8, 0x3C, 0x00});           // running status around a clock byte
    s.send({0xF0, 0x41, 0x10, 0x42, 0xF7, 0x3C, 0x40});     // SysEx, then data without a status
    s.send({0xF2, 0x01, 0x02, 0xF3, 0x05, 0x07});           // song position and select, consumed
    s.send({0xC9, 0x10});
    ASSERT_EQ(s.gm.events_.size(), 3u);
    EXPECT_EQ(s.gm.events_[1].bytes[2], 0x00);
    EXPECT_EQ(s.gm.events_[2].length, 2);
    s.gm.clearEvents();
    for (int i = 0; i < 9000; ++i) s.send({0xB0, 0x07, 0x64});
    EXPECT_EQ(s.gm.events_.size(), GmSynth::kMaxEvents);
    s.frame();
    s.send({0xB0, 0x07, 0x64});
    EXPECT_EQ(s.gm.events_.size(), 1u);   // the next frame takes messages again
}

// A note-on at a quarter of the frame starts at sample frames / 4; before it the frame is silent.
TEST(GmSynth, NoteStartsAtItsCycleAndStopsAtNoteOff) {
    NEED_BANK();
    Synth s;
    ASSERT_TRUE(s.open(kBank.string()));
    s.gm.gain = 1.0f;
    const i64 start = 1000000;
    s.send({0x90, 0x45, 0x64}, start + kSpan / 4);
    std::vector<float> f = s.frame(start);
    EXPECT_EQ(energy(f, 0, 2 * (kFrames / 4)), 0.0);
    EXPECT_GT(energy(f, 2 * (kFrames / 4)), 1e-3);
    for (int i = 0; i < 5; ++i) f = s.frame(start + (i + 1) * kSpan);
    EXPECT_GT(energy(f), 1e-3);
    s.send({0x90, 0x45, 0x00});   // velocity 0 is a note off
    for (int i = 0; i < 150; ++i) f = s.frame();
    EXPECT_LT(energy(f), 1e-9);
}

TEST(GmSynth, HighChannelsIgnoreNotesUntilSetUp) {
    NEED_BANK();
    Synth s;
    ASSERT_TRUE(s.open(kBank.string()));
    s.send({0x9B, 0x45, 0x64});
    EXPECT_EQ(energy(s.frame()), 0.0);
    s.send({0x8B, 0x45, 0x00, 0xBB, 0x07, 0x64, 0x9B, 0x45, 0x64});
    EXPECT_GT(energy(s.frame()), 1e-3);
}

// The ST plays a note through its MIDI port: the frame production mixes it at 0.9 x mix_gm.
TEST(GmSynth, NoteFromTheStIsHeardAtTheMixLevelUntilItsNoteOff) {
    NEED_BANK();
    double level[2];
    for (float mix : {1.0f, 0.5f}) {
        auto m = romMachine(VARKO_MIDI_GM_ROM, MachineType::St);
        Synth s;
        ASSERT_TRUE(s.open(kBank.string()));
        m->midiAcia.onMidiOut = [&s](u8 b, i64 cycle) { s.gm.byteAt(b, cycle); };
        FakeDeviceControl dev;   // outlives the audio, whose destructor closes the device
        Audio audio(m->psg, nullptr, nullptr);
        useFakeDevice(audio, dev);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(audio.start());
        testing::internal::GetCapturedStdout();
        audio.cushionFrames_ = 0;
        audio.gm_ = &s.gm;
        audio.gainGm_ = mix;
        std::vector<double> perFrame;
        std::vector<float> out(4096);
        for (int f = 0; f < 50; ++f) {
            m->runFrame();
            audio.produceFrame(i64(m->cyclesPerLine()) * m->linesPerFrame(), m->frameEnd());
            const u32 n = u32(audio.fill() / 2);
            audio.render(out.data(), n, 48000);
            perFrame.push_back(energy(std::vector<float>(out.begin(), out.begin() + 2 * n)));
        }
        EXPECT_GT(perFrame[5], 1e-3);
        EXPECT_GT(perFrame[20], 1e-4);
        EXPECT_LT(perFrame[49], 1e-3 * perFrame[5]);   // released after the note off at half a second
        level[mix == 0.5f] = perFrame[5];
    }
    EXPECT_NEAR(level[1] / level[0], 0.25, 0.01);   // energy follows the square of the level
}
