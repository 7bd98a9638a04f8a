// The GLUE's second pass over a frame: the live pass that follows the beam line by line, the
// replay of a frame's logged sync and shift-mode writes, and what the video counter and Timer B
// read of the lines it decided.
#include "video/VideoGlue.h"

#include <algorithm>
#include <cstdio>

#include "base/MemoryPort.h"
#include "base/Switches.h"
#include "video/Shifter.h"

using namespace glue;

// Moves the live pass one line on. The new line's start is the previous start plus the length the
// previous line ended up with, so it must be stored before liveCyclesPerLine_ is overwritten. Line
// lengths of 508 and then 512 give starts of 0, 508 and 1020. startHBL runs last, with the modes
// in force when the line begins.
void Glue::advanceLiveLine_() {
    const int n = liveGlueLine_ + 1;
    liveGlueLine_ = n;
    static const bool dump = switches().on(Sw::LlenDump);
    if (dump && n - 1 >= 0 && liveCyclesPerLine_ != sh_.nominalLineLen())
        std::fprintf(stderr, "[LLD] line=%d len=%d\n", n - 1, liveCyclesPerLine_);
    if (glue::attributionOn() && n < int(glueLineStart_.size()))
        glueLineStart_[n] = n == 0 ? 0 : glueLineStart_[n - 1] + liveCyclesPerLine_;
    liveCyclesPerLine_ = liveRes_ == 2 ? 224 : live50Hz_ ? 512 : 508;
    startHBL(n, liveRes_, liveRes_ == 2 ? 71 : live50Hz_ ? 50 : 60);
}

// Applies logged writes from syncReplayPos_ on, opening lines as they are needed, until the live
// pass stands on the target line. The position persists between calls, so a write is applied once
// however often the callers ask.
void Glue::liveGlueCatchUp(int target) {
    if (sh_.frameHigh() || glueLines_.size() < 2) return;
    const bool attr = glue::attributionOn();
    // Stopping one short of the last record means that a line handled here has a record after it.
    const int last = int(glueLines_.size()) - 2;
    target = std::min(target, last);
    const int nominal = sh_.nominalLineLen();
    static const bool diag = switches().on(Sw::GlueDiag);
    while (syncReplayPos_ < syncWrites_.size()) {
        const SyncWrite w = syncWrites_[syncReplayPos_];
        int line = 0;
        if (attr) {
            int k = 0;
            if (liveGlueLine_ > 0) {
                // Searches back from the live line for the line that holds the write, because a
                // write can lie before the start of the line the pass has already reached.
                k = liveGlueLine_;
                while (k >= 1 && glueLineStart_[k] > w.cycle) --k;
                if (k < 1) k = 0;
            }
            // A write at or past the live line's end belongs further on. Raising k by one makes
            // the test below open a single line, after which the same write is placed again
            // against the new line's start and length.
            if (k == liveGlueLine_ && k < target && w.cycle >= glueLineStart_[k] + liveCyclesPerLine_) ++k;
            line = std::min(k, last);
        } else {
            line = std::min(w.cycle / nominal, last);
        }
        if (line > liveGlueLine_) {
            // The write lies beyond the target, so it stays pending for a later call;
            // syncReplayPos_ has not moved.
            if (liveGlueLine_ >= target) return;
            // The line is opened before the write's mode is taken over, so startHBL sees the modes
            // left by earlier writes.
            advanceLiveLine_();
            continue;
        }
        const int cycle = attr ? int(w.cycle - glueLineStart_[line]) : w.cycle % nominal;
        // The new mode is stored first because the frequency passed on must already include this
        // write. High resolution overrides the sync bit and counts as 71.
        if (w.isRes) liveRes_ = w.value & 3;
        else live50Hz_ = (w.value >> 1) & 1;
        const int freq = (liveRes_ & 2) ? 71 : live50Hz_ ? 50 : 60;
        updateGlueState(line, cycle, w.isRes, freq);
        if (lenChangeHblPos_ > 0 && sh_.onLineLength_) sh_.onLineLength_(line, lenChangeHblPos_, lenChangeLen_);
        // A length change is taken over for the live line alone: the starts of lines after an
        // earlier one are already fixed.
        if (attr && line == liveGlueLine_ && lenChangeLen_ > 0) liveCyclesPerLine_ = lenChangeLen_;
        if (diag) {
            const GlueLine& g = glueLines_[line];
            std::fprintf(stderr,
                         "[GLUP] line=%d cyc=%d %s freq=%d -> mask=%03x de=%d..%d startHBL=%d endHBL=%d vo=%02x "
                         "refresh=%d\n",
                         line, cycle, w.isRes ? "res" : "sync", freq, unsigned(g.mask), g.start, g.end,
                         glueStartLine_, glueEndLine_, unsigned(glueFlags_), liveHz_);
        }
        ++syncReplayPos_;
    }
    while (liveGlueLine_ < target) advanceLiveLine_();
}

// Rebuilds the line records of the whole frame from the log, then sets glueTricks_ from the
// result. The flag is cleared ahead of the high-resolution return, so such a frame reports no
// tricks.
void Glue::replayGlue() {
    glueTricks_ = false;
    if (sh_.frameHigh()) return;
    const bool hz50Frame = (sh_.frameSyncMode_ & 2) != 0;
    const int nominal = sh_.nominalLineLen();
    const int first = sh_.nominalFirstLine();
    // Two records more than the 313 or 263 lines walked below, so a line's successor exists even
    // at the end of the frame.
    const int records = hz50Frame ? 315 : 265;
    liveHz_ = hz50Frame ? 50 : 60;
    glueLines_.assign(records, GlueLine{-1, 0, 0, 0});
    glueLineStart_.resize(records, 0);
    glueFlags_ = 0, glueExtraLines_ = 0;
    glueStartLine_ = first, glueEndLine_ = first + 200;
    // The loops below consume the log front to back and need rising cycles. Stability keeps writes
    // on the same cycle in logged order, so the later one still takes effect last.
    std::stable_sort(syncWrites_.begin(), syncWrites_.end(),
                     [](const SyncWrite& a, const SyncWrite& b) { return a.cycle < b.cycle; });

    const bool attr = glue::attributionOn();
    static const bool v2 = switches().on(Sw::V2);
    static const bool varlineTrace = switches().on(Sw::VarlineTrace);
    int res = (sh_.frameShiftMode_ & 3) == 1 ? 1 : (sh_.frameShiftMode_ & 3) == 2 ? 2 : 0;
    bool hz50 = hz50Frame;
    i64 h = 0;
    size_t i = 0;
    const size_t count = syncWrites_.size();
    // Applies one write at cycle c of line g. For a shift-mode write res must keep the old value
    // until updateGlueRes has received both; for a sync write hz50 changes first, since the
    // frequency depends on it.
    auto apply = [&](int g, const SyncWrite& w, int c) {
        if (w.isRes) {
            const int freq = (w.value & 2) ? 71 : hz50 ? 50 : 60;
            updateGlueState(g, c, true, freq);
            updateGlueRes(g, c, res, w.value & 3);
            res = w.value & 3;
        } else {
            hz50 = (w.value & 2) != 0;
            updateGlueState(g, c, false, (res & 2) ? 71 : hz50 ? 50 : 60);
        }
    };
    const int lines = hz50Frame ? 313 : 263;
    for (int g = 0; g < lines; ++g) {
        startHBL(g, res, res == 2 ? 71 : hz50 ? 50 : 60);
        if (attr) {
            i64 w = res == 2 ? 224 : hz50 ? 512 : 508;
            // The bound is tested again after each write because w may have changed. If a write
            // shortens a line from 512 to 508, a later one at cycle 510 falls to the next line as
            // its cycle 2.
            while (i < count && syncWrites_[i].cycle < h + w) {
                const SyncWrite& sw = syncWrites_[i++];
                const int c = int(sw.cycle - h);
                apply(g, sw, c);
                if (lenChangeLen_ >= 1) w = lenChangeLen_;
                if (varlineTrace)
                    std::fprintf(stderr, "[attr] lineLen=%lld %s=%02x fc=%d -> L%d/c%d len=%d\n", (long long)w,
                                 sw.isRes ? "res" : "frq", sw.value, sw.cycle, g, c, lenChangeLen_);
            }
            h += w;
        } else if (v2) {
            i64 w = nominal;
            // Looks ahead without consuming: a switch to high resolution up to cycle 56 makes this
            // a 224-cycle line, and that must be known before its writes are collected.
            for (size_t j = i; j < count && syncWrites_[j].cycle <= h + 56; ++j)
                if (syncWrites_[j].isRes && (syncWrites_[j].value & 3) == 2) w = 224;
            while (i < count && syncWrites_[i].cycle < h + w) {
                const SyncWrite& sw = syncWrites_[i++];
                apply(g, sw, int(sw.cycle - h));
            }
            h += w;
        } else {
            while (i < count && syncWrites_[i].cycle / nominal <= g) {
                const SyncWrite& sw = syncWrites_[i++];
                apply(g, sw, sw.cycle % nominal);
            }
            h += nominal;
        }
    }

    // Tricks: a display window wider than nominal on some line, or moved first or last lines.
    const int off = sh_.ste() ? 0 : glue::kStf[glue::kWakeOffset];
    // The nominal display window, 56 to 376 at 50 Hz or 52 to 372 at 60 Hz, moved by the wakestate
    // delay on an STF so that the delay itself is not counted as an open border.
    const int d0 = (hz50Frame ? 56 : 52) + off;
    const int d1 = (hz50Frame ? 376 : 372) + off;
    int leftOpen = 0, rightOpen = 0;
    for (int l = glueStartLine_; l < glueEndLine_ && l < records; ++l) {
        const GlueLine& g = glueLines_[l];
        // A negative start marks a line that was given no display window, which would otherwise
        // pass for one opened on the left.
        if (g.start < 0) continue;
        if (g.start < d0) ++leftOpen;
        if (g.end > d1) ++rightOpen;
    }
    const bool linesMoved = glueStartLine_ != first || glueEndLine_ != first + 200;
    glueTricks_ = linesMoved || leftOpen > 0 || rightOpen > 0;

    if (count == 0) return;
    if (switches().text(Sw::GlueStat)) {
        std::fprintf(stderr, "[gluestat] %zu writes:", count);
        for (size_t j = 0; j < count && j < 24; ++j)
            std::fprintf(stderr, " %s=%02X@%lld+%d", syncWrites_[j].isRes ? "res" : "frq", syncWrites_[j].value,
                         (long long)(syncWrites_[j].cycle / nominal), syncWrites_[j].cycle % nominal);
        std::fprintf(stderr, " | trick=%d start=%d end=%d\n", glueTricks_ ? 1 : 0, glueStartLine_, glueEndLine_);
    }
    if (glueTricks_ && switches().text(Sw::BorderTrace)) {
        if (glueStartLine_ < first) std::fprintf(stderr, "detect remove top (nStartHBL=%d)\n", glueStartLine_);
        if (glueEndLine_ > first + 200) std::fprintf(stderr, "detect remove bottom (nEndHBL=%d)\n", glueEndLine_);
        if (leftOpen) std::fprintf(stderr, "detect remove left x%d\n", leftOpen);
        if (rightOpen) std::fprintf(stderr, "detect remove right x%d\n", rightOpen);
    }
    if (switches().on(Sw::VarlineTrace)) traceVarlineDrift_(records);
}

// How far the fixed line grid strays from variable line lengths over the frame: each line is as
// long as the modes in force late in it make it, and every write the two grids place on different
// lines is reported.
void Glue::traceVarlineDrift_(int records) const {
    const int nominal = sh_.nominalLineLen();
    int res = sh_.frameShiftMode_ & 3;
    bool hz50 = (sh_.frameSyncMode_ & 2) != 0;
    const size_t count = syncWrites_.size();
    size_t applied = 0, placed = 0;
    int misattributed = 0;
    i64 h = 0;
    auto report = [&](const SyncWrite& w, int line, i64 start) {
        const int fixed = int(w.cycle / nominal);
        if (fixed == line) return;
        // Printing stops after 24 reports, but the count goes on for the summary.
        if (++misattributed <= 24)
            std::fprintf(stderr, "[varline] %s=%02x fc=%d : fixed=L%d/c%d  var=L%d/c%d\n", w.isRes ? "res" : "frq",
                         w.value, w.cycle, fixed, w.cycle % nominal, line, int(w.cycle - start));
    };
    for (int g = 0; g < records; ++g) {
        // Two cursors walk the log: this one takes modes up to cycle 501 to settle the length, and
        // the other places writes up to the line's real end.
        for (; applied < count && syncWrites_[applied].cycle <= h + 501; ++applied) {
            const SyncWrite& w = syncWrites_[applied];
            if (w.isRes) res = w.value & 3;
            else hz50 = (w.value & 2) != 0;
        }
        const i64 len = res == 2 ? 224 : hz50 ? 512 : 508;
        for (; placed < count && syncWrites_[placed].cycle < h + len; ++placed) report(syncWrites_[placed], g, h);
        h += len;
    }
    // Writes past the last line count as the line after it.
    for (; placed < count; ++placed) report(syncWrites_[placed], records, h);
    std::fprintf(stderr, "[varline] %d/%zu writes misattributed (fixed!=variable) | final drift=%lld cyc\n",
                 misattributed, count, (long long)(h - i64(records) * nominal));
}

// Turns a line's mask into a table row for its left side and a column for its right. Without
// writes or a usable record the line counts as a plain one of 160 bytes.
Glue::LineFetch Glue::glueLineFetch(int line) const {
    const int plainStart = sh_.nominalDisplayStart();
    if (sh_.frameHigh()) return {80, plainStart, 0};
    if (syncWrites_.empty() || line < 0 || line + 1 >= int(glueLines_.size()) || glueLines_[line].start < 0)
        return {160, plainStart, 0};
    const u32 m = glueLines_[line].mask;
    // The end is exclusive and includes the extra lines. A line outside the range, or without
    // display, leaves the video address where it is.
    if ((glueFlags_ & kNoLines) || (m & kNoDisplay) || line < glueStartLine_ || line >= glueEndLine_ + glueExtraLines_)
        return {0, plainStart, 0};
    // Rows: left border open, STE left variant, 60 Hz start; columns: stopped, 60 Hz end, right open, none.
    static constexpr int kBytes[4][4] = {{80, 184, 230, 186}, {74, 178, 224, 180}, {56, 160, 206, 162},
                                         {54, 158, 204, 160}};
    // Where each row's fetch starts: the high-resolution start, the STE variant's 16 cycles after
    // its base, the 60 Hz start; a line open on neither side starts at the frame's display start.
    static constexpr int kStart[3] = {kSte[kHiStart], kSte[kShiftedStartBase] + 16, kSte[kStart60]};
    // Several bits can be set at once, so the order of the tests is the priority: a fully open
    // left border wins over the shifted opening, and that over the 60 Hz start.
    const int left = (m & (kLeftOpen | kLeftOpenMedium))         ? 0
                     : (m & (kLeftShifted | kLeftShiftedMedium)) ? 1
                     : (m & kStartAt60)                          ? 2
                                                                 : 3;
    // A stopped line outranks the other right-hand cases. Left open with right open reads
    // kBytes[0][2], 230 bytes: 160, plus 26 on the left and 44 on the right.
    const int right = (m & kStopped) ? 0 : (m & kEndAt60) ? 1 : (m & kRightOpen) ? 2 : 3;
    return {kBytes[left][right] + ((m & kRightOpenToEnd) ? 22 : 0), left < 3 ? kStart[left] : plainStart,
            left == 0 ? -2 : 0};
}

int Glue::glueLineBytes(int line) const {
    const int bytes = glueLineFetch(line).bytes;
    static const bool diag = switches().on(Sw::GlueDiag);
    // Outside high resolution, a count other than 160 comes from a line that passed the range
    // checks in glueLineFetch, so indexing its record is valid.
    if (diag && bytes != 160 && !sh_.frameHigh()) {
        const GlueLine& g = glueLines_[line];
        std::fprintf(stderr, "[GLUE] line=%d mask=%03x de=%d..%d bytes=%d\n", line, unsigned(g.mask), g.start, g.end,
                     bytes);
    }
    return bytes;
}

// Gives the line cycle of the display's start or end plus 24, from the line's record if it has a
// window, else from the current modes. A window of 56 to 376 gives 80 and 400, the same as the 50
// Hz fallback.
int Glue::timerBPosForLine(int line, bool atStart) const {
    if (!sh_.frameHigh() && !syncWrites_.empty() && line >= 0 && line + 1 < int(glueLines_.size())) {
        const_cast<Glue*>(this)->liveGlueCatchUp(line);
        const GlueLine& g = glueLines_[line];
        if (g.start >= 0 && g.end > 0 && !(g.mask & kNoDisplay)) return (atStart ? g.start : g.end) + 24;
    }
    if ((sh_.shiftMode_ & 3) == 2) return atStart ? 24 : 184;
    if (sh_.syncMode_ & 2) return atStart ? 80 : 400;
    return atStart ? 76 : 396;
}

// Converts the line position to a frame cycle using the line's real start. It returns -1 when line
// starts are not being tracked or the line has not been reached, so callers must check for that.
i64 Glue::timerBFrameCycleForLine(int line, bool atStart) const {
    static const bool diag = switches().on(Sw::TbgridDiag);
    const bool attr = glue::attributionOn();
    if (attr && !sh_.frameHigh() && !syncWrites_.empty() && line >= 0 && line < int(glueLineStart_.size())) {
        // Must come before the start is read, because this call runs the catch-up that fills
        // glueLineStart_ for the line.
        const int pos = timerBPosForLine(line, atStart);
        if (liveGlueLine_ < line) {
            if (diag) std::fprintf(stderr, "[TBG] line=%d -1 (glueLine=%d)\n", line, liveGlueLine_);
            return -1;
        }
        const i64 at = glueLineStart_[line] + pos;
        if (diag)
            std::fprintf(stderr, "[TBG] line=%d pos=%d start=%lld -> %lld (nominal %lld)\n", line, pos,
                         (long long)glueLineStart_[line], (long long)at,
                         (long long)(pos + i64(line) * sh_.nominalLineLen()));
        return at;
    }
    if (diag)
        std::fprintf(stderr, "[TBG] line=%d -1 (ll=%d hi=%d sw=%zu sz=%zu)\n", line, attr ? 1 : 0,
                     sh_.frameHigh() ? 1 : 0, syncWrites_.size(), glueLineStart_.size());
    return -1;
}

// Tells whether a line shows display, from the nominal range when there are no writes: 400 lines
// from 34 in high resolution, otherwise 200 from the nominal first line.
bool Glue::liveLineDisplayed(int line) const {
    if (sh_.frameHigh()) return line >= 34 && line < 434;
    if (syncWrites_.empty() || line + 1 >= int(glueLines_.size())) {
        const int first = sh_.nominalFirstLine();
        return line >= first && line < first + 200;
    }
    const_cast<Glue*>(this)->liveGlueCatchUp(line);
    // Flags and bounds are read after the catch-up, since writes applied there can move the first
    // and last lines.
    if ((glueFlags_ & kNoLines) || line < glueStartLine_ || line >= glueEndLine_ + glueExtraLines_) return false;
    // The test for a negative line keeps it from being used as an index.
    return line < 0 || !(glueLines_[line].mask & kNoDisplay);
}
