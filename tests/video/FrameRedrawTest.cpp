#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/video/VideoRig.h"

namespace {
constexpr u32 kBase = 0x10000;
constexpr u32 kGrey = 0xFF222222, kRed = 0xFFEE0000, kGreen = 0xFF00EE00, kBlue = 0xFF0000EE, kWhite = 0xFFEEEEEE;

// A low-resolution frame whose every picture pixel has index 1, colour 1 = $111.
std::unique_ptr<VideoRig> indexOneFrame(u8 sync) {
    auto r = std::make_unique<VideoRig>(MachineType::Ste, sync);
    for (u32 a = 0; a < 200 * 160; a += 8) r->poke16(kBase + a, 0xFFFF);
    r->sh.videoBase_ = kBase;
    r->sh.palette_[1] = 0x111;
    r->cpl = r->sh.beginFrame();
    return r;
}

int count(const VideoRig& r, u32 argb) {
    int n = 0;
    for (u32 p : r.sh.framebuffer_) n += p == argb;
    return n;
}
}  // namespace

TEST(FrameRedraw, RasterWritesChangeThePictureWhereTheyHappened) {
    struct Case {
        u8 sync;
        int line, c1, c2, c3, next;
    };
    const Case cases[] = {{2, 63, 122, 182, 282, 134}, {0, 34, 118, 178, 278, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sync ? "50 Hz" : "60 Hz");
        auto r = indexOneFrame(c.sync);
        r->color(c.line, c.c1, 1, 0x700);
        r->color(c.line, c.c2, 1, 0x070);
        r->color(c.line, c.c3, 1, 0x007);
        r->color(c.line + 1, c.next, 1, 0x777);
        r->finish();
        for (const Shifter::ColorWrite& w : r->sh.colorWrites_) EXPECT_EQ(w.cycle % 4, 2);
        auto pic = [&](int row, int p) { return r->px(29 + row, 48 + p); };
        EXPECT_EQ(pic(0, 0), kGrey);
        EXPECT_EQ(pic(0, 40), kGrey);
        EXPECT_EQ(pic(0, 41), kRed);
        EXPECT_EQ(pic(0, 100), kRed);
        EXPECT_EQ(pic(0, 101), kGreen);
        EXPECT_EQ(pic(0, 200), kGreen);
        EXPECT_EQ(pic(0, 201), kBlue);
        EXPECT_EQ(pic(0, 319), kBlue);
        EXPECT_EQ(pic(1, 0), kBlue);
        EXPECT_EQ(pic(1, 52), kBlue);
        EXPECT_EQ(pic(1, 53), kWhite);
        EXPECT_EQ(pic(199, 319), kWhite);
    }
}

TEST(FrameRedraw, BorderTricksWithRasterWritesAreRedrawn) {
    auto r = indexOneFrame(2);
    r->color(63, 182, 1, 0x070);
    r->color(64, 134, 1, 0x777);
    // Left and right border opened on every display line, in time order with the colour writes.
    for (int line = 63; line < 263; ++line) {
        r->res(line, 2, 2);
        r->res(line, 8, 0);
        r->sync(line, 374, 0);
        r->sync(line, 380, 2);
    }
    r->finish();
    EXPECT_TRUE(r->sh.glue_.glueTricks_);
    EXPECT_TRUE(r->sh.shownTricks_);
    EXPECT_GT(count(*r, kGreen), 0);
    EXPECT_GT(count(*r, kWhite), 0);
}

TEST(FrameRedraw, FrameWithoutWritesKeepsTheLivePicture) {
    auto r = indexOneFrame(2);
    r->sh.palette_[1] = 0x700;
    r->finish();
    EXPECT_FALSE(r->sh.paletteWritten_);
    EXPECT_FALSE(r->sh.glue_.glueTricks_);
    EXPECT_EQ(r->px(29, 48), kRed);  // drawn by the line renderer with the palette of its time
    EXPECT_EQ(count(*r, kRed), 320 * 200);
}

TEST(FrameRedraw, AlignmentCarriesEachWaitForward) {
    VideoRig r;
    r.sh.colorWrites_ = {{5, 0, 0, 0}, {6, 0, 0, 0}, {14, 0, 0, 0}};
    r.sh.applyShifterBusAlignment();
    EXPECT_EQ(r.sh.colorWrites_[0].cycle, 6);
    EXPECT_EQ(r.sh.colorWrites_[1].cycle, 10);
    EXPECT_EQ(r.sh.colorWrites_[2].cycle, 18);
}

// The Blitter's writes are not the CPU's: they keep their cycles and add no wait of their own,
// and a CPU write pushed past one of them goes after it.
TEST(FrameRedraw, AlignmentLeavesTheBlittersWritesWhereTheyWere) {
    VideoRig r;
    r.sh.colorWrites_ = {{5, 1, 0, 0}, {9, 2, 0, 0, true}, {10, 3, 0, 0}, {11, 4, 0, 0, true}, {17, 5, 0, 0, true},
                         {18, 6, 0, 0}};
    r.sh.applyShifterBusAlignment();
    std::vector<std::pair<int, u16>> got;
    for (const Shifter::ColorWrite& w : r.sh.colorWrites_) got.emplace_back(w.cycle, w.color);
    // 5 waits 1 and 10 then 3 (to 14, past the Blitter's 11); 18 is pushed by both to 22.
    const std::vector<std::pair<int, u16>> want = {{6, 1}, {9, 2}, {11, 4}, {14, 3}, {17, 5}, {22, 6}};
    EXPECT_EQ(got, want);
}

TEST(FrameRedraw, ColourZeroWriteReachesTheBordersOfItsLine) {
    auto r = indexOneFrame(2);
    r->color(100, 300, 0, 0x007);
    r->finish();
    const int row = 100 - 34;
    EXPECT_EQ(r->px(row, 0), 0xFF000000u);
    EXPECT_EQ(r->px(row, 415), kBlue);  // cycle 8 + 415 is past 300 - 25
    EXPECT_EQ(r->px(row + 1, 0), kBlue);
}

TEST(FrameRedraw, SnapshotReadsStayInsideTheLinesRow) {
    // A damaged record asks for a fetch 13 bytes before the row and a length far past its end: the
    // neighbouring rows, all set bits, must never show up in this line's pixels.
    auto r = indexOneFrame(2);
    r->color(0, 100, 2, 0x070);
    r->finish();
    const int line = 100;
    r->sh.glue_.glueLines_[line] = {4, 512, 0, 0x1 | 0x40 | (15u << 20)};
    auto row = r->sh.lineSnap_.begin() + line * 256;
    std::fill(row - 256, row + 512, u8(0xFF));
    std::fill(row, row + 256, u8(0));
    r->sh.lineSnapLen_[line] = 60000;
    r->sh.glue_.syncWrites_.push_back({0, 2, false});  // keeps the hand-made record in force
    r->sh.renderGlueFrame();
    const int fbRow = line - 34;
    for (int x = 0; x < r->sh.fbWidth_; ++x) ASSERT_EQ(r->px(fbRow, x), 0xFF000000u) << "column " << x;
}

TEST(FrameRedraw, HighResolutionFinishOnlyEndsTheCounterLines) {
    VideoRig r(MachineType::Ste, 2, 2);
    r.color(100, 10, 0, 0x777);
    const auto before = r.sh.framebuffer_;
    r.fc = -1;
    r.sh.finishFrame();
    EXPECT_EQ(r.sh.vcLineY_, 400);
    EXPECT_EQ(r.sh.framebuffer_, before);
}

namespace {
// FNV-1a over the framebuffer: one number that moves with any pixel.
u64 pictureHash(const VideoRig& r) {
    u64 h = 0xCBF29CE484222325ull;
    for (u32 p : r.sh.framebuffer_) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((p >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    }
    return h;
}

struct PinnedFrame {
    const char* name;
    MachineType type;
    u8 sync, shift;
    void (*writes)(VideoRig&);
    u64 hash;
};

// Mid-line colour writes to every register on every display line, at cycles that sweep the line.
void rasterEveryLine(VideoRig& r, int first, int lines, int step) {
    for (int line = first; line < first + lines; ++line)
        for (int k = 0; k < 40; ++k) r.color(line, 4 + k * step + (line & 7), k & 15, u16(line * 40 + k) & 0x777);
}
void borderOpen(VideoRig& r, int line) {
    r.res(line, 2, 2);
    r.res(line, 8, 0);
    r.sync(line, 374, 0);
    r.sync(line, 380, 2);
}

const PinnedFrame kPinned[] = {
    {"low 50 Hz raster", MachineType::Ste, 2, 0, [](VideoRig& r) { rasterEveryLine(r, 40, 240, 12); },
     0xf0d8120a9e2d477dull},
    {"low 50 Hz raster ST", MachineType::St, 2, 0, [](VideoRig& r) { rasterEveryLine(r, 40, 240, 12); },
     0xf0d8120a9e2d477dull},
    {"low 60 Hz raster", MachineType::Ste, 0, 0, [](VideoRig& r) { rasterEveryLine(r, 20, 230, 12); },
     0x24bf828f81b37b2bull},
    {"medium 50 Hz raster", MachineType::Ste, 2, 1, [](VideoRig& r) { rasterEveryLine(r, 40, 240, 12); },
     0xe538301d46d6e365ull},
    {"open borders with raster", MachineType::St, 2, 0,
     [](VideoRig& r) {
         for (int line = 63; line < 263; ++line) {
             borderOpen(r, line);
             r.color(line, 100 + line, 0, u16(line) & 0x777);
             r.color(line, 300, 3, u16(line * 3) & 0x777);
         }
     },
     0x948d76f81b2469e3ull},
    {"shifted left openings and medium lines", MachineType::Ste, 2, 0,
     [](VideoRig& r) {
         // Through medium resolution on the left, each line with another return cycle.
         static const int back[] = {16, 20, 24, 28, 32};
         for (int line = 70; line < 170; ++line) {
             r.res(line, 2, 2);
             r.res(line, 8, 1);
             if (line < 120) r.res(line, back[line % 5], 0);
             else r.res(line, 400, 0);
             r.color(line, 200, 1, u16(line) & 0x777);
         }
         for (int line = 180; line < 200; ++line) {
             r.res(line, 0, 2);
             r.res(line, 12, 0);
             r.res(line, 20, 1);
             r.res(line, 420, 0);
         }
     },
     0x4813178de552a447ull},
    {"ste scroll with raster", MachineType::Ste, 2, 0,
     [](VideoRig& r) {
         r.fc = 0;
         r.sh.write8(0xFF8265, 5);
         rasterEveryLine(r, 60, 100, 9);
     },
     0x96b8cd07bf44490full},
};
}  // namespace

// Whole frames as today's renderer draws them, pinned: any change to a pixel shows here.
TEST(FrameRedraw, PinnedPicturesStayTheSame) {
    for (const PinnedFrame& c : kPinned) {
        SCOPED_TRACE(c.name);
        VideoRig r(c.type, c.sync, c.shift);
        for (u32 a = 0; a < 100000; ++a) r.bus.ram[kBase + a] = u8(a * 37 + (a >> 9));
        r.sh.videoBase_ = kBase;
        for (int i = 0; i < 16; ++i) r.sh.palette_[i] = u16(i * 0x111) & 0x777;
        r.cpl = r.sh.beginFrame();
        c.writes(r);
        r.finish();
        EXPECT_TRUE(r.sh.paletteWritten_ || r.sh.glue_.glueTricks_);
        EXPECT_EQ(pictureHash(r), c.hash) << std::hex << "0x" << pictureHash(r);
    }
}
