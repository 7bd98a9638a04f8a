// The GLUE: which lines are displayed, where each line's display opens and closes, how long each
// line lasts, as the sync and shift-mode writes of a frame decide it (the replay and the live pass
// are in VideoGlueReplay.cpp).
#include "video/VideoGlue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/MemoryPort.h"
#include "base/Switches.h"
#include "video/Shifter.h"

using namespace glue;

namespace {
// A switch that is set to text without a leading number yields 0, not the fallback.
int envInt(Sw name, int fallback) {
    const char* v = switches().text(name);
    return v ? std::atoi(v) : fallback;
}
// Presence alone counts, so a switch set to "0" is still set.
bool envSet(Sw name) { return switches().text(name) != nullptr; }

// Entries are found by position through the index constants, so their order must not change. The
// wake state moves the last three by b and the other nonzero ones by a.
std::array<int, 20> makeStf() {
    const int a = glue::kWsInc, b = glue::kWsHblAdj;
    return {a,       0,       4 + a,       24 + a,      28 + a,      0,           52 + a,
            54 + a,  0,       56 + a,      164 + a,     372 + a,     376 + a,     -50 + a,
            -10 + a, 502 + a, 502 + a,     224 + b,     508 + b,     512 + b};
}
}  // namespace

namespace glue {
// Unset or outside 1 to 4 falls back to 3. The result is fixed at the first call, and the timing
// constants below are built from it.
int wakestate() {
    static const int ws = [] {
        const char* v = switches().text(Sw::Ws);
        const int n = v ? std::atoi(v) : 0;
        return n >= 1 && n <= 4 ? n : 3;
    }();
    return ws;
}

// On by default; a switch text that reads as 0 turns it off for the rest of the run.
bool attributionOn() {
    static const bool on = [] {
        const char* v = switches().text(Sw::LinelenAttr);
        return !v || std::atoi(v) != 0;
    }();
    return on;
}

// Indexed by wake state, so the default state 3 adds 1 cycle. Slot 0 is padding, since wakestate()
// starts at 1.
const int kWsInc = [] {
    constexpr int inc[5] = {0, 0, 3, 1, 2};
    return inc[wakestate()];
}();
const int kWsHblAdj = wakestate() == 1 ? -4 : 0;
// Must stay below kWsInc and kWsHblAdj: constants here are initialized in order, and makeStf()
// would otherwise read both as zero.
const std::array<int, 20> kStf = makeStf();
}  // namespace glue

const int kVideoCounterReadOffsetCyc = envInt(Sw::VcOff, 0) - 6;

const int* Glue::glueTable() const { return sh_.ste() ? glue::kSte : glue::kStf.data(); }

// A start of -1 means undecided, which tells startHBL() to fill in the default; 0 would mean a
// line without display.
void Glue::clearGlueLines_() {
    for (GlueLine& g : glueLines_) g = {-1, 0, 0, 0};
}

// Leaves the state of a 60 Hz low-resolution frame. The -1 in the last logged values matches no
// masked register value, so the first write of either kind is logged.
void Glue::reset() {
    lastSyncLogged_ = lastResLogged_ = liveGlueLine_ = -1;
    lenChangeHblPos_ = lenChangeLen_ = -1;
    syncWrites_.clear();
    glueTricks_ = false;
    liveStart_ = glueStartLine_ = 34;
    glueEndLine_ = 234;
    liveCyclesPerLine_ = 508, liveHz_ = 60, liveRes_ = 0, live50Hz_ = 0;
    glueFlags_ = 0, glueExtraLines_ = 0, syncReplayPos_ = 0;
    clearGlueLines_();
    std::fill(glueLineStart_.begin(), glueLineStart_.end(), 0);
}

// Clears the frame's log and records and returns the cycles of its first line. The last logged
// values survive, so a write repeating the previous frame's setting is still dropped.
int Glue::beginFrame() {
    syncWrites_.clear();
    glueTricks_ = false;
    const bool hz50 = (sh_.frameSyncMode_ & 2) != 0;
    liveStart_ = sh_.nominalFirstLine();
    if (sh_.frameHigh()) {
        // The line records stay as they are: a high-resolution frame has no GLUE tricks.
        liveGlueLine_ = -1, syncReplayPos_ = 0, liveRes_ = 2, live50Hz_ = (sh_.frameSyncMode_ >> 1) & 1;
        glueLineStart_.assign(glueLines_.size(), 0);
        liveCyclesPerLine_ = 224;
        return 224;
    }
    const size_t records = hz50 ? 315 : 265;  // lines per frame plus 2
    // The spare records matter because updateGlueState() also writes to the line after the one it
    // is given.
    glueLines_.assign(records, GlueLine{-1, 0, 0, 0});
    glueStartLine_ = hz50 ? 63 : 34;
    glueEndLine_ = hz50 ? 263 : 234;
    glueFlags_ = 0, glueExtraLines_ = 0;
    liveGlueLine_ = -1, syncReplayPos_ = 0;
    liveHz_ = hz50 ? 50 : 60;
    liveRes_ = sh_.frameShiftMode_;
    live50Hz_ = hz50 ? 1 : 0;
    glueLineStart_.assign(records, 0);
    liveCyclesPerLine_ = hz50 ? 512 : 508;
    return liveCyclesPerLine_;
}

// Sets the new length together with the cycle at which the line's HBL then falls. Anything other
// than 224 or 508 uses the 512 position.
void Glue::setLineLength_(int len) {
    const int* t = glueTable();
    lenChangeLen_ = len;
    lenChangeHblPos_ = len == 224 ? t[kHbl224] : len == 508 ? t[kHbl508] : t[kHbl512];
}

// The emptied line shows nothing, and the extra-line count moves the end of the display down by
// one to make up for it.
void Glue::emptyNextLine_(GlueLine& next) {
    next.start = 0, next.end = 0;
    next.mask |= kEmptied;
    ++glueExtraLines_;
}

// Exact undo of emptyNextLine_(): the start returns to undecided so that startHBL() chooses it
// again. Callers test their kEmptiedNext or kEmptiedNextLate mark first, which keeps the
// extra-line count balanced.
void Glue::restoreNextLine_(GlueLine& next) {
    next.mask &= ~kEmptied;
    next.start = -1;
    --glueExtraLines_;
}

// Timestamps a register write, drops it if the relevant bits are unchanged, logs it, then brings
// the line records forward to its line.
void Glue::recordSyncWrite(bool isRes, u8 value) {
    if (!sh_.frameCycleFn_) return;
    i64 t = sh_.frameCycleFn_();
    if (t < 0) return;
    const i64 raw = t;
    // In mode 1 with a cycles-into-instruction callback, t grows by bit 1 of that count (6 gives
    // 2, 8 gives 0); otherwise it grows by 2.
    static const int syncMode = envInt(Sw::SyncMode, 1);
    static const int syncOff = envInt(Sw::SyncOff, 0);
    // The GLUE samples the write on the bus cycle after the access began.
    if (syncMode == 1 && sh_.cyclesIntoInstrFn_) t += sh_.cyclesIntoInstrFn_() & 2;
    else t += 2;
    t += syncOff;
    // A negative offset switch could push t below zero, and a logged cycle must name a line of the
    // frame.
    if (t < 0) t = 0;
    const int len = sh_.nominalLineLen();
    if (switches().text(Sw::SyncTrace))
        std::fprintf(stderr, "[SYNC] %s val=%02x line=%lld cyc=%lld pc=%06x\n", isRes ? "res " : "freq", value,
                     (long long)(t / len), (long long)(t % len), sh_.cpuPcFn_ ? unsigned(sh_.cpuPcFn_()) : 0u);
    if (switches().text(Sw::WriteDiag) && sh_.cyclesIntoInstrFn_ && sh_.cpuPcFn_)
        std::fprintf(stderr, "[WDIAG] %s val=%02x line=%lld cyc=%lld into=%lld pc=%06x\n", isRes ? "res " : "freq",
                     value, (long long)(raw / len), (long long)(raw % len), (long long)sh_.cyclesIntoInstrFn_(),
                     unsigned(sh_.cpuPcFn_()));
    if (isRes) {
        if ((value & 3) == lastResLogged_) return;
        lastResLogged_ = value & 3;
    } else {
        if ((value & 2) == lastSyncLogged_) return;
        lastSyncLogged_ = value & 2;
    }
    syncWrites_.push_back({i32(t), value, isRes});
    if (!isRes && !sh_.frameHigh() && !(value & 2) && liveStart_ > 34 &&
        t <= ((sh_.frameSyncMode_ & 2) ? 32255 : 32003))
        liveStart_ = 34;  // 60 Hz before line 63: the display starts at line 34
    // Comes after the push, so the new write is already in the log when the records are brought
    // forward.
    liveGlueCatchUp(int(t / len));
}

// Applies the same early 60 Hz rule to liveStart_ alone, without logging anything or touching the
// line records.
void Glue::updateLiveStartHBL(int frameCycle, bool isRes, u8 value) {
    if (sh_.frameHigh() || isRes || (value & 2)) return;
    if (frameCycle / sh_.nominalLineLen() <= 62 && liveStart_ > 34) liveStart_ = 34;
}

// Gives a line its default opening and closing for the current resolution and frequency. A start
// already set by the previous line is kept, while the end is always replaced.
void Glue::startHBL(int line, int res, int freq) {
    if (line < 0 || line >= int(glueLines_.size())) return;
    const int* t = glueTable();
    GlueLine& g = glueLines_[line];
    const bool unset = g.start == -1;
    if (res == 2) {
        if (unset) g.start = i16(t[kHiStart]);
        g.end = i16(t[kHiEnd]);
        // High resolution inside a 50 or 60 Hz frame opens the display early, which counts as an
        // open left border.
        if (liveHz_ != 71) g.mask |= kLeftOpen, g.shift = -4;
    } else if (freq == 50) {
        if (unset) g.start = i16(t[kStart50]);
        g.end = i16(t[kEnd50]);
    } else {
        if (unset) g.start = i16(t[kStart60]);
        g.end = i16(t[kEnd60]);
        if (liveHz_ == 50) g.mask |= (kStartAt60 | kEndAt60);
    }
}

// Applies one write to the record of its line and, near the line's end, to the next one; then it
// revises the frame's first and last display lines. There is no bounds check, so line + 1 must be
// a valid record.
void Glue::updateGlueState(int line, int cycle, bool isRes, int freq) {
    const int* t = glueTable();
    const bool st = !sh_.ste();
    GlueLine& r = glueLines_[line];
    GlueLine& n = glueLines_[line + 1];
    u32& m = r.mask;
    // Saved because a branch below overwrites r.end and then still asks where the line was due to
    // close.
    const int e0 = r.end;
    const int w = st ? t[kStart50] : t[kSteNoDisplayEnd];
    const int len = sh_.nominalLineLen();
    const int noRight = len + t[kRightOpenEnd];
    const int nextHi = len + t[kNextHiBound];
    // The STF's GLUE sees a shift-mode write one cycle before a sync write at the same time.
    const int c = st && isRes ? cycle - 1 : cycle;
    // Cleared first, so a write that decides no length leaves no HBL change behind.
    lenChangeHblPos_ = lenChangeLen_ = -1;
    // Takes back the left opening that a display running to the end of this line had given the
    // next one.
    auto dropNextLeft = [&] {
        n.mask &= ~kLeftOpen;
        n.start = -1;
    };

    if (freq == 71) {
        // The tests run from early to late in the line, each taking over where the one before
        // stopped, so their order matters.
        if (c <= t[kHiStart]) {
            setLineLength_(224);
            if (!(m & kNoDisplay))
                r.shift = -4, m = (m & ~kStartAt60) | kLeftOpen, r.start = i16(t[kHiStart]), r.end = i16(t[kHiEnd]);
        } else if (c <= t[kEarlyHiEnd]) {
            setLineLength_(224);
            if (!(m & kNoDisplay)) r.end = i16(t[kHiEnd]), m |= (kNoDisplay | kBlank);
            m &= ~kStartAt60;
        } else if (c <= w) {
            setLineLength_(224);
            if (!(m & kNoDisplay)) r.end = i16(t[kHiEnd]), m |= kNoDisplay;
            m &= ~kStartAt60;
        } else if (e0 >= c && !(m & kNoDisplay)) {
            if (c <= t[kHiEnd]) {
                m = (m & ~kEndAt60) | kStopped;
                r.end = i16(t[kHiEnd]);
            } else {
                // Still displaying past the high-resolution end: the line stays open to its end
                // and the next one begins already open on the left.
                r.end = 512;
                m |= (kRightOpen | kRightOpenToEnd);
                n.mask |= kLeftOpen;
                n.start = i16(t[kHiStart]);
            }
        } else if (c > nextHi) {
            // So late in the line, the write leaves this line alone and sets up the next one.
            n.start = i16(t[kHiStart]), n.end = i16(t[kHiEnd]), n.shift = -4;
            n.mask |= kLeftOpen;
        } else if (c > noRight) {
            emptyNextLine_(n);
            // Two different marks, because each can be undone in its own window: this one up to
            // nextHi, kEmptiedNext up to noRight.
            m |= kEmptiedNextLate;
        } else {
            emptyNextLine_(n);
            m |= kEmptiedNext;
        }
    } else {
        if (m & kLeftOpen) {
            // Leaving high resolution before its start point cancels the open left border. On the
            // STE the exact cycle is excluded, as it gives the shifted start handled next.
            if (st ? c <= t[kHiStart] : c < t[kHiStart]) {
                r.shift = 0;
                if (freq == 60) m |= kStartAt60;
                m &= ~kLeftOpen;
                r.start = i16(freq == 50 ? t[kStart50] : t[kStart60]);
            } else if (!st && c == t[kHiStart]) {
                r.start = i16(t[kShiftedStartBase] + 16), r.shift = -8;
                m = (m & ~kLeftOpen) | kLeftShifted;
            }
        }
        // Restores a line stopped by its own write; one emptied through emptyNextLine_() carries
        // all the kEmptied bits and stays empty.
        if (c > t[kEarlyHiEnd] && c <= w && (m & kEmptied) == kNoDisplay) m &= ~kNoDisplay;
        if (c <= t[kEarlyHiEnd] && (m & (kNoDisplay | kBlank)) && !(m & kEmptiedByPrevious))
            m &= ~(kNoDisplay | kBlank);

        // On the decision cycle itself, 60 Hz comes too late to shorten the line, while 50 Hz
        // below still sets 512.
        if (freq == 60 && c < t[kLengthDecision]) {
            setLineLength_(508);
            if (!(m & kNoDisplay)) {
                if (r.start > 0) m |= kEndAt60;
                if (c > t[kBlankFrom] && c <= t[kEarlyHiEnd]) m |= kBlank;
                if (r.start >= 1) r.end = i16(t[kEnd60]);
                if (!st && c > t[kSte60Limit]) {
                    // Here the 60 Hz start has already passed and the 50 Hz one no longer applies,
                    // so the line never opens.
                    if (c <= t[kSteNoDisplayEnd] && r.start == t[kStart50]) m |= kNoDisplay, r.start = r.end = 0;
                } else if (r.start == t[kStart50]) {
                    m |= kStartAt60;
                    r.start = i16(t[kStart60]);
                }
            }
        } else if (freq == 50 && c <= t[kLengthDecision]) {
            setLineLength_(512);
            if (!(m & kNoDisplay)) {
                // The start can move back to the 50 Hz position only while the 60 Hz start has not
                // gone by; after that just the end changes.
                if (r.start == t[kStart60] && c <= (st ? t[kStart60] : t[kSte60Limit])) {
                    m &= ~(kStartAt60 | kEndAt60);
                    r.end = i16(t[kEnd50]), r.start = i16(t[kStart50]);
                } else {
                    m &= ~kEndAt60;
                    r.end = i16(t[kEnd50]);
                }
            }
        } else if (st && freq == 60 && c > t[kStart60] && c <= t[kStart50] && !(m & kNoDisplay)) {
            if (r.start == t[kStart50]) m |= kNoDisplay, r.start = r.end = 0;
        } else if (freq == 60 && e0 >= c && c > t[kEnd60] && c <= t[kEnd50] && !(m & kNoDisplay)) {
            // Right border: the 60 Hz end was missed and the 50 Hz end is no longer looked for, so
            // display runs on to noRight.
            if (e0 == t[kEnd50]) {
                m = (m & ~kEndAt60) | kRightOpen;
                r.end = i16(noRight);
            }
        } else if (freq == 60 && e0 >= c && c <= t[kEnd60] && !(m & kNoDisplay)) {
            r.end = i16(t[kEnd60]);
            if (e0 == t[kEnd50]) m |= kEndAt60;
            if (m & kStopped) {
                m &= ~kStopped;
            } else if (m & (kRightOpen | kRightOpenToEnd)) {
                m &= ~(kRightOpen | kRightOpenToEnd);
                dropNextLeft();
            }
        } else if (freq == 50 && e0 >= c && c <= t[kEnd50] && !(m & kNoDisplay)) {
            // Back at 50 Hz before its end, the line closes normally again, and whichever mark an
            // earlier write left is withdrawn.
            if (m & kEndAt60) {
                m &= ~kEndAt60;
            } else if (m & kStopped) {
                m &= ~kStopped;
            } else if (m & (kRightOpen | kRightOpenToEnd)) {
                m &= ~(kRightOpen | kRightOpenToEnd);
                dropNextLeft();
            }
            r.end = i16(t[kEnd50]);
        } else if (c > noRight) {
            if (c <= nextHi && (m & kEmptiedNextLate)) {
                restoreNextLine_(n);
                m &= ~kEmptiedNextLate;
            }
        } else if (e0 >= c) {
            // Still displaying after both normal ends: the line now closes at noRight, so the next
            // line loses its early left opening.
            r.end = i16(noRight);
            if (m & kRightOpenToEnd) {
                dropNextLeft();
                m &= ~kRightOpenToEnd;
            }
        } else if (m & kEmptiedNext) {
            restoreNextLine_(n);
            m &= ~kEmptiedNext;
        }
    }

    // Vertical decisions: the first and the last display line of the frame.
    const int ls = c > t[kFirstLineDecision] ? line + 1 : line;
    if (ls < glueStartLine_) {
        if (freq == 60 || freq == 71) {
            if (glueStartLine_ == 34) {
                if (liveHz_ == 50) glueFlags_ |= kNoLines;
                else glueFlags_ &= ~kNoLines;
            } else if (ls <= 33) {
                glueStartLine_ = 34;
                glueFlags_ &= ~(kTopOpen | kNoLines);
                if (liveHz_ == 50) glueFlags_ |= kTopOpen;
            } else if (liveHz_ == 50) {
                glueFlags_ |= kNoLines;
            } else {
                glueFlags_ &= ~kNoLines;
            }
        } else if (glueStartLine_ == 34) {
            glueStartLine_ = 63;
            glueFlags_ &= ~(kTopOpen | kNoLines);
        } else {
            glueFlags_ &= ~kNoLines;
        }
    }
    const int le = c > t[kLastLineDecision] ? line + 1 : line;
    if (le < glueEndLine_) {
        const int p = freq == 60 ? 234 : freq == 50 ? 263 : 434;
        if (le <= 233) {
            if (freq == 60 && liveHz_ == 50) {
                glueEndLine_ = 234;
                glueFlags_ |= kAt60AtEnd;
            } else if (freq != 60 && liveHz_ == 60) {
                glueEndLine_ = 260;
                glueFlags_ |= kLeft60Early;
            } else {
                glueEndLine_ = p;
                glueFlags_ &= ~(kLeft60Early | kAt60AtEnd);
            }
        } else if (le <= 262) {
            if (!(glueFlags_ & kLeft60Early)) {
                if (freq != 50 && liveHz_ == 50) {
                    glueEndLine_ = 310;
                    glueFlags_ |= kBottomOpen;
                } else {
                    glueEndLine_ = p;
                    glueFlags_ &= ~kBottomOpen;
                }
            }
        } else if (le <= 433 && !(glueFlags_ & kBottomOpen)) {
            glueEndLine_ = p;
        }
    }
}

// Adjusts the line for switches to medium resolution and back to low, where the exact cycle
// decides the pixel shift. It relies on the left-border marks that updateGlueState() keeps.
void Glue::updateGlueRes(int line, int cycle, int prevRes, int newRes) {
    const int* t = glueTable();
    GlueLine& r = glueLines_[line];
    u32& m = r.mask;
    const u32 old = m;
    static const bool medDiag = envSet(Sw::MedDiag);
    if (medDiag && (newRes == 1 || prevRes == 1)) {
        static long count = 0;
        if (++count % 200 == 0)
            std::fprintf(stderr, "[MEDR] line=%d lc=%d prev=%d bm=%05x\n", line, cycle, prevRes, unsigned(m));
    }
    if (newRes == 1) {
        if (prevRes == 2 && cycle <= 20 && (m & kLeftOpen)) {
            m = (m & ~(kLeftOpen | kMediumLine | kFetchAdjust)) | kLeftOpenMedium | kMediumLine |
                (2u << kFetchAdjustShift);
            r.start = i16(t[kHiStart]);
            if (!(old & kLeftShifted)) return;
        } else if (m & kLeftOpen) {
            // Only these three cycles mark the line as medium, and 28 alone adds a fetch
            // adjustment of 2; others leave the mask as it was.
            if (cycle == 20 || cycle == 36) m = (m & ~(kMediumLine | kFetchAdjust)) | kMediumLine;
            else if (cycle == 28) m = (m & ~(kMediumLine | kFetchAdjust)) | kMediumLine | (2u << kFetchAdjustShift);
            if (!(old & kLeftShifted)) return;
        } else if (!(m & kLeftShifted)) {
            return;
        }
        if (cycle == t[kHiStart]) {
            r.shift = -16;
            m = (m & ~kLeftShifted) | kLeftShiftedMedium;
        }
        return;
    }
    if ((m & kLeftOpenMedium) && newRes == 0 && cycle <= 32) {
        m &= ~kMediumLine;
        // From cycle 20 on, each 4 cycles later lowers the shift by 4, from 13 down to 1. Cycles
        // not listed clear the medium mark but keep the shift.
        switch (cycle) {
        case 16: r.shift = 0; break;
        case 20: r.shift = 13; break;
        case 24: r.shift = 9; break;
        case 28: r.shift = 5; break;
        case 32: r.shift = 1; break;
        default: break;
        }
    } else if ((m & (kFetchAdjust | kMediumLine)) == kMediumLine && newRes == 0 && cycle <= 40) {
        m &= ~kMediumLine;
        // The same 13 to 1 steps as above, 8 cycles later, for medium lines without a fetch
        // adjustment.
        switch (cycle) {
        case 28: r.shift = 13; break;
        case 32: r.shift = 9; break;
        case 36: r.shift = 5; break;
        case 40: r.shift = 1; break;
        default: break;
        }
    }
}
