// The IPL pin, its sampling windows and the interrupt-acknowledge sequence.
#include "cpu/Ruzar.h"

#include <cstdlib>

namespace ruzar {

// Carries a change on the interrupt pin through to an exception entry. setIPL records the new pin
// level and raises CPU_CHECK_IRQ, but the level acted on is reg.ipl, a separate sample compared
// with the SR mask. When the sample wins, execInterrupt runs the core's variant, which pushes a
// frame and jumps through the vector that getIrqVector selects. RORER_EDI_VUDE is looked up once
// and traces pin changes and the 68000 entry.
bool Ruzar::traceInterrupts() {
    static const bool on = std::getenv("RORER_EDI_VUDE") != nullptr;
    return on;
}

void Ruzar::setIPL(u8 level) {
    // A repeated level must stop here, or prevIplPin would become equal to iplPin and the time of
    // the last real change would be lost.
    if (level == iplPin) return;
    flags |= CPU_CHECK_IRQ;
    prevIplPin = iplPin;
    iplPin = level;
    prevIplChangeTime = iplChangeTime;
    iplChangeTime = clock;
    if (traceInterrupts()) std::fprintf(stderr, "[PIN] ipl=%d clk=%lld\n", level, (long long)clock);
}

u8 Ruzar::getIrqVector(u8 level) const {
    switch (irqMode) {
        case 0: return u8(24 + level);
        case 1: return u8(readIrqUserVector(level));
        case 2: return 24;
        default: return 15;
    }
}

bool Ruzar::checkForIrq() {
    if (reg.ipl > reg.sr.mask || reg.ipl == 7) {
        flags &= ~CPU_LOOPING;
        execInterrupt(reg.ipl);
        return true;
    }
    // The check stays armed while the sample differs from the pin, so a level not yet sampled is
    // still looked at later.
    if (reg.ipl == iplPin) flags &= ~CPU_CHECK_IRQ;
    return false;
}

void Ruzar::execInterrupt(u8 level) {
    switch (coreOf(cpuModel)) {
        case C68000: execInterrupt<C68000>(level); break;
        case C68010: execInterrupt<C68010>(level); break;
        case C68020: execInterrupt<C68020>(level); break;
    }
}

template <Core C> void Ruzar::execInterrupt(u8 level) {
    willInterrupt(level);
    u16 sr = getSR();
    // With the sample cleared, level 7 cannot pass the ipl == 7 test again until it is sampled
    // anew.
    reg.ipl = 0;
    reg.sr.mask = level;
    // Must precede the pushes, as it swaps A7 to the supervisor stack; sr was read earlier, so the
    // frame keeps the interrupted state.
    setSupervisorMode(true);
    reg.sr.t1 = reg.sr.t0 = 0;
    flags &= ~(CPU_STOPPED | CPU_LOOPING | CPU_TRACE | CPU_TRACE_PENDING);

    if constexpr (C == C68010) {
        // Format 0: the vector offset above the short frame; no acknowledge hooks.
        doSync(12);
        reg.a[7] -= 8;
        ird = getIrqVector(level);
        write<C, DATA, 2>(reg.a[7] + 4, reg.pc & 0xFFFF);
        write<C, DATA, 2>(reg.a[7], sr);
        write<C, DATA, 2>(reg.a[7] + 2, reg.pc >> 16);
        // In mode 0, level 2 gives vector 26, so this word is 104 (0x68).
        write<C, DATA, 2>(reg.a[7] + 6, u16(ird * 4));
        jumpToVector<C, AE_SET_IN>(ird);
        return;
    } else if constexpr (C == C68020) {
        ird = getIrqVector(level);
        writeStackFrame0000<C>(sr, reg.pc, ird);
        if (reg.sr.m) {
            // The throwaway frame (format 1) below it.
            reg.a[7] -= 2;
            write<C, DATA, 2>(reg.a[7], u16(0x1000 | ird * 4));
            reg.a[7] -= 4;
            write<C, DATA, 4>(reg.a[7], reg.pc);
            reg.a[7] -= 2;
            write<C, DATA, 2>(reg.a[7], sr);
        }
        jumpToVector<C, AE_SET_IN>(ird);
        return;
    }

    i64 t0 = clock;
    doSync(6);
    reg.a[7] -= 6;
    write<C, DATA, 2>(reg.a[7] + 4, reg.pc & 0xFFFF);
    i64 t1 = clock;
    doSync(iackSyncBefore(level));
    ird = getIrqVector(level);
    doSync(iackSyncAfter(level));
    i64 t2 = clock;
    write<C, DATA, 2>(reg.a[7], sr);
    write<C, DATA, 2>(reg.a[7] + 2, reg.pc >> 16);

    if (traceInterrupts()) {
        std::fprintf(stderr, "[EXC] lvl=%d t0=%lld idle+PClo=%lld iack=%lld SR/PChi=%lld pc=%x\n",
                     level, (long long)t0, (long long)(t1 - t0), (long long)(t2 - t1),
                     (long long)(clock - t2), reg.pc0);
    }
    jumpToVector<C, AE_SET_IN>(ird);
}

template void Ruzar::execInterrupt<C68000>(u8);
template void Ruzar::execInterrupt<C68010>(u8);
template void Ruzar::execInterrupt<C68020>(u8);

} // namespace ruzar
