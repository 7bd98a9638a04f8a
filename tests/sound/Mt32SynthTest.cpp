// The MT-32 module on libmt32emu, as far as it goes without the user's ROMs: the ST's bytes
// become the frame's timed events, the folder scan tells what is missing, the pair is chosen
// among the images the library identified, and the library's notes reach the console folded.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/Mt32Synth.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Queue = Mt32Synth::Queue;

struct Folder {
    fs::path path = fs::temp_directory_path() / ("varko-mt32-" + std::to_string(getpid()));
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void file(const fs::path& name, std::size_t size) {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << std::string(size, '\x5A');
    }
};

// Each queued event as the bytes the synthesizer is given.
std::vector<Bytes> played(const Queue& q) {
    std::vector<Bytes> out;
    for (const Mt32Synth::Event& e : q.events()) {
        if (e.sysexLength) {
            out.emplace_back(q.sysexOf(e), q.sysexOf(e) + e.sysexLength);
            continue;
        }
        const uint8_t status = uint8_t(e.message);
        Bytes m{status, uint8_t(e.message >> 8)};
        if (varko::midi::shortLength(status) == 3) m.push_back(uint8_t(e.message >> 16));
        out.push_back(m);
        EXPECT_EQ(e.message >> 24, 0u);
    }
    return out;
}

void feed(Queue& q, const Bytes& bytes, int64_t firstCycle = 0) {
    for (size_t i = 0; i < bytes.size(); ++i) q.byteAt(bytes[i], firstCycle + int64_t(i) * 10);
}

std::vector<Mt32Synth::RomInfo> roms(std::initializer_list<const char*> names) {
    std::vector<Mt32Synth::RomInfo> v;
    for (const char* n : names) v.push_back({n, std::string(n).rfind("ctrl_", 0) == 0, true});
    return v;
}

std::string capture(const std::function<void(std::FILE*)>& write) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    return text;
}

}  // namespace

TEST(Mt32Queue, StreamBecomesTheMessagesTheModulePlays) {
    struct Case {
        const char* what;
        Bytes in;
        std::vector<Bytes> out;
    };
    const Case cases[] = {
        {"running status", {0xC5, 0x10, 0x11}, {{0xC5, 0x10}, {0xC5, 0x11}}},
        {"real-time byte inside a message", {0x90, 0x3C, 0x40, 0xF8, 0x3C, 0x00}, {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x00}}},
        {"real-time bytes everywhere", {0xFE, 0x90, 0xFA, 0x3C, 0xFC, 0x40}, {{0x90, 0x3C, 0x40}}},
        {"real-time byte inside a SysEx", {0xF0, 0x41, 0xF8, 0x10, 0xF7}, {{0xF0, 0x41, 0x10, 0xF7}}},
        {"status byte inside a SysEx", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
        {"a SysEx inside a SysEx starts anew", {0xF0, 0x41, 0xF0, 0x42, 0xF7}, {{0xF0, 0x42, 0xF7}}},
        {"data after a SysEx", {0x90, 0x3C, 0x40, 0xF0, 0x41, 0xF7, 0x3C, 0x00}, {{0x90, 0x3C, 0x40}, {0xF0, 0x41, 0xF7}}},
        {"song position and song select", {0xF2, 0x01, 0x02, 0x03, 0xF3, 0x05, 0x06}, {}},
        {"tune request ends the running status", {0x90, 0x3C, 0x40, 0xF6, 0x3C, 0x00}, {{0x90, 0x3C, 0x40}}},
        {"data without a status", {0x3C, 0x40, 0xF7}, {}},
        {"pitch bend and channel pressure", {0xE1, 0x00, 0x40, 0xD2, 0x7F}, {{0xE1, 0x00, 0x40}, {0xD2, 0x7F}}},
    };
    for (const Case& c : cases) {
        Queue q;
        feed(q, c.in);
        EXPECT_EQ(played(q), c.out) << c.what;
    }
}

// Each event carries the bus cycle of the byte that completed it.
TEST(Mt32Queue, EventsCarryTheCycleOfTheirLastByte) {
    Queue q;
    feed(q, {0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x40, 0xF0, 0x41, 0xF7}, 1000);
    ASSERT_EQ(q.events().size(), 3u);
    EXPECT_EQ(q.events()[0].cycle, 1020);
    EXPECT_EQ(q.events()[1].cycle, 1050);
    EXPECT_EQ(q.events()[2].cycle, 1080);
}

TEST(Mt32Queue, LongSysExKeepsItsFirst4095DataBytesAndItsEnd) {
    Queue q;
    Bytes in{0xF0};
    for (int i = 0; i < 5000; ++i) in.push_back(uint8_t(i & 0x7F));
    in.push_back(0xF7);
    feed(q, in);
    const auto got = played(q);
    ASSERT_EQ(got.size(), 1u);
    Bytes want(in.begin(), in.begin() + 4096);
    want.push_back(0xF7);
    EXPECT_EQ(got[0], want);
}

// A frame holds 8192 events: the 8193rd, short or SysEx, is dropped; after the render the queue
// takes messages again, and a message cut by the render (or a close) goes on.
TEST(Mt32Queue, FullFrameDropsTheNextMessageAndTheNextFrameTakesThemAgain) {
    Queue q;
    const Mt32Synth::Event* room = q.events().data();
    for (size_t i = 0; i < Queue::kMaxEvents; ++i) feed(q, {0x90, uint8_t(i & 0x7F), 0x40});
    ASSERT_EQ(q.events().size(), Queue::kMaxEvents);
    feed(q, {0x80, 0x3C, 0x00, 0xF0, 0x41, 0xF7});
    EXPECT_EQ(q.events().size(), Queue::kMaxEvents);
    EXPECT_EQ(played(q).back(), (Bytes{0x90, 0x7F, 0x40}));
    EXPECT_EQ(q.events().data(), room);   // made once: a frame's events allocate nothing
    feed(q, {0x90, 0x3C});
    q.clear();
    feed(q, {0x40, 0xF0, 0x41, 0xF7});
    EXPECT_EQ(played(q), (std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0xF0, 0x41, 0xF7}}));
}

TEST(Mt32Queue, EventsPlayAtTheSampleOfTheirCycleWithinTheFrame) {
    struct Case {
        int64_t cycle, start, span;
        int frames;
        double at;
    };
    constexpr Case kCases[] = {
        {1000, 1000, 160000, 960, 0.0},        // at the frame's start
        {81000, 1000, 160000, 960, 480.0},     // half-way
        {1500, 1000, 160000, 960, 3.0},
        {500, 1000, 160000, 960, 0.0},         // before the frame
        {161000, 1000, 160000, 960, 959.0},    // at its end
        {900000, 1000, 160000, 960, 959.0},    // after it
        {5000, 1000, 0, 960, 0.0},             // a span of 0
        {5000, 1000, -10, 960, 0.0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Queue::samplePosition(c.cycle, c.start, c.span, c.frames), c.at) << c.cycle << " in " << c.start << "+" << c.span;
}

// Closed, the module hears nothing and renders nothing into the frame.
TEST(Mt32Synth, ClosedModuleIgnoresBytesAndLeavesTheFrameAlone) {
    Mt32Synth s;
    EXPECT_TRUE(Mt32Synth::available());
    EXPECT_FALSE(s.isOpen());
    for (uint8_t b : {0x90, 0x3C, 0x40}) s.byteAt(b, 0);
    float frame[8] = {0.25f, -0.25f, 0.5f, -0.5f, 0, 0, 1, -1};
    s.render(frame, 4, 0, 1000);
    EXPECT_EQ(frame[0], 0.25f);
    EXPECT_EQ(frame[7], -1.0f);
    s.close();
    s.close();
    EXPECT_TRUE(s.modelName.empty());
}

// What the folder scan says of a missing folder, of files that are not ROMs, and of files named
// and sized as ROM dumps but holding something else; sub-folders are not searched.
TEST(Mt32Synth, FolderWithoutUsableRomsGivesTheTextThatSaysWhy) {
    Mt32Synth s;
    EXPECT_FALSE(s.open("/nonexistent/mt32", 48000, "auto"));
    EXPECT_EQ(s.error, "no ROM folder: /nonexistent/mt32");
    Folder f;
    const std::string dir = f.path.string();
    const std::pair<const char*, const char*> texts[] = {
        {"auto", "no complete MT-32/CM-32L ROM pair in "},
        {"mt32", "no complete MT-32 ROM pair (MT32_CONTROL + MT32_PCM) in "},
        {"cm32l", "no complete CM-32L ROM pair (CM32L_CONTROL + CM32L_PCM) in "},
        {"MT32", "no complete MT-32/CM-32L ROM pair in "},
    };
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 1) f.file("readme.txt", 12), f.file("empty.rom", 0);
        if (stage == 2) {
            f.file("MT32_CONTROL.ROM", 65536), f.file("MT32_PCM.ROM", 524288);
            f.file("CM32L_CONTROL.ROM", 65536), f.file("CM32L_PCM.ROM", 1048576);
            f.file("ctrl_mt32_2_07.rom", 131072), f.file("sub/MT32_CONTROL.ROM", 65536);
            fs::create_directories(f.path / "folder.rom");
        }
        for (const auto& [model, text] : texts) {
            EXPECT_FALSE(s.open(dir, 48000, model)) << stage;
            EXPECT_EQ(s.error, text + dir) << stage;
            EXPECT_FALSE(s.isOpen());
            EXPECT_TRUE(s.modelName.empty());
        }
    }
    // The error of the last failure stays until the next open.
    s.close();
    EXPECT_EQ(s.error, texts[3].second + dir);
}

// A folder that is there but cannot be read says so, not that its ROMs are missing: listed, or
// looked into through a parent that may not be searched. Root reads any folder, so the open runs
// in a child that has given up root.
TEST(Mt32Synth, UnreadableFolderSaysItCannotBeRead) {
    Folder f;
    fs::create_directories(f.path / "locked" / "mt32");
    const std::string locked = (f.path / "locked").string();
    const std::pair<std::string, std::string> cases[] = {
        {locked, "cannot read the ROM folder " + locked + " (Permission denied)"},
        {locked + "/mt32", "cannot read the ROM folder " + locked + "/mt32 (Permission denied)"},
    };
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ::chmod(f.path.c_str(), 0755);   // the child must reach the locked folder
    for (const auto& [folder, text] : cases) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
            Mt32Synth s;
            const bool opened = s.open(folder, 48000, "auto");
            const ssize_t n = ::write(out[1], s.error.data(), s.error.size());
            _exit(opened || n != ssize_t(s.error.size()) ? 1 : 0);
        }
        ::close(out[1]);
        std::string error;
        char buf[256];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) error.append(buf, size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(error, text);
    }
    ::chmod(locked.c_str(), 0755);
}

TEST(Mt32Synth, PairIsChosenByModelKeyAndTheGreatestDump) {
    struct Case {
        std::vector<Mt32Synth::RomInfo> found;
        const char* model;
        const char *ctrl, *pcm, *name;   // null when no pair is found
    };
    auto withHalf = roms({"ctrl_mt32_1_07", "pcm_mt32"});
    withHalf[1].fullImage = false;   // a half of a split PCM ROM
    auto withHalves = roms({"ctrl_mt32_1_07", "ctrl_mt32_2_07", "pcm_mt32"});
    withHalves[1].fullImage = false;
    const Case cases[] = {
        {roms({"pcm_mt32", "ctrl_mt32_1_07", "ctrl_cm32l_1_02", "pcm_cm32l"}), "auto", "ctrl_cm32l_1_02", "pcm_cm32l", "CM-32L"},
        {roms({"pcm_mt32", "ctrl_mt32_1_07", "ctrl_cm32l_1_02", "pcm_cm32l"}), "mt32", "ctrl_mt32_1_07", "pcm_mt32", "MT-32"},
        {roms({"pcm_mt32", "ctrl_mt32_1_07", "ctrl_cm32l_1_02", "pcm_cm32l"}), "cm32l", "ctrl_cm32l_1_02", "pcm_cm32l", "CM-32L"},
        {roms({"ctrl_mt32_1_07", "ctrl_mt32_bluer", "ctrl_mt32_2_07", "pcm_mt32"}), "auto", "ctrl_mt32_bluer", "pcm_mt32", "MT-32"},
        {roms({"ctrl_cm32l_1_00", "ctrl_cm32l_1_02", "pcm_cm32l", "pcm_mt32"}), "", "ctrl_cm32l_1_02", "pcm_cm32l", "CM-32L"},
        {roms({"ctrl_mt32_1_07", "pcm_mt32"}), "cm32l", nullptr, nullptr, nullptr},
        {roms({"ctrl_cm32ln_1_00", "pcm_cm32l"}), "auto", nullptr, nullptr, nullptr},
        {roms({"ctrl_mt32_1_07", "pcm_mt32_l"}), "mt32", nullptr, nullptr, nullptr},
        {roms({"ctrl_mt32_1_07", "ctrl_mt32_2_07"}), "mt32", nullptr, nullptr, nullptr},
        {withHalf, "mt32", nullptr, nullptr, nullptr},
        {withHalves, "mt32", "ctrl_mt32_1_07", "pcm_mt32", "MT-32"},
        {{}, "auto", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto pick = Mt32Synth::choosePair(c.found, c.model);
        ASSERT_EQ(pick.has_value(), c.ctrl != nullptr) << c.model;
        if (!pick) continue;
        EXPECT_EQ(c.found[pick->control].shortName, c.ctrl) << c.model;
        EXPECT_EQ(c.found[pick->pcm].shortName, c.pcm) << c.model;
        EXPECT_EQ(pick->model, c.name);
    }
}

// A note repeated is told once, then its count when another follows; of the notes on SysEx meant
// for another manufacturer only the very first is told, for the rest of the process.
TEST(Mt32Report, RepeatsAreFoldedAndForeignSysExIsMutedAfterTheFirst) {
    Mt32Report r;
    const std::string foreign = "playSysexWithoutHeader: Message is not intended for this device manufacturer (0x43)";
    const std::string text = capture([&](std::FILE* f) {
        for (int i = 0; i < 5; ++i) r.debug("Found Control ROM: ctrl_mt32_1_07", f);
        r.debug("Found PCM ROM: pcm_mt32", f);
        r.debug(foreign.c_str(), f);
        r.debug(foreign.c_str(), f);
        r.debug("Channel 1 program change", f);
        r.debug((foreign + " again").c_str(), f);
        r.lcd("Starring ST", f);
    });
    EXPECT_EQ(text,
              "[mt32] Found Control ROM: ctrl_mt32_1_07\n"
              "[mt32] (message précédent répété 4 fois)\n"
              "[mt32] Found PCM ROM: pcm_mt32\n"
              "[mt32] " + foreign + " (SysEx destiné à un autre fabricant — ignoré ; répétitions tues)\n"
              "[mt32] (message précédent répété 1 fois)\n"
              "[mt32] Channel 1 program change\n"
              "[mt32] LCD: Starring ST\n");
}
