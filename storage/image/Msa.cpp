// MSA decoding at mount time and encoding for write-back, on byte vectors only.
#include "base/Switches.h"
#include "storage/image/Msa.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Turns a packed file into a flat sector image and back, wholly in memory. decodeMsa takes the
// geometry from readMsaHeader, then walks one record per track and side, side 0 before side 1,
// each led by a big-endian length word. encodeMsa expects its image in that same order and writes
// the same layout. Both rely on one rule: a record as long as the track is stored bytes, and a
// record of another length is run-length packed.
int be16(const std::vector<u8>& f, size_t p) { return f[p] << 8 | f[p + 1]; }
void put16(std::vector<u8>& o, int v) {
    o.push_back(u8(v >> 8));
    o.push_back(u8(v));
}
// The switch is looked up on the first call and the answer kept for the rest of the run.
bool quiet() {
    static const bool q = switches().text(Sw::QuietParsers) != nullptr;
    return q;
}
}  // namespace

// Bytes 0 and 1 are not looked at, and header keeps its old values on false. The largest track, 56
// sectors or 28672 bytes, still fits the 16-bit length word of a record.
bool readMsaHeader(const std::vector<u8>& file, MsaHeader& header) {
    if (file.size() < 10) return false;
    const int spt = be16(file, 2), sideWord = be16(file, 4), first = be16(file, 6), last = be16(file, 8);
    if (spt < 1 || spt > 56 || sideWord > 1 || first > last || last > 86) return false;
    header = {spt, sideWord + 1, first, last};
    return true;
}

bool decodeMsa(const std::vector<u8>& file, std::vector<u8>& out) {
    out.clear();
    MsaHeader h;
    if (!readMsaHeader(file, h)) return false;
    const size_t trackSize = size_t(h.sectorsPerTrack) * 512;
    size_t pos = 10;
    bool warned = false;
    out.reserve(trackSize * size_t(h.lastTrack - h.firstTrack + 1) * size_t(h.sides));
    for (int t = h.firstTrack; t <= h.lastTrack; ++t) {
        for (int s = 0; s < h.sides; ++s) {
            // pos never passes the end of the file, since each record's end is checked before pos
            // moves there, so this subtraction cannot wrap.
            if (file.size() - pos < 2) return false;
            const size_t len = size_t(be16(file, pos));
            const size_t begin = pos + 2, end = begin + len;
            if (end > file.size()) return false;
            if (len == trackSize) {
                out.insert(out.end(), file.begin() + long(begin), file.begin() + long(end));
            } else {
                if (len == 0) return false;
                const size_t trackStart = out.size();
                size_t p = begin;
                // Stops once the track is full; packed bytes left over in the record are skipped
                // when pos moves to its end.
                while (p < end && out.size() - trackStart < trackSize) {
                    const size_t room = trackSize - (out.size() - trackStart);
                    // A run takes four bytes: 0xE5, the value, then a 16-bit count. With fewer
                    // than four left in the record, 0xE5 is copied as an ordinary byte.
                    if (file[p] == 0xE5 && end - p >= 4) {
                        const u8 value = file[p + 1];
                        size_t count = size_t(be16(file, p + 2));
                        if (count > room) {
                            count = room;
                            if (!warned && !quiet())
                                std::fprintf(stderr, "[FDC] .msa: RLE run too long → truncated (dubious image ; "
                                                     "message émis une seule fois)\n");
                            warned = true;
                        }
                        out.insert(out.end(), count, value);
                        p += 4;
                    } else {
                        out.push_back(file[p++]);
                    }
                }
                // A short track would shift every later sector, so the whole file is refused.
                if (out.size() - trackStart < trackSize) return false;
            }
            pos = end;
        }
    }
    return true;
}

bool encodeMsa(const std::vector<u8>& image, int spt, int sides, std::vector<u8>& out, int firstTrack) {
    out.clear();
    if (spt < 1 || spt > 56 || sides < 1 || sides > 2 || image.empty() || firstTrack < 0) return false;
    const size_t trackSize = size_t(spt) * 512;
    const size_t tracks = image.size() / (trackSize * size_t(sides));
    // The image must be whole tracks, the last numbered 86 at most, as readMsaHeader demands. With
    // 9 sectors and 2 sides, 737280 bytes / 9216 gives 80 tracks and no remainder.
    if (tracks < 1 || firstTrack + tracks > 87 || tracks * trackSize * size_t(sides) != image.size()) return false;
    out.reserve(image.size() + image.size() / 8 + 16);
    out.push_back(0x0E);
    out.push_back(0x0F);
    put16(out, spt);
    put16(out, sides - 1);
    put16(out, firstTrack);
    put16(out, firstTrack + int(tracks) - 1);
    std::vector<u8> packed;
    packed.reserve(trackSize + trackSize / 8 + 16);
    for (size_t t = 0; t < tracks * size_t(sides); ++t) {
        const u8* data = image.data() + t * trackSize;
        packed.clear();
        for (size_t i = 0; i < trackSize;) {
            size_t run = 1;
            while (i + run < trackSize && data[i + run] == data[i] && run < 0xFFFF) ++run;
            // A run code costs four bytes, so shorter runs stay literal. 0xE5 is coded even when
            // alone, or the decoder would take it for the start of a run.
            if (run >= 4 || data[i] == 0xE5) {
                packed.push_back(0xE5);
                packed.push_back(data[i]);
                put16(packed, int(run));
                i += run;
            } else {
                packed.push_back(data[i++]);
            }
        }
        // Packed data must be strictly shorter: at exactly the track size the decoder would read
        // it as stored bytes.
        if (packed.size() < trackSize) {
            put16(out, int(packed.size()));
            out.insert(out.end(), packed.begin(), packed.end());
        } else {
            put16(out, int(trackSize));
            out.insert(out.end(), data, data + trackSize);
        }
    }
    return true;
}
