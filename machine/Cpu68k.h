#pragma once
// The 68000 as the machine sees it: runs the core in quanta of bus cycles, converts between the
// core clock and the bus clock, resets it, and answers its bus and interrupt hooks.
#include <functional>
#include <memory>
#include <string>

#include "cpu/dasm/StrWriter.h"
#include "base/Scheduler.h"
#include "base/Types.h"
#include "machine/QuickTimers.h"

class Bus;
class Tracer;
class VarkoRuzar;
struct StateArchive;

class Cpu68k {
public:
    // Host-side state the core's callbacks reach through the active-state pointer.
    struct State {
        Bus* bus = nullptr;
        Scheduler* scheduler = nullptr;
        Cpu68k* owner = nullptr;
        VarkoRuzar* core = nullptr;
        Tracer* tracer = nullptr;
        bool vblLine = false;
        bool hblLine = false;
        bool inFault = false;
        i32 excVector = 0;
        u32 faultAddr = 0;
        u32 faultPc = 0;
        bool faultWrite = false;
        bool faultValid = false;
        bool resetting = false;
        bool stopRequested = false;
        bool bpHit = false;
        u32 bpHitAddr = 0;
        bool bpHitIsWatch = false;
        i32 bpSkipAddr = -1;
        i32 cpuMul = 1;          // core cycles per bus cycle: 2 in the Mega STE's 16 MHz mode
        // An access may take the plain paths: 8 MHz, no Blitter watching, no bus diagnostic.
        bool plainBus = true;
        i64 clockOffset = 0;     // added to the core clock before dividing by cpuMul
        i32 iplComputed = 0;
        i32 iplApplied = 0;
        i64 iplSince = -1000;
        i64 hblPinAt = -1;
        i64 vblPinAt = -1;
        i64 nextPinAt = -1;
        bool htActive = false;
        i64 htLastBus = 0;
        u32 gemdosOwedPc = ~0u;  // a served reserved word whose NOP gave way to an exception
        u32 gemdosOwedSp = 0;
        std::string refusal;     // why the core refused the instruction it halts on
        // Hooks the Machine installs. The host-folder drive serves one of its reserved words
        // (true: served, the word runs as a NOP); asked only while the Bus has the drive.
        std::function<bool(u16)> hostDriveOpcode;
        // The SCC's interrupt output (true while asserted) and its acknowledge (the vector, or
        // -1 for none); asked only while the Bus has an SCC.
        std::function<bool()> sccIrq;
        std::function<int()> sccIack;
    };

    struct FaultInfo {
        bool valid;
        u32 address;
        u32 pc;
        bool write;
        i32 vector;
    };

    Cpu68k(Bus& bus, CpuCore core);
    ~Cpu68k();
    Cpu68k(const Cpu68k&) = delete;
    Cpu68k& operator=(const Cpu68k&) = delete;

    static CpuCore parseCore(const std::string& name);
    static const char* coreName(CpuCore core);

    void initCore();
    void setCore(CpuCore core);
    CpuCore coreKind() const { return core_; }
    void activate() const;
    void setScheduler(Scheduler* scheduler);

    i64 busClockNow() const;
    void reset();
    i64 run(i64 quantum);
    // After run(): true when the CPU ran the frame's last dispatch pass itself (QuickTimers::passInline).
    bool passDone() const { return passDone_; }
    i64 cyclesRunInQuantum() const;
    void endTimeslice();
    i64 cyclesIntoInstr() const;
    void setMegaSteSpeed(bool mhz16);
    bool megaSte16Mhz() const { return state_->cpuMul == 2; }
    bool supervisor() const;
    bool halted() const;
    // STOP ran and no interrupt above the mask has ended it yet.
    bool stopped() const;
    bool inRun() const { return inRun_; }
    // After the clock rate or the Blitter's watch on the bus changed.
    void refreshPlainBus();
    // An access that may change what keeps the earliest source's passes quiet (QuickTimers.h).
    void noteAccess() { quick_.noteAccess(); }
    QuickTimers& quickTimers() { return quick_; }

    FaultInfo lastFault() const;
    void triggerBusError(u32 address, bool write);

    // Wait states the I/O register handlers charge to the instruction in progress.
    void addBusWaitCycles(int n);
    void addPsgWaitCycles();
    void addMfpWaitCycles();
    void addAciaWaitCycles();

    // Interrupt level.
    void updateIpl();
    void updateIplNow();
    void raiseVbl();
    void raiseHbl();
    void armHblPinAt(long long busTime);
    void armVblPinAt(long long busTime);
    void rebaseQuantumAndSync();

    // Debugger access.
    void setBreakpoint(u32 addr);
    void clearBreakpoint(u32 addr);
    void clearAllBreakpoints();
    bool hasBreakpoint(u32 addr) const;
    int breakpointCount() const;
    bool breakpointByIndex(int i, u32& addr) const;
    void setWatchpoint(u32 addr);
    void clearWatchpoint(u32 addr);
    void clearAllWatchpoints();
    bool hasWatchpoint(u32 addr) const;
    int watchpointCount() const;
    bool watchpointByIndex(int i, u32& addr) const;
    bool breakpointHit() const { return state_->bpHit; }
    u32 breakpointHitAddr() const { return state_->bpHitAddr; }
    bool breakpointHitIsWatch() const { return state_->bpHitIsWatch; }
    void clearBreakpointHit();
    u32 pc() const;
    u32 reg(int n) const;
    void setReg(int n, u32 value);
    u16 sr() const;
    void setSr(u16 value);
    u32 usp() const;
    void setUsp(u32 value);
    // The buffer holds at least kDasmBufferSize bytes; the result is the instruction's length.
    static constexpr int kDasmBufferSize = ruzar::kDasmLineMax;
    int disassemble(char* buffer, u32 addr) const;
    void setTracer(Tracer* t);

    void serialize(StateArchive& ar);
    // After a load: the bus clock lies within span cycles of busTime.
    bool clockNear(i64 busTime, i64 span) const;

    State& state() { return *state_; }
    const State& state() const { return *state_; }
    VarkoRuzar& core() { return *state_->core; }

private:
    void setBusClock_(i64 busTime);
    void setRunEnd_(i64 busEnd);
    bool watching_() const;
    // What the watched path of one instruction carries from before it to after it; filled by
    // beforeWatched_, so that the common path spends nothing on it.
    struct WatchedStep {
        u32 servedAt;   // the reserved word the host-folder drive served, or ~0 for none
        u32 servedSp;
        bool htLine;    // the trace switch prints this instruction
        u32 htPc;
    };
    [[gnu::noinline]] bool beforeWatched_(WatchedStep& w, char* htText);
    [[gnu::noinline]] void afterWatched_(const WatchedStep& w, const char* htText);
    // A word the host-folder drive's stub may serve, while that drive is on.
    bool hostDriveWord_(u16 op) const;

    std::unique_ptr<State> state_;
    CpuCore core_;
    i64 quantumStartCore_ = 0;
    i64 quantumStartBus_ = 0;
    i64 instrStartCore_ = -1;
    i64 psgWaitInstr_ = -1;
    i64 aciaWaitInstr_ = -1;
    bool inRun_ = false;
    bool watchRun_ = false;   // a breakpoint, the tracer or the trace switch looks at each instruction
    i64 endBus_ = 0;          // the running quantum's end on the bus clock
    i64 endCore_ = 0;         // the same end on the core clock
    bool passDone_ = false;
    bool watchedCore_ = false;   // the core's cycle charges go through the host's sync
    bool qdeltaOn_ = false;   // the quantum-start diagnostic is on: every pass goes to the frame loop
    // The quick timer paths run the passes inside the quantum, so they keep its fields.
    friend class QuickTimers;
    QuickTimers quick_{*this};
};
