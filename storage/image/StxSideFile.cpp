// The ".wd1772" side file beside an STX image: the sector overlays and rewritten tracks the
// emulated software wrote, saved whole after every write and read back at mount time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/HostFile.h"
#include "storage/image/FloppyImage.h"
#include "storage/image/StxImage.h"

namespace {
constexpr long long kMaxSideFile = 8388608;

void put16(std::vector<u8>& b, u32 v) {
    b.push_back(u8(v >> 8));
    b.push_back(u8(v));
}
void put32(std::vector<u8>& b, u32 v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
u16 be16(const u8* p) { return u16(p[0] << 8 | p[1]); }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// Walks the blocks from offset 16; `visit` gets the tag, L and the payload of each block that
// lies wholly inside the file, and returns false to end the walk.
template <class Visit>
void walkBlocks(const std::vector<u8>& f, Visit visit) {
    if (f.size() < 24) return;
    for (size_t pos = 16; f.size() - pos >= 8;) {
        const u32 length = be32(&f[pos + 4]);
        if (length < 4 || length > f.size() - pos - 4) return;
        if (!visit(&f[pos], length, &f[pos + 8])) return;
        pos += 4 + size_t(length);
    }
}
}  // namespace

std::string StxImage::sideFilePath(const std::string& path) {
    std::string base = path;
    if (base.size() > 3) {
        const std::string ending = base.substr(base.size() - 4);
        if (ending == ".stx" || ending == ".Stx" || ending == ".STX") base.resize(base.size() - 4);
    }
    return base + ".wd1772";
}

std::vector<u8> StxImage::buildWd1772() const {
    std::vector<u8> out = {'W', 'D', '1', '7', '7', '2', 1, 0};
    u32 written = 0;
    for (const SaveSector& s : saveSectors) written += s.written ? 1 : 0;
    put32(out, written);
    put32(out, u32(saveTracks.size()));
    for (const SaveSector& s : saveSectors) {
        if (!s.written) continue;
        out.insert(out.end(), {'S', 'E', 'C', 'T'});
        put32(out, u32(s.data.size() + 16));
        out.push_back(s.track);
        out.push_back(s.side);
        put16(out, s.bitPosition);
        out.insert(out.end(), {s.idTrack, s.idSide, s.idSector, s.idSize});
        put16(out, s.idCrc);
        put16(out, u32(s.data.size()));
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    for (const SaveTrack& t : saveTracks) {
        out.insert(out.end(), {'T', 'R', 'C', 'K'});
        put32(out, u32(t.data.size() + 8));
        out.push_back(t.track);
        out.push_back(t.side);
        put16(out, u32(t.data.size()));
        out.insert(out.end(), t.data.begin(), t.data.end());
    }
    return out;
}

StxImage::~StxImage() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

namespace {
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isStxFile(int fd) {
    u8 magic[4] = {};
    return ::pread(fd, magic, sizeof magic, 0) == 4 && std::memcmp(magic, "RSY\0", 4) == 0;
}

// The other names whose side file is that of the image at path: the side file's name without
// ".wd1772", alone and with each ending that sideFilePath takes off.
std::vector<std::string> namesSharingSideFile(const std::string& path) {
    const std::string side = StxImage::sideFilePath(path);
    const std::string base = side.substr(0, side.size() - std::strlen(".wd1772"));
    std::vector<std::string> names;
    for (const char* ending : {"", ".stx", ".Stx", ".STX"}) {
        const std::string name = base + ending;
        if (name != path && !name.empty() && StxImage::sideFilePath(name) == side) names.push_back(name);
    }
    return names;
}
}  // namespace

std::string StxImage::sideFileKeeper(const std::string& path, const StxImage* replacing) {
    struct stat mine {}, leaving {};
    const bool here = ::stat(path.c_str(), &mine) == 0;
    const bool replaced = replacing && replacing->lockFd_ >= 0 && ::fstat(replacing->lockFd_, &leaving) == 0;
    for (const std::string& name : namesSharingSideFile(path)) {
        varko::hostfile::Open how;
        const int fd = varko::hostfile::openRegularFd(name, O_RDONLY, how);
        if (fd < 0) continue;
        struct stat st {};
        // The same file under another name (a file system that ignores case, a hard link) is this
        // image, whose own lock already tells.
        const bool other = ::fstat(fd, &st) == 0 && !(here && sameFile(st, mine)) &&
                           !(replaced && sameFile(st, leaving)) && isStxFile(fd);
        ::close(fd);
        if (other && floppy::lockedElsewhere(name)) return name;
    }
    return {};
}

bool StxImage::lockFile(const std::string& path, const StxImage* replacing, std::string* keeper) {
    if (keeper) keeper->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !floppy::lockForWrites(fd, replacing ? replacing->lockFd_ : -1)) {
        ::close(fd);
        return false;
    }
    // Looked at with this image's own lock taken: of two images of one side file mounted at the
    // same instant, the second to look finds the first one's lock.
    const std::string other = sideFileKeeper(path, replacing);
    if (!other.empty()) {
        if (fd >= 0) ::close(fd);
        if (keeper) *keeper = other;
        return false;
    }
    if (fd < 0) return true;  // gone since it was read: its side file is still ours to write
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = fd;
    return true;
}

bool StxImage::holdsImageAt(const std::string& imagePath) const {
    struct stat named {};
    const bool there = ::stat(imagePath.c_str(), &named) == 0;
    // Gone before the mount could hold it: the side file is this disk's while nothing took its place.
    if (lockFd_ < 0) return !there;
    return there ? varko::hostfile::namesOpenFile(imagePath, lockFd_) : !varko::hostfile::currentPathOf(lockFd_).empty();
}

StxImage::Saved StxImage::saveWd1772(const std::string& path, const std::string& imagePath) const {
    bool any = !saveTracks.empty();
    for (const SaveSector& s : saveSectors) any = any || s.written;
    if (!any) return Saved::Yes;
    const bool guarded = !imagePath.empty();
    if (guarded && !holdsImageAt(imagePath)) return Saved::ImageGone;
    // The whole file goes into a temporary beside it first: a crash mid-save never leaves the
    // disk's writes half-kept. The image is looked at again right before the side file takes
    // its name.
    const std::vector<u8> bytes = buildWd1772();
    varko::hostfile::ReplaceHow how;
    if (guarded) how.stillWanted = [&] { return holdsImageAt(imagePath); };
    switch (varko::hostfile::replaceWhole(path, bytes.data(), bytes.size(), varko::hostfile::kKeepMode, how).result) {
    case varko::hostfile::Replace::Ok: return Saved::Yes;
    case varko::hostfile::Replace::Withdrawn: return Saved::ImageGone;
    default: return Saved::Failed;
    }
}

bool StxImage::loadWd1772(const std::string& path) {
    // A file missing, too large or not read whole restores nothing; one too short for the header
    // is turned away with the bytes.
    std::vector<u8> bytes;
    varko::hostfile::readWhole(path, kMaxSideFile, bytes);
    return loadWd1772Bytes(bytes, path);
}

bool StxImage::loadWd1772Bytes(const std::vector<u8>& f, const std::string& path) {
    if (f.size() < 16 || std::memcmp(f.data(), "WD1772", 6) != 0) return false;
    const char* name = path.c_str();
    if (f[6] != 1 || f[7] != 0) {
        std::fprintf(stderr, "[STX] %s: unsupported .wd1772 version %d.%d\n", name, f[6], f[7]);
        return false;
    }
    saveSectors.clear();
    saveTracks.clear();
    for (Track& t : tracks) {
        t.saveTrackIndex = -1;
        for (Sector& s : t.sectors) s.saveIndex = -1;
        reinterpretSaveTrack(t);
    }
    walkBlocks(f, [&](const u8* tag, u32 length, const u8* p) {
        const bool sect = std::memcmp(tag, "SECT", 4) == 0, trck = std::memcmp(tag, "TRCK", 4) == 0;
        if (!sect && !trck) {
            std::fprintf(stderr, "[STX] %s: unknown block \"%.4s\" — ignored\n", name, reinterpret_cast<const char*>(tag));
            return true;
        }
        if (!trck || length <= 7) return true;
        const u16 n = be16(p + 2);
        if (length < u32(n) + 8) return false;
        Track* t = findTrack(p[0], p[1]);
        if (!t) {
            std::fprintf(stderr, "[STX] %s: TRCK block with no track (track %d side %d) — ignored\n", name, p[0], p[1]);
            return true;
        }
        saveTracks.push_back({p[0], p[1], std::vector<u8>(p + 4, p + 4 + n)});
        t->saveTrackIndex = int(saveTracks.size() - 1);
        reinterpretSaveTrack(*t);
        return true;
    });
    walkBlocks(f, [&](const u8* tag, u32 length, const u8* p) {
        if (std::memcmp(tag, "SECT", 4) != 0 || length <= 15) return true;
        const u16 n = be16(p + 10);
        if (length < u32(n) + 16) return false;
        const u16 bitPosition = be16(p + 2);
        Track* t = findTrack(p[0], p[1]);
        Sector* s = nullptr;
        if (t)
            for (Sector& c : t->current())
                if (c.bitPosition == bitPosition) {
                    s = &c;
                    break;
                }
        if (!s) {
            std::fprintf(stderr, "[STX] %s: SECT block with no sector (track %d side %d bitpos %d) — ignored\n", name,
                         p[0], p[1], bitPosition);
            return true;
        }
        if (n != s->length) {
            std::fprintf(stderr, "[STX] %s: SECT block of %zu B for a %u B sector (track %d side %d) — ignored\n",
                         name, size_t(n), unsigned(s->length), p[0], p[1]);
            return true;
        }
        SaveSector save;
        save.track = p[0], save.side = p[1], save.bitPosition = bitPosition;
        save.idTrack = p[4], save.idSide = p[5], save.idSector = p[6], save.idSize = p[7];
        save.idCrc = be16(p + 8);
        save.written = true;
        save.data.assign(p + 12, p + 12 + n);
        saveSectors.push_back(std::move(save));
        s->saveIndex = int(saveSectors.size() - 1);
        return true;
    });
    return !saveSectors.empty() || !saveTracks.empty();
}
