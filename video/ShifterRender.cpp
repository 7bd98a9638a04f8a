// Bitplanes to pixels: the live line renderer and the window decoders of the frame-end redraw.
#include <algorithm>
#include <cstring>

#include "base/MemoryPort.h"
#include "video/Shifter.h"

namespace {
// Eight pixel indices of one plane byte, each shifted to its plane's bit.
inline u64 spread(u8 b, int plane) { return g_spread[b] << plane; }

inline void store8(u8* dst, u64 v) { std::memcpy(dst, &v, 8); }

// One 16-pixel block from its plane words into the index buffer.
inline void decodeBlock(const u16* words, int planes, u8* dst) {
    u64 hi = 0, lo = 0;
    for (int p = 0; p < planes; ++p) {
        hi |= spread(u8(words[p] >> 8), p);
        lo |= spread(u8(words[p]), p);
    }
    store8(dst, hi);
    store8(dst + 8, lo);
}

// Whole 16-pixel blocks straight from the plane bytes: byte 2p is plane p's left half, 2p + 1 its right.
template <int Planes> void decodeBlocksFromBytes(const u8* src, int blocks, u8* dst) {
    for (int b = 0; b < blocks; ++b, src += 2 * Planes, dst += 16) {
        u64 hi = 0, lo = 0;
        for (int p = 0; p < Planes; ++p) {
            hi |= spread(src[2 * p], p);
            lo |= spread(src[2 * p + 1], p);
        }
        store8(dst, hi);
        store8(dst + 8, lo);
    }
}
}  // namespace

int Shifter::scrollCounterAdvance() const {
    if (hscroll_ == 0) return 0;
    if (frameHigh()) return 2;
    if (!hscrollPrefetch_) return 0;
    return (frameShiftMode_ & 3) == 1 ? 4 : 8;
}

int Shifter::decodeLineIndices(int line, u8* buffer) const {
    const int mode = frameShiftMode_ & 3;
    const bool high = mode == 2;
    const int s = hscroll_;
    u32 addr = 0;
    if (line == vcLineY_) {
        addr = u32(vcLineAddr_);
    } else {
        const int stride = (high ? 80 : 160) + 2 * lineOffset_ + scrollCounterAdvance();
        addr = u32(frameBase_ + line * stride);
    }
    const int planes = high ? 1 : mode == 1 ? 2 : 4;
    int blocks = (mode == 1 || high) ? 40 : 20;
    int pos = 0;
    if (s != 0 && (high || hscrollPrefetch_)) ++blocks;
    else if (s != 0) pos = 16;
    u16 words[4 * 41];   // the line's words, taken in one call
    bus_.readWords(addr, words, blocks * planes);
    for (int b = 0; b < blocks; ++b) decodeBlock(words + b * planes, planes, buffer + pos + 16 * b);
    if (pos) std::memset(buffer, 0, size_t(s + 16));
    return s;
}

void Shifter::renderLine(int line) {
    if (line < 0 || line >= visibleLines_) return;
    while (vcLineY_ < line) endVideoLine();
    alignas(8) u8 idx[656 + 16];
    const int s = decodeLineIndices(line, idx);
    const int row = line + topBorder_;
    if (row >= fbHeight_) return;
    u32* out = &framebuffer_[size_t(row) * fbWidth_];
    const int mode = frameShiftMode_ & 3;
    if (mode == 2) {
        // Monochrome: colour 0's low bit set means black pixels on white.
        const u8 inverse = (palette_[0] & 0x777) == 0 ? 1 : 0;
        for (int x = 0; x < 640 && x < fbWidth_; ++x) out[x] = (idx[x + s] & 1) == inverse ? 0xFFFFFFFFu : 0xFF000000u;
        return;
    }
    u32 argb[16];
    for (int i = 0; i < 16; ++i) argb[i] = stColorToArgb(palette_[i]);
    // Locals, so that the stores into the row need not reload the geometry.
    const int fbWidth = fbWidth_, leftBorder = leftBorder_;
    const int width = std::min(mode == 1 ? 640 : 320, fbWidth - leftBorder);
    u32* pic = out + leftBorder;
    const u8* src = idx + s;
    int x = 0;
    // Eight indices a load: a gather the compiler would vectorise is slower than plain look-ups.
    for (; x + 8 <= width; x += 8) {
        u64 v;
        std::memcpy(&v, src + x, 8);
        for (int k = 0; k < 8; ++k) pic[x + k] = argb[(v >> (8 * k)) & 15];
    }
    for (; x < width; ++x) pic[x] = argb[src[x] & 15];
    if (mode != 0) return;
    fillArgb(out, size_t(leftBorder), stColorToArgb(borderColor_));
    if (leftBorder + 320 < fbWidth) fillArgb(out + leftBorder + 320, size_t(fbWidth - leftBorder - 320), argb[0]);
    borderColor_ = palette_[0];
}

int Shifter::decodeWindowIndices(u32 address, int nPix, u8* buffer, bool mediumLine, int scroll, bool prefetch) const {
    const int planes = ((frameShiftMode_ & 3) == 1 || mediumLine) ? 2 : 4;
    int blocks = nPix > 0 ? (nPix + 15) / 16 : 0;
    int pos = 0;
    if (scroll != 0 && prefetch) blocks += nPix > 0 ? 1 : 0;
    else if (scroll != 0) pos = 16;
    u16 words[4];
    for (int b = 0; b < blocks; ++b) {
        for (int p = 0; p < planes; ++p) words[p] = bus_.read16((address + 2 * p) & 0xFFFFFF);
        decodeBlock(words, planes, buffer + pos + 16 * b);
        address += 2 * planes;
    }
    if (pos) std::memset(buffer, 0, size_t(scroll + 16));
    return scroll;
}

int Shifter::decodeWindowIndicesFromBytes(const u8* bytes, int length, int nPix, u8* buffer, bool mediumLine,
                                          int scroll, bool prefetch) const {
    const int planes = ((frameShiftMode_ & 3) == 1 || mediumLine) ? 2 : 4;
    int blocks = nPix > 0 ? (nPix + 15) / 16 : 0;
    int pos = 0;
    if (scroll != 0 && prefetch) blocks += nPix > 0 ? 1 : 0;
    else if (scroll != 0) pos = 16;
    // Bytes past the valid length read as 0, so a short snapshot never reads beyond its row.
    auto byteAt = [&](int i) -> u8 { return i < length ? bytes[i] : 0; };
    u16 words[4];
    // The blocks that lie wholly inside the valid length need no test per byte.
    const int whole = std::min(blocks, std::max(length, 0) / (2 * planes));
    if (planes == 4) decodeBlocksFromBytes<4>(bytes, whole, buffer + pos);
    else decodeBlocksFromBytes<2>(bytes, whole, buffer + pos);
    int off = 2 * planes * whole;
    for (int b = whole; b < blocks; ++b) {
        for (int p = 0; p < planes; ++p) words[p] = u16(byteAt(off + 2 * p) << 8 | byteAt(off + 2 * p + 1));
        decodeBlock(words, planes, buffer + pos + 16 * b);
        off += 2 * planes;
    }
    if (pos) std::memset(buffer, 0, size_t(scroll + 16));
    return scroll;
}
