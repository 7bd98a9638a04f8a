/*
 * Drives sector, address and track commands through the controller's registers, then compares RAM,
 * registers and the image file with what the disk should hold. A test mounts an image it made in a
 * temporary folder, sets up the DMA, writes the command last and steps the scheduler until the
 * busy bit clears. Some tests place the head directly through headTrack; a sector command then
 * needs the track register set to match.
 */
#include <sys/stat.h>

#include "tests/storage/FdcRig.h"

namespace {
constexpr i64 kRev = 1604249;

// The 737280 bytes are 80 tracks x 2 sides x 9 sectors x 512. `dir` has to stand before `path`,
// which is initialised from it. The file is made read-only before the mount, so that the mount
// finds it so.
struct ImageRig : Rig {
    TempDir dir;
    std::string path = dir.file("a.st");
    std::vector<u8> image = patternImage(737280);
    explicit ImageRig(bool readOnly = false) {
        writeFile(path, image);
        if (readOnly) ::chmod(path.c_str(), 0444);
        EXPECT_TRUE(mount(path));
    }
    // The command goes last because it starts the transfer with the address, count and sector
    // already set. The closing status read drops the interrupt line, so a caller can't find it
    // raised afterwards.
    u8 readSector(u8 sector, u8 cmd, u32 addr, u8 count) {
        dma(addr, count, false);
        reg(2, sector);
        reg(0, cmd);
        EXPECT_GE(runUntilDone(), 0);
        return status();
    }
};
}  // namespace

// Command $80 has bit 3 clear, so a spin-up of six index pulses comes before the search, which
// takes several turns more. $90 is motor on plus record not found; the count stays at 1 because no
// sector went through the DMA.
TEST(SectorCommands, ReadingSectorTenOfANineSectorTrackIsRecordNotFound) {
    ImageRig r;
    const i64 t0 = r.sched.now_;
    EXPECT_EQ(r.readSector(10, 0x80, 0x20000, 1), 0x90);
    EXPECT_GT(r.sched.now_ - t0, 9 * kRev);
    EXPECT_EQ(r.fdc.sectorCount, 1);
}

TEST(SectorCommands, ReadSectorMovesTheSectorIntoRam) {
    ImageRig r;
    r.fdc.drives[0].headTrack = 2;
    r.reg(1, 2);
    EXPECT_EQ(r.readSector(4, 0x88, 0x20000, 1), 0x80);
    // Track 2, side 0, sector 4, with sectors numbered from 1: (4 x 9 + 3) x 512 = 19968.
    const size_t off = ((2 * 2) * 9 + 3) * 512;
    EXPECT_TRUE(std::equal(r.bus.ram.begin() + 0x20000, r.bus.ram.begin() + 0x20200, r.image.begin() + long(off)));
    EXPECT_EQ(r.fdc.sectorCount, 0);
    EXPECT_TRUE(r.fdc.intrqLevel() == false);  // the status read dropped it
}

TEST(SectorCommands, MultipleSectorReadMovesNineSectorsThenRecordNotFound) {
    ImageRig r;
    EXPECT_EQ(r.readSector(1, 0x98, 0x20000, 9), 0x90);
    EXPECT_TRUE(std::equal(r.bus.ram.begin() + 0x20000, r.bus.ram.begin() + 0x20000 + 9 * 512, r.image.begin()));
    EXPECT_EQ(r.bus.ram[0x20000 + 9 * 512], 0);
    EXPECT_EQ(r.fdc.sectorReg, 10);
    EXPECT_EQ(r.fdc.dmaAddr, 0x20000u + 9 * 512);
}

TEST(SectorCommands, TrackRegisterMismatchIsRecordNotFound) {
    ImageRig r;
    r.reg(1, 5);  // the head is on track 0
    EXPECT_EQ(r.readSector(1, 0x88, 0x20000, 1), 0x90);
}

TEST(SectorCommands, WriteSectorGoesFromRamIntoTheImageFile) {
    ImageRig r;
    for (int i = 0; i < 512; ++i) r.bus.ram[0x30000 + i] = u8(i * 5);
    r.dma(0x30000, 1, true);
    // Bit 8 stays set in the mode writes after dma(), because a change of direction would clear
    // the sector count and the FIFO.
    r.reg(2, 3, 0x100);
    r.reg(0, 0xA8, 0x100);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.status() & 0x5C, 0);
    const std::vector<u8> file = readFile(r.path);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(file[1024 + size_t(i)], u8(i * 5)) << i;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1024, r.image.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 1536, file.end(), r.image.begin() + 1536));
}

TEST(SectorCommands, WriteSectorToAWriteProtectedDiskEndsAtTheFirstEvent) {
    ImageRig r(true);
    ASSERT_TRUE(r.fdc.drives[0].writeProtected);
    r.dma(0x30000, 1, true);
    r.reg(2, 1, 0x100);
    const i64 t0 = r.sched.now_;
    r.reg(0, 0xA0, 0x100);
    EXPECT_EQ(r.runUntilDone() - t0, 8);
    // The line and statusReg are looked at directly, since a read through status() would drop the
    // interrupt.
    EXPECT_TRUE(r.fdc.intrqLevel());
    EXPECT_EQ(r.fdc.statusReg & 0x41, 0x40);
    EXPECT_EQ(readFile(r.path), r.image);
}

// A copy of a 720 KB disk cut 280 bytes short: every sector of the last track that the file holds
// whole reads through the controller; only the cut one is record not found.
TEST(SectorCommands, TheLastTrackOfACutImageReadsUpToItsCut) {
    Rig r;
    TempDir dir;
    std::vector<u8> image = bootedImage(80);
    // The last sector starts at 736768 and keeps 232 bytes, while the boot sector still states
    // 1440 sectors.
    image.resize(737000);
    writeFile(dir.file("cut.st"), image);
    ASSERT_TRUE(r.mount(dir.file("cut.st")));
    r.fdc.drives[0].headTrack = 79;
    r.reg(1, 79);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        r.select(0, side);
        const u32 ram = 0x20000;
        std::fill(r.bus.ram.begin() + ram, r.bus.ram.begin() + ram + 9 * 512, u8(0));
        r.dma(ram, 9, false);
        r.reg(2, 1);
        r.reg(0, 0x98);   // read sectors 1 to 9
        ASSERT_GE(r.runUntilDone(), 0);
        const int whole = side == 0 ? 9 : 8;
        EXPECT_EQ(r.status() & 0x10, 0x10);   // at sector 10, or at the cut sector 9
        EXPECT_EQ(r.fdc.sectorReg, side == 0 ? 10 : 9);
        const size_t at = size_t(79 * 2 + side) * 9 * 512;
        EXPECT_TRUE(std::equal(r.bus.ram.begin() + ram, r.bus.ram.begin() + ram + whole * 512, image.begin() + long(at)));
    }
}

TEST(SectorCommands, ReadAddressSetsTheSectorRegisterToTheTrack) {
    ImageRig r;
    r.fdc.drives[0].headTrack = 3;
    r.dma(0x20000, 1, false);
    r.reg(0, 0xC8);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.sectorReg, 3);
    // The ID field is track, side, sector, size code and two CRC bytes. Six bytes don't fill a
    // burst of 16, so they stay in the FIFO. Size code 2 means 512 bytes.
    EXPECT_EQ(r.fdc.fifoCount, 6);
    EXPECT_EQ(r.fdc.fifo[0], 3);
    EXPECT_EQ(r.fdc.fifo[3], 2);
}

TEST(SectorCommands, ReadTrackOnSideOneOfASingleSidedDiskIsNoise) {
    Rig r;
    TempDir dir;
    writeFile(dir.file("ss.st"), patternImage(368640));
    ASSERT_TRUE(r.mount(dir.file("ss.st")));
    r.select(0, 1);
    r.dma(0x20000, 13, false);
    r.reg(0, 0xE8);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.buffer.size(), 6268u);
    // 6268 bytes make 391 full bursts, 6256 bytes; the last 12 don't move the address.
    EXPECT_EQ(r.fdc.dmaAddr, 0x20000u + 6268 / 16 * 16);
}

TEST(SectorCommands, WriteTrackOfANineSectorFormatRewritesThatTrack) {
    ImageRig r;
    r.fdc.drives[0].headTrack = 5;
    const std::vector<u8> stream = formatStream(5, 1, 9, 0x10);
    std::copy(stream.begin(), stream.end(), r.bus.ram.begin() + 0x40000);
    r.select(0, 1);
    r.dma(0x40000, 14, true);
    r.reg(0, 0xF8, 0x100);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.statusReg & 0x04, 0);
    const std::vector<u8> file = readFile(r.path);
    const size_t track = (5 * 2 + 1) * 9 * 512;
    for (int k = 1; k <= 9; ++k)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(file[track + size_t(k - 1) * 512 + size_t(i)], u8((0x10 + k + i) & 0x7F)) << k << " " << i;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + long(track), r.image.begin()));
    EXPECT_TRUE(std::equal(file.begin() + long(track + 9 * 512), file.end(), r.image.begin() + long(track + 9 * 512)));
}

// The ten sectors take 60 + 10 x 612 = 6180 bytes and would fit in a track of 6268, so it is the
// image's nine-sector layout that has no room for them. Neither the file nor the copy in memory
// may change, not even in part.
TEST(SectorCommands, WriteTrackOfTenSectorsOnANineSectorImageIsLostData) {
    ImageRig r;
    const std::vector<u8> stream = formatStream(0, 0, 10, 0x20);
    std::copy(stream.begin(), stream.end(), r.bus.ram.begin() + 0x40000);
    r.dma(0x40000, 14, true);
    r.reg(0, 0xF8, 0x100);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.statusReg & 0x04, 0x04);
    EXPECT_EQ(readFile(r.path), r.image);
    EXPECT_EQ(r.fdc.drives[0].data, r.image);
}

TEST(SectorCommands, SnapshotTakenDuringAReadResumesByteExact) {
    ImageRig r;
    r.dma(0x20000, 1, false);
    r.reg(2, 6);
    r.reg(0, 0x88);
    ASSERT_GE(r.runUntil([&] { return r.fdc.state == 33 && r.fdc.bufferPos == 200; }, 40'000'000), 0);
    std::vector<uint8_t> snap;
    StateArchive save;
    save.out = &snap;
    ASSERT_TRUE(r.fdc.serialize(save));
    const i64 due = r.sched.dueOf(Scheduler::Fdc);

    ImageRig back;
    // The clock is set before the load, which weighs the snapshot against it. RAM and the due time
    // of the next event are carried over by hand beside the FDC's own state; without that event
    // nothing would finish the read.
    back.sched.now_ = r.sched.now_;
    StateArchive load;
    load.loading = true;
    load.cur = snap.data();
    load.end = snap.data() + snap.size();
    ASSERT_TRUE(back.fdc.serialize(load));
    std::copy(r.bus.ram.begin(), r.bus.ram.end(), back.bus.ram.begin());
    back.sched.schedule(Scheduler::Fdc, due);
    ASSERT_GE(back.runUntilDone(), 0);
    EXPECT_EQ(back.status(), 0x80);
    EXPECT_TRUE(std::equal(back.bus.ram.begin() + 0x20000, back.bus.ram.begin() + 0x20200,
                           back.image.begin() + 5 * 512));
}
