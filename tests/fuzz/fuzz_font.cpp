// The UI's font check: any bytes are judged without a fault, and a font it passes goes through
// the UI library's own glyph loader as the library drives it (its code, its assertions): every
// code point the UI can ask for found in the map, and every glyph of the font measured at the
// sizes the UI draws text and icons at, its bitmap one the atlas can hold, and rasterized.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FontFile.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_assert(x)                                                         \
    do {                                                                        \
        if (!(x)) {                                                             \
            std::fprintf(stderr, "fuzz: the glyph loader's assertion %s\n", #x); \
            std::abort();                                                       \
        }                                                                       \
    } while (0)
#include <imstb_truetype.h>

namespace {

void fault(const char* what) {
    std::fprintf(stderr, "fuzz: a font the check passed %s\n", what);
    std::abort();
}

// One size the UI draws at: pixels per font height, the horizontal oversampling the library
// picks for it, and the screen's pixels to the point.
struct Size {
    float pixels;
    int oversample;
    float density;
};
// Text at 15 pixels, icons at 13 (snapped to whole pixels), the kiosk menu's largest text on a
// dense screen.
constexpr Size kSizes[] = {{15.0f, 2, 1.0f}, {13.0f, 1, 1.0f}, {47.0f, 1, 4.0f}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own size, so that a read past the end shows.
    const std::vector<unsigned char> bytes(data, data + size);
    if (!fontFileDamage(bytes.data(), bytes.size()).empty()) return 0;
    stbtt_fontinfo info;
    const int at = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (at < 0 || !stbtt_InitFont(&info, bytes.data(), at)) fault("is refused by the loader");
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float unit = stbtt_ScaleForPixelHeight(&info, 1.0f);
    for (int c = 1; c <= 0xFFFF; ++c) {
        const int g = stbtt_FindGlyphIndex(&info, c);
        if (g < 0 || g >= info.numGlyphs) fault("maps a code point past its glyphs");
    }
    std::vector<unsigned char> bitmap;
    for (int g = 0; g < info.numGlyphs; ++g) {
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&info, g, &advance, &bearing);
        // Every size's bitmap is measured; the outline is rasterized at the text's size, which
        // keeps a run of a whole font short.
        for (const Size& s : kSizes) {
            const float sx = unit * s.pixels * s.density * float(s.oversample), sy = unit * s.pixels * s.density;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphBitmapBoxSubpixel(&info, g, sx, sy, 0, 0, &x0, &y0, &x1, &y1);
            if (x0 == x1 || y0 == y1) continue;
            const long w = long(x1) - x0 + s.oversample - 1, h = long(y1) - y0;
            if (w <= 0 || h <= 0 || w > 8192 || h > 8192) fault("has a glyph the atlas cannot hold");
            if (&s != &kSizes[0]) continue;
            bitmap.assign(std::size_t(w * h), 0);
            float subX = 0, subY = 0;
            stbtt_MakeGlyphBitmapSubpixelPrefilter(&info, bitmap.data(), int(w), int(h), int(w), sx, sy, 0, 0,
                                                   s.oversample, 1, &subX, &subY, g);
        }
    }
    return 0;
}
