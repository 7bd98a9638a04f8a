#pragma once
// The quick timer paths the CPU takes at its quantum's end (QuickTimers.h), defined here to be
// inlined into Cpu68k::run: they run at nearly every event.
#include <algorithm>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "machine/Cpu68k.h"
#include "machine/QuickTimers.h"
#include "machine/VarkoRuzar.h"

inline QuickTimers::Pass QuickTimers::passInline() {
    Cpu68k& c = cpu_;
    Cpu68k::State& st = *c.state_;
    Scheduler* s = st.scheduler;
    if (!s || s->passLimit_ < 0 || !s->quickPasses_ || c.qdeltaOn_) return Pass::Leave;
    const i64 now = s->now_ + (c.busClockNow() - c.quantumStartBus_);
    if (now <= passStartNow_ || now >= s->passLimit_) return Pass::Leave;
    s->quantumEnd_ = -1;
    s->now_ = now;
    c.inRun_ = false;
    // A pass with nothing due only finds the earliest time again.
    if (s->nextDue_ != -1 && s->nextDue_ <= now) s->dispatchDue();
    c.inRun_ = true;
    const i64 limit = s->passLimit_;
    if (st.bpHit || s->now_ >= limit) return Pass::Return;
    if (const Blitter* b = st.bus->blitter; b && b->holdsBus()) return Pass::Return;
    openQuantum_(s->now_, s->quantumEndWithin(limit));
    quietHead_ = mayRunQuietPasses_() && headQuiet_();
    quietTimer_.period = 0;
    return Pass::Continue;
}

// The next quantum after a pass the CPU ran at scheduler time `now`, up to `end`.
inline void QuickTimers::openQuantum_(i64 now, i64 end) {
    Cpu68k& c = cpu_;
    passStartNow_ = now;
    c.quantumStartCore_ = c.state_->core->clock;
    c.quantumStartBus_ = c.busClockNow();
    setQuantumEnd_(now, end);
    c.state_->stopRequested = false;
}

// The running quantum, begun at scheduler time `now`, ends at `end`.
inline void QuickTimers::setQuantumEnd_(i64 now, i64 end) {
    Cpu68k& c = cpu_;
    c.state_->scheduler->quantumEnd_ = end;
    c.setRunEnd_(c.quantumStartBus_ + std::clamp<i64>(end - now, 1, Scheduler::kMaxQuantum));
}

// The CPU runs the quiet timer's passes itself only in a plain run: nothing watches the
// instructions, the interrupt level is applied as soon as it is computed, and the CPU runs (a
// stopped one waits through such passes on its own path).
inline bool QuickTimers::mayRunQuietPasses_() const {
    const Cpu68k& c = cpu_;
    const VarkoRuzar& core = *c.state_->core;
    return mfp_ && !c.watchRun_ && !c.watchedCore_ && !cpuhost::g_iplDelay &&
           !(core.flags & (ruzar::CPU_STOPPED | ruzar::CPU_HALTED));
}

// The quantum has reached its end while the earliest source is the quiet timer: if it is the
// only one due, its pass is all there is, and the next quantum opens as passInline would open
// it. False: the general pass runs.
inline bool QuickTimers::quietPass_() {
    Cpu68k& c = cpu_;
    Scheduler& s = *s_;
    const i64 now = s.now_ + (c.busClockNow() - c.quantumStartBus_);
    if (now <= passStartNow_ || now >= s.passLimit_ || c.state_->bpHit) return false;
    if (const QuietTimer& t = quietTimer_; t.period != 0) {
        if (!s.loneDue(kTimerD, now)) return false;
        s.now_ = now;
        *t.sub = Scheduler::nextPeriodDue(t.period, *t.sub, now * 256);
        s.passOfLoneTimer(kTimerD, s.dueOf(kTimerD), (*t.sub + 255) >> 8);
        // The passes that follow change nothing but the timer and the pass bookkeeping, all
        // worked out again from where the instructions began when anything could see them. The
        // run goes on to the next other source. The instructions the CPU remembers span the
        // timer's period, so the pass before any moment is among them.
        if (t.period <= kLagPeriodMax && s.headIs(kTimerD)) {
            openQuantum_(now, std::min(s.secondDue(), s.passLimit_));
            lagging_ = true;
            return true;
        }
    } else if (!quietStep_(now)) {
        return false;
    }
    openQuantum_(now, s.quantumEndWithin(s.passLimit_));
    return true;
}
