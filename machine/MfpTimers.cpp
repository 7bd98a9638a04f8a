// MFP timers A-D: delay and event-count modes, expiries as scheduler events in 1/256 bus cycles.
#include <algorithm>

#include "machine/Mfp.h"
#include "base/Scheduler.h"

namespace {
// One MFP clock is 31,333/9,600 bus cycles; 256 sub-cycles per bus cycle keep the carry exact.
constexpr i64 kBusHz = 8021248;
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
    return i64(pre) * count * kBusHz / (kMfpHz / 256);
}

// Truncating the sub-cycle period again by 256 gives the whole-cycle one exactly.
i64 Mfp::timerPeriodCycles(int timer, bool fromCounter) const {
    return timerPeriodSubCycles(timer, fromCounter) >> 8;
}

void Mfp::writeTimerCtrl(int timer, u8 mode) {
    const int old = timerCtrl(timer);
    if (old == mode) return;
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
    return nextDueAfter_(p, fromCounter ? 0 : timerDueSub_[timer], time, nowSub);
}

void Mfp::scheduleTimerAt(int timer, i64 time, bool fromCounter) {
    if (!scheduler) return;
    const i64 due = nextDueSub_(timer, time, fromCounter, liveTime() * 256);
    timerDueSub_[timer] = due;
    scheduler->schedule(timerSource(timer), due == 0 ? -1 : (due + 255) >> 8);
}

void Mfp::onTimerExpire(int timer) {
    static constexpr int kSrc[4] = {13, 8, 5, 4};
    if (timerCtrl(timer) == 0) return;
    const i64 t = eventOrLiveTime();
    raiseAt(kSrc[timer], t);
    timerCounterRef(timer) = reloadValue(timer);
    scheduleTimerAt(timer, t, false);
}

// A series of those expiries, each handled at its own due time, from the last one at `now` on:
// see Scheduler::QuietRun for which run. Returns how many, the last one's time in `last`, the one
// before it in `before` and the next due time in `next`.
int Mfp::expireQuietTimerDRun(i64 now, i64 due, i64 bound, i64 limit, i64 gap, i64& before, i64& last,
                              i64& next) {
    const i64 p = timerDPeriodSub_();
    if (p == 0) return 0;
    i64 sub = timerDueSub_[3], t = now;
    i64 n = 0;
    // Each expiry comes after the one before, so none follows one at the limit.
    const i64 lastDue = std::min(limit, bound - 1);
    if (p > (gap + 1) * 256 && sub > 0) {
        // Expiries a period apart lie more than the gap apart: only the first can be too close,
        // and the series is every one of them due by the last time.
        if (due > lastDue || due - now <= gap) return 0;
        n = Scheduler::wholePeriods(lastDue * 256 - sub, p) + 1;
        const i64 lastSub = sub + (n - 1) * p;
        before = n == 1 ? now : (lastSub - p + 255) >> 8;
        t = (lastSub + 255) >> 8;
        sub = lastSub + p;
        due = (sub + 255) >> 8;
    } else {
        while (due <= lastDue && due - t > gap) {
            before = t;
            t = due;
            sub = nextDueAfter_(p, sub, due, due * 256);
            due = (sub + 255) >> 8;
            ++n;
        }
        if (n == 0) return 0;
    }
    iprb &= u8(~0x10);
    counterD = regs[0x25];
    timerDueSub_[3] = sub;
    last = t;
    next = due;
    return int(n);
}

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
        counter = r >= pre ? u8((r + pre - 1) / pre) : reloadValue(timer);
        return;
    }
    counter = reloadValue(timer);
}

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
    if ((regs[0x19] & 0x0F) != 8 || level != ((aer & 0x10) != 0)) return;
    if (counterA == 1) {
        counterA = tadrReload;
        raise(13);
    } else {
        --counterA;
    }
}
