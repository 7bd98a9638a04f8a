// STX disks: the model parsed from files built here, the controller's view of them (ID timing,
// read times, timing tables, fuzzy bits, raw tracks), writes kept as overlays and their side file.
#include <algorithm>
#include <numeric>

#include "storage/image/StxImage.h"
#include "tests/storage/FdcRig.h"
#include "tests/storage/StxBuilder.h"

using namespace stxbuild;

namespace {
// The step of 5 is odd, so the pattern runs through all 256 values before it repeats. In a
// 512-byte sector the second half equals the first, and neighbouring bytes always differ.
std::vector<u8> bytesOf(int n, u8 seed) {
    std::vector<u8> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = u8(seed + i * 5);
    return v;
}

// A rig whose disks come from byte vectors: mountStx writes the bytes into the rig's own folder,
// loads them in drive A and keeps what the mount printed. After that, at() sets the place on the
// revolution and readSector() reads the sector found there.
struct StxRig : Rig {
    TempDir dir;
    std::string path;
    std::string log;

    // The path holds a fresh temporary folder, so tests build the expected message from the path
    // field. Only stderr from the load itself ends up in the log.
    bool mountStx(const std::vector<u8>& bytes, const std::string& name = "game.stx") {
        path = dir.file(name);
        writeFile(path, bytes);
        testing::internal::CaptureStderr();
        const bool ok = fdc.loadImage(path, 0);
        log = testing::internal::GetCapturedStderr();
        return ok;
    }
    // Puts the head at `elapsed` cycles after an index pulse.
    void at(i64 elapsed) {
        fdc.indexTime = 5000;
        sched.now_ = 5000 + elapsed;
    }
    // The zeros passed do not choose the sector. On an STX disk the last ID found by nextSectorID,
    // or an index set by hand in stxSectorIndex, does. Without one of the two the result depends
    // on what an earlier step left.
    std::vector<u8> readSector(int& status) {
        fdc.clearBuffer();
        int length = 0;
        status = fdc.readSectorST(0, 0, 0, length);
        return fdc.buffer;
    }
};

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
}  // namespace

TEST(StxModel, PlainTracksGetStandardIdsAndATooShortOneNone) {
    std::vector<u8> shortTrack = plainTrack(0x01, 9, [](int, int) { return u8(0); });
    // One byte less makes the record 4623 bytes (0x120F) instead of 4624. The size field has to
    // follow, low byte first, or the parser would look for the next record one byte too far on.
    shortTrack.pop_back();
    shortTrack[0] = u8(shortTrack.size());
    shortTrack[1] = u8(shortTrack.size() >> 8);
    StxImage img;
    ASSERT_TRUE(img.parse(file({plainTrack(0x00, 9, [](int s, int i) { return u8(s + i); }), shortTrack,
                                plainTrack(0x83, 1, [](int, int) { return u8(0); }),
                                plainTrack(81, 1, [](int, int) { return u8(0); })})));
    const StxImage::Track& t = img.tracks[0];
    ASSERT_EQ(t.sectors.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(t.sectors[size_t(i)].idSector, i + 1);
        // Plain tracks store no positions, so the parser supplies them: 608 bits for the first ID
        // and 4912 bits from one to the next, which puts sector 9 at 39904.
        EXPECT_EQ(t.sectors[size_t(i)].bitPosition, 608 + 4912 * i);
        EXPECT_EQ(t.sectors[size_t(i)].data[0], u8(i + 1));
    }
    EXPECT_EQ(t.sectors[0].idCrc, 0xCA6F);   // track 0, side 0, sector 1, size 2
    EXPECT_TRUE(img.tracks[1].sectors.empty());
    // Bit 7 of the record's number is the side and the rest is the track, so 0x83 is track 3 of
    // side 1. Side 0 has no such record and gives null.
    EXPECT_EQ(img.findTrack(3, 1), &img.tracks[2]);
    EXPECT_EQ(img.findTrack(3, 0), nullptr);
    // The highest track number decides, not the number of records: track 81 alone makes 82 tracks.
    EXPECT_EQ(img.tracksPerSide(), 82);
    EXPECT_EQ(img.sides(), 2);
}

TEST(StxModel, RevisionOneSectorsTakeTheDefaultTimingUpTo512Bytes) {
    // Both sectors carry the timing flag but no table, as a revision 1 file has none to give. The
    // 512-byte sector gets the shared default; the 1024-byte one stays without timing.
    Sector a{.bitPosition = 700, .sector = 1, .size = 2, .flags = 0x01, .data = bytesOf(512, 1)};
    Sector b{.bitPosition = 6000, .sector = 2, .size = 3, .flags = 0x01, .data = bytesOf(1024, 2)};
    StxImage img;
    ASSERT_TRUE(img.parse(file({descriptorTrack(0, {a, b})}, 1)));
    EXPECT_EQ(img.tracks[0].sectors[0].timing, StxImage::kTimingDataDefault);
    EXPECT_EQ(img.tracks[0].sectors[1].timing, nullptr);
}

// Records that claim more than they hold are refused whole, with the reason on the console.
TEST(StxModel, TruncatedOrInconsistentRecordsAreRefused) {
    Sector fuzzy{.bitPosition = 700, .flags = 0x80, .data = bytesOf(512, 1), .fuzzy = std::vector<u8>(512, 0xFF)};
    // The file is 1174 bytes: a 16-byte file header and a record of 1158, made of a 16-byte track
    // header, one 16-byte descriptor, the 512-byte mask, the image with its 2-byte length (102),
    // and 512 data bytes. The offsets in the cases below rest on this layout.
    const std::vector<u8> good = file({descriptorTrack(0, {fuzzy}, 6268, bytesOf(100, 9))});
    struct Case {
        const char* why;
        size_t at;   // byte changed, or the new file length when `cut`
        u8 value;
        bool cut;
    };
    // Each case spoils one field. A cut at 20 leaves 4 bytes of the track header. Byte 18 adds
    // 65536 to the size 1158, giving 66694. Byte 24 makes 72 descriptors, which need 16 + 72 * 16
    // = 1168 bytes of the 1158. Byte 22 adds 0x100000 to the mask size, and byte 10 is the track
    // count.
    const Case kCases[] = {
        {"track record 0: header cut short by the end of the file", 20, 0, true},
        {"track record 0: size 66694 runs past the end of the file", 18, 0x01, false},
        {"track record 0: sector descriptors run past the record", 24, 0x48, false},
        {"track record 0: fuzzy mask runs past the record", 22, 0x10, false},
        {"no track record", 10, 0, false},
    };
    for (const Case& c : kCases) {
        std::vector<u8> bad = good;
        if (c.cut) bad.resize(c.at);
        else bad[c.at] = c.value;
        StxRig r;
        EXPECT_FALSE(r.mountStx(bad)) << c.why;
        EXPECT_EQ(r.log, "[STX] " + r.path + ": " + c.why + "\n[FDC] unreadable STX image: " + r.path +
                             " — not mounted.\n");
        EXPECT_FALSE(r.fdc.drives[0].hasDisk());
    }
    StxImage img;
    // The untouched bytes parse, so each refusal above comes from its one changed byte.
    EXPECT_TRUE(img.parse(good));
    // Here the header's mask size is zero and fits, but the sector's flag 0x80 asks for mask bytes
    // that are not there. That is a separate check with its own message.
    EXPECT_FALSE(img.parse(file({descriptorTrack(0, {{.bitPosition = 700, .flags = 0x80}})})));
    EXPECT_EQ(img.error, "track record 0: fuzzy bytes run past the record");
    // A sector whose data lie beyond its record reads as zeros; the image is kept.
    std::vector<u8> far = good;
    // Byte 35 is the top byte of the descriptor's 32-bit data offset, which turns 102 into
    // 0x7F000066.
    far[35] = 0x7F;   // data offset far out
    ASSERT_TRUE(img.parse(far));
    EXPECT_EQ(img.tracks[0].sectors[0].data, nullptr);
    EXPECT_EQ(img.tracks[0].imageSize, 100);
}

TEST(StxAccess, IdsPassAtTheirBitPositions) {
    StxRig r;
    ASSERT_TRUE(r.mountStx(plainDisk(2)));
    EXPECT_TRUE(has(r.log, "[FDC] drive A: " + r.path + " (STX, 2 tracks, 2 side(s))\n"));
    EXPECT_EQ(r.fdc.drives[0].density, DensityDD);
    // 256 cycles a byte are 32 cycles a bit, the factor used below to turn bit positions into
    // times.
    EXPECT_EQ(r.fdc.cyclesPerRev(), 6268 * 256);
    r.at(0);
    int delay = 0;
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    // A bit position marks the byte after the address mark, while the delay runs to the sync bytes
    // 4 bytes (1024 cycles) earlier: 608 * 32 - 1024 = 18432.
    EXPECT_EQ(delay, 18432);   // byte 72, as a sector image has its first ID
    EXPECT_EQ(r.fdc.idSector, 1);
    // One cycle past the start of the first ID is already too late for it, so the second is next,
    // at bit 608 + 4912 = 5520.
    r.at(18433);
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    EXPECT_EQ(r.fdc.idSector, 2);
    EXPECT_EQ(delay, 32 * 5520 - 1024 - 18433);
    // Past the last ID the first sector of the next revolution comes.
    r.at(32 * (608 + 4912 * 8));
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    EXPECT_EQ(r.fdc.idSector, 1);
    EXPECT_EQ(delay, 256 * 6268 + 18432 - 32 * (608 + 4912 * 8));
    int status = 0;
    // Data of sector 1 shows that the index wrapped together with the ID. On track 0, side 0 the
    // first byte is 1 * 3.
    const std::vector<u8> data = r.readSector(status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data[0], u8(1 * 3));
}

TEST(StxAccess, ReadTimesTimingTablesAndFlags) {
    std::vector<u8> table;
    // One big-endian entry covers 16 bytes, so 32 entries make up 512 bytes: the first half
    // slightly fast, the second slightly slow.
    for (int g = 0; g < 32; ++g) table.insert(table.end(), {0x00, u8(g < 16 ? 0x7F : 0x85)});
    const std::vector<Sector> sectors = {
        {.bitPosition = 700, .readTime = 4096, .sector = 1, .data = bytesOf(512, 1)},
        {.bitPosition = 6000, .sector = 2, .flags = 0x01, .data = bytesOf(512, 2), .timing = table},
        {.bitPosition = 12000, .sector = 3, .flags = 0x18, .data = bytesOf(512, 3)},
        {.bitPosition = 18000, .sector = 4, .flags = 0x10},
        {.bitPosition = 24000, .sector = 5, .flags = 0x20, .data = bytesOf(512, 5)},
        {.bitPosition = 30000, .sector = 6, .flags = 0x08, .data = bytesOf(512, 6)},
    };
    StxRig r;
    ASSERT_TRUE(r.mountStx(file({descriptorTrack(0, sectors)})));
    int status = 0;
    r.fdc.stxSectorIndex = 0;
    r.readSector(status);
    EXPECT_EQ(status, 0);
    // A read time of 4096 for 512 bytes comes out at 64 cycles a byte, a quarter of the usual 256.
    EXPECT_TRUE(std::all_of(r.fdc.bufferTiming.begin(), r.fdc.bufferTiming.end(), [](u16 t) { return t == 64; }));

    r.fdc.stxSectorIndex = 1;
    r.readSector(status);
    // An entry need not divide evenly by 16 (4092 / 16 = 255.75), so single bytes may differ by a
    // cycle and only sums over whole groups are exact.
    const auto sum = [&](int from, int n) {
        return std::accumulate(r.fdc.bufferTiming.begin() + from, r.fdc.bufferTiming.begin() + from + n, 0);
    };
    EXPECT_EQ(sum(0, 16), 4092);   // (0x7F << 5 | 0x1C) cycles per 16 bytes
    EXPECT_EQ(sum(256, 16), 4284);

    // Both CRC flags: the ID itself is bad; record-not-found alone still answers READ ADDRESS.
    r.at(32 * 12000 - 2000);
    int delay = 0;
    // The head is 976 cycles ahead of this ID's sync bytes. A bad ID is still found and returns 0;
    // its fault shows only in idCrcOk and in the status of READ ADDRESS.
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    EXPECT_EQ(r.fdc.idSector, 3);
    EXPECT_EQ(r.fdc.idCrcOk, 0);
    r.fdc.clearBuffer();
    EXPECT_EQ(r.fdc.readAddressST(0, 0, 0), 0x08);
    r.fdc.stxSectorIndex = 3;
    r.fdc.clearBuffer();
    EXPECT_EQ(r.fdc.readAddressST(0, 0, 0), 0);
    EXPECT_EQ(r.fdc.buffer.size(), 6u);
    // The same sector that just gave its six ID bytes has no data to read, so a sector read ends
    // in record not found.
    r.readSector(status);
    EXPECT_EQ(status, 0x10);
    r.fdc.stxSectorIndex = 4;
    r.readSector(status);
    EXPECT_EQ(status, 0x20);
    // A CRC-error sector refuses writes and gets no overlay.
    r.fdc.stxSectorIndex = 5;
    r.fdc.buffer.assign(512, 0x11);
    EXPECT_EQ(r.fdc.writeSectorST(0, 0, 0, 512), 0x08);
    EXPECT_TRUE(r.fdc.drives[0].stx->saveSectors.empty());
}

TEST(StxAccess, DefaultTimingAveragesPerQuarter) {
    StxRig r;
    ASSERT_TRUE(r.mountStx(file({descriptorTrack(0, {{.bitPosition = 700, .flags = 0x01, .data = bytesOf(512, 1)}})}, 1)));
    int status = 0;
    r.fdc.stxSectorIndex = 0;
    r.readSector(status);
    // Cycles per byte for each 128-byte quarter, equal to 4092, 4284, 3900 and 4092 per 16 bytes.
    // The second quarter is slow and the third fast by the same amount, so the whole sector keeps
    // the average 255.75.
    const double expected[4] = {255.75, 267.75, 243.75, 255.75};
    for (int q = 0; q < 4; ++q) {
        const int total = std::accumulate(r.fdc.bufferTiming.begin() + q * 128, r.fdc.bufferTiming.begin() + q * 128 + 128, 0);
        EXPECT_DOUBLE_EQ(total / 128.0, expected[q]) << q;
    }
}

TEST(StxAccess, FuzzyBitsKeepTheMaskedBitsOnly) {
    // Set mask bits are the stable ones: the high four bits must read as recorded, the low four
    // may change at each read.
    std::vector<u8> mask(512, 0xF0);
    StxRig r;
    ASSERT_TRUE(r.mountStx(file({descriptorTrack(0, {{.bitPosition = 700, .flags = 0x80, .data = bytesOf(512, 1), .fuzzy = mask}})})));
    int status = 0;
    r.fdc.stxSectorIndex = 0;
    const std::vector<u8> first = r.readSector(status), second = r.readSector(status);
    const std::vector<u8> recorded = bytesOf(512, 1);
    int differ = 0;
    for (size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(first[i] & 0xF0, recorded[i] & 0xF0);
        EXPECT_EQ(second[i] & 0xF0, recorded[i] & 0xF0);
        differ += first[i] != second[i];
    }
    // If the low four bits vary evenly, two reads agree in about one byte of 16, so some 480 of
    // 512 differ. The low bound keeps chance from failing the test.
    EXPECT_GT(differ, 100);
}

TEST(StxAccess, RawTrackFromTheImageOrFromTheSectors) {
    StxRig r;
    const std::vector<u8> image = bytesOf(6000, 3);
    ASSERT_TRUE(r.mountStx(file({descriptorTrack(0, {{.bitPosition = 700, .data = bytesOf(512, 1)}}, 6000, image),
                                 plainTrack(0x80, 9, [](int, int) { return u8(0x42); })})));
    r.fdc.clearBuffer();
    r.fdc.readTrackST(0, 0);
    EXPECT_EQ(r.fdc.buffer, image);
    // The 6000 bytes of the image are spread over a whole revolution, about 266.7 cycles each
    // rather than 256.
    EXPECT_EQ(std::accumulate(r.fdc.bufferTiming.begin(), r.fdc.bufferTiming.end(), 0), 1600000);
    r.select(0, 1);
    r.fdc.clearBuffer();
    r.fdc.readTrackST(0, 1);
    ASSERT_EQ(r.fdc.buffer.size(), 6268u);
    // Side 1 has no track image, so the track is put together from its sectors. Byte 72 starts the
    // sync bytes, followed by the mark and the ID: track 0, side 1, sector 1, size 2.
    EXPECT_EQ(std::vector<u8>(r.fdc.buffer.begin() + 72, r.fdc.buffer.begin() + 80),
              (std::vector<u8>{0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x01, 0x01, 0x02}));
    EXPECT_EQ(r.fdc.buffer[120], 0x42);   // first data byte
}

// ---------------------------------------------------------------------------------------------
// Writes kept as overlays and the side file that carries them.

TEST(StxSideFile, SectorWriteIsKeptAndComesBackAtTheNextMount) {
    StxRig r;
    // The capital ending checks that the side file's name replaces .STX as it does .stx.
    ASSERT_TRUE(r.mountStx(plainDisk(1), "game.STX"));
    const std::string side = r.dir.file("game.wd1772");
    EXPECT_EQ(r.fdc.drives[0].wd1772Path, side);
    r.at(0);
    int delay = 0;
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    r.fdc.buffer = bytesOf(512, 77);
    ASSERT_EQ(r.fdc.writeSectorST(0, 1, 0, 512), 0);
    const std::vector<u8> f = readFile(side);
    // 16 bytes of file header, 4 of block tag and 528 (0x0210) of block. The block length counts
    // its own 4 bytes, 12 bytes of sector description and the 512 data bytes.
    ASSERT_EQ(f.size(), 548u);
    EXPECT_EQ(std::vector<u8>(f.begin(), f.begin() + 16),
              (std::vector<u8>{'W', 'D', '1', '7', '7', '2', 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<u8>(f.begin() + 16, f.begin() + 24), (std::vector<u8>{'S', 'E', 'C', 'T', 0, 0, 0x02, 0x10}));
    // Numbers are big-endian here, unlike in the STX file: bit position 0x0260 = 608, then the ID,
    // its CRC and the byte count 0x0200.
    EXPECT_EQ(std::vector<u8>(f.begin() + 24, f.begin() + 36),
              (std::vector<u8>{0, 0, 0x02, 0x60, 0, 0, 1, 2, 0xCA, 0x6F, 0x02, 0x00}));
    int status = 0;
    EXPECT_EQ(r.readSector(status), bytesOf(512, 77));
    EXPECT_TRUE(std::all_of(r.fdc.bufferTiming.begin(), r.fdc.bufferTiming.end(), [](u16 t) { return t == 256; }));
    // No temporary is left beside it, and the STX file itself is untouched.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.dir.path), fs::directory_iterator()), 2);
    EXPECT_EQ(readFile(r.path), plainDisk(1));

    // A second controller shares nothing with the first but the files, so the data can only come
    // from the side file.
    Rig again;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(again.fdc.loadImage(r.path, 0));
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "[FDC] writes restored: " + side + " (1 sector(s), 0 track(s))\n"));
    again.fdc.indexTime = 5000;
    again.sched.now_ = 5000;
    ASSERT_EQ(again.fdc.nextSectorID(delay), 0);
    again.fdc.clearBuffer();
    int length = 0;
    again.fdc.readSectorST(0, 1, 0, length);
    EXPECT_EQ(again.fdc.buffer, bytesOf(512, 77));
}

// A WRITE TRACK stream: two complete sectors after gaps; it replaces the track's sectors and
// drops their overlays from the side file.
TEST(StxSideFile, WriteTrackReplacesTheSectorsAndTheirOverlays) {
    StxRig r;
    ASSERT_TRUE(r.mountStx(plainDisk(1)));
    r.at(0);
    int delay = 0;
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    r.fdc.buffer = bytesOf(512, 1);
    ASSERT_EQ(r.fdc.writeSectorST(0, 1, 0, 512), 0);

    std::vector<u8> stream(6250, 0x4E);
    // The stream is what the ST sends, not what lands on the disk: 0xF7 asks the controller for
    // the two CRC bytes. The data mark 0xFB stands 30 bytes after the ID mark and the data follow
    // it.
    auto sector = [&](size_t at, u8 number, u8 fill) {
        const u8 id[] = {0xFE, 0, 0, number, 2, 0xF7};
        std::copy(id, id + 6, stream.begin() + long(at));
        stream[at + 30] = 0xFB;
        std::fill(stream.begin() + long(at + 31), stream.begin() + long(at + 31 + 512), fill);
    };
    sector(100, 7, 0xAA);
    sector(1000, 8, 0xBB);
    r.fdc.buffer = stream;
    EXPECT_EQ(r.fdc.writeTrackBuffer(), 0);
    const std::vector<u8> f = readFile(r.fdc.drives[0].wd1772Path);
    // The TRCK block has 8 bytes before the 6250 of the stream, its length field included: 6258 =
    // 0x1872. No room is left for the earlier SECT block, whose count is now 0.
    ASSERT_EQ(f.size(), 16u + 4 + 6258);
    EXPECT_EQ(std::vector<u8>(f.begin() + 8, f.begin() + 24),
              (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 1, 'T', 'R', 'C', 'K', 0, 0, 0x18, 0x72}));
    const StxImage::Track& t = *r.fdc.drives[0].stx->findTrack(0, 0);
    ASSERT_TRUE(t.rewritten);
    ASSERT_EQ(t.rewrittenSectors.size(), 2u);
    EXPECT_EQ(t.rewrittenSectors[0].idSector, 7);
    EXPECT_EQ(t.rewrittenSectors[1].idSector, 8);
    // The ID mark is byte 100 of the stream, so the ID starts at byte 101, and 101 * 8 = 808.
    EXPECT_EQ(t.rewrittenSectors[0].bitPosition, 808);
    r.at(0);
    ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
    EXPECT_EQ(r.fdc.idSector, 7);
    int status = 0;
    EXPECT_EQ(r.readSector(status), std::vector<u8>(512, 0xAA));

    // A sector written on the rewritten track is found again after a reload: TRCK comes first.
    r.fdc.stxSectorIndex = 1;
    r.fdc.buffer = bytesOf(512, 9);
    ASSERT_EQ(r.fdc.writeSectorST(0, 8, 0, 512), 0);
    StxImage img;
    ASSERT_TRUE(img.parse(plainDisk(1)));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(img.loadWd1772(r.fdc.drives[0].wd1772Path));
    // Silence matters: had the SECT block been applied before the TRCK block, the plain track
    // would have no sector at that place and the block would be reported as ignored.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(img.saveSectors.size(), 1u);
    EXPECT_EQ(img.findTrack(0, 0)->rewrittenSectors[1].saveIndex, 0);
}

TEST(StxSideFile, ForeignVersionsBlocksAndSectorsAreReportedAndSkipped) {
    StxImage img;
    ASSERT_TRUE(img.parse(plainDisk(1)));
    const std::string p = "x.wd1772";
    std::vector<u8> v2 = {'W', 'D', '1', '7', '7', '2', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(img.loadWd1772Bytes(v2, p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[STX] x.wd1772: unsupported .wd1772 version 2.0\n");

    std::vector<u8> f = {'W', 'D', '1', '7', '7', '2', 1, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    // The length 6 covers the length field and two bytes of content, which lets the loader step
    // over a block it does not know.
    f.insert(f.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 6, 1, 2});
    // Each block names sector 1 with a zero CRC, whatever its position. The one at 5520 still
    // lands on the second sector, so the bit position makes the match.
    auto sect = [&](u16 bitpos, u16 n) {
        f.insert(f.end(), {'S', 'E', 'C', 'T', 0, 0, u8((n + 16) >> 8), u8(n + 16), 0, 0, u8(bitpos >> 8), u8(bitpos),
                           0, 0, 1, 2, 0, 0, u8(n >> 8), u8(n)});
        f.insert(f.end(), n, 0x33);
    };
    sect(999, 512);
    sect(608, 256);
    // The header announces two SECT blocks and this is the third. It is loaded all the same, so
    // that count does not limit the loading.
    sect(5520, 512);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(img.loadWd1772Bytes(f, p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[STX] x.wd1772: unknown block \"JUNK\" — ignored\n"
              "[STX] x.wd1772: SECT block with no sector (track 0 side 0 bitpos 999) — ignored\n"
              "[STX] x.wd1772: SECT block of 256 B for a 512 B sector (track 0 side 0) — ignored\n");
    ASSERT_EQ(img.saveSectors.size(), 1u);
    EXPECT_EQ(img.findTrack(0, 0)->sectors[1].saveIndex, 0);
    // A length too small for its data ends the loading with what came before kept.
    f.insert(f.end(), {'S', 'E', 'C', 'T', 0, 0, 0, 16, 0, 0, 0x28, 0xC0, 0, 0, 3, 2, 0, 0, 2, 0});
    // A good block for the third sector, placed behind the broken one. Were loading to go on past
    // the fault, there would be two overlays. Loading the earlier blocks again into the same image
    // adds none either.
    sect(10432, 512);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(img.loadWd1772Bytes(f, p));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(img.saveSectors.size(), 1u);
}
