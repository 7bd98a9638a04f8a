// Frename of a file marked read-only, from a program in the AUTO folder under EmuTOS: the drive
// of a host folder answers as TOS does on its own floppy, and leaves the file where TOS leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "machine/Machine.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Outcome {
    std::string answer;
    bool oldThere = false, newThere = false;
};

// Boots EmuTOS with the program in the AUTO folder of a floppy or of the host folder, and reads
// back what it recorded and which of the two names the file has.
Outcome run(bool floppy) {
    const fs::path dir = fs::temp_directory_path() / ("varko-ro-rename-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "AUTO");
    const fs::path program = fs::path(VARKO_PROBE_DIR) / "proberename.prg", disk = dir / "a.st";
    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.bus.loadTos(kImage.string()));
    if (floppy) {
        emutos_floppy::makeFloppy(disk, program);
        EXPECT_TRUE(m.fdc.loadImage(disk.string(), 0));
    } else {
        fs::copy_file(program, dir / "AUTO" / "PROBE.PRG");
        EXPECT_TRUE(m.gemdosHd.setDirectory(dir.string()));
    }
    m.cpu.reset();
    const auto file = [&](const char* name) { return floppy ? emutos_floppy::floppyFile(disk, name) : slurp(dir / name); };
    // The result file is the program's signal; a floppy is read back every 100 frames.
    for (int f = 1; f <= 3000; ++f) {
        m.runFrame();
        if ((!floppy || f % 100 == 0) && file("RESULT.TXT").size() == 17) break;
    }
    testing::internal::GetCapturedStderr();
    const std::string made(2, '\0');
    Outcome o{file("RESULT.TXT"), file("RO.TXT") == made, file("NEW.TXT") == made};
    fs::remove_all(dir);
    return o;
}

TEST(EmuTosGemdos, RenameOfAReadOnlyFileAnswersAsOnAFloppy) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const Outcome tos = run(true);
    ASSERT_EQ(tos.answer.substr(0, 7), "RENAME=");
    ASSERT_NE(tos.oldThere, tos.newThere) << tos.answer;
    const Outcome drive = run(false);
    EXPECT_EQ(drive.answer, tos.answer);
    EXPECT_EQ(drive.oldThere, tos.oldThere);
    EXPECT_EQ(drive.newThere, tos.newThere);
}

}  // namespace
