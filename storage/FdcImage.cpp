// Mounting floppy images into the two drives: container recognition, geometry, density, write
// protection and eject.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/HostFile.h"
#include "base/Scheduler.h"
#include "storage/Fdc.h"
#include "storage/Msa.h"

namespace {
constexpr long long kMaxImage = 8388608;
constexpr i64 kChangeWindow = 641024;

int le16(const std::vector<u8>& d, size_t p) { return d[p] | d[p + 1] << 8; }

// Sectors per track and sides of a sector image, from its boot sector or its size.
void findGeometry(const std::vector<u8>& data, int& spt, int& sides) {
    const size_t size = data.size();
    if (size < 28) return;
    const int bpbSpt = le16(data, 24), bpbSides = le16(data, 26), total = le16(data, 19);
    if (bpbSpt >= 1 && bpbSpt <= 48 && (bpbSides == 1 || bpbSides == 2) && size_t(total) == size / 512) {
        spt = bpbSpt;
        sides = bpbSides;
        return;
    }
    sides = size >= 512000 ? 2 : 1;
    const size_t count = size / 512;
    for (int tracks = 80; tracks <= 84; ++tracks)
        for (int s = 9; s <= 12; ++s)
            if (count == size_t(s * sides * tracks)) {
                spt = s;
                return;
            }
    if (bpbSpt >= 5 && bpbSpt <= 48) {
        spt = bpbSpt;
        return;
    }
    const size_t bySize = size / 40960 / size_t(sides);
    if (bySize >= 1 && bySize <= 48) spt = int(bySize);
}

// What the boot sector of a raw file says the disk holds, when that is more than the file has (a
// disk imaged short); else 0. The sectors the file lacks read as not found.
u64 claimedBytes(const std::vector<u8>& data) {
    if (data.size() < 28) return 0;
    const int bpbSpt = le16(data, 24), bpbSides = le16(data, 26);
    const u64 total = le16(data, 19);
    const bool named = bpbSpt >= 1 && bpbSpt <= 48 && (bpbSides == 1 || bpbSides == 2);
    return named && total > data.size() / 512 ? total * 512 : 0;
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
    varko::hostfile::Open opened;
    std::FILE* f = varko::hostfile::openRegular(path, opened);
    if (opened == varko::hostfile::Open::NotRegular) {
        std::fprintf(stderr, "[FDC] image is not a regular file: %s — not mounted.\n", path.c_str());
        return false;
    }
    if (!f) {
        std::fprintf(stderr, "[FDC] image not found: %s\n", path.c_str());
        return false;
    }
    struct stat st {};
    long long size = -1;
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) size = (long long)st.st_size;
    if (size <= 0 || size > kMaxImage) {
        std::fprintf(stderr, "[FDC] invalid image (%lld B, max %lld B): %s\n", size, kMaxImage, path.c_str());
        std::fclose(f);
        return false;
    }
    std::vector<u8> file(static_cast<size_t>(size));
    const size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    if (got < file.size()) {
        std::fprintf(stderr, "[FDC] incomplete read (%lld/%lld B): %s\n", (long long)got, size, path.c_str());
        return false;
    }

    if (file.size() >= 5 && std::memcmp(file.data(), "RSY", 4) == 0) return mountStx(path, drive, std::move(file), had);

    std::vector<u8> data;
    int container = ContainerRaw;
    bool canWriteBack = true;
    int msaFirst = 0, msaSpt = 0, msaSides = 0;
    MsaHeader msa;
    if (file.size() >= 10 && file[0] == 0x0E && file[1] == 0x0F) {
        const bool msaHeaderValid = readMsaHeader(file, msa);
        if (decodeMsa(file, data)) {
            container = ContainerMsa;
            msaSpt = msa.sectorsPerTrack;
            msaSides = msa.sides;
            msaFirst = msa.firstTrack;
            std::fprintf(stderr, "[FDC] .msa image decompressed: %s\n", path.c_str());
        } else {
            data = file;
            if (msaHeaderValid) {
                canWriteBack = false;
                std::fprintf(stderr,
                             "[FDC] %s: .msa header but decompression failed — mounted RAW and READ-ONLY (dubious "
                             "image)\n",
                             path.c_str());
            }
        }
    } else if (file.size() >= 544 && file[0] == 'B' && file[1] == 'B' && file[3] == 0 && file[10] == 0) {
        const u64 geometryBytes = u64(file[12] + 1) * file[8] * u64(file[6] + 1) * 512;
        if (file[6] <= 1 && file[8] >= 1 && file[8] <= 48 && file[12] <= 85 && geometryBytes == file.size() - 32) {
            data.assign(file.begin() + 32, file.end());
            container = ContainerDim;
            std::fprintf(stderr, "[FDC] .dim image (32 B header stripped): %s\n", path.c_str());
        } else {
            data = file;
            canWriteBack = false;
            std::fprintf(stderr,
                         "[FDC] %s: .dim header but inconsistent geometry — mounted RAW and READ-ONLY (dubious "
                         "image)\n",
                         path.c_str());
        }
    } else {
        data = std::move(file);
    }

    int spt = d.sectorsPerTrack, sides = d.sides;
    findGeometry(data, spt, sides);
    // A raw file of any size is the disk: a sector the file does not hold whole reads and writes as
    // record not found, and nothing is written past the file's end.
    if (container == ContainerRaw)
        if (const u64 claimed = claimedBytes(data))
            std::fprintf(stderr, "[FDC] %s: %zu B of the %llu B its boot sector claims — the sectors beyond read as "
                                 "not found\n",
                         path.c_str(), data.size(), (unsigned long long)claimed);
    // Write-back re-encodes with the file's own header, so it must describe the disk presented.
    if (container == ContainerMsa && (msaSpt != spt || msaSides != sides)) {
        canWriteBack = false;
        std::fprintf(stderr,
                     "[FDC] %s: .msa header geometry (%d spt x %d sides) differs from the disk's (%d spt x %d "
                     "sides) — mounted READ-ONLY\n",
                     path.c_str(), msaSpt, msaSides, spt, sides);
    }

    bool writeProtected = !((st.st_mode & S_IWUSR) && canWriteBack);
    ImageFile held;
    if (!writeProtected && container != ContainerMsa) {
        // Sectors go into the very file read here, however its path changes later.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat now {};
        if (fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) held.reset(fd);
        else {
            if (fd >= 0) ::close(fd);
            writeProtected = true;
        }
    }

    d.stx.reset();
    d.format = FormatSectors;
    d.data = std::move(data);
    d.container = container;
    d.canWriteBack = canWriteBack;
    d.sectorsPerTrack = spt;
    d.sides = sides;
    d.msaFirstTrack = msaFirst;
    d.msaSectorsPerTrack = msaSpt;
    d.msaSides = msaSides;
    d.fileDev = u64(st.st_dev);
    d.fileIno = u64(st.st_ino);
    d.file = std::move(held);
    d.path = path;
    startChangeWindow(d, had);
    d.writeProtected = writeProtected;
    updateFloppyDensity(drive);
    std::fprintf(stderr, "[FDC] drive %c: %s (%zu KB, %d sectors/track, %d sides%s%s)\n", 'A' + drive, path.c_str(),
                 d.data.size() / 1024, spt, sides,
                 d.density == DensityED ? ", ED" : d.density == DensityHD ? ", HD" : "",
                 writeProtected ? ", write-protected" : "");
    return true;
}

// A disk put in starts the disk-change window: state 1 when it replaced one, 2 into an empty drive.
void Fdc::startChangeWindow(FloppyDisk& d, bool had) {
    if (!scheduler) return;
    d.changeState = had ? 1 : 2;
    d.changeEndCycle = scheduler->now_ + kChangeWindow;
}

std::string Fdc::sideFilePath(const std::string& path) {
    std::string base = path;
    if (base.size() > 3) {
        const std::string ending = base.substr(base.size() - 4);
        if (ending == ".stx" || ending == ".Stx" || ending == ".STX") base.resize(base.size() - 4);
    }
    return base + ".wd1772";
}

bool Fdc::mountStx(const std::string& path, int drive, std::vector<u8> file, bool had) {
    auto stx = std::make_unique<StxImage>();
    if (!stx->parse(std::move(file))) {
        std::fprintf(stderr, "[STX] %s: %s\n", path.c_str(), stx->error.c_str());
        std::fprintf(stderr, "[FDC] unreadable STX image: %s — not mounted.\n", path.c_str());
        return false;
    }
    FloppyDisk& d = drives[drive];
    d.data.clear();
    d.data.shrink_to_fit();
    d.file.close();
    d.format = FormatStx;
    d.sides = stx->sides();
    const int tracks = stx->tracksPerSide();
    d.stx = std::move(stx);
    d.canWriteBack = false;
    d.path = path;
    startChangeWindow(d, had);
    d.writeProtected = false;
    updateFloppyDensity(drive);
    d.wd1772Path = sideFilePath(path);
    if (d.stx->loadWd1772(d.wd1772Path))
        std::fprintf(stderr, "[FDC] writes restored: %s (%zu sector(s), %zu track(s))\n", d.wd1772Path.c_str(),
                     d.stx->saveSectors.size(), d.stx->saveTracks.size());
    std::fprintf(stderr, "[FDC] drive %c: %s (STX, %d tracks, %d side(s))\n", 'A' + drive, path.c_str(), tracks,
                 d.sides);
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
    d.format = FormatSectors;
    d.file.close();
    if (had && scheduler) {
        d.changeState = 1;
        d.changeEndCycle = scheduler->now_ + kChangeWindow;
    }
    std::fprintf(stderr, "[FDC] drive %c ejected\n", 'A' + drive);
}
