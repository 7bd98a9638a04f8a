// Sector writes carried into the image files: raw and DIM in place through the file held open
// since the mount, MSA re-encoded whole into a fresh file that replaces the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "storage/Fdc.h"
#include "storage/Msa.h"

namespace {
bool writeAll(int fd, const u8* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = at >= 0 ? ::pwrite(fd, p, n, at) : ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
        if (at >= 0) at += w;
    }
    return true;
}
}  // namespace

void Fdc::writeBack(FloppyDisk& disk, u64 offset, u64 length) {
    if (!disk.canWriteBack || disk.path.empty() || offset + length > disk.data.size() || !persistWrites) return;
    if (disk.container == ContainerMsa) writeBackMsa(disk);
    else writeBackFile(disk, offset, length);
}

void Fdc::writeBackFile(FloppyDisk& disk, u64 offset, u64 length) {
    const char* path = disk.path.c_str();
    if (!disk.file.open()) {
        std::fprintf(stderr, "[FDC] %s: cannot open for writing — sector NOT persisted\n", path);
        return;
    }
    const u64 at = offset + (disk.container == ContainerDim ? 32 : 0);
    if (!writeAll(disk.file.fd(), disk.data.data() + offset, size_t(length), off_t(at)))
        std::fprintf(stderr, "[FDC] %s: incomplete sector write at offset %llu (disk full?) — image possibly corrupt\n",
                     path, (unsigned long long)at);
}

void Fdc::writeBackMsa(FloppyDisk& disk) {
    const char* path = disk.path.c_str();
    std::vector<u8> out;
    if (!encodeMsa(disk.data, disk.msaSectorsPerTrack, disk.msaSides, out, disk.msaFirstTrack)) {
        std::fprintf(stderr,
                     "[FDC] %s: cannot re-encode .msa (geometry %d spt x %d sides incompatible with %zu B) — write NOT "
                     "persisted\n",
                     path, disk.msaSectorsPerTrack, disk.msaSides, disk.data.size());
        return;
    }
    // Never put this disk over a file that someone else has put at its path since the mount.
    struct stat st {};
    if (::stat(path, &st) != 0 || u64(st.st_dev) != disk.fileDev || u64(st.st_ino) != disk.fileIno) {
        std::fprintf(stderr, "[FDC] %s: image file replaced or removed since it was mounted — write NOT persisted\n",
                     path);
        return;
    }
    std::string tmp = disk.path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        std::fprintf(stderr, "[FDC] %s: cannot create tmp file — write NOT persisted\n", path);
        return;
    }
    struct stat made {};
    const bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 && writeAll(fd, out.data(), out.size(), -1) &&
                    ::fsync(fd) == 0 && ::fstat(fd, &made) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(tmp.c_str());
        std::fprintf(stderr, "[FDC] %s: tmp write failed (disk full?) — write NOT persisted\n", path);
        return;
    }
    if (std::rename(tmp.c_str(), path) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        std::fprintf(stderr, "[FDC] %s: cannot replace (%s) — write NOT persisted\n", path, std::strerror(err));
        return;
    }
    disk.fileDev = u64(made.st_dev);
    disk.fileIno = u64(made.st_ino);
}
