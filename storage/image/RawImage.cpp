// Raw sector files: the file is the disk, sector by sector. Also what a damaged MSA or DIM file
// is mounted as.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/HostFile.h"
#include "storage/image/InPlaceImage.h"

namespace floppy {

namespace {
int le16(const std::vector<u8>& d, size_t p) { return d[p] | d[p + 1] << 8; }

// What the boot sector of a raw file says the disk holds, when that is more than the file has (a
// disk imaged short); else 0. The sectors the file lacks read as not found.
u64 claimedBytes(const std::vector<u8>& data) {
    if (data.size() < 28) return 0;
    const int bpbSpt = le16(data, 24), bpbSides = le16(data, 26);
    const u64 total = le16(data, 19);
    const bool named = bpbSpt >= 1 && bpbSpt <= 48 && (bpbSides == 1 || bpbSides == 2);
    return named && total > data.size() / 512 ? total * 512 : 0;
}

// True when the file is whole tracks of the geometry the disk is presented with, and that is a
// floppy's: one its boot sector names, or 80 to 84 tracks. Anything else (a ROM given as a disk,
// a copy cut short) is not written: the ST's sectors would land where no disk has them.
bool fillsAFloppy(const std::vector<u8>& data, int spt, int sides) {
    if (spt <= 0 || sides <= 0 || data.empty()) return false;
    const u64 trackBytes = u64(spt) * u64(sides) * 512;
    if (data.size() % trackBytes != 0) return false;
    const u64 tracks = data.size() / trackBytes;
    if (tracks >= 80 && tracks <= 84) return true;
    return data.size() >= 28 && le16(data, 24) == spt && le16(data, 26) == sides;
}

// Writes n bytes at `at`; the result is the number of bytes that reached the file.
size_t writeSome(int fd, const u8* p, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, at + off_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    return done;
}

// Reads up to n bytes at `at`; the result is the number of bytes read.
size_t readSome(int fd, u8* p, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, at + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

class RawImage : public InPlaceImage {
public:
    RawImage() : InPlaceImage(0) {}
    // A raw file of any size is the disk: a sector the file does not hold whole reads as record
    // not found. Only a file that a floppy fills exactly takes writes.
    bool fits(const std::vector<u8>& data, int spt, int sides) override {
        if (const u64 claimed = claimedBytes(data))
            std::fprintf(stderr, "[FDC] %s: %zu B of the %llu B its boot sector claims — the sectors beyond read as "
                                 "not found\n",
                         path.c_str(), data.size(), (unsigned long long)claimed);
        if (fillsAFloppy(data, spt, sides)) return true;
        std::fprintf(stderr,
                     "[FDC] %s: %zu B is no whole floppy (%d sectors/track, %d sides) — mounted READ-ONLY\n",
                     path.c_str(), data.size(), spt, sides);
        readOnlyWhy = "not a floppy's size";
        return false;
    }
};
}  // namespace

void readRaw(const std::string&, std::vector<u8> file, SectorDisk& disk) {
    disk.data = std::move(file);
    disk.container = ContainerRaw;
    disk.image = std::make_unique<RawImage>();
}

void readDubious(std::vector<u8> file, SectorDisk& disk, const char* why) {
    readRaw(std::string(), std::move(file), disk);
    disk.canWriteBack = false;
    disk.readOnlyWhy = why;
}

InPlaceImage::~InPlaceImage() {
    if (fd_ >= 0) ::close(fd_);
}

bool lockForWrites(int& fd, int heldFd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
    struct stat mine {}, held {};
    if (heldFd < 0 || ::fstat(fd, &mine) != 0 || ::fstat(heldFd, &held) != 0 || mine.st_dev != held.st_dev ||
        mine.st_ino != held.st_ino)
        return false;
    const int shared = ::fcntl(heldFd, F_DUPFD_CLOEXEC, 0);
    if (shared < 0) return false;
    ::close(fd);
    fd = shared;
    return true;
}

bool lockedElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                      !varko::hostfile::namesOpenFile(path, fd);
    ::close(fd);
    return held;
}

bool stillNamed(int fd, u64 dev, u64 ino, std::string& path) {
    using varko::hostfile::namesFile;
    if (namesFile(path, dev, ino)) return true;
    const std::string now = fd >= 0 ? varko::hostfile::currentPathOf(fd) : std::string();
    if (now.empty() || !namesFile(now, dev, ino)) return false;
    path = now;
    return true;
}

bool fileStandsAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool replacedAt(const std::string& path, u64 dev, u64 ino) {
    return !varko::hostfile::namesFile(path, dev, ino) && fileStandsAt(path);
}

void tellReplaced(const std::string& path) {
    if (fileStandsAt(path))
        std::fprintf(stderr,
                     "[FDC] %s: image file replaced since it was mounted — write NOT persisted; put the disk in again "
                     "to go on with the file there now\n",
                     path.c_str());
    else
        std::fprintf(stderr, "[FDC] %s: image file removed since it was mounted — write NOT persisted\n", path.c_str());
}

bool InPlaceImage::openForWrites(const SectorImage* replacing) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat now {};
    if (fd < 0 || ::fstat(fd, &now) != 0 || u64(now.st_dev) != dev || u64(now.st_ino) != ino) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    const auto* old = dynamic_cast<const InPlaceImage*>(replacing);
    if (!lockForWrites(fd, old ? old->fd_ : -1)) {
        ::close(fd);
        std::fprintf(stderr, "[FDC] %s: image in use by another instance or drive — mounted READ-ONLY\n",
                     path.c_str());
        readOnlyWhy = kInUseElsewhere;
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

bool InPlaceImage::write(const std::vector<u8>& image, u64 offset, u64 length) {
    if (fd_ < 0) {
        std::fprintf(stderr, "[FDC] %s: cannot open for writing — sector NOT persisted\n", path.c_str());
        return false;
    }
    // The descriptor reaches the file however it was renamed, but once another file stands at its
    // name (a copy put back over it, a sync client's new version) and it has no name of its own,
    // the sectors would go where nobody finds them.
    if (!stillNamed(fd_, dev, ino, path)) {
        tellReplaced(path);
        return false;
    }
    const char* name = path.c_str();
    const u64 at = offset + headerBytes_;
    // What the file holds there now, to put back should the write stop part-way.
    std::vector<u8> old(static_cast<size_t>(length));
    const bool haveOld = readSome(fd_, old.data(), old.size(), off_t(at)) == old.size();
    const size_t done = writeSome(fd_, image.data() + offset, size_t(length), off_t(at));
    if (done == length) {
        // Replaced while the sectors went in: they are in the file that lost its name.
        if (stillNamed(fd_, dev, ino, path)) return true;
        tellReplaced(path);
        return false;
    }
    if (done == 0 && length > 0) {
        std::fprintf(stderr, "[FDC] %s: sector write at offset %llu reached no byte of the file (disk full?) — write "
                             "fault reported\n",
                     name, (unsigned long long)at);
        return false;
    }
    // The bytes that went in are the ones that fitted, so the old ones fit back in their place. One
    // line says how the write ended: torn, or cut short with the file as it was.
    if (haveOld && writeSome(fd_, old.data(), done, off_t(at)) == done)
        std::fprintf(stderr,
                     "[FDC] %s: incomplete sector write at offset %llu (disk full?) — the %zu B written put back as "
                     "they were, write fault reported\n",
                     name, (unsigned long long)at, done);
    else
        std::fprintf(stderr,
                     "[FDC] %s: incomplete sector write at offset %llu (disk full?) — image possibly corrupt\n", name,
                     (unsigned long long)at);
    return false;
}

}  // namespace floppy
