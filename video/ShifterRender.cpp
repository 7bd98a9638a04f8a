// Bitplanes to pixels: the live line renderer and the window decoders of the frame-end redraw.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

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

int Shifter::fetchLine_(int line, u16* words, bool& lead) const {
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
    lead = false;
    if (s != 0 && (high || hscrollPrefetch_)) ++blocks;
    else if (s != 0) lead = true;
    bus_.readWords(addr, words, blocks * planes);
    return blocks;
}

int Shifter::decodeLineIndices(int line, u8* buffer) const {
    const int mode = frameShiftMode_ & 3;
    const int planes = mode == 2 ? 1 : mode == 1 ? 2 : 4;
    u16 words[4 * 41];
    bool lead = false;
    const int blocks = fetchLine_(line, words, lead);
    const int pos = lead ? 16 : 0;
    for (int b = 0; b < blocks; ++b) decodeBlock(words + b * planes, planes, buffer + pos + 16 * b);
    if (lead) std::memset(buffer, 0, size_t(hscroll_ + 16));
    return hscroll_;
}

namespace {
// A scrolled line as plain blocks: block j of the picture takes the last 16 - s pixels of fetched
// block j and the first s of block j + 1. Without the prefetch a blank block leads and the first
// s pixels of the first fetched block stay blank.
void scrollWords(const u16* fetched, int planes, int blocks, int s, bool lead, u16* out) {
    u16 stream[4 * 42];
    const int n = planes * (blocks + 1);
    if (lead) {
        std::fill(stream, stream + planes, u16(0));
        std::copy(fetched, fetched + planes * blocks, stream + planes);
        for (int p = 0; p < planes; ++p) stream[planes + p] &= u16(0xFFFF >> s);
    } else {
        std::copy(fetched, fetched + n, stream);
    }
    for (int i = 0; i < planes * blocks; ++i) out[i] = u16(stream[i] << s | stream[i + planes] >> (16 - s));
}

// Pixel k of a plane byte (bit 7 - k) moved to bit 4k: four planes OR-ed together give eight
// 4-bit indices, two pixels a byte.
constexpr std::array<u32, 256> makeNibbles() {
    std::array<u32, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v & (0x80 >> k)) t[size_t(v)] |= u32(1) << (4 * k);
    return t;
}
// The same to bit 2k: two planes give eight 2-bit indices, four pixels a byte.
constexpr std::array<u16, 256> makeCrumbs() {
    std::array<u16, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v & (0x80 >> k)) t[size_t(v)] = u16(t[size_t(v)] | 1 << (2 * k));
    return t;
}
// Four monochrome pixels by their four bits, leftmost the highest: a clear bit is white.
constexpr std::array<std::array<u32, 4>, 16> makeMono() {
    std::array<std::array<u32, 4>, 16> t{};
    for (int v = 0; v < 16; ++v)
        for (int k = 0; k < 4; ++k) t[size_t(v)][size_t(k)] = (v & (8 >> k)) ? 0xFF000000u : 0xFFFFFFFFu;
    return t;
}
constexpr std::array<u32, 256> kNibbles = makeNibbles();
constexpr std::array<u16, 256> kCrumbs = makeCrumbs();
constexpr std::array<std::array<u32, 4>, 16> kMono = makeMono();

// Eight low-resolution pixels from the four plane bytes of their half block.
inline void lowHalf(u8 b0, u8 b1, u8 b2, u8 b3, const u32 (*pairs)[2], u32* dst) {
    const u32 v = kNibbles[b0] | kNibbles[b1] << 1 | kNibbles[b2] << 2 | kNibbles[b3] << 3;
    for (int j = 0; j < 4; ++j) std::memcpy(dst + 2 * j, pairs[(v >> (8 * j)) & 0xFF], 8);
}

inline void lowBlock(const u16* w, const u32 (*pairs)[2], u32* dst) {
    lowHalf(u8(w[0] >> 8), u8(w[1] >> 8), u8(w[2] >> 8), u8(w[3] >> 8), pairs, dst);
    lowHalf(u8(w[0]), u8(w[1]), u8(w[2]), u8(w[3]), pairs, dst + 8);
}

inline void mediumBlock(const u16* w, const u32 (*quads)[4], u32* dst) {
    const u32 hi = u32(kCrumbs[w[0] >> 8] | kCrumbs[w[1] >> 8] << 1);
    const u32 lo = u32(kCrumbs[w[0] & 0xFF] | kCrumbs[w[1] & 0xFF] << 1);
    std::memcpy(dst, quads[hi & 0xFF], 16);
    std::memcpy(dst + 4, quads[hi >> 8], 16);
    std::memcpy(dst + 8, quads[lo & 0xFF], 16);
    std::memcpy(dst + 12, quads[lo >> 8], 16);
}

inline void monoBlock(const u16* w, u16 invert, u32* dst) {
    const u16 v = u16(*w ^ invert);
    for (int q = 0; q < 4; ++q) std::memcpy(dst + 4 * q, kMono[(v >> (12 - 4 * q)) & 15].data(), 16);
}

// `width` pixels, block after block; a last part block goes through a scratch block. With
// `Repeats`, a block whose plane words are those of the block before (a fill, a pattern, a blank
// stretch) copies that block's pixels.
template <int Planes, bool Repeats, class Block> void drawBlocks(const u16* words, int width, u32* dst, Block block) {
    using Key = std::conditional_t<Planes == 4, u64, std::conditional_t<Planes == 2, u32, u16>>;
    auto keyAt = [&](int b) {
        Key key;
        std::memcpy(&key, words + Planes * b, sizeof key);
        return key;
    };
    const int blocks = std::max(width, 0) / 16;
    if (blocks > 0) block(words, dst);
    [[maybe_unused]] Key last = keyAt(0);
    for (int b = 1; b < blocks; ++b) {
        if constexpr (Repeats) {
            const Key key = keyAt(b);
            if (key == last) {
                std::memcpy(dst + 16 * b, dst + 16 * (b - 1), 16 * sizeof(u32));
                continue;
            }
            last = key;
        }
        block(words + Planes * b, dst + 16 * b);
    }
    if (16 * blocks < width) {
        u32 part[16];
        block(words + Planes * blocks, part);
        std::copy(part, part + (width - 16 * blocks), dst + 16 * blocks);
    }
}

// The first n palette words equal, 8 bytes a compare.
template <int N> bool samePalette(const u16* a, const u16* b) {
    u64 diff = 0;
    for (int i = 0; i < N; i += 4) {
        u64 x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}
}  // namespace

// Only the entries of the registers that changed since the line before are rewritten.
void Shifter::lowColours_() {
    if (samePalette<16>(palette_, lowKey_)) return;
    for (int i = 0; i < 16; ++i) {
        if (palette_[i] == lowKey_[i]) continue;
        lowKey_[i] = palette_[i];
        const u32 c = stColorToArgb(palette_[i]);
        lowArgb_[i] = c;
        for (int j = 0; j < 16; ++j) pairArgb_[i | j << 4][0] = c, pairArgb_[j | i << 4][1] = c;
    }
}

// Four colours make every entry: the whole table is rebuilt.
void Shifter::mediumColours_() {
    if (samePalette<4>(palette_, mediumKey_)) return;
    u32 argb[4];
    for (int i = 0; i < 4; ++i) mediumKey_[i] = palette_[i], argb[i] = stColorToArgb(palette_[i]);
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 4; ++k) quadArgb_[v][k] = argb[(v >> (2 * k)) & 3];
}

inline void Shifter::drawRow_(int row, const u16* fetched, int fetchedBlocks, bool lead, int s) {
    u32* out = &framebuffer_[size_t(row) * fbWidth_];
    const int mode = frameShiftMode_ & 3;
    const int planes = mode == 2 ? 1 : mode == 1 ? 2 : 4;
    // The picture's blocks start at its first pixel: a scrolled line is realigned first.
    u16 aligned[4 * 40];
    const u16* words = fetched;
    if (s != 0) {
        scrollWords(fetched, planes, fetchedBlocks - (lead ? 0 : 1), s, lead, aligned);
        words = aligned;
    }
    if (mode == 2) {
        // Monochrome: colour 0's low bit set means black pixels on white.
        const u16 invert = (palette_[0] & 0x777) == 0 ? 0xFFFF : 0;
        const int width = std::min(640, fbWidth_);
        drawBlocks<1, false>(words, width, out, [&](const u16* w, u32* d) { monoBlock(w, invert, d); });
        return;
    }
    // Locals, so that the stores into the row need not reload the geometry.
    const int fbWidth = fbWidth_, leftBorder = leftBorder_;
    const int width = std::min(mode == 1 ? 640 : 320, fbWidth - leftBorder);
    u32* pic = out + leftBorder;
    if (mode == 1) {
        mediumColours_();
        drawBlocks<2, true>(words, width, pic, [&](const u16* w, u32* d) { mediumBlock(w, quadArgb_, d); });
        return;
    }
    lowColours_();
    drawBlocks<4, true>(words, width, pic, [&](const u16* w, u32* d) { lowBlock(w, pairArgb_, d); });
    if (mode != 0) return;
    // The standard 48-column borders in stores of a size known here.
    auto border = [](u32* p, int n, u32 argb) {
        if (n != 48) return fillArgb(p, size_t(n), argb);
        for (int k = 0; k < 48; ++k) p[k] = argb;
    };
    border(out, std::min(leftBorder, fbWidth), stColorToArgb(borderColor_));
    if (leftBorder + 320 < fbWidth) border(out + leftBorder + 320, fbWidth - leftBorder - 320, lowArgb_[0]);
    borderColor_ = palette_[0];
}

bool Shifter::rowFromCache_(int row, const u8* key, size_t n) {
    const size_t w = size_t(fbWidth_);
    if (rowCacheWidth_ != fbWidth_ || rowKeyLen_.size() != size_t(fbHeight_)) {
        rowCacheWidth_ = fbWidth_;
        rowKeyLen_.assign(size_t(fbHeight_), 0);
        rowKeys_.resize(size_t(fbHeight_) * kRowKeyMax);
        rowPixels_.resize(size_t(fbHeight_) * w);
    }
    if (rowKeyLen_[size_t(row)] != n || std::memcmp(&rowKeys_[size_t(row) * kRowKeyMax], key, n) != 0) return false;
    std::memcpy(&framebuffer_[size_t(row) * w], &rowPixels_[size_t(row) * w], w * sizeof(u32));
    return true;
}

void Shifter::rowToCache_(int row, const u8* key, size_t n) {
    const size_t w = size_t(fbWidth_);
    std::memcpy(&rowKeys_[size_t(row) * kRowKeyMax], key, n);
    rowKeyLen_[size_t(row)] = u16(n);
    std::memcpy(&rowPixels_[size_t(row) * w], &framebuffer_[size_t(row) * w], w * sizeof(u32));
}


void Shifter::drawRowCached_(int row, const u16* fetched, int fetchedBlocks, bool lead, int scroll) {
    const int mode = frameShiftMode_ & 3;
    // Only a row the drawing covers from end to end may be copied whole.
    const bool whole = mode == 0   ? leftBorder_ + 320 <= fbWidth_
                       : mode == 2 ? fbWidth_ <= 640
                                   : leftBorder_ == 0 && fbWidth_ <= (mode == 1 ? 640 : 320);
    if (!whole) return drawRow_(row, fetched, fetchedBlocks, lead, scroll);
    const int planes = mode == 2 ? 1 : mode == 1 ? 2 : 4;
    RowKey key;
    key.value(u8(0));   // the line renderer's key
    key.value(u8(mode));
    key.value(u8(scroll));
    key.value(u8(lead));
    key.value(i32(fetchedBlocks));
    key.value(i32(leftBorder_));
    key.value(borderColor_);
    key.put(palette_, sizeof palette_);
    key.put(fetched, size_t(std::clamp(fetchedBlocks, 0, 41) * planes) * 2);
    if (key.ok && rowFromCache_(row, key.bytes, key.n)) {
        if (mode == 0) borderColor_ = palette_[0];
        return;
    }
    drawRow_(row, fetched, fetchedBlocks, lead, scroll);
    if (key.ok) rowToCache_(row, key.bytes, key.n);
}

void Shifter::renderLine(int line, bool mayHold) {
    if (line < 0 || line >= visibleLines_) return;
    while (vcLineY_ < line) endVideoLine();
    u16 fetched[4 * 41];
    bool lead = false;
    const int fetchedBlocks = fetchLine_(line, fetched, lead);
    const int row = line + topBorder_;
    if (row >= fbHeight_) return;
    // The frame-end redraw draws every row of a frame whose palette was written: the line keeps
    // what it would be drawn from, for a look at the frame before its end.
    if (mayHold && paletteWritten_ && !frameHigh()) {
        const int planes = (frameShiftMode_ & 3) == 1 ? 2 : 4;
        HeldLine h{row, fetchedBlocks, lead, hscroll_, borderColor_, {}, heldWords_.size()};
        std::copy(std::begin(palette_), std::end(palette_), h.palette);
        heldWords_.insert(heldWords_.end(), fetched, fetched + fetchedBlocks * planes);
        heldLines_.push_back(h);
        if ((frameShiftMode_ & 3) == 0) borderColor_ = palette_[0];
        return;
    }
    drawRowCached_(row, fetched, fetchedBlocks, lead, hscroll_);
}

void Shifter::drawHeldLines() {
    if (heldLines_.empty()) return;
    u16 palette[16];
    std::copy(std::begin(palette_), std::end(palette_), palette);
    const u16 border = borderColor_;
    for (const HeldLine& h : heldLines_) {
        std::copy(std::begin(h.palette), std::end(h.palette), palette_);
        borderColor_ = h.border;
        drawRowCached_(h.row, &heldWords_[h.words], h.blocks, h.lead, h.scroll);
    }
    std::copy(std::begin(palette), std::end(palette), palette_);
    borderColor_ = border;
    dropHeldLines_();
}

void Shifter::dropHeldLines_() {
    heldLines_.clear();
    heldWords_.clear();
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
