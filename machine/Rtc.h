#pragma once
// The Mega ST real-time clock at the odd addresses $FFFC21-$FFFC3F: BCD digits that catch up in
// whole seconds from the emulated time whenever somebody looks at them.
#include <functional>

#include "base/Types.h"

class Rtc {
public:
    struct DateTime {
        int seconds = 0;
        int minutes = 0;
        int hours = 0;
        int weekday = 0;   // 0-6
        int day = 1;       // 1-31
        int month = 1;     // 1-12
        int year = 0;      // counted from 1980
    };

    static constexpr i64 kMaxCatchUp = 90000;   // one-second steps per access at most (25 hours)

    std::function<i64()> liveClock_;
    i64 secondStart_ = 0;
    i64 cyclesPerSecond_ = 8021248;
    bool anchored_ = false;
    u8 regs_[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};   // registers 0-12, one BCD digit each
    u8 mode_ = 8;        // register 13: bit 0 bank 1, bit 3 timer enabled
    u8 test_ = 0;        // register 14
    u8 resetReg_ = 0;    // register 15: bit 1 restarts the second
    u8 bank1Reg2_ = 0;
    u8 bank1Reg3_ = 0;

    Rtc();

    void initFromHostTime();
    u8 read8(u32 addr);
    void write8(u32 addr, u8 value);
    DateTime getDateTime();
    void setDateTime(const DateTime& t);
    void advanceSeconds(i64 n);
    void tickOneSecond();
    void catchUp();
};
