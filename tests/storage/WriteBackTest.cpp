#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>

#include "config/HostFile.h"
#include "storage/FloppyMount.h"
#include "storage/image/FloppyImage.h"
#include "storage/image/Msa.h"
#include "tests/FileSizeLimit.h"
#include "tests/storage/FdcRig.h"
#include "tests/storage/FolderMount.h"
#include "tests/storage/StxBuilder.h"

namespace {
std::string mountLog(Rig& r, const std::string& path) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(r.fdc.loadImage(path, 0));
    return testing::internal::GetCapturedStderr();
}
std::string writeSector(Rig& r, u8 track, u8 sector, u8 side, u8 value, int status = 0) {
    r.fdc.buffer.assign(512, value);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.fdc.writeSectorST(track, sector, side, 512), status);
    return testing::internal::GetCapturedStderr();
}
std::vector<std::string> folder(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
// An 80-track 9 x 2 MSA file written to a.msa and mounted on drive A; its bytes as written.
std::vector<u8> mountedMsa(Rig& r, const TempDir& dir) {
    std::vector<u8> msa;
    EXPECT_TRUE(encodeMsa(bootedImage(80), 9, 2, msa));
    writeFile(dir.file("a.msa"), msa);
    mountLog(r, dir.file("a.msa"));
    return msa;
}
}  // namespace

TEST(WriteBack, RawSectorOneChangesFileBytesZeroTo511Only) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    writeFile(dir.file("a.st"), img);
    mountLog(r, dir.file("a.st"));
    EXPECT_EQ(writeSector(r, 0, 1, 0, 0xC3), "");
    const std::vector<u8> file = readFile(dir.file("a.st"));
    ASSERT_EQ(file.size(), img.size());
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(file[i], 0xC3);
    EXPECT_TRUE(std::equal(file.begin() + 512, file.end(), img.begin() + 512));
}

TEST(WriteBack, DimSectorOneChangesFileBytes32To543Only) {
    Rig r;
    TempDir dir;
    std::vector<u8> f(32, 0);
    f[0] = 'B', f[1] = 'B', f[6] = 1, f[8] = 9, f[12] = 79, f[20] = 0x5A;
    const std::vector<u8> img = patternImage(737280);
    f.insert(f.end(), img.begin(), img.end());
    writeFile(dir.file("a.dim"), f);
    mountLog(r, dir.file("a.dim"));
    writeSector(r, 0, 1, 0, 0xC3);
    const std::vector<u8> file = readFile(dir.file("a.dim"));
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 32, f.begin()));
    for (size_t i = 32; i < 544; ++i) ASSERT_EQ(file[i], 0xC3);
    EXPECT_TRUE(std::equal(file.begin() + 544, file.end(), f.begin() + 544));
}

// A raw image replaced at its path while it is in: the sectors go neither into the new file nor
// into the old one, which another name of its own still reaches; the write is a fault.
TEST(WriteBack, RawSectorsNeverGoToAFileItsPathNoLongerNames) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    writeFile(dir.file("a.st"), img);
    mountLog(r, dir.file("a.st"));
    ASSERT_EQ(::link(dir.file("a.st").c_str(), dir.file("mounted.st").c_str()), 0);
    const std::vector<u8> other(737280, 0x11);
    writeFile(dir.file("other.st"), other);
    ASSERT_EQ(std::rename(dir.file("other.st").c_str(), dir.file("a.st").c_str()), 0);
    const std::string said = writeSector(r, 0, 2, 0, 0xC3, 0x10);
    EXPECT_NE(said.find("image file replaced since it was mounted — write NOT persisted"), std::string::npos)
        << said;
    EXPECT_EQ(readFile(dir.file("a.st")), other);
    EXPECT_EQ(readFile(dir.file("mounted.st")), img);
    EXPECT_EQ(r.fdc.drives[0].data, img);
}

TEST(WriteBack, MsaIsReEncodedWholeIntoAFreshFileWithTheSamePermissions) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = bootedImage(80);
    std::vector<u8> msa;
    ASSERT_TRUE(encodeMsa(img, 9, 2, msa));
    writeFile(dir.file("a.msa"), msa);
    ::chmod(dir.file("a.msa").c_str(), 0640);
    mountLog(r, dir.file("a.msa"));
    ASSERT_FALSE(r.fdc.drives[0].writeProtected);
    EXPECT_EQ(writeSector(r, 40, 3, 1, 0xE5), "");
    std::vector<u8> decoded;
    ASSERT_TRUE(decodeMsa(readFile(dir.file("a.msa")), decoded));
    EXPECT_EQ(decoded, r.fdc.drives[0].data);
    EXPECT_EQ(folder(dir), std::vector<std::string>{"a.msa"});
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("a.msa").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A second write goes on working with the new file.
    writeSector(r, 0, 1, 0, 0x01);
    ASSERT_TRUE(decodeMsa(readFile(dir.file("a.msa")), decoded));
    EXPECT_EQ(decoded, r.fdc.drives[0].data);
    // Eject and mount again: the writes are there.
    testing::internal::CaptureStderr();
    r.fdc.eject(0);
    testing::internal::GetCapturedStderr();
    mountLog(r, dir.file("a.msa"));
    EXPECT_EQ(r.fdc.drives[0].data[(40 * 2 + 1) * 9 * 512 + 2 * 512], 0xE5);
}

TEST(WriteBack, MsaKeepsTheFirstTrackOfItsHeader) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = bootedImage(4);
    std::vector<u8> msa;
    ASSERT_TRUE(encodeMsa(img, 9, 2, msa, 2));
    writeFile(dir.file("t2.msa"), msa);
    mountLog(r, dir.file("t2.msa"));
    writeSector(r, 1, 1, 0, 0x44);
    const std::vector<u8> file = readFile(dir.file("t2.msa"));
    EXPECT_EQ(file[7], 2);  // first track
    EXPECT_EQ(file[9], 5);  // last track
    std::vector<u8> decoded;
    ASSERT_TRUE(decodeMsa(file, decoded));
    EXPECT_EQ(decoded, r.fdc.drives[0].data);
}

TEST(WriteBack, MsaWhoseHeaderDisagreesWithTheDiskMountsReadOnly) {
    Rig r;
    TempDir dir;
    std::vector<u8> img = bootedImage(80);
    img[24] = 10;  // the boot sector claims 72 tracks of 10 sectors
    std::vector<u8> msa;
    ASSERT_TRUE(encodeMsa(img, 9, 2, msa));
    writeFile(dir.file("a.msa"), msa);
    std::vector<std::string> told;
    r.fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
    const std::string log = mountLog(r, dir.file("a.msa"));
    EXPECT_EQ(told, std::vector<std::string>{"Drive A: a.msa is read-only (.msa header differs from the disk)"});
    EXPECT_NE(log.find(".msa header geometry (9 spt x 2 sides) differs from the disk's (10 spt x 2 sides) — mounted "
                       "READ-ONLY"),
              std::string::npos)
        << log;
    EXPECT_TRUE(r.fdc.drives[0].writeProtected);
    writeSector(r, 0, 1, 0, 0x99);
    EXPECT_EQ(readFile(dir.file("a.msa")), msa);
}

TEST(WriteBack, MsaNeverOverwritesAFileThatReplacedIt) {
    Rig r;
    TempDir dir;
    const std::vector<u8> msa = mountedMsa(r, dir);
    const std::vector<u8> other(1000, 0x22);
    writeFile(dir.file("b"), other);
    ASSERT_EQ(std::rename(dir.file("b").c_str(), dir.file("a.msa").c_str()), 0);
    EXPECT_NE(writeSector(r, 0, 1, 0, 0x99, 0x10).find("write NOT persisted"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("a.msa")), other);
    EXPECT_EQ(folder(dir), std::vector<std::string>{"a.msa"});
}

TEST(WriteBack, MsaInAFolderThatRefusesNewFilesKeepsTheOldFile) {
    Rig r;
    TempDir dir;
    // Root makes files in a folder whatever its mode; a tmpfs with no inode left refuses them to
    // root too, while the image in it stays writable.
    std::optional<FolderMount> fewInodes;
    if (::geteuid() == 0) {
        fewInodes.emplace(FolderMount::FewInodes, dir.path.string(), 4u << 20);
        if (!fewInodes->active)
            GTEST_SKIP() << "running as root, the folder can refuse new files only as a tmpfs with no inode left, "
                            "and none could be mounted here ("
                         << fewInodes->why << ")";
    }
    const std::vector<u8> msa = mountedMsa(r, dir);
    if (fewInodes) ASSERT_TRUE(fewInodes->useUpInodes());
    else ::chmod(dir.path.c_str(), 0555);
    ASSERT_EQ(::access(dir.file("a.msa").c_str(), W_OK), 0);
    const std::string log = writeSector(r, 0, 1, 0, 0x99, 0x10);
    EXPECT_NE(log.find("cannot create tmp file — write NOT persisted"), std::string::npos) << log;
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(readFile(dir.file("a.msa")), msa);
    EXPECT_EQ(r.fdc.drives[0].data[0], 0x99);
}

// On a full disk an MSA or STX write is a fault for the ST, as a sector write or as the lost data
// of a WRITE TRACK; the disk keeps the write in memory and the user is told. Once there is room
// again the next save carries the kept write into the file.
TEST(WriteBack, MsaAndStxWritesOnAFullDiskAreFaultsTheDiskKeeps) {
    for (const bool stx : {false, true}) {
        SCOPED_TRACE(stx ? "STX" : "MSA");
        Rig r;
        DiskInAFullFolder disk(stx);
        const std::string& image = disk.image;
        mountLog(r, image);
        std::vector<std::string> told;
        r.fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
        ASSERT_TRUE(disk.full.fillUp(256));

        // Sector 1 of track 0; on STX the ID found under the head names the sector.
        r.fdc.indexTime = 5000;
        r.sched.now_ = 5000;
        int delay = 0;
        ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
        const std::string log = writeSector(r, 0, 1, 0, 0x99, 0x10);
        if (!stx) {
            EXPECT_NE(log.find("tmp write failed (disk full?) — write NOT persisted"), std::string::npos) << log;
        }
        const std::string fileName = stx ? "a.wd1772" : "a.msa";
        EXPECT_EQ(told, std::vector<std::string>{"Drive A: write NOT saved to " + fileName + " (see console)"});
        r.fdc.clearBuffer();
        int length = 0;
        ASSERT_EQ(r.fdc.readSectorST(0, 1, 0, length), 0);
        EXPECT_EQ(r.fdc.buffer, std::vector<u8>(512, 0x99));

        r.fdc.drives[0].headTrack = 1;
        r.fdc.buffer = formatStream(1, 0, 9, 0x30);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.fdc.writeTrackBuffer(), 4);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(image), disk.file);
        EXPECT_FALSE(fs::exists(disk.dir.file("a.wd1772")));

        disk.full.makeRoom();
        r.fdc.drives[0].headTrack = 0;
        ASSERT_EQ(r.fdc.nextSectorID(delay), 0);
        r.fdc.stxSectorIndex = 1;
        writeSector(r, 0, 2, 0, 0x55);
        Rig again;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(again.fdc.loadImage(image, 0));
        testing::internal::GetCapturedStderr();
        again.fdc.indexTime = 5000;
        again.sched.now_ = 5000;
        ASSERT_EQ(again.fdc.nextSectorID(delay), 0);
        again.fdc.clearBuffer();
        ASSERT_EQ(again.fdc.readSectorST(0, 1, 0, length), 0);
        EXPECT_EQ(again.fdc.buffer, std::vector<u8>(512, 0x99));
    }
}

TEST(WriteBack, NothingIsWrittenWhenWritesAreNotPersisted) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    writeFile(dir.file("a.st"), img);
    mountLog(r, dir.file("a.st"));
    r.fdc.persistWrites = false;
    writeSector(r, 0, 1, 0, 0x99);
    EXPECT_EQ(readFile(dir.file("a.st")), img);
}

// A killed save leaves a temporary of ours beside the image: the next write-back removes it. The
// user's own files beside the disk stay, however old and whatever their names.
TEST(WriteBack, MsaRemovesItsOwnStaleTemporariesAndNoUserFile) {
    Rig r;
    TempDir dir;
    const std::vector<u8> msa = mountedMsa(r, dir);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    const std::vector<std::string> users = {"a.msa.backup", "a.msa.Xy12Ab", "a.msa.bak", "a.msa.tmp", "b.msa.Xy12Ab"};
    for (const std::string& name : users) {
        writeFile(dir.file(name), {1, 2, 3});
        fs::last_write_time(dir.file(name), old);
    }
    writeFile(dir.file("a.msa.varko~0123456789abcdef.tmp"), {1, 2, 3});
    writeSector(r, 0, 1, 0, 0x5A);
    std::vector<std::string> want = users;
    want.push_back("a.msa");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder(dir), want);
    EXPECT_EQ(readFile(dir.file("a.msa.backup")), (std::vector<u8>{1, 2, 3}));
}

namespace {
// An MSA image in drive A, and an STX disk in drive B whose writes go to its side file: the file
// a write-back replaces through a temporary of its own.
struct LeftoverCase {
    const char* image;
    const char* written;   // the file the write-back replaces
    std::vector<u8> file;
    int drive;
};
std::vector<LeftoverCase> leftoverCases() {
    std::vector<u8> msa;
    encodeMsa(bootedImage(80), 9, 2, msa);
    return {{"floppy.msa", "floppy.msa", msa, 0}, {"floppy.stx", "floppy.wd1772", stxbuild::plainDisk(1), 1}};
}
}  // namespace

// A write-back killed part-way (here by the kernel, for a file grown past the child's size limit)
// leaves its temporary beside the MSA image, or beside the STX disk's side file. The next start
// mounts the disk again and removes it; the file is as it was before the write.
TEST(WriteBack, TheTemporaryOfAWriteKilledMidwayGoesAtTheNextStart) {
    for (const LeftoverCase& c : leftoverCases()) {
        SCOPED_TRACE(c.image);
        ASSERT_FALSE(c.file.empty());
        TempDir dir;
        const std::string path = dir.file(c.image);
        writeFile(path, c.file);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Rig r;
            if (!r.mount(path, c.drive)) ::_exit(1);
            r.select(c.drive, 0);
            const struct rlimit noCore {0, 0}, small {256, 256};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGXFSZ, SIG_DFL);
            ::setrlimit(RLIMIT_FSIZE, &small);
            r.writeSectorByRegisters(1, 0x5A);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        std::vector<std::string> left;
        for (const std::string& name : folder(dir))
            if (varko::hostfile::isOwnTemporary(name, c.written)) left.push_back(name);
        ASSERT_EQ(left.size(), 1u) << "no temporary left by the killed write";
        EXPECT_EQ(readFile(path), c.file);

        Rig start;
        testing::internal::CaptureStderr();
        const bool mounted = c.drive == 0 ? mountDriveA(start.fdc, path) : start.fdc.loadImage(path, 1);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(mounted);
        EXPECT_EQ(folder(dir), std::vector<std::string>{c.image});
    }
}

// A mount, at the start or later, removes only the temporaries of its own image and side file
// whose writer is gone: a user's file of a like name, another user's, a folder, one a writer still
// holds and another image's stay.
TEST(WriteBack, AMountRemovesOnlyItsOwnLeftovers) {
    for (const LeftoverCase& c : leftoverCases()) {
        SCOPED_TRACE(c.image);
        ASSERT_FALSE(c.file.empty());
        TempDir dir;
        const std::string base = c.written, own = base + ".varko~0123456789abcdef.tmp";
        ASSERT_TRUE(varko::hostfile::isOwnTemporary(own, base));
        writeFile(dir.file(c.image), c.file);
        writeFile(dir.file(own), {1, 2, 3});
        std::vector<std::string> kept = {base + ".tmp", base + ".varko~x.tmp", base + ".varko~0123456789ABCDEF.tmp",
                                         "other.msa.varko~0123456789abcdef.tmp"};
        for (const std::string& name : kept) {
            EXPECT_FALSE(varko::hostfile::isOwnTemporary(name, base)) << name;
            writeFile(dir.file(name), {4, 5, 6});
        }
        const std::string folderName = base + ".varko~1111111111111111.tmp";
        fs::create_directory(dir.file(folderName));
        kept.push_back(folderName);
        const std::string held = base + ".varko~00000000000000ff.tmp";
        writeFile(dir.file(held), {7});
        const int writer = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        kept.push_back(held);
        const std::string foreign = base + ".varko~2222222222222222.tmp";
        writeFile(dir.file(foreign), {8});
        if (::getuid() == 0 && ::chown(dir.file(foreign).c_str(), 1, 1) == 0) kept.push_back(foreign);
        else fs::remove(dir.file(foreign));   // only the superuser can give a file away

        Rig r;
        testing::internal::CaptureStderr();
        const bool mounted = c.drive == 0 ? mountDriveA(r.fdc, dir.file(c.image)) : r.fdc.loadImage(dir.file(c.image), 1);
        testing::internal::GetCapturedStderr();
        ::close(writer);
        ASSERT_TRUE(mounted);
        kept.push_back(c.image);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(folder(dir), kept);
        EXPECT_EQ(readFile(dir.file(base + ".tmp")), (std::vector<u8>{4, 5, 6}));
    }
}

// A raw image whose file takes no more bytes (here its size limit; on a host, a full disk): the
// write command reports the fault and the disk keeps its old sector.
TEST(WriteBack, RawSectorWriteThatReachesNoByteIsAFault) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    writeFile(dir.file("a.st"), img);
    mountLog(r, dir.file("a.st"));
    r.fdc.buffer.assign(512, 0xC3);
    int status = 0;
    std::string log;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active);
        testing::internal::CaptureStderr();
        status = r.fdc.writeSectorST(1, 1, 0, 512);
        log = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(status, 0x10);
    EXPECT_EQ(log, "[FDC] " + dir.file("a.st") + ": sector write at offset 9216 reached no byte of the file (disk "
                   "full?) — write fault reported\n");
    EXPECT_TRUE(std::equal(r.fdc.drives[0].data.begin(), r.fdc.drives[0].data.end(), img.begin()));
    EXPECT_EQ(readFile(dir.file("a.st")), img);
}

// A WRITE SECTOR whose sector the file takes only in part (its size limit falls inside the
// sector): the command ends in a fault as when no byte went in, the disk keeps its old sector,
// and the bytes that went in are put back, so the file holds no torn sector.
TEST(WriteBack, RawSectorWriteCutShortIsAFaultAndLeavesNoTornSector) {
    Rig r;
    TempDir dir;
    const std::vector<u8> img = patternImage(737280);
    const std::string path = dir.file("a.st");
    writeFile(path, img);
    mountLog(r, path);
    std::vector<std::string> told;
    r.fdc.writeLostHook = [&](const std::string& text) { told.push_back(text); };
    std::fill(r.bus.ram.begin() + 0x30000, r.bus.ram.begin() + 0x30200, u8(0xC3));
    u8 status = 0;
    std::string log;
    {
        FileSizeLimit limit(8 * 512 + 256);   // half of sector 9 of track 0
        ASSERT_TRUE(limit.active);
        testing::internal::CaptureStderr();
        r.dma(0x30000, 1, true);
        r.reg(2, 9, 0x100);
        r.reg(0, 0xA8, 0x100);
        r.runUntilDone();
        status = r.status();
        log = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(status & 0x5C, 0x10);   // record not found, as the ST's write fault
    EXPECT_EQ(log, "[FDC] " + path + ": incomplete sector write at offset 4096 (disk full?) — the 256 B written put "
                   "back as they were, write fault reported\n");
    EXPECT_EQ(told, std::vector<std::string>{"Drive A: write NOT saved to a.st (see console)"});
    EXPECT_EQ(r.fdc.drives[0].data, img);
    EXPECT_EQ(readFile(path), img);
}

// A disk whose file gave no descriptor for writes reports each write as lost, never as saved.
TEST(WriteBack, RawImageWithoutAWriteDescriptorReportsTheWriteLost) {
    TempDir dir;
    const std::string path = dir.file("a.st");
    writeFile(path, patternImage(737280));
    ::chmod(path.c_str(), 0444);
    floppy::Opened opened;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(floppy::openImage(path, 9, 2, opened));
    const bool kept = opened.sectors.image->write(std::vector<u8>(737280, 0xC3), 0, 512);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[FDC] " + path + ": cannot open for writing — sector NOT persisted\n");
    EXPECT_FALSE(kept);
    EXPECT_EQ(readFile(path), patternImage(737280));
}

// A disk renamed on the host while it is in: its writes follow the file to its new name, which the
// drive gives as the name the image has now. An STX image whose writes are in the side file of its
// old name keeps that name, so that it comes back with them.
TEST(WriteBack, ADiskRenamedOnTheHostIsWrittenAndNamedWhereItIsNow) {
    for (const char* ending : {".st", ".msa", ".stx"}) {
        SCOPED_TRACE(ending);
        Rig r;
        TempDir dir;
        const std::string kind = ending, was = dir.file("a" + kind), now = dir.file("b" + kind);
        std::vector<u8> msa;
        ASSERT_TRUE(encodeMsa(bootedImage(80), 9, 2, msa));
        writeFile(was, kind == ".st" ? bootedImage(80) : kind == ".msa" ? msa : stxbuild::plainDisk(1));
        mountLog(r, was);
        ASSERT_EQ(std::rename(was.c_str(), now.c_str()), 0);
        EXPECT_EQ(r.fdc.currentPath(0), now);
        r.select(0, 0);
        ASSERT_EQ(r.writeSectorByRegisters(1, 0x5A) & 0x5C, 0);
        testing::internal::CaptureStderr();
        const std::string named = r.fdc.currentPath(0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(was));
        Rig next;
        if (kind == ".stx") {
            EXPECT_EQ(named, was);
            EXPECT_NE(said.find("[FDC] drive A: " + was + " is now " + now + ", but its writes are in " +
                                dir.file("a.wd1772") + " — the old name kept\n"),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(named, now);
        ASSERT_TRUE(next.mount(now));
        EXPECT_EQ(next.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
    }
}
