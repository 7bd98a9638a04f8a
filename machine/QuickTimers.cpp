// The quick timer paths (see QuickTimers.h): the quiet timer D, the lagging timer and the passes
// the CPU runs itself.
#include "machine/QuickTimers.h"

#include <algorithm>

#include "machine/Blitter.h"
#include "machine/Cpu68k.h"
#include "machine/Mfp.h"
#include "machine/QuickTimersRun.h"
#include "machine/VarkoRuzar.h"

void QuickTimers::attach(Scheduler& s, Mfp& mfp) {
    s_ = &s;
    mfp_ = &mfp;
    s.quickPass_ = {&QuickTimers::lonePass_, this};
}

// The quiet timer D.

// Running, its interrupt off, and nothing else pending, asserted or waiting to be seen.
bool QuickTimers::timerDQuiet_() const {
    const Mfp& m = *mfp_;
    return m.scheduler && (m.regs[0x1D] & 7) != 0 && !(m.ierb & 0x10) && !m.irqAsserted_ &&
           m.earliestRaise_ == INT64_MAX && ((m.ipra & m.imra) | (m.iprb & m.imrb & ~0x10)) == 0 &&
           !m.scheduler->isArmed(Scheduler::IplUpdate);
}

bool QuickTimers::headQuiet_() const { return s_->headIs(kTimerD) && timerDQuiet_(); }

// What Mfp::onTimerExpire(3) does while the quiet holds, due at `due` with the live time `now`:
// the request is dropped (its enable is off), the controller has nothing to update, and the
// counter reloads. Returns the next due time, for the caller to put in the scheduler.
i64 QuickTimers::expireQuiet_(i64 due, i64 now) {
    Mfp& m = *mfp_;
    m.iprb &= u8(~0x10);
    m.counterD = m.regs[0x25];
    const i64 p = m.timerDPeriod();
    m.timerDueSub_[3] = p == 0 ? 0 : Mfp::nextDueAfter(p, m.timerDueSub_[3], due, now * 256);
    return (m.timerDueSub_[3] + 255) >> 8;
}

void QuickTimers::expireTimerD() {
    if (!timerDQuiet_()) return mfp_->onTimerExpire(3);
    s_->schedule(kTimerD, expireQuiet_(s_->eventTime_, s_->liveTime()));
}

void QuickTimers::expireLone_(i64 now) {
    const i64 due = s_->dueOf(kTimerD);
    s_->passOfLoneTimer(kTimerD, due, expireQuiet_(due, now));
}

// The pass where timer D is the only source due: what the general loop and the callback would
// do, the expiry, the re-arming and the interrupt level update.
bool QuickTimers::lonePass_(void* unit, Scheduler& s) {
    QuickTimers& q = *static_cast<QuickTimers*>(unit);
    if (!s.loneDue(kTimerD, s.now_) || !q.timerDQuiet_()) return false;
    const i64 savedEvent = s.eventTime_;
    s.eventTime_ = s.dueOf(kTimerD);
    q.expireLone_(s.liveTime());
    q.cpu_.updateIpl();
    s.eventTime_ = savedEvent;
    return true;
}

// The same pass run by the running CPU at `now`, without the level update. After it the counter
// holds its reload value and the request stays dropped, so the next ones only move the due time on.
bool QuickTimers::quietStep_(i64 now) {
    Scheduler& s = *s_;
    if (!s.loneDue(kTimerD, now)) return false;
    s.now_ = now;
    expireLone_(now);
    Mfp& m = *mfp_;
    if (m.timerDueSub_[3] > 0) quietTimer_ = {&m.timerDueSub_[3], m.timerDPeriod()};
    return true;
}

// The passes a stopped CPU waits through one by one, run at once: from now_, each fires only
// timer D, at its own due time, as long as the next one is due after no more than `limit`, before
// any other source and more than `gap` cycles after the one before it. Returns how many ran (0:
// none could), with the time of the one before the last; now_ is left at the last one, as the
// last pass leaves it. Each changes nothing but the timer, so the interrupt level they update
// stays what it is.
int QuickTimers::quietRun_(i64 limit, i64 gap, i64& before) {
    Scheduler& s = *s_;
    if (!headQuiet_()) return 0;
    i64 last = 0, next = 0;
    const int n = expireQuietRun_(s.now_, s.dueOf(kTimerD), s.secondDue(), limit, gap, before, last, next);
    if (n == 0) return 0;
    s.now_ = last;
    s.passOfLoneTimer(kTimerD, last, next);
    return n;
}

// Those expiries one after the other, each at its own due time, starting from one at `now` and
// the next one `due`, while each is due before `bound`, no later than `limit` and more than `gap`
// cycles after the one before; none after one at `limit`. Returns how many, the last one's time
// in `last`, the one before it in `before` and the next due time in `next`.
int QuickTimers::expireQuietRun_(i64 now, i64 due, i64 bound, i64 limit, i64 gap, i64& before, i64& last,
                                 i64& next) {
    Mfp& m = *mfp_;
    const i64 p = m.timerDPeriod();
    if (p == 0) return 0;
    i64 sub = m.timerDueSub_[3], t = now;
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
            sub = Mfp::nextDueAfter(p, sub, due, due * 256);
            due = (sub + 255) >> 8;
            ++n;
        }
        if (n == 0) return 0;
    }
    m.iprb &= u8(~0x10);
    m.counterD = m.regs[0x25];
    m.timerDueSub_[3] = sub;
    last = t;
    next = due;
    return int(n);
}

// The quiet timer's passes since it began to lag, as the instruction boundaries the CPU has
// passed would have run them: the last one the timer made comes at the first boundary at or
// after its due time, and leaves the timer, the scheduler's clock and the next quantum as the
// CPU's pass there would. Whatever lies after the newest boundary is for the caller: an access
// inside that instruction, or the pass at the boundary the CPU stands on.
void QuickTimers::settleLag_() {
    lagging_ = false;
    Cpu68k& c = cpu_;
    const Cpu68k::State& st = *c.state_;
    Scheduler& s = *s_;
    const QuietTimer& t = quietTimer_;
    // The scheduler's clock runs the bus clock's way from pass to pass: one offset serves all.
    const i64 off = s.now_ - c.quantumStartBus_;
    auto schedOf = [&](i64 core) {
        const i64 a = core + st.clockOffset;
        return (st.cpuMul == 1 ? a : a >> 1) + off;
    };
    const i64 last = schedOf(bounds_[boundN_ % kBounds]);
    const i64 sub = *t.sub;
    if (sub <= last * 256) {
        const i64 fired = sub + Scheduler::wholePeriods(last * 256 - sub, t.period) * t.period;
        const i64 due = (fired + 255) >> 8;
        i64 at = bounds_[boundN_ % kBounds];
        for (u32 j = 1; j < kBounds; ++j) {
            const i64 b = bounds_[(boundN_ - j) % kBounds];
            if (schedOf(b) < due) break;
            at = b;
        }
        const i64 passAt = schedOf(at);
        s.now_ = passAt;
        *t.sub = fired + t.period;
        s.quantumEnd_ = -1;
        s.passOfLoneTimer(kTimerD, due, (*t.sub + 255) >> 8);
        passStartNow_ = passAt;
        c.quantumStartCore_ = at;
        c.quantumStartBus_ = passAt - off;
    }
    setQuantumEnd_(s.now_, s.quantumEndWithin(s.passLimit_));
}

// The CPU waits in STOP at the end of its quantum, just after the pass there. Left alone, it would
// close the quantum, open the next one up to the next event, take one 2-cycle idle step, skip to
// that event and run its pass, over and over while only the quiet timer comes due. That series
// of passes runs at once; here the CPU takes the state its last step leaves.
void QuickTimers::waitThroughQuietPasses() {
    Cpu68k& c = cpu_;
    Cpu68k::State& st = *c.state_;
    Scheduler* s = st.scheduler;
    VarkoRuzar& core = *st.core;
    if (!mfp_ || s->passLimit_ < 0 || !s->quickPasses_ || c.qdeltaOn_ || c.watchedCore_) return;
    // Each step must be the plain idle step: nothing traced, watched or served by the host.
    if (core.flags & (ruzar::CPU_HALTED | ruzar::CPU_TRACE | ruzar::CPU_TRACE_PENDING)) return;
    if (!core.reg.sr.s || core.latchedIpl != -1 || core.reg.ipl != core.iplPin || core.iplPin > core.reg.sr.mask ||
        core.iplPin == 7)
        return;
    if (core.iplHoldWindow != 0 && core.clock - core.iplChangeTime < core.iplHoldWindow) return;
    if (c.watchRun_ || st.bpHit || c.hostDriveWord_(core.ird)) return;
    if (const Blitter* b = st.bus->blitter; b && b->holdsBus()) return;
    const i64 end = c.endBus_;
    if (s->now_ != end || c.busClockNow() != end || end <= passStartNow_) return;
    i64 before = 0;
    const i64 gap = 2 / st.cpuMul;
    if (quietRun_(s->passLimit_, gap, before) == 0) return;
    // The last pass ran at the scheduler's time, after the idle step of a quantum that began at
    // the one before it.
    const i64 last = s->now_;
    s->quantumEnd_ = last;
    passStartNow_ = before;
    c.instrStartCore_ = before * st.cpuMul - st.clockOffset;
    c.setBusClock_(last);
    c.quantumStartBus_ = last;
    c.quantumStartCore_ = core.clock;
    c.setRunEnd_(last);
    core.flags &= ~ruzar::CPU_CHECK_IRQ;
    st.inFault = false;
    st.stopRequested = false;
}
