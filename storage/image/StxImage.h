#pragma once
// A Pasti STX track image: tracks with their sector IDs at recorded bit positions, read times,
// timing tables, fuzzy masks and track images, plus the writes made to the disk as overlays that
// the ".wd1772" side file keeps.
#include <string>
#include <vector>

#include "base/Types.h"

class StxImage {
public:
    struct Sector {
        u32 dataOffset = 0;
        u16 bitPosition = 0;
        u16 readTime = 0;
        u8 idTrack = 0, idSide = 0, idSector = 0, idSize = 0;
        u16 idCrc = 0;
        u8 fdcFlags = 0;   // 0x01 timing, 0x08 CRC error, 0x10 record not found, 0x20 deleted, 0x80 fuzzy
        u16 length = 0;
        const u8* data = nullptr;
        const u8* fuzzyMask = nullptr;
        const u8* timing = nullptr;   // big-endian 16-bit entries, one per 16 bytes
        int saveIndex = -1;
    };

    struct Track {
        u32 recordSize = 0;
        u32 fuzzyCount = 0;
        u16 sectorCount = 0;
        u16 flags = 0;   // 0x01 sector descriptors, 0x40 track image, 0x80 first-sync word
        u16 trackLength = 0;
        u8 trackNumber = 0;   // bit 7 the side
        u8 trackType = 0;
        std::vector<Sector> sectors;
        const u8* fuzzyMask = nullptr;
        const u8* trackData = nullptr;
        u16 firstSync = 0, imageSize = 0;
        const u8* image = nullptr;
        const u8* imageEnd = nullptr;
        const u8* dataEnd = nullptr;
        u16 timingFlags = 0, timingSize = 0;
        const u8* timing = nullptr;
        int saveTrackIndex = -1;
        std::vector<Sector> rewrittenSectors;
        std::vector<std::vector<u8>> rewrittenData;
        u16 rewrittenLength = 0;
        bool rewritten = false;

        std::vector<Sector>& current() { return rewritten ? rewrittenSectors : sectors; }
        const std::vector<Sector>& current() const { return rewritten ? rewrittenSectors : sectors; }
        // Bytes of one revolution as the track gives it (0 when it gives none), and with 6,268
        // standing in for none.
        int rawLength() const;
        int lengthBytes() const;
        // The length the density follows; 0 when the track gives none.
        int densityLength() const;
    };

    struct SaveSector {
        u8 track = 0, side = 0;
        u16 bitPosition = 0;
        u8 idTrack = 0, idSide = 0, idSector = 0, idSize = 0;
        u16 idCrc = 0;
        bool written = false;
        std::vector<u8> data;
    };

    struct SaveTrack {
        u8 track = 0, side = 0;
        std::vector<u8> data;
    };

    StxImage() = default;
    ~StxImage();
    // The sectors point into fileBytes, so an image is never copied.
    StxImage(const StxImage&) = delete;
    StxImage& operator=(const StxImage&) = delete;

    std::vector<SaveSector> saveSectors;
    std::vector<SaveTrack> saveTracks;
    std::vector<u8> fileBytes;
    std::vector<Track> tracks;
    u16 version = 0, tool = 0;
    u8 trackCount = 0, revision = 0;
    bool loaded = false;
    // The identity of the file the image was read from.
    u64 fileDev = 0, fileIno = 0;
    // Why the last parse failed, for the console.
    std::string error;

    bool parse(std::vector<u8> bytes);
    int sides() const;
    int tracksPerSide() const;
    Track* findTrack(int track, int side);
    const Track* findTrack(int track, int side) const;
    void buildSectorsSimple(Track& t, const u8* data);
    void reinterpretSaveTrack(Track& t);

    // The side file that keeps the writes of the image at path: the path without ".stx", plus ".wd1772".
    static std::string sideFilePath(const std::string& path);
    // The side file as bytes, and the two ends of its round trip.
    std::vector<u8> buildWd1772() const;
    bool saveWd1772(const std::string& path) const { return saveWd1772(path, {}) == Saved::Yes; }
    // Saves the side file at path for the image at imagePath (none: unguarded), only while that
    // path holds the image file lockFile holds, or nothing at all once that file was renamed
    // away. An image put at the path on the host (a copy put back, a sync client's version) owns
    // the side file's name from then on, so this disk never saves over what that one keeps there.
    // ImageGone: not saved for that.
    enum class Saved { Yes, Failed, ImageGone };
    Saved saveWd1772(const std::string& path, const std::string& imagePath) const;
    bool loadWd1772(const std::string& path);
    bool loadWd1772Bytes(const std::vector<u8>& bytes, const std::string& path);

    static const u8 kTimingDataDefault[64];

    // Holds the image file at path under an exclusive lock while the disk is in, so no second
    // instance writes the same side file; `replacing` is the disk this one replaces in its
    // drive, whose hold on the same file is shared. False when the file is held elsewhere, or
    // when another image whose writes go to the same side file is (its name then in `keeper`).
    bool lockFile(const std::string& path, const StxImage* replacing, std::string* keeper = nullptr);
    // The other STX image whose writes go to the side file of the image at path (GAME.STX beside
    // GAME.stx) and whose lock another drive or instance holds; empty when there is none. The
    // image `replacing` holds is not counted: it is leaving its drive.
    static std::string sideFileKeeper(const std::string& path, const StxImage* replacing);
    // The descriptor of the image file that lockFile holds, or -1.
    int heldFd() const { return lockFd_; }

private:
    bool holdsImageAt(const std::string& imagePath) const;
    int lockFd_ = -1;
    bool fail(const std::string& why);
};
