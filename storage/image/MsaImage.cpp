// MSA files: the disk decoded whole at mount time and, after every write, encoded whole again
// with the file's own header into a fresh file that replaces the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/HostFile.h"
#include "storage/image/Msa.h"
#include "storage/image/FloppyImage.h"

namespace floppy {

namespace {
class MsaImage : public SectorImage {
public:
    explicit MsaImage(const MsaHeader& header) : header_(header) {}
    ~MsaImage() override {
        if (lockFd_ >= 0) ::close(lockFd_);
    }
    MsaImage(const MsaImage&) = delete;
    MsaImage& operator=(const MsaImage&) = delete;

    // The file is held under an exclusive lock while the disk is in, as a raw file is: a second
    // instance, or the other drive, gets the disk read-only. Each write makes a new file, held
    // under its lock from before it takes the name.
    bool openForWrites(const SectorImage* replacing) override {
        const auto* old = dynamic_cast<const MsaImage*>(replacing);
        if (lockCurrent(old ? old->lockFd_ : -1)) return true;
        std::fprintf(stderr, "[FDC] %s: image in use by another instance or drive — mounted READ-ONLY\n",
                     path.c_str());
        readOnlyWhy = kInUseElsewhere;
        return false;
    }

    // Write-back re-encodes with the file's own header, so it must describe the disk presented.
    bool fits(const std::vector<u8>&, int sectorsPerTrack, int sides) override {
        if (header_.sectorsPerTrack == sectorsPerTrack && header_.sides == sides) return true;
        std::fprintf(stderr,
                     "[FDC] %s: .msa header geometry (%d spt x %d sides) differs from the disk's (%d spt x %d "
                     "sides) — mounted READ-ONLY\n",
                     path.c_str(), header_.sectorsPerTrack, header_.sides, sectorsPerTrack, sides);
        readOnlyWhy = ".msa header differs from the disk";
        return false;
    }

    bool write(const std::vector<u8>& image, u64, u64) override;
    int heldFd() const override { return lockFd_; }

private:
    // Locks the file now at the path when it is the one last read or written (dev, ino); false
    // when another open of it holds the lock (heldFd's shared, as for a raw file).
    bool lockCurrent(int heldFd) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat now {};
        if (fd < 0 || ::fstat(fd, &now) != 0 || u64(now.st_dev) != dev || u64(now.st_ino) != ino) {
            if (fd >= 0) ::close(fd);
            return fd < 0;   // gone since: nothing left to share, writes say so themselves
        }
        if (!lockForWrites(fd, heldFd)) {
            ::close(fd);
            return false;
        }
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = fd;
        return true;
    }

    MsaHeader header_;
    int lockFd_ = -1;
};

bool MsaImage::write(const std::vector<u8>& image, u64, u64) {
    std::vector<u8> out;
    if (!encodeMsa(image, header_.sectorsPerTrack, header_.sides, out, header_.firstTrack)) {
        std::fprintf(stderr,
                     "[FDC] %s: cannot re-encode .msa (geometry %d spt x %d sides incompatible with %zu B) — write NOT "
                     "persisted\n",
                     path.c_str(), header_.sectorsPerTrack, header_.sides, image.size());
        return false;
    }
    // Never put this disk over a file that someone else has put at its path since the mount. A
    // file renamed on the host is written under its new name, as a raw file's writes follow it.
    // The last look is taken right before the new file takes the name.
    if (!stillNamed(lockFd_, dev, ino, path)) {
        tellReplaced(path);
        return false;
    }
    // The new file comes back still under the lock its temporary was made with: it is never free
    // under the name, so an instance waiting for the disk cannot take it while this one writes.
    varko::hostfile::ReplaceHow how;
    how.keepLocked = true;
    how.stillWanted = [this] { return varko::hostfile::namesFile(path, dev, ino); };
    const varko::hostfile::Replaced r =
        varko::hostfile::replaceWhole(path, out.data(), out.size(), varko::hostfile::kKeepMode, how);
    const char* name = path.c_str();
    switch (r.result) {
    case varko::hostfile::Replace::Ok: break;
    case varko::hostfile::Replace::Withdrawn: tellReplaced(path); return false;
    case varko::hostfile::Replace::ReadOnly:
        std::fprintf(stderr, "[FDC] %s: image file made read-only — write NOT persisted\n", name);
        return false;
    case varko::hostfile::Replace::NotRegular:
        std::fprintf(stderr, "[FDC] %s: image is not a regular file — write NOT persisted\n", name);
        return false;
    case varko::hostfile::Replace::NoTemporary:
        std::fprintf(stderr, "[FDC] %s: cannot create tmp file — write NOT persisted\n", name);
        return false;
    case varko::hostfile::Replace::WriteFailed:
        std::fprintf(stderr, "[FDC] %s: tmp write failed (disk full?) — write NOT persisted\n", name);
        return false;
    case varko::hostfile::Replace::RenameFailed:
        std::fprintf(stderr, "[FDC] %s: cannot replace (%s) — write NOT persisted\n", name, std::strerror(r.error));
        return false;
    }
    dev = r.dev;
    ino = r.ino;
    if (r.fd >= 0) {
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = r.fd;
    } else {
        lockCurrent(-1);   // a host without the temporary's lock: the new file is held as at a mount
    }
    return true;
}
}  // namespace

void readMsa(const std::string& path, std::vector<u8> file, SectorDisk& disk) {
    MsaHeader header;
    const bool headerValid = readMsaHeader(file, header);
    if (decodeMsa(file, disk.data)) {
        disk.container = ContainerMsa;
        disk.image = std::make_unique<MsaImage>(header);
        std::fprintf(stderr, "[FDC] .msa image decompressed: %s\n", path.c_str());
        return;
    }
    // A file that opens as MSA but whose header holds no disk is no floppy image we can vouch
    // for: its bytes mount raw, never written back.
    if (!headerValid) {
        std::fprintf(stderr, "[FDC] %s: .msa magic without a valid header — mounted RAW and READ-ONLY (dubious image)\n",
                     path.c_str());
        readDubious(std::move(file), disk, "no valid .msa header");
        return;
    }
    std::fprintf(stderr,
                 "[FDC] %s: .msa header but decompression failed — mounted RAW and READ-ONLY (dubious "
                 "image)\n",
                 path.c_str());
    readDubious(std::move(file), disk, ".msa does not decode");
}

}  // namespace floppy
