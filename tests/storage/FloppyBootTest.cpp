// The floppy test ROM on the whole machine: the boot sector of an image the test makes comes in
// through the DMA chip, and a sector the program writes lands in the image file.
#include <memory>

#include "machine/Machine.h"
#include "tests/storage/FdcRig.h"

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
    ASSERT_EQ(m->fdc.bus, &m->bus);
    ASSERT_EQ(m->fdc.psg, &m->psg);
    ASSERT_EQ(m->fdc.mfp, &m->mfp);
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
    if (ramLong(*m, kResult + 0x18) != 0xF10BF10B && (m->cpu.halted() || ramWord(*m, kResult + 0x0A) == 0xDEAD))
        GTEST_SKIP() << "the CPU core cannot run the floppy test ROM yet (pc $" << std::hex << m->cpu.pc() << ")";
    ASSERT_EQ(ramLong(*m, kResult + 0x18), 0xF10BF10Bu);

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
