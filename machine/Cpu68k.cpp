// The CPU host: core selection, clocks, the run quantum and reset.
#include "machine/Cpu68k.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "machine/QuickTimersRun.h"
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

// The cores earlier versions offered are gone; a setting that still names one is told so.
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

bool Cpu68k::stopped() const { return (state_->core->flags & ruzar::CPU_STOPPED) != 0; }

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
    quick_.beginRun(st.scheduler ? st.scheduler->now_ : 0);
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
            quick_.settle();
            if (cpu.clock >= endCore_ && !quick_.quietPassRan()) {
                const QuickTimers::Pass p = quick_.passInline();
                if (p == QuickTimers::Pass::Leave) break;
                if (p == QuickTimers::Pass::Return) {
                    inRun_ = false;
                    passDone_ = true;
                    return 0;
                }
            }
        }
        st.inFault = false;
        if (cpu.flags & ruzar::CPU_HALTED) [[unlikely]] {
            quick_.settle();
            setBusClock_(end);
            break;
        }
        instrStartCore_ = cpu.clock;
        quick_.noteBoundary(cpu.clock);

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
            quick_.settle();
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
                    if (target == end) quick_.waitThroughQuietPasses();
                }
            }
        }
    }
    inRun_ = false;
    return busClockNow() - quantumStartBus_;
}

bool Cpu68k::hostDriveWord_(u16 op) const {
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

