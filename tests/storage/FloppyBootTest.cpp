// The floppy test ROM on the whole machine: the boot sector of an image the test makes comes in
// through the DMA chip, and a sector the program writes lands in the image file.
#include <algorithm>
#include <memory>

#include "machine/Machine.h"
#include "storage/image/StxImage.h"
#include "tests/machine/BootScreen.h"
#include "tests/storage/FdcRig.h"
#include "tests/storage/FolderMount.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kResult = 0x500;

u16 ramWord(const Machine& m, u32 a) { return u16(m.bus.ram[a] << 8 | m.bus.ram[a + 1]); }
u32 ramLong(const Machine& m, u32 a) { return u32(ramWord(m, a)) << 16 | ramWord(m, a + 2); }
}  // namespace

TEST(FloppyBoot, RomReadsTheBootSectorAndWritesASectorThroughTheFdc) {
    TempDir dir;
    std::vector<u8> image = patternImage(737280);
    for (int i = 0; i < 512; ++i) image[size_t(i)] = u8(i * 13 + 5);
    writeFile(dir.file("boot.st"), image);
    u16 sum = 0;
    for (int i = 0; i < 512; i += 2) sum = u16(sum + (image[size_t(i)] << 8 | image[size_t(i) + 1]));

    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    ASSERT_EQ(m->fdc.memory, &m->memoryPort);
    ASSERT_EQ(m->fdc.cpu, &m->cpuPort);
    ASSERT_TRUE(m->fdc.portA && m->fdc.irqLine);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m->bus.loadTos(VARKO_FLOPPY_ROM));
    ASSERT_TRUE(m->fdc.loadImage(dir.file("boot.st"), 0));
    testing::internal::GetCapturedStderr();
    m->cpu.reset();

    // Spin-up, one sector read and one written take well under 2 seconds of machine time.
    for (int frame = 0; frame < 150 && ramLong(*m, kResult + 0x18) != 0xF10BF10B; ++frame) {
        m->runFrame();
        if (m->cpu.halted()) break;
    }
    ASSERT_FALSE(m->cpu.halted()) << "the CPU halted at pc $" << std::hex << m->cpu.pc();
    ASSERT_EQ(ramLong(*m, kResult + 0x18), 0xF10BF10Bu) << "the ROM stopped short at pc $" << std::hex << m->cpu.pc();

    EXPECT_EQ(ramWord(*m, kResult + 0x0C), 1);       // the byte read of $FF8605 faulted
    EXPECT_EQ(ramWord(*m, kResult + 0x0A), 0);
    EXPECT_EQ(ramWord(*m, kResult + 0x0E), 1);       // READ SECTOR's end came as an MFP interrupt
    EXPECT_EQ(ramWord(*m, kResult) & 0x19, 0x00);       // SEEK: no seek error, not busy
    EXPECT_EQ(ramWord(*m, kResult + 2) & 0x1D, 0x00);   // READ SECTOR: no error
    EXPECT_EQ(ramWord(*m, kResult + 6) & 0x01, 0x01);   // DMA: no error
    EXPECT_EQ(ramWord(*m, kResult + 4), sum);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, m->bus.ram.begin() + 0x10000));
    EXPECT_EQ(ramWord(*m, kResult + 8) & 0x5D, 0x00);   // WRITE SECTOR: no error

    const std::vector<u8> file = readFile(dir.file("boot.st"));
    for (int i = 0; i < 512; ++i) ASSERT_EQ(file[512 + size_t(i)], u8(i * 3 + 1)) << i;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 512, image.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 1024, file.end(), image.begin() + 1024));
}

// The same ROM writing to an MSA or an STX disk whose host disk is full: the ST sees the write
// end in a fault, the disk keeps the sector as written, and the files stay as they were.
TEST(FloppyBoot, WriteThatFindsTheHostDiskFullIsAFaultTheDiskKeeps) {
    for (const bool stx : {false, true}) {
        SCOPED_TRACE(stx ? "STX" : "MSA");
        DiskInAFullFolder disk(stx);
        const std::string& image = disk.image;

        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        std::vector<std::string> told;
        m->fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m->bus.loadTos(VARKO_FLOPPY_ROM));
        ASSERT_TRUE(m->fdc.loadImage(image, 0));
        ASSERT_TRUE(disk.full.fillUp(256));
        m->cpu.reset();
        for (int frame = 0; frame < 150 && ramLong(*m, kResult + 0x18) != 0xF10BF10B && !m->cpu.halted(); ++frame)
            m->runFrame();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(ramLong(*m, kResult + 0x18), 0xF10BF10Bu);
        EXPECT_EQ(ramWord(*m, kResult + 2) & 0x1D, 0x00);   // READ SECTOR: no error
        EXPECT_EQ(ramWord(*m, kResult + 8) & 0x5D, 0x10);   // WRITE SECTOR: the fault
        EXPECT_EQ(told.size(), 1u);

        std::vector<u8> kept;
        const Fdc::FloppyDisk& d = m->fdc.drives[0];
        if (stx) {
            for (const StxImage::SaveSector& s : d.stx->saveSectors)
                if (s.written && s.idSector == 2) kept = s.data;
        } else {
            kept.assign(d.data.begin() + 512, d.data.begin() + 1024);
        }
        ASSERT_EQ(kept.size(), 512u);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(kept[size_t(i)], u8(i * 3 + 1)) << i;
        EXPECT_EQ(readFile(image), disk.file);
        EXPECT_FALSE(fs::exists(disk.dir.file("a.wd1772")));
    }
}

// A file that is no floppy, given as drive A, goes in read-only: the ROM's sector write ends
// write-protected, the file keeps every byte, and the status line has said why.
TEST(FloppyBoot, AFileThatIsNoFloppyTakesNoWrite) {
    std::vector<u8> rom = patternImage(196608);   // a 192 KB TOS: BRA.S $30, its date at offset 24
    rom[0] = 0x60, rom[1] = 0x2E, rom[19] = rom[20] = 0;
    rom[24] = 0x04, rom[25] = 0x06, rom[26] = 0x19, rom[27] = 0x89;
    std::vector<u8> msa = patternImage(737280);   // MSA magic, then no disk in the header
    msa[0] = 0x0E, msa[1] = 0x0F, msa[2] = msa[3] = 0;
    struct Case {
        const char* name;
        std::vector<u8> file;
        const char* why;
    };
    const Case cases[] = {{"tos.img", rom, "not a floppy's size"}, {"game.msa", msa, "no valid .msa header"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file(c.name), c.file);
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        std::vector<std::string> told;
        m->fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m->bus.loadTos(VARKO_FLOPPY_ROM));
        ASSERT_TRUE(m->fdc.loadImage(dir.file(c.name), 0));
        m->cpu.reset();
        for (int frame = 0; frame < 150 && ramLong(*m, kResult + 0x18) != 0xF10BF10B && !m->cpu.halted(); ++frame)
            m->runFrame();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(ramLong(*m, kResult + 0x18), 0xF10BF10Bu);
        EXPECT_EQ(ramWord(*m, kResult + 2) & 0x1D, 0x00);   // READ SECTOR: no error
        EXPECT_EQ(ramWord(*m, kResult + 8) & 0x40, 0x40);   // WRITE SECTOR: write-protected
        EXPECT_EQ(readFile(dir.file(c.name)), c.file);
        EXPECT_EQ(told, std::vector<std::string>{std::string("Drive A: ") + c.name + " is read-only (" + c.why + ")"});
    }
}

namespace {
// The boot-test ROM's floppy cells.
constexpr u32 kFloppy = 0x590, kFloppySum = 0x592, kFloppyStat = 0x594, kFloppyIrqs = 0x596;

// The digits as the shown frame has them: display line L is framebuffer row 29 + L and pixel x
// of the display is framebuffer column 48 + x.
int shownHex(const Shifter& s) {
    return readBootHex([&](int x, int y) { return s.framebuffer_[size_t(29 + y) * size_t(s.fbWidth_) + size_t(48 + x)]; });
}

std::unique_ptr<Machine> bootRomMachine(MachineType type, const std::string& image) {
    auto m = std::make_unique<Machine>(1024 * 1024, CpuCore::Ruzar, type);
    testing::internal::CaptureStderr();
    const bool loaded = m->bus.loadTos(VARKO_BOOT_ROM) && (image.empty() || m->fdc.loadImage(image, 0));
    testing::internal::GetCapturedStderr();
    if (!loaded) return nullptr;
    m->cpu.reset();
    return m;
}

void runUntilFloppyDone(Machine& m, int maxFrames) {
    testing::internal::CaptureStderr();
    for (int f = 0; f < maxFrames && ramWord(m, kFloppy) == 0 && !m.cpu.halted(); ++f) m.runFrame();
    for (int f = 0; f < 2; ++f) m.runFrame();  // the digits reach the next frames shown
    testing::internal::GetCapturedStderr();
}
}  // namespace

// The boot-test ROM reads drive A's boot sector by DMA on every model and shows the sum of its
// words on the screen and in RAM.
TEST(FloppyBoot, BootRomShowsTheBootSectorChecksum) {
    TempDir dir;
    std::vector<u8> image = patternImage(737280);
    for (int i = 0; i < 512; ++i) image[size_t(i)] = u8(i * 29 + 11);
    image[0] = 0x60;  // a BRA.S, as boot sectors start
    writeFile(dir.file("a.st"), image);
    u16 sum = 0;
    for (int i = 0; i < 512; i += 2) sum = u16(sum + (image[size_t(i)] << 8 | image[size_t(i) + 1]));

    for (MachineType type : {MachineType::St, MachineType::Ste, MachineType::MegaSte}) {
        SCOPED_TRACE(int(type));
        auto m = bootRomMachine(type, dir.file("a.st"));
        ASSERT_TRUE(m);
        runUntilFloppyDone(*m, 200);  // keyboard answer, picture, spin-up: well under 4 seconds
        ASSERT_EQ(ramWord(*m, kFloppy), 1) << "status $" << std::hex << ramWord(*m, kFloppyStat);
        EXPECT_EQ(ramLong(*m, 0x508) >> 16, 0u) << "unexpected exception";
        EXPECT_EQ(ramWord(*m, kFloppyIrqs), 2);  // SEEK and READ SECTOR each ended by an interrupt
        EXPECT_EQ(ramWord(*m, kFloppyStat) & 0x1D, 0);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, m->bus.ram.begin() + 0x10000));
        EXPECT_EQ(ramWord(*m, kFloppySum), sum);
        EXPECT_EQ(shownHex(m->shifter), int(sum));
        EXPECT_EQ(readFile(dir.file("a.st")), image);  // reading never writes
    }
}

// With drive A empty the drive never spins up: the ROM gives up, ends the command and idles.
TEST(FloppyBoot, BootRomGoesOnWithoutADisk) {
    auto m = bootRomMachine(MachineType::St, "");
    ASSERT_TRUE(m);
    runUntilFloppyDone(*m, 300);
    EXPECT_EQ(ramWord(*m, kFloppy), 0xFFFF);
    EXPECT_EQ(ramWord(*m, kFloppyIrqs), 0);
    EXPECT_EQ(ramLong(*m, 0x508) >> 16, 0u);
    const u32 passes = ramLong(*m, 0x50C);
    m->runFrame();
    EXPECT_GT(ramLong(*m, 0x50C), passes);  // the idle loop runs
    EXPECT_EQ(shownHex(m->shifter), -1);    // nothing drawn over the picture
}
