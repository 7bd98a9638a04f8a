#pragma once
// Raw sector files and the DIM files built on them: the disk's sectors lie in the file in the
// drive's order (behind a header of fixed size), so a write goes into the file in place, through
// the descriptor held since the mount.
#include "storage/image/FloppyImage.h"

namespace floppy {

class InPlaceImage : public SectorImage {
public:
    explicit InPlaceImage(u64 headerBytes) : headerBytes_(headerBytes) {}
    ~InPlaceImage() override;
    InPlaceImage(const InPlaceImage&) = delete;
    InPlaceImage& operator=(const InPlaceImage&) = delete;

    // Sectors go into the very file that was read, however its path changes later. The file is
    // held under an exclusive lock while the disk is in: a second instance, or the other drive,
    // gets the disk read-only. A disk put in again in its drive shares the hold of the one it
    // replaces.
    bool openForWrites(const SectorImage* replacing) override;
    bool write(const std::vector<u8>& image, u64 offset, u64 length) override;
    int heldFd() const override { return fd_; }

private:
    u64 headerBytes_;
    int fd_ = -1;
};

}  // namespace floppy
