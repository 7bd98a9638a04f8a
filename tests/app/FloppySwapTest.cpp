// A disk put into drive A in one step, in place of one EmuTOS has read, the way a drop on the
// window and the floppy window's "A" button do it: TOS must see the change, so that the next file
// it writes lands among the new disk's own files and not in a copy of the old disk's FAT and folder.
// The same when the disk is asked for while TOS writes the old one, and swapped between F5 and F7.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/App.h"
#include "ui/ConfigWindow.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The new disk: five files of its own, each named for its text.
const char* const kOwnFiles[] = {"ONE.TXT", "TWO.TXT", "THREE.TXT", "FOUR.TXT", "FIVE.TXT"};

void makeOtherDisk(const fs::path& img) {
    const std::string i = "'" + img.string() + "'";
    ASSERT_EQ(emutos_floppy::quiet("mformat -C -i " + i + " -f 720 ::"), 0);
    for (const char* name : kOwnFiles) {
        const fs::path text = img.parent_path() / name;
        std::ofstream(text) << "This is " << name << " of the second disk.\r\n";
        ASSERT_EQ(emutos_floppy::quiet("mcopy -i " + i + " '" + text.string() + "' ::" + name), 0);
    }
}

// The two ways the interface hands a floppy to drive A, into the requests of one pass.
void dropOnWindow(App& a, ConfigUi&, PassRequests& rq, const std::string& disk) {
    a.pendingDrops = {disk};
    handleDrops(a, rq);
}

void floppyWindowButtonA(App&, ConfigUi& ui, PassRequests& rq, const std::string& disk) {
    ui.pendingDiskA = disk;
    floppyRequests(ui, rq);
}

struct Swap {
    const char* tos;
    void (*request)(App&, ConfigUi&, PassRequests&, const std::string&);
    const char* how;
    int frames;   // when the swap comes, in frames (each table says from what)
};

// `frames`: with the motor off before the swap; TOS polls the drive every 16 frames.
const Swap kSwaps[] = {
    {"etos192us.img", dropOnWindow, "dropped on the window", 100},
    {"etos192us.img", dropOnWindow, "dropped on the window", 108},
    {"etos192us.img", floppyWindowButtonA, "from the floppy window's A button", 104},
    {"etos192us.img", floppyWindowButtonA, "from the floppy window's A button", 112},
    {"etos256us.img", dropOnWindow, "dropped on the window", 100},
    {"etos256us.img", dropOnWindow, "dropped on the window", 108},
    {"etos256us.img", floppyWindowButtonA, "from the floppy window's A button", 104},
    {"etos256us.img", floppyWindowButtonA, "from the floppy window's A button", 112},
};

// The new disk's own files are all there, each with its own text.
void expectOwnFiles(const fs::path& y) {
    for (const char* name : kOwnFiles)
        EXPECT_EQ(emutos_floppy::floppyFile(y, name), std::string("This is ") + name + " of the second disk.\r\n")
            << name;
}

// A key typed on the ST's keyboard, held two frames.
void typeKey(Machine& m, u8 code) {
    m.ikbd.keyEvent(code, true);
    m.runFrame(), m.runFrame();
    m.ikbd.keyEvent(code, false);
}

// Runs frames (each pass's requests carried out as the main loop does) until `done`, read every
// `every` frames, holds; false when 3,000 frames did not bring it.
bool runUntil(App& a, const std::function<bool()>& done, int every = 1) {
    for (int g = 1; g <= 3000; ++g) {
        a.machine->runFrame();
        PassRequests none;
        endOfPassRequests(a, none);
        if (g % every == 0 && done()) return true;
    }
    return false;
}

// A file TOS writes whole, whose line ends in CR LF, is there on the disk with all its text.
bool lineWritten(const fs::path& img, const std::string& name) {
    const std::string text = emutos_floppy::floppyFile(img, name);
    return text.size() > 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

// The bytes the BIG probe writes: each long word holds its own offset, high byte first.
std::string bigFile() {
    std::string bytes(61440, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i & ~size_t(3)) >> (8 * (3 - (i & 3))) & 0xFF);
    return bytes;
}

// A test's folder with disk X (holding `program` in its AUTO folder) and disk Y (five files of
// its own), and the app around EmuTOS `tos` booted from X, run until the program waits for a key
// and the drive's motor has been off for `idleFrames` frames.
struct SwapRig {
    fs::path dir, x, y;
    App a;
    bool ready = false;
    SwapRig(const char* tos, const char* program, int idleFrames) { boot(tos, program, idleFrames); }
    void boot(const char* tos, const char* program, int idleFrames) {
        const fs::path image = fs::path(VARKO_EMUTOS_DIR) / tos;
        dir = fs::temp_directory_path() / ("varko-swap-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        x = dir / "x.st", y = dir / "y.st";
        emutos_floppy::makeFloppy(x, fs::path(VARKO_PROBE_DIR) / program);
        makeOtherDisk(y);
        if (testing::Test::HasFatalFailure()) return;
        a.programDir = (dir / "bin").string();
        a.runFrames = true;   // no settings file is written
        a.machine = std::make_unique<Machine>(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        Machine& m = *a.machine;
        ASSERT_TRUE(m.bus.loadTos(image.string()));
        ASSERT_TRUE(m.fdc.loadImage(x.string(), 0));
        m.cpu.reset();
        int off = 0;
        for (int f = 0; f < 3000 && (f < 600 || off < idleFrames); ++f) {
            m.runFrame();
            off = m.fdc.statusReg & 0x80 ? 0 : off + 1;
        }
        ASSERT_EQ(off, idleFrames) << "the drive's motor never stopped";
        ready = true;
    }
    ~SwapRig() { fs::remove_all(dir); }
};

bool emuTosHere(const char* tos) { return fs::exists(fs::path(VARKO_EMUTOS_DIR) / tos); }

}  // namespace

// EmuTOS boots from disk X, whose AUTO program waits for a key; once the drive's motor has been
// off a while, disk Y goes in in one step; the key then makes the program write A:\RESULT.TXT,
// which must land on Y beside Y's own five files.
TEST(FloppySwap, ADiskReplacedInOneStepKeepsItsFilesWhenTosWrites) {
    for (const Swap& s : kSwaps) {
        const fs::path image = fs::path(VARKO_EMUTOS_DIR) / s.tos;
        if (!fs::exists(image)) GTEST_SKIP() << "EmuTOS is absent (" << image << "): this test boots ../shared/emutos";
        SCOPED_TRACE(testing::Message() << s.tos << ", the new disk " << s.how << " after " << s.frames
                                        << " frames with the motor off");
        const fs::path dir = fs::temp_directory_path() / ("varko-swap-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        const fs::path x = dir / "x.st", y = dir / "y.st";
        emutos_floppy::makeFloppy(x, fs::path(VARKO_PROBE_DIR) / "probelook.prg");
        makeOtherDisk(y);
        if (HasFatalFailure()) return;

        App a;
        a.programDir = (dir / "bin").string();
        a.runFrames = true;   // no settings file is written
        a.machine = std::make_unique<Machine>(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        Machine& m = *a.machine;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m.bus.loadTos(image.string()));
        ASSERT_TRUE(m.fdc.loadImage(x.string(), 0));
        m.cpu.reset();

        // The program waits in Cconin from about frame 600, once it has read the disk's folder and
        // free space. The disk is changed when the motor has been off for the case's frames on end.
        int off = 0;
        for (int f = 0; f < 3000 && (f < 600 || off < s.frames); ++f) {
            m.runFrame();
            off = m.fdc.statusReg & 0x80 ? 0 : off + 1;
        }
        ASSERT_EQ(off, s.frames) << "the drive's motor never stopped";
        ConfigUi ui;
        PassRequests rq;
        s.request(a, ui, rq, y.string());
        endOfPassRequests(a, rq);
        ASSERT_EQ(m.fdc.drives[0].path, y.string());

        // The user's hand goes from the mouse to the keyboard: half a second.
        for (int g = 0; g < 30; ++g) m.runFrame();
        m.ikbd.keyEvent(0x1E, true);
        m.runFrame(), m.runFrame();
        m.ikbd.keyEvent(0x1E, false);
        // The program's whole line in its file is its signal, read back every 100 frames (a file
        // read while TOS writes it may have its size before its text); 3,000 frames are the watchdog.
        std::string result;
        const auto written = [&] { return result.size() > 2 && result.compare(result.size() - 2, 2, "\r\n") == 0; };
        for (int g = 1; g <= 3000 && !written(); ++g) {
            m.runFrame();
            if (g % 100 == 0) result = emutos_floppy::floppyFile(y, "RESULT.TXT");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.rfind("KEY=001E0061", 0), 0u) << result << log;
        for (const char* name : kOwnFiles)
            EXPECT_EQ(emutos_floppy::floppyFile(y, name), std::string("This is ") + name + " of the second disk.\r\n")
                << name;
        fs::remove_all(dir);
    }
}

// The program writes a 60 KB file to A: after the key; the other disk is asked for, by a drop or
// the floppy window's button, a few frames after the write's first command. The drive keeps the
// old disk until its motor has stopped, so the whole file, its FAT and folder go onto the old
// disk; the new one then goes in, TOS sees the change, and the next file lands among its own.
TEST(FloppySwap, ADiskAskedForWhileTosWritesGoesInWhenTheDriveStops) {
    // `frames`: after the first write command.
    const Swap kCases[] = {
        {"etos192us.img", dropOnWindow, "dropped on the window", 2},
        {"etos192us.img", floppyWindowButtonA, "from the floppy window's A button", 12},
        {"etos192us.img", dropOnWindow, "dropped on the window", 30},
        {"etos256us.img", floppyWindowButtonA, "from the floppy window's A button", 2},
        {"etos256us.img", dropOnWindow, "dropped on the window", 12},
        {"etos256us.img", floppyWindowButtonA, "from the floppy window's A button", 30},
    };
    for (const Swap& c : kCases) {
        if (!emuTosHere(c.tos)) GTEST_SKIP() << "EmuTOS is absent (" << c.tos << "): this test boots ../shared/emutos";
        SCOPED_TRACE(testing::Message() << c.tos << ", the new disk " << c.how << " " << c.frames
                                        << " frames after the first write command");
        testing::internal::CaptureStderr();
        SwapRig r(c.tos, "probebig.prg", 30);
        if (!r.ready) {
            testing::internal::GetCapturedStderr();
            return;
        }
        App& a = r.a;
        Machine& m = *a.machine;
        typeKey(m, 0x1E);
        const auto writing = [&] { return (m.fdc.cmdReg & 0xE0) == 0xA0 || (m.fdc.cmdReg & 0xF0) == 0xF0; };
        ASSERT_TRUE(runUntil(a, writing)) << "TOS never wrote to the disk";
        for (int g = 0; g < c.frames; ++g) m.runFrame();
        ASSERT_TRUE(m.fdc.statusReg & 0x80) << "the drive stopped before the swap: the case tests nothing";
        ConfigUi ui;
        PassRequests rq;
        c.request(a, ui, rq, r.y.string());
        endOfPassRequests(a, rq);
        EXPECT_EQ(m.fdc.drives[0].path, r.x.string()) << "the disk went in while TOS wrote the old one";
        EXPECT_EQ(a.statusText, "Drive A is busy: y.st goes in when drive A stops");
        EXPECT_EQ(a.config.disk, "") << "the settings name a disk that is not in";

        ASSERT_TRUE(runUntil(a, [&] { return m.fdc.drives[0].path == r.y.string(); })) << "the disk never went in";
        EXPECT_FALSE(m.fdc.statusReg & 0x80);
        EXPECT_EQ(a.config.disk, r.y.string());
        EXPECT_EQ(a.statusText, "y.st is in drive A");
        const std::string big = emutos_floppy::floppyFile(r.x, "BIG.DAT");
        EXPECT_TRUE(big == bigFile()) << "the old disk's BIG.DAT has " << big.size() << " bytes, not all of them right";
        EXPECT_EQ(emutos_floppy::floppyFile(r.x, "RESULT.TXT").rfind("KEY=001E0061", 0), 0u);

        for (int g = 0; g < 30; ++g) m.runFrame();
        typeKey(m, 0x30);
        const bool after = runUntil(a, [&] { return lineWritten(r.y, "AFTER.TXT"); }, 100);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(after) << log;
        EXPECT_EQ(emutos_floppy::floppyFile(r.y, "AFTER.TXT").rfind("KEY=001E0061", 0), 0u);
        EXPECT_TRUE(emutos_floppy::floppyFile(r.y, "BIG.DAT").empty()) << "the new disk got the old one's file";
        expectOwnFiles(r.y);
    }
}

// F5 with disk X in, X swapped for Y (the drive idle), F7: the restored TOS holds X's FAT and
// folder, so it must be shown the change, and its next file must land among Y's own.
TEST(FloppySwap, ADiskSwappedBetweenF5AndF7KeepsItsFilesWhenTosWrites) {
    for (const char* tos : {"etos192us.img", "etos256us.img"}) {
        if (!emuTosHere(tos)) GTEST_SKIP() << "EmuTOS is absent (" << tos << "): this test boots ../shared/emutos";
        SCOPED_TRACE(tos);
        testing::internal::CaptureStderr();
        SwapRig r(tos, "probelook.prg", 100);
        if (!r.ready) {
            testing::internal::GetCapturedStderr();
            return;
        }
        App& a = r.a;
        Machine& m = *a.machine;
        a.saveStateRequest = true;
        stateRequests(a);
        ASSERT_EQ(a.statusText, "\xEF\x83\x87 State saved (F5)");
        ConfigUi ui;
        PassRequests rq;
        dropOnWindow(a, ui, rq, r.y.string());
        endOfPassRequests(a, rq);
        ASSERT_EQ(m.fdc.drives[0].path, r.y.string());
        for (int g = 0; g < 60; ++g) m.runFrame();
        a.loadStateRequest = true;
        stateRequests(a);
        ASSERT_EQ(a.statusText, "\xEF\x80\x9E State restored (F7)");
        ASSERT_EQ(m.fdc.drives[0].path, r.y.string());

        for (int g = 0; g < 30; ++g) m.runFrame();
        typeKey(m, 0x1E);
        const bool written = runUntil(a, [&] { return lineWritten(r.y, "RESULT.TXT"); }, 100);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(written) << log;
        EXPECT_EQ(emutos_floppy::floppyFile(r.y, "RESULT.TXT").rfind("KEY=001E0061", 0), 0u);
        expectOwnFiles(r.y);
    }
}
