// The debugger, CPU and memory windows in a real window under a virtual display, over a machine
// stopped at a breakpoint of the boot-test ROM: the colours of the paused line, the breakpoint at
// the PC and the windows' places are looked for in the picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/Sandbox.h"
#include "tests/TestPaths.h"

using namespace varko_test;

namespace {

// Pixels within a small distance of the colour, inside the rectangle.
int near(const Image& img, uint32_t rgb, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; ++y)
        for (int x = x0; x < x1 && x < img.w; ++x) {
            const uint32_t p = img.at(x, y);
            const int dr = int(p >> 16) - int(rgb >> 16), dg = int(p >> 8 & 255) - int(rgb >> 8 & 255),
                      db = int(p & 255) - int(rgb & 255);
            n += dr * dr + dg * dg + db * db <= 3 * 12 * 12;
        }
    return n;
}

}  // namespace

TEST(DebugShot, PausedDebuggerCpuAndMemoryWindows) {
    NEED_XVFB();
    Sandbox s;
    ASSERT_EQ(s.run("\"$VARKO\" shot.ppm " + std::string(VARKO_BOOT_ROM)), 0) << s.log();
    Image img;
    ASSERT_TRUE(readPpm(s.root / "shot.ppm", img));
    ASSERT_GE(img.w, 1040);
    ASSERT_GE(img.h, 630);
    const uint32_t orange = 0xFF9933, red = 0xFF8066, haltRed = 0xFF5A4D;
    // The debugger (x 10-490): the orange PAUSED line near its top and, in the listing under it,
    // the breakpoint line in red.
    EXPECT_GT(near(img, orange, 10, 10, 490, 80), 20);
    EXPECT_GT(near(img, red, 10, 80, 490, 570), 20);
    // Nothing of either colour outside it, and the CPU is not halted.
    EXPECT_EQ(near(img, orange, 520, 10, 1040, 630), 0);
    EXPECT_EQ(near(img, haltRed, 520, 10, 880, 270), 0);
    // The CPU and memory windows have their frames and text where they were put.
    EXPECT_GT(near(img, 0xFFFFFF, 520, 40, 880, 270), 100);
    EXPECT_GT(near(img, 0xFFFFFF, 520, 330, 1040, 630), 100);
}
