// Sector writes carried into the image files: raw and DIM in place through the file held open
// since the mount, MSA re-encoded whole into a fresh file that replaces the old one (the way the
// STX side file is saved too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/HostFile.h"
#include "storage/Fdc.h"
#include "storage/Msa.h"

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
}  // namespace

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
    const varko::hostfile::Replaced r = varko::hostfile::replaceWhole(disk.path, out.data(), out.size());
    switch (r.result) {
    case varko::hostfile::Replace::Ok: break;
    case varko::hostfile::Replace::ReadOnly:
        std::fprintf(stderr, "[FDC] %s: image file made read-only — write NOT persisted\n", path);
        return false;
    case varko::hostfile::Replace::NoTemporary:
        std::fprintf(stderr, "[FDC] %s: cannot create tmp file — write NOT persisted\n", path);
        return false;
    case varko::hostfile::Replace::WriteFailed:
        std::fprintf(stderr, "[FDC] %s: tmp write failed (disk full?) — write NOT persisted\n", path);
        return false;
    case varko::hostfile::Replace::RenameFailed:
        std::fprintf(stderr, "[FDC] %s: cannot replace (%s) — write NOT persisted\n", path, std::strerror(r.error));
        return false;
    }
    disk.fileDev = r.dev;
    disk.fileIno = r.ino;
    return true;
}
