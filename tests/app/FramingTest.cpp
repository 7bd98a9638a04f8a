/*
 * Checks which part of the ST picture stContentRegion reports: the display area for a plain
 * screen, or the full frame with the bottom border open and for some calls afterwards.
 */
#include <gtest/gtest.h>

#include "app/App.h"

TEST(Framing, PlainLowResolutionShowsTheDisplayArea) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    m.shifter.resizeFor(Shifter::Low);
    int top = -1, height = -1, width = -1;
    varko::stContentRegion(m.shifter, top, height, width);
    EXPECT_EQ(top, 29);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(width, 320);
}

TEST(Framing, OpenBottomBorderHoldsTheFullFrameForThirtyPasses) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    Shifter& s = m.shifter;
    s.resizeFor(Shifter::Low);
    s.frameSyncMode_ = 2;
    s.shownStartLine_ = 63, s.shownEndLine_ = 310, s.shownFlags_ = 1;
    int top, height, width;
    varko::stContentRegion(s, top, height, width);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(height, 276);
    EXPECT_EQ(width, 416);
    s.shownFlags_ = 0, s.shownEndLine_ = 263;
    // The open pass was the first of the thirty, so 29 closed ones still report the full frame.
    for (int i = 0; i < 29; ++i) {
        varko::stContentRegion(s, top, height, width);
        ASSERT_EQ(height, 276) << "pass " << i;
    }
    varko::stContentRegion(s, top, height, width);
    EXPECT_EQ(top, 29);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(width, 320);
}
