// The ACSI bus through the DMA chip's registers as a hard-disk driver drives it: command bytes
// with the hard-disk select bit, the data phase started by the mode register, status and sense
// data; disk images are made in a temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "machine/Machine.h"
#include "tests/FileSizeLimit.h"
#include "storage/UltraSatan.h"
#include "tests/storage/FdcRig.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kBuf = 0x10000;

struct AcsiRig : Rig {
    TempDir dir;

    // An image of `sectors` blocks whose every block shows its number.
    std::string image(const std::string& name, u32 sectors) {
        std::vector<u8> img(size_t(sectors) * 512);
        for (size_t i = 0; i < img.size(); ++i) img[i] = u8(i / 512 * 3 + i % 512);
        writeFile(dir.file(name), img);
        return dir.file(name);
    }
    bool mount(int target, const std::string& path) {
        testing::internal::CaptureStderr();
        const bool ok = fdc.acsi.mount(target, path);
        testing::internal::GetCapturedStderr();
        return ok;
    }
    // One command block: DMA set up at kBuf, the bytes written with A1 low for the first only,
    // then DMA switched on in the direction given, which starts a pending data phase.
    void send(const std::vector<u8>& bytes, bool toDisk = false, u8 count = 1) {
        dma(kBuf, count, toDisk);
        const u16 dir = toDisk ? 0x100 : 0;
        mode(u16(dir | 0x88));
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i == 1) mode(u16(dir | 0x8A));
            fdc.write8(0xFF8605, bytes[i]);
        }
        mode(u16(dir | 0x0A));
    }
    // The status byte, read in the direction the DMA is set to (a change would reset the chip).
    int status() {
        mode(u16((fdc.dmaMode & 0x100) | 0x8A));
        return fdc.read8(0xFF8605);
    }
    std::vector<u8> ram(u32 at, size_t n) const {
        return std::vector<u8>(bus.ram.begin() + at, bus.ram.begin() + long(at + n));
    }
    std::vector<u8> sense(u8 allocation) {
        std::fill(bus.ram.begin() + kBuf, bus.ram.begin() + kBuf + 64, u8(0xEE));
        send({0x03, 0, 0, 0, allocation, 0});
        return ram(kBuf, allocation);
    }
};

std::vector<u8> blockOf(u32 block) {
    std::vector<u8> b(512);
    for (size_t i = 0; i < 512; ++i) b[i] = u8(block * 3 + i);
    return b;
}
}  // namespace

TEST(Acsi, ReadSixWithCountZeroMovesTwoHundredFiftySixSectors) {
    AcsiRig r;
    ASSERT_TRUE(r.mount(0, r.image("hd.img", 300)));
    r.send({0x08, 0x00, 0x00, 0x05, 0x00, 0x00});
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.fdc.dmaAddr, kBuf + 256 * 512);
    EXPECT_EQ(r.ram(kBuf, 512), blockOf(5));
    EXPECT_EQ(r.ram(kBuf + 255 * 512, 512), blockOf(260));
    EXPECT_TRUE(r.mfp.fdcIrqLine);
    EXPECT_EQ(r.fdc.dmaStatusWord() & 1, 1);   // no DMA error

    // On a smaller disk the same command fails, and the sense data tell where.
    AcsiRig small;
    ASSERT_TRUE(small.mount(0, small.image("hd.img", 200)));
    small.send({0x08, 0x00, 0x00, 0x05, 0x00, 0x00});
    EXPECT_EQ(small.status(), 2);
    EXPECT_EQ(small.sense(4), (std::vector<u8>{0xA1, 0x00, 0x00, 0x05}));
    small.send({0x08, 0x00, 0x00, 0x05, 0x00, 0x00});
    EXPECT_EQ(small.sense(18), (std::vector<u8>{0xF0, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x0E, 0x00, 0x00, 0x00, 0x00,
                                                0x21, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Acsi, IcdEscapeCarriesAFullOpcode) {
    AcsiRig r;
    ASSERT_TRUE(r.mount(1, r.image("hd.img", 64)));
    // Target 1, escape, then READ(10) of block 40, two blocks, every byte with A1 high.
    r.send({0x3F, 0x28, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x02, 0x00}, false, 2);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.ram(kBuf, 512), blockOf(40));
    EXPECT_EQ(r.ram(kBuf + 512, 512), blockOf(41));
}

TEST(Acsi, WriteReachesTheImageAndAReadOnlyImageRefusesItAfterTheData) {
    AcsiRig r;
    const std::string path = r.image("hd.img", 16);
    ASSERT_TRUE(r.mount(0, path));
    std::fill(r.bus.ram.begin() + kBuf, r.bus.ram.begin() + kBuf + 512, u8(0x5A));
    r.send({0x0A, 0x00, 0x00, 0x03, 0x01, 0x00}, true);
    EXPECT_EQ(r.status(), 0);
    std::vector<u8> file = readFile(path);
    EXPECT_TRUE(std::all_of(file.begin() + 3 * 512, file.begin() + 4 * 512, [](u8 b) { return b == 0x5A; }));
    EXPECT_EQ(std::vector<u8>(file.begin() + 4 * 512, file.begin() + 5 * 512), blockOf(4));

    AcsiRig ro;
    const std::string roPath = ro.image("ro.img", 16);
    ::chmod(roPath.c_str(), 0444);
    // Read-only by its mode bits, also for a user who may write any file (as root).
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ro.fdc.acsi.mount(0, roPath));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[acsi] ACSI 0 <-> " + roPath + " (16 sectors, 0.0 MB, read-only)\n");
    EXPECT_TRUE(ro.fdc.acsi.targets[0].readOnly);
    std::fill(ro.bus.ram.begin() + kBuf, ro.bus.ram.begin() + kBuf + 512, u8(0x5A));
    ro.dma(kBuf, 1, true);
    ro.mode(0x188);
    ro.fdc.write8(0xFF8605, 0x0A);
    ro.mode(0x18A);
    for (u8 b : {0x00, 0x00, 0x03, 0x01}) ro.fdc.write8(0xFF8605, b);
    ro.fdc.write8(0xFF8605, 0x00);
    EXPECT_EQ(ro.status(), 0);   // the command itself is taken
    ro.mode(0x10A);
    EXPECT_EQ(ro.status(), 2);
    EXPECT_EQ(ro.sense(4)[0], 0x83);
    const std::vector<u8> kept = readFile(roPath);
    EXPECT_EQ(std::vector<u8>(kept.begin() + 3 * 512, kept.begin() + 4 * 512), blockOf(3));
}

// A write whose sectors do not reach the image (its host disk full), and one past the disk's end,
// end in the check condition that the driver reads after turning the DMA round, as it does after
// every write; the sense says why. A lost write is said once on the console and on the status line
// each time.
TEST(Acsi, FailedWritesEndInACheckConditionTheDriverReads) {
    for (const bool satan : {false, true}) {
        SCOPED_TRACE(satan ? "UltraSatan slot" : "ACSI target");
        AcsiRig r;
        UltraSatan us;
        if (satan) {
            testing::internal::CaptureStderr();
            r.fdc.acsi.attachUltraSatan(0, &us);
            testing::internal::GetCapturedStderr();
        }
        const std::string path = r.image("hd.img", 16);
        ASSERT_TRUE(r.mount(0, path));
        std::vector<std::string> told;
        r.fdc.acsi.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        std::fill(r.bus.ram.begin() + kBuf, r.bus.ram.begin() + kBuf + 512, u8(0x5A));
        // The driver's status read after a write: the direction back to the device-to-RAM side.
        auto statusAfterWrite = [&] {
            r.mode(0x8A);
            return r.fdc.read8(0xFF8605);
        };

        std::string log;
        {
            FileSizeLimit full(8 * 512);
            ASSERT_TRUE(full.active);
            testing::internal::CaptureStderr();
            for (int i = 0; i < 2; ++i) {
                r.send({0x0A, 0x00, 0x00, 0x0C, 0x01, 0x00}, true);   // block 12
                EXPECT_EQ(statusAfterWrite(), 2);
            }
            log = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(r.sense(4)[0], 0x83);   // write fault at a valid address
        const std::string line = "[acsi] " + path + ": write at sector 12 failed (";
        EXPECT_EQ(log.find(line), 0u) << log;
        EXPECT_EQ(log.find(line, 1), std::string::npos) << log;
        EXPECT_EQ(told, std::vector<std::string>(2, "ACSI 0: write NOT saved to hd.img (see console)"));
        EXPECT_EQ(readFile(path), readFile(r.image("same.img", 16)));

        r.send({0x0A, 0x00, 0x00, 0x10, 0x01, 0x00}, true);   // block 16 of 16
        EXPECT_EQ(statusAfterWrite(), 2);
        EXPECT_EQ(r.sense(4)[0], 0xA1);   // address out of range
        std::fill(r.bus.ram.begin() + kBuf, r.bus.ram.begin() + kBuf + 512, u8(0x5A));
        r.send({0x0A, 0x00, 0x00, 0x03, 0x01, 0x00}, true);
        EXPECT_EQ(statusAfterWrite(), 0);
        EXPECT_EQ(readFile(path)[3 * 512], 0x5A);
    }
}

TEST(Acsi, IdentityAndSmallCommands) {
    AcsiRig r;
    ASSERT_TRUE(r.mount(0, r.image("hd.img", 1000)));
    // INQUIRY with allocation 0: no data phase, status 0.
    r.send({0x12, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.fdc.dmaAddr, kBuf);
    r.send({0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(r.ram(kBuf, 36), (std::vector<u8>{0, 0, 1, 0, 0x1F, 0, 0, 0, 'V', 'a', 'r', 'k', 'o', ' ', ' ', ' ',
                                                'E', 'm', 'u', 'l', 'a', 't', 'e', 'd', 'H', 'a', 'r', 'd', 'd', 'i',
                                                's', 'k', '0', '1', '8', '0'}));
    r.send({0x12, 0x20, 0, 0, 8, 0});   // LUN 1
    EXPECT_EQ(r.ram(kBuf, 1)[0], 0x7F);
    // MODE SENSE page 0 with allocation 12: the first 12 bytes of its 16.
    std::fill(r.bus.ram.begin() + kBuf, r.bus.ram.begin() + kBuf + 16, u8(0xEE));
    r.send({0x1A, 0, 0x00, 0, 12, 0});
    EXPECT_EQ(r.ram(kBuf, 16), (std::vector<u8>{0x00, 0x0E, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x02,
                                                0x00, 0xEE, 0xEE, 0xEE, 0xEE}));
    r.send({0x1F, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});   // 10-byte commands need the escape
    EXPECT_EQ(r.ram(kBuf, 8), (std::vector<u8>{0, 0, 0x03, 0xE7, 0, 0, 0x02, 0x00}));
    r.send({0x1B, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.status(), 0xFF);
    r.send({0x1F, 0x77, 0, 0, 0, 0, 0});   // not a command
    EXPECT_EQ(r.status(), 2);
    EXPECT_EQ(r.sense(18)[12], 0x20);
}

TEST(Acsi, AbsentTargetRaisesNoInterrupt) {
    AcsiRig r;
    ASSERT_TRUE(r.mount(0, r.image("hd.img", 8)));
    r.send({0x40 | 0x08, 0, 0, 0, 1, 0});   // target 2
    EXPECT_FALSE(r.mfp.fdcIrqLine);
    EXPECT_EQ(r.status(), 2);
    EXPECT_EQ(r.fdc.dmaAddr, kBuf);
}

TEST(Acsi, DataPhaseOutsideRamIsSkippedAndReported) {
    AcsiRig r;
    ASSERT_TRUE(r.mount(0, r.image("hd.img", 8)));
    r.dma(0x7FF00, 1, false);
    r.mode(0x88);
    testing::internal::CaptureStderr();
    for (u8 b : {0x08}) r.fdc.write8(0xFF8605, b);
    r.mode(0x8A);
    for (u8 b : {0x00, 0x00, 0x00, 0x01, 0x00}) r.fdc.write8(0xFF8605, b);
    r.mode(0x0A);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ACSI] DMA outside RAM: $07ff00+512 — transfer skipped\n");
    EXPECT_EQ(r.fdc.dmaAddr, 0x80100u);
    EXPECT_EQ(r.fdc.dmaStatusWord() & 1, 0);   // DMA error
    EXPECT_TRUE(r.mfp.fdcIrqLine);
}

// What is no disk of 512-byte sectors on a 32-bit bus is refused with its line, and the target
// stays off; the largest disk the bus can address still mounts.
TEST(Acsi, WhatIsNoDiskImageIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* line;   // the console's words before the path; null: it mounts
    };
    auto sparse = [](u64 bytes) {
        return [bytes](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
            ::close(fd);
        };
    };
    const char* kSize = "[acsi] invalid image (zero size or not a multiple of 512): ";
    const Case cases[] = {
        {"odd.img", [](const std::string& p) { writeFile(p, std::vector<u8>(1000, 0)); }, kSize},
        {"empty.img", [](const std::string& p) { writeFile(p, {}); }, kSize},
        {"missing.img", [](const std::string&) {}, "[acsi] image not found: "},
        {"folder", [](const std::string& p) { ASSERT_TRUE(fs::create_directory(p)); },
         "[acsi] image is not a regular file: "},
        {"3tib.img", sparse(u64(3) << 40), "[acsi] image too large (6442450944 sectors, at most 4294967295): "},
        {"2tib.img", sparse(u64(1) << 41), "[acsi] image too large (4294967296 sectors, at most 4294967295): "},
        {"largest.img", sparse((u64(1) << 41) - 512), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcsiRig r;
        const std::string path = r.dir.file(c.name);
        c.make(path);
        testing::internal::CaptureStderr();
        const bool mounted = r.fdc.acsi.mount(0, path);
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.line) {
            EXPECT_TRUE(mounted) << log;
            EXPECT_EQ(r.fdc.acsi.targets[0].sectors, 0xFFFFFFFFu);
            r.send({0x1F, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            EXPECT_EQ(r.ram(kBuf, 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFE}));
            continue;
        }
        EXPECT_FALSE(mounted);
        EXPECT_EQ(log.find(c.line + path), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_FALSE(r.fdc.acsi.anyEnabled());
        EXPECT_EQ(r.fdc.acsi.mountedPath(0), "");
    }
}

TEST(Acsi, PartitionCountOfMbrAndAtariRootSectors) {
    AcsiRig r;
    std::vector<u8> mbr(64 * 512, 0);
    mbr[510] = 0x55, mbr[511] = 0xAA, mbr[450] = 0x06, mbr[466] = 0x0E;
    writeFile(r.dir.file("mbr.img"), mbr);
    std::vector<u8> ahdi(64 * 512, 0);
    ahdi[454] = 0x01, ahdi[466] = 0x81, ahdi[478] = 0x00, ahdi[490] = 0x01;
    writeFile(r.dir.file("ahdi.img"), ahdi);
    ASSERT_TRUE(r.mount(0, r.dir.file("mbr.img")));
    EXPECT_EQ(r.fdc.acsi.partitionCount(), 2);
    ASSERT_TRUE(r.mount(3, r.dir.file("ahdi.img")));
    EXPECT_EQ(r.fdc.acsi.partitionCount(), 5);
}

// ---------------------------------------------------------------------------------------------
// The UltraSatan on targets 0 and 1: vendor commands and its clock.

namespace {
struct SatanRig : AcsiRig {
    UltraSatan us;
    SatanRig() {
        us.clock_ = [this] { return sched.now_; };
        testing::internal::CaptureStderr();
        fdc.acsi.attachUltraSatan(0, &us);
        testing::internal::GetCapturedStderr();
    }
    // A vendor command "US<name>" with arguments in bytes 7 to 9.
    void vendor(const char* name, u8 a7 = 0, u8 a8 = 0, u8 a9 = 0, bool toDisk = false) {
        std::vector<u8> c = {0x1F, 0x20, 'U', 'S', 0, 0, 0, 0, a7, a8, a9};
        for (int i = 0; name[i] && i < 7; ++i) c[size_t(4 + i)] = u8(name[i]);
        send(c, toDisk);
    }
    void block(const std::vector<u8>& head) {
        std::fill(bus.ram.begin() + kBuf, bus.ram.begin() + kBuf + 512, u8(0));
        std::copy(head.begin(), head.end(), bus.ram.begin() + kBuf);
    }
};
}  // namespace

TEST(UltraSatan, ClockWrittenAndReadBackFollowsEmulatedTime) {
    SatanRig r;
    r.block({'R', 'T', 'C', 24, 1, 2, 3, 4, 5});
    r.vendor("WrCl", 'R', 'T', 'C', true);
    EXPECT_EQ(r.status(), 0);
    r.sched.now_ += 80212480;   // ten seconds
    r.vendor("RdCl");
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.ram(kBuf, 9), (std::vector<u8>{'R', 'T', 'C', 24, 1, 2, 3, 4, 15}));

    // Month 13 is refused after the data phase and the clock keeps its time.
    r.block({'R', 'T', 'C', 30, 13, 2, 3, 4, 5});
    r.vendor("WrCl", 'R', 'T', 'C', true);
    EXPECT_EQ(r.status(), 2);
    EXPECT_EQ(r.sense(18)[12], 0x24);
    r.vendor("RdCl");
    EXPECT_EQ(r.ram(kBuf, 9), (std::vector<u8>{'R', 'T', 'C', 24, 1, 2, 3, 4, 15}));
}

TEST(UltraSatan, InquiryNameSettingsAndRefusals) {
    SatanRig r;
    r.block({'M', 'Y', 'C', 'A', 'R', 'D', 0});
    r.vendor("WrINQRN", 0, 0, 0, true);
    EXPECT_EQ(r.status(), 0);
    r.send({0x12, 0, 0, 0, 44, 0});
    const std::vector<u8> inq = r.ram(kBuf, 44);
    EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 16), "PAXLOR  ");
    EXPECT_EQ(std::string(inq.begin() + 16, inq.begin() + 32), "MYCARD     1    ");
    EXPECT_EQ(std::string(inq.begin() + 32, inq.begin() + 44), "1.2001/28/14");
    r.block({0xFF});
    r.vendor("WrINQRN", 0, 0, 0, true);
    EXPECT_EQ(r.us.inquiryName(), "UltraSatan");

    std::vector<u8> settings(512);
    for (size_t i = 0; i < 512; ++i) settings[i] = u8(i + 1);
    r.block(settings);
    r.vendor("WrSt", 0x83, 0x03, 0x17, true);
    r.vendor("RdSt");
    std::vector<u8> expected = settings;
    expected[1] = 0;
    std::fill(expected.begin() + 256, expected.end(), u8(0));
    EXPECT_EQ(r.ram(kBuf, 512), expected);

    for (const char* refused : {"RdFW", "WrFW", "Nope"}) {
        r.vendor(refused);
        EXPECT_EQ(r.status(), 2) << refused;
        EXPECT_EQ(r.sense(18)[12], 0x24) << refused;
    }
    // Outside the adapter's two targets 'U' 'S' is an ordinary command for another logical unit.
    AcsiRig plain;
    ASSERT_TRUE(plain.mount(2, plain.image("hd.img", 8)));
    plain.send({0x5F, 0x20, 'U', 'S', 'R', 'd', 'C', 'l', 0, 0, 0});
    EXPECT_EQ(plain.status(), 2);
    EXPECT_EQ(plain.fdc.acsi.targets[2].senseCode, 0x25);
}

// The snapshot block of the adapter keeps its clock and name, and refuses a wrong length.
TEST(UltraSatan, SnapshotBlockRoundTripsAndChecksItsFields) {
    UltraSatan a;
    a.setInquiryName("CARDNAME");
    UltraSatan::DateTime t;
    t.year = 2030, t.month = 6, t.day = 7, t.hour = 8, t.minute = 9, t.second = 10;
    a.setDateTime(t);
    std::vector<u8> bytes;
    StateArchive w = StateArchive::writer(bytes);
    EXPECT_TRUE(a.serialize(w));
    ASSERT_EQ(bytes.size(), 1056u);
    UltraSatan b;
    StateArchive rd = StateArchive::reader(bytes.data(), bytes.size());
    EXPECT_TRUE(b.serialize(rd));
    EXPECT_EQ(b.inquiryName(), "CARDNAME");
    EXPECT_EQ(UltraSatan::toSecs(b.getDateTime()), UltraSatan::toSecs(t));

    bytes[1051] = 0x01;   // dataLen_ of 513
    bytes[1052] = 0x02;
    UltraSatan c;
    StateArchive bad = StateArchive::reader(bytes.data(), bytes.size());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.serialize(bad));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[save-state] invariant rejected: UltraSatan::dataLen_ hors bornes\n");
}

TEST(UltraSatan, CivilDatesBeforeAndAfter2000) {
    for (i64 s : {i64(0), i64(-1), i64(86399), i64(-86400 * 366), i64(800000000)}) {
        EXPECT_EQ(UltraSatan::toSecs(UltraSatan::fromSecs(s)), s) << s;
    }
    const UltraSatan::DateTime before = UltraSatan::fromSecs(-1);
    EXPECT_EQ(before.year, 1999);
    EXPECT_EQ(before.month, 12);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.second, 59);
}

// ---------------------------------------------------------------------------------------------
// The boot-test ROM on the whole machine reads block 0 of target 0 through the DMA chip.

TEST(AcsiBoot, BootRomReadsBlockZeroOfTargetZero) {
    TempDir dir;
    std::vector<u8> img(32 * 512);
    for (size_t i = 0; i < img.size(); ++i) img[i] = u8(i * 11 + 7);
    writeFile(dir.file("hd.img"), img);
    u16 sum = 0;
    for (int i = 0; i < 512; i += 2) sum = u16(sum + (img[size_t(i)] << 8 | img[size_t(i) + 1]));

    for (bool withDisk : {true, false}) {
        SCOPED_TRACE(withDisk);
        auto m = std::make_unique<Machine>(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m->bus.loadTos(VARKO_BOOT_ROM));
        if (withDisk) {
            ASSERT_TRUE(m->fdc.acsi.mount(0, dir.file("hd.img")));
        }
        m->cpu.reset();
        auto word = [&](u32 a) { return u16(m->bus.ram[a] << 8 | m->bus.ram[a + 1]); };
        // No floppy: the ROM waits 3 seconds for drive A, then turns to the hard disk.
        for (int f = 0; f < 300 && word(0x5A0) == 0; ++f) m->runFrame();
        testing::internal::GetCapturedStderr();
        if (!withDisk) {
            EXPECT_EQ(word(0x5A0), 0xFFFF);
            continue;
        }
        ASSERT_EQ(word(0x5A0), 1) << "status " << word(0x5A4);
        EXPECT_EQ(word(0x5A4), 0);
        EXPECT_EQ(word(0x5A2), sum);
        EXPECT_TRUE(std::equal(img.begin(), img.begin() + 512, m->bus.ram.begin() + 0x12000));
    }
}
