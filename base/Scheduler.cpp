#include "base/Scheduler.h"

Scheduler::Scheduler() {
    for (i64& d : due_) d = -1;
}

// The order is kept latest first, so the earliest source is taken off the end and an event in
// the near future goes in near it. The loops end on a comparison, so no library call is made.
void Scheduler::link_(int s) {
    int j = count_;
    while (j > 0 && before_(order_[j - 1], s)) {
        order_[j] = order_[j - 1];
        --j;
    }
    order_[j] = u8(s);
    ++count_;
}

void Scheduler::unlink_(int s) {
    int i = --count_;
    u8 carry = order_[i];
    while (carry != s) {
        const u8 next = order_[--i];
        order_[i] = carry;
        carry = next;
    }
}

void Scheduler::rebuildFromDue() {
    armed_ = 0;
    count_ = 0;
    for (int s = 0; s < kSources; ++s)
        if (due_[s] != -1) armed_ |= 1u << s, link_(s);
    headChanged_();
}

void Scheduler::schedule(Source s, i64 when) {
    const u32 bit = 1u << s;
    if (armed_ & bit) unlink_(s);
    due_[s] = when;
    if (when == -1) {
        armed_ &= ~bit;
        headChanged_();
        return;
    }
    armed_ |= bit;
    link_(s);
    headChanged_();
    cutQuantumAt_(when);
}

// An event inside the running quantum ends it after the current instruction.
void Scheduler::cutQuantum_(i64 when) {
    ++cutCount_;
    quantumEnd_ = when;
    onQuantumCut_();
}

void Scheduler::runTo(i64 t) {
    now_ = t;
    dispatchDue();
}

namespace {
// Puts eventTime_ back however the pass ends, a throwing callback included.
struct PassGuard {
    i64& slot;
    i64 saved;
    ~PassGuard() { slot = saved; }
};
constexpr u32 kTimerSources = (1u << Scheduler::MfpTimerA) | (1u << Scheduler::MfpTimerB) |
                              (1u << Scheduler::MfpTimerC) | (1u << Scheduler::MfpTimerD);
}  // namespace

void Scheduler::dispatchDue() {
    if (quickPass_ && quickPasses_ && quickPass_(*this)) return;
    PassGuard guard{eventTime_, eventTime_};
    u32 fired = 0;
    for (;;) {
        // Read once per pass step: a callback that steals bus cycles widens the candidates.
        const i64 now = now_;
        int chosen = -1;
        for (int i = count_ - 1; i >= 0; --i) {
            const int s = order_[i];
            if (due_[s] > now) break;
            if (!((fired >> s) & 1u)) {
                chosen = s;
                break;
            }
        }
        if (chosen < 0) {
            headChanged_();
            return;
        }
        const i64 chosenDue = due_[chosen];
        if (((kTimerSources >> chosen) & 1u) && now - chosenDue > maxLateness_) maxLateness_ = now - chosenDue;
        eventTime_ = chosenDue;
        unlink_(chosen);
        due_[chosen] = -1;
        armed_ &= ~(1u << chosen);
        headChanged_();
        if (callbacks_[chosen]) callbacks_[chosen]();
        fired |= 1u << chosen;
    }
}
