// EmuTOS booted in-process from a hard-disk image on ACSI target 0: the image gets an MBR with
// one FAT16 partition written by the test and formatted with mtools, and a file copied in with
// mcopy. The desktop must show drive C, and drive C's window must list the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/Machine.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/storage/FdcRig.h"
#include "tests/TestPaths.h"

namespace {
const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";
const fs::path kReference = fs::path(VARKO_STORAGE_REFERENCE);

constexpr u32 kStart = 2048, kTotal = 32768;   // 16 MB, the partition from 1 MB on

// The MBR, then FAT16 through mtools at the partition's offset, then the file.
void makeHardDisk(const fs::path& img) {
    ASSERT_TRUE(emutos_floppy::haveMtools()) << "mtools is not installed (scripts/setup installs it)";
    std::vector<u8> disk(size_t(kTotal) * 512, 0);
    const u32 count = kTotal - kStart;
    const u8 entry[16] = {0x00, 0, 0, 0, 0x06, 0, 0, 0, u8(kStart), u8(kStart >> 8), 0, 0,
                          u8(count), u8(count >> 8), 0, 0};
    std::copy(entry, entry + 16, disk.begin() + 446);
    disk[510] = 0x55, disk[511] = 0xAA;
    writeFile(img.string(), disk);
    const std::string part = "'" + img.string() + "@@" + std::to_string(kStart * 512) + "'";
    ASSERT_EQ(emutos_floppy::quiet("mformat -i " + part + " -T " + std::to_string(count) +
                                   " -h 16 -s 32 -H " + std::to_string(kStart) + " -c 4 -v VARKO ::"),
              0);
    const fs::path text = img.parent_path() / "hello.txt";
    std::ofstream(text) << "Files on drive C.\r\n";
    ASSERT_EQ(emutos_floppy::quiet("mcopy -i " + part + " '" + text.string() + "' ::HELLO.TXT"), 0);
}

void writePpm(const Shifter& s, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << s.fbWidth_ << " " << s.fbHeight_ << "\n255\n";
    for (size_t i = 0; i < size_t(s.fbWidth_) * size_t(s.fbHeight_); ++i) {
        const u32 p = s.framebuffer_[i];
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

// The picture against its reference, pixel for pixel; VARKO_UPDATE_REFERENCE=1 takes it anew. A
// differing picture is kept beside the test binary to be looked at.
void expectReference(const Shifter& s, const std::string& name) {
    const fs::path ref = kReference / (name + ".ppm"), shot = fs::current_path() / ("emutos-" + name + ".ppm");
    if (std::getenv("VARKO_UPDATE_REFERENCE")) {
        fs::create_directories(kReference);
        writePpm(s, ref);
        return;
    }
    writePpm(s, shot);
    const std::vector<u8> a = readFile(shot.string()), b = readFile(ref.string());
    ASSERT_FALSE(b.empty()) << "no reference " << ref << ": VARKO_UPDATE_REFERENCE=1 takes it from this run";
    EXPECT_TRUE(a == b) << "the picture differs from " << ref << "; this run's: " << shot;
    if (a == b) fs::remove(shot);
}

u32 ramLong(const Machine& m, u32 a) {
    return u32(m.bus.ram[a]) << 24 | u32(m.bus.ram[a + 1]) << 16 | u32(m.bus.ram[a + 2]) << 8 | m.bus.ram[a + 3];
}

// Share of the light pixels of a rectangle of the display (framebuffer minus its borders).
double lightShare(const Shifter& s, int x0, int y0, int x1, int y1) {
    int n = 0, hit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const u32 c = s.framebuffer_[size_t(29 + y) * size_t(s.fbWidth_) + size_t(48 + x)];
            hit += (c >> 16 & 0xFF) >= 0xE0 && (c >> 8 & 0xFF) >= 0xE0 && (c & 0xFF) >= 0xE0;
        }
    return double(hit) / n;
}
}  // namespace

TEST(EmuTosAcsi, DesktopShowsDriveCAndItsWindowListsTheFile) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    TempDir dir;
    const fs::path hd = dir.path / "hd.img";
    makeHardDisk(hd);
    if (HasFatalFailure()) return;

    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.bus.loadTos(kImage.string()));
    ASSERT_TRUE(m.fdc.acsi.mount(0, hd.string()));
    m.cpu.reset();
    for (int f = 0; f < 1400; ++f) m.runFrame();
    EXPECT_TRUE(ramLong(m, 0x4C2) & 4) << "no drive C in _drvbits: " << std::hex << ramLong(m, 0x4C2);
    EXPECT_EQ(m.fdc.acsi.partitionCount(), 1);
    expectReference(m.shifter, "acsi_desktop");   // icons for disks A, B and C

    // From the screen's centre 6 steps right and 9 up reach drive C's icon; then a double click.
    for (char c : std::string("RRRRRRUUUUUUUUU..1.1.")) {
        m.ikbd.mouseEvent(c == 'R' ? 8 : 0, c == 'U' ? -8 : 0, c == '1', false);
        m.runFrame();
    }
    for (int f = 0; f < 250; ++f) m.runFrame();
    testing::internal::GetCapturedStderr();
    // The window covers the desktop's middle with white; the listing itself ("C:\*.*", HELLO.TXT,
    // "19 bytes used in 1 items.") is held by the reference.
    EXPECT_GT(lightShare(m.shifter, 120, 80, 280, 120), 0.7) << "no window for drive C";
    expectReference(m.shifter, "acsi_drive_c_window");
}
