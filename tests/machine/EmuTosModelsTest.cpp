// EmuTOS on the 68010 and on the 68020: the same ROM boots, runs the program in drive A's AUTO
// folder, which answers a key press on the disk, and ends on the same desktop as on the 68000.
// The 256 KB STE image finds the processor it runs on (the 192 KB one is built for the 68000
// alone and takes every exception frame for a 68000's).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "machine/Machine.h"
#include "machine/VarkoRuzar.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos256us.img";

struct Boot {
    std::string result;              // what the program wrote
    std::vector<uint32_t> desktop;   // the picture at the end
};

Boot boot(ruzar::Model model, const fs::path& dir) {
    Boot r;
    const fs::path disk = dir / "a.st";
    emutos_floppy::makeFloppy(disk, fs::path(VARKO_PROBE_DIR) / "probekey.prg");
    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::Ste);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.bus.loadTos(kImage.string()));
    EXPECT_TRUE(m.fdc.loadImage(disk.string(), 0));
    EXPECT_TRUE(m.cpu.core().setModel(model, model));
    testing::internal::GetCapturedStderr();
    m.cpu.reset();
    // The program waits for a key from about frame 600.
    for (int f = 0; f < 1800; ++f) {
        if (f == 700) m.ikbd.keyEvent(0x1E, true);
        if (f == 702) m.ikbd.keyEvent(0x1E, false);
        m.runFrame();
    }
    EXPECT_FALSE(m.cpu.halted());
    r.result = emutos_floppy::floppyFile(disk, "RESULT.TXT");
    r.desktop = m.shifter.framebuffer_;
    return r;
}

TEST(EmuTosModels, BootsToTheSameDesktopOnThe68010AndThe68020) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path dir = fs::temp_directory_path() / ("varko-models-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Boot reference = boot(ruzar::M68000, dir);
    unsigned key = 0, date = 0, time = 0;
    ASSERT_EQ(std::sscanf(reference.result.c_str(), "KEY=%8x DATE=%4x TIME=%4x", &key, &date, &time), 3);
    for (ruzar::Model model : {ruzar::M68010, ruzar::M68020}) {
        SCOPED_TRACE(int(model));
        const Boot r = boot(model, dir);
        ASSERT_EQ(std::sscanf(r.result.c_str(), "KEY=%8x", &key), 1) << r.result;
        EXPECT_EQ(key, 0x001E0061u);
        ASSERT_EQ(r.desktop.size(), reference.desktop.size());
        size_t differ = 0;
        for (size_t i = 0; i < r.desktop.size(); ++i) differ += r.desktop[i] != reference.desktop[i];
        EXPECT_EQ(differ, 0u);
    }
    fs::remove_all(dir);
}

}  // namespace
