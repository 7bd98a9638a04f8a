// The CPU host: core selection, clocks, the run quantum and reset.
#include "machine/Cpu68k.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "base/Scheduler.h"
#include "base/Switches.h"
#include "machine/Tracer.h"
#include "machine/VarkoRuzar.h"

namespace cpuhost {
Cpu68k::State* g_cur = nullptr;
}
using cpuhost::g_cur;

namespace {
// Quantum start versus scheduler time, a diagnostic of the frame loop's bookkeeping.
struct QDeltaDiag {
    long long threshold = -1;
    long runs = 0, nonzero = 0;
    long long maxDelta = 0, sum = 0;
};
QDeltaDiag& qdelta() {
    static QDeltaDiag d = [] {
        QDeltaDiag q;
        if (const char* v = switches().text(Sw::QdeltaDiag)) q.threshold = std::strtoll(v, nullptr, 0);
        return q;
    }();
    return d;
}
// Below this the vectors and system variables: an access there faults in user mode.
constexpr u32 kLowPage = 0x800;
// The reset overlay's bytes, which read the ROM during the reset fetch; writes there fault.
constexpr u32 kResetOverlay = 8;
}  // namespace

Cpu68k::Cpu68k(Bus& bus, CpuCore core)
    : state_(std::make_unique<State>()), core_(core), qdeltaOn_(qdelta().threshold >= 0) {
    state_->bus = &bus;
    state_->owner = this;
    refreshPlainBus();
    g_cur = state_.get();
    try {
        initCore();
    } catch (...) {
        state_->bus = nullptr;
        state_->owner = nullptr;
        if (g_cur == state_.get()) g_cur = nullptr;
        state_.reset();
        throw;
    }
}

Cpu68k::~Cpu68k() {
    delete state_->core;
    state_->core = nullptr;
    if (g_cur == state_.get()) g_cur = nullptr;
}

CpuCore Cpu68k::parseCore(const std::string& name) {
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "musashi" || lower == "fame")
        std::fprintf(stderr, "[cpu] core \"%s\" removed — Varko uses Ruzar (cycle-exact).\n", name.c_str());
    return CpuCore::Ruzar;
}

const char* Cpu68k::coreName(CpuCore) { return "ruzar"; }

void Cpu68k::initCore() {
    std::unique_ptr<VarkoRuzar> core;
    watchedCore_ = (cpuhost::g_pinArmMask & 3) || cpuhost::g_iplDelay;
    if (watchedCore_)
        core = std::make_unique<WatchedVarkoRuzar>();
    else
        core = std::make_unique<VarkoRuzar>();
    core->setModel(ruzar::M68000, ruzar::M68000);
    core->irqMode = 1;
    core->setDasmSyntax(ruzar::MotorolaCompat);
    if (cpuhost::g_iplFetch) {
        core->iplHoldWindow = i64(cpuhost::g_iplFetch4) * state_->cpuMul;
        core->iplLatchWindow = i64(cpuhost::g_iplFetch2) * state_->cpuMul;
    }
    state_->core = core.release();
}

void Cpu68k::setCore(CpuCore core) {
    if (state_->core && core == core_) return;
    delete state_->core;
    state_->core = nullptr;
    core_ = core;
    initCore();
}

void Cpu68k::activate() const { g_cur = state_.get(); }

void Cpu68k::setScheduler(Scheduler* scheduler) { state_->scheduler = scheduler; }

i64 Cpu68k::busClockNow() const {
    const i64 t = state_->core->clock + state_->clockOffset;
    return state_->cpuMul == 1 ? t : t >> 1;
}

void Cpu68k::setBusClock_(i64 busTime) {
    state_->core->clock = busTime * state_->cpuMul - state_->clockOffset;
}

// The run loop compares the core clock itself against the quantum's end.
void Cpu68k::setRunEnd_(i64 busEnd) {
    endBus_ = busEnd;
    endCore_ = busEnd * state_->cpuMul - state_->clockOffset;
}

// The debugger's breakpoints, the tracer and the trace switch change only between frames, never
// in a pass the CPU runs inside its quantum, so one look at the start of a run holds for all of it.
bool Cpu68k::watching_() const {
    return state_->core->debugger.breakpoints.elements() > 0 || state_->tracer || cpuhost::g_htraceOn;
}

void Cpu68k::reset() {
    g_cur = state_.get();
    Bus& bus = *state_->bus;
    bus.resetOverlay = true;
    state_->resetting = true;
    state_->gemdosOwedPc = ~0u;
    const i64 before = busClockNow();
    state_->core->reset();
    state_->resetting = false;
    bus.resetOverlay = false;
    // Outside a quantum the reset sequence's cycles are machine time, so the scheduler keeps
    // step with the bus clock.
    if (Scheduler* s = state_->scheduler; s && !inRun_) {
        s->now_ += busClockNow() - before;
        if (s->nextDue_ != -1 && s->now_ >= s->nextDue_) s->dispatchDue();
    }
}

i64 Cpu68k::cyclesRunInQuantum() const { return inRun_ ? busClockNow() - quantumStartBus_ : 0; }

void Cpu68k::endTimeslice() { state_->stopRequested = true; }

i64 Cpu68k::cyclesIntoInstr() const {
    if (instrStartCore_ < 0) return 0;
    const State& st = *state_;
    const i64 start = instrStartCore_ + st.clockOffset;
    return busClockNow() - (st.cpuMul == 1 ? start : start >> 1);
}

void Cpu68k::refreshPlainBus() {
    State& st = *state_;
    st.plainBus = st.cpuMul == 1 && !(st.bus && st.bus->blitterWatching()) && cpuhost::g_busDiagPage < 0;
    if (!st.core) return;
    // On a plain bus the ROM image's reads, and RAM's accesses below the limit (past the reset
    // overlay, and the low page only in supervisor mode), leave nothing but their word on the
    // data bus and RAM's slot wait: the core makes them itself. The images can be swapped
    // between runs, so each run sets this again.
    ruzar::Ruzar::PlainSpan rom, ram;
    if (st.plainBus && st.bus) {
        Bus& bus = *st.bus;
        if (!bus.rom.empty()) {
            rom.bytes = bus.rom.data();
            rom.base = bus.tosBase;
            rom.size = u32(std::min<size_t>(bus.rom.size(), bus.romWindowSize()));
            rom.latch = &bus.lastData;
        }
        bus.refreshRamLimit();
        const u64 limit = std::min<u64>(bus.mmu.ramLimit, bus.ram.size());
        if (!bus.writeWatch && limit > kResetOverlay) {
            ram.bytes = bus.ram.data() + kResetOverlay;
            ram.base = kResetOverlay;
            ram.size = u32(limit - kResetOverlay);
            ram.superBelow = kLowPage;
            ram.latch = &bus.lastData;
            ram.writable = true;
            // The RAM slot grid: an access waits until clock + phase - 2 + offset is a multiple of 4.
            // Only the phase modulo 4 counts, taken without overflow: a snapshot being loaded may
            // hold any offset until its checks have run.
            if (cpuhost::g_ramSlot) {
                ram.slotMask = 3;
                ram.slotPhase = i64((u64(2) - u64(i64(cpuhost::g_ramSlotPhase)) - u64(st.clockOffset)) & 3);
            }
        }
    }
    st.core->setPlainSpan(0, rom);
    st.core->setPlainSpan(1, ram);
}

void Cpu68k::setMegaSteSpeed(bool mhz16) {
    State& st = *state_;
    const int mul = mhz16 ? 2 : 1;
    if (mul == st.cpuMul) return;
    const i64 b = busClockNow();
    st.cpuMul = mul;
    st.clockOffset = i64(mul) * b - st.core->clock;
    refreshPlainBus();
    // The switch comes in the middle of an instruction: the quantum's end moves to the new clock.
    endCore_ = endBus_ * mul - st.clockOffset;
    if (cpuhost::g_iplFetch) {
        st.core->iplHoldWindow = i64(cpuhost::g_iplFetch4) * mul;
        st.core->iplLatchWindow = i64(cpuhost::g_iplFetch2) * mul;
    }
    std::fprintf(stderr, "[cpu] Mega STE: 68000 at %d MHz\n", mhz16 ? 16 : 8);
}

bool Cpu68k::supervisor() const { return state_->core->reg.sr.s != 0; }

bool Cpu68k::halted() const { return (state_->core->flags & ruzar::CPU_HALTED) != 0; }

i64 Cpu68k::run(i64 quantum) {
    State& st = *state_;
    VarkoRuzar& cpu = *st.core;
    inRun_ = true;
    g_cur = &st;
    refreshPlainBus();
    quantumStartCore_ = cpu.clock;
    quantumStartBus_ = busClockNow();
    i64& end = endBus_;
    setRunEnd_(quantumStartBus_ + quantum);

    if (qdeltaOn_ && st.scheduler) [[unlikely]] {
        QDeltaDiag& q = qdelta();
        ++q.runs;
        const long long d = quantumStartBus_ - st.scheduler->now_;
        if (d != 0) {
            ++q.nonzero, q.sum += d;
            if (d > q.maxDelta) q.maxDelta = d;
        }
        if (d >= q.threshold)
            std::fprintf(stderr, "[QDELTA] run#%ld busNow=%lld schedNow=%lld delta=%lld\n", q.runs,
                         (long long)quantumStartBus_, (long long)st.scheduler->now_, d);
        if (q.runs % 100000 == 0)
            std::fprintf(stderr, "[QDELTA] recap runs=%ld nonzero=%ld (%.3f %%) max=%lld sum=%lld\n", q.runs,
                         q.nonzero, 100.0 * q.nonzero / q.runs, q.maxDelta, q.sum);
    }

    st.stopRequested = false;
    passDone_ = false;
    quietHead_ = false;
    passStartNow_ = st.scheduler ? st.scheduler->now_ : 0;
    watchRun_ = watching_();
    // A HOG transfer holds the bus: the CPU waits and the quantum's time goes to the Blitter. A
    // one-instruction step gives it the time up to the next event, so that it sees it move on.
    if (Blitter* b = st.bus->blitter; b && b->holdsBus()) [[unlikely]] {
        i64 until = end;
        if (const Scheduler* s = st.scheduler; s && s->quantumEnd_ != -1)
            until = std::max(until, quantumStartBus_ + (s->quantumEnd_ - s->now_));
        while (!b->runHeld(until - busClockNow()) && busClockNow() < until) {
        }
        if (b->holdsBus()) {
            inRun_ = false;
            return busClockNow() - quantumStartBus_;
        }
    }
    char htText[ruzar::kDasmLineMax];
    for (;;) {
        if (cpu.clock >= endCore_) [[unlikely]] {
            if (lagging_) settleLag_();
            if (cpu.clock >= endCore_ && (!quietHead_ || !quietPass_())) {
                const Pass p = passInline_();
                if (p == Pass::Leave) break;
                if (p == Pass::Return) {
                    inRun_ = false;
                    passDone_ = true;
                    return 0;
                }
            }
        }
        st.inFault = false;
        if (cpu.flags & ruzar::CPU_HALTED) [[unlikely]] {
            if (lagging_) settleLag_();
            setBusClock_(end);
            break;
        }
        instrStartCore_ = cpu.clock;
        bounds_[++boundN_ % kBounds] = cpu.clock;

        // The debugger's stops and traces and the host-folder drive's words: one test for all of
        // them on the common path.
        const u16 op = cpu.ird;
        const bool watched = watchRun_ || (op >= 0x0008 && op <= 0x000A);
        WatchedStep w;
        if (watched) [[unlikely]] {
            noteAccess();
            if (!beforeWatched_(w, htText)) break;
        }

        // An instruction the core does not carry out (an FPU or 68040 MMU word) stops the CPU
        // where it stands until a reset.
        try {
            cpu.execute();
        } catch (const std::runtime_error& e) {
            st.refusal = e.what();
            cpu.halt();
            st.refusal.clear();
            continue;
        }
        if (watched) [[unlikely]] afterWatched_(w, htText);
        if (st.stopRequested) {
            if (lagging_) settleLag_();
            st.stopRequested = false;
            break;
        }

        // STOP with nothing able to end it: skip to the next event instead of idling.
        if ((cpu.flags & ruzar::CPU_STOPPED) && cpu.reg.ipl <= cpu.reg.sr.mask && cpu.reg.ipl != 7) {
            noteAccess();
            const i64 n = busClockNow();
            if (n >= end) break;
            Scheduler* s = st.scheduler;
            const i64 due = s ? s->nextDue_ : -1;
            const i64 target = (s && n < due && due < end) ? due : end;
            setBusClock_(target);
            quantumStartBus_ = target;
            quantumStartCore_ = cpu.clock;
            if (s) {
                s->now_ = target;
                if (due != -1 && target >= due) {
                    s->dispatchDue();
                    if (target == end) waitThroughQuietPasses_();
                }
            }
        }
    }
    inRun_ = false;
    return busClockNow() - quantumStartBus_;
}

inline bool Cpu68k::hostDriveWord_(u16 op) const {
    return op >= 0x0008 && op <= 0x000A && state_->bus->gemdos && state_->hostDriveOpcode;
}

// One instruction's look before it runs, while something watches each one or the word may be
// one the host-folder drive serves. False: a breakpoint stops the run before the instruction.
bool Cpu68k::beforeWatched_(WatchedStep& w, char* htText) {
    State& st = *state_;
    VarkoRuzar& cpu = *st.core;
    const u16 op = cpu.ird;
    w = {~0u, 0, false, 0};
    // Reserved opcodes of the host-folder drive's stub in cartridge space. A step may take a
    // pending interrupt instead of the NOP that stands for a served word; the word is fetched
    // again after the RTE and must then not be served twice.
    if (hostDriveWord_(op)) {
        const u32 p = cpu.reg.pc & 0xFFFFFF;
        if (p >= 0xFA0000 && p <= 0xFBFFFF) {
            if (p == st.gemdosOwedPc && cpu.reg.a[7] == st.gemdosOwedSp) {
                // Still owed should an exception come before the NOP once more.
                cpu.ird = 0x4E71, w.servedAt = p, w.servedSp = cpu.reg.a[7];
                st.gemdosOwedPc = ~0u;
            } else {
                bool handled = false;
                try {
                    handled = st.hostDriveOpcode(op);
                } catch (const ruzar::BusError&) {
                    handled = true;
                }
                if (handled) cpu.ird = 0x4E71, w.servedAt = p, w.servedSp = cpu.reg.a[7];
            }
        }
    }

    if (cpuhost::g_htraceOn) {
        w.htPc = cpu.reg.pc & 0xFFFFFF;
        if (st.htActive) {
            w.htLine = cpuhost::g_htN > 0;
        } else if (w.htPc == cpuhost::g_htPc) {
            if (cpuhost::g_htSkip > 0) {
                --cpuhost::g_htSkip;
            } else {
                st.htActive = true;
                st.htLastBus = busClockNow();
                w.htLine = true;
            }
        }
        if (w.htLine) cpu.disassemble(htText, w.htPc);
    }

    // A breakpoint stops before the instruction, but after the drive has served a reserved word
    // there: the stop shows the call's result, and the resume runs the owed NOP without a second call.
    if (cpu.debugger.breakpoints.elements() > 0) {
        const u32 p = cpu.reg.pc & 0xFFFFFF;
        if (i32(p) == st.bpSkipAddr) {
            st.bpSkipAddr = -1;
        } else if (cpu.debugger.breakpoints.guardAt(p)) {
            if (w.servedAt != ~0u) cpu.ird = op, st.gemdosOwedPc = w.servedAt, st.gemdosOwedSp = w.servedSp;
            st.bpHitAddr = p;
            st.stopRequested = true;
            st.bpHit = true;
            return false;
        }
    }
    return true;
}

void Cpu68k::afterWatched_(const WatchedStep& w, const char* htText) {
    State& st = *state_;
    VarkoRuzar& cpu = *st.core;
    if (w.servedAt != ~0u && (cpu.reg.pc & 0xFFFFFF) != w.servedAt + 2)
        st.gemdosOwedPc = w.servedAt, st.gemdosOwedSp = w.servedSp;
    if (st.tracer) st.tracer->onInstruction(cpu.reg.pc0 & 0xFFFFFF);
    if (w.htLine) {
        const i64 b = busClockNow();
        std::fprintf(stderr, "HT %06X d=%-3lld %s\n", w.htPc, (long long)(b - st.htLastBus), htText);
        --cpuhost::g_htN;
        st.htLastBus = b;
    }
}

// The quantum has reached its end. Inside a frame the CPU closes it and runs the dispatch pass
// itself, then opens the next quantum the way the frame loop and the start of run() would. Leave:
// the frame loop takes the quantum as it stands (the frame's end, or a pass it must see to).
// Return: the pass is done (passDone), so the frame loop goes on from the time it left, without a
// pass of its own (a HOG transfer, a breakpoint, the frame's end after stolen cycles).
Cpu68k::Pass Cpu68k::passInline_() {
    State& st = *state_;
    Scheduler* s = st.scheduler;
    if (!s || s->passLimit_ < 0 || !s->quickPasses_ || qdeltaOn_) return Pass::Leave;
    const i64 now = s->now_ + (busClockNow() - quantumStartBus_);
    if (now <= passStartNow_ || now >= s->passLimit_) return Pass::Leave;
    s->quantumEnd_ = -1;
    s->now_ = now;
    inRun_ = false;
    // A pass with nothing due only finds the earliest time again.
    if (s->nextDue_ != -1 && s->nextDue_ <= now) s->dispatchDue();
    inRun_ = true;
    const i64 limit = s->passLimit_;
    if (st.bpHit || s->now_ >= limit) return Pass::Return;
    if (const Blitter* b = st.bus->blitter; b && b->holdsBus()) return Pass::Return;
    openQuantum_(s->now_, s->quantumEndWithin(limit));
    quietHead_ = mayRunQuietPasses_() && s->quietHead_(s->quickPassOwner_, *s);
    quietTimer_.period = 0;
    return Pass::Continue;
}

// The next quantum after a pass the CPU ran at scheduler time `now`, up to `end`.
void Cpu68k::openQuantum_(i64 now, i64 end) {
    State& st = *state_;
    passStartNow_ = now;
    quantumStartCore_ = st.core->clock;
    quantumStartBus_ = busClockNow();
    setQuantumEnd_(now, end);
    st.stopRequested = false;
}

// The running quantum, begun at scheduler time `now`, ends at `end`.
void Cpu68k::setQuantumEnd_(i64 now, i64 end) {
    state_->scheduler->quantumEnd_ = end;
    setRunEnd_(quantumStartBus_ + std::clamp<i64>(end - now, 1, Scheduler::kMaxQuantum));
}

// The CPU runs a quiet source's passes itself only in a plain run: nothing watches the
// instructions, the interrupt level is applied as soon as it is computed, and the CPU runs
// (a stopped one waits through such passes on its own path).
bool Cpu68k::mayRunQuietPasses_() const {
    const VarkoRuzar& cpu = *state_->core;
    return state_->scheduler->quietPass_ && !watchRun_ && !watchedCore_ && !cpuhost::g_iplDelay &&
           !(cpu.flags & (ruzar::CPU_STOPPED | ruzar::CPU_HALTED));
}

// The quantum has reached its end while the earliest source is quiet: if that source is the only
// one due, its pass is all there is, and the next quantum opens as passInline_ would open it.
// False: the general pass runs.
bool Cpu68k::quietPass_() {
    State& st = *state_;
    Scheduler& s = *st.scheduler;
    const i64 now = s.now_ + (busClockNow() - quantumStartBus_);
    if (now <= passStartNow_ || now >= s.passLimit_ || st.bpHit) return false;
    if (const Scheduler::QuietTimer& t = quietTimer_; t.period != 0) {
        if (!s.loneDue(t.source, now)) return false;
        s.now_ = now;
        *t.sub = Scheduler::nextPeriodDue(t.period, *t.sub, now * 256);
        s.passOfLoneTimer(t.source, s.dueOf(t.source), (*t.sub + 255) >> 8);
        // The passes that follow change nothing but the timer and the pass bookkeeping, all
        // worked out again from where the instructions began when anything could see them. The
        // run goes on to the next other source. The instructions the CPU remembers span the
        // timer's period, so the pass before any moment is among them.
        if (t.period <= kLagPeriodMax && s.headIs(t.source)) {
            openQuantum_(now, std::min(s.secondDue(), s.passLimit_));
            lagging_ = true;
            return true;
        }
    } else if (!s.quietPass_(s.quickPassOwner_, s, now, quietTimer_)) {
        return false;
    }
    openQuantum_(now, s.quantumEndWithin(s.passLimit_));
    return true;
}

// The quiet timer's passes since it began to lag, as the instruction boundaries the CPU has
// passed would have run them: the last one the timer made comes at the first boundary at or
// after its due time, and leaves the timer, the scheduler's clock and the next quantum as the
// CPU's pass there would. Whatever lies after the newest boundary is for the caller: an access
// inside that instruction, or the pass at the boundary the CPU stands on.
void Cpu68k::settleLag_() {
    lagging_ = false;
    const State& st = *state_;
    Scheduler& s = *st.scheduler;
    const Scheduler::QuietTimer& t = quietTimer_;
    // The scheduler's clock runs the bus clock's way from pass to pass: one offset serves all.
    const i64 off = s.now_ - quantumStartBus_;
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
            const i64 c = bounds_[(boundN_ - j) % kBounds];
            if (schedOf(c) < due) break;
            at = c;
        }
        const i64 passAt = schedOf(at);
        s.now_ = passAt;
        *t.sub = fired + t.period;
        s.quantumEnd_ = -1;
        s.passOfLoneTimer(t.source, due, (*t.sub + 255) >> 8);
        passStartNow_ = passAt;
        quantumStartCore_ = at;
        quantumStartBus_ = passAt - off;
    }
    setQuantumEnd_(s.now_, s.quantumEndWithin(s.passLimit_));
}

// The CPU waits in STOP at the end of its quantum, just after the pass there. Left alone, it would
// close the quantum, open the next one up to the next event, take one 2-cycle idle step, skip to
// that event and run its pass, over and over while only a quiet source comes due. The scheduler's
// owner runs that series of passes at once; here the CPU takes the state its last step leaves.
void Cpu68k::waitThroughQuietPasses_() {
    State& st = *state_;
    Scheduler* s = st.scheduler;
    VarkoRuzar& cpu = *st.core;
    if (!s->quietRun_ || s->passLimit_ < 0 || !s->quickPasses_ || qdeltaOn_ || watchedCore_) return;
    // Each step must be the plain idle step: nothing traced, watched or served by the host.
    if (cpu.flags & (ruzar::CPU_HALTED | ruzar::CPU_TRACE | ruzar::CPU_TRACE_PENDING)) return;
    if (!cpu.reg.sr.s || cpu.latchedIpl != -1 || cpu.reg.ipl != cpu.iplPin || cpu.iplPin > cpu.reg.sr.mask ||
        cpu.iplPin == 7)
        return;
    if (cpu.iplHoldWindow != 0 && cpu.clock - cpu.iplChangeTime < cpu.iplHoldWindow) return;
    if (watchRun_ || st.bpHit || hostDriveWord_(cpu.ird)) return;
    if (const Blitter* b = st.bus->blitter; b && b->holdsBus()) return;
    const i64 end = endBus_;
    if (s->now_ != end || busClockNow() != end || end <= passStartNow_) return;
    i64 before = 0;
    const i64 gap = 2 / st.cpuMul;
    if (s->quietRun_(s->quickPassOwner_, *s, s->passLimit_, gap, before) == 0) return;
    // The last pass ran at the scheduler's time, after the idle step of a quantum that began at
    // the one before it.
    const i64 last = s->now_;
    s->quantumEnd_ = last;
    passStartNow_ = before;
    instrStartCore_ = before * st.cpuMul - st.clockOffset;
    setBusClock_(last);
    quantumStartBus_ = last;
    quantumStartCore_ = cpu.clock;
    setRunEnd_(last);
    cpu.flags &= ~ruzar::CPU_CHECK_IRQ;
    st.inFault = false;
    st.stopRequested = false;
}

void Cpu68k::rebaseQuantumAndSync() {
    State& st = *state_;
    if (!st.scheduler || !st.core) return;
    quantumStartCore_ = st.core->clock;
    quantumStartBus_ = busClockNow();
    Scheduler& s = *st.scheduler;
    s.now_ = quantumStartBus_;
    const bool due = s.nextDue_ != -1 && quantumStartBus_ >= s.nextDue_;
    static const bool disp = switches().text(Sw::IackDisp) != nullptr;
    if (disp) {
        // How often an acknowledge lands on an event that is already due.
        static long calls = 0, withDue = 0;
        ++calls;
        if (due) ++withDue;
        if (calls % 100000 == 0)
            std::fprintf(stderr, "[IACKDISP] %ld/%ld IACK with a due event (%.3f %%)\n", withDue, calls,
                         100.0 * double(withDue) / double(calls));
    }
    if (due) s.dispatchDue();
}

// Wait states.

void Cpu68k::addBusWaitCycles(int n) {
    if (n > 0) state_->core->clock += i64(n) * state_->cpuMul;
}

void Cpu68k::addPsgWaitCycles() {
    if (instrStartCore_ == psgWaitInstr_) return;
    psgWaitInstr_ = instrStartCore_;
    state_->core->clock += 4 * state_->cpuMul;
}

void Cpu68k::addMfpWaitCycles() { state_->core->clock += 4 * state_->cpuMul; }

void Cpu68k::addAciaWaitCycles() {
    int w = 6;
    if (instrStartCore_ != aciaWaitInstr_) {
        aciaWaitInstr_ = instrStartCore_;
        // The 6850s run on the E clock: the first access waits for its next edge.
        const int r = int(busClockNow() % 10);
        w = r == 0 ? 6 : 16 - r;
    }
    state_->core->clock += i64(w) * state_->cpuMul;
}

Cpu68k::FaultInfo Cpu68k::lastFault() const {
    const State& st = *state_;
    return {st.faultValid, st.faultAddr, st.faultPc & 0xFFFFFF, st.faultWrite, st.excVector};
}

void Cpu68k::triggerBusError(u32 address, bool write) { state_->core->faultOrHalt(address, write); }

// Debugger access.

void Cpu68k::setBreakpoint(u32 addr) { state_->core->debugger.breakpoints.setAt(addr & 0xFFFFFF, 0); }
void Cpu68k::clearBreakpoint(u32 addr) { state_->core->debugger.breakpoints.removeAt(addr & 0xFFFFFF); }

void Cpu68k::clearBreakpointHit() {
    State& st = *state_;
    if (!st.bpHitIsWatch) st.bpSkipAddr = i32(st.bpHitAddr);
    st.bpHit = st.bpHitIsWatch = false;
}

u32 Cpu68k::pc() const { return state_->core->reg.pc & 0xFFFFFF; }
u32 Cpu68k::reg(int n) const { return state_->core->readR(n); }
void Cpu68k::setReg(int n, u32 value) {
    if (n < 8) state_->core->writeD(n, value);
    else state_->core->writeA(n - 8, value);
}
u16 Cpu68k::sr() const { return state_->core->getSR(); }
void Cpu68k::setSr(u16 value) { state_->core->setSR(value); }
void Cpu68k::setTracer(Tracer* t) {
    state_->tracer = t;
    if (t) t->cpu = this;
}

