#pragma once
// STX files built byte by byte for tests and fuzz seeds: plain tracks of 512-byte sectors, and
// tracks with sector descriptors, fuzzy masks, timing tables and track images.
#include <vector>

#include "base/Types.h"

namespace stxbuild {

struct Sector {
    u16 bitPosition = 0;
    u16 readTime = 0;
    u8 track = 0, side = 0, sector = 1, size = 2;
    u16 crc = 0;
    u8 flags = 0;
    std::vector<u8> data;     // the sector's bytes (none for record-not-found)
    std::vector<u8> fuzzy;    // its mask, with flag 0x80
    std::vector<u8> timing;   // big-endian entries, with flag 0x01 in a revision 2 file
};

inline void le16(std::vector<u8>& b, u32 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
inline void le32(std::vector<u8>& b, u32 v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

inline std::vector<u8> header(u8 trackCount, u8 revision = 2) {
    std::vector<u8> h = {'R', 'S', 'Y', 0};
    le16(h, 3);                        // version
    le16(h, 1);                        // tool
    le16(h, 0);
    h.push_back(trackCount);
    h.push_back(revision);
    le32(h, 0);
    return h;
}

inline void trackHeader(std::vector<u8>& r, u32 size, u32 fuzzy, u16 sectors, u16 flags, u16 length, u8 number) {
    le32(r, size);
    le32(r, fuzzy);
    le16(r, sectors);
    le16(r, flags);
    le16(r, length);
    r.push_back(number);
    r.push_back(0);
}

// A plain track: `sectors` sectors of 512 bytes, byte i of sector s being fill(s, i).
template <class Fill>
std::vector<u8> plainTrack(u8 number, int sectors, Fill fill, u16 trackLength = 6268 * 8) {
    std::vector<u8> r;
    trackHeader(r, u32(16 + sectors * 512), 0, u16(sectors), 0, trackLength, number);
    for (int s = 1; s <= sectors; ++s)
        for (int i = 0; i < 512; ++i) r.push_back(fill(s, i));
    return r;
}

// A track with descriptors; the sector data follow one another in the track data area, after
// the track image when there is one.
inline std::vector<u8> descriptorTrack(u8 number, const std::vector<Sector>& sectors, u16 trackLength = 6268,
                                       const std::vector<u8>& image = {}) {
    std::vector<u8> fuzzy, area, timing;
    u16 flags = 0x01;
    if (!image.empty()) {
        flags |= 0x40;
        le16(area, u32(image.size()));
        area.insert(area.end(), image.begin(), image.end());
    }
    std::vector<u8> desc;
    for (const Sector& s : sectors) {
        le32(desc, u32(area.size()));
        le16(desc, s.bitPosition);
        le16(desc, s.readTime);
        desc.insert(desc.end(), {s.track, s.side, s.sector, s.size, u8(s.crc >> 8), u8(s.crc), s.flags, 0});
        area.insert(area.end(), s.data.begin(), s.data.end());
        fuzzy.insert(fuzzy.end(), s.fuzzy.begin(), s.fuzzy.end());
        timing.insert(timing.end(), s.timing.begin(), s.timing.end());
    }
    if (!timing.empty()) {
        le16(area, 0);
        le16(area, u32(timing.size() + 4));
        area.insert(area.end(), timing.begin(), timing.end());
    }
    std::vector<u8> r;
    trackHeader(r, u32(16 + desc.size() + fuzzy.size() + area.size()), u32(fuzzy.size()), u16(sectors.size()), flags,
                trackLength, number);
    r.insert(r.end(), desc.begin(), desc.end());
    r.insert(r.end(), fuzzy.begin(), fuzzy.end());
    r.insert(r.end(), area.begin(), area.end());
    return r;
}

inline std::vector<u8> file(const std::vector<std::vector<u8>>& records, u8 revision = 2) {
    std::vector<u8> f = header(u8(records.size()), revision);
    for (const std::vector<u8>& r : records) f.insert(f.end(), r.begin(), r.end());
    return f;
}

// A double-sided disk of plain 9-sector tracks 0 to `tracks` - 1.
inline std::vector<u8> plainDisk(int tracks) {
    std::vector<std::vector<u8>> records;
    for (int t = 0; t < tracks; ++t)
        for (int side = 0; side < 2; ++side)
            records.push_back(plainTrack(u8(side << 7 | t), 9, [&](int s, int i) { return u8(t * 31 + side * 7 + s * 3 + i); }));
    return file(records);
}

}  // namespace stxbuild
