#pragma once
// The Mega ST real-time clock at the odd addresses $FFFC21-$FFFC3F.
#include <functional>

#include "machine/Types.h"

class Rtc {
public:
    std::function<i64()> liveClock_;
    i64 secondStart_ = 0;
    i64 cyclesPerSecond_ = 8021248;
    bool anchored_ = false;
    u8 regs_[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
    u8 mode_ = 8;
    u8 test_ = 0;
    u8 resetReg_ = 0;
    u8 bank1Reg2_ = 0;
    u8 bank1Reg3_ = 0;

    // Not built yet: the registers hold their power-on digits.
    u8 read8(u32 a) {
        const unsigned r = (a - 0xFFFC21) / 2;
        if (r < 13) return u8(regs_[r] | 0xF0);
        return r == 13 ? u8(mode_ | 0xF0) : r == 14 ? test_ : resetReg_;
    }
    void write8(u32, u8) {}
};
