#pragma once
// Floppy image files between the host and the drive: the names they go by, which format a file's
// bytes are in, and the format objects that read a file into a disk and carry the disk's writes
// back into it. The drive only ever holds what these give it: the sectors in memory, an STX
// model, and an image object to hand changed sectors to.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Types.h"
#include "storage/image/StxImage.h"

enum FloppyContainer : int { ContainerRaw = 0, ContainerMsa = 1, ContainerDim = 2 };

namespace floppy {

enum class Format { Raw, Msa, Dim, Stx };

// The ending of a file name in each format. A format without its case here does not compile, so
// no format is left out of the endings below.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr std::string_view ending(Format f) {
    switch (f) {
    case Format::Raw: return ".st";
    case Format::Msa: return ".msa";
    case Format::Dim: return ".dim";
    case Format::Stx: return ".stx";
    }
    return {};
}
#pragma GCC diagnostic pop

// The endings of the file names offered as floppy images, one a format in the order of Format:
// dropped on the window, listed on the floppy page and found by the kiosk's scan.
inline constexpr auto kExtensions = [] {
    constexpr size_t count = [] {
        size_t n = 0;
        while (!ending(Format(n)).empty()) ++n;
        return n;
    }();
    std::array<std::string_view, count> endings{};
    for (size_t i = 0; i < count; ++i) endings[i] = ending(Format(i));
    return endings;
}();
// True when ext (with its dot) is one of them, letters compared without case.
bool isImageExtension(std::string_view ext);
// The format of a file's bytes, by its magic; a file that matches none is raw. Whether a
// recognised header is sound is the format's own reader's business.
Format detect(const std::vector<u8>& file);

// A sector image format: the file it was read from, and how the disk's writes get back into it.
class SectorImage {
public:
    virtual ~SectorImage() = default;
    // Once the disk's geometry is known: false when the file cannot hold the disk as presented,
    // which is then never written back.
    virtual bool fits(const std::vector<u8>& data, int sectorsPerTrack, int sides);
    // Readies the file to take writes; false when it cannot, and the disk is then write-protected.
    // `replacing` is the image this disk takes the place of in its drive, if any.
    virtual bool openForWrites(const SectorImage* replacing) {
        (void)replacing;
        return true;
    }
    // Carries bytes [offset, offset + length) of the disk's image into the file; false when they
    // did not all reach it (a write cut short is a fault too). Every failure has its console line.
    virtual bool write(const std::vector<u8>& image, u64 offset, u64 length) = 0;
    // The descriptor the image holds its file by while the disk is in, or -1 (a read-only disk).
    virtual int heldFd() const { return -1; }

    // The file the disk was read from: its path and its identity when it was read.
    std::string path;
    u64 dev = 0, ino = 0;
    // Why fits() or openForWrites() left the disk read-only, in a few words for the status line.
    std::string readOnlyWhy;
};

// A disk as its file gave it: the sectors in the drive's order, the geometry, the container and
// whether writes go back into the file.
struct SectorDisk {
    std::vector<u8> data;
    int container = ContainerRaw;
    bool canWriteBack = true;
    bool writeProtected = true;
    int sectorsPerTrack = 9;
    int sides = 2;
    std::unique_ptr<SectorImage> image;
    // Why a disk its file would let the ST write is read-only, for the status line; empty else.
    std::string readOnlyWhy;
};

// An image file read for a drive: an STX model, or a sector disk.
struct Opened {
    std::unique_ptr<StxImage> stx;
    SectorDisk sectors;
};

// Reads the image at path. A disk too small to say its geometry keeps sectorsPerTrack and sides
// (the drive's last). False, with one console line, when the file cannot be mounted. `replacing`
// is the disk's image now in the drive, whose hold on the same file the new one may share.
bool openImage(const std::string& path, int sectorsPerTrack, int sides, Opened& out,
               const SectorImage* replacing = nullptr);

// The readers of the sector formats: each takes the whole file and fills the disk's bytes, its
// container, its image object and whether it may be written back.
void readRaw(const std::string& path, std::vector<u8> file, SectorDisk& disk);
void readMsa(const std::string& path, std::vector<u8> file, SectorDisk& disk);
void readDim(const std::string& path, std::vector<u8> file, SectorDisk& disk);
// A file whose MSA or DIM header does not hold up: its bytes as a raw disk, never written back;
// `why` says so on the status line.
void readDubious(std::vector<u8> file, SectorDisk& disk, const char* why);
// Takes the exclusive advisory lock on the open image file fd, held while fd stays open, which
// keeps a second instance of the program from writing the same file. When another open of the
// file holds it and heldFd (-1 for none) is this program's locked descriptor of the same file
// (the disk being replaced), fd becomes a copy of heldFd, sharing its lock. False when the file
// is held elsewhere; a file system without locks is written unlocked.
bool lockForWrites(int& fd, int heldFd);
// True when another open of the file at path holds that lock now; trying it takes and drops it.
// A file that gave way to another at path while it was tried (an MSA write-back of the instance
// that holds it) counts as held: the lock tried was not that of the file the path names.
bool lockedElsewhere(const std::string& path);
// True when the file a disk was read from (identity dev, ino; fd an open descriptor of it, or -1)
// still has a name its writes can reach: path, or the name it was renamed to on the host, which
// path then takes. False when it was replaced (another file at path, its own left without a name)
// or removed.
bool stillNamed(int fd, u64 dev, u64 ino, std::string& path);
// True when a file stands at path: after the disk's own file lost that name, it is one the host
// put there since, which the disk put in again reads and takes writes into.
bool fileStandsAt(const std::string& path);
// True when the file of identity (dev, ino) no longer has path and another file stands there.
bool replacedAt(const std::string& path, u64 dev, u64 ino);
// The console line of a write refused because stillNamed said no: the file replaced, with what
// ends it, or removed.
void tellReplaced(const std::string& path);
// Why a disk is read-only when another open of its file holds the lock.
inline constexpr char kInUseElsewhere[] = "in use by another instance";
// Parses an STX file; null, with the console lines, when it is unreadable.
std::unique_ptr<StxImage> readStx(const std::string& path, std::vector<u8> file);

}  // namespace floppy
