// The real-time clock: register access, catch-up from the emulated time and the calendar.
#include "machine/Rtc.h"

#include <algorithm>
#include <ctime>

namespace {
// Register pairs of the BCD digits: units first.
enum Digit { kSec = 0, kMin = 2, kHour = 4, kWeekday = 6, kDay = 7, kMonth = 9, kYear = 11 };
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Digits 5 then 4 read as 45, since the units come first.
int pairValue(const u8* r, int at) { return r[at + 1] * 10 + r[at]; }
// Negative values become 0 and hundreds are dropped, so 123 is stored as 23.
void setPair(u8* r, int at, int v) {
    if (v < 0) v = 0;
    r[at] = u8(v % 10);
    r[at + 1] = u8((v / 10) % 10);
}
}  // namespace

Rtc::Rtc() { initFromHostTime(); }

void Rtc::initFromHostTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // On failure the registers keep what they held.
    if (!localtime_r(&now, &local)) return;
    setPair(regs_, kSec, local.tm_sec);
    setPair(regs_, kMin, local.tm_min);
    setPair(regs_, kHour, local.tm_hour);
    regs_[kWeekday] = u8(local.tm_wday & 0x0F);
    setPair(regs_, kDay, local.tm_mday);
    setPair(regs_, kMonth, local.tm_mon + 1);
    // Years count from 1980 in two digits, so 2025 is stored as 45. A year before 1980 gives a
    // negative remainder and becomes 0.
    const int year = (local.tm_year + 1900 - 1980) % 100;
    setPair(regs_, kYear, year < 0 ? 0 : year);
}

void Rtc::catchUp() {
    if (!liveClock_) return;
    const i64 now = liveClock_();
    // The first call only sets the starting point, so cycles run before it are not counted.
    if (!anchored_) {
        secondStart_ = now;
        anchored_ = true;
        return;
    }
    if (cyclesPerSecond_ <= 0) return;
    const i64 s = (now - secondStart_) / cyclesPerSecond_;
    if (s <= 0) return;
    // Moving on by whole seconds keeps the remainder for the next call. At 8,000,000 cycles per
    // second, 20,000,000 elapsed cycles give two ticks and leave 4,000,000.
    secondStart_ += s * cyclesPerSecond_;
    // A stopped clock still consumes the seconds, so starting it later does not make it jump.
    if (mode_ & 8)
        for (i64 k = std::min(s, kMaxCatchUp); k > 0; --k) tickOneSecond();
}

// Each unit returns unless it overflows into the next. A pair written out of range, such as 75
// seconds, also wraps to 0 and carries.
void Rtc::tickOneSecond() {
    int v = pairValue(regs_, kSec) + 1;
    if (v <= 59) return setPair(regs_, kSec, v);
    setPair(regs_, kSec, 0);
    v = pairValue(regs_, kMin) + 1;
    if (v <= 59) return setPair(regs_, kMin, v);
    setPair(regs_, kMin, 0);
    v = pairValue(regs_, kHour) + 1;
    if (v <= 23) return setPair(regs_, kHour, v);
    setPair(regs_, kHour, 0);
    regs_[kWeekday] = u8((regs_[kWeekday] + 1) % 7);
    const int month = pairValue(regs_, kMonth);
    const int year = pairValue(regs_, kYear);
    // An invalid month counts as 31 days. Year 0 is 1980, a leap year, so the stored offset can be
    // tested directly: 44 is 2024.
    int length = month >= 1 && month <= 12 ? kMonthDays[month - 1] : 31;
    if (month == 2 && year % 4 == 0) length = 29;
    v = pairValue(regs_, kDay) + 1;
    if (v <= length) return setPair(regs_, kDay, v);
    setPair(regs_, kDay, 1);
    if (month < 12) return setPair(regs_, kMonth, month + 1);
    setPair(regs_, kMonth, 1);
    setPair(regs_, kYear, (year + 1) % 100);
}

u8 Rtc::read8(u32 addr) {
    catchUp();
    // Registers sit on odd addresses: $FFFC21 is 0, $FFFC23 is 1 and $FFFC3F is 15.
    const unsigned r = ((addr - 0xFFFC21) >> 1) & 15;
    // Mode bit 0 swaps only registers 2 and 3; the others read the same in both banks.
    if ((mode_ & 1) && r == 2) return bank1Reg2_;
    if ((mode_ & 1) && r == 3) return bank1Reg3_;
    if (r <= 12) return regs_[r] & 0x0F;
    if (r == 13) return u8(mode_ | 0xF0);
    return r == 14 ? test_ : resetReg_;
}

void Rtc::write8(u32 addr, u8 v) {
    // Elapsed seconds must be settled under the old mode and digits. Otherwise starting a stopped
    // clock would count the time it stood still.
    catchUp();
    const unsigned r = ((addr - 0xFFFC21) >> 1) & 15;
    if ((mode_ & 1) && r == 2) {
        bank1Reg2_ = u8(v | 0xF0);
    } else if ((mode_ & 1) && r == 3) {
        bank1Reg3_ = u8(v | 0xF0);
    } else if (r <= 12) {
        regs_[r] = v & 0x0F;
    } else if (r == 13) {
        mode_ = v;
    } else if (r == 14) {
        test_ = v;
    } else {
        resetReg_ = v;
        // Bit 1 begins a new second now, dropping the fraction already elapsed.
        if ((v & 2) && liveClock_) {
            secondStart_ = liveClock_();
            anchored_ = true;
        }
    }
}

Rtc::DateTime Rtc::getDateTime() {
    catchUp();
    DateTime t;
    t.seconds = pairValue(regs_, kSec);
    t.minutes = pairValue(regs_, kMin);
    t.hours = pairValue(regs_, kHour);
    t.weekday = regs_[kWeekday];
    t.day = pairValue(regs_, kDay);
    t.month = pairValue(regs_, kMonth);
    t.year = pairValue(regs_, kYear);
    return t;
}

void Rtc::setDateTime(const DateTime& t) {
    setPair(regs_, kSec, t.seconds);
    setPair(regs_, kMin, t.minutes);
    setPair(regs_, kHour, t.hours);
    regs_[kWeekday] = u8(t.weekday & 0x0F);
    setPair(regs_, kDay, t.day);
    setPair(regs_, kMonth, t.month);
    setPair(regs_, kYear, t.year);
    // The next catchUp takes a new starting point, so cycles up to then do not advance the date
    // just set.
    anchored_ = false;
}

// Ticks even while mode bit 3 has the clock stopped, and leaves the current second's start alone.
void Rtc::advanceSeconds(i64 n) {
    if (n <= 0) return;
    for (i64 k = std::min(n, kMaxCatchUp); k > 0; --k) tickOneSecond();
}
