/*
 * Checks what becomes of an image file put in a drive: the geometry it gets, whether it can be
 * written and what the console and the status line say. The tests write a file into a temporary
 * folder, mount it, usually through mountLogged to catch the console output, and inspect the
 * drive's fields. Raw, .dim, .msa and .stx files are covered, with putBpb and dimFile building
 * headers. Where a write must be refused, the test fills the controller's buffer, calls
 * writeSectorST and compares the host file with its first contents. Others cover ejecting and the
 * choice of drive A's image.
 */
#include <sys/stat.h>

#include <algorithm>

#include "storage/FloppyMount.h"
#include "storage/image/FloppyImage.h"
#include "storage/image/Msa.h"
#include "tests/storage/FdcRig.h"

namespace {
struct Mounted {
    bool ok;
    std::string log;
};
// GoogleTest allows one stderr capture at a time, so the caller must not have one open. The log
// holds only what this mount printed.
Mounted mountLogged(Fdc& fdc, const std::string& path, int drive = 0) {
    testing::internal::CaptureStderr();
    const bool ok = fdc.loadImage(path, drive);
    return {ok, testing::internal::GetCapturedStderr()};
}
bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// These are little-endian words of the FAT boot sector: a total of 1440, 0x05A0, goes in as 0xA0
// then 0x05. The vector must already hold 28 bytes, and sectors per track and sides must fit in
// one byte, as their high bytes are set to 0.
void putBpb(std::vector<u8>& img, int spt, int sides, int total) {
    img[19] = u8(total), img[20] = u8(total >> 8);
    img[24] = u8(spt), img[25] = 0;
    img[26] = u8(sides), img[27] = 0;
}

// The header stores the sides less one and the last track counted from 0, so 80 double-sided
// tracks give 1 and 79. The arguments are not checked against the image's size, which lets a test
// build a header that contradicts its data.
std::vector<u8> dimFile(const std::vector<u8>& image, int spt, int sides, int lastTrack) {
    std::vector<u8> f(32 + image.size(), 0);
    f[0] = 'B', f[1] = 'B';
    f[6] = u8(sides - 1);
    f[8] = u8(spt);
    f[12] = u8(lastTrack);
    std::copy(image.begin(), image.end(), f.begin() + 32);
    return f;
}
}  // namespace

TEST(FloppyImage, GeometryFromTheSize) {
    struct Case {
        size_t size;
        int spt, sides, density;
    };
    // The files are all zeros, so no boot sector parameters compete with the size. For example,
    // 901120 bytes are 1760 sectors: 80 tracks, 2 sides, 11 sectors.
    constexpr Case kCases[] = {
        {737280, 9, 2, 1}, {368640, 9, 1, 1}, {901120, 11, 2, 1}, {1474560, 18, 2, 2}, {819200, 10, 2, 1},
    };
    for (const Case& c : kCases) {
        Rig r;
        TempDir dir;
        writeFile(dir.file("a.st"), std::vector<u8>(c.size, 0));
        const Mounted m = mountLogged(r.fdc, dir.file("a.st"));
        ASSERT_TRUE(m.ok) << c.size << m.log;
        const Fdc::FloppyDisk& d = r.fdc.drives[0];
        EXPECT_EQ(d.sectorsPerTrack, c.spt) << c.size;
        EXPECT_EQ(d.sides, c.sides) << c.size;
        EXPECT_EQ(d.density, c.density) << c.size;
        EXPECT_EQ(d.container, ContainerRaw);
        EXPECT_FALSE(d.writeProtected);
    }
    Rig r;
    TempDir dir;
    writeFile(dir.file("hd.st"), std::vector<u8>(1474560, 0));
    EXPECT_TRUE(has(mountLogged(r.fdc, dir.file("hd.st")).log,
                    "[FDC] drive A: " + dir.file("hd.st") + " (1440 KB, 18 sectors/track, 2 sides, HD)\n"));
}

TEST(FloppyImage, BootSectorGeometryWinsWhenItAddsUp) {
    Rig r;
    TempDir dir;
    std::vector<u8> img(737280, 0);
    // The 1440 sectors make up exactly the file's 737280 bytes, so the boot sector adds up. By
    // size alone the same file would get 9 sectors per track.
    putBpb(img, 10, 2, 1440);  // 72 tracks of 10 sectors
    writeFile(dir.file("a.st"), img);
    ASSERT_TRUE(mountLogged(r.fdc, dir.file("a.st")).ok);
    EXPECT_EQ(r.fdc.drives[0].sectorsPerTrack, 10);
}

TEST(FloppyImage, SizeLimitsAndMissingFiles) {
    Rig r;
    TempDir dir;
    std::vector<u8> big(8388608, 0);
    // 16384 sectors of 512 bytes are exactly the 8388608-byte limit, so the boot sector agrees
    // with the file and one more byte is too many.
    putBpb(big, 32, 2, 16384);
    writeFile(dir.file("max.st"), big);
    EXPECT_TRUE(mountLogged(r.fdc, dir.file("max.st")).ok);
    big.push_back(0);
    writeFile(dir.file("over.st"), big);
    Mounted m = mountLogged(r.fdc, dir.file("over.st"));
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.log, "[FDC] invalid image (8388609 B, max 8388608 B): " + dir.file("over.st") + "\n");
    writeFile(dir.file("empty.st"), {});
    m = mountLogged(r.fdc, dir.file("empty.st"));
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(has(m.log, "[FDC] invalid image (0 B"));
    m = mountLogged(r.fdc, dir.file("none.st"));
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.log, "[FDC] image not found: " + dir.file("none.st") + "\n");
    // The refused files have left the first disk in the drive.
    EXPECT_EQ(r.fdc.drives[0].path, dir.file("max.st"));
}

// A disk imaged short, a file that stops inside a sector and one under a sector all mount, with
// the geometry their boot sector or size gives; the sectors the file lacks read as not found, and
// a write to them is refused without a byte going past the file's end. Whole tracks of a floppy's
// geometry take writes; a file cut inside a track is read-only.
TEST(FloppyImage, ShortRawImagesMountAndTheSectorsTheyLackAreNotFound) {
    struct Case {
        const char* what;
        size_t size;
        int bpbSpt, bpbTotal;  // 0: no parameter block
        int spt, sides;
        const char* note;  // the console's word on what the file lacks, if any
        bool writable;
    };
    // A claim is the sector total times 512: 1640 * 512 = 839680, against the 1600 sectors imaged.
    // The cut files hold 1439 whole sectors and 232 bytes of the next.
    const Case cases[] = {
        {"82 tracks imaged as 80", 819200, 10, 1640, 10, 2, "819200 B of the 839680 B its boot sector claims", true},
        {"79 of 80 tracks", 79 * 18 * 512, 9, 1440, 9, 2, "728064 B of the 737280 B its boot sector claims", true},
        {"cut inside a sector", 737000, 9, 1440, 9, 2, "737000 B of the 737280 B its boot sector claims", false},
        {"cut inside a sector, no boot sector", 737000, 0, 0, 8, 2, nullptr, false},
        {"under one sector", 300, 0, 0, 9, 1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        TempDir dir;
        std::vector<u8> file = patternImage(c.size);
        // The pattern might pass for boot sector parameters, so their bytes are cleared before
        // putBpb sets those a case wants.
        for (int i : {19, 20, 24, 25, 26, 27}) file[size_t(i)] = 0;
        if (c.bpbSpt) putBpb(file, c.bpbSpt, 2, c.bpbTotal);
        writeFile(dir.file("a.st"), file);
        const Mounted m = mountLogged(r.fdc, dir.file("a.st"));
        ASSERT_TRUE(m.ok) << m.log;
        if (c.note) EXPECT_TRUE(has(m.log, "[FDC] " + dir.file("a.st") + ": " + c.note)) << m.log;
        else EXPECT_FALSE(has(m.log, "claims")) << m.log;
        const Fdc::FloppyDisk& d = r.fdc.drives[0];
        EXPECT_EQ(d.data.size(), c.size);
        EXPECT_EQ(d.sectorsPerTrack, c.spt);
        EXPECT_EQ(d.sides, c.sides);
        EXPECT_EQ(d.writeProtected, !c.writable);

        // Sector k of the disk in image order: its track, side and number.
        struct Place { u8 track, side, sector; };
        // Sector 1439 with 9 sectors and 2 sides: 1439 / 18 is track 79, 1439 / 9 = 159 is odd and
        // so side 1, and the remainder 8 gives sector 9, as numbers start at 1.
        auto place = [&](size_t k) {
            return Place{u8(k / size_t(c.spt * c.sides)), u8(k / size_t(c.spt) % size_t(c.sides)), u8(k % size_t(c.spt) + 1)};
        };
        const size_t n = c.size / 512;  // the first sector the file does not hold whole
        const Place lacking = place(n);
        // The comparison below runs over the whole buffer, so it must start empty and the refused
        // read must add nothing.
        r.fdc.clearBuffer();
        int length = 0;
        EXPECT_EQ(r.fdc.readSectorST(lacking.track, lacking.sector, lacking.side, length), 0x10);
        // The 300-byte file holds no whole sector, and n - 1 would wrap round, being unsigned.
        if (n > 0) {
            const Place last = place(n - 1);
            EXPECT_EQ(r.fdc.readSectorST(last.track, last.sector, last.side, length), 0);
            EXPECT_TRUE(std::equal(r.fdc.buffer.begin(), r.fdc.buffer.end(), file.begin() + long((n - 1) * 512)));
        }
        r.fdc.buffer.assign(512, 0x5A);
        // The status is the same for the write-protected cases: a missing sector is reported as
        // not found there too.
        EXPECT_EQ(r.fdc.writeSectorST(lacking.track, lacking.sector, lacking.side, 512), 0x10);
        EXPECT_EQ(readFile(dir.file("a.st")), file);
    }
}

// A file that no floppy fills exactly (a TOS ROM given as drive A, a tail after the last sector,
// sectors beyond whole tracks) mounts with the geometry its size gives, but read-only: the console
// and the status line say why, and no write reaches the file.
TEST(FloppyImage, RawFilesNoFloppyFillsMountReadOnlyAndSayWhy) {
    struct Case {
        const char* what;
        size_t size;
        bool bootSector;
        int spt, sides;
    };
    // 196608 bytes are 384 sectors, or 96 tracks of 4. 737300 is 20 bytes more than a 720 KB disk
    // and 737792 one sector more. The 8 MiB file has 16384 sectors, which leaves 4 over at 18 per
    // track.
    const Case cases[] = {
        {"a 192 KB ROM", 196608, false, 4, 1},
        {"tail after a booted disk", 737300, true, 9, 2},
        {"tail after a known size", 737300, false, 9, 2},
        {"sectors beyond whole tracks", 737792, false, 9, 2},
        {"8 MiB without a boot sector", 8388608, false, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        TempDir dir;
        std::vector<std::string> told;
        // The hook has to be in place before the mount, because the message is sent while
        // loadImage runs.
        r.fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        // A TOS ROM header: its date at offset 24 reads as no parameter block.
        std::vector<u8> file = patternImage(c.size);
        file[19] = file[20] = 0;
        // Read as little-endian words, the date would mean 0x0604 = 1540 sectors per track and
        // 0x8919 = 35097 sides, which no floppy has.
        file[24] = 0x04, file[25] = 0x06, file[26] = 0x19, file[27] = 0x89;
        if (c.bootSector) putBpb(file, 9, 2, 1440);
        writeFile(dir.file("a.st"), file);
        const Mounted m = mountLogged(r.fdc, dir.file("a.st"));
        ASSERT_TRUE(m.ok) << m.log;
        const Fdc::FloppyDisk& d = r.fdc.drives[0];
        EXPECT_EQ(d.data.size(), c.size);
        EXPECT_EQ(d.sectorsPerTrack, c.spt);
        EXPECT_EQ(d.sides, c.sides);
        EXPECT_TRUE(d.writeProtected);
        EXPECT_FALSE(d.canWriteBack);
        EXPECT_TRUE(has(m.log, "[FDC] " + dir.file("a.st") + ": " + std::to_string(c.size) + " B is no whole floppy (" +
                                   std::to_string(c.spt) + " sectors/track, " + std::to_string(c.sides) +
                                   " sides) — mounted READ-ONLY\n"))
            << m.log;
        EXPECT_TRUE(has(m.log, ", write-protected)\n"));
        // Comparing the whole list also proves that the message came just once.
        EXPECT_EQ(told, std::vector<std::string>{"Drive A: a.st is read-only (not a floppy's size)"});

        r.fdc.buffer.assign(512, 0x5A);
        testing::internal::CaptureStderr();
        r.fdc.writeSectorST(0, 1, 0, 512);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(dir.file("a.st")), file);
    }
}

TEST(FloppyImage, FailedMountOfDriveBKeepsItsDisk) {
    Rig r;
    TempDir dir;
    writeFile(dir.file("b.st"), patternImage(737280));
    ASSERT_TRUE(mountLogged(r.fdc, dir.file("b.st"), 1).ok);
    // The failing mount names drive 3 and a file that does not exist; drives[1] must still hold
    // the disk mounted before.
    EXPECT_FALSE(mountLogged(r.fdc, dir.file("gone.st"), 3).ok);
    EXPECT_EQ(r.fdc.drives[1].path, dir.file("b.st"));
    EXPECT_TRUE(r.fdc.drives[1].hasDisk());
}

TEST(FloppyImage, ReadOnlyFileMountsWriteProtected) {
    Rig r;
    TempDir dir;
    // The size is that of an ordinary writable disk, so the write protection can only come from
    // the file's permissions.
    writeFile(dir.file("ro.st"), patternImage(737280));
    ::chmod(dir.file("ro.st").c_str(), 0444);
    const Mounted m = mountLogged(r.fdc, dir.file("ro.st"));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(r.fdc.drives[0].writeProtected);
    EXPECT_TRUE(has(m.log, ", write-protected)\n"));
}

TEST(FloppyImage, DimHeaderIsStrippedOrTheFileMountsReadOnly) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    writeFile(dir.file("ok.dim"), dimFile(img, 9, 2, 79));
    Mounted m = mountLogged(r.fdc, dir.file("ok.dim"));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(has(m.log, "[FDC] .dim image (32 B header stripped): "));
    EXPECT_EQ(r.fdc.drives[0].data, img);
    EXPECT_EQ(r.fdc.drives[0].container, ContainerDim);

    // A last track of 78 means 79 tracks, or 79 * 18 * 512 = 728064 bytes, but 737280 follow the
    // header. The header then stays in the data as its first 32 bytes.
    const std::vector<u8> bad = dimFile(img, 9, 2, 78);
    writeFile(dir.file("bad.dim"), bad);
    m = mountLogged(r.fdc, dir.file("bad.dim"));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(has(m.log, ".dim header but inconsistent geometry — mounted RAW and READ-ONLY (dubious image)"));
    EXPECT_EQ(r.fdc.drives[0].data, bad);
    EXPECT_TRUE(r.fdc.drives[0].writeProtected);
    EXPECT_FALSE(r.fdc.drives[0].canWriteBack);
}

// An MSA file that does not decode, and one whose magic comes with no valid header (here a whole
// 720 KB disk's worth of bytes), mount raw and read-only; the status line says why.
TEST(FloppyImage, BrokenMsaMountsRawAndReadOnly) {
    std::vector<u8> cut;
    ASSERT_TRUE(encodeMsa(std::vector<u8>(737280, 0), 9, 2, cut));
    // The header stays whole, so it is the track data, now 3 bytes short, that fails to decode.
    cut.resize(cut.size() - 3);
    // A raw file of this size would normally mount writable, so here the read-only state must come
    // from the MSA magic.
    std::vector<u8> headerless = patternImage(737280);
    headerless[0] = 0x0E, headerless[1] = 0x0F, headerless[2] = 0, headerless[3] = 0;   // 0 sectors per track
    struct Case {
        const char* what;
        std::vector<u8> file;
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"does not decode", cut, ".msa header but decompression failed — mounted RAW and READ-ONLY (dubious image)",
         ".msa does not decode"},
        {"no valid header", headerless, ".msa magic without a valid header — mounted RAW and READ-ONLY (dubious image)",
         "no valid .msa header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        TempDir dir;
        std::vector<std::string> told;
        r.fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        writeFile(dir.file("bad.msa"), c.file);
        const Mounted m = mountLogged(r.fdc, dir.file("bad.msa"));
        ASSERT_TRUE(m.ok);
        EXPECT_TRUE(has(m.log, std::string("[FDC] ") + dir.file("bad.msa") + ": " + c.line)) << m.log;
        EXPECT_TRUE(r.fdc.drives[0].writeProtected);
        EXPECT_EQ(r.fdc.drives[0].container, ContainerRaw);
        EXPECT_EQ(told, std::vector<std::string>{std::string("Drive A: bad.msa is read-only (") + c.why + ")"});
        r.fdc.buffer.assign(512, 0x77);
        r.fdc.writeSectorST(0, 1, 0, 512);
        EXPECT_EQ(readFile(dir.file("bad.msa")), c.file);
    }
}

TEST(FloppyImage, MsaDecodesAndItsFirstTrackBecomesTrackZero) {
    Rig r;
    TempDir dir;
    std::vector<u8> img = patternImage(9 * 512 * 2 * 3);
    putBpb(img, 9, 2, 54);
    std::vector<u8> msa;
    // The last argument numbers the file's first track 2. The decoded data must still equal the
    // image from its first byte, without blank tracks in front.
    ASSERT_TRUE(encodeMsa(img, 9, 2, msa, 2));
    writeFile(dir.file("t2.msa"), msa);
    const Mounted m = mountLogged(r.fdc, dir.file("t2.msa"));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(has(m.log, "[FDC] .msa image decompressed: "));
    EXPECT_EQ(r.fdc.drives[0].data, img);
    EXPECT_EQ(r.fdc.drives[0].container, ContainerMsa);
    EXPECT_FALSE(r.fdc.drives[0].writeProtected);
}

TEST(FloppyImage, StxWithoutTrackRecordsIsRefused) {
    Rig r;
    TempDir dir;
    std::vector<u8> stx = {'R', 'S', 'Y', 0, 3, 0, 1, 0};
    stx.resize(1000, 0);
    writeFile(dir.file("game.stx"), stx);
    const Mounted m = mountLogged(r.fdc, dir.file("game.stx"));
    EXPECT_FALSE(m.ok);
    // The log is compared whole, so the STX reader's line must come first and the controller's
    // refusal second, with nothing else printed.
    EXPECT_EQ(m.log, "[STX] " + dir.file("game.stx") + ": no track record\n[FDC] unreadable STX image: " +
                         dir.file("game.stx") + " — not mounted.\n");
    EXPECT_FALSE(r.fdc.drives[0].hasDisk());
}

TEST(FloppyImage, EjectLogsAndStartsTheChangeWindowOnlyForADisk) {
    Rig r;
    TempDir dir;
    testing::internal::CaptureStderr();
    r.fdc.eject(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[FDC] drive B ejected\n");
    // Ejecting an empty drive is logged but leaves the change state alone.
    EXPECT_EQ(r.fdc.drives[1].changeState, 0);
    writeFile(dir.file("a.st"), patternImage(737280));
    ASSERT_TRUE(mountLogged(r.fdc, dir.file("a.st")).ok);
    // A disk put into an empty drive gives state 2; one that replaces another disk gives 1, the
    // same as an eject.
    EXPECT_EQ(r.fdc.drives[0].changeState, 2);
    ASSERT_TRUE(mountLogged(r.fdc, dir.file("a.st")).ok);
    EXPECT_EQ(r.fdc.drives[0].changeState, 1);
    // A clock other than zero shows that the end of the window is an absolute time, counted from
    // the eject: 5000 + 641024 = 646024.
    r.sched.now_ = 5000;
    testing::internal::CaptureStderr();
    r.fdc.eject(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[FDC] drive A ejected\n");
    EXPECT_FALSE(r.fdc.drives[0].hasDisk());
    EXPECT_TRUE(r.fdc.drives[0].path.empty());
    EXPECT_EQ(r.fdc.drives[0].changeState, 1);
    EXPECT_EQ(r.fdc.drives[0].changeEndCycle, 5000 + 641024);
}

TEST(FloppyMount, DriveAArgumentFallsBackToTheConfigThenTheDefault) {
    // The ROM's name is passed over, so the first argument is not simply taken. Without a floppy
    // among the arguments the configured path is used, and if that is empty too, the built-in one.
    EXPECT_EQ(driveAImageArgument({"tos.img", "game.st"}, "cfg.st"), "game.st");
    EXPECT_EQ(driveAImageArgument({"tos.img"}, "cfg.st"), "cfg.st");
    EXPECT_EQ(driveAImageArgument({}, ""), "disks/diskA.st");
}

TEST(FloppyMount, MountDriveAReportsAMissingImage) {
    Rig r;
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mountDriveA(r.fdc, dir.file("diskA.st")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "[main] No floppy mounted (" + dir.file("diskA.st") + ").\n"));
    // The same controller is used again: a failed mount must not stop the same path from mounting
    // once the file exists.
    writeFile(dir.file("diskA.st"), patternImage(737280));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mountDriveA(r.fdc, dir.file("diskA.st")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.fdc.drives[0].path, dir.file("diskA.st"));
}

TEST(FloppyImage, OnlyRegularFilesAreMounted) {
    Rig r;
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer opens it, so a mount that opened
    // the file before checking its type could hang here instead of failing.
    ASSERT_EQ(::mkfifo(dir.file("fifo.st").c_str(), 0600), 0);
    const Mounted m = mountLogged(r.fdc, dir.file("fifo.st"));
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.log, "[FDC] image is not a regular file: " + dir.file("fifo.st") + " — not mounted.\n");
}
