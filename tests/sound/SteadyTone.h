#pragma once
// A PSG just reset and playing a steady tone on channel A at full volume, its frame image in step.
#include "sound/YM2149.h"

inline void steadyTone(YM2149& ym) {
    ym.reset();
    ym.regs_[0] = 0x1D;
    ym.regs_[1] = 1;
    ym.regs_[7] = 0x3E;
    ym.regs_[8] = 15;
    ym.discardFrame();
}
