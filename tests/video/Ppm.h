/*
 * Writing drops the alpha byte and reading sets it to 0xFF, so only opaque pixels survive a round
 * trip unchanged.
 */
#pragma once
// Binary PPM ("P6") of an ARGB framebuffer, for reference pictures kept beside the tests.
#include <cstdio>
#include <string>
#include <vector>

#include "base/Types.h"

inline bool writePpm(const std::string& path, const std::vector<u32>& pixels, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<u8> rgb;
    rgb.reserve(size_t(w) * h * 3);
    for (u32 p : pixels) rgb.insert(rgb.end(), {u8(p >> 16), u8(p >> 8), u8(p)});
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // The close comes first so that it happens even after a short write; its result counts because
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

inline bool readPpm(const std::string& path, std::vector<u32>& pixels, int& w, int& h) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    // fgetc takes exactly one separator byte, since pixel data may itself begin with a blank. The
    // 4096 limits bound the allocation below.
    const bool header = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 && h > 0 &&
                        w <= 4096 && h <= 4096 && std::fgetc(f) != EOF;
    std::vector<u8> rgb(header ? size_t(w) * h * 3 : 0);
    const bool ok = header && std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    std::fclose(f);
    if (!ok) return false;
    pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | u32(rgb[3 * i]) << 16 | u32(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}
