// Mounting floppy images into the two drives: what the image gives the drive, the disk-change
// window, density and eject. Reading the file is the image formats' business.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/Scheduler.h"
#include "config/HostFile.h"
#include "storage/Fdc.h"
#include "storage/image/FloppyImage.h"

namespace {
constexpr long long kMaxSideFile = 8388608;

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string heldByDrive(int drive) { return std::string("in use by drive ") + char('A' + drive); }

// Why an STX disk is read-only when another image that keeps its writes in the same side file is
// written by the other drive, or by another instance.
constexpr char kSideFileElsewhere[] = "side file in use by another instance";
std::string sideFileHeldByDrive(int drive) { return std::string("side file in use by drive ") + char('A' + drive); }

// True when the drive writes the file at path: its disk is in and took the file's lock.
bool writesFile(const Fdc::FloppyDisk& d, const std::string& path) {
    std::error_code ec;
    return d.hasDisk() && !d.writeProtected && std::filesystem::equivalent(d.path, path, ec);
}

// The lock cannot tell this program's other drive from another instance of it; the drives can.
std::string lockHolder(const Fdc::FloppyDisk& other, int otherDrive, const std::string& path) {
    return writesFile(other, path) ? heldByDrive(otherDrive) : std::string(floppy::kInUseElsewhere);
}

// Why an STX disk whose lock was refused is read-only: its own image is held, or `keeper`, the
// image whose writes go to the same side file, is.
std::string stxLockHolder(const Fdc::FloppyDisk& other, int otherDrive, const std::string& path,
                          const std::string& keeper) {
    if (keeper.empty()) return lockHolder(other, otherDrive, path);
    return writesFile(other, keeper) ? sideFileHeldByDrive(otherDrive) : std::string(kSideFileElsewhere);
}

void tellStxReadOnly(const std::string& path, const std::string& keeper) {
    if (keeper.empty())
        std::fprintf(stderr, "[FDC] %s: image in use by another instance or drive — mounted READ-ONLY\n", path.c_str());
    else
        std::fprintf(stderr,
                     "[FDC] %s: its side file %s keeps the writes of %s, in use by another instance or drive — "
                     "mounted READ-ONLY\n",
                     path.c_str(), StxImage::sideFilePath(path).c_str(), keeper.c_str());
}

// Why a sector disk its file gave is read-only, for the user; empty when the ST may write it.
std::string readOnlyReason(const floppy::SectorDisk& disk) {
    if (!disk.writeProtected) return {};
    return disk.readOnlyWhy.empty() ? std::string("the file is not writable") : disk.readOnlyWhy;
}

// The side file holds what the STX disk in memory would write: nothing, or the same blocks.
bool sideFileMatches(const Fdc::FloppyDisk& d) {
    std::vector<u8> now;
    varko::hostfile::readWhole(d.wd1772Path, kMaxSideFile, now);
    bool written = !d.stx->saveTracks.empty();
    for (const StxImage::SaveSector& s : d.stx->saveSectors) written = written || s.written;
    return now.empty() ? !written : now == d.stx->buildWd1772();
}
}  // namespace

void Fdc::updateFloppyDensity(int drive) {
    FloppyDisk& d = drives[drive & 1];
    if (!d.hasDisk()) {
        d.density = DensityDD;
        return;
    }
    if (d.stx) {
        const StxImage::Track* t = d.stx->findTrack(d.headTrack, side);
        const int length = t ? t->densityLength() : 0;
        d.density = length > 18804 ? DensityED : length >= 9403 ? DensityHD : DensityDD;
        return;
    }
    if (d.sectorsPerTrack > 35) d.density = DensityED;
    else if (d.sectorsPerTrack < 18) d.density = DensityDD;
    else d.density = DensityHD;
}

namespace {
u64 fnv1a(const std::vector<u8>& bytes, u64 h = 0xCBF29CE484222325ull) {
    for (u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}
}  // namespace

u64 Fdc::diskFingerprint(int drive) const {
    const FloppyDisk& d = drives[drive & 1];
    if (!d.hasDisk()) return 0;
    // An STX disk is its file and the writes its side file would hold.
    const u64 h = d.stx ? fnv1a(d.stx->buildWd1772(), fnv1a(d.stx->fileBytes) ^ 1) : fnv1a(d.data);
    return h ? h : 1;
}

bool Fdc::loadImage(const std::string& path, int drive) {
    drive &= 1;
    FloppyDisk& d = drives[drive];
    const bool had = d.hasDisk();
    floppy::Opened opened;
    if (!floppy::openImage(path, d.sectorsPerTrack, d.sides, opened, d.image.get())) return false;
    const FileId gone = writtenFile(d);
    if (opened.stx) mountStx(path, drive, std::move(opened.stx), had);
    else mountSectors(path, drive, opened.sectors, had);
    // A write-back killed in a former run left its temporary beside the image or the side file.
    varko::hostfile::removeStaleTemporaries(path);
    if (d.stx) varko::hostfile::removeStaleTemporaries(d.wd1772Path);
    takeOverFrom(drive, gone);
    return true;
}

void Fdc::mountSectors(const std::string& path, int drive, floppy::SectorDisk& disk, bool had) {
    FloppyDisk& d = drives[drive];
    if (disk.readOnlyWhy == floppy::kInUseElsewhere) disk.readOnlyWhy = lockHolder(drives[drive ^ 1], drive ^ 1, path);
    d.stx.reset();
    d.format = FormatSectors;
    d.data = std::move(disk.data);
    d.container = disk.container;
    d.canWriteBack = disk.canWriteBack;
    d.sectorsPerTrack = disk.sectorsPerTrack;
    d.sides = disk.sides;
    d.image = std::move(disk.image);
    d.path = path;
    holdName(d, d.image->dev, d.image->ino);
    startChangeWindow(d, had);
    d.writeProtected = disk.writeProtected;
    d.readOnlyWhy = readOnlyReason(disk);
    updateFloppyDensity(drive);
    std::fprintf(stderr, "[FDC] drive %c: %s (%zu KB, %d sectors/track, %d sides%s%s)\n", 'A' + drive, path.c_str(),
                 d.data.size() / 1024, d.sectorsPerTrack, d.sides,
                 d.density == DensityED ? ", ED" : d.density == DensityHD ? ", HD" : "",
                 d.writeProtected ? ", write-protected" : "");
    if (!disk.readOnlyWhy.empty() && writeLostHook)
        writeLostHook(std::string("Drive ") + char('A' + drive) + ": " + fileName(path) + " is read-only (" +
                      disk.readOnlyWhy + ")");
}

// A disk put in starts the disk-change window: state 1 when it replaced one, 2 into an empty drive.
// A drive emptied so shortly before that TOS has not seen it empty yet counts as a replacement.
void Fdc::startChangeWindow(FloppyDisk& d, bool had) {
    if (!scheduler) return;
    d.changeState = had || d.changeState == 1 ? 1 : 2;
    d.changeEndCycle = scheduler->now_ + kChangeWindow;
}

bool Fdc::mountStx(const std::string& path, int drive, std::unique_ptr<StxImage> stx, bool had) {
    FloppyDisk& d = drives[drive];
    d.data.clear();
    d.data.shrink_to_fit();
    d.image.reset();
    d.format = FormatStx;
    d.sides = stx->sides();
    const int tracks = stx->tracksPerSide();
    // Another instance writing the same side file would leave it a mix of both disks' writes.
    // Nor two images that keep their writes in one side file (GAME.stx, GAME.STX).
    std::string keeper;
    const bool held = stx->lockFile(path, d.stx.get(), &keeper);
    d.stx = std::move(stx);
    d.canWriteBack = false;
    d.path = path;
    holdName(d, d.stx->fileDev, d.stx->fileIno);
    startChangeWindow(d, had);
    d.writeProtected = !held;
    d.readOnlyWhy = held ? std::string() : stxLockHolder(drives[drive ^ 1], drive ^ 1, path, keeper);
    updateFloppyDensity(drive);
    d.wd1772Path = StxImage::sideFilePath(path);
    if (d.stx->loadWd1772(d.wd1772Path))
        std::fprintf(stderr, "[FDC] writes restored: %s (%zu sector(s), %zu track(s))\n", d.wd1772Path.c_str(),
                     d.stx->saveSectors.size(), d.stx->saveTracks.size());
    std::fprintf(stderr, "[FDC] drive %c: %s (STX, %d tracks, %d side(s)%s)\n", 'A' + drive, path.c_str(), tracks,
                 d.sides, d.writeProtected ? ", write-protected" : "");
    if (!held) {
        tellStxReadOnly(path, keeper);
        if (writeLostHook)
            writeLostHook(std::string("Drive ") + char('A' + drive) + ": " + fileName(path) + " is read-only (" +
                          d.readOnlyWhy + ")");
    }
    return true;
}

void Fdc::eject(int drive) {
    drive &= 1;
    FloppyDisk& d = drives[drive];
    const bool had = d.hasDisk();
    const FileId gone = writtenFile(d);
    d.data.clear();
    d.data.shrink_to_fit();
    d.stx.reset();
    d.path.clear();
    d.readOnlyWhy.clear();
    d.format = FormatSectors;
    d.image.reset();
    d.heldName.reset();
    if (had) startChangeWindow(d, true);
    std::fprintf(stderr, "[FDC] drive %c ejected\n", 'A' + drive);
    takeOverFrom(drive, gone);
}

void Fdc::FloppyDisk::HeldName::reset(int to) {
    if (fd >= 0) ::close(fd);
    fd = to;
}

// Opens the file at the disk's path for its name, when it is still the one read (dev, ino).
void Fdc::holdName(FloppyDisk& d, u64 dev, u64 ino) {
    const int fd = ::open(d.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || u64(st.st_dev) != dev || u64(st.st_ino) != ino)) {
        ::close(fd);
        d.heldName.reset();
        return;
    }
    d.heldName.reset(fd);
}

std::string Fdc::nameNow(int drive) const {
    const FloppyDisk& d = drives[drive & 1];
    // The image's own hold where it has one: an MSA write-back moves it to the new file.
    const int written = d.stx ? d.stx->heldFd() : d.image ? d.image->heldFd() : -1;
    const int fd = written >= 0 ? written : d.heldName.fd;
    if (fd < 0 || varko::hostfile::namesOpenFile(d.path, fd))
        return d.path;   // still where it was put in (a link to it kept as it is), or nothing to follow
    const std::string now = varko::hostfile::currentPathOf(fd);
    return now.empty() ? d.path : now;
}

std::string Fdc::currentPath(int drive) const {
    const FloppyDisk& d = drives[drive & 1];
    const std::string now = nameNow(drive);
    if (now == d.path) return now;
    // An STX disk's writes are in the side file named after the image: under another name the
    // image would come back without them.
    std::error_code ec;
    if (d.stx && std::filesystem::exists(d.wd1772Path, ec)) {
        std::fprintf(stderr, "[FDC] drive %c: %s is now %s, but its writes are in %s — the old name kept\n",
                     'A' + (drive & 1), d.path.c_str(), now.c_str(), d.wd1772Path.c_str());
        return d.path;
    }
    return now;
}

// The file a drive writes, as it lets it go: for a sector image, the one its last write-back left
// (an MSA write makes a new file each time).
Fdc::FileId Fdc::writtenFile(const FloppyDisk& d) {
    if (!d.hasDisk() || d.writeProtected || !d.image) return {};
    return {d.image->path, d.image->dev, d.image->ino};
}

// The drive's copy in memory is what the file it was read from holds now.
bool Fdc::sameAsCopy(const FloppyDisk& d, const floppy::Opened& opened) {
    const floppy::SectorDisk& disk = opened.sectors;
    return opened.stx ? d.stx && opened.stx->fileBytes == d.stx->fileBytes && sideFileMatches(d)
                      : !d.stx && disk.data == d.data && disk.container == d.container &&
                            disk.sectorsPerTrack == d.sectorsPerTrack && disk.sides == d.sides;
}

// True when the drive's name still holds the very file it read, untouched and free, while the
// file `gone` (a new one, at another name) took the writes made since: that name is a stale copy.
bool Fdc::stillTheOldFile(const FloppyDisk& d, const FileId& gone) {
    if (!d.image || !gone.ino || (gone.dev == d.image->dev && gone.ino == d.image->ino)) return false;
    struct stat there {}, mine {};
    if (::stat(gone.path.c_str(), &there) != 0 || u64(there.st_dev) != gone.dev || u64(there.st_ino) != gone.ino ||
        ::stat(d.path.c_str(), &mine) != 0 || u64(mine.st_dev) != d.image->dev || u64(mine.st_ino) != d.image->ino)
        return false;
    // Read with its lock taken: nobody else writes it, and nothing was written to it since.
    floppy::Opened opened;
    return floppy::openImage(d.path, d.sectorsPerTrack, d.sides, opened, nullptr) && !opened.sectors.writeProtected &&
           sameAsCopy(d, opened) && opened.sectors.image->dev == d.image->dev &&
           opened.sectors.image->ino == d.image->ino;
}

// The other drive got its disk read-only because this one wrote the same file. Once this drive
// has let the file go, the other one writes it. An MSA write-back gives the name it writes a new
// file, so where the other drive's name is a hard link of the same image, it still holds the file
// as it was before those writes; that name is linked again to the file this drive let go, so that
// both names hold one file as they did, and the other drive reads it as changed.
void Fdc::takeOverFrom(int released, const FileId& gone) {
    const int drive = released ^ 1;
    FloppyDisk& d = drives[drive];
    if (!d.hasDisk() || !d.writeProtected ||
        (d.readOnlyWhy != heldByDrive(released) && d.readOnlyWhy != sideFileHeldByDrive(released)))
        return;
    if (writesFile(drives[released], d.path)) return;
    if (d.stx && writesFile(drives[released], StxImage::sideFileKeeper(d.path, nullptr))) return;
    const char letter = char('A' + drive), other = char('A' + released);
    if (stillTheOldFile(d, gone)) {
        int error = 0;
        if (varko::hostfile::linkOver(gone.path, gone.dev, gone.ino, d.path, error))
            std::fprintf(stderr, "[FDC] drive %c: %s linked again to %s, the file drive %c wrote\n", letter,
                         d.path.c_str(), gone.path.c_str(), other);
        else
            std::fprintf(stderr, "[FDC] drive %c: %s cannot be linked again to %s, the file drive %c wrote (%s) — the "
                                 "two names now hold two files\n",
                         letter, d.path.c_str(), gone.path.c_str(), other, std::strerror(error));
    }
    retake(drive, std::string("drive ") + other + " let it go");
}

// A disk another instance of the program held read-only: once its lock is free, the drive
// writes the file. The lock is only tried while it is held; the file is read again once it is free.
void Fdc::reclaimHeldImages() {
    for (int drive = 0; drive < 2; ++drive) reclaimFromElsewhere(drive);
}

bool Fdc::reclaimFromElsewhere(int drive) {
    FloppyDisk& d = drives[drive];
    if (!d.hasDisk() || !d.writeProtected ||
        (d.readOnlyWhy != floppy::kInUseElsewhere && d.readOnlyWhy != kSideFileElsewhere))
        return false;
    if (floppy::lockedElsewhere(d.path)) {
        // This program's other drive may have the file now.
        if (writesFile(drives[drive ^ 1], d.path)) d.readOnlyWhy = heldByDrive(drive ^ 1);
        return false;
    }
    if (const std::string keeper = d.stx ? StxImage::sideFileKeeper(d.path, nullptr) : std::string();
        !keeper.empty()) {
        if (writesFile(drives[drive ^ 1], keeper)) d.readOnlyWhy = sideFileHeldByDrive(drive ^ 1);
        return false;
    }
    return retake(drive, "the other instance let it go");
}

// Its copy in memory is the file as it was when it was read, and took no write since; when the
// file still holds exactly that, the drive just takes the lock. When the holder wrote the file in
// between, writing from that copy would put the old sectors back over those writes, so the drive
// reads the file again, as a disk put in anew (the ST sees the disk change and reads it afresh).
// True when the drive writes the disk it had.
bool Fdc::retake(int drive, const std::string& why) {
    FloppyDisk& d = drives[drive];
    const std::string path = d.path;
    const char letter = char('A' + drive);
    floppy::Opened opened;
    if (!floppy::openImage(path, d.sectorsPerTrack, d.sides, opened, nullptr)) {
        d.readOnlyWhy = "the file cannot be read again";
        return false;
    }
    floppy::SectorDisk& disk = opened.sectors;
    if (!sameAsCopy(d, opened)) {
        if (opened.stx) mountStx(path, drive, std::move(opened.stx), true);
        else mountSectors(path, drive, disk, true);
        // The reason is told only where it holds: another instance may have taken the file since.
        if (!d.writeProtected)
            std::fprintf(stderr, "[FDC] drive %c: %s changed since it was read — read again (%s)\n", letter,
                         path.c_str(), why.c_str());
        else
            std::fprintf(stderr, "[FDC] drive %c: %s changed since it was read — read again, still read-only (%s)\n",
                         letter, path.c_str(), d.readOnlyWhy.c_str());
        return false;
    }
    // As at a mount, the status line hears of a lock or a fault, not of a file made read-only.
    bool tell = false;
    // The copy may have come from a new file of the same bytes at the path: the name is followed there.
    if (d.stx) {
        d.stx->fileDev = opened.stx->fileDev;
        d.stx->fileIno = opened.stx->fileIno;
        holdName(d, d.stx->fileDev, d.stx->fileIno);
        std::string keeper;
        d.writeProtected = !d.stx->lockFile(path, nullptr, &keeper);
        d.readOnlyWhy = !d.writeProtected ? std::string()
                        : keeper.empty()  ? std::string(floppy::kInUseElsewhere)
                                          : stxLockHolder(drives[drive ^ 1], drive ^ 1, path, keeper);
        if (d.writeProtected) tellStxReadOnly(path, keeper);
        tell = d.writeProtected;
    } else {
        d.image = std::move(disk.image);
        holdName(d, d.image->dev, d.image->ino);
        d.canWriteBack = disk.canWriteBack;
        d.writeProtected = disk.writeProtected;
        d.readOnlyWhy = readOnlyReason(disk);
        tell = !disk.readOnlyWhy.empty();
    }
    if (!d.writeProtected) std::fprintf(stderr, "[FDC] drive %c: %s now writable (%s)\n", letter, path.c_str(), why.c_str());
    if (tell && writeLostHook)
        writeLostHook(std::string("Drive ") + letter + ": " + fileName(path) + " is read-only (" + d.readOnlyWhy + ")");
    return !d.writeProtected;
}
