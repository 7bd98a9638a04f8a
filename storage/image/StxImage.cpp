// STX files parsed once at mount time into tracks and sectors that point into the file's bytes;
// every read stays inside the record it belongs to. Rewritten tracks are rebuilt from the stream
// WRITE TRACK left.
#include "storage/image/StxImage.h"

#include <algorithm>
#include <cstring>

#include "storage/Fdc.h"

namespace {
// Builds a disk model of tracks and sectors from the bytes of an STX file. parse takes over the
// bytes and walks the track records, using buildSectorsSimple for those without sector
// descriptors; sectors and masks then point into fileBytes, which must stay unchanged while they
// are in use. reinterpretSaveTrack later derives a second set of sectors from a track's saved
// stream, kept beside the file's own and marked by the rewritten flag. The length methods follow
// that flag, and findTrack looks tracks up by number and side.
u16 le16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// The checksum also covers the three 0xA1 sync bytes and the 0xFE mark that precede the four ID
// bytes on the disk.
u16 idCrcOf(u8 track, u8 side, u8 sector, u8 size) {
    const u8 field[8] = {0xA1, 0xA1, 0xA1, 0xFE, track, side, sector, size};
    return Fdc::crc16(field, sizeof field);
}
}  // namespace

// 8 × $007F, 8 × $0085, 8 × $0079, 8 × $007F: a 512-byte sector's timing in files without tables.
const u8 StxImage::kTimingDataDefault[64] = {
    0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F,
    0, 0x85, 0, 0x85, 0, 0x85, 0, 0x85, 0, 0x85, 0, 0x85, 0, 0x85, 0, 0x85,
    0, 0x79, 0, 0x79, 0, 0x79, 0, 0x79, 0, 0x79, 0, 0x79, 0, 0x79, 0, 0x79,
    0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F,
};

// The first source that applies wins: the rewritten stream, the track image, then the header's
// length if flag 0x01 marks it as bytes. Zero means none of them gives a length.
int StxImage::Track::densityLength() const {
    if (rewritten) return rewrittenLength;
    if (image) return imageSize;
    if (flags & 0x01) return trackLength;
    return 0;
}

// Without those sources trackLength is taken as bits, so 50000 gives 6250 bytes.
int StxImage::Track::rawLength() const {
    if (rewritten || image || (flags & 0x01)) return densityLength();
    return trackLength / 8;
}

// Falls back to a fixed length, so callers get a positive number even for a record that gives
// none.
int StxImage::Track::lengthBytes() const {
    const int n = rawLength();
    return n > 0 ? n : 6268;
}

// Returns false so that parse can report and leave in one statement. Tracks read before the
// failure remain in the list; loaded is what tells whether the model may be used.
bool StxImage::fail(const std::string& why) {
    error = why;
    loaded = false;
    return false;
}

bool StxImage::parse(std::vector<u8> bytes) {
    // The move comes before base is taken, because every pointer stored below refers to the buffer
    // fileBytes now owns.
    fileBytes = std::move(bytes);
    tracks.clear();
    saveSectors.clear();
    saveTracks.clear();
    loaded = false;
    error.clear();
    const size_t size = fileBytes.size();
    const u8* base = fileBytes.data();
    // Four bytes are compared, so the zero that ends the string literal is part of the match.
    if (size < 16 || std::memcmp(base, "RSY", 4) != 0) return fail("no STX header");
    version = le16(base + 4);
    tool = le16(base + 6);
    trackCount = base[10];
    revision = base[11];
    size_t pos = 16;
    for (int r = 0; r < trackCount; ++r) {
        const std::string where = "track record " + std::to_string(r) + ": ";
        if (size - pos < 16) return fail(where + "header cut short by the end of the file");
        const u8* h = base + pos;
        Track t;
        t.recordSize = le32(h);
        t.fuzzyCount = le32(h + 4);
        t.sectorCount = le16(h + 8);
        t.flags = le16(h + 10);
        t.trackLength = le16(h + 12);
        t.trackNumber = h[14];
        t.trackType = h[15];
        // The lower bound keeps bodySize from wrapping below zero and makes pos advance; the upper
        // bound keeps pos within the file for the next header check.
        if (t.recordSize < 16 || t.recordSize > size - pos)
            return fail(where + "size " + std::to_string(t.recordSize) + " runs past the end of the file");
        const u8* end = h + t.recordSize;
        const u8* body = h + 16;
        const size_t bodySize = t.recordSize - 16;
        pos += t.recordSize;

        // Without flag 0x01 the body holds no descriptors, just 512-byte sectors in order. A body
        // too short for its count leaves a track without sectors and does not fail the file.
        if (t.sectorCount > 0 && !(t.flags & 0x01)) {
            if (bodySize < size_t(t.sectorCount) * 512) t.sectorCount = 0;
            else buildSectorsSimple(t, body);
            tracks.push_back(std::move(t));
            continue;
        }
        if (bodySize < size_t(t.sectorCount) * 16) return fail(where + "sector descriptors run past the record");
        // The body runs in a fixed order: 16-byte descriptors, fuzzy mask, then track data, where
        // the optional track image comes first.
        const u8* fuzzy = body + size_t(t.sectorCount) * 16;
        if (t.fuzzyCount > size_t(end - fuzzy)) return fail(where + "fuzzy mask runs past the record");
        t.fuzzyMask = t.fuzzyCount ? fuzzy : nullptr;
        t.trackData = fuzzy + t.fuzzyCount;
        t.imageEnd = t.trackData;
        if (t.flags & 0x40) {
            const u8* p = t.trackData;
            // Flag 0x80 puts a first-sync word ahead of the size word, so the size is always the
            // last word of this small header.
            const size_t words = (t.flags & 0x80) ? 4 : 2;
            if (size_t(end - p) < words) return fail(where + "track image header runs past the record");
            if (t.flags & 0x80) t.firstSync = le16(p);
            const u16 claimed = le16(p + words - 2);
            const u8* img = p + words;
            // A claimed size beyond the record is cut to what is there: 6250 claimed with 6000
            // left gives 6000.
            t.imageSize = u16(std::min<size_t>(claimed, size_t(end - img)));
            t.image = t.imageSize ? img : nullptr;
            t.imageEnd = img + t.imageSize;
        }
        if (t.sectorCount == 0) {
            t.dataEnd = t.imageEnd;
            tracks.push_back(std::move(t));
            continue;
        }
        const u8* nextMask = fuzzy;
        const u8* maskEnd = end;
        bool anyTiming = false;
        // dataEnd grows to the furthest end of the image or of a sector's data; the timing table
        // is looked for right there.
        t.dataEnd = t.imageEnd;
        for (int i = 0; i < t.sectorCount; ++i) {
            const u8* d = body + size_t(i) * 16;
            Sector s;
            s.dataOffset = le32(d);
            s.bitPosition = le16(d + 4);
            s.readTime = le16(d + 6);
            s.idTrack = d[8], s.idSide = d[9], s.idSector = d[10], s.idSize = d[11];
            s.idCrc = u16(d[12] << 8 | d[13]);
            s.fdcFlags = d[14];
            // Flag 0x10 marks an ID without data, which gets no length, data or mask.
            if (!(s.fdcFlags & 0x10)) {
                // Only the low two bits count, so lengths run from 128 to 1024; size 2 gives 512.
                // The bounds test below adds in 64 bits, so a huge offset cannot wrap back into
                // the record.
                s.length = u16(128 << (s.idSize & 3));
                // Data outside the record reads as zeros.
                if (u64(s.dataOffset) + s.length <= u64(end - t.trackData)) {
                    s.data = t.trackData + s.dataOffset;
                    t.dataEnd = std::max(t.dataEnd, s.data + s.length);
                }
                if (s.fdcFlags & 0x80) {
                    if (size_t(maskEnd - nextMask) < s.length) return fail(where + "fuzzy bytes run past the record");
                    // Masks hold one byte per data byte and lie back to back, in descriptor order,
                    // for sectors with flag 0x80 only.
                    s.fuzzyMask = nextMask;
                    nextMask += s.length;
                }
            }
            anyTiming = anyTiming || (s.fdcFlags & 0x01);
            t.sectors.push_back(s);
        }
        if (anyTiming) {
            // Only revision 2 carries its own timing table. For others the default stands in, up
            // to 512 bytes, as its 64 bytes cover no more than that.
            if (revision != 2) {
                for (Sector& s : t.sectors)
                    if ((s.fdcFlags & 0x01) && !(s.fdcFlags & 0x10) && s.length <= 512) s.timing = kTimingDataDefault;
            } else if (end - t.dataEnd > 3) {
                t.timingFlags = le16(t.dataEnd);
                t.timingSize = le16(t.dataEnd + 2);
                t.timing = t.dataEnd + 4;
                const u8* next = t.timing;
                for (Sector& s : t.sectors) {
                    if (!(s.fdcFlags & 0x01) || (s.fdcFlags & 0x10)) continue;
                    // One 16-bit entry serves 16 data bytes, so a 512-byte sector needs 64 bytes
                    // of table.
                    const size_t need = size_t(s.length / 16) * 2;
                    if (size_t(end - next) < need) break;   // this sector and the later ones go without
                    s.timing = next;
                    next += need;
                }
            }
        }
        tracks.push_back(std::move(t));
    }
    loaded = !tracks.empty();
    if (!loaded) return fail("no track record");
    return true;
}

// Bit 7 of a track number is the side, so one record with it set makes the disk two-sided.
int StxImage::sides() const {
    for (const Track& t : tracks)
        if (t.trackNumber & 0x80) return 2;
    return 1;
}

// Uses the highest track number, not the count of records, so gaps are included: tracks 0 to 79
// give 80.
int StxImage::tracksPerSide() const {
    int highest = 0;
    for (const Track& t : tracks) highest = std::max(highest, t.trackNumber & 0x7F);
    return highest + 1;
}

StxImage::Track* StxImage::findTrack(int track, int side) {
    // Side 1, track 5 gives 0x85. side must be 0 or 1; if two records share a number, the first is
    // found.
    const u8 key = u8(side << 7 | (track & 0x7F));
    for (Track& t : tracks)
        if (t.trackNumber == key) return &t;
    return nullptr;
}

const StxImage::Track* StxImage::findTrack(int track, int side) const {
    return const_cast<StxImage*>(this)->findTrack(track, side);
}

// The caller must have checked that data holds 512 bytes for each sector counted.
void StxImage::buildSectorsSimple(Track& t, const u8* data) {
    t.sectors.clear();
    for (int i = 1; i <= t.sectorCount; ++i) {
        Sector s;
        s.idTrack = t.trackNumber & 0x7F;
        s.idSide = t.trackNumber >> 7;
        s.idSector = u8(i);
        s.idSize = 2;
        // Invents evenly spaced positions in bits: 608 for sector 1, 5520 for sector 2. From
        // sector 15 on the sum would exceed 16 bits and stays at 65535.
        s.bitPosition = u16(std::min(608 + 4912 * (i - 1), 65535));
        s.idCrc = idCrcOf(s.idTrack, s.idSide, s.idSector, s.idSize);
        s.length = 512;
        s.data = data + 512 * size_t(i - 1);
        t.sectors.push_back(s);
    }
}

// Resets the earlier result first, so a missing stream, or one without a complete sector, leaves
// rewritten false and the file's own track in force. It must run again after the saved stream
// changes, since the sectors hold copies.
void StxImage::reinterpretSaveTrack(Track& t) {
    t.rewrittenSectors.clear();
    t.rewrittenData.clear();
    t.rewritten = false;
    t.rewrittenLength = 0;
    if (t.saveTrackIndex < 0 || size_t(t.saveTrackIndex) >= saveTracks.size()) return;
    const std::vector<u8>& stream = saveTracks[size_t(t.saveTrackIndex)].data;
    const size_t n = stream.size();
    t.rewrittenLength = u16(n);
    struct Found {
        size_t id, data;
        u16 length;
    };
    std::vector<Found> found;
    for (size_t i = 0; i + 5 < n;) {
        if (stream[i] != 0xFE) {
            ++i;
            continue;
        }
        // The four ID bytes are stepped over, then the first 0xFB or 0xF8 is taken as the data
        // mark, however far away it is.
        size_t m = i + 5;
        while (m < n && stream[m] != 0xFB && stream[m] != 0xF8) ++m;
        const u16 length = u16(128 << (stream[i + 4] & 3));
        if (m >= n || m + 1 + length > n) {
            // No complete sector starts here, so the search resumes one byte on; this 0xFE may
            // have been an ordinary byte.
            ++i;
            continue;
        }
        found.push_back({i, m + 1, length});
        // Jumps past the data so that a 0xFE inside a sector is not taken for another ID.
        i = m + 1 + length;
    }
    if (found.empty()) return;
    for (const Found& f : found) t.rewrittenData.emplace_back(stream.begin() + long(f.data), stream.begin() + long(f.data + f.length));
    for (size_t k = 0; k < found.size(); ++k) {
        const Found& f = found[k];
        Sector s;
        s.idTrack = stream[f.id + 1], s.idSide = stream[f.id + 2], s.idSector = stream[f.id + 3];
        s.idSize = stream[f.id + 4];
        s.idCrc = idCrcOf(s.idTrack, s.idSide, s.idSector, s.idSize);
        s.length = f.length;
        // Points just after the 0xFE mark, in bits: a mark at byte 100 gives 808.
        s.bitPosition = u16(std::min<size_t>(f.id * 8 + 8, 65535));
        s.data = t.rewrittenData[k].data();
        t.rewrittenSectors.push_back(s);
    }
    t.rewritten = true;
}
