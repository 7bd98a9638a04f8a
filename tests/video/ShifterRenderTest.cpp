/*
 * Draws single lines from hand-made memory and compares the framebuffer, or the decoded colour
 * indices, with values worked out by hand. Memory, palette and scroll are set first, beginFrame
 * starts the frame, and renderLine then draws one row with the palette of that moment.
 * decodeLineIndices gives the same line as indices and returns how many entries to skip before the
 * first picture pixel. The last test plays these two paths against each other over many lines.
 */
#include <gtest/gtest.h>

#include "tests/video/VideoRig.h"

namespace {
constexpr u32 kBase = 0x10000;

// The rig belongs to keep, which must outlive the returned pointer. The base address is set before
// beginFrame so that the frame starts at kBase.
VideoRig* lowRig(std::unique_ptr<VideoRig>& keep, MachineType type = MachineType::Ste) {
    keep = std::make_unique<VideoRig>(type);
    keep->sh.videoBase_ = kBase;
    keep->cpl = keep->sh.beginFrame();
    return keep.get();
}
}  // namespace

// Line numbers run from 0 to visibleLines_ - 1; the two values just outside must leave the picture
// untouched.
TEST(ShifterRender, OutOfRangeLinesDoNothing) {
    std::unique_ptr<VideoRig> keep;
    VideoRig& r = *lowRig(keep);
    const auto before = r.sh.framebuffer_;
    r.sh.renderLine(-1);
    r.sh.renderLine(r.sh.visibleLines_);
    EXPECT_EQ(r.sh.framebuffer_, before);
}

TEST(ShifterRender, LowResolutionPlanesMakeTheIndex) {
    std::unique_ptr<VideoRig> keep;
    VideoRig& r = *lowRig(keep);
    // The top bit is the leftmost pixel, and the words at offsets 0, 2 and 6 are planes 0, 1 and
    // 3, so the index is 1 + 2 + 8 = 11.
    r.poke16(kBase, 0x8000), r.poke16(kBase + 2, 0x8000), r.poke16(kBase + 6, 0x8000);
    r.sh.palette_[11] = 0x700;
    r.sh.renderLine(0);
    EXPECT_EQ(r.px(29, 48), 0xFFEE0000u);
    for (int x = 1; x < 16; ++x) EXPECT_EQ(r.px(29, 48 + x), 0xFF000000u);
    u8 idx[672];
    r.sh.decodeLineIndices(1, idx);  // the next line starts 160 bytes on
    EXPECT_EQ(idx[0], 0);
}

// With colour 0 at 0x777 a set bit is black on white; with none of the 0x777 bits set the picture
// is inverted. 0x888 has only STE extra bits, which do not count, so it inverts as well.
TEST(ShifterRender, MonochromeFollowsColourZerosLowBit) {
    struct Case {
        MachineType type;
        u16 color0;
        u32 first, rest;
    };
    const Case cases[] = {{MachineType::St, 0x777, 0xFF000000, 0xFFFFFFFF},
                          {MachineType::St, 0x000, 0xFFFFFFFF, 0xFF000000},
                          {MachineType::Ste, 0x888, 0xFFFFFFFF, 0xFF000000}};
    for (const Case& c : cases) {
        VideoRig r(c.type, 2, 2);
        r.sh.videoBase_ = kBase;
        r.sh.beginFrame();
        r.poke16(kBase, 0x8000);
        r.sh.palette_[0] = c.color0;
        r.sh.renderLine(0);
        EXPECT_EQ(r.px(0, 0), c.first);
        for (int x = 1; x < 16; ++x) EXPECT_EQ(r.px(0, x), c.rest);
    }
}

TEST(ShifterRender, SteScrollWithAndWithoutPrefetch) {
    std::unique_ptr<VideoRig> keep;
    VideoRig& r = *lowRig(keep);
    // 0x0800 is 0x8000 shifted right by 4, hence pixel 4.
    r.poke16(kBase, 0x0800);  // memory pixel 4 has index 1
    r.sh.palette_[1] = 0x070;
    r.sh.write8(0xFF8265, 4);
    r.cpl = r.sh.beginFrame();
    r.sh.renderLine(0);
    EXPECT_EQ(r.px(29, 48), 0xFF00EE00u);  // picture pixel x shows memory pixel x + 4
    // Prefetch reads one more block of 16 pixels per line: four plane words, 8 bytes.
    EXPECT_EQ(r.sh.scrollCounterAdvance(), 8);
    r.sh.write8(0xFF820F, 4);
    u8 idx[672];
    r.poke16(kBase + 176, 0x8000);  // 160 + 8 of prefetch + 2 * 4 words of line offset
    EXPECT_EQ(r.sh.decodeLineIndices(1, idx), 4);
    EXPECT_EQ(idx[0], 1);

    // Without prefetch the line reads no extra bytes, so its first 16 pixels stay at colour 0 and
    // the picture begins one block later.
    r.sh.write8(0xFF820F, 0);
    r.sh.write8(0xFF8264, 4);
    r.sh.renderLine(1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r.px(30, 48 + x), 0xFF000000u);
    EXPECT_EQ(r.sh.scrollCounterAdvance(), 0);
    r.sh.decodeLineIndices(0, idx);
    EXPECT_EQ(idx[16 + 4], 1);  // picture pixel 16 shows memory pixel 4
}

TEST(ShifterRender, LeftBorderShowsThePreviousLinesColourZero) {
    std::unique_ptr<VideoRig> keep;
    VideoRig& r = *lowRig(keep);
    r.sh.palette_[0] = 0x007;
    r.sh.renderLine(0);
    const u32 blue = 0xFF0000EE;
    EXPECT_EQ(r.px(29, 0), 0xFF000000u);  // colour 0 of the frame's start
    EXPECT_EQ(r.px(29, 400), blue);
    r.sh.renderLine(1);
    EXPECT_EQ(r.px(30, 0), blue);
}

TEST(ShifterRender, ShortSnapshotBytesReadAsZero) {
    VideoRig r;
    // The array is full of set bits but the length passed is 3, so a read past the length would
    // show up as higher indices.
    const u8 bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    u8 idx[1056];
    r.sh.decodeWindowIndicesFromBytes(bytes, 3, 16, idx, false, 0, false);
    EXPECT_EQ(idx[0], 3);  // plane 0 and the high byte of plane 1
    EXPECT_EQ(idx[8], 1);
}

// A snapshot may load a row narrower than the left border: the border stays inside its row.
TEST(ShifterRender, LeftBorderWiderThanTheRowStaysInItsRow) {
    std::unique_ptr<VideoRig> keep;
    VideoRig& r = *lowRig(keep);
    r.sh.fbWidth_ = 40;
    r.sh.leftBorder_ = 90;
    // The buffer has to match the new width. The marker colour shows whether the 90-pixel border
    // spilled into the next row.
    r.sh.framebuffer_.assign(size_t(40) * r.sh.fbHeight_, 0xFF123456u);
    r.sh.borderColor_ = 0x007;
    r.sh.renderLine(0);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(r.px(29, x), 0xFF0000EEu) << x;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(r.px(30, x), 0xFF123456u) << x;
}

// The drawn rows against the index decoder, over varied memory, every mode, the scroll set either
// way and a palette that changes between lines; repeated blocks are there too.
TEST(ShifterRender, RowsShowTheDecodedIndicesInThePalette) {
    struct Case {
        u8 mode;
        u32 scrollReg;
        u8 scroll;
    };
    const Case cases[] = {{0, 0, 0}, {0, 0xFF8265, 5}, {0, 0xFF8264, 9}, {1, 0, 0}, {1, 0xFF8265, 3},
                          {1, 0xFF8264, 15}, {2, 0, 0}, {2, 0xFF8265, 7}};
    for (const Case& c : cases) {
        VideoRig r(MachineType::Ste, 2, c.mode);
        // A fixed seed keeps the memory, and so any failure, the same on each run.
        u32 seed = 12345;
        for (u32 a = 0; a < 64000; ++a) {
            seed = seed * 1103515245 + 12345;
            // Runs of one word pattern between stretches of varied words.
            r.bus.ram[kBase + a] = (a / 96) % 3 ? u8(a & 2 ? 0xAA : 0x55) : u8(seed >> 16);
        }
        r.sh.videoBase_ = kBase;
        // The scroll is set before beginFrame so that it applies from the first line; a scrollReg
        // of 0 leaves it unset.
        if (c.scrollReg) r.sh.write8(c.scrollReg, c.scroll);
        r.sh.beginFrame();
        const int width = c.mode == 0 ? 320 : 640;
        const int left = r.sh.leftBorder_, top = r.sh.topBorder_;
        for (int line = 0; line < r.sh.visibleLines_; line += 3) {
            // Steps of 3 lines reach all 16 palette entries in turn, since 3 and 16 share no
            // factor. The change comes before renderLine, so the row must already show it.
            r.sh.palette_[line % 16] = u16(line * 37 & 0xFFF);
            r.sh.renderLine(line);
            u8 idx[672] = {};
            const int s = r.sh.decodeLineIndices(line, idx);
            const bool inverse = (r.sh.palette_[0] & 0x777) == 0;
            for (int x = 0; x < width; ++x) {
                // Scrolled lines carry s extra indices in front, so picture pixel x is entry x +
                // s.
                const u8 i = idx[x + s];
                // In high resolution only bit 0 counts: a clear bit is white normally, a set bit
                // is white when inverted.
                const u32 want = c.mode != 2         ? Shifter::stColorToArgb(r.sh.palette_[i & 15])
                                 : (i & 1) == inverse ? 0xFFFFFFFFu
                                                      : 0xFF000000u;
                ASSERT_EQ(r.px(top + line, left + x), want) << int(c.mode) << " line " << line << " x " << x;
            }
        }
    }
}
