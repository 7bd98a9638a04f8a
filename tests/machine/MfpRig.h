#pragma once
// A free-standing MFP on its own scheduler after a cold reset, its timer and serial-receive
// events wired to the scheduler as the Machine wires them.
#include "base/Scheduler.h"
#include "machine/Mfp.h"

struct MfpRig {
    Scheduler s;
    Mfp mfp;
    MfpRig() {
        mfp.scheduler = &s;
        mfp.reset();
        for (int t = 0; t < 4; ++t)
            s.callbacks_[Mfp::kTimerSrc[t]] = [this, t] { mfp.onTimerExpire(t); };
        s.callbacks_[Scheduler::MfpSerialRx] = [this] { mfp.onSerialRxEvent(); };
    }
    MfpRig(const MfpRig&) = delete;
    MfpRig& operator=(const MfpRig&) = delete;

    Scheduler::Source src(int t) const { return Scheduler::Source(Mfp::kTimerSrc[t]); }
    // Dispatches the timer's next expiry, `late` cycles after it is due; returns its due time.
    i64 fire(int t, i64 late = 0) {
        const i64 due = s.dueOf(src(t));
        s.runTo(due + late);
        return due;
    }
    void timerD(u8 tddr, u8 mode) {
        mfp.write8(0xFFFA25, tddr);
        mfp.write8(0xFFFA1D, mode);
    }
    // Dispatches the next character time of the serial receiver.
    void rxStep() { s.runTo(s.dueOf(Scheduler::MfpSerialRx)); }
};
