#pragma once
// A TrueType font of four glyphs made byte by byte, for the font check's tests and the fuzz
// seeds: an empty glyph 0, a square (its flags repeated), two contours of which the first starts
// off the curve (short coordinates), and a composite of the two, one part placed by word offsets,
// the other by byte offsets and scaled. Its character map (format 4, one Unicode subtable) gives
// 'A' to 'C' by deltas and U+F0C7, in the icon block, through its glyph array. `at` tells where
// each table begins, so that a test can damage one field.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varko_test {

struct TinyFont {
    std::string bytes;
    std::map<std::string, std::size_t> at;   // by table tag
    std::map<int, std::size_t> glyph;        // each glyph's first byte, by glyph

    void put16(std::size_t where, unsigned v) {
        bytes[where] = char(v >> 8);
        bytes[where + 1] = char(v);
    }
    void put32(std::size_t where, std::uint32_t v) {
        put16(where, v >> 16);
        put16(where + 2, v & 0xFFFF);
    }

    TinyFont() {
        using Bytes = std::vector<unsigned char>;
        const auto w16 = [](Bytes& b, unsigned v) { b.push_back(std::uint8_t(v >> 8)), b.push_back(std::uint8_t(v)); };
        const auto w32 = [&](Bytes& b, std::uint32_t v) { w16(b, v >> 16), w16(b, v & 0xFFFF); };
        const auto box = [&](Bytes& b, int contours, int x0, int y0, int x1, int y1) {
            for (int v : {contours, x0, y0, x1, y1}) w16(b, unsigned(v) & 0xFFFF);
        };
        Bytes square, pair, both;
        box(square, 1, 100, 0, 500, 700);
        w16(square, 3), w16(square, 0);                   // end point 3, no instructions
        square.insert(square.end(), {0x09, 3});           // on the curve, three more alike
        for (int dx : {100, 400, 0, -400}) w16(square, unsigned(dx) & 0xFFFF);
        for (int dy : {0, 0, 700, 0}) w16(square, unsigned(dy) & 0xFFFF);
        box(pair, 2, 0, 0, 400, 400);
        w16(pair, 1), w16(pair, 2), w16(pair, 0);         // contours 0-1 and 2
        pair.insert(pair.end(), {0x00, 0x13, 0x13});      // off, then on with short positive x
        w16(pair, 0), pair.push_back(200), pair.push_back(200);
        for (int dy : {200, 200, -400}) w16(pair, unsigned(dy) & 0xFFFF);
        box(both, -1, 100, 0, 600, 700);
        w16(both, 0x0023), w16(both, 1), w16(both, 0), w16(both, 0);   // words, offsets, more
        w16(both, 0x000A), w16(both, 2), both.push_back(100), both.push_back(0), w16(both, 0x4000);
        const Bytes* glyphs[] = {&square, &pair, &both};
        Bytes glyf, loca;
        w32(loca, 0), w32(loca, 0);
        for (const Bytes* g : glyphs) {
            glyph[int(glyph.size()) + 1] = glyf.size();
            glyf.insert(glyf.end(), g->begin(), g->end());
            while (glyf.size() % 4) glyf.push_back(0);
            w32(loca, std::uint32_t(glyf.size()));
        }
        Bytes head(54, 0), hhea(36, 0), maxp, hmtx, cmap;
        const auto set16 = [](Bytes& b, std::size_t where, unsigned v) {
            b[where] = std::uint8_t(v >> 8), b[where + 1] = std::uint8_t(v);
        };
        set16(head, 0, 1), set16(head, 12, 0x5F0F), set16(head, 14, 0x3CF5), set16(head, 18, 1000);
        set16(head, 40, 600), set16(head, 42, 700), set16(head, 50, 1);   // long glyph places
        set16(hhea, 0, 1), set16(hhea, 4, 800), set16(hhea, 6, unsigned(-200) & 0xFFFF), set16(hhea, 34, 4);
        w32(maxp, 0x00005000), w16(maxp, 4);
        for (int g = 0; g < 4; ++g) w16(hmtx, 600), w16(hmtx, 0);
        w16(cmap, 0), w16(cmap, 1), w16(cmap, 3), w16(cmap, 1), w32(cmap, 12);
        w16(cmap, 4), w16(cmap, 16 + 8 * 3 + 2), w16(cmap, 0);
        w16(cmap, 6), w16(cmap, 4), w16(cmap, 1), w16(cmap, 2);   // 3 segments: 2 * 2, 1, 2 * 3 - 4
        for (unsigned v : {0x43u, 0xF0C7u, 0xFFFFu}) w16(cmap, v);
        w16(cmap, 0);
        for (unsigned v : {0x41u, 0xF0C7u, 0xFFFFu}) w16(cmap, v);
        for (unsigned v : {(1u - 0x41u) & 0xFFFF, 0u, 1u}) w16(cmap, v);
        for (unsigned v : {0u, 4u, 0u}) w16(cmap, v);
        w16(cmap, 1);                                              // U+F0C7: the square
        const std::pair<const char*, const Bytes*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                               {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                               {"maxp", &maxp}};
        Bytes font;
        w32(font, 0x00010000), w16(font, 7), w16(font, 64), w16(font, 2), w16(font, 48);
        std::size_t offset = 12 + 7 * 16;
        for (const auto& [tag, table] : tables) {
            font.insert(font.end(), tag, tag + 4);
            w32(font, 0), w32(font, std::uint32_t(offset)), w32(font, std::uint32_t(table->size()));
            at[tag] = offset;
            offset += (table->size() + 3) / 4 * 4;
        }
        for (const auto& [tag, table] : tables) {
            font.insert(font.end(), table->begin(), table->end());
            while (font.size() % 4) font.push_back(0);
        }
        for (auto& [g, where] : glyph) where += at["glyf"];
        bytes.assign(font.begin(), font.end());
    }
};

}  // namespace varko_test
