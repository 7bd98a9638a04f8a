/*
 * Writes Shifter registers byte by byte on ST and STE rigs and checks the stored state, the value
 * read back and the colour conversion. The models differ in palette width, in unused bits and in
 * the registers that exist only on the STE. Scroll and line offset also depend on the rig's frame
 * cycle fc, which a test sets before the write to place it inside or outside the display.
 */
#include <gtest/gtest.h>

#include "tests/video/VideoRig.h"

namespace {
struct ColorCase {
    u16 color;
    u32 argb;
};
constexpr ColorCase kColors[] = {
    {0x777, 0xFFEEEEEE}, {0xFFF, 0xFFFFFFFF}, {0xF00, 0xFFFF0000}, {0x800, 0xFF110000},
    {0x888, 0xFF111111}, {0x000, 0xFF000000}, {0x111, 0xFF222222}, {0x070, 0xFF00EE00},
};
}  // namespace

TEST(ShifterColor, StAndSteWordsBecomeArgb) {
    for (const ColorCase& c : kColors) EXPECT_EQ(Shifter::stColorToArgb(c.color), c.argb) << std::hex << c.color;
}

// The conversion is a table: every word, the four unused high bits included, against the
// per-component rule (the STE's extra bit is each component's least significant one).
TEST(ShifterColor, EveryWordMatchesTheComponentRule) {
    // For n = 7 the level is 14 and the byte 0xEE; for n = 8 only the extra bit is set, giving
    // level 1 and 0x11. Multiplying by 0x11 copies the four-bit level into both halves of the
    // byte.
    auto level = [](unsigned n) { return (((n << 1) & 0xE) | ((n >> 3) & 1)) * 0x11u; };
    for (unsigned c = 0; c < 0x10000; ++c) {
        const u32 expected = 0xFF000000u | level((c >> 8) & 0xF) << 16 | level((c >> 4) & 0xF) << 8 | level(c & 0xF);
        ASSERT_EQ(Shifter::stColorToArgb(u16(c)), expected) << std::hex << c;
    }
}

// A lone byte lands in both halves of the word, so 0x07 at the odd address gives 0x707. The mask
// is 0x777 on the ST and 0xFFF on the STE, which turns 0x0F0F into 0x707 and 0xF0F.
TEST(ShifterPalette, ByteWritesFillBothHalvesAndMaskPerModel) {
    VideoRig st(MachineType::St), ste(MachineType::Ste);
    st.sh.write8(0xFF8241, 0x07);
    EXPECT_EQ(st.sh.palette_[0], 0x707);
    ste.color(0, 10, 0, 0x0F0F);
    EXPECT_EQ(ste.sh.palette_[0], 0xF0F);
    st.color(0, 10, 0, 0x0F0F);
    EXPECT_EQ(st.sh.palette_[0], 0x707);
    // The two bytes of one word write give one record.
    EXPECT_EQ(ste.sh.colorWrites_.size(), 1u);
    // The record holds the masked colour, not the word as written.
    EXPECT_EQ(ste.sh.colorWrites_[0].color, 0xF0F);
    EXPECT_EQ(ste.sh.read8(0xFF8240), 0x0F);
    EXPECT_EQ(ste.sh.read8(0xFF8241), 0x0F);
}

// Unused bits read as ones on the ST, so resolution 1 comes back as 0xFC | 1 = 0xFD, where the STE
// gives 0x01. The sync register fills its unused bits on both models.
TEST(ShifterRegisters, ReadBackPerModel) {
    VideoRig st(MachineType::St), ste(MachineType::Ste);
    for (VideoRig* r : {&st, &ste}) {
        r->sh.write8(0xFF820A, 0x02);
        EXPECT_EQ(r->sh.read8(0xFF820A), 0xFE);
        r->sh.write8(0xFF8260, 1);
        r->sh.write8(0xFF8261, 2);  // ignored
    }
    EXPECT_EQ(st.sh.read8(0xFF8260), 0xFD);
    EXPECT_EQ(st.sh.read8(0xFF8261), 0xFD);
    EXPECT_EQ(ste.sh.read8(0xFF8260), 0x01);
    EXPECT_EQ(st.sh.read8(0xFF820D), 0xFF);
    EXPECT_EQ(st.sh.read8(0xFF820B), 0xFF);
    EXPECT_EQ(ste.sh.read8(0xFF820B), 0x00);
    EXPECT_EQ(st.sh.read8(0xFF8266), 0xFF);
    EXPECT_EQ(ste.sh.read8(0xFF8266), 0x00);
}

// Bit 0 of the low byte is dropped, so 0x35 becomes 0x34. Writing the high or middle byte clears
// the low byte, so a program has to write the low byte last.
TEST(ShifterRegisters, VideoBaseLowByteOnSteOnly) {
    VideoRig ste(MachineType::Ste);
    ste.sh.write8(0xFF820D, 0x35);
    EXPECT_EQ(ste.sh.videoBase_, 0x34u);
    ste.sh.write8(0xFF8201, 0x07);
    EXPECT_EQ(ste.sh.videoBase_, 0x070000u);
    // Makes the low byte nonzero again, so that the clearing by the middle byte shows.
    ste.sh.write8(0xFF820D, 0x10);
    ste.sh.write8(0xFF8203, 0x80);
    EXPECT_EQ(ste.sh.videoBase_, 0x078000u);
    EXPECT_EQ(ste.sh.read8(0xFF8201), 0x07);
    EXPECT_EQ(ste.sh.read8(0xFF8203), 0x80);
}

// Two different windows are tested: the scroll value waits when written during the display, the
// line offset when written after the display end. endVideoLine then applies both.
TEST(ShifterRegisters, ScrollAndLineOffsetWaitForTheLineEndInsideTheDisplay) {
    VideoRig r(MachineType::Ste);
    r.fc = 100 * 512 + 100;  // a displayed line, after its display start
    r.sh.write8(0xFF8265, 4);
    EXPECT_EQ(r.sh.hscroll_, 0);
    EXPECT_EQ(r.sh.pendingHscroll_, 4);
    r.fc = 100 * 512 + 380;  // after its display end
    r.sh.write8(0xFF820F, 9);
    EXPECT_EQ(r.sh.lineOffset_, 0);
    r.sh.endVideoLine();
    EXPECT_EQ(r.sh.hscroll_, 4);
    EXPECT_TRUE(r.sh.hscrollPrefetch_);
    EXPECT_EQ(r.sh.lineOffset_, 9);

    // Before the display end the offset takes effect at once.
    r.fc = 100 * 512 + 300;
    r.sh.write8(0xFF820F, 3);
    EXPECT_EQ(r.sh.lineOffset_, 3);
    r.fc = 10 * 512 + 100;  // top border
    r.sh.write8(0xFF8264, 6);
    EXPECT_EQ(r.sh.hscroll_, 6);
    EXPECT_FALSE(r.sh.hscrollPrefetch_);
    EXPECT_EQ(r.sh.read8(0xFF8264), 6);
}

TEST(ShifterFramebuffer, SizesPerModeAndKeepsPixelsWhenUnchanged) {
    VideoRig r;
    EXPECT_EQ(r.sh.fbWidth_, 416);
    EXPECT_EQ(r.sh.fbHeight_, 276);
    EXPECT_EQ(r.sh.leftBorder_, 48);
    EXPECT_EQ(r.sh.topBorder_, 29);
    r.sh.resizeFor(Shifter::Medium);
    EXPECT_EQ(r.sh.fbWidth_, 640);
    EXPECT_EQ(r.sh.fbHeight_, 200);
    EXPECT_EQ(r.px(10, 10), 0xFF000000u);
    // A marker pixel: it survives only if resizing to the same mode leaves the buffer alone.
    r.sh.framebuffer_[0] = 0xFF123456;
    r.sh.resizeFor(Shifter::Medium);
    EXPECT_EQ(r.px(0, 0), 0xFF123456u);
    r.sh.resizeFor(Shifter::High);
    EXPECT_EQ(r.sh.fbHeight_, 400);
    EXPECT_EQ(r.sh.visibleLines_, 400);
}

// The rig starts at 50 Hz, so the 60 Hz limits 34 and 234 and the 508-cycle line can only come
// from the reset. A pending scroll of -1 means none is waiting.
TEST(ShifterReset, StartsA60HzLowResolutionFrameAndKeepsThePalette) {
    VideoRig r;
    r.sh.palette_[3] = 0x123;
    r.sh.reset();
    EXPECT_EQ(r.sh.syncMode_, 0);
    EXPECT_EQ(r.sh.glue_.liveStart_, 34);
    EXPECT_EQ(r.sh.glue_.glueEndLine_, 234);
    EXPECT_EQ(r.sh.glue_.liveCyclesPerLine_, 508);
    EXPECT_EQ(r.sh.palette_[3], 0x123);
    EXPECT_EQ(r.sh.pendingHscroll_, -1);
}
