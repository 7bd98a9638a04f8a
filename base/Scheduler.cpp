#include "base/Scheduler.h"

Scheduler::Scheduler() {
    for (i64& d : due_) d = -1;
}

void Scheduler::recomputeNextDue_() {
    i64 m = -1;
    for (u32 bits = armed_; bits; bits &= bits - 1) {
        const i64 d = due_[__builtin_ctz(bits)];
        if (m < 0 || d < m) m = d;
    }
    nextDue_ = m;
}

void Scheduler::rebuildFromDue() {
    armed_ = 0;
    for (int s = 0; s < kSources; ++s)
        if (due_[s] != -1) armed_ |= 1u << s;
    recomputeNextDue_();
}

void Scheduler::schedule(Source s, i64 when) {
    const i64 old = due_[s];
    due_[s] = when;
    if (when == -1) {
        armed_ &= ~(1u << s);
        if (old != -1 && old == nextDue_) recomputeNextDue_();
        return;
    }
    armed_ |= 1u << s;
    if (nextDue_ == -1 || nextDue_ > when)
        nextDue_ = when;
    else if (old == nextDue_)
        recomputeNextDue_();
    // An event inside the running quantum ends it after the current instruction.
    if (quantumEnd_ != -1 && when < quantumEnd_ && onQuantumCut_) {
        ++cutCount_;
        quantumEnd_ = when;
        onQuantumCut_();
    }
}

void Scheduler::runTo(i64 t) {
    now_ = t;
    dispatchDue();
}

namespace {
// Puts eventTime_ back however the pass ends, a throwing callback included.
struct EventTimeGuard {
    i64& slot;
    i64 saved;
    ~EventTimeGuard() { slot = saved; }
};
constexpr u32 kTimerSources = (1u << Scheduler::MfpTimerA) | (1u << Scheduler::MfpTimerB) |
                              (1u << Scheduler::MfpTimerC) | (1u << Scheduler::MfpTimerD);
}  // namespace

void Scheduler::dispatchDue() {
    EventTimeGuard guard{eventTime_, eventTime_};
    u32 fired = 0;
    for (;;) {
        if (armed_ == 0) {
            nextDue_ = -1;
            return;
        }
        // Read once per scan: a callback that steals bus cycles widens the candidates.
        const i64 now = now_;
        i64 m = -1;
        int chosen = -1;
        i64 chosenDue = 0;
        for (u32 bits = armed_; bits; bits &= bits - 1) {
            const int s = __builtin_ctz(bits);
            const i64 d = due_[s];
            if (m < 0 || d < m) m = d;
            if (!((fired >> s) & 1u) && d <= now && (chosen < 0 || d < chosenDue)) {
                chosen = s;
                chosenDue = d;
            }
        }
        if (chosen < 0) {
            nextDue_ = m;
            return;
        }
        if (((kTimerSources >> chosen) & 1u) && now_ - chosenDue > maxLateness_)
            maxLateness_ = now_ - chosenDue;
        eventTime_ = chosenDue;
        due_[chosen] = -1;
        armed_ &= ~(1u << chosen);
        if (callbacks_[chosen]) callbacks_[chosen]();
        fired |= 1u << chosen;
    }
}
