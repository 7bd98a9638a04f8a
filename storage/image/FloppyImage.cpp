// Reading a floppy image file for a drive: the file read whole, its format told by its magic,
// the format's reader, the geometry of a sector disk and whether its file takes writes.
#include "storage/image/FloppyImage.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "config/HostFile.h"

namespace floppy {

namespace {
constexpr long long kMaxImage = 8388608;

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

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool isImageExtension(std::string_view ext) {
    for (std::string_view known : kExtensions) {
        if (known.size() != ext.size()) continue;
        size_t i = 0;
        while (i < ext.size() && fold(ext[i]) == known[i]) ++i;
        if (i == ext.size()) return true;
    }
    return false;
}

Format detect(const std::vector<u8>& file) {
    const size_t n = file.size();
    if (n >= 5 && std::memcmp(file.data(), "RSY", 4) == 0) return Format::Stx;
    if (n >= 10 && file[0] == 0x0E && file[1] == 0x0F) return Format::Msa;
    if (n >= 544 && file[0] == 'B' && file[1] == 'B' && file[3] == 0 && file[10] == 0) return Format::Dim;
    return Format::Raw;
}

bool SectorImage::fits(const std::vector<u8>&, int, int) { return true; }

std::unique_ptr<StxImage> readStx(const std::string& path, std::vector<u8> file) {
    auto stx = std::make_unique<StxImage>();
    if (stx->parse(std::move(file))) return stx;
    std::fprintf(stderr, "[STX] %s: %s\n", path.c_str(), stx->error.c_str());
    std::fprintf(stderr, "[FDC] unreadable STX image: %s — not mounted.\n", path.c_str());
    return nullptr;
}

// Every format has its case in openImage's switch: one left out is an error, not a null image.
#pragma GCC diagnostic error "-Wswitch"

bool openImage(const std::string& path, int sectorsPerTrack, int sides, Opened& out, const SectorImage* replacing) {
    std::vector<u8> file;
    const varko::hostfile::WholeFile r = varko::hostfile::readWhole(path, kMaxImage, file);
    switch (r.result) {
    case varko::hostfile::Read::NotRegular:
        std::fprintf(stderr, "[FDC] image is not a regular file: %s — not mounted.\n", path.c_str());
        return false;
    case varko::hostfile::Read::Missing: std::fprintf(stderr, "[FDC] image not found: %s\n", path.c_str()); return false;
    case varko::hostfile::Read::BadSize:
        std::fprintf(stderr, "[FDC] invalid image (%lld B, max %lld B): %s\n", r.size, kMaxImage, path.c_str());
        return false;
    case varko::hostfile::Read::Short:
        std::fprintf(stderr, "[FDC] incomplete read (%lld/%lld B): %s\n", (long long)r.got, r.size, path.c_str());
        return false;
    case varko::hostfile::Read::Ok: break;
    }

    SectorDisk& disk = out.sectors;
    switch (detect(file)) {
    case Format::Stx:
        out.stx = readStx(path, std::move(file));
        if (!out.stx) return false;
        out.stx->fileDev = r.dev;
        out.stx->fileIno = r.ino;
        return true;
    case Format::Msa: readMsa(path, std::move(file), disk); break;
    case Format::Dim: readDim(path, std::move(file), disk); break;
    case Format::Raw: readRaw(path, std::move(file), disk); break;
    }

    // The geometry is the sectors' own: the MSA and DIM headers play no part in it.
    disk.sectorsPerTrack = sectorsPerTrack;
    disk.sides = sides;
    findGeometry(disk.data, disk.sectorsPerTrack, disk.sides);
    disk.image->path = path;
    disk.image->dev = r.dev;
    disk.image->ino = r.ino;
    if (disk.canWriteBack && !disk.image->fits(disk.data, disk.sectorsPerTrack, disk.sides)) disk.canWriteBack = false;
    disk.writeProtected = !((r.mode & S_IWUSR) && disk.canWriteBack && disk.image->openForWrites(replacing));
    if (disk.readOnlyWhy.empty()) disk.readOnlyWhy = disk.image->readOnlyWhy;
    return true;
}

}  // namespace floppy
