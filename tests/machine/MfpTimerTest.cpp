// MFP timers: periods in 1/256 bus cycles, expiries as scheduler events, counter reads and stops,
// event counting.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MfpRig.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"

TEST(MfpTimer, TimerCAt200HzDoesNotDrift) {
    MfpRig r;
    r.mfp.write8(0xFFFA23, 192);
    r.mfp.write8(0xFFFA1D, 0x50);
    EXPECT_EQ(r.mfp.timerPeriodSubCycles(2, true), 10267197);
    EXPECT_EQ(r.mfp.timerPeriodCycles(2, true), 40106);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpTimerC), 40107);
    r.mfp.ierb = 0x20;
    i64 due = 0;
    for (int k = 1; k <= 25; ++k) {
        due = r.fire(2);
        EXPECT_EQ(r.mfp.iprb, 0x20);
        r.mfp.iprb = 0;
    }
    EXPECT_EQ(due, 1002656);
    EXPECT_EQ(r.mfp.timerDueSub_[2], 26 * 10267197LL);
}

TEST(MfpTimer, LateExpiryRaisesAtItsDueTimeAndSkipsMissedPeriods) {
    MfpRig r;
    r.mfp.ierb = r.mfp.imrb = 0x20;
    r.mfp.write8(0xFFFA23, 192);
    r.mfp.write8(0xFFFA1D, 0x50);
    const i64 due = r.fire(2, 100);
    EXPECT_EQ(r.mfp.irqAssertTime_, due);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpTimerC), (2 * 10267197LL + 255) >> 8);
    r.mfp.iprb = 0;
    r.mfp.updateIrq(0);
    // Two and a half periods late: the two missed expiries are skipped.
    r.fire(2, 100000);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpTimerC), (5 * 10267197LL + 255) >> 8);
}

TEST(MfpTimer, SameModeNeitherRestartsNorReschedules) {
    MfpRig r;
    r.mfp.write8(0xFFFA1F, 100);
    r.mfp.write8(0xFFFA19, 0x03);
    const i64 due = r.s.dueOf(Scheduler::MfpTimerA);
    r.s.now_ = 500;
    r.mfp.write8(0xFFFA19, 0x03);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpTimerA), due);
}

// A running timer's next period follows a new data or prescaler value from the expiry after it,
// on every timer: each is written between two expiries that run with the same values.
TEST(MfpTimer, ANewDataOrPrescalerTakesEffectAtTheNextReload) {
    struct Case {
        int timer;
        u32 data, ctrl;
        u8 mode;   // the control value at /4; the next one (/10) is mode + 1
    };
    const Case kCases[] = {{0, 0xFFFA1F, 0xFFFA19, 0x01}, {1, 0xFFFA21, 0xFFFA1B, 0x01},
                           {2, 0xFFFA23, 0xFFFA1D, 0x10}, {3, 0xFFFA25, 0xFFFA1D, 0x01}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.timer);
        MfpRig r;
        const auto period = [&](int pre, int data) { return i64(pre) * data * 8021248 / (2457600 / 256); };
        r.mfp.write8(c.data, 50);
        r.mfp.write8(c.ctrl, c.mode);
        r.fire(c.timer);
        r.fire(c.timer);
        EXPECT_EQ(r.mfp.timerDueSub_[c.timer], 3 * period(4, 50));
        r.mfp.write8(c.data, 20);   // loaded at the next expiry: this period keeps its length
        r.fire(c.timer);
        EXPECT_EQ(r.mfp.timerDueSub_[c.timer], 3 * period(4, 50) + period(4, 20));
        r.mfp.write8(c.ctrl, u8(c.mode + (c.mode == 0x10 ? 0x10 : 1)));   // a new prescaler restarts it
        const i64 restart = r.s.now_;
        r.fire(c.timer);
        EXPECT_EQ(r.mfp.timerDueSub_[c.timer], restart * 256 + 2 * period(10, 20));
    }
}

TEST(MfpTimer, CounterReadsAndStopsAtTheRemainingCount) {
    MfpRig r;
    r.mfp.write8(0xFFFA1F, 100);
    r.mfp.write8(0xFFFA19, 0x01);   // /4: one count every 4 MFP clocks
    const i64 due = r.s.dueOf(Scheduler::MfpTimerA);
    ASSERT_EQ(due, (4 * 100 * 8021248LL / 9600 + 255) >> 8);
    r.s.now_ = due / 2;
    const i64 e = due - r.s.now_;
    const u8 expect = u8((e * 9600 / 31333 + 3) / 4);
    EXPECT_EQ(r.mfp.read8(0xFFFA1F), expect);
    r.mfp.write8(0xFFFA19, 0x00);
    EXPECT_EQ(r.mfp.counterA, expect);
    EXPECT_EQ(r.mfp.read8(0xFFFA1F), expect);
    // Restarting runs the first period from the stored count.
    r.mfp.write8(0xFFFA19, 0x01);
    EXPECT_EQ(r.mfp.timerDueSub_[0], r.s.now_ * 256 + 4 * expect * 8021248LL / 9600);
    // Under one prescaler period left: the stop reloads.
    r.s.now_ = r.s.dueOf(Scheduler::MfpTimerA) - 1;
    r.mfp.write8(0xFFFA19, 0x00);
    EXPECT_EQ(r.mfp.counterA, 100);
}

TEST(MfpTimer, ReadOfAnExpiryDueButNotDispatched) {
    MfpRig r;
    r.mfp.write8(0xFFFA25, 10);
    r.mfp.write8(0xFFFA1D, 0x01);   // timer D /4
    const i64 due = r.s.dueOf(Scheduler::MfpTimerD);
    const i64 period = r.mfp.timerPeriodSubCycles(3, false) >> 8;
    r.s.now_ = due + 5;
    EXPECT_EQ(r.mfp.read8(0xFFFA25), u8(((period - 5) * 9600 / 31333 + 3) / 4));
}

TEST(MfpTimer, DataZeroCountsAs256) {
    MfpRig r;
    r.mfp.write8(0xFFFA23, 0);
    r.mfp.write8(0xFFFA1D, 0x10);
    EXPECT_EQ(r.mfp.timerPeriodSubCycles(2, true), 4 * 256 * 8021248LL / 9600);
}

TEST(MfpTimer, TimerBCountsDisplayedLines) {
    MfpRig r;
    r.mfp.ierb = 0;
    r.mfp.iera = 0x01;
    r.mfp.write8(0xFFFA21, 3);
    r.mfp.write8(0xFFFA1B, 0x08);
    EXPECT_FALSE(r.s.isArmed(Scheduler::MfpTimerB)) << "event count is never a scheduler event";
    r.mfp.hblank();
    r.mfp.hblank();
    r.mfp.write8(0xFFFA21, 7);   // only the reload changes while counting
    EXPECT_EQ(r.mfp.counterB, 1);
    EXPECT_EQ(r.mfp.ipra, 0);
    r.mfp.hblank();
    EXPECT_EQ(r.mfp.ipra, 0x01);
    EXPECT_EQ(r.mfp.counterB, 7);
    // A counter of 0 needs 256 lines.
    r.mfp.write8(0xFFFA1B, 0x00);
    r.mfp.write8(0xFFFA21, 0);
    r.mfp.write8(0xFFFA1B, 0x08);
    r.mfp.ipra = 0;
    for (int i = 0; i < 255; ++i) r.mfp.hblank();
    EXPECT_EQ(r.mfp.ipra, 0);
    r.mfp.hblank();
    EXPECT_EQ(r.mfp.ipra, 0x01);
}

TEST(MfpTimer, TimerBInterruptTakesTheLineEventsTime) {
    // Bit 0 of VARKO_MFP_EXACT stamps the interrupt with the line event's due time.
    const char* exact = std::getenv("VARKO_MFP_EXACT");
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("MfpTimer.TimerBInterruptTakesTheLineEventsTime", {{"VARKO_MFP_EXACT", "2"}}), 0);
    }
    MfpRig r;
    r.mfp.iera = r.mfp.imra = 0x01;
    r.mfp.write8(0xFFFA21, 1);
    r.mfp.write8(0xFFFA1B, 0x08);
    r.s.callbacks_[Scheduler::TimerBLine] = [&] { r.mfp.hblank(); };
    r.s.schedule(Scheduler::TimerBLine, 300);
    r.s.runTo(310);
    EXPECT_EQ(r.mfp.irqAssertTime_, exact && std::atoi(exact) == 2 ? 310 : 300);
}

TEST(MfpTimer, TimerAInputCountsActiveEdges) {
    MfpRig r;
    r.mfp.iera = 0x20;
    r.mfp.write8(0xFFFA1F, 2);
    r.mfp.write8(0xFFFA19, 0x08);
    r.mfp.aer = 0x10;   // rising edges count
    r.mfp.timerA_setLineInput(true);
    EXPECT_EQ(r.mfp.counterA, 1);
    r.mfp.timerA_setLineInput(false);
    r.mfp.timerA_setLineInput(true);
    EXPECT_EQ(r.mfp.ipra, 0x20);
    EXPECT_EQ(r.mfp.counterA, 2);
}

TEST(MfpTimer, PulseWidthModesRunOnTheirDelayPrescaler) {
    for (u8 mode = 9; mode <= 15; ++mode) {
        MfpRig r;
        r.mfp.write8(0xFFFA1F, 50);
        r.mfp.write8(0xFFFA19, mode);
        EXPECT_EQ(r.mfp.timerPeriodSubCycles(0, true), i64(Mfp::kMfpDiv[mode & 7]) * 50 * 8021248 / 9600);
        EXPECT_TRUE(r.s.isArmed(Scheduler::MfpTimerA));
    }
}
