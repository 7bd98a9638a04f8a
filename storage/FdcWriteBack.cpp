// Sector writes carried into the image files: raw and DIM in place through the file held open
// since the mount, MSA re-encoded whole into a fresh file that replaces the old one (the way the
// STX side file is saved too).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/Fdc.h"
#include "storage/Msa.h"
#include "storage/ReplaceFile.h"

namespace {
// Writes n bytes at `at` (or at the file position when it is negative); the result is the number
// of bytes that reached the file.
size_t writeSome(int fd, const u8* p, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = at >= 0 ? ::pwrite(fd, p + done, n - done, at + off_t(done)) : ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    return done;
}
bool writeAll(int fd, const u8* p, size_t n, off_t at) { return writeSome(fd, p, n, at) == n; }

// The MSA temporaries are the image's name, a dot and six letters or digits (mkstemp's pattern).
bool isOurTemporary(const std::string& name, const std::string& image) {
    if (name.size() != image.size() + 7 || name.compare(0, image.size(), image) != 0 || name[image.size()] != '.')
        return false;
    for (size_t i = image.size() + 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) return false;
    }
    return true;
}

// A save killed part-way leaves its temporary beside the image. Ours are removed before the next
// one is made: only regular files of this user, not links, and none written in the last minute,
// which another program still writing this disk might own.
void removeStaleTemporaries(const std::string& imagePath) {
    const size_t slash = imagePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : imagePath.substr(0, slash + 1);
    const std::string image = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isOurTemporary(name, image)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || now - st.st_mtime < 60) continue;
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            std::fprintf(stderr, "[FDC] %s: stale temporary %s removed\n", imagePath.c_str(), name.c_str());
    }
    ::closedir(dir);
}
}  // namespace

varko::storagefile::Replaced varko::storagefile::replaceWhole(const std::string& path, const std::vector<u8>& bytes,
                                                             unsigned mode) {
    Replaced r;
    removeStaleTemporaries(path);
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        r.result = Replace::NoTemporary;
        return r;
    }
    struct stat made {};
    const bool ok = ::fchmod(fd, mode_t(mode)) == 0 && writeAll(fd, bytes.data(), bytes.size(), -1) &&
                    ::fsync(fd) == 0 && ::fstat(fd, &made) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(tmp.c_str());
        r.result = Replace::WriteFailed;
        return r;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        r.error = errno;
        ::unlink(tmp.c_str());
        r.result = Replace::RenameFailed;
        return r;
    }
    r.dev = u64(made.st_dev);
    r.ino = u64(made.st_ino);
    return r;
}

bool Fdc::writeBack(FloppyDisk& disk, u64 offset, u64 length) {
    if (!disk.canWriteBack || disk.path.empty() || offset + length > disk.data.size() || !persistWrites) return true;
    const bool kept = disk.container == ContainerMsa ? writeBackMsa(disk) : writeBackFile(disk, offset, length);
    if (!kept) tellWriteLost(disk, disk.path);
    return kept;
}

void Fdc::tellWriteLost(const FloppyDisk& disk, const std::string& file) const {
    if (!writeLostHook) return;
    const size_t slash = file.find_last_of('/');
    const char letter = char('A' + (&disk == &drives[1] ? 1 : 0));
    writeLostHook(std::string("Drive ") + letter + ": write NOT saved to " +
                  (slash == std::string::npos ? file : file.substr(slash + 1)) + " (see console)");
}

// Writes the bytes just put at `offset` back into the file. A raw or DIM file that took none of
// them gives the disk its old bytes back, so the disk shows what its file holds; an MSA disk keeps
// them in memory, for the next whole save of the file to carry.
bool Fdc::sectorsKept(FloppyDisk& disk, u64 offset, const std::vector<u8>& before) {
    if (writeBack(disk, offset, before.size())) return true;
    if (disk.container != ContainerMsa) std::copy(before.begin(), before.end(), disk.data.begin() + long(offset));
    return false;
}

bool Fdc::writeBackFile(FloppyDisk& disk, u64 offset, u64 length) {
    const char* path = disk.path.c_str();
    if (!disk.file.open()) {
        std::fprintf(stderr, "[FDC] %s: cannot open for writing — sector NOT persisted\n", path);
        return true;
    }
    const u64 at = offset + (disk.container == ContainerDim ? 32 : 0);
    const size_t done = writeSome(disk.file.fd(), disk.data.data() + offset, size_t(length), off_t(at));
    if (done == length) return true;
    if (done == 0 && length > 0) {
        std::fprintf(stderr, "[FDC] %s: sector write at offset %llu reached no byte of the file (disk full?) — write "
                             "fault reported\n",
                     path, (unsigned long long)at);
        return false;
    }
    std::fprintf(stderr, "[FDC] %s: incomplete sector write at offset %llu (disk full?) — image possibly corrupt\n",
                 path, (unsigned long long)at);
    return true;
}

bool Fdc::writeBackMsa(FloppyDisk& disk) {
    const char* path = disk.path.c_str();
    std::vector<u8> out;
    if (!encodeMsa(disk.data, disk.msaSectorsPerTrack, disk.msaSides, out, disk.msaFirstTrack)) {
        std::fprintf(stderr,
                     "[FDC] %s: cannot re-encode .msa (geometry %d spt x %d sides incompatible with %zu B) — write NOT "
                     "persisted\n",
                     path, disk.msaSectorsPerTrack, disk.msaSides, disk.data.size());
        return false;
    }
    // Never put this disk over a file that someone else has put at its path since the mount.
    struct stat st {};
    if (::stat(path, &st) != 0 || u64(st.st_dev) != disk.fileDev || u64(st.st_ino) != disk.fileIno) {
        std::fprintf(stderr, "[FDC] %s: image file replaced or removed since it was mounted — write NOT persisted\n",
                     path);
        return false;
    }
    const varko::storagefile::Replaced r = varko::storagefile::replaceWhole(disk.path, out, unsigned(st.st_mode & 07777));
    switch (r.result) {
    case varko::storagefile::Replace::Ok: break;
    case varko::storagefile::Replace::NoTemporary:
        std::fprintf(stderr, "[FDC] %s: cannot create tmp file — write NOT persisted\n", path);
        return false;
    case varko::storagefile::Replace::WriteFailed:
        std::fprintf(stderr, "[FDC] %s: tmp write failed (disk full?) — write NOT persisted\n", path);
        return false;
    case varko::storagefile::Replace::RenameFailed:
        std::fprintf(stderr, "[FDC] %s: cannot replace (%s) — write NOT persisted\n", path, std::strerror(r.error));
        return false;
    }
    disk.fileDev = r.dev;
    disk.fileIno = r.ino;
    return true;
}
