#include "app/FontFile.h"

#include <cstdint>

#include "config/HostFile.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace {

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

constexpr std::uint32_t kCollection = 0x74746366u;  // "ttcf"

// The version word a font's offset table begins with: TrueType, Apple's TrueType and Type 1
// wrappings, or OpenType with CFF outlines.
bool fontVersion(std::uint32_t v) {
    return v == 0x00010000u || v == 0x31000000u || v == 0x74727565u || v == 0x74797031u || v == 0x4F54544Fu;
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
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, first)) return "not a TrueType font";
    return {};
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
