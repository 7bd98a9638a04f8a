// A disk put into drive A in one step, in place of one EmuTOS has read, the way a drop on the
// window and the floppy window's "A" button do it: TOS must see the change, so that the next file
// it writes lands among the new disk's own files and not in a copy of the old disk's FAT and folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    int idleFrames;   // with the motor off before the swap: TOS polls the drive every 16 frames
};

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

}  // namespace

// EmuTOS boots from disk X, whose AUTO program waits for a key; once the drive's motor has been
// off a while, disk Y goes in in one step; the key then makes the program write A:\RESULT.TXT,
// which must land on Y beside Y's own five files.
TEST(FloppySwap, ADiskReplacedInOneStepKeepsItsFilesWhenTosWrites) {
    for (const Swap& s : kSwaps) {
        const fs::path image = fs::path(VARKO_EMUTOS_DIR) / s.tos;
        if (!fs::exists(image)) GTEST_SKIP() << "EmuTOS is absent (" << image << "): this test boots ../shared/emutos";
        SCOPED_TRACE(testing::Message() << s.tos << ", the new disk " << s.how << " after " << s.idleFrames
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
        for (int f = 0; f < 3000 && (f < 600 || off < s.idleFrames); ++f) {
            m.runFrame();
            off = m.fdc.statusReg & 0x80 ? 0 : off + 1;
        }
        ASSERT_EQ(off, s.idleFrames) << "the drive's motor never stopped";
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
