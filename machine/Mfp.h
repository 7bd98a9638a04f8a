#pragma once
// The MC68901 multi-function peripheral at $FFFA01-$FFFA2F: GPIP lines other chips drive, the
// 16-channel interrupt controller, the four timers and the USART of the RS-232 port.
#include <cstdint>
#include <deque>
#include <functional>

#include "base/Scheduler.h"
#include "base/Types.h"

class Scheduler;
struct StateArchive;

// Bit 0: a Timer B event-count interrupt is stamped with its line event's due time; bit 1: an
// interrupt asserted in the past is handed to the CPU at once. Read once before main.
extern int g_mfpExact;

class Mfp {
public:
    static constexpr int kMfpDiv[8] = {0, 4, 10, 16, 50, 64, 100, 200};
    static constexpr int kTimerSrc[4] = {1, 3, 4, 5};
    static constexpr std::size_t kHostRxMax = 4096;

    Mfp();

    u8 gpdr = 0xFF;   // $FFFA01 GPIP data (R/W)
    u8 aer = 0;       // $FFFA03 active edge (R/W)
    u8 ddr = 0;       // $FFFA05 data direction (R/W)
    u8 iera = 0;      // $FFFA07 interrupt enable A, channels 15-8 (R/W)
    u8 ierb = 0;      // $FFFA09 interrupt enable B, channels 7-0 (R/W)
    u8 ipra = 0;      // $FFFA0B interrupt pending A (R, write 0 clears)
    u8 iprb = 0;      // $FFFA0D interrupt pending B (R, write 0 clears)
    u8 isra = 0;      // $FFFA0F in service A (R, write 0 clears)
    u8 isrb = 0;      // $FFFA11 in service B (R, write 0 clears)
    u8 imra = 0;      // $FFFA13 interrupt mask A (R/W)
    u8 imrb = 0;      // $FFFA15 interrupt mask B (R/W)
    u8 vr = 0;        // $FFFA17 vector base in bits 7-4, software end-of-interrupt in bit 3 (R/W)
    u8 regs[64] = {}; // register image by the address's low six bits (TACR, TCDCR, TADR, TCDR, TDDR, USART)
    Scheduler* scheduler = nullptr;

    // GPIP input lines; a ...Low flag drives its bit to 0 while set.
    bool busyLow = false;       // bit 0 printer BUSY
    bool dcdLow = true;         // bit 1 modem carrier
    bool ctsLow = true;         // bit 2 clear to send
    bool blitterBusy = false;   // bit 3, reads 1 while set
    bool ikbdIrqLine = false;   // bit 4, keyboard ACIA
    bool midiIrqLine = false;   // bit 4, MIDI ACIA
    bool fdcIrqLine = false;    // bit 5 FDC/hard disk
    bool riLow = true;          // bit 6 ring indicator
    bool colorMonitor = true;   // bit 7 with the XSINT and cartridge button below
    bool xsintConnected = false;
    bool xsintLine = false;
    bool buttonLow = false;

    // Timers (index 0-3 = A-D).
    u8 tbcr = 0;                // $FFFA1B Timer B control
    u8 tbdr = 0;                // $FFFA21 Timer B data (reload)
    u8 tadrReload = 0;          // $FFFA1F Timer A data (reload)
    u8 counterA = 0, counterB = 0, counterC = 0, counterD = 0;   // 0 stands for 256
    bool taiLine = false;       // last level of the timer A input
    i64 timerDueSub_[4] = {};   // next expiry in 1/256 bus cycles, 0 while stopped

    // USART receive side.
    u8 rxData = 0;
    bool rxFull = false;
    bool rxOverrun = false;
    std::deque<u8> hostRx_;
    bool rxInFlight = false;
    int baud = 0;
    u8 ucrSeen = 0;
    std::function<void(u8)> onSerialTx;

    // Interrupt output.
    bool irqAsserted_ = false;
    i64 irqAssertTime_ = 0;
    i32 irqChannel_ = -1;
    i64 raiseTime_[16] = {};
    i64 earliestRaise_ = INT64_MAX;

    void reset();
    void resetChip();
    u8 read8(u32 a);
    void write8(u32 a, u8 v);

    // GPIP and interrupt controller.
    u8 gpipInput() const;
    void gpipUpdateInterrupt(u8 oldLevels, u8 newLevels, u8 oldAer, u8 newAer);
    void gpipSetLine(bool& line, bool level);
    // A hook that drives one of the GPIP input lines above, for the chip the Machine wires to it.
    std::function<void(bool)> lineHook(bool Mfp::*line) {
        return [this, line](bool level) { gpipSetLine(this->*line, level); };
    }
    void setXsintLine(bool level);
    void raise(int channel);
    void raiseAt(int channel, i64 time);
    int checkPendingInterrupts() const;
    void updateIrq(i64 time);
    bool irqPending() const { return irqAsserted_ && assertedLongEnough_(); }
    int iack();
    int highestInService() const;
    int highestPending() const;

    // Timers.
    void writeTimerCtrl(int timer, u8 mode);
    u8 readTimerData(int timer) const;
    void storeStoppedCounter(int timer);
    i64 timerPeriodSubCycles(int timer, bool fromCounter) const;
    i64 timerPeriodCycles(int timer, bool fromCounter) const;
    void scheduleTimerAt(int timer, i64 time, bool fromCounter);
    void scheduleTimer(int timer);
    void onTimerExpire(int timer);
    // Timer D's period in 1/256 cycles, as its expiries use it (the quiet timer D of
    // machine/QuickTimers.h runs them on its own while nothing else can see them).
    i64 timerDPeriod() const { return timerDPeriodSub_(); }
    // The expiry one period p after the last (`lastSub`, 0 or less when there is none: then after
    // `time`), past `nowSub`.
    static i64 nextDueAfter(i64 p, i64 lastSub, i64 time, i64 nowSub) {
        // Periods missed while nothing dispatched are skipped, so the next expiry lies after now.
        return Scheduler::nextPeriodDue(p, lastSub <= 0 ? time * 256 : lastSub, nowSub);
    }
    // A register read that changes nothing in the chip and answers the same at any time: the bus
    // sends it past the CPU's noteAccess, so it cannot end timer D's quiet (QuickTimers.h). A
    // register with a side effect or a time dependence must not pass (MfpTest checks each).
    static bool readIsPlain(u32 a) { return (a & 0x3F) < 0x1F; }
    // A displayed line's end for timer B's event count: true when the count ran out and the
    // timer asked for its interrupt.
    bool hblank();
    void timerA_setLineInput(bool level);
    int timerCtrl(int timer) const;
    u8& timerCounterRef(int timer);

    // USART.
    void receiveByte(u8 byte);
    void onSerialRxEvent();
    void scheduleSerialRx();
    void updateSerialConfig();
    i64 serialCharCycles() const;

    void serialize(StateArchive& ar);

    i64 liveTime() const;

private:
    int prescaler(int timer) const;
    // The next expiry in sub-cycles after one at `time`, past `nowSub`; 0 for a stopped timer.
    i64 nextDueSub_(int timer, i64 time, bool fromCounter, i64 nowSub) const;
    bool assertedLongEnough_() const;
    // A timer's period in sub-cycles from its reload value, for the control and data values it
    // was worked out from: a running timer expires again and again with the same two, the baud
    // clock thousands of times a frame. Timer D's is inline, read straight from its registers.
    i64 reloadPeriodSub_(int timer) const { return periodFor_(timer, timerCtrl(timer) | reloadValue(timer) << 4); }
    i64 timerDPeriodSub_() const { return periodFor_(3, (regs[0x1D] & 7) | regs[0x25] << 4); }
    i64 periodFor_(int timer, int key) const {
        if (key != periodKey_[timer]) [[unlikely]] {
            periodKey_[timer] = key;
            period_[timer] = timerPeriodSubCycles(timer, false);
        }
        return period_[timer];
    }
    mutable int periodKey_[4] = {-1, -1, -1, -1};
    mutable i64 period_[4] = {};
    u8 reloadValue(int timer) const;
    i64 eventOrLiveTime() const;
};
