// EmuTOS with a host folder served as drive C: it boots from C:, runs the program in the folder's
// AUTO folder, and that program's file lands in the host folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "machine/Machine.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(EmuTosGemdos, AutoProgramOnDriveCWritesIntoTheHostFolder) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-emutos-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "AUTO");
    fs::copy_file(fs::path(VARKO_PROBE_DIR) / "probegemdos.prg", dir / "AUTO" / "PROBE.PRG");

    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.bus.loadTos(kImage.string()));
    ASSERT_TRUE(m.gemdosHd.setDirectory(dir.string()));
    m.cpu.reset();
    for (int f = 0; f < 1000 && !fs::exists(dir / "RESULT.TXT"); ++f) m.runFrame();
    // Let the program close the file.
    for (int f = 0; f < 20; ++f) m.runFrame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.bus.gemdos, &m.gemdosHd);
    // Drives A and B of the floppy controller, and C from the folder.
    EXPECT_EQ(slurp(dir / "RESULT.TXT"), "DRVMAP=00000007\r\n") << log;
    fs::remove_all(dir);
}

}  // namespace
