#include <gtest/gtest.h>

#include "app/FramePacing.h"

using varko::frameDurationNs;
using varko::runDueFrames;

TEST(FramePacing, FrameLengthsAreTruncatedNanoseconds) {
    EXPECT_EQ(frameDurationNs(512, 313), 19'978'935);
    EXPECT_EQ(frameDurationNs(508, 263), 16'656'260);
    EXPECT_EQ(frameDurationNs(224, 501), 13'990'840);
}

namespace {
// A host clock the test moves by hand; each frame costs `frameCost` of host time.
struct FakeHost {
    int64_t now = 0;
    int64_t frameCost = 1'000'000;
    int frames = 0;
    int stopAt = -1;
    int64_t clock() const { return now; }
    varko::FrameRun run() {
        now += frameCost;
        ++frames;
        return {19'978'935, frames == stopAt};
    }
};
int pass(FakeHost& h, int64_t& next) {
    return runDueFrames(next, [&h] { return h.clock(); }, [&h] { return h.run(); });
}
}  // namespace

TEST(FramePacing, OnTimeHostRunsOneFrameWhenDue) {
    FakeHost h;
    int64_t next = 0;
    EXPECT_EQ(pass(h, next), 1);
    EXPECT_EQ(next, 19'978'935);
    h.now = 19'978'934;
    EXPECT_EQ(pass(h, next), 0);
    h.now = 19'978'935;
    EXPECT_EQ(pass(h, next), 1);
    EXPECT_EQ(next, 2 * 19'978'935);
}

TEST(FramePacing, OneSecondStallRunsSixFramesThenSnapsTheDeadlineToNow) {
    FakeHost h;
    int64_t next = 0;
    pass(h, next);
    h.now = next + 1'000'000'000;
    EXPECT_EQ(pass(h, next), 6);
    EXPECT_EQ(next, h.now);   // the lost time is given up
    h.frameCost = 0;
    EXPECT_EQ(pass(h, next), 1);   // the frame due now
    h.now += 19'978'935;
    EXPECT_EQ(pass(h, next), 1);
}

TEST(FramePacing, SixFramesThatCatchUpKeepTheirDeadline) {
    FakeHost h;
    h.frameCost = 0;
    int64_t next = 0;
    h.now = 5 * 19'978'935;   // exactly six frames due
    EXPECT_EQ(pass(h, next), 6);
    EXPECT_EQ(next, 6 * 19'978'935);
}

TEST(FramePacing, BreakpointEndsThePass) {
    FakeHost h;
    h.stopAt = 2;
    int64_t next = 0;
    h.now = 10 * 19'978'935;
    EXPECT_EQ(pass(h, next), 2);
    EXPECT_EQ(next, 2 * 19'978'935);
}
