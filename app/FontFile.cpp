#include "app/FontFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "config/HostFile.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace {

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }
int s16(const unsigned char* p) { return std::int16_t(be16(p)); }

constexpr std::uint32_t kCollection = 0x74746366u;  // "ttcf"

// The version word a font's offset table begins with: TrueType, Apple's TrueType and Type 1
// wrappings, or OpenType with CFF outlines.
bool fontVersion(std::uint32_t v) {
    return v == 0x00010000u || v == 0x31000000u || v == 0x74727565u || v == 0x74797031u || v == 0x4F54544Fu;
}

// The UI draws text up to about 47 pixels high (the kiosk menu's titles), on screens of up to 4
// pixels to the point; text under 36 pixels is made twice as wide and filtered down. A glyph at
// that scale takes at most a quarter of the atlas's side of 8,192 pixels, so that a line of the
// largest glyphs still fits it; the library itself refuses a glyph of 65,536 pixels.
constexpr double kLargestPixels = 200.0;   // per font height (ascender to descender)
constexpr double kLargestGlyph = 2040.0;   // pixels, with the atlas's padding and rounding
// The outline a glyph hands to the rasterizer stays within this many font heights of its origin.
constexpr double kFarthestPoint = 64.0;
// Composite glyphs are read by recursion, each level a copy of its parts' outlines.
constexpr int kDeepestComposite = 16;
constexpr std::size_t kMostVertices = std::size_t(1) << 18;

// A table of the font as the loader finds it: the first directory record with its tag and a
// non-zero offset (the loader takes offset 0 for an absent table).
struct Table {
    std::size_t at = 0, size = 0;
    explicit operator bool() const { return at != 0; }
};

Table findTable(const unsigned char* data, std::size_t directory, std::size_t tables, const char* tag) {
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* record = data + directory + 12 + i * 16;
        if (std::memcmp(record, tag, 4) == 0) return Table{be32(record + 8), be32(record + 12)};
    }
    return {};
}

// The outline the loader builds for one glyph, as far as the check follows it.
struct Outline {
    std::size_t at = 0, size = 0;   // the glyph's bytes; size 0: no outline
    enum { Unread, Reading, Read } state = Unread;
    std::size_t vertices = 0;       // at most this many
    double left = 0, bottom = 0, right = 0, top = 0;   // every point, and the origin
};

// One component of a composite glyph: the glyph it places and the loader's transform of its points.
struct Component {
    unsigned glyph;
    double xx, xy, yx, yy, dx, dy;
};

class GlyphCheck {
public:
    GlyphCheck(const unsigned char* data, std::size_t glyphs, double height) : data_(data), height_(height), glyphs_(glyphs) {}

    // Why the glyphs at `loca` and `glyf` cannot be drawn ("" when they can).
    std::string check(const Table& loca, const Table& glyf, bool longOffsets) {
        for (std::size_t g = 0; g < glyphs_.size(); ++g) {
            const std::size_t from = longOffsets ? be32(data_ + loca.at + 4 * g) : 2u * be16(data_ + loca.at + 2 * g);
            const std::size_t to = longOffsets ? be32(data_ + loca.at + 4 * g + 4) : 2u * be16(data_ + loca.at + 2 * g + 2);
            if (from > to || to > glyf.size) return "damaged glyph table";
            glyphs_[g].at = glyf.at + from;
            glyphs_[g].size = to - from;
        }
        for (std::size_t g = 0; g < glyphs_.size(); ++g) {
            if (!outline(g, 0)) return damage_;
            const Outline& o = glyphs_[g];
            if (o.size == 0) continue;
            // The box the glyph's header states is the bitmap the atlas keeps for it.
            const unsigned char* h = data_ + o.at;
            const int x0 = s16(h + 2), y0 = s16(h + 4), x1 = s16(h + 6), y1 = s16(h + 8);
            if (x1 < x0 || y1 < y0) return "damaged glyph table";
            const double scale = kLargestPixels / height_;
            if ((x1 - x0) * scale > kLargestGlyph || (y1 - y0) * scale > kLargestGlyph) return "glyphs too large";
            const double far = kFarthestPoint * height_;
            if (-o.left > far || o.right > far || -o.bottom > far || o.top > far) return "glyphs too large";
        }
        return {};
    }

private:
    bool fail(const char* why) {
        damage_ = why;
        return false;
    }

    // Reads glyph `g` as the loader will, `depth` composites down.
    bool outline(std::size_t g, int depth) {
        Outline& o = glyphs_[g];
        if (o.state == Outline::Read) return true;
        if (o.state == Outline::Reading) return fail("damaged glyph table");   // a composite of itself
        if (depth > kDeepestComposite) return fail("damaged glyph table");
        if (o.size == 0) {
            o.state = Outline::Read;
            return true;
        }
        if (o.size < 10) return fail("damaged glyph table");
        o.state = Outline::Reading;
        const int contours = s16(data_ + o.at);
        if (contours > 0 ? !simple(o, contours) : contours < 0 ? !composite(o, depth) : false) return false;
        o.state = Outline::Read;
        return true;
    }

    // A glyph of its own contours: the end points, the instructions, the flags and the two
    // coordinate arrays lie inside its bytes, and every contour the loader starts has its points.
    bool simple(Outline& o, int contours) {
        const unsigned char* g = data_ + o.at;
        std::size_t p = 10 + 2 * std::size_t(contours);
        if (p + 2 > o.size) return fail("damaged glyph table");
        p += 2 + be16(g + p);
        const std::size_t points = 1 + std::size_t(be16(g + 10 + 2 * std::size_t(contours) - 2));
        std::vector<unsigned char> flags(points);
        unsigned char flag = 0, repeat = 0;
        for (std::size_t i = 0; i < points; ++i) {
            if (repeat == 0) {
                if (p >= o.size) return fail("damaged glyph table");
                flag = g[p++];
                if (flag & 8) {
                    if (p >= o.size) return fail("damaged glyph table");
                    repeat = g[p++];
                }
            } else {
                --repeat;
            }
            flags[i] = flag;
        }
        o.left = o.bottom = o.right = o.top = 0;
        for (int axis = 0; axis < 2; ++axis) {
            const unsigned char shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
            std::int32_t v = 0;
            for (std::size_t i = 0; i < points; ++i) {
                if (flags[i] & shortBit) {
                    if (p + 1 > o.size) return fail("damaged glyph table");
                    v += (flags[i] & sameBit) ? g[p] : -g[p];
                    p += 1;
                } else if (!(flags[i] & sameBit)) {
                    if (p + 2 > o.size) return fail("damaged glyph table");
                    v += s16(g + p);
                    p += 2;
                }
                const double at = std::int16_t(v);
                (axis ? o.bottom : o.left) = std::min(axis ? o.bottom : o.left, at);
                (axis ? o.top : o.right) = std::max(axis ? o.top : o.right, at);
            }
        }
        // The loader starts a contour after each end point; one that starts off the curve takes
        // its next point too, which must be there.
        std::size_t nextStart = 0, contour = 0;
        for (std::size_t i = 0; i < points; ++i) {
            if (i != nextStart) continue;
            if (!(flags[i] & 1)) {
                if (i + 1 >= points) return fail("damaged glyph table");
                if (flags[i + 1] & 1) ++i;
            }
            if (contour >= std::size_t(contours)) return fail("damaged glyph table");
            nextStart = 1 + std::size_t(be16(g + 10 + 2 * contour++));
        }
        o.vertices = points + 2 * std::size_t(contours);
        return true;
    }

    // A glyph made of others: each part's record inside its bytes, placed by offsets (the loader
    // cannot match points), naming a glyph of the font; the parts' outlines, moved as the loader
    // moves them, stay in its 16-bit coordinates.
    bool composite(Outline& o, int depth) {
        const unsigned char* g = data_ + o.at;
        std::vector<Component> parts;
        std::size_t p = 10;
        for (bool more = true; more;) {
            if (p + 4 > o.size) return fail("damaged glyph table");
            const unsigned flags = be16(g + p), glyph = be16(g + p + 2);
            p += 4;
            if (!(flags & 2) || glyph >= glyphs_.size()) return fail("damaged glyph table");
            Component part{glyph, 1, 0, 0, 1, 0, 0};
            const std::size_t offsets = (flags & 1) ? 4 : 2;
            const std::size_t scale = (flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0;
            if (p + offsets + scale > o.size) return fail("damaged glyph table");
            part.dx = (flags & 1) ? s16(g + p) : double(std::int8_t(g[p]));
            part.dy = (flags & 1) ? s16(g + p + 2) : double(std::int8_t(g[p + 1]));
            p += offsets;
            const auto f2dot14 = [&](std::size_t at) { return s16(g + p + at) / 16384.0; };
            if (scale == 2) part.xx = part.yy = f2dot14(0);
            else if (scale == 4) part.xx = f2dot14(0), part.yy = f2dot14(2);
            else if (scale == 8) part.xx = f2dot14(0), part.xy = f2dot14(2), part.yx = f2dot14(4), part.yy = f2dot14(6);
            p += scale;
            parts.push_back(part);
            more = flags & 32;
        }
        std::size_t vertices = 0;
        double left = 0, bottom = 0, right = 0, top = 0;
        for (const Component& part : parts) {
            if (!outline(part.glyph, depth + 1)) return false;
            const Outline& c = glyphs_[part.glyph];
            vertices += c.vertices;
            if (vertices > kMostVertices) return fail("damaged glyph table");
            if (c.vertices == 0) continue;
            // The loader scales the moved points once more by each axis's length.
            const double m = std::sqrt(part.xx * part.xx + part.xy * part.xy);
            const double n = std::sqrt(part.yx * part.yx + part.yy * part.yy);
            for (const double x : {c.left, c.right})
                for (const double y : {c.bottom, c.top}) {
                    const double u = m * (part.xx * x + part.yx * y + part.dx);
                    const double v = n * (part.xy * x + part.yy * y + part.dy);
                    if (std::fabs(u) > 32000.0 || std::fabs(v) > 32000.0) return fail("glyphs too large");
                    left = std::min(left, u), right = std::max(right, u);
                    bottom = std::min(bottom, v), top = std::max(top, v);
                }
        }
        o.vertices = vertices;
        o.left = left, o.bottom = bottom, o.right = right, o.top = top;
        return true;
    }

    const unsigned char* data_;
    double height_;
    std::vector<Outline> glyphs_;
    std::string damage_;
};

// Why the character map the loader chose cannot be followed ("" when it can): its subtable lies
// inside the map, every glyph place it reads for a code point of the UI's (U+0000 to U+FFFF) lies
// inside it, and each code point leads to a glyph of the font.
std::string mapDamage(const stbtt_fontinfo& info, const unsigned char* data, const Table& cmap, std::size_t glyphs) {
    const std::size_t at = std::uint32_t(info.index_map), end = cmap.at + cmap.size;
    if (at < cmap.at || at + 4 > end) return "damaged character map";
    const unsigned char* m = data + at;
    const std::size_t room = end - at;
    switch (be16(m)) {
        case 0:
            if (be16(m + 2) > room || room < 6) return "damaged character map";
            break;
        case 6:
            if (room < 10 || 10 + 2 * std::size_t(be16(m + 8)) > room) return "damaged character map";
            break;
        case 4: {
            // The loader's binary search trusts the header's powers of two.
            if (room < 14) return "damaged character map";
            const std::size_t segments = be16(m + 6) / 2;
            std::size_t power = 1, log = 0;
            while (power * 2 <= segments) power *= 2, ++log;
            if (be16(m + 6) % 2 || segments == 0 || be16(m + 8) != 2 * power || be16(m + 10) != log ||
                be16(m + 12) != 2 * (segments - power))
                return "damaged character map";
            if (16 + 8 * segments > room) return "damaged character map";
            for (std::size_t i = 0; i < segments; ++i) {
                const std::size_t last = be16(m + 14 + 2 * i), first = be16(m + 16 + 2 * segments + 2 * i);
                const std::size_t rangeAt = 16 + 6 * segments + 2 * i, range = be16(m + rangeAt);
                if (range == 0 || first > last) continue;
                if (rangeAt + range + 2 * (last - first) + 2 > room) return "damaged character map";
            }
            break;
        }
        case 12:
        case 13:
            if (room < 16 || 16 + 12 * std::uint64_t(be32(m + 12)) > room) return "damaged character map";
            break;
        default: return "unknown character map";
    }
    for (int c = 0; c <= 0xFFFF; ++c) {
        const int g = stbtt_FindGlyphIndex(&info, c);
        if (g < 0 || std::size_t(g) >= glyphs) return "damaged character map";
    }
    return {};
}

}  // namespace

std::string fontFileDamage(const unsigned char* data, std::size_t size) {
    if (size == 0) return "empty";
    // The offset table, and in a collection the header that leads to the first font's.
    if (size < 12) return "cut short";
    if (!fontVersion(be32(data)) && be32(data) != kCollection) return "not a TrueType font";
    if (be32(data) == kCollection && size < 16) return "cut short";
    const int first = stbtt_GetFontOffsetForIndex(data, 0);
    if (first < 0) return "not a TrueType font";
    const std::size_t at = std::size_t(first);
    if (at + 12 > size) return "cut short";
    if (!fontVersion(be32(data + at))) return "not a TrueType font";
    // Every table the font lists lies inside the file: the loader reads them without asking.
    const std::size_t tables = be16(data + at + 4);
    if (at + 12 + tables * 16 > size) return "cut short";
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* record = data + at + 12 + i * 16;
        if (std::uint64_t(be32(record + 8)) + be32(record + 12) > size) return "cut short";
    }
    const Table cmap = findTable(data, at, tables, "cmap"), head = findTable(data, at, tables, "head");
    const Table hhea = findTable(data, at, tables, "hhea"), hmtx = findTable(data, at, tables, "hmtx");
    const Table maxp = findTable(data, at, tables, "maxp"), loca = findTable(data, at, tables, "loca");
    const Table glyf = findTable(data, at, tables, "glyf");
    if (!cmap || !head || !hhea || !hmtx || !maxp) return "not a TrueType font";
    // Outlines in CFF are programs of their own, which the loader runs unchecked.
    if (!glyf) return findTable(data, at, tables, "CFF ") ? "CFF outlines" : "not a TrueType font";
    if (!loca) return "not a TrueType font";
    // The fields the loader reads of the fixed tables, and the metrics of every glyph.
    if (head.size < 54 || maxp.size < 6 || hhea.size < 36) return "damaged metrics";
    const std::size_t glyphs = be16(data + maxp.at + 4), metrics = be16(data + hhea.at + 34);
    const int height = s16(data + hhea.at + 4) - s16(data + hhea.at + 6);
    if (metrics == 0 || metrics > glyphs || hmtx.size < 4 * metrics + 2 * (glyphs - metrics) || height <= 0)
        return "damaged metrics";
    const unsigned format = be16(data + head.at + 50);
    if (format > 1 || loca.size < (glyphs + 1) * (format ? 4 : 2)) return "damaged glyph table";
    if (cmap.size < 4 || cmap.size < 4 + 8 * std::size_t(be16(data + cmap.at + 2))) return "damaged character map";
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, first)) return "not a TrueType font";
    const std::string map = mapDamage(info, data, cmap, glyphs);
    if (!map.empty()) return map;
    return GlyphCheck(data, glyphs, height).check(loca, glyf, format == 1);
}

std::string readFontFile(const std::string& path, std::vector<unsigned char>& bytes) {
    // The largest fonts of a desktop are tens of megabytes.
    constexpr long long kMaxFont = 64ll << 20;
    using varko::hostfile::Read;
    const varko::hostfile::WholeFile f = varko::hostfile::readWhole(path, kMaxFont, bytes);
    switch (f.result) {
        case Read::Ok: return fontFileDamage(bytes.data(), bytes.size());
        case Read::BadSize: return f.size == 0 ? "empty" : "too large";
        case Read::Missing:
        case Read::NotRegular:
        case Read::Short: break;
    }
    return "unreadable";
}
