/*
 * Arms event sources on a Scheduler, moves its time and checks which callbacks fire, in what order
 * and with what state left behind. A source is armed with a due time and disarmed with -1. runTo
 * moves now_ forward and fires what is due, while dispatchDue fires at the present now_. Arming an
 * event before quantumEnd_ also cuts the running CPU quantum short, and the last test plays that
 * exchange through with a fake CPU.
 */
#include "base/Scheduler.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {
using S = Scheduler;

// Records the order and due time of every firing.
struct Log {
    std::vector<std::pair<int, i64>> fired;
    void watch(Scheduler& s, int src) {
        // The callback keeps pointers to both objects, so the Log must outlive any run of the
        // scheduler. eventTime_ is the due time of the firing event, not the time the pass runs
        // at: an event due at 40 logs 40 even in runTo(110).
        s.callbacks_[src] = [this, &s, src] { fired.push_back({src, s.eventTime_}); };
    }
};
}  // namespace

TEST(Scheduler, EarliestFirstTiesToLowerSource) {
    Scheduler s;
    Log log;
    for (int src : {1, 3, 5, 19}) log.watch(s, src);
    s.schedule(S::MfpTimerB, 100);
    s.schedule(S::MfpTimerA, 100);
    s.schedule(S::Hbl, 40);
    s.schedule(S::MfpTimerD, 120);
    s.runTo(110);
    // The two events at 100 come out by source number, and the one at 120 stays armed because the
    // run stops at 110.
    const std::vector<std::pair<int, i64>> want = {{19, 40}, {1, 100}, {3, 100}};
    EXPECT_EQ(log.fired, want);
    EXPECT_EQ(s.nextDue_, 120);
    EXPECT_EQ(s.armed_, 1u << S::MfpTimerD);
}

TEST(Scheduler, SelfRearmAtNowFiresOncePerPass) {
    Scheduler s;
    int count = 0;
    s.callbacks_[S::BlitterSlice] = [&] {
        ++count;
        s.schedule(S::BlitterSlice, s.now_);
    };
    s.schedule(S::BlitterSlice, 50);
    s.runTo(50);
    EXPECT_EQ(count, 1);
    // The new event is already due but waits for the next pass. Firing it in this one would re-arm
    // it again without end.
    EXPECT_LE(s.nextDue_, 50);
    s.dispatchDue();
    EXPECT_EQ(count, 2);
}

TEST(Scheduler, CallbackArmingAnUnfiredSourceFiresItInTheSamePass) {
    Scheduler s;
    Log log;
    log.watch(s, S::Hbl);
    // Hbl has not fired in this pass yet, so arming it at now_ still gets it served, unlike a
    // source that re-arms itself.
    s.callbacks_[S::TimerBLine] = [&] { s.schedule(S::Hbl, s.now_); };
    s.schedule(S::TimerBLine, 10);
    s.runTo(20);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0].first, S::Hbl);
    EXPECT_EQ(s.nextDue_, -1);
}

TEST(Scheduler, DisarmRecomputesOnlyForTheEarliestAndNeverCuts) {
    Scheduler s;
    int cuts = 0;
    s.onQuantumCut_ = [&] { ++cuts; };
    s.quantumEnd_ = 500;
    s.schedule(S::Vbl, 100);
    s.schedule(S::Hbl, 200);
    // Vbl at 100 pulls the quantum end from 500 to 100, so Hbl at 200 lies outside it and makes no
    // second cut.
    EXPECT_EQ(cuts, 1);
    s.schedule(S::Hbl, -1);
    EXPECT_EQ(s.nextDue_, 100);
    s.schedule(S::Vbl, -1);
    EXPECT_EQ(s.nextDue_, -1);
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(s.armed_, 0u);
}

TEST(Scheduler, QuantumCutOnlyInsideTheRunningQuantum) {
    Scheduler s;
    int cuts = 0;
    s.onQuantumCut_ = [&] { ++cuts; };
    s.schedule(S::Fdc, 10);  // no quantum running
    EXPECT_EQ(cuts, 0);
    s.quantumEnd_ = 1000;
    s.schedule(S::Fdc, 1000);  // at the end: not inside
    s.schedule(S::Fdc, 2000);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(s.cutCount_, 0u);
    s.schedule(S::Fdc, 700);
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(s.cutCount_, 1u);
    EXPECT_EQ(s.quantumEnd_, 700);
    s.schedule(S::IkbdRx, 800);  // later than the shortened end
    EXPECT_EQ(cuts, 1);
}

TEST(Scheduler, MovingTheEarliestLaterRecomputesNextDue) {
    Scheduler s;
    s.schedule(S::Vbl, 100);
    s.schedule(S::Hbl, 300);
    // Vbl was the earliest, so nextDue_ has to be searched for anew: neither the old 100 nor the
    // new 500 is right.
    s.schedule(S::Vbl, 500);
    EXPECT_EQ(s.nextDue_, 300);
}

TEST(Scheduler, RunToWithNothingArmed) {
    Scheduler s;
    s.runTo(12345);
    EXPECT_EQ(s.now_, 12345);
    EXPECT_EQ(s.nextDue_, -1);
}

TEST(Scheduler, EventTimeRestoredAfterPassAndAfterThrow) {
    Scheduler s;
    // 77 stands for the event time of an outer caller, which a pass must put back even when a
    // callback throws out of it.
    s.eventTime_ = 77;
    s.callbacks_[S::Fdc] = [] {};
    s.schedule(S::Fdc, 5);
    s.runTo(10);
    EXPECT_EQ(s.eventTime_, 77);
    s.callbacks_[S::Fdc] = [] { throw std::runtime_error("chip failure"); };
    s.schedule(S::Fdc, 12);
    EXPECT_THROW(s.runTo(20), std::runtime_error);
    EXPECT_EQ(s.eventTime_, 77);
}

TEST(Scheduler, EmptyCallbackIsDisarmed) {
    Scheduler s;
    s.schedule(S::Spare8, 3);
    s.runTo(3);
    EXPECT_FALSE(s.isArmed(S::Spare8));
    EXPECT_EQ(s.dueOf(S::Spare8), -1);
}

TEST(Scheduler, LatenessKeptForTheMfpTimersOnly) {
    Scheduler s;
    s.schedule(S::Hbl, 0);
    s.schedule(S::MfpTimerC, 90);
    // Hbl runs 100 cycles late and is left out, so the 10 of Timer C is the maximum.
    s.runTo(100);
    EXPECT_EQ(s.maxLateness_, 10);
}

TEST(Scheduler, ClockAdvancedByACallbackWidensThePass) {
    // A callback that steals bus cycles moves the clock inside the pass.
    Scheduler s;
    Log log;
    log.watch(s, S::Vbl);
    // The pass starts at 100 and this moves now_ to 150, which makes the event at 130 due within
    // the same pass.
    s.callbacks_[S::BlitterSlice] = [&] { s.now_ += 50; };
    s.schedule(S::BlitterSlice, 100);
    s.schedule(S::Vbl, 130);
    s.runTo(100);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0].second, 130);
}

TEST(Scheduler, QuantaEndAtTheNextEventAndACutShortensThem) {
    // A fake CPU of 12-cycle instructions run by the frame loop's protocol.
    Scheduler s;
    bool stop = false;
    s.onQuantumCut_ = [&] { stop = true; };
    i64 cpuClock = 0;
    std::vector<i64> firedAt;
    s.callbacks_[S::MfpTimerA] = [&] { firedAt.push_back(s.now_); };
    s.callbacks_[S::Hbl] = [&] { firedAt.push_back(s.now_); };
    // Runs whole instructions only, so it may overshoot n, and a cut ends it early. The caller
    // must therefore add the returned count to now_, not n.
    auto run = [&](i64 n) {
        stop = false;
        const i64 start = cpuClock, end = start + n;
        while (cpuClock < end) {
            cpuClock += 12;
            // now_ still holds the quantum's start here, as it moves only after run returns.
            if (cpuClock - start == 24) s.schedule(S::MfpTimerA, s.now_ + 30);  // armed mid-quantum
            if (stop) break;
        }
        return cpuClock - start;
    };
    s.schedule(S::Hbl, 512);
    while (s.now_ < 1000) {
        const i64 q = (s.nextDue_ >= 0 && s.nextDue_ <= 1000) ? s.nextDue_ : 1000;
        s.quantumEnd_ = q;
        // An event already due gives a length of zero or less; at least one instruction must run
        // or the loop would stand still.
        const i64 ran = run(std::max<i64>(1, q - s.now_));
        // With no quantum running, an event armed from a callback during the dispatch cuts
        // nothing.
        s.quantumEnd_ = -1;
        s.now_ += ran;
        s.dispatchDue();
        EXPECT_EQ(s.now_, cpuClock);
    }
    // Each timer event fires at most one instruction late.
    ASSERT_FALSE(firedAt.empty());
    // The first quantum is cut at 24 by the event armed for 30. The next one needs 6 cycles, runs
    // one instruction of 12 and ends at 36.
    EXPECT_EQ(firedAt[0], 36);
    EXPECT_GE(s.cutCount_, 1u);
}
