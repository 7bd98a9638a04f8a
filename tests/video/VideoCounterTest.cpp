#include <gtest/gtest.h>

#include "tests/video/VideoRig.h"

namespace {
constexpr u32 kBase = 0x20000;

// The counter as the CPU reads it through the three registers.
u32 readCounter(VideoRig& r) {
    return u32(r.sh.read8(0xFF8205)) << 16 | u32(r.sh.read8(0xFF8207)) << 8 | r.sh.read8(0xFF8209);
}
}  // namespace

TEST(VideoCounter, PlainLineProgress) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sh.write8(0xFF820F, 4);  // in the top border: applies at once
    struct Case {
        int o;
        u32 more;
    };
    const Case cases[] = {{59, 0}, {60, 2}, {376, 160}, {377, 168}};
    const u32 lineStart = kBase + 5 * (160 + 8);  // display line 5
    for (const Case& c : cases) {
        r.fc = (63 + 5) * 512 + c.o + 6;  // counter reads land 6 cycles before the hook's cycle
        EXPECT_EQ(readCounter(r), lineStart + c.more) << "o=" << c.o;
    }
}

TEST(VideoCounter, LeftOpenLineStartsTwoBytesEarly) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.res(100, 2, 2);
    r.res(100, 8, 0);
    for (int o = 0; o < 4; ++o) {
        r.fc = 100 * 512 + o + 6;
        EXPECT_EQ(r.sh.videoCounter(), kBase + 37 * 160 - 2) << o;
    }
}

TEST(VideoCounter, LineEndsCommitBytesAndRestartLatchesTheBase) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sh.commitScanline(62);
    EXPECT_EQ(r.sh.vcLineY_, 0);
    r.sh.commitScanline(64);
    EXPECT_EQ(r.sh.vcLineY_, 2);
    EXPECT_EQ(u32(r.sh.vcLineAddr_), kBase + 320);
    r.sh.videoBase_ = 0x30000;
    r.sh.restartVideoCounter(310);
    r.fc = 310 * 512 + 100;
    EXPECT_EQ(r.sh.videoCounter(), 0x30000u);
    r.sh.finishFrame();
    r.sh.beginFrame();
    EXPECT_EQ(r.sh.frameBase_, 0x30000);
}

TEST(VideoCounter, SteWriteDuringDisplayAppliesAtTheLineEnd) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.fc = 63 * 512 + 200;
    const u32 before = r.sh.videoCounter();
    r.sh.write8(0xFF8209, 0x40);
    const u32 expect = (before & 0xFFFF00) | 0x40;
    EXPECT_EQ(readCounter(r), expect);
    EXPECT_EQ(r.sh.vcLineAddr_, i32(kBase));
    r.sh.endVideoLine();
    EXPECT_EQ(u32(r.sh.vcLineAddr_), kBase + 160 + (expect - before));

    VideoRig border;
    border.sh.videoBase_ = kBase;
    border.sh.beginFrame();
    border.fc = 20 * 512;
    border.sh.write8(0xFF8209, 0x40);
    EXPECT_EQ(u32(border.sh.vcLineAddr_), kBase + 0x40);
}

TEST(VideoCounter, BottomBorderKeepsEndingLinesPastTheNominalDisplay) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sync(261, 100, 0);
    r.sh.commitScanline(300);
    EXPECT_EQ(r.sh.vcLineY_, 300 - 63 + 1);
    r.sh.commitScanline(312);
    EXPECT_EQ(r.sh.vcLineY_, 310 - 63);
}
