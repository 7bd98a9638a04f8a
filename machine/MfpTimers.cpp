// MFP timers A-D: delay and event-count modes, expiries as scheduler events in 1/256 bus cycles.
#include <algorithm>

#include "machine/Mfp.h"
#include "base/Scheduler.h"

namespace {
// One MFP clock is 31,333/9,600 bus cycles; 256 sub-cycles per bus cycle keep the carry exact.
constexpr i64 kBusHz = 8021248;
// Divided by 256 this is exactly 9600, so dividing by that quotient yields sub-cycles directly.
constexpr i64 kMfpHz = 2457600;

Scheduler::Source timerSource(int timer) { return Scheduler::Source(Mfp::kTimerSrc[timer]); }
}  // namespace

int Mfp::timerCtrl(int timer) const {
    switch (timer) {
    case 0: return regs[0x19] & 0x0F;
    case 1: return tbcr & 0x0F;
    case 2: return (regs[0x1D] >> 4) & 7;
    default: return regs[0x1D] & 7;
    }
}

u8& Mfp::timerCounterRef(int timer) {
    switch (timer) {
    case 0: return counterA;
    case 1: return counterB;
    case 2: return counterC;
    default: return counterD;
    }
}

u8 Mfp::reloadValue(int timer) const {
    switch (timer) {
    case 0: return tadrReload;
    case 1: return tbdr;
    case 2: return regs[0x23];
    default: return regs[0x25];
    }
}

// 0 for a stopped timer and for event count; pulse-width modes run on their delay prescaler.
int Mfp::prescaler(int timer) const {
    const int mode = timerCtrl(timer);
    if (mode == 0 || mode == 8) return 0;
    return kMfpDiv[mode & 7];
}

i64 Mfp::timerPeriodSubCycles(int timer, bool fromCounter) const {
    const int pre = prescaler(timer);
    if (!pre) return 0;
    const u8 c = fromCounter ? const_cast<Mfp*>(this)->timerCounterRef(timer) : reloadValue(timer);
    const i64 count = c ? c : 256;
    // Multiplies before dividing to keep the fraction: prescaler 64 with count 192 gives
    // 10,267,197 sub-cycles, or 40,106 whole bus cycles.
    return i64(pre) * count * kBusHz / (kMfpHz / 256);
}

// Truncating the sub-cycle period again by 256 gives the whole-cycle one exactly.
i64 Mfp::timerPeriodCycles(int timer, bool fromCounter) const {
    return timerPeriodSubCycles(timer, fromCounter) >> 8;
}

void Mfp::writeTimerCtrl(int timer, u8 mode) {
    const int old = timerCtrl(timer);
    // Rewriting the current mode must not restart a running timer, which matters for C and D since
    // each write to their shared register passes through here for both.
    if (old == mode) return;
    // The remaining count has to be taken before the mode is stored, because it is derived from
    // the old prescaler and the event still armed.
    if (mode == 0 && old != 0 && old != 8) storeStoppedCounter(timer);
    switch (timer) {
    case 0: regs[0x19] = mode; break;
    case 1: tbcr = mode; break;
    case 2: regs[0x1D] = u8((regs[0x1D] & 0x0F) | (mode << 4)); break;
    default: regs[0x1D] = u8((regs[0x1D] & 0xF0) | mode); break;
    }
    if (!scheduler) return;
    scheduleTimer(timer);
}

// A start loads the counter afresh: the first expiry is one counter load from now.
void Mfp::scheduleTimer(int timer) {
    if (scheduler) scheduleTimerAt(timer, liveTime(), true);
}

i64 Mfp::nextDueSub_(int timer, i64 time, bool fromCounter, i64 nowSub) const {
    const i64 p = fromCounter ? timerPeriodSubCycles(timer, true) : reloadPeriodSub_(timer);
    if (p == 0) return 0;
    // A start counts from the given time. Later expiries build on the previous exact due time, so
    // rounding to whole cycles does not add up.
    return nextDueAfter(p, fromCounter ? 0 : timerDueSub_[timer], time, nowSub);
}

void Mfp::scheduleTimerAt(int timer, i64 time, bool fromCounter) {
    if (!scheduler) return;
    const i64 due = nextDueSub_(timer, time, fromCounter, liveTime() * 256);
    timerDueSub_[timer] = due;
    // Rounded up so the event never runs before the exact expiry: 10,267,197 sub-cycles become
    // cycle 40,107. A due time of 0 disarms the source.
    scheduler->schedule(timerSource(timer), due == 0 ? -1 : (due + 255) >> 8);
}

// Raises the timer's channel, reloads the counter, then sets the next expiry one reload period on,
// so a data value written while running takes effect here.
void Mfp::onTimerExpire(int timer) {
    static constexpr int kSrc[4] = {13, 8, 5, 4};
    if (timerCtrl(timer) == 0) return;
    const i64 t = eventOrLiveTime();
    raiseAt(kSrc[timer], t);
    timerCounterRef(timer) = reloadValue(timer);
    scheduleTimerAt(timer, t, false);
}

// A running delay timer's counter is not stepped; it is derived from the time left until the
// event. With prescaler 4 and 100 cycles left, that is 30 MFP clocks, rounded up to a count of 8.
// A full 256 reads as 0.
u8 Mfp::readTimerData(int timer) const {
    const int pre = prescaler(timer);
    const u8 counter = const_cast<Mfp*>(this)->timerCounterRef(timer);
    if (!scheduler || !pre || !scheduler->isArmed(timerSource(timer))) return counter;
    const i64 now = liveTime();
    const i64 due = scheduler->dueOf(timerSource(timer));
    const i64 e = due - now;
    i64 g;
    if (e > 0) {
        g = e * 9600 / 31333;
    } else {
        // The event is due but has not run yet, so the count is taken from where the timer would
        // be within its repeating period.
        const i64 period = reloadPeriodSub_(timer) >> 8;
        g = period == 0 ? 0 : (period - (now - due) % period) * 9600 / 31333;
    }
    return u8((g + pre - 1) / pre);
}

void Mfp::storeStoppedCounter(int timer) {
    const int pre = prescaler(timer);
    u8& counter = timerCounterRef(timer);
    if (pre && scheduler && scheduler->isArmed(timerSource(timer))) {
        const i64 r = std::max<i64>(scheduler->dueOf(timerSource(timer)) - liveTime(), 0) * 9600 / 31333;
        // With less than one prescaler step left, the counter is taken as already reloaded.
        counter = r >= pre ? u8((r + pre - 1) / pre) : reloadValue(timer);
        return;
    }
    counter = reloadValue(timer);
}

// Steps timer B once per call in event-count mode: a data value of 3 raises channel 8 on every
// third call. A counter of 0 wraps to 255 and so lasts 256 calls.
bool Mfp::hblank() {
    if ((tbcr & 0x0F) != 8) return false;
    if (counterB != 1) {
        --counterB;
        return false;
    }
    counterB = tbdr;
    i64 t = 0;
    if (scheduler) t = (g_mfpExact & 1) ? eventOrLiveTime() : liveTime();
    raiseAt(8, t);
    updateIrq(0);
    return true;
}

void Mfp::timerA_setLineInput(bool level) {
    if (level == taiLine) return;
    taiLine = level;
    // Only the edge ending at the level in bit 4 of aer counts, and only in event-count mode.
    if ((regs[0x19] & 0x0F) != 8 || level != ((aer & 0x10) != 0)) return;
    if (counterA == 1) {
        counterA = tadrReload;
        raise(13);
    } else {
        --counterA;
    }
}
