// The IPL pin, its sampling windows and the interrupt-acknowledge sequence.
#include "cpu/Ruzar.h"

#include <cstdlib>

namespace ruzar {

bool Ruzar::traceInterrupts() {
    static const bool on = std::getenv("RORER_EDI_VUDE") != nullptr;
    return on;
}

void Ruzar::setIPL(u8 level) {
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
    if (reg.ipl == iplPin) flags &= ~CPU_CHECK_IRQ;
    return false;
}

void Ruzar::execInterrupt(u8 level) { execInterrupt<C68000>(level); }

template <Core C> void Ruzar::execInterrupt(u8 level) {
    willInterrupt(level);
    u16 sr = getSR();
    reg.ipl = 0;
    reg.sr.mask = level;
    setSupervisorMode(true);
    reg.sr.t1 = reg.sr.t0 = 0;
    flags &= ~(CPU_STOPPED | CPU_LOOPING | CPU_TRACE | CPU_TRACE_PENDING);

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

} // namespace ruzar
