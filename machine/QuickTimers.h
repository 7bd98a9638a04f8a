#pragma once
// The quick timer paths: every way a dispatch pass runs other than the frame loop's general one.
// (The passes at the quantum's end are defined in QuickTimersRun.h, inlined into Cpu68k::run.)
//
// When an event fires. The frame loop (Machine::runFrame) runs the CPU to the next due event,
// moves the scheduler's clock on by the cycles run and calls Scheduler::dispatchDue. Three
// shortcuts take the place of that round trip, each leaving the machine exactly as it would
// have been left (Scheduler::quickPasses_ = false turns them all off, which the lockstep tests
// in tests/machine/FrameTest.cpp compare against):
//
// - The passes the CPU runs itself (passInline). Inside a frame (Scheduler::passLimit_ set), a
//   quantum that reaches its end has the CPU close it, run the dispatch pass and open the next
//   quantum up to the next due event, all without leaving Cpu68k::run.
// - The quiet timer D. Timer D as the baud clock makes most of an idle machine's passes. While it
//   runs with its interrupt disabled, nothing else is pending, asserted or waiting at the MFP and
//   no level update is armed (timerDQuiet_), an expiry only reloads the counter and moves the due
//   time on. A pass where timer D is the only source due is then run here rather than by
//   dispatchDue's loop (the scheduler's one hook, Scheduler::quickPass_, calls lonePass_); in a
//   pass with other sources the callback takes the same short expiry (expireTimerD). While the
//   CPU runs and the quiet holds, the CPU's pass at the quantum's end is that expiry alone
//   (quietPass_), without even the interrupt level update: every change to what the level is
//   made of updates it there and then.
// - The lagging timer. When the quiet timer's period is short (kLagPeriodMax), the CPU no longer
//   stops for its expiries: it remembers the core clock at each instruction boundary (bounds_)
//   and runs on to the next other source. As soon as anything may see the timer (an access the
//   CPU notes, an interrupt acknowledge, a stop request, the quantum's end), settleLag_ works out
//   from those boundaries where the last of those passes would have run and puts the timer, the
//   scheduler's clock and the quantum there.
// - A stopped CPU waiting through quiet passes (waitThroughQuietPasses): the series of idle steps
//   and timer D expiries up to the next other source is run at once.
//
// What keeps them exact: any access that may change the quiet goes through Cpu68k::noteAccess,
// which settles the lag and forgets the quiet head. The only reads that skip it are the MFP
// registers Mfp::readIsPlain passes, so those must have no side effect and no dependence on time
// (tests/machine/MfpTest.cpp checks each). A watched CPU (breakpoints, the tracer, the host trace,
// the IPL diagnostics' watched core) always takes the general path.
//
// Cost: per instruction one store into bounds_; per access one test of lagging_; per pass no
// allocation, no std::function and no virtual call.
#include "base/Scheduler.h"
#include "base/Types.h"

class Cpu68k;
class Mfp;

class QuickTimers {
public:
    explicit QuickTimers(Cpu68k& cpu) : cpu_(cpu) {}
    QuickTimers(const QuickTimers&) = delete;
    QuickTimers& operator=(const QuickTimers&) = delete;

    // The machine's scheduler and MFP: installs the scheduler's quick pass.
    void attach(Scheduler& s, Mfp& mfp);

    // Timer D's scheduler callback in a general pass: a quiet timer's expiry is the same short
    // one, since the general path's raise would change nothing and its re-arming comes to the
    // same time.
    void expireTimerD();

    // The CPU host's side, called from Cpu68k::run.
    enum class Pass { Continue, Return, Leave };
    // A run begins at scheduler time `now`, with nothing known of the earliest source.
    void beginRun(i64 now) {
        quietHead_ = false;
        passStartNow_ = now;
    }
    // An instruction begins at this core clock.
    void noteBoundary(i64 coreClock) { bounds_[++boundN_ % kBounds] = coreClock; }
    // Something may see the timer: the passes let go by are put where they would have run.
    void settle() {
        if (lagging_) [[unlikely]] settleLag_();
    }
    // An access that may change what keeps the earliest source's passes quiet.
    void noteAccess() {
        settle();
        quietHead_ = false;
    }
    // At the quantum's end: true when the quiet timer's pass was all there was to run, and the
    // next quantum is open.
    bool quietPassRan() { return quietHead_ && quietPass_(); }
    // At the quantum's end otherwise. Continue: the CPU ran the pass and the next quantum is open.
    // Leave: the frame loop takes the quantum as it stands (the frame's end, or a pass it must
    // see to). Return: the pass is done, so the frame loop goes on from the time it left, without
    // a pass of its own (a HOG transfer, a breakpoint, the frame's end after stolen cycles).
    Pass passInline();
    // In STOP at the end of the quantum, just after the pass there.
    void waitThroughQuietPasses();

private:
    static constexpr Scheduler::Source kTimerD = Scheduler::MfpTimerD;
    // The Machine's quick pass: timer D alone is due and quiet.
    static bool lonePass_(void* unit, Scheduler& s);
    bool timerDQuiet_() const;
    bool headQuiet_() const;
    i64 expireQuiet_(i64 due, i64 now);
    void expireLone_(i64 now);
    bool quietStep_(i64 now);
    int quietRun_(i64 limit, i64 gap, i64& before);
    int expireQuietRun_(i64 now, i64 due, i64 bound, i64 limit, i64 gap, i64& before, i64& last, i64& next);
    void openQuantum_(i64 now, i64 end);
    void setQuantumEnd_(i64 now, i64 end);
    bool mayRunQuietPasses_() const;
    bool quietPass_();
    [[gnu::noinline]] void settleLag_();

    Cpu68k& cpu_;
    Scheduler* s_ = nullptr;
    Mfp* mfp_ = nullptr;
    i64 passStartNow_ = 0;   // the scheduler time when the running pass began
    // The earliest source is the quiet timer D, and nothing since the pass that found it so could
    // have changed that.
    bool quietHead_ = false;
    // Once a quiet pass has run, the expiries that follow while the quiet lasts are arithmetic
    // alone: the next due in 1/256 cycles lives at *sub and moves on by `period` (0: unknown).
    struct QuietTimer {
        i64* sub = nullptr;
        i64 period = 0;
    };
    QuietTimer quietTimer_;
    // The quiet timer's passes are let go by: its due time, the scheduler's clock and the
    // quantum's start stand where its last pass of its own left them, until settleLag_ puts them
    // where the passes since would have.
    bool lagging_ = false;
    // The core clock at the start of each of the last kBounds instructions, the newest at
    // boundN_: where those passes would have run.
    static constexpr u32 kBounds = 64;
    // The longest timer period, in 1/256 bus cycles, that many instructions always span: each
    // takes at least one bus cycle (two core cycles at 16 MHz, for the 68020 from its cache).
    static constexpr i64 kLagPeriodMax = 60 * 256;
    i64 bounds_[kBounds] = {};
    u32 boundN_ = 0;
};
