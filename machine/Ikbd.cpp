// Keyboard link: the ACIA's registers routed to the processor, the processor's reset and its
// time-of-day clock, and the snapshot block.
#include "machine/Ikbd.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

// Connects the CPU-visible ACIA registers to the keyboard processor and keeps that processor's
// reset state and clock. CPU writes go to the command side, and replies return through pushRx into
// the ACIA's queue. A reset sets booting_, which blocks pushRx until onResetResponse clears it and
// queues $F1. The clock is six BCD bytes seeded from host local time and advanced one second per
// stepClock call. The ACIA holds a pointer to paused_ and a callback on this object, so the object
// must stay at its address.
Ikbd::Ikbd(Mfp& m) : mfp(m) {
    acia_.onIrq = [this](bool on) { mfp.gpipSetLine(mfp.ikbdIrqLine, on); };
    acia_.rxHeld = &paused_;
    resetReporting();
    initClockFromHostTime();
}

bool Ikbd::irqActive() const { return acia_.irqActive(); }
void Ikbd::raiseIfReady() { acia_.raiseIfReady(); }

// Only address bit 1 is decoded: $FFFC00 reads status and $FFFC02 reads data.
u8 Ikbd::read8(u32 a) { return a & 2 ? acia_.readData() : acia_.readStatus(); }

void Ikbd::write8(u32 a, u8 v) {
    if (!(a & 2)) {
        acia_.writeControl(v);
        return;
    }
    // The ACIA is told only that a write took place; the byte itself reaches the command side in
    // this same call.
    acia_.writeData();
    receiveFromCpu(v);
}

void Ikbd::onTxEmpty() { acia_.onTxEmpty(); }

void Ikbd::pushRx(u8 byte) {
    // Reports produced during the boot are dropped, not held back.
    if (!booting_) acia_.pushRx(byte);
}

void Ikbd::armRx() { acia_.armRx(); }
void Ikbd::onRxDeliver() { acia_.onRxDeliver(); }

void Ikbd::resetHw() {
    acia_.reset();
    bootRom();
}

void Ikbd::bootRom() {
    resetReporting();
    acia_.dropQueued();
    if (!scheduler) {
        // This must precede pushRx, which would otherwise discard the answer.
        booting_ = false;
        pushRx(0xF1);
        return;
    }
    booting_ = true;
    scheduler->schedule(Scheduler::IkbdReset, scheduler->now_ + kResetAnswer);
}

void Ikbd::onResetResponse() {
    booting_ = false;
    relMouseInBoot_ = false;
    // Without room the answer is lost, but the line still starts on what is queued.
    if (room(1)) acia_.pushRx(0xF1);
    else acia_.armRx();
}

void Ikbd::initClockFromHostTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tmv{};
    // On failure the clock keeps its former contents.
    if (t == std::time_t(-1) || !localtime_r(&t, &tmv)) return;
    const int v[6] = {tmv.tm_year % 100, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
    for (int i = 0; i < 6; ++i) {
        const int x = v[i] < 0 ? 0 : v[i];
        // Packs two decimal digits: 47 becomes 0x47.
        clock_[i] = u8((x / 10 % 10) << 4 | x % 10);
    }
    clockAcc_ = 0;
}

namespace {
u8 bcdInc(u8 b) {
    // 0x59 becomes 0x60. 0x99 first becomes 0xA0, and the correction below wraps it to 0x00.
    b = (b & 0x0F) >= 9 ? u8((b & 0xF0) + 0x10) : u8(b + 1);
    if ((b & 0xF0) > 0x90) b = u8(b + 0x60);
    return b;
}
// Days per month + 1 in BCD, by the raw month byte: $0A-$0F never roll over.
constexpr u8 kDayMax[18] = {0x32, 0x29, 0x32, 0x31, 0x32, 0x31, 0x32, 0x32, 0x31,
                            0, 0, 0, 0, 0, 0, 0x32, 0x31, 0x32};
}  // namespace

void Ikbd::stepClock() {
    u8& year = clock_[0];
    u8& month = clock_[1];
    u8& day = clock_[2];
    // Each unit carries only on exact equality, so a byte already beyond its limit keeps counting
    // up.
    if ((clock_[5] = bcdInc(clock_[5])) != 0x60) return;
    clock_[5] = 0;
    if ((clock_[4] = bcdInc(clock_[4])) != 0x60) return;
    clock_[4] = 0;
    if ((clock_[3] = bcdInc(clock_[3])) != 0x24) return;
    clock_[3] = 0;
    bool nextMonth;
    if (month == 0x02) {
        const int y = (year >> 4) * 10 + (year & 0x0F);
        // February tests the day before stepping it, the other months after. In year 0x24, 24
        // divides by 4, so 0x28 advances to 0x29 and only 0x29 ends the month.
        nextMonth = day == (y % 4 == 0 ? 0x29 : 0x28);
        day = nextMonth ? 1 : bcdInc(day);
    } else {
        day = bcdInc(day);
        // The raw BCD byte is the index, so October, 0x10, is 16 and reads entry 15. Clamping
        // keeps odd month bytes inside the table.
        const int m = month < 1 ? 1 : month > 18 ? 18 : month;
        nextMonth = day == kDayMax[m - 1];
        if (nextMonth) day = 1;
    }
    if (!nextMonth) return;
    month = bcdInc(month);
    if (month > 0x12) {
        month = 1;
        // Year 0x99 wraps to 0x00.
        year = bcdInc(year);
    }
}

void Ikbd::serialize(StateArchive& ar) {
    acia_.serialize(ar);
    ar.values(cmdBuf_);
    ar.value(cmdLen_);
    ar.value(cmdExpected_);
    // The unsigned casts also reject negative lengths, since -1 becomes a huge value.
    ar.check(u32(cmdLen_) <= 8 && u32(cmdExpected_) <= 8);
    ar.value(joy0);
    ar.value(joy1);
    ar.value(mouseMode_);
    ar.check(mouseMode_ >= 0 && mouseMode_ <= 3, "Ikbd::mouseMode_ hors domaine");
    // The order in each such list is the order in the snapshot, so rearranging it changes the
    // format.
    for (u16* v : {&absX_, &absY_, &maxX_, &maxY_}) ar.value(*v);
    ar.value(absButtons_);
    ar.flag(vblLeft_);
    ar.flag(vblRight_);
    for (i32* v : {&thresholdX_, &thresholdY_, &scaleX_, &scaleY_, &yDir_}) ar.value(*v);
    ar.flag(lastLeft_);
    ar.flag(lastRight_);
    ar.value(pendingDx_);
    ar.value(pendingDy_);
    ar.flag(left_);
    ar.flag(right_);
    ar.value(buttonAction_);
    ar.value(keyDeltaX_);
    ar.value(keyDeltaY_);
    ar.values(clock_);
    ar.mark("ikbd.clockAcc");
    ar.value(clockAcc_);
    // The remainder must stay below one full second, counted in microseconds.
    ar.check(clockAcc_ >= 0 && clockAcc_ <= 999999, "Ikbd::clockAcc_ outside [0, 999999]");
    ar.value(joyMode_);
    ar.check(joyMode_ >= 0 && joyMode_ <= 2, "Ikbd::joyMode_ hors domaine");
    ar.value(lastJoy0_);
    ar.value(lastJoy1_);
    ar.mark("ikbd.vblCount");
    ar.value(vblCount_);
    ar.check(vblCount_ >= 0, "Ikbd::vblCount_ negative");
    // paused_ is restored in place, so the ACIA's pointer to it still sees the loaded value.
    for (bool* b : {&booting_, &mouseOffSeen_, &joyOffSeen_, &relMouseInBoot_, &joy0WithMouse_, &paused_}) ar.flag(*b);
    ar.value(customWrite_);
    ar.check(customWrite_ >= 0 && customWrite_ <= 4, "Ikbd::customWrite_ hors domaine");
    ar.value(customRead_);
    ar.check(customRead_ >= 0 && customRead_ <= 1, "Ikbd::customRead_ hors domaine");
    ar.flag(exeMode_);
    ar.mark("ikbd.loadRemaining");
    for (i32* v : {&loadRemaining_, &loadLength_, &bootCount_, &crc_}) ar.value(*v);
    // A LOAD MEMORY block counts at most 255 bytes; the upload counter only ever grows from 0.
    ar.check(loadRemaining_ >= 0 && loadRemaining_ <= 255 && loadLength_ >= 0 && loadLength_ <= 255 &&
                 bootCount_ >= 0,
             "Ikbd::loadRemaining_/bootCount_ out of bounds");
    for (bool& k : keyState_) ar.flag(k);
    for (i32* v : {&customDx_, &customDy_, &lastCustomDx_, &lastCustomDy_}) ar.value(*v);
    ar.flag(customLeft_);
}
