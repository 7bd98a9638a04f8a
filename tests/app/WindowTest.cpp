// The whole program in a virtual X display: harness shots, scripted keys, settings and the window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/App.h"
#include "tests/UnmakeableFolder.h"
#include "tests/app/Sandbox.h"
#include "tests/app/TinyFont.h"
#include "tests/machine/BootScreen.h"
#include "tests/TestPaths.h"

using namespace varko_test;

TEST(HarnessRun, OneFrameShotIsTheFramebufferOfTheFirstFrame) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 1 --shot out.ppm " + std::string(VARKO_BOOT_ROM), kUnpaced), 0) << s.log();
    const std::string file = slurp(s.root / "out.ppm");
    ASSERT_EQ(file.size(), 15u + 344448u);
    EXPECT_EQ(file.substr(0, 15), "P6\n416 276\n255\n");
    EXPECT_NE(s.log().find("[main] shot -> out.ppm (416x276)"), std::string::npos) << s.log();

    // The same ROM run for one frame in this process after the same cold reset.
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    ASSERT_TRUE(a.machine->bus.loadTos(VARKO_BOOT_ROM));
    coldReset(a);
    a.machine->runFrame();
    const auto& fb = a.machine->shifter.framebuffer_;
    ASSERT_EQ(fb.size(), 416u * 276u);
    size_t mismatches = 0;
    for (size_t i = 0; i < fb.size(); ++i) {
        const auto* px = reinterpret_cast<const unsigned char*>(file.data() + 15 + 3 * i);
        if ((uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]) != (fb[i] & 0xFFFFFF)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(HarnessRun, PatternRomShowsItsColourBands) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 3 --shot p.ppm " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "p.ppm", img));
    ASSERT_EQ(img.w, 416);
    ASSERT_EQ(img.h, 276);
    // Display line L is framebuffer row 29 + L; the display starts at column 48.
    EXPECT_EQ(img.at(200, 29 + 20), 0x000000u);
    EXPECT_EQ(img.at(200, 29 + 60), 0xEE0000u);
    EXPECT_EQ(img.at(60, 29 + 100), 0x00EE00u);
    EXPECT_EQ(img.at(360, 29 + 140), 0x0000EEu);
    EXPECT_EQ(img.at(20, 29 + 60), 0x000000u);   // the left border
}

TEST(HarnessRun, SettingsFileIsNotWritten) {
    NEED_XVFB();
    Sandbox s;
    const std::string before = "rom=roms/etos192us.img\nmachine=st\nmem=1m\n";
    std::ofstream(s.cfg) << before;
    const auto stamp = fs::last_write_time(s.cfg);
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 2 --crt " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    EXPECT_EQ(slurp(s.cfg), before);
    EXPECT_EQ(fs::last_write_time(s.cfg), stamp);
    EXPECT_FALSE(fs::exists(s.root / "home" / "varko" / "varko.cfg"));
}

TEST(HarnessRun, FailedShotEndsWithExitCodeOne) {
    NEED_XVFB();
    Sandbox s;
    EXPECT_EQ(s.run("\"$VARKO\" --run-frames 1 --shot no/such/dir/x.ppm " + std::string(VARKO_BOOT_ROM), kUnpaced), 1) << s.log();
    EXPECT_NE(s.log().find("[main] FAILED shot no/such/dir/x.ppm (416x276)"), std::string::npos) << s.log();
}

// Drive A from the command line: the boot-test ROM reads the image's boot sector and the shot
// shows the sum of its words.
TEST(HarnessRun, BootRomShowsTheChecksumOfDriveA) {
    NEED_XVFB();
    Sandbox s;
    std::vector<unsigned char> image(737280);
    for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(i < 512 ? i * 37 + 3 : i);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; i += 2) sum = (sum + (image[i] << 8 | image[i + 1])) & 0xFFFF;
    std::ofstream(s.root / "a.st", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));

    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 150 --shot f.ppm " + std::string(VARKO_BOOT_ROM) + " a.st", kUnpaced), 0) << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "f.ppm", img));
    EXPECT_EQ(readBootHex([&](int x, int y) { return img.at(48 + x, 29 + y); }), int(sum)) << s.log();
    EXPECT_EQ(slurp(s.root / "a.st").size(), image.size());
}

TEST(StartUp, EnvironmentFoldersAreNotSavedIntoTheSettings) {
    NEED_XVFB();
    Sandbox s;
    std::ofstream(s.cfg) << "gemdos=mine\nacsi=my.img\n";
    // An ordinary run saves at start-up; it is stopped once that save has happened.
    s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp "kill -KILL $pid\nwait $pid\nexit 0",
          "VARKO_GEMDOS_DIR=/tmp/elsewhere VARKO_ACSI_IMG=/tmp/other.img");
    const std::string cfg = slurp(s.cfg);
    EXPECT_NE(cfg.find("gemdos=mine\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("acsi=my.img\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("rom=" + std::string(VARKO_PATTERN_ROM) + "\n"), std::string::npos) << cfg;   // the save did happen
}

// A user with no settings file of their own who starts the program in a folder holding a
// varko.cfg: the settings are read from that file and saved back into it, so the next start reads
// it again, with the user's edits, and no settings file appears anywhere else; the window layout
// is kept beside it.
TEST(StartUp, SettingsReadFromTheCurrentFolderAreSavedBackThere) {
    NEED_XVFB();
    Sandbox s;
    const fs::path start = s.root / "start";
    fs::create_directories(start);
    std::ofstream(start / "varko.cfg") << "mem=4m\nshowJoy=0\n";
    ASSERT_EQ(s.run("cd start\n\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "kill -TERM $pid\nwait $pid"),
              0)
        << s.log();
    EXPECT_NE(s.log().find("[cfg] settings loaded from " + (start / "varko.cfg").string() + "\n"), std::string::npos)
        << s.log();
    std::string cfg = slurp(start / "varko.cfg");
    EXPECT_NE(cfg.find("rom=" + std::string(VARKO_PATTERN_ROM) + "\n"), std::string::npos) << cfg;   // saved there
    const auto mem = cfg.find("\nmem=4m\n");
    ASSERT_NE(mem, std::string::npos) << cfg;
    std::ofstream(start / "varko.cfg") << cfg.replace(mem, 8, "\nmem=1m\n");
    // The window layout beside it, and nowhere else.
    EXPECT_NE(slurp(start / "imgui.ini").find("[Varko][Window]"), std::string::npos);
    EXPECT_FALSE(fs::exists(s.root / "imgui.ini"));

    ASSERT_EQ(s.run("cd start\n\"$VARKO\" --run-frames 2 " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    EXPECT_NE(s.log().find("[main] CPU core: ruzar | machine: st | RAM: 1m\n"), std::string::npos) << s.log();
    EXPECT_NE(slurp(start / "varko.cfg").find("\nmem=1m\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(s.cfg));
    EXPECT_FALSE(fs::exists(s.root / "home" / "varko"));
    EXPECT_FALSE(fs::exists(s.root / "home" / ".config"));
}

// A floppy image renamed on the host while it is in drive A is saved under its new name when the
// program quits, and the next start mounts it again.
TEST(StartUp, AFloppyRenamedWhileInTheDriveIsFoundAgainAtTheNextStart) {
    NEED_XVFB();
    Sandbox s;
    const fs::path disk = s.root / "game.st", renamed = s.root / "game-saves.st";
    std::ofstream(disk, std::ios::binary) << std::string(737280, '\xE5');
    std::ofstream(s.cfg) << "disk=" << disk.string() << "\n";
    ASSERT_EQ(s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "mv game.st game-saves.st\nkill -TERM $pid\nwait $pid"),
              0)
        << s.log();
    EXPECT_NE(slurp(s.cfg).find("\ndisk=" + renamed.string() + "\n"), std::string::npos) << slurp(s.cfg);

    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 2 " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    EXPECT_NE(s.log().find("[FDC] drive A: " + renamed.string() + " (720 KB"), std::string::npos) << s.log();
    EXPECT_EQ(s.log().find("image not found"), std::string::npos) << s.log();
}

// With no SoundFont of the user's, the General MIDI synth finds the system's bank, on the desktop
// and in the kiosk alike.
TEST(HarnessRun, GeneralMidiSynthFindsTheSystemSoundFont) {
    NEED_XVFB();
    if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    for (const char* mode : {"", "--kiosk "}) {
        Sandbox s;
        std::ofstream(s.cfg) << "midi_out_gm=1\n";
        ASSERT_EQ(s.run(std::string("\"$VARKO\" ") + mode + "--run-frames 2 " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0)
            << s.log();
        const std::string log = s.log();
        EXPECT_NE(log.find("[gm] General MIDI synth started (FluidSynth, /usr/share/sounds/sf2/"), std::string::npos)
            << mode << log;
        EXPECT_EQ(log.find("no usable SoundFont"), std::string::npos) << mode << log;
    }
}

// A start with the MT-32 on and files in its data folder that only look like ROMs: the console
// says what is missing, the setting is saved off, and the machine runs on with the GM synth.
TEST(StartUp, Mt32WithoutUsableRomsIsSwitchedOffAndTheMachineRunsOn) {
    NEED_XVFB();
    Sandbox s;
    fs::create_directories(s.root / "roms" / "mt32");
    std::ofstream(s.root / "roms" / "mt32" / "MT32_CONTROL.ROM", std::ios::binary) << std::string(65536, 'Z');
    std::ofstream(s.root / "roms" / "mt32" / "MT32_PCM.ROM", std::ios::binary) << std::string(524288, 'Z');
    std::ofstream(s.cfg) << "midi_out_mt32=1\nmidi_out_gm=1\n";
    ASSERT_EQ(s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "frames 100\nkill -TERM $pid\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("[mt32] MT-32 off: no complete MT-32/CM-32L ROM pair in roms/mt32\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("emulation started"), std::string::npos) << log;
    if (fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        EXPECT_NE(log.find("[gm] General MIDI synth started"), std::string::npos) << log;
    }
    const std::string cfg = slurp(s.cfg);
    EXPECT_NE(cfg.find("\nmidi_out_mt32=0\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nmidi_out_gm=1\n"), std::string::npos) << cfg;
}

// SIGTERM and SIGINT end a desktop or kiosk run as Machine > Quit does: with exit code 0, through
// the ordinary shutdown, which writes the settings on the desktop (the file removed after the
// start-up save comes back) and never in kiosk mode. A watchdog kills a run that ignores them, a
// minute on: far beyond any shutdown, sanitized or loaded, and an exit code that is not 0.
TEST(StopSignals, EndTheRunThroughTheOrdinaryShutdown) {
    NEED_XVFB();
    struct Case {
        const char* signal;
        const char* options;
        bool saves;
    };
    const Case kCases[] = {{"TERM", "", true}, {"INT", "", true}, {"TERM", "--kiosk", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.signal) + " " + c.options);
        Sandbox s;
        std::ofstream(s.cfg) << "showJoy=0\n";
        // The signal comes while the main loop runs: after its first passes.
        const int rc = s.run(std::string("\"$VARKO\" ") + c.options + " " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" +
                                 kWaitForStartUp + "passes 2\nrm -f varko.cfg\n(sleep 60; kill -KILL $pid) &\n" +
                                 "dog=$!\nkill -" + c.signal + " $pid\nwait $pid\nrc=$?\nkill $dog\nexit $rc",
                             kPassSignal);
        EXPECT_EQ(rc, 0) << s.log();
        EXPECT_EQ(fs::exists(s.cfg), c.saves) << s.log();
        if (c.saves) {
            EXPECT_NE(slurp(s.cfg).find("showJoy=0\n"), std::string::npos);
        }
    }
}

namespace {
// Pixels of a colour family in a band of rows of a window shot.
int countIn(const Image& img, int y0, int y1, int x0, int x1, bool (*match)(int r, int g, int b)) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.w, x1); ++x) {
            const uint32_t c = img.at(x, y);
            n += match(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF));
        }
    return n;
}
bool lightText(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool menuBarGrey(int r, int g, int b) { return r == 0x24 && g == 0x24 && b == 0x24; }
bool buttonBlue(int r, int, int b) { return b > r + 40 && b > 90; }
}  // namespace

TEST(Window, ScreenshotShowsTheStScreenInsideTheWindow) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Sandbox s;
    // The screen window alone in the dock space: it takes all of it.
    std::ofstream(s.cfg) << "showHex=0\nshowCpu=0\nshowCfg=0\nshowFloppy=0\n";
    // The shot is taken once the window has shown a pass after the ROM drew its bands.
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 500 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "frame 10 && passes 2 && import -window root -depth 8 win.ppm\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    // Walk down the middle column of the screen window: red, then green, then blue, in that order.
    Image img;
    ASSERT_TRUE(readPpm(s.root / "win.ppm", img)) << s.log();
    ASSERT_EQ(img.w, 1280);
    int red = -1, green = -1, blue = -1;
    for (int y = 0; y < img.h; ++y) {
        const uint32_t c = img.at(416, y);
        if (c == 0xEE0000 && red < 0) red = y;
        if (c == 0x00EE00 && green < 0) green = y;
        if (c == 0x0000EE && blue < 0) blue = y;
    }
    ASSERT_GT(red, 0) << "no red band in the window";
    // The sandbox has no icon font, so the toolbar's buttons carry their words ("Floppies",
    // "Configuration", "Switch to kiosk mode (F8)", ...) and reach far along the bar instead of
    // ending, with the volume slider, within the first few hundred pixels.
    EXPECT_NE(s.log().find("[main] icon font "), std::string::npos) << s.log();
    EXPECT_GT(countIn(img, 19, 50, 500, 700, buttonBlue), 400);
    EXPECT_GT(green, red);
    EXPECT_GT(blue, green);
    // 40 ST lines per band shown at twice their height and some zoom: bands are equally tall.
    EXPECT_NEAR(green - red, blue - green, 2);
    EXPECT_GE(green - red, 40);
    // The picture keeps its shape in the docked window: under it, above the status bar, the
    // screen window's own background.
    EXPECT_EQ(img.at(416, 815), 0x0F0F0Fu);
}

// A window that stood still for a while must still show the next picture: the pattern ROM's
// colour variant holds one background colour for 64 frames, then the next. Window shots, taken
// every 16 frames, see the colours one after the other in their order, on the desktop and in the
// kiosk (where nothing else in the window moves). Each shot notes the frames reported before and
// after it, so that a shot the host's load slowed down is held to the frames it may show.
TEST(Window, StillPictureShowsEachChangeInTurn) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const uint32_t kCycle[] = {0xEEEE00, 0x00EEEE, 0xEE00EE};
    for (const char* mode : {"", "--kiosk "}) {
        SCOPED_TRACE(mode);
        Sandbox s;
        std::ofstream(s.cfg) << "showHex=0\nshowCpu=0\nshowCfg=0\nshowFloppy=0\n";
        ASSERT_EQ(s.run(std::string("\"$VARKO\" ") + mode + "--run-frames 3000 " + std::string(VARKO_COLOURS_ROM) + " > out.txt &\n" +
                            "pid=$!\n" + kWaitForStartUp +
                            "lastframe() { awk '$1 == \"[signal]\" { f = $5 } END { print f + 0 }' out.txt; }\n"
                            "frame 1\nf0=$(lastframe)\n"
                            "for i in $(seq 20); do frame $((f0 + 16 * i)) || break; b=$(lastframe);"
                            " import -window root -depth 8 w$i.ppm; echo $i $b $(lastframe) >> shots.txt; done\n"
                            "kill -TERM $pid\nwait $pid",
                        kPassSignal),
                  0)
            << s.log();
        // The colour of each shot: the one of the three that most of the middle column shows.
        struct Shot {
            int colour, before, after;
        };
        std::vector<Shot> shots;
        std::istringstream lines(slurp(s.root / "shots.txt"));
        for (int i, before, after; lines >> i >> before >> after;) {
            Image img;
            ASSERT_TRUE(readPpm(s.root / ("w" + std::to_string(i) + ".ppm"), img));
            int count[3] = {};
            for (int y = 0; y < img.h; ++y)
                for (int k = 0; k < 3; ++k) count[k] += img.at(416, y) == kCycle[k];
            const int k = int(std::max_element(count, count + 3) - count);
            shots.push_back({count[k] > 100 ? k : -1, before, after});
        }
        ASSERT_EQ(shots.size(), 20u) << s.log();
        // Frame F shows colour ((F - start) / 64) mod 3 for the frame the ROM started its count
        // at; a shot shows one of the frames from the last one reported before it to the last one
        // reported after it, give or take a pass. Some start fits every shot, and the shots saw
        // each colour: the window followed the picture, whichever frames the host's load let the
        // shots fall on.
        constexpr int kSlack = 8, kPhase = 64;
        bool fits = false;
        for (int start = 0; start < 3 * kPhase && !fits; ++start) {
            fits = true;
            for (const Shot& shot : shots) {
                bool shown = shot.colour < 0;
                for (int f = shot.before - kSlack; f <= shot.after + kSlack && !shown; ++f)
                    shown = (f - start + 300 * kPhase) / kPhase % 3 == shot.colour;
                fits = fits && shown;
            }
        }
        std::set<int> colours;
        std::string seen;
        for (const Shot& shot : shots) {
            if (shot.colour >= 0) colours.insert(shot.colour);
            seen += std::to_string(shot.colour) + "@" + std::to_string(shot.before) + "-" + std::to_string(shot.after) + " ";
        }
        EXPECT_TRUE(fits) << "a shot showed a colour its frames did not: " << seen;
        EXPECT_EQ(colours.size(), 3u) << "the window did not follow the picture's changes: " << seen;
    }
}

namespace {
// The log the pattern ROM draws: (VBL count, byte) words in plane 0 of display lines 0-9.
std::vector<std::pair<int, int>> readKeyLog(const Image& img) {
    std::vector<std::pair<int, int>> log;
    for (int k = 0; k < 200; ++k) {
        const int y = 29 + k / 20, x0 = 48 + (k % 20) * 16;
        unsigned word = 0;
        for (int b = 0; b < 16; ++b) word = word << 1 | unsigned(img.at(x0 + b, y) == 0xEEEEEE);
        if (word == 0) break;
        log.emplace_back(int(word >> 8), int(word & 0xFF));
    }
    return log;
}
int firstFrameOf(const std::vector<std::pair<int, int>>& log, int byte) {
    for (const auto& [frame, b] : log)
        if (b == byte) return frame;
    return -1;
}
}  // namespace

TEST(HarnessRun, ScriptedKeysReachTheRomInTheirFrames) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 24 --scancode-at 10 1e,30 --shot k.ppm " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0)
        << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "k.ppm", img));
    const auto log = readKeyLog(img);
    const int aDown = firstFrameOf(log, 0x1E), aUp = firstFrameOf(log, 0x9E);
    const int bDown = firstFrameOf(log, 0x30), bUp = firstFrameOf(log, 0xB0);
    ASSERT_GE(aDown, 0) << "A never arrived";
    // The ROM counts VBLs from the first one it takes, so frame 10 is VBL 10 or 11.
    EXPECT_GE(aDown, 10);
    EXPECT_LE(aDown, 11);
    EXPECT_EQ(aUp - aDown, 2);
    EXPECT_EQ(bDown - aDown, 4);
    EXPECT_EQ(bUp - aDown, 6);
}

TEST(HarnessRun, ScriptedMouseAndJoystickReachTheKeyboardProcessor) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 30 --mouse-at 4 R1. --joy-at 16 0x181 --shot m.ppm " + std::string(VARKO_PATTERN_ROM),
                    kUnpaced),
              0)
        << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "m.ppm", img));
    const auto log = readKeyLog(img);
    bool mouse = false, joy = false;
    for (size_t i = 0; i + 2 < log.size(); ++i)
        mouse = mouse || (log[i].second == 0xF9 && log[i + 1].second == 8 && log[i + 2].second == 0);
    for (size_t i = 0; i + 1 < log.size(); ++i)
        joy = joy || (log[i].second == 0xFF && (log[i + 1].second & 0x01));
    EXPECT_TRUE(mouse) << "no relative mouse packet with the left button and 8 pixels right";
    EXPECT_TRUE(joy) << "no joystick 1 report with up held";
}

TEST(StartUp, UnknownMemIsReportedAndTheSizeInUseIsPrinted) {
    NEED_XVFB();
    Sandbox s;
    std::ofstream(s.cfg) << "mem=3m\n";
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 1 " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("[config] unknown mem \"3m\" → 512k (valid: 256k, 512k, 1m, 2m, 4m)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" | RAM: 512k\n"), std::string::npos) << log;
}

// Run as <project>/build/app/varko from an unrelated folder, the program finds the ROM and the
// fonts in the project's roms/ and fonts/ beside the build folder.
TEST(StartUp, DataFoldersBesideTheBuildFolderAreFoundFromAnotherFolder) {
    NEED_XVFB();
    Sandbox s;
    fs::create_directories(s.root / "build" / "app");
    fs::create_directories(s.root / "roms");
    fs::create_directories(s.root / "fonts");
    fs::create_directories(s.root / "elsewhere" / "deeper");
    fs::copy_file(VARKO_EXE, s.root / "build" / "app" / "varko");
    fs::copy_file(VARKO_PATTERN_ROM, s.root / "roms" / "etos192us.img");
    // Any TrueType font stands in for the icon font: only whether it is found matters here.
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const bool fonts = fs::exists(dejavu);
    if (fonts) fs::copy_file(dejavu, s.root / "fonts" / "fa-solid-900.ttf");
    ASSERT_EQ(s.run("cd elsewhere/deeper\n../../build/app/varko --run-frames 1", kUnpaced), 0) << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("[Bus] TOS loaded: " + (s.root / "build" / "app").string() + "/../../roms/etos192us.img"),
              std::string::npos)
        << log;
    if (fonts) {
        EXPECT_EQ(log.find("icon font"), std::string::npos) << log;
    }
}

// `cmake --install` into an empty prefix: the installed program finds its icon font beside bin/,
// so the toolbar's buttons are pictograms and end, with the volume slider, well before the
// middle of the bar (with words they reach across it).
TEST(Install, AnInstalledCopyShowsItsToolbarInPictograms) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    if (!fs::exists(VARKO_ICON_FONT)) GTEST_SKIP() << VARKO_ICON_FONT << " is absent (scripts/setup fetches it)";
    Sandbox s;
    const fs::path prefix = s.root / "prefix";
    const std::string install = "'" + std::string(VARKO_CMAKE) + "' --install '" + VARKO_BUILD_DIR + "' --prefix '" +
                                prefix.string() + "' > '" + (s.root / "install.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << slurp(s.root / "install.txt");
    EXPECT_TRUE(fs::exists(prefix / "fonts" / "fa-solid-900.ttf")) << slurp(s.root / "install.txt");
    std::ofstream(prefix / "varko.cfg") << "showHex=0\nshowCpu=0\nshowCfg=0\nshowFloppy=0\n";
    ASSERT_EQ(s.run("prefix/bin/varko --run-frames 500 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n"
                    kWaitForStartUp "frame 10 && passes 2 && import -window root -depth 8 win.ppm\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    EXPECT_EQ(s.log().find("icon font"), std::string::npos) << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "win.ppm", img)) << s.log();
    EXPECT_LT(countIn(img, 19, 50, 500, 700, buttonBlue), 40);
}

// Settings the machine cannot take are reported once: the start saves the values in force, and
// the next start reads them without a warning.
TEST(StartUp, InvalidSettingsAreSavedAsTheValuesInForce) {
    NEED_XVFB();
    Sandbox s;
    std::ofstream(s.cfg) << "machine=ZZZ\nmem=14m\naudio_latency_ms=-2147483648\n";
    const std::string run = "\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                            "kill -TERM $pid\nwait $pid";
    ASSERT_EQ(s.run(run), 0) << s.log();
    EXPECT_NE(s.log().find("[config] unknown machine \"ZZZ\" → st (valid: st, megast, ste, megaste)\n"),
              std::string::npos)
        << s.log();
    const std::string cfg = slurp(s.cfg);
    EXPECT_NE(cfg.find("\nmachine=st\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nmem=512k\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\naudio_latency_ms=20\n"), std::string::npos) << cfg;
    ASSERT_EQ(s.run(run), 0) << s.log();
    EXPECT_EQ(s.log().find("[config] unknown"), std::string::npos) << s.log();
}

// The UI layout file belongs beside the settings file, not in the folder the program was started
// from: written there at the end of a run and read from there by the next one.
TEST(StartUp, LayoutFileLivesBesideTheSettingsFile) {
    NEED_XVFB();
    Sandbox s;
    fs::create_directories(s.root / "elsewhere");
    const std::string run = "cd elsewhere\n\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n"
                            kWaitForStartUp "passes 3\nkill -TERM $pid\nwait $pid";
    ASSERT_EQ(s.run(run, kPassSignal), 0) << s.log();
    EXPECT_TRUE(fs::exists(s.cfg)) << s.log();
    EXPECT_FALSE(fs::exists(s.root / "elsewhere" / "imgui.ini"));
    std::string layout = slurp(s.root / "imgui.ini");
    const auto size = layout.find("[Varko][Window]\nSize=1280,860\n");
    ASSERT_NE(size, std::string::npos) << layout;
    layout.replace(size, 31, "[Varko][Window]\nSize=1100,800\n");
    std::ofstream(s.root / "imgui.ini") << layout;
    ASSERT_EQ(s.run(run, kPassSignal), 0) << s.log();
    EXPECT_NE(slurp(s.root / "imgui.ini").find("[Varko][Window]\nSize=1100,800\n"), std::string::npos);
}

// The GEMDOS folder's stub needs the cartridge port, so a configured cartridge image gives way
// to the folder mounted as drive C.
TEST(StartUp, GemdosFolderDisplacesTheCartridge) {
    NEED_XVFB();
    Sandbox s;
    std::ofstream(s.root / "c.img", std::ios::binary) << std::string(1024, '\0');
    fs::create_directories(s.root / "folder");
    std::ofstream(s.cfg) << "cart=c.img\ngemdos=folder\n";
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 1 " + std::string(VARKO_PATTERN_ROM), kUnpaced), 0) << s.log();
    const std::string log = s.log();
    const auto ignored = log.find("[main] cartridge ignored: incompatible with GEMDOS HD\n");
    ASSERT_NE(ignored, std::string::npos) << log;
    EXPECT_NE(log.find("[gemdos] HDD GEMDOS : C: <-> ", ignored), std::string::npos) << log;
}

namespace {
// Red and green pixels, as the status line draws a failure and good news, in the window's bottom
// left corner, softened at the glyph edges.
std::pair<int, int> statusLineColours(const Image& img) {
    int red = 0, green = 0;
    for (int y = 860 - 80; y < 860; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint32_t c = img.at(x, y);
            const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            red += r > 160 && r > g + 60 && r > b + 60;
            green += g > 160 && g > r + 60 && g > b + 40;
        }
    return {red, green};
}
}  // namespace

// The status line is drawn in the host window, not in the ST picture: window shots taken after
// the load has been tried show the outcome at the bottom left while it lasts.
TEST(Window, StatusLineShowsTheOutcomeOfF7) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 300 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "passes 2\nxdotool mousemove 640 400 key F7\nwaitline log.txt '[state] load'\n"
                    "for i in 1 2; do passes 2; import -window root -depth 8 win$i.ppm; done\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    EXPECT_NE(s.log().find("[state] load FAILED ← "), std::string::npos) << s.log();
    // A failure's red (1.0, 0.35, 0.3), softened at the glyph edges, in the window's bottom-left
    // corner, and none of the green that good news is drawn in.
    int most = 0, greenest = 0;
    for (int i = 1; i <= 2; ++i) {
        Image img;
        if (!readPpm(s.root / ("win" + std::to_string(i) + ".ppm"), img)) continue;
        const auto [red, green] = statusLineColours(img);
        most = std::max(most, red);
        greenest = std::max(greenest, green);
    }
    EXPECT_GE(most, 30);
    EXPECT_LT(greenest, 30);
    // The message stands above the status bar, whose first fields (model, RAM, TOS) still read.
    Image img;
    ASSERT_TRUE(readPpm(s.root / "win1.ppm", img));
    const int bar = 860 - 37;
    const auto red = [](int r, int g, int b) { return r > 160 && r > g + 60 && r > b + 60; };
    EXPECT_GE(countIn(img, 780, bar, 0, 400, red), 30);
    EXPECT_EQ(countIn(img, bar, 860, 0, 160, red), 0);
    EXPECT_GT(countIn(img, bar, 860, 0, 160, lightText), 40);
}


// A first start, with no settings file and no MT-32 ROM folder, has the MT-32 on only by its
// default: its absence is told on the console, not as a red failure on the status line. Once the
// user has asked for it in varko.cfg, the same absence is a failure, in red.
TEST(Window, FirstStartWithoutMt32RomsShowsNoFailure) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "midi_out_mt32=1 in varko.cfg" : "fresh start");
        Sandbox s;
        if (asked) std::ofstream(s.cfg) << "midi_out_mt32=1\n";
        ASSERT_EQ(s.run("\"$VARKO\" --run-frames 300 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n"
                        kWaitForStartUp "passes 2\nimport -window root -depth 8 win.ppm\nwait $pid",
                        kPassSignal),
                  0)
            << s.log();
        EXPECT_NE(s.log().find("[mt32] MT-32 off: no ROM folder: roms/mt32"), std::string::npos) << s.log();
        Image img;
        ASSERT_TRUE(readPpm(s.root / "win.ppm", img));
        const auto red = [](int r, int g, int b) { return r > 160 && r > g + 60 && r > b + 60; };
        const int bar = 860 - 37;
        if (asked) EXPECT_GE(countIn(img, 780, bar, 0, 400, red), 30);
        else EXPECT_EQ(countIn(img, 780, bar, 0, 400, red), 0);
    }
}

// With the settings folder out of reach (under a folder that even root cannot write in), the
// start-up save fails: the window says so at once in red, and still says it well after the 120
// passes of a short text, since a long text takes longer to read. The layout beside the settings
// fails for the same cause and adds nothing; at the quit the console has said each once.
TEST(Window, SettingsThatCannotBeSavedAreToldInTheWindow) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string unmakeable = unmakeableFolder("varko-settings");
    if (unmakeable.empty()) GTEST_SKIP() << "a folder under /sys could be made here";
    Sandbox s;
    // Not the folder above the program's either: its write test finds a folder in its file's place.
    fs::create_directories(s.root / ".varko-write-test");
    ASSERT_EQ(s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "passes 2\nimport -window root -depth 8 early.ppm\n"
                    "passes 200\nimport -window root -depth 8 late.ppm\n"
                    "kill -TERM $pid\nwait $pid",
                    kPassSignal " XDG_CONFIG_HOME=" + unmakeable),
              0)
        << s.log();
    const std::string log = s.log();
    const std::string cfgLine = "[cfg] cannot write (" + unmakeable + "/varko/varko.cfg): its folder could not be made: ";
    ASSERT_NE(log.find(cfgLine), std::string::npos) << log;
    EXPECT_EQ(log.find(cfgLine, log.find(cfgLine) + 1), std::string::npos) << log;
    const std::string layoutLine = "[main] layout NOT saved (" + unmakeable + "/varko/imgui.ini): ";
    ASSERT_NE(log.find(layoutLine), std::string::npos) << log;
    EXPECT_EQ(log.find(layoutLine, log.find(layoutLine) + 1), std::string::npos) << log;
    for (const char* shot : {"early.ppm", "late.ppm"}) {
        Image img;
        ASSERT_TRUE(readPpm(s.root / shot, img)) << shot;
        const auto [red, green] = statusLineColours(img);
        EXPECT_GE(red, 30) << shot;
        EXPECT_LT(green, 30) << shot;
    }
}


// Started as a kiosk, the ST picture fills the window; F8 brings the desktop with its menu bar,
// toolbar and status bar, and the machine runs on from where it was.
TEST(Window, KioskPictureThenF8ShowsTheDesktopBars) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    // The tool windows closed: the bars are looked for where nothing covers them.
    std::ofstream(s.cfg) << "showHex=0\nshowCpu=0\nshowCfg=0\nshowFloppy=0\n";
    // Each shot waits for the window to have shown its state: the picture's first frames, then the
    // passes after the switch, which change the window's size and place.
    ASSERT_EQ(s.run("\"$VARKO\" --kiosk --run-frames 700 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "frame 10\npasses 2\nimport -window root -depth 8 kiosk.ppm\n"
                    "xdotool key F8\nwaitline log.txt DESKTOP\npasses 10\nimport -window root -depth 8 desk.ppm\n"
                    "wait $pid",
                    kPassSignal),
              0)
        << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("[kiosk] switched \xE2\x86\x92 DESKTOP\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("state restore failed"), std::string::npos) << log;
    EXPECT_EQ(slurp(s.root / "out.txt").find("capture/release mouse"), std::string::npos);

    Image kiosk, desk;
    ASSERT_TRUE(readPpm(s.root / "kiosk.ppm", kiosk));
    ASSERT_TRUE(readPpm(s.root / "desk.ppm", desk));
    // The 320 display columns zoomed to the whole 1280-pixel width: a red row from edge to edge.
    bool wide = false;
    for (int y = 0; y < kiosk.h && !wide; ++y)
        wide = kiosk.at(8, y) == 0xEE0000 && kiosk.at(640, y) == 0xEE0000 && kiosk.at(1270, y) == 0xEE0000;
    EXPECT_TRUE(wide) << "no red band across the whole kiosk window";
    EXPECT_EQ(countIn(kiosk, 0, 20, 0, 1280, menuBarGrey), 0);

    // Menu bar: its grey with the menus' light text; toolbar: the blue of its buttons below it;
    // status bar: the light text of its fields along the window's bottom.
    // Back on the desktop the 1280 x 860 window is centred on the screen (there is no window manager).
    int top = 0;
    while (top < desk.h && !menuBarGrey(int(desk.at(1000, top) >> 16), int(desk.at(1000, top) >> 8 & 0xFF),
                                        int(desk.at(1000, top) & 0xFF)))
        ++top;
    ASSERT_LT(top, desk.h - 860) << "no menu bar";
    EXPECT_NEAR(top, (1024 - 860) / 2, 2);
    EXPECT_GT(countIn(desk, top, top + 19, 0, 1280, menuBarGrey), 1280 * 10);
    EXPECT_GT(countIn(desk, top, top + 19, 0, 400, lightText), 60);
    EXPECT_GT(countIn(desk, top + 19, top + 50, 0, 300, buttonBlue), 400);
    EXPECT_GT(countIn(desk, top + 860 - 28, top + 860, 0, 700, lightText), 100);
    EXPECT_LT(countIn(desk, top + 860 - 28, top + 860, 900, 1280, lightText), 10);
}

namespace {
// The notices' red title text.
bool noticeRed(int r, int g, int b) { return r > 200 && g > 60 && g < 120 && b > 50 && b < 110; }
}  // namespace

// Without a TOS image, or with an image that is none, the console and the window say what is
// wrong and what to do, not only that the machine froze.
TEST(StartUp, MissingOrBadTosIsExplainedInTheConsoleAndTheWindow) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* rom;
        const char* line;
    };
    const Case kCases[] = {{"", "[main] No TOS image could be loaded from roms/etos192us.img.\n[main] Looked in:\n"},
                           {"ff.img", "ff.img does not look like a TOS image (no TOS header)"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rom);
        Sandbox s;
        std::ofstream(s.root / "ff.img", std::ios::binary) << std::string(1024, '\xFF');
        // Shots after the window's first passes have been shown.
        ASSERT_EQ(s.run(std::string("\"$VARKO\" --kiosk --run-frames 600 ") + c.rom + " > out.txt &\npid=$!\n" +
                            kWaitForStartUp + "for i in 1 2; do passes 3; import -window root -depth 8 k$i.ppm; done\n" +
                            "wait $pid",
                        kPassSignal),
                  0)
            << s.log();
        EXPECT_NE(s.log().find(c.line), std::string::npos) << s.log();
        int red = 0, text = 0;
        for (int i = 1; i <= 2; ++i) {
            Image img;
            if (!readPpm(s.root / ("k" + std::to_string(i) + ".ppm"), img)) continue;
            red = std::max(red, countIn(img, 0, 40, 0, 1280, noticeRed));
            // The explanation is plain text under the title (the halt notice's own lines are coloured or grey).
            text = std::max(text, countIn(img, 25, 140, 0, 1280, lightText));
        }
        EXPECT_GT(red, 40);
        EXPECT_GT(text, 100);
    }
}

namespace {
struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
};
// The windows' places as the UI layout file keeps them.
std::map<std::string, Placed> layoutWindows(const std::string& text) {
    std::map<std::string, Placed> out;
    std::istringstream in(text);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("[Window][", 0) == 0) name = line.substr(9, line.size() - 10);
        else if (line.rfind("[", 0) == 0) name.clear();
        else if (!name.empty()) {
            std::sscanf(line.c_str(), "Pos=%d,%d", &out[name].x, &out[name].y);
            std::sscanf(line.c_str(), "Size=%d,%d", &out[name].w, &out[name].h);
        }
    }
    return out;
}
}  // namespace

namespace {
// The dock node each window of the layout file is docked in (0 for none).
std::map<std::string, unsigned> dockIds(const std::string& text) {
    std::map<std::string, unsigned> out;
    std::istringstream in(text);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("[Window][", 0) == 0) name = line.substr(9, line.size() - 10), out[name] = 0;
        else if (line.rfind("[", 0) == 0) name.clear();
        else if (!name.empty()) std::sscanf(line.c_str(), "DockId=0x%X", &out[name]);
    }
    return out;
}

// The default layout's areas and their windows, as the layout file and the shot show them: the
// windows of an area docked together, each area in its own node, and the open ones where the
// table puts them in the window's work area (between the toolbar and the status bar).
void expectDefaultLayout(const std::string& ini, int width) {
    const char* const areas[4][4] = {{"Atari ST Screen"},
                                     {"\xEF\x86\x88 Debugger"},
                                     {"\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies"},
                                     {"CPU 68000", "Memory (hex)", "Joystick", "CRT Effects"}};
    const auto ids = dockIds(ini);
    std::set<unsigned> nodes;
    for (const auto& area : areas) {
        ASSERT_TRUE(ids.count(area[0])) << area[0] << "\n" << ini;
        const unsigned node = ids.at(area[0]);
        EXPECT_NE(node, 0u) << area[0];
        nodes.insert(node);
        for (const char* name : area)
            if (name) {
                EXPECT_EQ(ids.count(name) ? ids.at(name) : 1u, node) << name << " beside " << area[0];
            }
    }
    EXPECT_EQ(nodes.size(), 4u) << ini;
    const auto placed = layoutWindows(ini);
    const Placed screen = placed.at("Atari ST Screen"), cfg = placed.at("\xEF\x80\x93 Configuration");
    const Placed cpu = placed.at("CPU 68000");
    // The right column: 30 % of the width, or more where a memory window's rows need it.
    EXPECT_EQ(screen.x, 0);
    EXPECT_LE(screen.x + screen.w, width * 0.70 + 4);
    EXPECT_GE(screen.x + screen.w, width * 0.55);
    EXPECT_NEAR(cfg.x, screen.x + screen.w, 4);
    EXPECT_NEAR(cfg.x + cfg.w, width, 1);
    EXPECT_EQ(cfg.y, screen.y);
    EXPECT_NEAR(cpu.y, cfg.y + cfg.h, 4);
    EXPECT_EQ(cpu.x, cfg.x);
}

// The layout file's text with the splitter between the main area and the right column moved by
// `dx` pixels: the sizes of the dock space's two parts.
std::string movedSplitter(std::string ini, int dx) {
    const size_t space = ini.find("DockSpace");
    unsigned root = 0;
    if (space == std::string::npos || std::sscanf(ini.c_str() + space, "DockSpace ID=0x%X", &root) != 1) return ini;
    char parent[32];
    std::snprintf(parent, sizeof parent, "Parent=0x%08X", root);
    size_t at = space;
    for (int i = 0; i < 2; ++i) {
        at = ini.find(parent, at + 1);
        if (at == std::string::npos) return ini;
        at = ini.find("SizeRef=", at);
        int w = 0, h = 0;
        std::sscanf(ini.c_str() + at, "SizeRef=%d,%d", &w, &h);
        const size_t end = ini.find_first_of(" \n", at);
        ini.replace(at, end - at, "SizeRef=" + std::to_string(w + (i == 0 ? dx : -dx)) + "," + std::to_string(h));
    }
    return ini;
}
}  // namespace

// While the machine runs, the CPU window keeps showing its registers as they move: its own changes
// are drawn a few times a second. The pattern ROM counts the frames in D7, so the window shows
// another value at each drawing; shots from frame 40 to frame 310, over more than four seconds
// however fast the host runs, cannot all show the same one.
TEST(Window, CpuWindowFollowsTheRunningMachine) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "frame 10\nfor i in $(seq 10); do frame $((10 + 30 * i));"
                    " import -window root -depth 8 c$i.ppm; done\nkill -TERM $pid\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    const auto placed = layoutWindows(slurp(s.root / "imgui.ini"));
    ASSERT_TRUE(placed.count("CPU 68000")) << slurp(s.root / "imgui.ini");
    const Placed& cpu = placed.at("CPU 68000");
    std::set<std::vector<uint32_t>> shown;
    for (int i = 1; i <= 10; ++i) {
        Image img;
        ASSERT_TRUE(readPpm(s.root / ("c" + std::to_string(i) + ".ppm"), img));
        std::vector<uint32_t> window;
        for (int y = cpu.y; y < std::min(cpu.y + cpu.h, img.h); ++y)
            for (int x = cpu.x; x < std::min(cpu.x + cpu.w, img.w); ++x) window.push_back(img.at(x, y));
        shown.insert(window);
    }
    EXPECT_GE(shown.size(), 2u) << "the CPU window stood still while the machine ran";
}

namespace {
bool bluish(uint32_t c) {
    const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return b > 60 && b > r + 30 && b >= g;
}
// Text, plain or disabled: light grey to white.
bool texty(uint32_t c) {
    const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > 110 && std::abs(r - g) < 12 && std::abs(r - b) < 12;
}
// The highlighted row of the configuration window's page list: the first band of bluish pixels
// below the presets in column x; its top and height, or -1.
std::pair<int, int> selectedRow(const Image& img, int x, int fromY, int toY) {
    int top = -1;
    for (int y = fromY; y < toY; ++y) {
        const bool in = bluish(img.at(x, y));
        if (in && top < 0) top = y;
        if (!in && top >= 0) return {top, y - top};
    }
    return {-1, -1};
}
}  // namespace

// The configuration window opens each page in turn from its page list (clicked with the mouse);
// each page shows controls of its own in the page area.
TEST(Window, ConfigurationPagesOpenAndShowTheirControls) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    // Without the dock layout the window opens at its first-use place, at the left.
    std::ofstream(s.cfg) << "showFloppy=0\nshowHex=0\nshowCpu=0\ndock=0\n";
    fs::create_directories(s.root / "carts");
    std::ofstream(s.root / "carts" / "game.rom") << "x";
    fs::create_directories(s.root / "roms");
    std::ofstream(s.root / "roms" / "etos192us.img") << "x";
    // The first shot is read here to find the page list; the script then clicks the rows it is
    // given, and each page's shot is taken once the program has reported that page and shown the
    // passes after it. Each shot is noted in shots.txt when it is complete.
    int rc = -1;
    std::atomic<bool> over{false};
    std::thread run([&] {
        rc = s.run("\"$VARKO\" --run-frames 4000 " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                   "page 0 && passes 3 && import -window root -crop 640x620+0+0 -depth 8 first.ppm\n"
                   "echo first >> shots.txt\nwaitline clicks.txt end\n"
                   "n=0\nwhile read x y; do [ \"$x\" = end ] && break; n=$((n+1)); xdotool mousemove $x $y; passes 2;"
                   " xdotool click 1; page $((n-1)) && passes 2 &&"
                   " import -window root -crop 640x620+0+0 -depth 8 page$n.ppm || break; echo page $n >> shots.txt;"
                   " done < clicks.txt\n"
                   "kill -KILL $pid\nwait $pid\nexit 0",
                   kPassSignal);
        over = true;
    });
    // The window opens at its first-use place; its page list starts under the presets.
    constexpr int kListX = 200, kPageX0 = 250, kPageX1 = 600;
    Image img;
    int top = -1, pitch = -1;
    const bool first = waitForLine(s.root / "shots.txt", "first", over) && readPpm(s.root / "first.ppm", img);
    if (first) std::tie(top, pitch) = selectedRow(img, kListX, 110, 600);
    {
        std::ofstream clicks(s.root / "clicks.txt.part");
        for (int page = 0; page < 14 && top >= 0; ++page) clicks << kListX << ' ' << top + page * pitch + pitch / 2 << '\n';
        clicks << "end\n";
    }
    fs::rename(s.root / "clicks.txt.part", s.root / "clicks.txt");
    std::vector<Image> pages(14);
    std::vector<bool> seen(14, false);
    for (int page = 0; page < 14 && top >= 0; ++page) {
        const std::string n = std::to_string(page + 1);
        if (!waitForLine(s.root / "shots.txt", "page " + n + "\n", over) || !readPpm(s.root / ("page" + n + ".ppm"), pages[size_t(page)]))
            break;
        seen[size_t(page)] = selectedRow(pages[size_t(page)], kListX, 110, 600).first == top + page * pitch;
    }
    run.join();
    ASSERT_TRUE(first) << s.log();
    ASSERT_GT(top, 0) << "no highlighted page row";
    ASSERT_GE(pitch, 12);
    ASSERT_EQ(rc, 0) << s.log();

    std::set<uint64_t> looks;
    for (int page = 0; page < 14; ++page) {
        const Image& pic = pages[size_t(page)];
        // The clicked row is the highlighted one.
        EXPECT_TRUE(seen[size_t(page)]) << "page " << page << " never showed its row highlighted";
        if (!seen[size_t(page)]) continue;
        int controls = 0, text = 0;
        uint64_t hash = 1469598103934665603ull;
        for (int y = top; y < top + 20 * pitch; ++y)
            for (int x = kPageX0; x < kPageX1; ++x) {
                const uint32_t c = pic.at(x, y);
                controls += bluish(c);
                text += texty(c);
                hash = (hash ^ c) * 1099511628211ull;
            }
        EXPECT_GT(controls, 40) << "page " << page;
        EXPECT_GT(text, 40) << "page " << page;
        EXPECT_TRUE(looks.insert(hash).second) << "page " << page << " looks like another";
    }
}

namespace {
// The runs of columns that hold light text in a band of rows, joined across gaps narrower than
// `gap`: the labels of a menu bar, left and right edge each.
std::vector<std::pair<int, int>> textRuns(const Image& img, int y0, int y1, int x0, int x1, int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(0, x0); x < std::min(img.w, x1); ++x) {
        if (countIn(img, y0, y1, x, x + 1, lightText) == 0) continue;
        if (!runs.empty() && x - runs.back().second <= gap) runs.back().second = x;
        else runs.emplace_back(x, x);
    }
    return runs;
}
// The same down a band of columns: the text lines of a menu, top and bottom row each.
std::vector<std::pair<int, int>> textLines(const Image& img, int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> lines;
    for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y) {
        if (countIn(img, y, y + 1, x0, x1, lightText) == 0) continue;
        if (!lines.empty() && y - lines.back().second <= 2) lines.back().second = y;
        else lines.emplace_back(y, y);
    }
    return lines;
}
bool pcGreen(int r, int g, int b) { return g > 200 && r > 70 && r < 140 && b > 90 && b < 170; }

// Where to click, found in the window's shot before the click; false when it is not there.
using ClickFinder = std::function<bool(const Image&, int& x, int& y)>;

// A menu bar's label (0 Machine, 1 Display, 2 Windows, 3 Help), and an entry of the menu open
// under it (its text line, from 0).
ClickFinder menuLabel(int label) {
    return [label](const Image& img, int& x, int& y) {
        const auto labels = textRuns(img, 2, 18, 0, 500, 10);
        if (int(labels.size()) <= label) return false;
        x = (labels[size_t(label)].first + labels[size_t(label)].second) / 2, y = 10;
        return true;
    };
}
ClickFinder menuEntry(int label, int entry) {
    return [label, entry](const Image& img, int& x, int& y) {
        const auto labels = textRuns(img, 2, 18, 0, 500, 10);
        if (int(labels.size()) <= label) return false;
        const auto entries = textLines(img, labels[size_t(label)].first, labels[size_t(label)].first + 120, 22, 400);
        if (int(entries.size()) <= entry) return false;
        x = labels[size_t(label)].first + 40, y = (entries[size_t(entry)].first + entries[size_t(entry)].second) / 2;
        return true;
    };
}

// Runs the program on `rom` and clicks as a user does, each click found in the shot before it.
// Once the clicks are done and `wait` has been met, the window's shot goes into `img` and the
// program is stopped, which writes its layout file; false when a click or the shot could not be
// made.
bool clickThrough(Sandbox& s, const std::string& rom, const std::vector<ClickFinder>& clicks,
                  const std::string& wait, int width, int height, Image& img) {
    const int n = int(clicks.size());
    // A run before this one in the same sandbox left its shots and their list: none may stand for
    // this run's.
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& e : fs::directory_iterator(s.root, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("shot", 0) == 0 || name.rfind("click", 0) == 0 || name == "final.ppm") stale.push_back(e.path());
    }
    for (const fs::path& p : stale) fs::remove(p, ec);
    // The window lies at the display's top-left corner (there is no window manager).
    const std::string shot = "import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
                             "+0+0 -depth 8 ";
    int rc = -1;
    std::atomic<bool> over{false};
    std::thread run([&] {
        rc = s.run("\"$VARKO\" " + rom + " > out.txt &\npid=$!\n" kWaitForStartUp "frame 5 && passes 3\n" + shot +
                       "shot0.ppm\necho shot0 >> shots.txt\n"
                       "n=0\nwhile [ $n -lt " + std::to_string(n) + " ]; do n=$((n+1)); k=0\n"
                       "  while waitline click$n.txt end && read x y < click$n.txt && [ \"$x\" = again ]; do k=$((k+1));"
                       " rm -f click$n.txt; passes 3; " + shot + "shot$((n-1))-$k.ppm; echo shot$((n-1))-$k >> shots.txt; done\n"
                       "  [ -f click$n.txt ] || break\n"
                       "  xdotool mousemove $x $y; passes 2; xdotool click 1;"
                       " passes 3; " + shot + "shot$n.ppm; echo shot$n >> shots.txt; done\n" +
                       wait + " && passes 3 && " + shot + "final.ppm\n"
                       "echo final >> shots.txt\nkill -TERM $pid\nwait $pid",
                   kPassSignal);
        over = true;
    });
    // A loaded host may show a click's effect a few passes late (a menu still open, a window not
    // yet drawn): a click not found in a shot is looked for again in later shots, a few times.
    constexpr int kLooks = 6;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        int x = -1, y = -1;
        bool found = false;
        // After a click that was not found the rest go nowhere, so that the run ends soon.
        for (int look = 0; look < (ok ? kLooks : 1) && !found; ++look) {
            const std::string before = "shot" + std::to_string(i) + (look ? "-" + std::to_string(look) : "");
            found = ok && waitForLine(s.root / "shots.txt", before, over) &&
                    readPpm(s.root / (before + ".ppm"), img) && clicks[size_t(i)](img, x, y);
            const fs::path part = s.root / ("click" + std::to_string(i + 1) + ".txt.part");
            if (found || !ok || look + 1 == kLooks) std::ofstream(part) << x << ' ' << y << "\nend\n";
            else std::ofstream(part) << "again\nend\n";
            fs::rename(part, s.root / ("click" + std::to_string(i + 1) + ".txt"));
        }
        ok = ok && found;
    }
    ok = ok && waitForLine(s.root / "shots.txt", "final", over) && readPpm(s.root / "final.ppm", img);
    run.join();
    return ok && rc == 0;
}

// Starts the program on `rom`, shows a few passes and quits, which writes the layout file a later
// start restores.
bool startAndQuit(Sandbox& s, const std::string& rom, const std::string& wait = "frame 5") {
    return s.run("\"$VARKO\" " + rom + " > out.txt &\npid=$!\n" kWaitForStartUp + wait +
                     " && passes 3\nkill -TERM $pid\nwait $pid",
                 kPassSignal) == 0;
}

// Starts the program on the pattern ROM, takes the window's shot `name` (cropped to `crop`, as
// "WxH+0+0", when given) once it shows its tenth frame, and quits, which writes the layout file.
bool shotAndQuit(Sandbox& s, const std::string& name, const std::string& crop = "") {
    return s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                 "frame 10\npasses 3\nimport -window root " + (crop.empty() ? "" : "-crop " + crop + " ") +
                     "-depth 8 " + name + "\nkill -TERM $pid\nwait $pid",
                 kPassSignal) == 0;
}

}  // namespace

// The first docked start puts the windows in the four areas of the default layout, with the
// screen window's tab and the configuration's in the shot where the layout puts them; the layout
// is recorded as seeded.
TEST(Window, FirstDockedStartPutsTheWindowsInTheFourAreas) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Sandbox s;
    std::ofstream(s.cfg) << "showJoy=1\n";
    ASSERT_TRUE(shotAndQuit(s, "first.ppm")) << s.log();
    const std::string ini = slurp(s.root / "imgui.ini");
    expectDefaultLayout(ini, 1280);
    EXPECT_NE(ini.find("DockSeeded=1"), std::string::npos) << ini;
    Image img;
    ASSERT_TRUE(readPpm(s.root / "first.ppm", img));
    const Placed screen = layoutWindows(ini).at("Atari ST Screen");
    // The tabs' titles in the row above each area: "Atari ST Screen" on the left, the right
    // column's top area's on the right.
    EXPECT_GT(countIn(img, screen.y, screen.y + 19, 0, 140, lightText), 40);
    EXPECT_GT(countIn(img, screen.y, screen.y + 19, 900, 1040, lightText), 40);
    // The ST picture (the pattern ROM's red band) inside the screen window.
    EXPECT_GT(countIn(img, screen.y, screen.y + screen.h, 0, screen.w, [](int r, int g, int b) {
                  return r > 200 && g < 40 && b < 40;
              }),
              1000);
}

// The user's layout is kept: a splitter moved in the layout file is where the next start shows
// it (and the layout is not seeded again), Display > "Default layout" brings the table back,
// kiosk mode and back keep the layout, and "Docked mode" switched off leaves the windows floating
// where they were.
TEST(Window, DockLayoutIsKeptAndComesBackOnRequest) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
    const std::string first = slurp(s.root / "imgui.ini");
    expectDefaultLayout(first, 1280);
    const int cfgX = layoutWindows(first).at("\xEF\x80\x93 Configuration").x;

    std::ofstream(s.root / "imgui.ini") << movedSplitter(first, -120);
    ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
    const std::string moved = slurp(s.root / "imgui.ini");
    EXPECT_EQ(layoutWindows(moved).at("\xEF\x80\x93 Configuration").x, cfgX - 120) << moved;
    EXPECT_EQ(layoutWindows(moved).at("Atari ST Screen").w, layoutWindows(first).at("Atari ST Screen").w - 120);

    // To the kiosk and back: the moved layout stays.
    ASSERT_EQ(s.run("\"$VARKO\" " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "frame 5\npasses 3\nxdotool key F8\nwaitline log.txt KIOSK\npasses 5\nxdotool key F8\n"
                    "waitline log.txt DESKTOP\npasses 5\nkill -TERM $pid\nwait $pid",
                    kPassSignal),
              0)
        << s.log();
    EXPECT_EQ(layoutWindows(slurp(s.root / "imgui.ini")).at("\xEF\x80\x93 Configuration").x, cfgX - 120)
        << slurp(s.root / "imgui.ini");

    Image img;
    ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {menuLabel(1), menuEntry(1, 5)}, "passes 3", 1280, 860, img))
        << s.log();
    const std::string reset = slurp(s.root / "imgui.ini");
    expectDefaultLayout(reset, 1280);

    // Docked mode off.
    ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {menuLabel(1), menuEntry(1, 4)}, "passes 3", 1280, 860, img))
        << s.log();
    const std::string off = slurp(s.root / "imgui.ini");
    EXPECT_EQ(off.find("[Docking][Data]"), std::string::npos) << off;
    // The screen keeps its place and width, its height now following its picture's shape. The
    // tool windows float inside the areas they had docked in, those that shared one as tabs a
    // title bar apart, so that each title shows.
    const Placed wasScreen = layoutWindows(reset).at("Atari ST Screen"), screen = layoutWindows(off).at("Atari ST Screen");
    EXPECT_EQ(screen.x, wasScreen.x) << off;
    EXPECT_EQ(screen.y, wasScreen.y);
    EXPECT_EQ(screen.w, wasScreen.w);
    for (const auto& [one, other] : {std::pair{"\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies"},
                                     std::pair{"CPU 68000", "Memory (hex)"}}) {
        const Placed area = layoutWindows(reset).at(one);
        for (const char* name : {one, other}) {
            const Placed now = layoutWindows(off).at(name);
            EXPECT_GE(now.x, area.x) << name << "\n" << off;
            EXPECT_GE(now.y, area.y) << name;
            EXPECT_LE(now.x + now.w, area.x + area.w) << name;
            EXPECT_LE(now.y + now.h, area.y + area.h) << name;
            EXPECT_GT(now.w, area.w * 4 / 5) << name;
        }
        EXPECT_GE(std::abs(layoutWindows(off).at(one).y - layoutWindows(off).at(other).y), 15) << one;
    }
    EXPECT_NE(slurp(s.cfg).find("dock=0"), std::string::npos);
}

// A status text longer than the window is wide shows whole: it breaks into lines that stand
// above the status bar, the last of them ending inside the window, on a wide window and on a
// narrow one. The text is a real one: the start-up's refusal of a GEMDOS folder that is not
// there, named by a long path.
TEST(Window, LongStatusTextShowsWholeAboveTheStatusBar) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    // The failure's red (1.0, 0.35, 0.3): not the pattern ROM's pure red band, nor the orange of
    // the status bar's 60 Hz field.
    const auto red = [](int r, int g, int b) { return r > 160 && g > 45 && g < 130 && r > g + 60 && r > b + 60; };
    struct Case {
        int w, h, lines;   // the window, and the least lines the text takes in it
    };
    for (const Case c : {Case{1280, 860, 3}, Case{480, 360, 6}}) {
        SCOPED_TRACE(c.w);
        Sandbox s;
        fs::path folder = s.root;
        for (const char* part : {"a-folder-for-the-GEMDOS-drive-whose-long-name-was-moved-away-long-ago-",
                                 "and-then-a-good-deal-more-of-the-same-so-that-it-runs-past-the-window-s-right-edge-",
                                 "the-very-last-part-of-the-path-"})
            folder /= std::string(part) + std::string(150 - std::string(part).size(), 'x');
        // No synthesizer's text may take the line's place.
        std::ofstream(s.cfg) << "gemdos=" << folder.string() << "\nmidi_out_mt32=0\nmidi_out_gm=0\n";
        if (c.w != 1280)
            std::ofstream(s.root / "imgui.ini") << "[Varko][Window]\nSize=" << c.w << "," << c.h << "\nDockSeeded=0\n\n";
        const std::string crop = std::to_string(c.w) + "x" + std::to_string(c.h) + "+0+0";
        ASSERT_TRUE(shotAndQuit(s, "long.ppm", crop)) << s.log();
        ASSERT_NE(s.log().find(folder.string()), std::string::npos) << s.log();
        Image img;
        ASSERT_TRUE(readPpm(s.root / "long.ppm", img));
        // The text's rows of red and its rightmost column, in the work area above the status bar.
        const int bar = c.h - 37;
        int top = -1, bottom = -1, right = 0;
        for (int y = 0; y < bar; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t p = img.at(x, y);
                if (!red(int(p >> 16), int(p >> 8 & 0xFF), int(p & 0xFF))) continue;
                if (top < 0) top = y;
                bottom = y;
                right = std::max(right, x);
            }
        ASSERT_GE(top, 0) << "no status text";
        // A text line is 15 pixels high.
        EXPECT_GE(bottom - top, (c.lines - 1) * 15) << top << " to " << bottom;
        EXPECT_GT(bottom, bar - 30);
        EXPECT_LT(right, c.w - 12) << "the text runs into the window's right edge";
    }
}

namespace {
// The tab in front of the dock area that holds the window, as the layout file keeps it (the tab's
// id; 0 when the file names none).
unsigned frontTabOf(const std::string& ini, const std::string& window) {
    const unsigned node = dockIds(ini)[window];
    std::istringstream in(ini);
    std::string line;
    while (std::getline(in, line)) {
        unsigned id = 0, selected = 0;
        const std::size_t at = line.find("ID=0x");
        if (at == std::string::npos || std::sscanf(line.c_str() + at, "ID=0x%X", &id) != 1 || id != node) continue;
        const std::size_t sel = line.find("Selected=0x");
        if (sel != std::string::npos) std::sscanf(line.c_str() + sel, "Selected=0x%X", &selected);
        return selected;
    }
    return 0;
}
// The tab `index` (from 0, left to right) in the tab row of a dock area, found by its title's text.
ClickFinder tabIn(const Placed& area, int index) {
    return [area, index](const Image& img, int& x, int& y) {
        const auto titles = textRuns(img, area.y + 3, area.y + 17, area.x + 22, area.x + area.w - 30, 10);
        if (int(titles.size()) <= index) return false;
        x = (titles[size_t(index)].first + titles[size_t(index)].second) / 2, y = area.y + 10;
        return true;
    };
}
}  // namespace

// The tab a user brings to the front of a tab group stays in front through Display > "Docked
// mode" off and on, and at the next start.
TEST(Window, TabsBroughtToTheFrontStayThereAfterDockedModeOffAndOnAndARestart) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
    const std::string first = slurp(s.root / "imgui.ini");
    const char* const config = "\xEF\x80\x93 Configuration";
    const char* const memory = "Memory (hex)";
    const Placed top = layoutWindows(first).at(config), bottom = layoutWindows(first).at(memory);
    Image img;
    // The Configuration tab is the second of its area, the Memory tab the first of its.
    ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {tabIn(top, 1), tabIn(bottom, 0)}, "passes 3", 1280, 860, img))
        << s.log();
    const std::string chosen = slurp(s.root / "imgui.ini");
    for (const char* w : {config, memory}) {
        EXPECT_NE(frontTabOf(chosen, w), frontTabOf(first, w)) << w << " was not brought to the front\n" << chosen;
        EXPECT_NE(frontTabOf(chosen, w), 0u) << w;
    }
    // Docked mode off, then on again (the Display menu's fifth line).
    ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {menuLabel(1), menuEntry(1, 4), menuLabel(1), menuEntry(1, 4)},
                             "passes 3", 1280, 860, img))
        << s.log();
    const std::string again = slurp(s.root / "imgui.ini");
    ASSERT_NE(again.find("[Docking][Data]"), std::string::npos) << again;
    for (const char* w : {config, memory}) EXPECT_EQ(frontTabOf(again, w), frontTabOf(chosen, w)) << w << "\n" << again;
    ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
    const std::string restarted = slurp(s.root / "imgui.ini");
    for (const char* w : {config, memory})
        EXPECT_EQ(frontTabOf(restarted, w), frontTabOf(chosen, w)) << w << "\n" << restarted;
}

// A main window of 400 x 300 still shows the ST screen: the tool areas give up their room first.
TEST(Window, SmallWindowKeepsTheScreenInView) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Sandbox s;
    std::ofstream(s.root / "imgui.ini") << "[Varko][Window]\nSize=400,300\nDockSeeded=0\n\n";
    ASSERT_TRUE(shotAndQuit(s, "small.ppm", "400x300+0+0")) << s.log();
    const std::string ini = slurp(s.root / "imgui.ini");
    const Placed screen = layoutWindows(ini).at("Atari ST Screen");
    EXPECT_GE(screen.w, 330) << ini;
    EXPECT_GE(screen.h, 150) << ini;
    Image img;
    ASSERT_TRUE(readPpm(s.root / "small.ppm", img));
    EXPECT_GT(countIn(img, 0, 300, 0, 400, [](int r, int g, int b) { return r > 200 && g < 40 && b < 40; }), 1000);
}

// The docked right column shows the memory window's rows whole: their text ends short of the
// window's right edge, where a cut row would run into it.
TEST(Window, MemoryRowsShowWholeInTheRightColumn) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Sandbox s;
    std::ofstream(s.cfg) << "showCpu=0\n";
    ASSERT_TRUE(shotAndQuit(s, "first.ppm")) << s.log();
    const Placed memory = layoutWindows(slurp(s.root / "imgui.ini")).at("Memory (hex)");
    Image img;
    ASSERT_TRUE(readPpm(s.root / "first.ppm", img));
    // The rows under the tab and the address field.
    const int top = memory.y + 60, bottom = memory.y + memory.h - 8, right = memory.x + memory.w;
    int last = -1;
    for (int x = memory.x; x < right; ++x)
        if (countIn(img, top, bottom, x, x + 1, lightText) > 0) last = x;
    EXPECT_GT(last, memory.x + memory.w / 2) << "no rows";
    EXPECT_LT(last, right - 12) << "the rows run into the window's edge";
}

// The on-screen keyboard of a docked window, opened from the Windows menu or shown from the start,
// first comes up 900 x 320 in the window, over neither the screen's top half nor the bars.
TEST(Window, KeyboardOpensWholeWhereItHidesTheLeast) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "shown at start" : "opened from the menu");
        Sandbox s;
        Image img;
        if (atStart) {
            std::ofstream(s.cfg) << "showKbd=1\n";
            ASSERT_TRUE(shotAndQuit(s, "first.ppm")) << s.log();
        } else {
            ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {menuLabel(2), menuEntry(2, 4)}, "passes 3", 1280, 860, img))
                << s.log();
        }
        const auto placed = layoutWindows(slurp(s.root / "imgui.ini"));
        ASSERT_TRUE(placed.count("Keyboard")) << slurp(s.root / "imgui.ini");
        const Placed kbd = placed.at("Keyboard"), screen = placed.at("Atari ST Screen");
        EXPECT_EQ(kbd.w, 900);
        EXPECT_EQ(kbd.h, 320);
        EXPECT_GE(kbd.y, screen.y + screen.h / 2);
        EXPECT_LE(kbd.y + kbd.h, 860 - 37);
        EXPECT_GE(kbd.x, 0);
        EXPECT_LE(kbd.x + kbd.w, 1280);
    }
}

// Windows > Debugger, clicked in the menu as a user does on a start that restores the layout of an
// earlier run, at the desktop window's first-start size and at full HD: the debugger docks in the
// main area's bottom, under the ST screen's picture, over none of it, which keeps its 1:1 size at
// least (400 rows and the 640 columns of a low-resolution picture), and its listing shows at least
// 5 lines with the PC's green one among them, 9 at full HD (the count the program itself reports
// with each pass).
TEST(Window, DebuggerOpensUnderTheScreenWithItsListingInView) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    struct Case {
        int w, h, lines;
    };
    for (const Case c : {Case{1280, 860, 5}, Case{1920, 1080, 9}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Sandbox s;
        s.screen = "1920x1200x24";
        std::ofstream(s.root / "imgui.ini") << "[Varko][Window]\nSize=" << c.w << "," << c.h << "\nDockSeeded=0\n\n";
        ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
        ASSERT_NE(slurp(s.root / "imgui.ini").find("DockSeeded=1"), std::string::npos) << slurp(s.root / "imgui.ini");
        Image img;
        ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM, {menuLabel(2), menuEntry(2, 5)}, "dasm " + std::to_string(c.lines),
                                c.w, c.h, img))
            << s.log();
        ASSERT_EQ(img.w, c.w);
        ASSERT_EQ(img.h, c.h);
        const auto placed = layoutWindows(slurp(s.root / "imgui.ini"));
        ASSERT_TRUE(placed.count("Atari ST Screen") && placed.count("\xEF\x86\x88 Debugger"))
            << slurp(s.root / "imgui.ini");
        const Placed& screen = placed.at("Atari ST Screen");
        const Placed& dbg = placed.at("\xEF\x86\x88 Debugger");
        EXPECT_GE(dbg.y, screen.y + screen.h) << "the debugger lies over the screen";
        EXPECT_LE(dbg.y + dbg.h, c.h);
        // The picture's rows and columns at 1:1 at least, beside the title, the hint line and the
        // window's padding (19 + 17 + 2 x 8 rows, 2 x 8 columns).
        EXPECT_GE(screen.h - 52, 400);
        EXPECT_GE(screen.w - 16, 640);
        // The PC's line, green, in the debugger's listing (under its green "Running" line).
        EXPECT_GT(countIn(img, dbg.y + 60, dbg.y + dbg.h, dbg.x, dbg.x + dbg.w, pcGreen), 50);
    }
}

// Display > Mono while the machine runs: the docked screen window keeps the place the dock gives
// it and shows the monochrome picture whole in it, at its own shape and at 1:1 at least, down to
// its bottom rows (EmuTOS's desktop pattern, black and white). The next start, in monochrome with
// that layout restored, shows the desktop the same way.
TEST(Window, MonoPictureShowsWholeAfterTheSwitchAndAtTheNextStart) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    const std::string rom = std::string(VARKO_EMUTOS_DIR) + "/etos192us.img";
    if (!fs::exists(rom)) GTEST_SKIP() << "no EmuTOS image in " << VARKO_EMUTOS_DIR;
    Sandbox s;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "switched" : "next start");
        // No shot of the first run may pass for one of the second.
        fs::remove(s.root / "shots.txt");
        Image img;
        const std::vector<ClickFinder> mono = {menuLabel(1), menuEntry(1, 1)};
        // EmuTOS starts again in monochrome after the switch, whenever a loaded host let it come.
        ASSERT_TRUE(clickThrough(s, rom, start == 0 ? mono : std::vector<ClickFinder>{}, "frames 1500", 1280, 860, img))
            << s.log();
        const auto placed = layoutWindows(slurp(s.root / "imgui.ini"));
        ASSERT_TRUE(placed.count("Atari ST Screen")) << slurp(s.root / "imgui.ini");
        const Placed& screen = placed.at("Atari ST Screen");
        // The picture: the rows of the screen window mostly of black and white pixels.
        const auto pictureColour = [&img](int x, int y) {
            return img.at(x, y) == 0x000000 || img.at(x, y) == 0xFFFFFF;
        };
        int top = -1, bottom = -1;
        for (int y = screen.y; y < screen.y + screen.h; ++y) {
            int n = 0;
            for (int x = screen.x; x < screen.x + screen.w; ++x) n += pictureColour(x, y);
            if (n > screen.w / 2) bottom = y, top = top < 0 ? y : top;
        }
        ASSERT_GE(top, 0) << "no picture in the screen window";
        int left = -1, right = -1;
        for (int x = screen.x; x < screen.x + screen.w; ++x)
            if (pictureColour(x, (top + bottom) / 2)) right = x, left = left < 0 ? x : left;
        const int width = right - left + 1, height = bottom - top + 1;
        EXPECT_GE(width, 640);
        EXPECT_GE(height, 400);
        EXPECT_NEAR(double(width) / height, 1.6, 0.02) << "not the monochrome picture's shape";
        EXPECT_LT(bottom, screen.y + screen.h - 1) << "the picture runs to the window's edge";
        // The picture's last rows, in the middle of its width.
        int black = 0, white = 0;
        for (int y = bottom - 8; y <= bottom; ++y)
            for (int x = left + width / 4; x < left + 3 * width / 4; ++x) {
                black += img.at(x, y) == 0x000000;
                white += img.at(x, y) == 0xFFFFFF;
            }
        EXPECT_GT(black, 100);
        EXPECT_GT(white, 100);
    }
}

namespace {
// The first row, from `fromY` down, that holds at least `least` pixels of the colour in the
// columns; -1 when none does.
int firstRow(const Image& img, int fromY, int x0, int x1, int least, bool (*match)(int r, int g, int b)) {
    for (int y = std::max(0, fromY); y < img.h; ++y)
        if (countIn(img, y, y + 1, x0, x1, match) >= least) return y;
    return -1;
}
bool orangeText(int r, int g, int b) { return r > 220 && g > 120 && g < 180 && b < 90; }
// The n-th button (from 0) of the row of buttons that starts under the first line of the colour,
// in the window that shows that line (from the line's left end on: the debugger's).
ClickFinder buttonUnder(bool (*line)(int r, int g, int b), int n) {
    return [line, n](const Image& img, int& x, int& y) {
        const int text = firstRow(img, 60, 0, img.w * 3 / 4, 3, line);
        if (text < 0) return false;
        int x0 = img.w;
        for (int ty = text; ty < text + 12; ++ty)
            for (int cx = 0; cx < x0; ++cx)
                if (line(int(img.at(cx, ty) >> 16), int(img.at(cx, ty) >> 8 & 0xFF), int(img.at(cx, ty) & 0xFF))) x0 = cx;
        x0 = std::max(0, x0 - 4);
        const int x1 = std::min(img.w, x0 + 500);
        const int row = firstRow(img, text + 12, x0, x1, 20, buttonBlue);
        if (row < 0 || row > text + 60) return false;
        const auto runs = [&] {
            std::vector<std::pair<int, int>> r;
            for (int cx = x0; cx < x1; ++cx) {
                if (!buttonBlue(int(img.at(cx, row + 4) >> 16), int(img.at(cx, row + 4) >> 8 & 0xFF), int(img.at(cx, row + 4) & 0xFF)))
                    continue;
                if (!r.empty() && cx - r.back().second <= 2) r.back().second = cx;
                else r.emplace_back(cx, cx);
            }
            return r;
        }();
        if (int(runs.size()) <= n) return false;
        x = (runs[size_t(n)].first + runs[size_t(n)].second) / 2, y = row + 6;
        return true;
    };
}
bool stRed(int r, int g, int b) { return r == 0xEE && g == 0 && b == 0; }
}  // namespace

// Paused from the debugger and stepped by one instruction, the machine stands at the start of a
// frame whose lines are not drawn yet: the screen keeps showing the last whole frame (the pattern
// ROM's red band among it), not a picture of colour 0.
TEST(Window, StepKeepsTheLastWholeFrameInView) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    Image img;
    ASSERT_TRUE(clickThrough(s, VARKO_PATTERN_ROM,
                             {menuLabel(2), menuEntry(2, 5), buttonUnder(pcGreen, 0), buttonUnder(orangeText, 1)},
                             "passes 3", 1280, 860, img))
        << s.log();
    const auto placed = layoutWindows(slurp(s.root / "imgui.ini"));
    ASSERT_TRUE(placed.count("Atari ST Screen")) << slurp(s.root / "imgui.ini");
    const Placed& screen = placed.at("Atari ST Screen");
    // Paused: the orange PAUSED line in the debugger, under the screen.
    EXPECT_GT(countIn(img, screen.y + screen.h, img.h - 40, 0, img.w * 3 / 4, orangeText), 20);
    EXPECT_GT(countIn(img, screen.y, screen.y + screen.h, screen.x, screen.x + screen.w, stRed), 1000);
}

// Paused in STOP (the stop-wait ROM waits there for each VBL) and stepped three times with clicks
// at one place, where the Step button was: the button stays there after the step out of STOP
// into the VBL handler, and each click steps: into the handler, back through its RTE, and on to
// the STOP instruction, where the program counter ends.
TEST(Window, StepButtonStaysInPlaceThroughAStepOutOfStop) {
    NEED_XVFB();
    if (std::system("command -v import >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick or xdotool is not installed";
    Sandbox s;
    struct At {
        int x = -1, y = -1;
    };
    auto first = std::make_shared<At>();
    auto seen = std::make_shared<std::vector<At>>();
    // The Step button as each shot shows it; the clicks go where the first one found it.
    auto step = [first, seen](const Image& img, int& x, int& y) {
        At here;
        if (!buttonUnder(orangeText, 1)(img, here.x, here.y) && first->x < 0) return false;
        seen->push_back(here);
        if (first->x < 0) *first = here;
        x = first->x, y = first->y;
        return first->x >= 0;
    };
    Image img;
    ASSERT_TRUE(clickThrough(s, VARKO_STOPWAIT_ROM, {menuLabel(2), menuEntry(2, 5), buttonUnder(pcGreen, 0), step, step, step},
                             "passes 3", 1280, 860, img))
        << s.log();
    ASSERT_EQ(seen->size(), 3u);
    for (std::size_t i = 1; i < seen->size(); ++i) {
        EXPECT_EQ((*seen)[i].x, (*seen)[0].x) << "before step " << i + 1;
        EXPECT_EQ((*seen)[i].y, (*seen)[0].y) << "before step " << i + 1;
    }
    // The program counter the passes reported: paused past the STOP, then after the three steps
    // at the STOP itself, four bytes back.
    std::vector<unsigned> pcs;
    std::istringstream lines(slurp(s.root / "out.txt"));
    for (std::string line; std::getline(lines, line);) {
        unsigned pc = 0;
        if (line.rfind("[signal] pass", 0) == 0 && std::sscanf(line.c_str() + line.find(" pc ") + 4, "%X", &pc) == 1)
            pcs.push_back(pc);
    }
    ASSERT_FALSE(pcs.empty()) << s.log();
    // Running, each pass sees the CPU waiting past the STOP: the most frequent value.
    std::map<unsigned, int> count;
    for (unsigned pc : pcs) ++count[pc];
    const unsigned waiting = std::max_element(count.begin(), count.end(), [](const auto& x, const auto& y) {
                                 return x.second < y.second;
                             })->first;
    EXPECT_GE(count.size(), 3u);
    EXPECT_EQ(pcs.back(), waiting - 4) << std::hex << pcs.back() << " " << waiting;
}

namespace {
// Bytes that are no font, the same in every run.
std::string notAFont(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 0x9E3779B9u;
    for (char& c : s) x = x * 1664525u + 1013904223u, c = char(x >> 24);
    return s;
}
}  // namespace

// A font file in fonts/ cut short, empty, of other bytes or with its glyph places damaged does not
// stop the start, nor does a text font that cannot be used beside a whole icon font: the program
// runs its passes and stops with 0, and the console names the file it could not use; the built-in
// font, with the icon font merged into it, and labels without pictograms stand in.
TEST(StartUp, UnusableFontFilesDoNotStopTheStart) {
    NEED_XVFB();
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const bool whole = fs::exists(dejavu);
    const std::string text = whole ? slurp(dejavu) : std::string();
    varko_test::TinyFont tiny, misplaced;
    misplaced.put32(misplaced.at["loca"] + 12, 16);
    struct Case {
        bool needsDejaVu;
        std::string text, icons;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {true, text, text.substr(0, 200000), {"[main] icon font fonts/fa-solid-900.ttf unusable (cut short) — no pictograms.\n"}},
        {false, "", notAFont(4000),
         {"[main] font fonts/DejaVuSans.ttf unusable (empty) — falling back to the default ImGui font.\n",
          "[main] icon font fonts/fa-solid-900.ttf unusable (not a TrueType font) — no pictograms.\n"}},
        {false, notAFont(4000), tiny.bytes,
         {"[main] font fonts/DejaVuSans.ttf unusable (not a TrueType font) — falling back to the default ImGui font.\n"}},
        {false, misplaced.bytes, tiny.bytes,
         {"[main] font fonts/DejaVuSans.ttf unusable (damaged glyph table) — falling back to the default ImGui font.\n"}},
    };
    for (const Case& c : cases) {
        if (c.needsDejaVu && !whole) {
            std::printf("[ SKIPPED  ] a case of a whole text font: fonts-dejavu-core is not installed\n");
            continue;
        }
        Sandbox s;
        fs::create_directories(s.root / "fonts");
        std::ofstream(s.root / "fonts" / "DejaVuSans.ttf", std::ios::binary) << c.text;
        std::ofstream(s.root / "fonts" / "fa-solid-900.ttf", std::ios::binary) << c.icons;
        ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
        for (const std::string& line : c.said) EXPECT_NE(s.log().find(line), std::string::npos) << line << s.log();
        if (c.icons == tiny.bytes) {
            EXPECT_EQ(s.log().find("icon font"), std::string::npos) << s.log();
        }
    }
}

// Nor does a layout file the UI library would take but could not run: a central node added to a
// split node or to a second node, the file of the build before docking with a window shrunk to
// its bars, a window larger than the screen. The program runs its passes and stops with 0, says
// what it did not use, and the default layout or the screen's size stands in. A file that lost
// only its last line break is read.
TEST(StartUp, LayoutFilesThatCannotBeUsedDoNotStopTheStart) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
    const std::string first = slurp(s.root / "imgui.ini");
    // The flag goes where the library reads it: before the selected tab, which comes last.
    const auto flagged = [&first](const char* node) {
        const size_t at = first.find(node);
        if (at == std::string::npos) return first;
        return std::string(first).insert(std::min(first.find('\n', at), first.find(" Selected=", at)), " CentralNode=1");
    };
    std::string bigger = first, unbroken = first;
    bigger.replace(bigger.find("[Varko][Window]\nSize=1280,860"), 29, "[Varko][Window]\nSize=100000,100000");
    unbroken.replace(unbroken.find("[Varko][Window]\nSize=1280,860"), 29, "[Varko][Window]\nSize=1100,800");
    unbroken.erase(unbroken.find_last_not_of('\n') + 1);
    struct Case {
        const char* name;
        std::string text;
        std::string said;   // "" for nothing said of the layout
        const char* saved;  // the size and seeding the next layout file records
    };
    const Case cases[] = {
        {"central split node", flagged("Parent=0x2FE59782 SizeRef="),
         "damaged: a central dock node that is split — not read, the default layout is used\n", "Size=1280,860\nDockSeeded=1"},
        {"two central nodes", flagged("ID=0x00000004 Parent="),
         "damaged: two central dock nodes in one tree — not read, the default layout is used\n", "Size=1280,860\nDockSeeded=1"},
        {"shrunk window of the build before docking",
         "[Window][Atari ST Screen]\nPos=0,54\nSize=300,40\nCollapsed=0\n\n[Varko][Window]\nSize=400,80\nDockSeeded=1\n\n",
         "[main] no room for the default layout (", "Size=400,80\nDockSeeded=0"},
        {"window larger than the screen", bigger,
         "[main] window size 100000×100000 of the layout file is larger than the screen (1280×1024) — 1280×1024 used\n",
         "Size=1280,1024\nDockSeeded=1"},
        {"no last line break", unbroken, "", "Size=1100,800\nDockSeeded=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.text, first);
        std::ofstream(s.root / "imgui.ini", std::ios::binary) << c.text;
        ASSERT_TRUE(startAndQuit(s, VARKO_PATTERN_ROM)) << s.log();
        const std::string log = s.log(), after = slurp(s.root / "imgui.ini");
        if (c.said.empty()) {
            EXPECT_EQ(log.find("[main] layout file"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
        }
        EXPECT_NE(after.find(std::string("[Varko][Window]\n") + c.saved + "\n"), std::string::npos) << after;
        if (c.said.find("the default layout is used") != std::string::npos) expectDefaultLayout(after, 1280);
    }
}
