// The frame loop and the video-timed events: render line, Timer B, HBL, VBL, counter restart.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/Machine.h"
#include "base/Switches.h"

namespace {
// The HBL offset: a switch for experiments, else the GLUE's wakestate shift on the STF.
int hblOffsetFor(bool steClass) {
    // Both values are read once per process, so a later change of the switch has no effect. A
    // switch that is set wins on every machine type, and text that is not a number counts as 0.
    static const char* env = switches().text(Sw::HblOff);
    static const int value = env ? std::atoi(env) : 0;
    if (env) return value;
    if (steClass) return 0;
    return Shifter::wakestate() == 1 ? -4 : 0;
}

// The callers keep the answer in a static, so the switch is looked up once and not on every event.
bool envOnce(Sw name) { return switches().text(name) != nullptr; }
}  // namespace

int Machine::hblOffset() const { return hblOffsetFor(steClass()); }

// Measured on the live clock, which runs ahead of scheduler.now_ inside a quantum, so code called
// in the middle of a CPU run gets the cycle the CPU has reached.
i64 Machine::frameCycle() const {
    return scheduler.liveTime() - frameStart_;
}

void Machine::beginFrame_() {
    if (frameStarted_) {
        // The new start comes from the old frame's geometry and carry, so this must run before
        // scheduleFrameEvents() replaces them. Only the first frame is anchored on the scheduler's
        // clock.
        frameStart_ += i64(lpf_) * cpl_ - (lineLenEnabled_ ? lineCarry_ : 0);
    } else {
        frameStart_ = scheduler.now_;
        frameStarted_ = true;
    }
    static const bool frameDiag = envOnce(Sw::FrameDiag);
    if (frameDiag)
        std::fprintf(stderr, "[FRM] start=%lld mod4=%d lpf=%d cpl=%d\n", (long long)frameStart_,
                     int(frameStart_ & 3), lpf_, cpl_);
    scheduleFrameEvents();
    // cpl_ and lpf_ are those scheduleFrameEvents() has just chosen. The end is nominal: cycles
    // lost to short lines are taken off the next frame's start instead.
    frameEnd_ = frameStart_ + i64(cpl_) * lpf_;
    // The clock chip's second is a whole number of frames: at 50 Hz, 512 * 313 * 50 = 8012800
    // cycles; in mono, 224 * 501 * 71 = 7967904.
    const int rate = (shifter.shiftMode_ & 3) == 2 ? 71 : (shifter.syncMode_ & 2) ? 50 : 60;
    const i64 perSecond = i64(cpl_) * lpf_ * rate;
    if (perSecond > 0) rtc.cyclesPerSecond_ = perSecond;
    frameOpen_ = true;
}

void Machine::scheduleFrameEvents() {
    renderLine_ = tbLine_ = hblLine_ = 0;
    lineCarry_ = 0;
    v2Line_ = -1;
    shifter.beginFrame();

    const bool mono = (shifter.frameShiftMode_ & 3) == 2;
    const bool hz50 = (shifter.frameSyncMode_ & 2) != 0;
    if (mono) {
        curLineLen_ = cpl_ = 224, lpf_ = 501, shownLines_ = 400, firstShownLine_ = 34, displayEnd_ = 160;
    } else if (hz50) {
        curLineLen_ = cpl_ = 512, lpf_ = 313, shownLines_ = 200, firstShownLine_ = 63, displayEnd_ = 376;
    } else {
        curLineLen_ = cpl_ = 508, lpf_ = 263, shownLines_ = 200, firstShownLine_ = 34, displayEnd_ = 372;
    }

    // Row 0 is drawn once its line has left the display area: at 50 Hz, 63 * 512 + 376 = 32632
    // cycles into the frame.
    scheduler.schedule(Scheduler::RenderLine, frameStart_ + i64(firstShownLine_) * cpl_ + displayEnd_);

    // Timer B counts at display end, or at display start when AER bit 3 is set.
    const bool atStart = (mfp.aer & 0x08) != 0;
    // At 50 Hz this gives 80 for display start and 400 for display end. It is a first estimate:
    // onTimerB() asks timerBTime() again and waits if the edge lies later.
    const int tbPos = mono ? 24 + (atStart ? 0 : 160) : (hz50 ? 80 : 76) + (atStart ? 0 : 320);
    tbDue_ = frameStart_ + tbPos;
    scheduler.schedule(Scheduler::TimerBLine, tbDue_);

    const i64 hbl = frameStart_ + cpl_ + hblOffset();
    scheduler.schedule(Scheduler::Hbl, hbl);
    cpu.armHblPinAt(hbl);

    const i64 vbl = frameStart_ + (steClass() ? 68 : Shifter::wakestate() == 1 ? 60 : 64);
    scheduler.schedule(Scheduler::Vbl, vbl);
    cpu.armVblPinAt(vbl);

    if (lpf_ == 313 || lpf_ == 263)
        scheduler.schedule(Scheduler::VideoCounterRestart,
                           frameStart_ + i64(lpf_ - 3) * cpl_ + (steClass() ? 60 : 56));
}

// renderLine_ counts displayed rows, not raster lines, hence firstShownLine_ in the due time. The
// event rearms itself until the rows or the frame's lines run out.
void Machine::onRender() {
    const int visible = shifter.visibleLines_;
    if (renderLine_ < visible) shifter.renderLine(renderLine_, true);
    ++renderLine_;
    if (renderLine_ < visible && renderLine_ + firstShownLine_ < lpf_)
        scheduler.schedule(Scheduler::RenderLine,
                           frameStart_ + i64(renderLine_ + firstShownLine_) * cpl_ + displayEnd_ - lineCarry_);
}

// The shifter's own frame cycle for the line is used when it has one. A negative answer falls back
// on the nominal line start plus the edge's position, less the cycles that shortened lines have
// saved.
i64 Machine::timerBTime(int line) const {
    const bool atStart = (mfp.aer & 0x08) != 0;
    const i64 fc = shifter.timerBFrameCycleForLine(line, atStart);
    if (fc >= 0) return frameStart_ + fc;
    return frameStart_ + i64(line) * cpl_ + shifter.timerBPosForLine(line, atStart) - lineCarry_;
}

void Machine::onTimerB() {
    const i64 t = timerBTime(tbLine_);
    if (tbDue_ < t) {
        // The line's edge moved later since the event was armed: wait for it.
        tbDue_ = t;
        scheduler.schedule(Scheduler::TimerBLine, t);
        return;
    }
    const bool counts = shifter.liveLineDisplayed(tbLine_);
    static const bool tbTrace = envOnce(Sw::TbTrace);
    if (tbTrace)
        std::fprintf(stderr, "[TB] line=%d pos=%lld posLine=%d fired=%d\n", tbLine_,
                     (long long)(scheduler.now_ - frameStart_ - i64(tbLine_) * cpl_ + lineCarry_),
                     shifter.timerBPosForLine(tbLine_, (mfp.aer & 0x08) != 0), counts ? 1 : 0);
    // A count that goes on changes nothing the interrupt level is made of.
    if (counts && mfp.hblank()) cpu.updateIpl();
    // The chain goes on through lines that are not displayed, which simply do not count, and stops
    // after the frame's last line.
    if (++tbLine_ >= lpf_) return;
    tbDue_ = timerBTime(tbLine_);
    scheduler.schedule(Scheduler::TimerBLine, tbDue_);
}

void Machine::onHbl() {
    static const long hblDiag = [] {
        const char* v = switches().text(Sw::HblDiag);
        return v ? std::atol(v) : 0L;
    }();
    if (hblDiag > 0) {
        static long count = 0;
        if (++count % hblDiag == 0)
            std::fprintf(stderr, "[HBLD] line=%d sched=%lld live=%lld\n", hblLine_, (long long)scheduler.now_,
                         (long long)scheduler.liveTime());
    }
    cpu.raiseHbl();
    // Sound comes before the level update, so that any change it makes to the interrupt lines is
    // seen at this HBL.
    if (steClass()) {
        dmaSound.onHbl();
        cpu.updateIpl();
    }
    // The line just ending is committed under its own number, before hblLine_ moves on.
    shifter.commitScanline(hblLine_);
    // A 508-cycle line in a 512-cycle frame adds 4 to the carry, so later events come 4 cycles
    // sooner. The length then returns to nominal, or the next HBL would book the difference again.
    if (lineLenEnabled_ && curLineLen_ != cpl_) {
        lineCarry_ += cpl_ - curLineLen_;
        curLineLen_ = cpl_;
    }
    if (++hblLine_ < lpf_) {
        const i64 t = frameStart_ + i64(hblLine_) * cpl_ + cpl_ + hblOffset() - lineCarry_;
        scheduler.schedule(Scheduler::Hbl, t);
        cpu.armHblPinAt(t);
    }
}

void Machine::onVbl() {
    static const bool vblTrace = envOnce(Sw::VblTrace);
    if (vblTrace)
        std::fprintf(stderr, "[vbl] over=%lld now=%lld\n",
                     (long long)(scheduler.now_ - frameStart_ - (steClass() ? 68 : 64)),
                     (long long)scheduler.now_);
    cpu.raiseVbl();
    // An eighth of the frame's cycles, 20032 at 50 Hz, which is the frame's length in microseconds
    // at 8 MHz.
    ikbd.onVbl(int(i64(cpl_) * lpf_ / 8));
    ports.onVbl();
}

void Machine::onVideoCounterRestart() {
    const bool hz50 = (shifter.syncMode_ & 2) != 0;
    // The frequency is checked again on the live register: if it no longer matches the line count
    // chosen at the frame's start, the counter is not restarted.
    if ((hz50 && lpf_ == 313) || (!hz50 && lpf_ == 263)) shifter.restartVideoCounter(lpf_ - 3);
}

void Machine::onLineLength(int line, int hblPos, int len) {
    // Only the line whose HBL is still to come can change length; a report for another line is
    // dropped.
    if (!lineLenEnabled_ || line != hblLine_ || line >= lpf_) return;
    const i64 t = frameStart_ + i64(line) * cpl_ + hblPos - lineCarry_;
    scheduler.schedule(Scheduler::Hbl, t);
    cpu.armHblPinAt(t);
    // The carry is left to onHbl(), so a second report for the same line replaces the first
    // instead of adding to it.
    curLineLen_ = len;
    if (switches().text(Sw::LinelenTrace))
        std::fprintf(stderr, "[LLEN] line=%d hblPos=%d len=%d carry=%lld\n", line, hblPos, len,
                     (long long)lineCarry_);
}

void Machine::onShiftModeHigh() {
    // v2Line_ allows one shortening per line, since the carry is booked here at once.
    if (!v2Enabled_ || hblLine_ == v2Line_ || hblLine_ >= lpf_) return;
    const i64 s = i64(hblLine_) * cpl_ - lineCarry_;
    const i64 c = frameCycle() - s;
    // Only a switch within the first 56 cycles of the line counts.
    if (c < 0 || c > 56) return;
    v2Line_ = hblLine_;
    scheduler.schedule(Scheduler::Hbl, frameStart_ + s + 224 + hblOffset());
    lineCarry_ += cpl_ - 224;
    if (switches().text(Sw::V2Trace)) {
        static long count = 0;
        if (++count % 500 == 0)
            std::fprintf(stderr, "[v2] shorten #%ld line=%d cyc=%lld carry=%lld\n", count, hblLine_,
                         (long long)c, (long long)lineCarry_);
    }
}

void Machine::runFrame() {
    // A frame left open by a breakpoint or by single steps is resumed, not restarted.
    if (!frameOpen_) beginFrame_();
    const i64 end = frameEnd_;
    // The CPU may run the passes of this frame itself; the limit goes however the frame ends.
    struct PassLimit {
        Scheduler& s;
        ~PassLimit() { s.passLimit_ = -1; }
    } limit{scheduler};
    scheduler.passLimit_ = end;
    while (scheduler.now_ < end) {
        const i64 before = scheduler.now_;
        const i64 q = scheduler.quantumEndWithin(end);
        scheduler.quantumEnd_ = q;
        // At least one cycle is asked for, even when an event is already due.
        const i64 ran = cpu.run(std::clamp<i64>(q - before, 1, Scheduler::kMaxQuantum));
        scheduler.quantumEnd_ = -1;
        // The CPU has done the passes itself, so adding ran or dispatching here would count them
        // twice.
        if (cpu.passDone()) {
            if (cpu.breakpointHit()) return shifter.blankUndrawnRows(renderLine_);
            continue;
        }
        scheduler.now_ += ran;
        // Every pass moves the clock on, even when the CPU's own clock has come adrift of it.
        if (scheduler.now_ <= before) scheduler.now_ = before + 1;
        scheduler.dispatchDue();
        // Tested after the dispatch, so events already due are served before the frame is left
        // open for the debugger.
        if (cpu.breakpointHit()) return shifter.blankUndrawnRows(renderLine_);
    }
    finalizeFrame_();
}

std::optional<u32> Machine::stepInstruction() {
    cpu.clearBreakpointHit();
    if (cpu.stopped()) {
        // STOP waits for an interrupt: the bus runs on, a CPU step at a time, until one is taken.
        const i64 limit = cpu.busClockNow() + i64(kStopWaitFrames) * cpl_ * lpf_;
        while (cpu.stopped() && !cpu.halted() && cpu.busClockNow() < limit) {
            stepOnce_();
            if (cpu.breakpointHit()) return std::nullopt;
        }
        if (cpu.stopped()) {
            std::fprintf(stderr,
                         "[cpu] step: the 68000 is still stopped after %d frames: no interrupt above the mask of "
                         "SR $%04X came\n",
                         kStopWaitFrames, unsigned(cpu.sr()));
            return std::nullopt;
        }
    }
    // Read after any STOP wait and before the step, which moves the PC on.
    const u32 at = cpu.pc();
    stepOnce_();
    return at;
}

void Machine::stepOnce_() {
    if (!frameOpen_) beginFrame_();
    scheduler.quantumEnd_ = scheduler.quantumEndWithin(frameEnd_);
    const i64 ran = cpu.run(1);
    scheduler.quantumEnd_ = -1;
    scheduler.now_ += ran;
    scheduler.dispatchDue();
    // The CPU's bus clock decides the end here, and finalizeFrame_() brings the scheduler up to
    // it. In an unfinished frame the rows not yet drawn are blanked.
    if (cpu.busClockNow() >= frameEnd_) finalizeFrame_();
    else shifter.blankUndrawnRows(renderLine_);
}

void Machine::finalizeFrame_() {
    // With nothing due by the frame's end the clock can jump there; otherwise runTo() serves the
    // events on the way, including one due exactly at the end.
    if (scheduler.now_ < frameEnd_) {
        const i64 due = scheduler.nextDue_;
        if (due == -1 || due > frameEnd_) scheduler.now_ = frameEnd_;
        else scheduler.runTo(frameEnd_);
    }
    while (renderLine_ < shifter.visibleLines_) shifter.renderLine(renderLine_++, true);
    shifter.finishFrame();
    // The next runFrame() or step will now open a new frame.
    frameOpen_ = false;
}
