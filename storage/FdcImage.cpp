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

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lock cannot tell this program's other drive from another instance of it; the drives can.
std::string lockHolder(const Fdc::FloppyDisk& other, int otherDrive, const std::string& path) {
    std::error_code ec;
    if (other.hasDisk() && std::filesystem::equivalent(other.path, path, ec))
        return std::string("in use by drive ") + char('A' + otherDrive);
    return floppy::kInUseElsewhere;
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
    // A write-back killed in a former run left its temporary beside the image or the side file.
    if (opened.stx) {
        if (!mountStx(path, drive, std::move(opened.stx), had)) return false;
        varko::hostfile::removeStaleTemporaries(path);
        varko::hostfile::removeStaleTemporaries(d.wd1772Path);
        return true;
    }

    floppy::SectorDisk& disk = opened.sectors;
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
    d.readOnlyWhy = !d.writeProtected ? std::string() : !disk.readOnlyWhy.empty() ? disk.readOnlyWhy
                                                                                   : std::string("the file is not writable");
    updateFloppyDensity(drive);
    std::fprintf(stderr, "[FDC] drive %c: %s (%zu KB, %d sectors/track, %d sides%s%s)\n", 'A' + drive, path.c_str(),
                 d.data.size() / 1024, d.sectorsPerTrack, d.sides,
                 d.density == DensityED ? ", ED" : d.density == DensityHD ? ", HD" : "",
                 d.writeProtected ? ", write-protected" : "");
    if (!disk.readOnlyWhy.empty() && writeLostHook)
        writeLostHook(std::string("Drive ") + char('A' + drive) + ": " + fileName(path) + " is read-only (" +
                      disk.readOnlyWhy + ")");
    varko::hostfile::removeStaleTemporaries(path);
    return true;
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
    std::fprintf(stderr, "[FDC] drive %c: %s (STX, %d tracks, %d side(s))\n", 'A' + drive, path.c_str(), tracks,
                 d.sides);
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
}
