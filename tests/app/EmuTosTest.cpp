// EmuTOS, the free TOS, booted by the whole program on every model and used through the harness:
// the desktop's picture, a menu under the pointer, drive A's window, and programs in a floppy's
// AUTO folder that read the keyboard, switch to 50 Hz or to 16 MHz and write what they saw back
// to the disk. Every run is deterministic, so each picture is compared with a reference shot
// taken once and looked at by eye; VARKO_UPDATE_REFERENCE=1 takes them anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/app/Sandbox.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

using namespace varko_test;
using emutos_floppy::floppyFile;
using emutos_floppy::makeFloppy;

namespace {

const fs::path kEmuTos = VARKO_EMUTOS_DIR;
const fs::path kReference = VARKO_EMUTOS_REFERENCE;
const fs::path kProbes = VARKO_PROBE_DIR;

#define NEED_EMUTOS(image)                                                                        \
    NEED_XVFB();                                                                                  \
    if (!fs::exists(kEmuTos / (image)))                                                           \
    GTEST_SKIP() << "EmuTOS is absent (" << (kEmuTos / (image)).string()                          \
                 << "): these tests boot the images of ../shared/emutos beside the project"

// The settings file beside the program's folder names the model; the ROM and the disk come from
// the command line as a user's harness run gives them. The run is unpaced unless `paced` (for a
// test that reads the emulated clocks against the host's).
int runEmuTos(Sandbox& s, const std::string& machine, const std::string& mem, const std::string& image,
              int frames, const std::string& disk = "", const std::string& extra = "", bool paced = false) {
    std::ofstream(s.cfg) << "machine=" << machine << "\nmem=" << mem << "\n";
    return s.run("\"$VARKO\" --run-frames " + std::to_string(frames) + " --shot shot.ppm " + extra + " '" +
                     (kEmuTos / image).string() + "'" + (disk.empty() ? "" : " '" + disk + "'"),
                 paced ? "" : kUnpaced);
}

bool light(uint32_t c) { return (c >> 16 & 0xFF) >= 0xE0 && (c >> 8 & 0xFF) >= 0xE0 && (c & 0xFF) >= 0xE0; }
bool dark(uint32_t c) { return (c >> 16 & 0xFF) < 0x40 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }
bool green(uint32_t c) { return (c >> 16 & 0xFF) < 0x40 && (c >> 8 & 0xFF) >= 0xE0 && (c & 0xFF) < 0x40; }

// Share of the pixels of a rectangle of the ST picture (display coordinates) that pass a test.
template <class Test>
double share(const Image& img, int x0, int y0, int x1, int y1, Test test) {
    int n = 0, hit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) hit += test(img.at(48 + x, 29 + y)) ? 1 : 0;
    return double(hit) / n;
}

// What makes a picture the GEM desktop of a low-resolution colour screen: the menu bar a white
// band with dark text, the green desktop pattern, and the icon of drive A at the top left.
void expectDesktop(const Image& img) {
    ASSERT_EQ(img.w, 416);
    ASSERT_EQ(img.h, 276);
    EXPECT_GT(share(img, 0, 0, 320, 10, light), 0.75) << "the menu bar is not a white band";
    EXPECT_GT(share(img, 20, 0, 130, 10, dark), 0.08) << "no menu titles in the menu bar";
    EXPECT_GT(share(img, 150, 120, 300, 150, green), 0.45) << "no desktop pattern";
    EXPECT_GT(share(img, 20, 14, 52, 30, dark), 0.10) << "no drive icon at the top left";
}

// The shot against its reference, pixel for pixel; a differing shot is kept beside the test
// binary to be looked at.
void expectReference(const Sandbox& s, const std::string& name) {
    const fs::path shot = s.root / "shot.ppm", ref = kReference / (name + ".ppm");
    if (std::getenv("VARKO_UPDATE_REFERENCE")) {
        fs::create_directories(kReference);
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
        return;
    }
    Image a, b;
    ASSERT_TRUE(readPpm(shot, a)) << "no shot";
    ASSERT_TRUE(readPpm(ref, b)) << "no reference " << ref << ": VARKO_UPDATE_REFERENCE=1 takes it from this run";
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    int differ = 0, fx = -1, fy = -1;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.at(x, y) != b.at(x, y) && differ++ == 0) fx = x, fy = y;
    if (differ) fs::copy_file(shot, fs::current_path() / ("emutos-" + name + ".ppm"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(differ, 0) << "pixels differ from " << ref << ", the first at (" << fx << "," << fy << "); this run's shot: "
                         << (fs::current_path() / ("emutos-" + name + ".ppm"));
}

// ---------------------------------------------------------------------------------------------
// Booting to the desktop, one row per model, memory size and image.

struct Boot {
    const char* name;
    const char* machine;
    const char* mem;
    const char* image;
    int frames;          // a fixed frame some way past the one where the desktop settles
    const char* probe;   // AUTO program on drive A, or "" for no disk
};

const Boot kBoots[] = {
    {"st_512k", "st", "512k", "etos192us.img", 1400, ""},
    {"st_1m", "st", "1m", "etos192us.img", 1400, ""},
    {"st_4m", "st", "4m", "etos192us.img", 1400, ""},
    {"megast_4m", "megast", "4m", "etos192us.img", 1400, ""},
    {"ste_1m", "ste", "1m", "etos256us.img", 1450, ""},
    {"ste_4m", "ste", "4m", "etos256us.img", 1450, ""},
    {"megaste_4m_8mhz", "megaste", "4m", "etos256us.img", 1450, ""},
    // A program at boot switches to 16 MHz with the cache on: the desktop comes up at that speed.
    {"megaste_4m_16mhz", "megaste", "4m", "etos256us.img", 1700, "probemhz16.prg"},
    // A program at boot switches the sync to 50 Hz as a European TOS runs.
    {"st_1m_50hz", "st", "1m", "etos192us.img", 1600, "probehz50.prg"},
};

void PrintTo(const Boot& b, std::ostream* os) { *os << b.name; }

class EmuTosBoot : public testing::TestWithParam<Boot> {};

TEST_P(EmuTosBoot, ReachesTheDesktop) {
    const Boot& b = GetParam();
    NEED_EMUTOS(b.image);
    Sandbox s;
    const fs::path disk = s.root / "a.st";
    if (*b.probe) makeFloppy(disk, kProbes / b.probe);
    if (HasFatalFailure()) return;
    ASSERT_EQ(runEmuTos(s, b.machine, b.mem, b.image, b.frames, *b.probe ? disk.string() : ""), 0) << s.log();
    EXPECT_EQ(s.log().find("halted"), std::string::npos) << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "shot.ppm", img)) << s.log();
    expectDesktop(img);
    expectReference(s, b.name);

    const std::string probe = b.probe;
    if (probe.empty()) return;
    const std::string result = floppyFile(disk, "RESULT.TXT");
    if (probe == "probehz50.prg") {
        // One second of the 200 Hz timer holds 50 VBLs once the sync is switched.
        EXPECT_EQ(result, "FRAMES=0032\r\n");
    } else {
        unsigned at8 = 0, at16 = 0;
        ASSERT_EQ(std::sscanf(result.c_str(), "LOOPS=%8x,%8x", &at8, &at16), 2) << result;
        EXPECT_GT(at8, 10000u);
        EXPECT_NEAR(double(at16) / at8, 2.0, 0.15) << result;   // twice the loop turns at 16 MHz
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EmuTosBoot, testing::ValuesIn(kBoots),
                         [](const testing::TestParamInfo<Boot>& i) { return std::string(i.param.name); });

// A host folder named by VARKO_GEMDOS_DIR is drive C: the desktop shows its icon beside the
// floppies', so the picture is the plain desktop's with one icon more.
TEST(EmuTosGemdos, DesktopShowsDriveC) {
    NEED_EMUTOS("etos192us.img");
    Sandbox s;
    fs::create_directories(s.root / "gem");
    std::ofstream(s.cfg) << "machine=st\nmem=1m\n";
    ASSERT_EQ(s.run("\"$VARKO\" --run-frames 1400 --shot shot.ppm '" + (kEmuTos / "etos192us.img").string() + "'",
                    "VARKO_GEMDOS_DIR='" + (s.root / "gem").string() + "' " kUnpaced),
              0)
        << s.log();
    EXPECT_NE(s.log().find("[gemdos] HDD GEMDOS : C: <-> "), std::string::npos) << s.log();
    Image img, plain;
    ASSERT_TRUE(readPpm(s.root / "shot.ppm", img)) << s.log();
    expectDesktop(img);
    ASSERT_TRUE(readPpm(kReference / "st_1m.ppm", plain));
    int differ = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) differ += img.at(x, y) != plain.at(x, y);
    EXPECT_GT(differ, 50) << "no drive C icon on the desktop";
    expectReference(s, "drive_c_desktop");
}

// ---------------------------------------------------------------------------------------------
// The desktop used: the pointer and the buttons through the keyboard processor's mouse reports.

// From the screen's centre, where the desktop starts the pointer: 15 steps left and 12 up reach the
// "Desk" title; 9 up instead reach drive A's icon.
constexpr const char* kToDeskTitle = "LLLLLLLLLLLLLLLUUUUUUUUUUUU";
constexpr const char* kToDriveA = "LLLLLLLLLLLLLLLUUUUUUUUU..1.1.";

TEST(EmuTosDesktop, MenuDropsDownUnderThePointer) {
    NEED_EMUTOS("etos192us.img");
    Sandbox s;
    ASSERT_EQ(runEmuTos(s, "st", "1m", "etos192us.img", 1400, "", std::string("--mouse-at 1340 ") + kToDeskTitle), 0)
        << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "shot.ppm", img));
    // The title is shown inverted and its menu box covers the desktop pattern beneath it.
    EXPECT_GT(share(img, 18, 1, 60, 9, dark), 0.6) << "the Desk title is not selected";
    EXPECT_LT(share(img, 20, 12, 150, 18, green), 0.05) << "no menu below the Desk title";
    expectReference(s, "menu_desk");
}

TEST(EmuTosDesktop, DoubleClickOnDriveAOpensItsWindow) {
    NEED_EMUTOS("etos192us.img");
    Sandbox s;
    const fs::path disk = s.root / "a.st";
    makeFloppy(disk);
    if (HasFatalFailure()) return;
    ASSERT_EQ(runEmuTos(s, "st", "1m", "etos192us.img", 1700, disk.string(), std::string("--mouse-at 1450 ") + kToDriveA),
              0)
        << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "shot.ppm", img));
    // The window covers most of the desktop's middle with white; the listing itself is held by the
    // reference shot (AUTO, GAMES, README.TXT).
    EXPECT_GT(share(img, 120, 60, 300, 110, light), 0.7) << "no window for drive A";
    expectReference(s, "drive_a_window");
}

// ---------------------------------------------------------------------------------------------
// A program in the AUTO folder: the keyboard's whole road through real TOS, and GEMDOS's clock.

uint16_t gemdosDate(const std::tm& t) { return uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday); }
int gemdosSeconds(unsigned time) { return int(time >> 11) * 3600 + int(time >> 5 & 63) * 60 + int(time & 31) * 2; }

struct KeyRun {
    const char* machine;   // the ST takes its clock from the keyboard processor, the Mega ST from its RTC
};

void PrintTo(const KeyRun& k, std::ostream* os) { *os << k.machine; }

class EmuTosAuto : public testing::TestWithParam<KeyRun> {};

TEST_P(EmuTosAuto, ProgramReadsAKeyAndTheClock) {
    NEED_EMUTOS("etos192us.img");
    Sandbox s;
    const fs::path disk = s.root / "a.st";
    makeFloppy(disk, kProbes / "probekey.prg");
    if (HasFatalFailure()) return;
    const std::time_t before = std::time(nullptr);
    // The program waits in Cconin from about frame 600; A goes down at frame 700. The run is paced:
    // the clocks it reads run with emulated time.
    const bool paced = true;
    ASSERT_EQ(runEmuTos(s, GetParam().machine, "1m", "etos192us.img", 1000, disk.string(), "--scancode-at 700 1e", paced),
              0)
        << s.log();
    const std::time_t after = std::time(nullptr);

    const std::string result = floppyFile(disk, "RESULT.TXT");
    unsigned key = 0, date = 0, time = 0;
    ASSERT_EQ(std::sscanf(result.c_str(), "KEY=%8x DATE=%4x TIME=%4x", &key, &date, &time), 3) << result << s.log();
    EXPECT_EQ(key, 0x001E0061u) << "scancode $1E, character 'a'";

    // The emulated clocks start from the host's local time and run with emulated time, which the
    // harness paces at the real rate.
    std::tm lb{}, la{};
    localtime_r(&before, &lb);
    localtime_r(&after, &la);
    EXPECT_TRUE(date == gemdosDate(lb) || date == gemdosDate(la)) << std::hex << date;
    const int t = gemdosSeconds(time), t0 = lb.tm_hour * 3600 + lb.tm_min * 60 + lb.tm_sec;
    const int t1 = la.tm_hour * 3600 + la.tm_min * 60 + la.tm_sec;
    if (t1 >= t0) {   // not across midnight
        EXPECT_GE(t, t0 - 2);
        EXPECT_LE(t, t1 + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EmuTosAuto, testing::Values(KeyRun{"st"}, KeyRun{"megast"}),
                         [](const testing::TestParamInfo<KeyRun>& i) { return std::string(i.param.machine); });

}  // namespace
