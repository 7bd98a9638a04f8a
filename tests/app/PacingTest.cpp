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

// A harness run's cap: a host a second behind still runs one frame a pass and gives the rest up.
TEST(FramePacing, OneFrameCapRunsOneFrameAPassHoweverLate) {
    FakeHost h;
    h.frameCost = 0;
    int64_t next = 0;
    h.now = 1'000'000'000;
    EXPECT_EQ(runDueFrames(next, [&h] { return h.clock(); }, [&h] { return h.run(); }, 1), 1);
    EXPECT_EQ(next, h.now);
    EXPECT_EQ(h.frames, 1);
}

TEST(FramePacing, BreakpointEndsThePass) {
    FakeHost h;
    h.stopAt = 2;
    int64_t next = 0;
    h.now = 10 * 19'978'935;
    EXPECT_EQ(pass(h, next), 2);
    EXPECT_EQ(next, 2 * 19'978'935);
}

TEST(FramePacing, SleepGoesToTheDeadlineAtMostTwentyMillisecondsAway) {
    struct Case {
        int64_t nextFrame;
        bool pausedWithoutSwap;
        int64_t target;   // 0: no sleep
    };
    const int64_t now = 1'000'000'000;
    const Case kCases[] = {
        {now + 16'656'260, false, now + 16'656'260},   // the next frame is due first
        {now + 25'000'000, false, now + 20'000'000},   // the cap comes first
        {now + 5'000'000, true, now + 5'000'000},      // a deadline ahead rules a paused pass too
        {now, false, 0},                               // a frame is due now: the next pass at once
        {now - 3'000'000, false, 0},
        // A paused machine's deadline is the clock: a pass that swapped waited for the display,
        // one that kept the window as it was waits the cap instead of spinning.
        {now - 1'000, true, now + 20'000'000},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(varko::sleepTargetNs(now, c.nextFrame, c.pausedWithoutSwap), c.target) << c.nextFrame - now;
}
