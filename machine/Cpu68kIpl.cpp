// Interrupt priority: the machine's sources folded into the 68000's IPL, its timing model,
// and the host side of the interrupt acknowledge.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/Bus.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/Switches.h"
#include "machine/Tracer.h"
#include "machine/VarkoRuzar.h"

namespace cpuhost {
namespace {
// Folds the VBL and HBL lines, the MFP and, on the Mega STE, the SCC into one interrupt level and
// hands it to the core, either at once or through an optional delay. The functions in cpuhost work
// on whatever state g_cur points at, so the Cpu68k entry points set it to their own state and put
// the old one back. When the core takes an interrupt, the VarkoRuzar hooks supply the acknowledge
// cycles and the vector, then compute the level again.
int envInt(Sw name, int dflt) {
    const char* v = switches().text(name);
    return v ? std::atoi(v) : dflt;
}
// Only an absent switch gives the default. Text that does not start with a number reads as 0, so
// "yes" turns a switch off.
bool envBool(Sw name, bool dflt) {
    const char* v = switches().text(name);
    return v ? std::atoi(v) != 0 : dflt;
}
long envHex(Sw name, long dflt) {
    const char* v = switches().text(name);
    return v ? std::strtol(v, nullptr, 16) : dflt;
}
}  // namespace

// Timing alternatives are fixed for the whole run, so they are read once before main.
bool g_eclockOn = envBool(Sw::EclockOn, false);
int g_eclockPhase = envInt(Sw::EclockPhase, 0);
bool g_iackOn = envBool(Sw::Iack, true);
int g_iackVideo = envInt(Sw::IackVideo, 14);
int g_iackMfp = envInt(Sw::IackMfp, 16);
bool g_iackSync = envBool(Sw::IackSync, true);
int g_iackLead = envInt(Sw::IackLead, 14);
// Chooses where the acknowledge time is charged: when true iackSyncBefore and iackSyncAfter split
// it around the acknowledge, when false willInterrupt adds it in one lump.
bool g_iackAt = envBool(Sw::IackAt, true);
bool g_iplDelay = envBool(Sw::Ipldelay, false);
int g_iplDelayCyc = envInt(Sw::IpldelayCyc, 4);
bool g_iplFetch = envBool(Sw::Iplfetch, false);
int g_iplFetch4 = envInt(Sw::Iplfetch4, 4);
int g_iplFetch2 = envInt(Sw::Iplfetch2, 2);
bool g_htraceOn = switches().text(Sw::Htrace) != nullptr;
u32 g_htPc = u32(envHex(Sw::HtracePc, 0x3862));
int g_htSkip = envInt(Sw::HtraceSkip, 2000);
int g_htN = envInt(Sw::HtraceN, 400);
bool g_ramSlot = envBool(Sw::RamSlot, true);
int g_ramSlotPhase = envInt(Sw::RamSlotPhase, 0);
long g_busDiagPage = envHex(Sw::BusDiag, -1);
// A bit mask: 1 lets raiseHbl commit at once, 2 does so for raiseVbl. The default 3 allows both.
int g_raiseCommit = envInt(Sw::RaiseCommit, 3);
int g_raiseWindow = envInt(Sw::RaiseWindow, 0);
// A bit mask too: 1 for the HBL pin, 2 for the VBL pin. At the default 0 both arm calls return
// without effect.
int g_pinArmMask = envInt(Sw::PinArm, 0);

namespace {
// With cpuMul at 2 the offset is added before halving: core clock 1001 with offset 1 gives bus
// time 501.
i64 busClockOf(const Cpu68k::State& st, i64 coreClock) {
    const i64 t = coreClock + st.clockOffset;
    return st.cpuMul == 1 ? t : t >> 1;
}

int computeLevel(Cpu68k::State& st) {
    Bus* bus = st.bus;
    if (!bus) return st.vblLine ? 4 : st.hblLine ? 2 : 0;
    const bool m = bus->mfp && bus->mfp->irqPending();
    if (bus->machineType != MachineType::MegaSte) return m ? 6 : st.vblLine ? 4 : st.hblLine ? 2 : 0;
    // Mega STE: the SCU masks the system and VME interrupt sources.
    u8* scu = bus->mste.scu;   // [0] $FF8E01 system mask, [1] $FF8E03 system state, [2] $FF8E05 interrupter,
                          // [3] $FF8E0D VME mask, [4] $FF8E0F VME state
    const bool sccAsserted = bus->scc && st.sccIrq && st.sccIrq();
    scu[4] = u8((scu[4] & ~0x60) | (m ? 0x40 : 0) | (sccAsserted ? 0x20 : 0));
    // The mask 0xE9 clears bits 4, 2 and 1, which are rebuilt here from the VBL line, the HBL line
    // and the low bit of scu[2]; the other bits keep their value.
    scu[1] = u8((st.vblLine ? 0x10 : 0) | (st.hblLine ? 0x04 : 0) | ((scu[2] & 1) << 1) | (scu[1] & 0xE9));
    // The masks apply to copies, so a masked source still shows in the state registers. Each bit
    // number is its level: with the MFP pending and VBL raised, scu[3] = 0x40 gives 6, while
    // scu[3] = 0 and scu[0] = 0x10 give 4.
    const u8 s = scu[1] & scu[0];
    const u8 v = scu[4] & scu[3];
    if (s & 0x80) return 7;
    if (v & 0x40) return 6;
    if (v & 0x20) return 5;
    if (s & 0x10) return 4;
    if (s & 0x08) return 3;
    if (s & 0x04) return 2;
    if (s & 0x02) return 1;
    return 0;
}

void throughDelay(Cpu68k::State& st, int level) {
    VarkoRuzar* core = st.core;
    if (!core) return;
    if (!g_iplDelay) {
        if (level != core->iplPin) core->setIPL(u8(level));
        st.iplApplied = level;
        return;
    }
    i64 age = 0;
    // A changed level restarts the wait, so a level that comes and goes within the delay never
    // reaches the pin. The delay is in bus cycles: 4 means 8 core cycles when cpuMul is 2.
    if (level == st.iplComputed) {
        age = core->clock - st.iplSince;
    } else {
        st.iplComputed = level;
        st.iplSince = core->clock;
    }
    if (age < i64(g_iplDelayCyc) * st.cpuMul) return;
    core->setIPL(u8(level));
    st.iplApplied = level;
}

// Skips the delay by writing the core's latched level as well as its pin and asking for an
// interrupt check. Setting iplComputed equal to iplApplied leaves syncIplDelay nothing to finish.
void commit(Cpu68k::State& st, int level) {
    VarkoRuzar* core = st.core;
    if (!core) return;
    core->setIPL(u8(level));
    core->flags |= ruzar::CPU_CHECK_IRQ;
    core->reg.ipl = u8(level);
    st.iplApplied = st.iplComputed = level;
}

// The earlier of the armed HBL and VBL pin times, -1 when neither is armed.
void pickNextPin(Cpu68k::State& st) {
    // An unarmed pin is -1, so the minimum is valid only when both are armed; otherwise -1 would
    // win.
    if (st.hblPinAt >= 0 && st.vblPinAt >= 0) st.nextPinAt = std::min(st.hblPinAt, st.vblPinAt);
    else st.nextPinAt = st.hblPinAt >= 0 ? st.hblPinAt : st.vblPinAt;
}

int eclockPhase(i64 busTime) {
    const i64 r = (busTime + g_eclockPhase) % 10;
    // The remainder takes the sign of the dividend, so a bus time of -3 with phase 0 gives -3 and
    // is moved to 7.
    return int(r < 0 ? r + 10 : r);
}
}  // namespace

void varkoUpdateIpl(bool doCommit) {
    Cpu68k::State& st = *g_cur;
    const int level = computeLevel(st);
    if (doCommit) commit(st, level);
    else throughDelay(st, level);
}

bool raiseWindowDefers() {
    const Cpu68k::State& st = *g_cur;
    const Scheduler* s = st.scheduler;
    if (!s || !st.core) return false;
    const bool stopped = (st.core->flags & ruzar::CPU_STOPPED) != 0;
    // Defers when the event is served less than the window after it was due: with a window of 8,
    // due 1000 and now 1005, it defers. A stopped CPU never defers, nor does a window of 0.
    const bool defer = !stopped && g_raiseWindow > 0 && s->eventTime_ >= 0 && s->now_ - s->eventTime_ < g_raiseWindow;
    static const bool diag = switches().text(Sw::RaiseDiag) != nullptr;
    if (diag)
        std::fprintf(stderr, "[RWD] due=%lld now=%lld stop=%d defer=%d\n", (long long)s->eventTime_,
                     (long long)s->now_, stopped ? 1 : 0, defer ? 1 : 0);
    return defer;
}

void syncPins(Cpu68k::State& st) {
    const i64 b = busClockOf(st, st.core->clock);
    if (b < st.nextPinAt) return;
    // Both pins can fall due in one step. Each is disarmed as its line rises, and the next pin is
    // picked afterwards, so neither fires twice.
    if (st.hblPinAt >= 0 && st.hblPinAt <= b) st.hblPinAt = -1, st.hblLine = true;
    if (st.vblPinAt >= 0 && st.vblPinAt <= b) st.vblPinAt = -1, st.vblLine = true;
    pickNextPin(st);
    varkoUpdateIpl(false);
}

void syncIplDelay(Cpu68k::State& st) {
    if (st.iplComputed == st.iplApplied) return;
    if (st.core->clock - st.iplSince < i64(g_iplDelayCyc) * st.cpuMul) return;
    st.core->setIPL(u8(st.iplComputed));
    st.iplApplied = st.iplComputed;
}
}  // namespace cpuhost

using cpuhost::g_cur;

void Cpu68k::updateIpl() {
    State* saved = g_cur;
    g_cur = state_.get();
    cpuhost::varkoUpdateIpl(false);
    g_cur = saved;
}

void Cpu68k::updateIplNow() {
    State* saved = g_cur;
    g_cur = state_.get();
    if (!state_->scheduler || !state_->core) cpuhost::varkoUpdateIpl(true);
    else cpuhost::varkoUpdateIpl(!cpuhost::raiseWindowDefers());
    g_cur = saved;
}

void Cpu68k::raiseVbl() {
    State* saved = g_cur;
    g_cur = state_.get();
    // The line stays up until the level 4 acknowledge in readIrqUserVector or a RESET instruction
    // drops it, so a masked VBL stays pending.
    state_->vblLine = true;
    cpuhost::varkoUpdateIpl((cpuhost::g_raiseCommit & 2) && !cpuhost::raiseWindowDefers());
    g_cur = saved;
}

void Cpu68k::raiseHbl() {
    State* saved = g_cur;
    g_cur = state_.get();
    state_->hblLine = true;
    cpuhost::varkoUpdateIpl((cpuhost::g_raiseCommit & 1) && !cpuhost::raiseWindowDefers());
    g_cur = saved;
}

void Cpu68k::armHblPinAt(long long busTime) {
    if (!(cpuhost::g_pinArmMask & 1)) return;
    state_->hblPinAt = busTime;
    cpuhost::pickNextPin(*state_);
}

void Cpu68k::armVblPinAt(long long busTime) {
    if (!(cpuhost::g_pinArmMask & 2)) return;
    state_->vblPinAt = busTime;
    cpuhost::pickNextPin(*state_);
}

void VarkoRuzar::willInterrupt(ruzar::u8 level) {
    using namespace cpuhost;
    const Cpu68k::State& st = *g_cur;
    const bool video = level == 2 || level == 4;
    if (!g_iackOn) {
        if (video && g_eclockOn) {
            const int r = eclockPhase(busClockOf(st, clock));
            // Waits for the next multiple of ten bus cycles: phase 3 adds 7 bus cycles, or 14 core
            // cycles when cpuMul is 2.
            if (r) clock += i64(10 - r) * st.cpuMul;
        }
        return;
    }
    if (g_iackAt) return;
    if (video) {
        // The phase is taken g_iackLead cycles ahead. With the defaults, bus time 100 looks at
        // 114, phase 4, and charges 14 + 6 = 20 bus cycles.
        const int r = eclockPhase(busClockOf(st, clock + g_iackLead));
        const int h = g_iackVideo + (r == 0 ? 0 : 10 - r);
        if (h) clock += i64(h) * st.cpuMul;
    } else if (level == 6 && g_iackMfp) {
        clock += i64(g_iackMfp) * st.cpuMul;
    }
}

int VarkoRuzar::iackSyncBefore(ruzar::u8 level) {
    using namespace cpuhost;
    if (!g_iackOn || !g_iackAt) return 4;
    const Cpu68k::State& st = *g_cur;
    if (level == 2 || level == 4) {
        // Autovectored interrupts wait for the next E-clock edge.
        const int r = eclockPhase(busClockOf(st, clock));
        return r == 0 ? 0 : (10 - r) * st.cpuMul;
    }
    // Level 6 has no wait before the acknowledge; iackSyncAfter returns its whole cost, 16 + 4 =
    // 20 bus cycles by default.
    return level == 6 ? 0 : 4;
}

int VarkoRuzar::iackSyncAfter(ruzar::u8 level) {
    using namespace cpuhost;
    if (!g_iackOn || !g_iackAt) return 4;
    const Cpu68k::State& st = *g_cur;
    if (level == 2 || level == 4) return g_iackVideo * st.cpuMul;
    if (level == 6) return (g_iackMfp + 4) * st.cpuMul;
    return 4;
}

ruzar::u16 VarkoRuzar::readIrqUserVector(ruzar::u8 level) const {
    using namespace cpuhost;
    Cpu68k::State& st = *g_cur;
    if (st.owner) st.owner->noteAccess();
    if (g_iackSync && st.scheduler && !st.resetting && st.owner) st.owner->rebaseQuantumAndSync();
    Bus* bus = st.bus;
    if (level == 6 || level == 5) {
        int v;
        const bool present = bus && (level == 6 ? bus->mfp != nullptr : bus->scc != nullptr && st.sccIack);
        if (present) {
            v = level == 6 ? bus->mfp->iack() : st.sccIack();
            if (st.tracer) st.tracer->onInterrupt(level, v);
            varkoUpdateIpl(false);
            // A negative answer means the source had no vector to give, and becomes 24, the
            // 68000's spurious interrupt vector.
            return u16(v < 0 ? 24 : v);
        }
        // With no device to ask, the autovector is used: level 5 gives 29 and level 6 gives 30.
        v = level + 24;
        if (st.tracer) st.tracer->onInterrupt(level, v);
        varkoUpdateIpl(false);
        return u16(v);
    }
    if (st.tracer) st.tracer->onInterrupt(level, level + 24);
    // The acknowledge itself ends a video interrupt. The line must drop before the level is
    // computed again, or the same interrupt would still be requested.
    if (level == 4) st.vblLine = false;
    if (level == 2) st.hblLine = false;
    varkoUpdateIpl(false);
    return u16(level + 24);
}
