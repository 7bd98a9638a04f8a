// Draws the keyboard window's picture at build time from the window's own table of keys, so that
// every clickable rectangle is a key cap on the picture and every cap is clickable:
//   varko_keyboard_picture <label font .ttf> <out.png>
// The picture is 655 pixels high, the rows the table's fractions were measured on, and as wide as
// the window's first size shows it whole.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/KeyboardKeys.h"

namespace {

constexpr int kWidth = 2200, kHeight = 655;

struct Rgb {
    float r, g, b;
};

struct Canvas {
    std::vector<float> px = std::vector<float>(std::size_t(kWidth) * kHeight * 4, 0.0f);   // RGBA, 0-255

    // Lays colour c over the pixel with the given opacity.
    void blend(int x, int y, Rgb c, float alpha) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || alpha <= 0.0f) return;
        float* p = &px[(std::size_t(y) * kWidth + x) * 4];
        const float a = std::min(alpha, 1.0f), under = p[3] / 255.0f, out = a + under * (1.0f - a);
        const float mix[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i) p[i] = (mix[i] * a + p[i] * under * (1.0f - a)) / out;
        p[3] = out * 255.0f;
    }

    // A rectangle with rounded corners, its edges smoothed, shaded from `top` to `bottom`.
    void roundRect(float x0, float y0, float x1, float y1, float radius, Rgb top, Rgb bottom, float alpha = 1.0f) {
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
        radius = std::min({radius, hx, hy});
        for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
            for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
                const float qx = std::fabs(x + 0.5f - cx) - (hx - radius), qy = std::fabs(y + 0.5f - cy) - (hy - radius);
                const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
                const float coverage = std::clamp(0.5f - (outside - radius), 0.0f, 1.0f);
                const float t = std::clamp((y + 0.5f - y0) / (y1 - y0), 0.0f, 1.0f);
                blend(x, y, {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                             top.b + (bottom.b - top.b) * t},
                      coverage * alpha);
            }
    }

    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out(px.size());
        for (std::size_t i = 0; i < px.size(); ++i) out[i] = (unsigned char)std::lround(std::clamp(px[i], 0.0f, 255.0f));
        return out;
    }
};

std::vector<unsigned> codePoints(const std::string& s) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | ((unsigned char)s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

struct Font {
    stbtt_fontinfo info{};
    std::vector<unsigned char> data;

    float width(const std::string& text, float scale) const {
        float w = 0;
        const std::vector<unsigned> cps = codePoints(text);
        for (std::size_t i = 0; i < cps.size(); ++i) {
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&info, int(cps[i]), &advance, &bearing);
            w += advance * scale;
            if (i + 1 < cps.size()) w += stbtt_GetCodepointKernAdvance(&info, int(cps[i]), int(cps[i + 1])) * scale;
        }
        return w;
    }

    void draw(Canvas& c, const std::string& text, float x, float baseline, float scale, Rgb colour) const {
        const std::vector<unsigned> cps = codePoints(text);
        for (std::size_t i = 0; i < cps.size(); ++i) {
            const int cp = int(cps[i]);
            const float shift = x - std::floor(x);
            int w = 0, h = 0, xoff = 0, yoff = 0;
            unsigned char* glyph =
                stbtt_GetCodepointBitmapSubpixel(&info, scale, scale, shift, 0.0f, cp, &w, &h, &xoff, &yoff);
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx)
                    c.blend(int(std::floor(x)) + xoff + gx, int(std::lround(baseline)) + yoff + gy, colour,
                            glyph[gy * w + gx] / 255.0f);
            stbtt_FreeBitmap(glyph, nullptr);
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&info, cp, &advance, &bearing);
            x += advance * scale;
            if (i + 1 < cps.size()) x += stbtt_GetCodepointKernAdvance(&info, cp, int(cps[i + 1])) * scale;
        }
    }
};

// What the cap says: the table's label without its tooltip words, arrows for the cursor keys, and
// the two-line caps of the ST where a word does not fit.
std::string capLabel(const KeyboardKey& k) {
    std::string l = k.label;
    const std::string keypad = " (keypad)";
    if (l.size() > keypad.size() && l.compare(l.size() - keypad.size(), keypad.size(), keypad) == 0)
        l.resize(l.size() - keypad.size());
    if (l.rfind("Shift", 0) == 0) return "Shift";
    if (l == "Up") return "\xE2\x86\x91";
    if (l == "Down") return "\xE2\x86\x93";
    if (l == "Left") return "\xE2\x86\x90";
    if (l == "Right") return "\xE2\x86\x92";
    if (l == "Clr/Home") return "Clr\nHome";
    if (l == "CapsLock") return "Caps\nLock";
    if (l == "`~") return "~\n`";
    if (l == "Space") return "";
    return l;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char ch : text)
        if (ch == '\n') out.emplace_back();
        else out.back() += ch;
    return out;
}

// One cap per key: the rectangles of one key (the space bar has two) make one cap.
struct Cap {
    float x0, y0, x1, y1;
    const KeyboardKey* key;
};

std::vector<Cap> caps() {
    std::vector<Cap> out;
    for (const KeyboardKey& k : kKeys) {
        const float x0 = k.x0 * kWidth, y0 = k.y0 * kHeight, x1 = k.x1 * kWidth, y1 = k.y1 * kHeight;
        auto same = std::find_if(out.begin(), out.end(), [&](const Cap& c) { return c.key->scancode == k.scancode; });
        if (same == out.end()) {
            out.push_back({x0, y0, x1, y1, &k});
            continue;
        }
        same->x0 = std::min(same->x0, x0), same->y0 = std::min(same->y0, y0);
        same->x1 = std::max(same->x1, x1), same->y1 = std::max(same->y1, y1);
    }
    return out;
}

// The recesses of the case the keys sit in: the function keys, the main block, the cursor block
// and the keypad, each around its keys.
std::vector<Cap> blocks() {
    std::vector<Cap> out(4, Cap{1e9f, 1e9f, -1e9f, -1e9f, nullptr});
    for (const Cap& c : caps()) {
        const float fx = c.x0 / kWidth, fy = c.y1 / kHeight;
        Cap& b = out[fy < 0.25f ? 0 : fx < 0.675f ? 1 : fx < 0.81f ? 2 : 3];
        b.x0 = std::min(b.x0, c.x0), b.y0 = std::min(b.y0, c.y0), b.x1 = std::max(b.x1, c.x1), b.y1 = std::max(b.y1, c.y1);
    }
    return out;
}

void drawCap(Canvas& canvas, const Font& font, const Cap& c) {
    const std::string label = capLabel(*c.key);
    const std::vector<unsigned> cps = codePoints(label);
    const bool word = cps.size() > 1 && label[0] != 'F';
    const bool arrow = cps.size() == 1 && cps[0] >= 0x2190;
    const bool dark = word || arrow;
    const float x0 = c.x0 + 2, y0 = c.y0 + 2, x1 = c.x1 - 2, y1 = c.y1 - 2;
    canvas.roundRect(x0 - 1, y0 + 1, x1 + 1, y1 + 4, 9, {0, 0, 0}, {0, 0, 0}, 0.35f);   // shadow in the recess
    const Rgb skirtTop = dark ? Rgb{150, 146, 138} : Rgb{176, 172, 163};
    const Rgb skirtBottom = dark ? Rgb{118, 115, 108} : Rgb{140, 137, 129};
    canvas.roundRect(x0, y0, x1, y1, 8, skirtTop, skirtBottom);
    const float side = std::min(6.0f, (x1 - x0) * 0.06f);   // narrow caps keep room for their word
    const float fx0 = x0 + side, fy0 = y0 + 3, fx1 = x1 - side, fy1 = y1 - 10;
    const Rgb faceTop = dark ? Rgb{204, 200, 191} : Rgb{240, 237, 229};
    const Rgb faceBottom = dark ? Rgb{190, 186, 177} : Rgb{224, 221, 212};
    canvas.roundRect(fx0, fy0, fx1, fy1, 6, faceTop, faceBottom);
    if (label.empty()) return;

    const std::vector<std::string> rows = lines(label);
    int capTop = 0, unused = 0;
    stbtt_GetCodepointBox(&font.info, 'H', &unused, &unused, &unused, &capTop);
    // The largest size that fits the face, from a letter cap's size down.
    float px = cps.size() == 1 ? 32.0f : 24.0f;
    float scale = 0, capH = 0, lineStep = 0;
    for (;; px -= 0.5f) {
        scale = stbtt_ScaleForPixelHeight(&font.info, px);
        capH = capTop * scale;
        lineStep = px * 0.95f;
        float widest = 0;
        for (const std::string& r : rows) widest = std::max(widest, font.width(r, scale));
        const float tall = capH + (rows.size() - 1) * lineStep;
        if (px <= 9.0f || (widest <= fx1 - fx0 - 6 && tall <= fy1 - fy0 - 8)) break;
    }
    const float tall = capH + (rows.size() - 1) * lineStep;
    float baseline = (fy0 + fy1) / 2 - tall / 2 + capH;
    for (const std::string& r : rows) {
        font.draw(canvas, r, (fx0 + fx1) / 2 - font.width(r, scale) / 2, baseline, scale, {48, 47, 50});
        baseline += lineStep;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <label font .ttf> <out.png>\n", argv[0]);
        return 2;
    }
    Font font;
    std::ifstream in(argv[1], std::ios::binary);
    font.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (font.data.empty() || !stbtt_InitFont(&font.info, font.data.data(), stbtt_GetFontOffsetForIndex(font.data.data(), 0))) {
        std::fprintf(stderr, "[keyboard] cannot read the font %s\n", argv[1]);
        return 1;
    }
    Canvas canvas;
    // The case: a light grey shell with a darker rim; outside its rounded corners the picture is clear.
    canvas.roundRect(2, 2, kWidth - 2, kHeight - 2, 30, {160, 156, 147}, {128, 125, 117});
    canvas.roundRect(6, 5, kWidth - 6, kHeight - 9, 27, {218, 214, 203}, {196, 192, 181});
    for (const Cap& b : blocks()) canvas.roundRect(b.x0 - 7, b.y0 - 7, b.x1 + 7, b.y1 + 7, 10, {92, 90, 86}, {110, 107, 101});
    for (const Cap& c : caps()) drawCap(canvas, font, c);
    const std::vector<unsigned char> png = canvas.bytes();
    if (!stbi_write_png(argv[2], kWidth, kHeight, 4, png.data(), kWidth * 4)) {
        std::fprintf(stderr, "[keyboard] cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
