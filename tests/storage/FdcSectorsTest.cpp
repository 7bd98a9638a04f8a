/*
 * Checks how the floppy controller finds, reads and writes the sectors of raw .st images, by
 * calling its methods directly. ImageRig writes a patterned image to a temporary file, mounts it
 * and sets the disk's rotation by moving the scheduler's clock relative to the index time. The
 * tests then look for the next ID field from there, or fill the controller's buffer and compare it
 * with the image. A status of 0 means success and 0x10 a sector that was not found.
 */
#include "tests/storage/FdcRig.h"

namespace {
struct ImageRig : Rig {
    TempDir dir;
    std::vector<u8> image;
    explicit ImageRig(size_t size) : image(patternImage(size)) {
        writeFile(dir.file("a.st"), image);
        EXPECT_TRUE(mount(dir.file("a.st")));
        // Zero counts as no index seen and makes nextSectorID fail, so the time must be something
        // else.
        fdc.indexTime = 5000;
        at(10);
    }
    // A byte lasts 256 cycles at density 1 and 128 at density 2, so byte 100 lies 25600 or 12800
    // cycles after the index.
    void at(i64 bytes) { sched.now_ = fdc.indexTime + bytes * 256 / fdc.drives[0].density; }
};
}  // namespace

TEST(SectorImage, IdFieldsPassAtTheirBytePositions) {
    ImageRig r(737280);
    struct Case {
        i64 pos;
        int sector;
        int distance;
    };
    // IDs start at byte 72 and repeat every 614 bytes, which puts sector 9 at 72 + 8 * 614 = 4984.
    // An ID exactly under the head counts as passed. After the last one the search wraps round the
    // 6268-byte track: 6268 - 5000 + 72 = 1340.
    constexpr Case kCases[] = {
        {0, 1, 72}, {72, 2, 614}, {100, 2, 586}, {4983, 9, 1}, {4984, 1, 6268 - 4984 + 72}, {5000, 1, 1340},
    };
    for (const Case& c : kCases) {
        r.at(c.pos);
        int cycles = 0;
        ASSERT_EQ(r.fdc.nextSectorID(cycles), 0);
        EXPECT_EQ(r.fdc.idSector, c.sector) << c.pos;
        EXPECT_EQ(cycles, c.distance * 256) << c.pos;
        EXPECT_EQ(r.fdc.idTrack, 0);
        EXPECT_EQ(r.fdc.idSize, 2);
    }
}

TEST(SectorImage, HighDensityPositionsRunTwiceAsFast) {
    ImageRig r(1474560);
    ASSERT_EQ(r.fdc.drives[0].density, 2);
    // At byte 5000 sector 9 (4984) has passed, so sector 10 at 5598 is next, 598 bytes on.
    r.sched.now_ = r.fdc.indexTime + 5000 * 128;
    int cycles = 0;
    ASSERT_EQ(r.fdc.nextSectorID(cycles), 0);
    EXPECT_EQ(r.fdc.idSector, 10);
    EXPECT_EQ(cycles, (72 + 614 * 9 - 5000) * 128);
    int length = 0;
    ASSERT_EQ(r.fdc.readSectorST(0, 1, 0, length), 0);
    EXPECT_EQ(r.fdc.bufferTiming[0], 128);
}

TEST(SectorImage, NoIdWithoutIndexBeyondTheDiskOrWithNoDrive) {
    ImageRig r(737280);
    int cycles = 0;
    r.fdc.drives[0].headTrack = 80;
    EXPECT_NE(r.fdc.nextSectorID(cycles), 0);
    // Each condition is put right before the next is broken, so each failure has one cause.
    r.fdc.drives[0].headTrack = 0;
    r.fdc.indexTime = 0;
    EXPECT_NE(r.fdc.nextSectorID(cycles), 0);
    r.fdc.indexTime = 5000;
    r.select(-1, 0);
    EXPECT_NE(r.fdc.nextSectorID(cycles), 0);
}

TEST(SectorImage, MegaSteDensityGateHidesADoubleDensityDisk) {
    ImageRig r(737280);
    r.bus.machineType = MachineType::MegaSte;
    r.fdc.densityReg = 3;
    int cycles = 0;
    EXPECT_NE(r.fdc.nextSectorID(cycles), 0);
    r.fdc.densityReg = 0;
    EXPECT_EQ(r.fdc.nextSectorID(cycles), 0);
}

TEST(SectorImage, ReadAddressGivesTheIdBytesWithTheirCrc) {
    ImageRig r(737280);
    ASSERT_EQ(r.fdc.readAddressST(0, 1, 0), 0);
    EXPECT_EQ(r.fdc.buffer, (std::vector<u8>{0x00, 0x00, 0x01, 0x02, 0xCA, 0x6F}));
    r.fdc.buffer.clear();
    EXPECT_EQ(r.fdc.readAddressST(80, 1, 0), 0x10);
}

TEST(SectorImage, SectorReadsFollowTheImageOrder) {
    ImageRig r(737280);
    int length = 0;
    ASSERT_EQ(r.fdc.readSectorST(3, 5, 1, length), 0);
    EXPECT_EQ(length, 512);
    // Seven whole sides of 9 sectors and 4 more sectors come first: 67 * 512 = 34304.
    const size_t off = ((3 * 2 + 1) * 9 + 4) * 512;
    EXPECT_TRUE(std::equal(r.fdc.buffer.begin(), r.fdc.buffer.end(), r.image.begin() + long(off)));
    EXPECT_EQ(r.fdc.bufferTiming.size(), 512u);
    EXPECT_EQ(r.fdc.bufferTiming[0], 256);
    EXPECT_EQ(r.fdc.readSectorST(80, 1, 0, length), 0x10);
    EXPECT_EQ(r.fdc.readSectorST(0, 0, 0, length), 0x10);
}

TEST(SectorImage, SideOneOfASingleSidedImageHasIdsButNoData) {
    ImageRig r(368640);
    ASSERT_EQ(r.fdc.drives[0].sides, 1);
    int length = 0;
    EXPECT_EQ(r.fdc.readSectorST(0, 1, 1, length), 0x10);
    r.select(0, 1);
    int cycles = 0;
    EXPECT_EQ(r.fdc.nextSectorID(cycles), 0);
    ASSERT_EQ(r.fdc.readAddressST(0, 1, 1), 0);
    EXPECT_EQ(r.fdc.buffer[1], 1);
}

TEST(SectorImage, RawTrackHasTheStandardLayout) {
    ImageRig r(737280);
    ASSERT_EQ(r.fdc.readTrackST(2, 1), 0);
    const std::vector<u8>& t = r.fdc.buffer;
    ASSERT_EQ(t.size(), 6268u);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(t[size_t(i)], 0x4E);
    for (int s = 0; s < 9; ++s) {
        const size_t id = 72 + 614 * size_t(s);
        EXPECT_EQ(std::vector<u8>(t.begin() + long(id) - 4, t.begin() + long(id) + 8),
                  (std::vector<u8>{0, 0, 0, 0, 0xA1, 0xA1, 0xA1, 0xFE, 2, 1, u8(s + 1), 2}));
        const u16 crc = Fdc::crc16(t.data() + id, 8);
        EXPECT_EQ(t[id + 8], crc >> 8);
        EXPECT_EQ(t[id + 9], crc & 0xFF);
        // Behind the 10 ID bytes come 22 gap bytes, 12 sync bytes and the 4-byte data mark. The
        // data CRC covers that mark too, hence 516 bytes.
        const size_t data = id + 10 + 22 + 12 + 4;
        EXPECT_EQ(t[data - 1], 0xFB);
        const size_t off = ((2 * 2 + 1) * 9 + size_t(s)) * 512;
        EXPECT_TRUE(std::equal(t.begin() + long(data), t.begin() + long(data) + 512, r.image.begin() + long(off)));
        const u16 dcrc = Fdc::crc16(t.data() + data - 4, 516);
        EXPECT_EQ(t[data + 512], dcrc >> 8);
        EXPECT_EQ(t[data + 513], dcrc & 0xFF);
    }
    for (size_t i = 5586; i < t.size(); ++i) ASSERT_EQ(t[i], 0x4E) << i;
}

TEST(SectorImage, UnformattedTrackReadsAsNoise) {
    ImageRig r(737280);
    ASSERT_EQ(r.fdc.readTrackST(85, 0), 0);
    ASSERT_EQ(r.fdc.buffer.size(), 6268u);
    size_t distinct = 0;
    for (size_t i = 1; i < r.fdc.buffer.size(); ++i) distinct += r.fdc.buffer[i] != r.fdc.buffer[i - 1];
    // Of the 6267 neighbouring pairs, random bytes would match in about 24, so the limit leaves
    // room for chance.
    EXPECT_GT(distinct, 6000u);
}

TEST(SectorImage, ShortSectorWriteFillsWithFF) {
    ImageRig r(737280);
    r.fdc.buffer.assign(100, 0x33);
    ASSERT_EQ(r.fdc.writeSectorST(0, 2, 0, 512), 0);
    const auto& d = r.fdc.drives[0].data;
    EXPECT_EQ(d[512], 0x33);
    EXPECT_EQ(d[512 + 99], 0x33);
    EXPECT_EQ(d[512 + 100], 0xFF);
    EXPECT_EQ(d[1023], 0xFF);
    EXPECT_EQ(d[1024], r.image[1024]);
    EXPECT_EQ(r.fdc.writeSectorST(0, 1, 1, 512), 0) << "side 1 of a double-sided disk";
    EXPECT_EQ(r.fdc.writeSectorST(80, 1, 0, 512), 0x10);
}
