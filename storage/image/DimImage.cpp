// DIM files: a 32-byte header giving the geometry, then the disk's sectors as in a raw file.
#include <cstdio>

#include "storage/image/InPlaceImage.h"

namespace floppy {

namespace {
constexpr size_t kHeader = 32;

// The header's sides - 1 (byte 6), sectors per track (byte 8) and last track (byte 12) must
// give exactly the sectors that follow it.
bool headerHolds(const std::vector<u8>& file) {
    const u64 geometryBytes = u64(file[12] + 1) * file[8] * u64(file[6] + 1) * 512;
    return file[6] <= 1 && file[8] >= 1 && file[8] <= 48 && file[12] <= 85 && geometryBytes == file.size() - kHeader;
}
}  // namespace

void readDim(const std::string& path, std::vector<u8> file, SectorDisk& disk) {
    if (!headerHolds(file)) {
        std::fprintf(stderr,
                     "[FDC] %s: .dim header but inconsistent geometry — mounted RAW and READ-ONLY (dubious "
                     "image)\n",
                     path.c_str());
        readDubious(std::move(file), disk, ".dim header inconsistent");
        return;
    }
    disk.data.assign(file.begin() + long(kHeader), file.end());
    disk.container = ContainerDim;
    disk.image = std::make_unique<InPlaceImage>(kHeader);
    std::fprintf(stderr, "[FDC] .dim image (32 B header stripped): %s\n", path.c_str());
}

}  // namespace floppy
