// Two instances of the program given the same disk image: the first writes it, the second (a
// child process here) gets it read-only and says so, and the file takes no byte from it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "storage/UltraSatan.h"
#include "storage/image/Msa.h"
#include "tests/storage/FdcRig.h"
#include "tests/storage/StxBuilder.h"

namespace {
constexpr char kBusy[] = "image in use by another instance or drive — mounted READ-ONLY\n";

// Runs `body` in a child process with its console in the file `log`; the child's exit status.
int inChild(const std::string& log, const std::function<int()>& body) {
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
        const int code = body();
        std::fflush(stderr);
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
    const std::vector<u8> b = readFile(path);
    return std::string(b.begin(), b.end());
}

std::vector<u8> msaOf(const std::vector<u8>& image) {
    std::vector<u8> f;
    encodeMsa(image, 9, 2, f);
    return f;
}

std::vector<u8> dimOf(const std::vector<u8>& image) {
    std::vector<u8> f(32, 0);
    f[0] = 'B', f[1] = 'B', f[6] = 1, f[8] = 9, f[12] = 79;
    f.insert(f.end(), image.begin(), image.end());
    return f;
}

u8 writeSectorOne(Rig& r) { return r.writeSectorByRegisters(1, 0x5A); }

// One floppy image of each kind, by its file name and bytes.
struct ImageCase {
    const char* name;
    std::vector<u8> file;
};
std::vector<ImageCase> imagesOfEveryKind() {
    return {
        {"a.st", patternImage(737280)},
        {"a.dim", dimOf(patternImage(737280))},
        {"a.msa", msaOf(patternImage(737280))},
        {"a.stx", stxbuild::plainDisk(1)},
    };
}

// Armed by a test: run right after each rename and each sync on the host succeeds, as another
// process looking at the files at those instants would; or once, right before the next lock is
// tried, as another process acting at that instant would.
std::function<void()> afterHostStep, beforeLock;

int stepped(int rc) {
    if (rc == 0 && afterHostStep) {
        const int e = errno;
        auto act = std::exchange(afterHostStep, nullptr);   // what it does on the host is not looked at
        act();
        afterHostStep = std::move(act);
        errno = e;
    }
    return rc;
}
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    return stepped(int(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0)));
}

extern "C" int fsync(int fd) { return stepped(int(syscall(SYS_fsync, fd))); }

extern "C" int flock(int fd, int operation) noexcept {
    if (const auto act = std::exchange(beforeLock, nullptr)) act();
    return int(syscall(SYS_flock, fd, operation));
}

namespace {

// Another instance of the program in a child process: it mounts the image in drive A, which
// takes the file's lock, and says so; once told to go on, it writes sector 1 when `writes`, and
// quits.
struct FirstInstance {
    pid_t pid = -1;
    int ready[2] = {-1, -1}, go[2] = {-1, -1};

    FirstInstance(const std::string& path, bool writes) {
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        std::fflush(stderr);
        pid = ::fork();
        // Each side keeps only its own ends, so that a side gone is an end of file to the other.
        closeEnd(pid == 0 ? ready[0] : ready[1]);
        closeEnd(pid == 0 ? go[1] : go[0]);
        if (pid != 0) return;
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) ::dup2(quiet, 2);
        Rig first;
        char byte = first.fdc.loadImage(path, 0) && !first.fdc.drives[0].writeProtected ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
        ::_exit(writes && (writeSectorOne(first) & 0x5C) != 0 ? 2 : 0);
    }
    // True once the child holds the image.
    bool holds() {
        char byte = 0;
        return pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    }
    // Lets it go on and quit; its exit status.
    int quit() {
        const char byte = 'g';
        int status = 0;
        const bool told = ::write(go[1], &byte, 1) == 1;
        closeEnd(go[1]);
        const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid;
        pid = -1;
        return told && ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~FirstInstance() {
        if (pid > 0) quit();   // a test that stopped early still ends its child
        for (int& fd : ready) closeEnd(fd);
        for (int& fd : go) closeEnd(fd);
    }
    static void closeEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};
}  // namespace

TEST(ImageLock, ASecondInstanceGetsAFloppyImageReadOnly) {
    for (const ImageCase& c : imagesOfEveryKind()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.name), log = dir.file("child.log");
        writeFile(path, c.file);
        Rig first;
        ASSERT_TRUE(first.mount(path));
        ASSERT_FALSE(first.fdc.drives[0].writeProtected);

        // The second instance: the disk read-only, said on the console and the status line.
        auto second = [&] {
            const int code = inChild(log, [&] {
                Rig other;
                other.fdc.writeLostHook = [](const std::string& text) {
                    std::fprintf(stderr, "told: %s\n", text.c_str());
                };
                if (!other.fdc.loadImage(path, 0)) return 1;
                if (!other.fdc.drives[0].writeProtected) return 2;
                return (writeSectorOne(other) & 0x40) ? 0 : 3;
            });
            EXPECT_EQ(code, 0);
            const std::string said = slurp(log);
            EXPECT_NE(said.find("[FDC] " + path + ": " + kBusy), std::string::npos) << said;
            EXPECT_NE(said.find(std::string("told: Drive A: ") + c.name + " is read-only (in use by another instance)\n"),
                      std::string::npos)
                << said;
        };
        second();
        EXPECT_EQ(readFile(path), c.file);
        EXPECT_FALSE(fs::exists(dir.file("a.wd1772")));

        // The first instance still writes its disk, and holds it after the write (an MSA write
        // makes a new file).
        first.fdc.drives[0].headTrack = 0;
        EXPECT_EQ(writeSectorOne(first) & 0x5C, 0);
        if (std::string(c.name) == "a.stx") EXPECT_TRUE(fs::exists(dir.file("a.wd1772")));
        else EXPECT_NE(readFile(path), c.file);
        const std::vector<u8> written = readFile(path);
        second();
        EXPECT_EQ(readFile(path), written);
    }
}

// In one instance the disk put in again keeps its file writable, while the other drive, which would
// write the same file from a copy of its own, gets it read-only until the first lets it go; the
// reason names that drive, not another instance.
TEST(ImageLock, TheSameImageInTheOtherDriveIsReadOnlyAndAgainInItsOwnDriveWritable) {
    for (const char* name : {"a.st", "a.msa", "a.stx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name), kind = name;
        writeFile(path, kind == "a.st"    ? patternImage(737280)
                        : kind == "a.msa" ? msaOf(patternImage(737280))
                                          : stxbuild::plainDisk(1));
        Rig r;
        std::string told;
        r.fdc.writeLostHook = [&told](const std::string& text) { told = text; };
        ASSERT_TRUE(r.mount(path, 0));
        ASSERT_TRUE(r.mount(path, 0));
        EXPECT_FALSE(r.fdc.drives[0].writeProtected);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(r.fdc.loadImage(path, 1));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(kBusy), std::string::npos);
        // The drive's own line says so too, whatever the image's kind.
        const size_t line = said.find("[FDC] drive B: " + path + " (");
        ASSERT_NE(line, std::string::npos) << said;
        EXPECT_EQ(said.substr(said.find('\n', line) - 18, 19), ", write-protected)\n") << said;
        EXPECT_TRUE(r.fdc.drives[1].writeProtected);
        EXPECT_EQ(r.fdc.drives[1].readOnlyWhy, "in use by drive A");
        EXPECT_EQ(told, "Drive B: " + kind + " is read-only (in use by drive A)");
        testing::internal::CaptureStderr();
        r.fdc.eject(0);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.mount(path, 1));
        EXPECT_FALSE(r.fdc.drives[1].writeProtected);
    }
}

// When the drive that writes the file lets it go (ejected, or another disk put in), the drive
// that got the same file read-only writes it from then on. What the first drive wrote stays in
// the file: a copy read before those writes is read again, as a disk put in anew, rather than
// written over them. With the file made read-only meanwhile, that is the reason given instead.
TEST(ImageLock, TheOtherDriveTakesTheFileOverWhenItsWriterLetsItGo) {
    struct Case {
        const char* name;
        bool holderWrote;   // drive A wrote sector 1 before it let the file go
        bool byEject;       // else by another disk put in drive A
        bool madeReadOnly;  // the file made read-only before drive A let it go
    };
    const Case cases[] = {
        {"a.st", true, true, false},   {"a.st", false, false, false}, {"a.st", true, false, true},
        {"a.msa", true, true, false},  {"a.msa", false, true, false}, {"a.msa", false, false, true},
        {"a.stx", true, false, false}, {"a.stx", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.holderWrote ? " written" : "") + (c.byEject ? " ejected" : " replaced") +
                     (c.madeReadOnly ? " read-only" : ""));
        TempDir dir;
        const std::string path = dir.file(c.name), kind = c.name;
        writeFile(path, kind == "a.st"    ? patternImage(737280)
                        : kind == "a.msa" ? msaOf(patternImage(737280))
                                          : stxbuild::plainDisk(1));
        writeFile(dir.file("other.st"), patternImage(737280));
        Rig r;
        std::vector<std::string> told;
        r.fdc.writeLostHook = [&told](const std::string& text) { told.push_back(text); };
        ASSERT_TRUE(r.mount(path, 0));
        ASSERT_TRUE(r.mount(path, 1));
        ASSERT_EQ(r.fdc.drives[1].readOnlyWhy, "in use by drive A");
        r.select(1, 0);
        const std::vector<u8> original = r.readSectorByRegisters(1);
        if (c.holderWrote) {
            r.select(0, 0);
            ASSERT_EQ(r.writeSectorByRegisters(1, 0x5A) & 0x5C, 0);
        }
        if (c.madeReadOnly) ::chmod(path.c_str(), 0444);
        const i64 windowBefore = r.fdc.drives[1].changeEndCycle;
        told.clear();
        testing::internal::CaptureStderr();
        if (c.byEject) r.fdc.eject(0);
        else ASSERT_TRUE(r.fdc.loadImage(dir.file("other.st"), 0));
        const std::string said = testing::internal::GetCapturedStderr();

        const Fdc::FloppyDisk& b = r.fdc.drives[1];
        if (c.madeReadOnly) {
            EXPECT_TRUE(b.writeProtected);
            EXPECT_EQ(b.readOnlyWhy, "the file is not writable");
            EXPECT_TRUE(told.empty());   // as at a mount: the mark and its tooltip say it
            continue;
        }
        EXPECT_FALSE(b.writeProtected) << said;
        EXPECT_EQ(b.readOnlyWhy, "");
        EXPECT_TRUE(told.empty());
        // A copy the file still matched is kept as it is; one it no longer matches is a new disk.
        if (c.holderWrote) {
            EXPECT_NE(said.find("[FDC] drive B: " + path + " changed since it was read — read again (drive A let it go)\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(b.changeState, 1);
            EXPECT_EQ(b.changeEndCycle, r.sched.now_ + 641024);
        } else {
            EXPECT_NE(said.find("[FDC] drive B: " + path + " now writable (drive A let it go)\n"), std::string::npos)
                << said;
            EXPECT_EQ(b.changeEndCycle, windowBefore);
        }
        r.select(1, 0);
        EXPECT_EQ(r.readSectorByRegisters(1), c.holderWrote ? std::vector<u8>(512, 0x5A) : original);
        ASSERT_EQ(r.writeSectorByRegisters(2, 0xA5) & 0x5C, 0);

        // The next start finds both drives' writes in the file.
        Rig next;
        ASSERT_TRUE(next.mount(path, 0));
        EXPECT_EQ(next.readSectorByRegisters(1), c.holderWrote ? std::vector<u8>(512, 0x5A) : original);
        EXPECT_EQ(next.readSectorByRegisters(2), std::vector<u8>(512, 0xA5));
    }
}

// Two instances on one image: the second gets it read-only; once the first quits, the second's
// drive writes it, noticed at the main loop's check (about once a second) or as the ST writes. A
// file the first instance wrote after the second read it is read again, as a disk put in anew;
// the first write of the ST then meets the disk change and is refused. Both instances' writes
// are in the file at the next start.
TEST(ImageLock, AFloppyImageAnotherInstanceHeldIsWritableOnceItQuits) {
    struct Case {
        const char* name;
        bool firstWrote;   // the first instance wrote sector 1 after the second read the disk
        bool byLoop;       // noticed by the main loop's check, else by the ST's write
    };
    const Case cases[] = {
        {"a.st", true, true},   {"a.st", false, false}, {"a.msa", true, false},
        {"a.msa", false, true}, {"a.stx", true, true},  {"a.stx", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.firstWrote ? " written" : "") + (c.byLoop ? " loop" : " write"));
        TempDir dir;
        const std::string path = dir.file(c.name), kind = c.name;
        writeFile(path, kind == "a.st"    ? patternImage(737280)
                        : kind == "a.msa" ? msaOf(patternImage(737280))
                                          : stxbuild::plainDisk(1));
        FirstInstance first(path, c.firstWrote);
        ASSERT_TRUE(first.holds());
        Rig second;
        ASSERT_TRUE(second.mount(path));
        const Fdc::FloppyDisk& a = second.fdc.drives[0];
        ASSERT_TRUE(a.writeProtected);
        ASSERT_EQ(a.readOnlyWhy, "in use by another instance");
        const std::vector<u8> original = second.readSectorByRegisters(1);
        // Still held: the check changes nothing, and the ST's write is refused.
        second.fdc.reclaimHeldImages();
        EXPECT_TRUE(a.writeProtected);
        EXPECT_EQ(second.writeSectorByRegisters(2, 0xA5) & 0x40, 0x40);
        ASSERT_EQ(first.quit(), 0);

        testing::internal::CaptureStderr();
        u8 written = 0x40;
        if (c.byLoop) second.fdc.reclaimHeldImages();
        else written = second.writeSectorByRegisters(2, 0xA5);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(a.writeProtected) << said;
        EXPECT_EQ(a.readOnlyWhy, "");
        const std::string line = "[FDC] drive A: " + path +
                                 (c.firstWrote ? " changed since it was read — read again (the other instance let it go)\n"
                                               : " now writable (the other instance let it go)\n");
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find("let it go", said.find(line) + line.size()), std::string::npos) << said;
        EXPECT_EQ(written & 0x40, c.byLoop || c.firstWrote ? 0x40 : 0);
        if (written & 0x40) {
            ASSERT_EQ(second.writeSectorByRegisters(2, 0xA5) & 0x5C, 0);
        }
        // Said once: the drive writes the file now, and the check has nothing more to do.
        testing::internal::CaptureStderr();
        second.fdc.reclaimHeldImages();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(second.readSectorByRegisters(1), c.firstWrote ? std::vector<u8>(512, 0x5A) : original);

        Rig next;
        ASSERT_TRUE(next.mount(path));
        EXPECT_EQ(next.readSectorByRegisters(1), c.firstWrote ? std::vector<u8>(512, 0x5A) : original);
        EXPECT_EQ(next.readSectorByRegisters(2), std::vector<u8>(512, 0xA5));
    }
}

// One image under two hard-link names, one in each drive: B gets it read-only. An MSA write of A
// gives A's name a new file; when A lets it go, B's name is linked to that file again and B reads
// it as changed, so neither name keeps the disk as it was before A's write. A raw image is written
// in place and stays one file all along.
TEST(ImageLock, AnImageUnderTwoHardLinkNamesStaysOneFileWhenTheOtherDriveTakesItOver) {
    for (const char* ending : {".st", ".msa"}) {
        SCOPED_TRACE(ending);
        TempDir dir;
        const std::string a = dir.file(std::string("a") + ending), b = dir.file(std::string("b") + ending);
        writeFile(a, std::string(ending) == ".st" ? patternImage(737280) : msaOf(patternImage(737280)));
        ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
        Rig r;
        ASSERT_TRUE(r.mount(a, 0));
        ASSERT_TRUE(r.mount(b, 1));
        ASSERT_EQ(r.fdc.drives[1].readOnlyWhy, "in use by drive A");
        r.select(0, 0);
        ASSERT_EQ(writeSectorOne(r) & 0x5C, 0);
        testing::internal::CaptureStderr();
        r.fdc.eject(0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.fdc.drives[1].writeProtected) << said;
        EXPECT_TRUE(fs::equivalent(a, b)) << said;
        EXPECT_NE(said.find("[FDC] drive B: " + b + " changed since it was read — read again (drive A let it go)\n"),
                  std::string::npos)
            << said;
        r.select(1, 0);
        EXPECT_EQ(r.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        ASSERT_EQ(r.writeSectorByRegisters(2, 0xA5) & 0x5C, 0);

        Rig next;
        ASSERT_TRUE(next.mount(b, 0));
        EXPECT_EQ(next.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        EXPECT_EQ(next.readSectorByRegisters(2), std::vector<u8>(512, 0xA5));
        EXPECT_EQ(std::count_if(fs::directory_iterator(dir.path), fs::directory_iterator(), [](const auto&) { return true; }),
                  2);   // no temporary left beside them
    }
}

TEST(ImageLock, ASecondInstanceGetsAHardDiskImageReadOnly) {
    TempDir dir;
    const std::string path = dir.file("hd.img"), log = dir.file("child.log");
    const std::vector<u8> disk = patternImage(16 * 512);
    writeFile(path, disk);
    Rig first;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(first.fdc.acsi.mount(0, path));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(first.fdc.acsi.targets[0].readOnly);

    const int code = inChild(log, [&] {
        Rig second;
        second.fdc.acsi.writeLostHook = [](const std::string& text) { std::fprintf(stderr, "told: %s\n", text.c_str()); };
        if (!second.fdc.acsi.mount(0, path)) return 1;
        if (!second.fdc.acsi.targets[0].readOnly) return 2;
        second.fdc.acsi.targets[0].infoLba = 0;
        const std::vector<u8> sector(512, 0x5A);
        second.fdc.acsi.writeToDisk(sector.data(), 512);
        return second.fdc.acsi.status == 2 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    const std::string said = slurp(log);
    EXPECT_NE(said.find("[acsi] " + path + ": image in use by another instance — mounted READ-ONLY\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("told: ACSI 0: hd.img is read-only (in use by another instance)\n"), std::string::npos) << said;
    EXPECT_EQ(readFile(path), disk);
}

// In one instance the same image on two targets (ACSI 0 and the UltraSatan's second slot): the
// second gets it read-only, and the reason names the target that writes it.
TEST(ImageLock, TheSameHardDiskImageOnAnotherTargetNamesThatTarget) {
    TempDir dir;
    const std::string path = dir.file("hd.img");
    writeFile(path, patternImage(16 * 512));
    Rig r;
    UltraSatan adapter;
    std::vector<std::string> told;
    r.fdc.acsi.writeLostHook = [&told](const std::string& text) { told.push_back(text); };
    testing::internal::CaptureStderr();
    r.fdc.acsi.attachUltraSatan(0, &adapter);
    ASSERT_TRUE(r.fdc.acsi.mount(0, path));
    ASSERT_TRUE(r.fdc.acsi.mount(1, path));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.fdc.acsi.targets[0].readOnly);
    EXPECT_TRUE(r.fdc.acsi.targets[1].readOnly);
    EXPECT_NE(said.find("[acsi] " + path + ": image in use by ACSI 0 — mounted READ-ONLY\n"), std::string::npos)
        << said;
    EXPECT_EQ(told, std::vector<std::string>{"ACSI 1: hd.img is read-only (in use by ACSI 0)"});
}

// Once ACSI 0 lets the image go (another image put on it, or one that is not there), the
// UltraSatan's slot that got it read-only writes it, and its writes reach the file.
TEST(ImageLock, TheOtherTargetTakesTheHardDiskImageOverWhenItsWriterLetsItGo) {
    for (const char* next : {"other.img", "missing.img"}) {
        SCOPED_TRACE(next);
        TempDir dir;
        const std::string path = dir.file("hd.img");
        writeFile(path, patternImage(16 * 512));
        writeFile(dir.file("other.img"), patternImage(16 * 512));
        Rig r;
        UltraSatan adapter;
        testing::internal::CaptureStderr();
        r.fdc.acsi.attachUltraSatan(0, &adapter);
        ASSERT_TRUE(r.fdc.acsi.mount(0, path));
        ASSERT_TRUE(r.fdc.acsi.mount(1, path));
        ASSERT_TRUE(r.fdc.acsi.targets[1].readOnly);
        r.fdc.acsi.mount(0, dir.file(next));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[acsi] ACSI 1: " + path + " now writable (ACSI 0 let it go)\n"), std::string::npos) << said;
        Acsi& acsi = r.fdc.acsi;
        EXPECT_FALSE(acsi.targets[1].readOnly);
        acsi.selectTarget(1);
        acsi.targets[1].infoLba = 3;
        const std::vector<u8> sector(512, 0x5A);
        acsi.writeToDisk(sector.data(), 512);
        EXPECT_EQ(acsi.status, 0);
        const std::vector<u8> file = readFile(path);
        EXPECT_EQ(std::vector<u8>(file.begin() + 3 * 512, file.begin() + 4 * 512), sector);
    }
}

// Another instance waits for an MSA disk that the first one writes, and looks at the image at every
// step a write-back takes on the host (the new file's sync, its rename over the image, the folder's
// sync), and while a write-back replaces the file it is trying. The file at the image's name is
// held throughout: the waiting instance never takes the disk from its writer, nor says it was let
// go, and the writer keeps writing. Once the writer quits, the waiting one reads the disk again,
// with the writes, and writes it.
TEST(ImageLock, AnInstanceWaitingForAnMsaDiskNeverTakesItFromItsWriter) {
    TempDir dir;
    const std::string path = dir.file("a.msa");
    writeFile(path, msaOf(patternImage(737280)));
    auto writer = std::make_unique<Rig>();
    ASSERT_TRUE(writer->mount(path));
    Rig waiting;
    ASSERT_TRUE(waiting.mount(path));
    const Fdc::FloppyDisk& w = waiting.fdc.drives[0];
    ASSERT_EQ(w.readOnlyWhy, "in use by another instance");
    int looks = 0;
    afterHostStep = [&] {
        ++looks;
        waiting.fdc.reclaimHeldImages();
        EXPECT_TRUE(w.writeProtected);
        EXPECT_EQ(w.readOnlyWhy, "in use by another instance");
    };
    testing::internal::CaptureStderr();
    for (u8 sector = 1; sector <= 3; ++sector)
        EXPECT_EQ(writer->writeSectorByRegisters(sector, u8(0x50 + sector)) & 0x5C, 0);
    afterHostStep = nullptr;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GE(looks, 9);
    EXPECT_EQ(said.find("taken by another instance"), std::string::npos) << said;
    EXPECT_EQ(said.find("let it go"), std::string::npos) << said;
    // The waiting instance's check opens the file at the image's name just before a write-back puts
    // a new one there: the lock it then gets is that of a file the disk has left. It goes on waiting,
    // quietly, with no disk change.
    const i64 window = w.changeEndCycle;
    beforeLock = [&] { EXPECT_EQ(writer->writeSectorByRegisters(4, 0x54) & 0x5C, 0); };
    testing::internal::CaptureStderr();
    waiting.fdc.reclaimHeldImages();
    said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(beforeLock);   // the write-back ran
    EXPECT_EQ(said, "");
    EXPECT_TRUE(w.writeProtected);
    EXPECT_EQ(w.changeEndCycle, window);

    writer.reset();
    testing::internal::CaptureStderr();
    waiting.fdc.reclaimHeldImages();
    said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w.writeProtected) << said;
    EXPECT_NE(said.find("[FDC] drive A: " + path +
                        " changed since it was read — read again (the other instance let it go)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(waiting.readSectorByRegisters(4), std::vector<u8>(512, 0x54));
    ASSERT_EQ(waiting.writeSectorByRegisters(5, 0x55) & 0x5C, 0);
    Rig next;
    ASSERT_TRUE(next.mount(path));
    for (u8 sector = 1; sector <= 5; ++sector)
        EXPECT_EQ(next.readSectorByRegisters(sector), std::vector<u8>(512, u8(0x50 + sector)));
}

// The host puts a copy of the disk back over the image while an instance writes it (a user
// restoring a disk, a sync client bringing its version). The writes of that instance cannot reach
// the file at the image's name any more: each one is a fault, said on the console and on the
// status line, and neither the new file nor the side file beside it takes a byte of them. An
// instance that waited for the disk finds the new file free and writes it; the first one never
// writes over that.
TEST(ImageLock, WritesToAnImageReplacedOnTheHostAreFaultsAndReachNoFile) {
    for (const ImageCase& c : imagesOfEveryKind()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.name), side = dir.file("a.wd1772");
        writeFile(path, c.file);
        Rig first, waiting;
        ASSERT_TRUE(first.mount(path));
        ASSERT_TRUE(waiting.mount(path));
        ASSERT_TRUE(waiting.fdc.drives[0].writeProtected);
        ASSERT_EQ(writeSectorOne(first) & 0x5C, 0);
        writeFile(dir.file("copy"), readFile(path));
        ASSERT_EQ(std::rename(dir.file("copy").c_str(), path.c_str()), 0);
        const std::vector<u8> restored = readFile(path), sideBefore = readFile(side);

        std::vector<std::string> told;
        first.fdc.writeLostHook = [&told](const std::string& text) { told.push_back(text); };
        testing::internal::CaptureStderr();
        EXPECT_NE(first.writeSectorByRegisters(2, 0xA5) & 0x10, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[FDC] " + path + ": image file replaced since it was mounted — write NOT persisted; "
                            "put the disk in again to go on with the file there now\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(told, std::vector<std::string>{std::string("Drive A: write NOT saved to ") + c.name +
                                                 ", which was replaced on the host (put the disk in again to go on "
                                                 "with the new file)"});
        EXPECT_EQ(readFile(path), restored);
        EXPECT_EQ(readFile(side), sideBefore);

        // The new file is nobody's: the waiting instance takes it, and the first one's next write
        // is a fault again rather than a write over it.
        testing::internal::CaptureStderr();
        waiting.fdc.reclaimHeldImages();
        const std::string retaken = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(waiting.fdc.drives[0].writeProtected) << retaken;
        EXPECT_EQ(waiting.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        ASSERT_EQ(waiting.writeSectorByRegisters(3, 0xC3) & 0x5C, 0);
        testing::internal::CaptureStderr();
        EXPECT_NE(first.writeSectorByRegisters(3, 0x3C) & 0x10, 0);
        testing::internal::GetCapturedStderr();

        Rig next;
        ASSERT_TRUE(next.mount(path));
        EXPECT_EQ(next.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        EXPECT_NE(next.readSectorByRegisters(2), std::vector<u8>(512, 0xA5));
        EXPECT_EQ(next.readSectorByRegisters(3), std::vector<u8>(512, 0xC3));
    }
}

// Two STX images whose names differ only in the case of their ending (or one without it) keep
// their writes in one side file. While one of them is written, by the other drive or by another
// instance, the second one goes in read-only, and says why on the console and the status line: its
// writes are refused, and the side file keeps the first one's. Once the first lets its image go,
// the second reads the side file again, with those writes, and writes it.
TEST(ImageLock, TwoStxImagesOfOneSideFileAreNeverWrittenAtOnce) {
    enum class Holder { OtherDrive, OtherRig, OtherProcess };
    struct Case {
        const char* first;
        const char* second;
        Holder holder;
    };
    const Case cases[] = {
        {"GAME.stx", "GAME.STX", Holder::OtherDrive}, {"GAME.STX", "GAME.Stx", Holder::OtherDrive},
        {"GAME", "GAME.stx", Holder::OtherDrive},     {"GAME.stx", "GAME.STX", Holder::OtherRig},
        {"GAME.STX", "GAME.stx", Holder::OtherProcess},
    };
    for (const Case& c : cases) {
        const bool here = c.holder == Holder::OtherDrive;
        SCOPED_TRACE(std::string(c.first) + " then " + c.second +
                     (here ? " in drive B" : c.holder == Holder::OtherRig ? " in a second instance" : " beside a child"));
        TempDir dir;
        const std::string first = dir.file(c.first), second = dir.file(c.second), side = dir.file("GAME.wd1772");
        writeFile(first, stxbuild::plainDisk(1));
        writeFile(second, stxbuild::plainDisk(1));
        if (fs::equivalent(first, second)) GTEST_SKIP() << "the temporary folder ignores the case of names";

        Rig r;
        std::unique_ptr<Rig> other;
        std::unique_ptr<FirstInstance> child;
        if (c.holder == Holder::OtherProcess) {
            child = std::make_unique<FirstInstance>(first, true);
            ASSERT_TRUE(child->holds());
        } else {
            Rig& holder = here ? r : *(other = std::make_unique<Rig>());
            ASSERT_TRUE(holder.mount(first, 0));
            ASSERT_FALSE(holder.fdc.drives[0].writeProtected);
            ASSERT_EQ(writeSectorOne(holder) & 0x5C, 0);
        }
        const std::vector<u8> kept = fs::exists(side) ? readFile(side) : std::vector<u8>();

        const int drive = here ? 1 : 0;
        std::vector<std::string> told;
        r.fdc.writeLostHook = [&told](const std::string& text) { told.push_back(text); };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(r.fdc.loadImage(second, drive));
        const std::string said = testing::internal::GetCapturedStderr();
        const Fdc::FloppyDisk& d = r.fdc.drives[drive];
        const std::string why = here ? "side file in use by drive A" : "side file in use by another instance";
        EXPECT_TRUE(d.writeProtected);
        EXPECT_EQ(d.readOnlyWhy, why);
        EXPECT_NE(said.find("[FDC] " + second + ": its side file " + side + " keeps the writes of " + first +
                            ", in use by another instance or drive — mounted READ-ONLY\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(told, std::vector<std::string>{std::string("Drive ") + char('A' + drive) + ": " + c.second +
                                                 " is read-only (" + why + ")"});
        r.select(drive, 0);
        EXPECT_EQ(r.writeSectorByRegisters(2, 0xA5) & 0x40, 0x40);
        // Still held: the main loop's check leaves it read-only, quietly.
        testing::internal::CaptureStderr();
        r.fdc.reclaimHeldImages();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(d.writeProtected);
        EXPECT_EQ(fs::exists(side) ? readFile(side) : std::vector<u8>(), kept);

        // The first lets its image go (ejected, or its instance quits after one more write).
        testing::internal::CaptureStderr();
        if (here) r.fdc.eject(0);
        else if (other) other.reset();
        else ASSERT_EQ(child->quit(), 0);
        if (!here) r.fdc.reclaimHeldImages();
        const std::string retaken = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(d.writeProtected) << retaken;
        r.select(drive, 0);
        EXPECT_EQ(r.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        // A disk read again meets its disk change at the first write.
        if (r.writeSectorByRegisters(2, 0xA5) & 0x40) {
            ASSERT_EQ(r.writeSectorByRegisters(2, 0xA5) & 0x5C, 0);
        }

        Rig next;
        ASSERT_TRUE(next.mount(first));
        EXPECT_EQ(next.readSectorByRegisters(1), std::vector<u8>(512, 0x5A));
        EXPECT_EQ(next.readSectorByRegisters(2), std::vector<u8>(512, 0xA5));
    }
}
