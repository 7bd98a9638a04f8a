/*
 * Drives the Rtc clock chip by hand and checks the date and time it gives back through getDateTime
 * and its nibble registers. Clock supplies a settable live time. Tests set a date, move that time
 * and read again, and the read turns the elapsed time into whole seconds. Where an exact boundary
 * matters, secondStart_ shows where the current second began. The last test takes the same path
 * through a whole machine, with the scheduler as time source.
 */
#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/Rtc.h"

namespace {
// Registers sit on odd addresses two apart, so register 13 is at 0xFFFC21 + 26 = 0xFFFC3B.
constexpr u32 kReg0 = 0xFFFC21;
u32 regAddr(int r) { return kReg0 + 2 * u32(r); }

// A clock on a hand-driven live time.
struct Clock {
    i64 now = 1000;
    Rtc rtc;
    Clock() {
        // The lambda holds this, so a Clock must stay where it was built: a copy would still read
        // the first object's now.
        rtc.liveClock_ = [this] { return now; };
        rtc.cyclesPerSecond_ = 8000;
    }
    Rtc::DateTime at(int s, int mi, int h, int wd, int d, int mo, int y) {
        Rtc::DateTime t;
        t.seconds = s, t.minutes = mi, t.hours = h, t.weekday = wd, t.day = d, t.month = mo, t.year = y;
        rtc.setDateTime(t);
        rtc.getDateTime();   // anchors the second here
        return t;
    }
};

bool same(const Rtc::DateTime& a, const Rtc::DateTime& b) {
    return a.seconds == b.seconds && a.minutes == b.minutes && a.hours == b.hours && a.weekday == b.weekday &&
           a.day == b.day && a.month == b.month && a.year == b.year;
}

TEST(Rtc, OneSecondCarriesThroughTheCalendar) {
    struct Case { int day, month, year, weekday; int nDay, nMonth, nYear; };
    constexpr Case kCases[] = {
        {28, 2, 4, 2, 29, 2, 4},    // 1984 is a leap year
        {28, 2, 5, 2, 1, 3, 5},
        {31, 12, 99, 6, 1, 1, 0},   // 2079 wraps to 1980
        {30, 4, 10, 0, 1, 5, 10},
        {31, 13, 10, 0, 1, 1, 11},  // an impossible month has 31 days and rolls into a new year
    };
    for (const Case& c : kCases) {
        Rtc rtc;
        Rtc::DateTime t;
        t.seconds = 59, t.minutes = 59, t.hours = 23, t.weekday = c.weekday;
        t.day = c.day, t.month = c.month, t.year = c.year;
        rtc.setDateTime(t);
        rtc.tickOneSecond();
        const Rtc::DateTime n = rtc.getDateTime();
        // None of the three can be negative, so a zero sum means each one is zero.
        EXPECT_EQ(n.seconds + n.minutes + n.hours, 0);
        EXPECT_EQ(n.day, c.nDay) << c.day << "/" << c.month;
        EXPECT_EQ(n.month, c.nMonth);
        EXPECT_EQ(n.year, c.nYear);
        EXPECT_EQ(n.weekday, (c.weekday + 1) % 7);
    }
}

TEST(Rtc, CatchUpCountsWholeSecondsAndKeepsTheRest) {
    Clock c;
    c.at(10, 0, 12, 1, 5, 6, 40);
    const i64 t = c.now;
    // Three whole seconds take 10 to 13, read as units 3 and tens 1. The 10 cycles left over stay
    // counted from secondStart_.
    c.now = t + 3 * 8000 + 10;
    EXPECT_EQ(c.rtc.read8(regAddr(0)), 3);
    EXPECT_EQ(c.rtc.read8(regAddr(1)), 1);
    EXPECT_EQ(c.rtc.secondStart_, t + 3 * 8000);
    // 10 + 8000 - 11 = 7999 cycles into the second, one short of the next tick.
    c.now += 8000 - 11;
    EXPECT_EQ(c.rtc.getDateTime().seconds, 13);
    c.now += 1;
    EXPECT_EQ(c.rtc.getDateTime().seconds, 14);
}

TEST(Rtc, CatchUpIsCappedAt90000Seconds) {
    Clock c;
    c.at(0, 0, 0, 0, 1, 1, 10);
    c.now += i64(100000) * 8000;
    const Rtc::DateTime n = c.rtc.getDateTime();
    // 90,000 s = 1 day 1 hour.
    EXPECT_EQ(n.day, 2);
    EXPECT_EQ(n.hours, 1);
    EXPECT_EQ(n.minutes + n.seconds, 0);
    // The start moves by all 100,000 seconds, so the 10,000 above the cap are dropped and not
    // caught up on a later read.
    EXPECT_EQ(c.rtc.secondStart_, 1000 + i64(100000) * 8000);
}

TEST(Rtc, StoppedClockConsumesTheElapsedSeconds) {
    Clock c;
    const Rtc::DateTime t = c.at(20, 30, 8, 3, 9, 9, 20);
    c.rtc.write8(regAddr(13), 0);               // timer off
    c.now += 5 * 8000;
    // This read must come before the timer is switched on again: it uses up the five stopped
    // seconds, which would otherwise give 27 below and not 22.
    EXPECT_TRUE(same(c.rtc.getDateTime(), t));
    c.rtc.write8(regAddr(13), 8);
    c.now += 2 * 8000;
    EXPECT_EQ(c.rtc.getDateTime().seconds, 22);
}

TEST(Rtc, ModeBankAndResetRegisters) {
    Clock c;
    c.rtc.write8(regAddr(13), 9);
    // A register holds four bits. In bank 1 the high nibble reads as ones, in bank 0 as zeros.
    EXPECT_EQ(c.rtc.read8(regAddr(13)), 0xF9);
    c.rtc.write8(regAddr(2), 5);                // bank 1 register 2
    EXPECT_EQ(c.rtc.read8(regAddr(2)), 0xF5);
    c.rtc.write8(regAddr(4), 0x37);             // the time registers stay reachable
    EXPECT_EQ(c.rtc.read8(regAddr(4)), 7);
    c.rtc.write8(regAddr(13), 8);
    EXPECT_EQ(c.rtc.read8(regAddr(2)) & 0xF0, 0);
    // 7777 is short of the 8000 cycles in a second, so counting whole seconds could not bring
    // secondStart_ to now.
    c.now += 7777;
    c.rtc.write8(regAddr(15), 2);               // a new second starts now
    EXPECT_EQ(c.rtc.secondStart_, c.now);
    EXPECT_EQ(c.rtc.read8(regAddr(15)), 2);
}

TEST(Rtc, AdvanceSecondsIgnoresTheTimerBitAndNonPositiveCounts) {
    Rtc rtc;
    rtc.setDateTime({});
    rtc.mode_ = 0;
    rtc.advanceSeconds(0);
    rtc.advanceSeconds(-5);
    EXPECT_EQ(rtc.getDateTime().seconds, 0);
    rtc.advanceSeconds(61);
    EXPECT_EQ(rtc.getDateTime().minutes, 1);
    EXPECT_EQ(rtc.getDateTime().seconds, 1);
    // From 00:01:01 the capped 90,000 seconds lead to 01:01:01 on the next day.
    rtc.advanceSeconds(i64(1) << 40);           // capped like a catch-up
    EXPECT_EQ(rtc.getDateTime().day, 2);
}

TEST(Rtc, MegaStReadsTheClockThroughTheBus) {
    auto m = haltedMachine(MachineType::MegaSt);
    Rtc::DateTime t;
    t.seconds = 42, t.minutes = 17, t.day = 3, t.month = 7, t.year = 44;
    m->rtc.setDateTime(t);
    EXPECT_EQ(m->bus.read8(regAddr(0)), 2);
    EXPECT_EQ(m->bus.read8(regAddr(1)), 4);
    EXPECT_EQ(m->bus.read8(regAddr(11)), 4);
    // Two seconds of machine time take 42 to 44, so the units digit becomes 4.
    m->scheduler.now_ += 2 * m->rtc.cyclesPerSecond_;
    EXPECT_EQ(m->bus.read8(regAddr(0)), 4);
}
}  // namespace
