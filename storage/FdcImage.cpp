// Mounting floppy images into the two drives: what the image gives the drive, the disk-change
// window, density and eject. Reading the file is the image formats' business.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Scheduler.h"
#include "config/HostFile.h"
#include "storage/Fdc.h"
#include "storage/image/FloppyImage.h"

namespace {
constexpr i64 kChangeWindow = 641024;
constexpr long long kMaxSideFile = 8388608;

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string heldByDrive(int drive) { return std::string("in use by drive ") + char('A' + drive); }

// True when the drive writes the file at path: its disk is in and took the file's lock.
bool writesFile(const Fdc::FloppyDisk& d, const std::string& path) {
    std::error_code ec;
    return d.hasDisk() && !d.writeProtected && std::filesystem::equivalent(d.path, path, ec);
}

// The lock cannot tell this program's other drive from another instance of it; the drives can.
std::string lockHolder(const Fdc::FloppyDisk& other, int otherDrive, const std::string& path) {
    return writesFile(other, path) ? heldByDrive(otherDrive) : std::string(floppy::kInUseElsewhere);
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

bool Fdc::loadImage(const std::string& path, int drive) {
    drive &= 1;
    FloppyDisk& d = drives[drive];
    const bool had = d.hasDisk();
    floppy::Opened opened;
    if (!floppy::openImage(path, d.sectorsPerTrack, d.sides, opened, d.image.get())) return false;
    if (opened.stx) mountStx(path, drive, std::move(opened.stx), had);
    else mountSectors(path, drive, opened.sectors, had);
    // A write-back killed in a former run left its temporary beside the image or the side file.
    varko::hostfile::removeStaleTemporaries(path);
    if (d.stx) varko::hostfile::removeStaleTemporaries(d.wd1772Path);
    takeOverFrom(drive);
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
void Fdc::startChangeWindow(FloppyDisk& d, bool had) {
    if (!scheduler) return;
    d.changeState = had ? 1 : 2;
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
    const bool held = stx->lockFile(path, d.stx.get());
    d.stx = std::move(stx);
    d.canWriteBack = false;
    d.path = path;
    startChangeWindow(d, had);
    d.writeProtected = !held;
    d.readOnlyWhy = held ? std::string() : lockHolder(drives[drive ^ 1], drive ^ 1, path);
    updateFloppyDensity(drive);
    d.wd1772Path = StxImage::sideFilePath(path);
    if (d.stx->loadWd1772(d.wd1772Path))
        std::fprintf(stderr, "[FDC] writes restored: %s (%zu sector(s), %zu track(s))\n", d.wd1772Path.c_str(),
                     d.stx->saveSectors.size(), d.stx->saveTracks.size());
    std::fprintf(stderr, "[FDC] drive %c: %s (STX, %d tracks, %d side(s)%s)\n", 'A' + drive, path.c_str(), tracks,
                 d.sides, d.writeProtected ? ", write-protected" : "");
    if (!held) {
        std::fprintf(stderr, "[FDC] %s: image in use by another instance or drive — mounted READ-ONLY\n",
                     path.c_str());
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
    d.data.clear();
    d.data.shrink_to_fit();
    d.stx.reset();
    d.path.clear();
    d.readOnlyWhy.clear();
    d.format = FormatSectors;
    d.image.reset();
    if (had) startChangeWindow(d, true);
    std::fprintf(stderr, "[FDC] drive %c ejected\n", 'A' + drive);
    takeOverFrom(drive);
}

// The other drive got its disk read-only because this one wrote the same file. Once this drive
// has let the file go, the other one writes it. Its copy in memory is the file as it was when
// it was read, and took no write since; when the file still holds exactly that, the other drive
// just takes the lock. When this drive wrote the file in between, writing from that copy would
// put the old sectors back over those writes, so the other drive reads the file again, as a disk
// put in anew (the ST sees the disk change and reads it afresh).
void Fdc::takeOverFrom(int released) {
    const int drive = released ^ 1;
    FloppyDisk& d = drives[drive];
    if (!d.hasDisk() || !d.writeProtected || d.readOnlyWhy != heldByDrive(released)) return;
    if (writesFile(drives[released], d.path)) return;
    const std::string path = d.path;
    const char letter = char('A' + drive), other = char('A' + released);
    floppy::Opened opened;
    if (!floppy::openImage(path, d.sectorsPerTrack, d.sides, opened, nullptr)) {
        d.readOnlyWhy = "the file cannot be read again";
        return;
    }
    floppy::SectorDisk& disk = opened.sectors;
    const bool same = opened.stx ? d.stx && opened.stx->fileBytes == d.stx->fileBytes && sideFileMatches(d)
                                 : !d.stx && disk.data == d.data && disk.container == d.container &&
                                       disk.sectorsPerTrack == d.sectorsPerTrack && disk.sides == d.sides;
    if (!same) {
        std::fprintf(stderr, "[FDC] drive %c: %s changed since it was read — read again (drive %c let it go)\n",
                     letter, path.c_str(), other);
        if (opened.stx) mountStx(path, drive, std::move(opened.stx), true);
        else mountSectors(path, drive, disk, true);
        return;
    }
    // As at a mount, the status line hears of a lock or a fault, not of a file made read-only.
    bool tell = false;
    if (d.stx) {
        d.writeProtected = !d.stx->lockFile(path, nullptr);
        d.readOnlyWhy = d.writeProtected ? std::string(floppy::kInUseElsewhere) : std::string();
        if (d.writeProtected)
            std::fprintf(stderr, "[FDC] %s: image in use by another instance or drive — mounted READ-ONLY\n",
                         path.c_str());
        tell = d.writeProtected;
    } else {
        d.image = std::move(disk.image);
        d.canWriteBack = disk.canWriteBack;
        d.writeProtected = disk.writeProtected;
        d.readOnlyWhy = readOnlyReason(disk);
        tell = !disk.readOnlyWhy.empty();
    }
    if (!d.writeProtected)
        std::fprintf(stderr, "[FDC] drive %c: %s now writable (drive %c let it go)\n", letter, path.c_str(), other);
    if (tell && writeLostHook)
        writeLostHook(std::string("Drive ") + letter + ": " + fileName(path) + " is read-only (" + d.readOnlyWhy + ")");
}
