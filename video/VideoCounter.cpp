// The MMU's video address counter: committed once per line, interpolated from the beam in between,
// and the per-line copies of the memory each line displayed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/MemoryPort.h"
#include "base/Switches.h"
#include "video/Shifter.h"
#include "video/VideoGlue.h"

namespace {
// Halving and then clearing bit 0 makes the count advance in whole words: 10 cycles give 4 bytes,
// 12 give 6.
i64 evenHalf(i64 cycles) { return (cycles / 2) & ~i64(1); }
}  // namespace

// The frame line that vcLineY_ counts from. A latched commitAnchor_ wins; until then the answer
// follows the GLUE, whose start line can still move with the frame's writes.
int Shifter::commitAnchor() const {
    if (commitAnchor_ >= 0) return commitAnchor_;
    if (!frameHigh() && !glue_.syncWrites_.empty()) return std::max(glue_.liveStart_, glue_.glueStartLine_);
    return glue_.liveStart_;
}

u32 Shifter::endVideoLine() {
    if (!glue_.syncWrites_.empty()) glue_.liveGlueCatchUp(commitAnchor() + vcLineY_);
    // Latching at the first commit keeps later changes of glueStartLine_ from renumbering lines
    // already counted.
    if (commitAnchor_ < 0) commitAnchor_ = commitAnchor();
    const int a = commitAnchor_ + vcLineY_;
    const int bytes = glue_.glueLineBytes(a);
    static const bool noSnap = [] {
        const char* v = switches().text(Sw::NoSnap);
        return v && std::atoi(v) != 0;
    }();
    if (!noSnap && (!glue_.syncWrites_.empty() || paletteWritten_) && bytes > 0 && a >= 0 &&
        a < int(lineSnapLen_.size()) && lineSnap_.size() >= size_t(a + 1) * 256) {
        // The row keeps 8 bytes before the line's start for fetch offsets that reach back.
        const int n = std::min(bytes + scrollCounterAdvance() + 8, 248);
        u8* row = &lineSnap_[size_t(a) * 256];
        // The read starts 8 bytes early, so n + 8 bytes come in. The cap of 248 on n keeps this
        // inside the 256-byte slot; 160 bytes without scroll give n = 168 and a read of 176.
        bus_.readBytes(u32(vcLineAddr_ - 8) & 0xFFFFFF, row, n + 8);
        lineSnapLen_[a] = u16(n);
        // The prefetch flag goes above the 4-bit scroll: scroll 5 with prefetch is stored as 21.
        if (a < int(lineSnapScroll_.size())) lineSnapScroll_[a] = u8((hscrollPrefetch_ ? 16 : 0) + hscroll_);
    }
    vcLineAddr_ += bytes;
    i64 counter = vcLineAddr_;
    // A line that fetched nothing gets neither the scroll's extra bytes nor the line offset, which
    // is counted in words.
    if (bytes > 0) counter += scrollCounterAdvance() + 2 * lineOffset_;
    if (vcAdjust_ != 0) {
        counter += vcAdjust_ & ~1;
        vcAdjust_ = 0;
    }
    // Pending values take over after the counter has been advanced, so the line just ended is
    // still accounted with the old scroll and offset. -1 means nothing is pending.
    if (pendingHscroll_ >= 0) {
        hscroll_ = u8(pendingHscroll_);
        hscrollPrefetch_ = pendingHscrollPrefetch_;
        pendingHscroll_ = -1;
    }
    if (pendingLineOffset_ >= 0) {
        lineOffset_ = u8(pendingLineOffset_);
        pendingLineOffset_ = -1;
    }
    ++vcLineY_;
    vcLineAddr_ = i32(counter & 0xFFFFFF);
    return u32(vcLineAddr_);
}

void Shifter::commitScanline(int line) {
    if (!frameHigh() && !glue_.syncWrites_.empty()) glue_.liveGlueCatchUp(line);
    for (;;) {
        const int c = commitAnchor() + vcLineY_;
        if (line < c) return;
        if (vcLineY_ >= visibleLines_) {
            // Past the nominal display only while the GLUE keeps the display on (bottom border open).
            if (frameHigh() || glue_.syncWrites_.empty() || c + 1 >= int(glue_.glueLines_.size())) return;
            glue_.liveGlueCatchUp(c);
            if (c >= glue_.glueEndLine_ + glue_.glueExtraLines_) return;
        }
        endVideoLine();
    }
}

// Leaves vcLineAddr_ alone: from the given line on, videoCounter() answers with vcReload_ instead
// of the interpolated address.
u32 Shifter::restartVideoCounter(int line) {
    vcReload_ = videoBase_ & 0xFFFFFF;
    vcReloadLine_ = line;
    return u32(vcReload_);
}

// The counter's advance within a line at line cycle o: the fetch takes the line's bytes, 2 every
// 4 cycles, from the cycle its record starts it at (a prefetching scroll's extra block in the
// cycles before that); once it has taken them all, the line offset is added as well.
i64 Shifter::lineProgress_(int line, int o) const {
    const Glue::LineFetch f = glue_.glueLineFetch(line);
    if (f.bytes == 0) return 0;
    const int extra = scrollCounterAdvance();
    // Two cycles per byte, so 8 extra bytes start the fetch 16 cycles sooner. With f.start at 56,
    // cycle 50 is 10 cycles past 40 and yields 4 bytes.
    const int from = f.start - 2 * extra;
    const int bytes = f.bytes + extra;
    if (o > from + 2 * bytes) return bytes + 2 * lineOffset_;
    if (o < from) return f.before;
    return evenHalf(o - from);
}

// Builds the address from the last committed line start, plus the lines the beam has passed since
// then, plus the progress within the current line.
u32 Shifter::videoCounter() {
    if (!vcFrameCycleFn_) return videoBase_ & 0xFFFFFF;
    const i64 fc = vcFrameCycleFn_() + kVideoCounterReadOffsetCyc;
    const int len = nominalLineLen();
    int line = int(fc / len);
    i64 o = fc % len;
    const bool lowMed = !frameHigh();
    const bool logged = !glue_.syncWrites_.empty();
    // Lines may differ in length, so dividing by the nominal length gives a first guess, which the
    // recorded line starts then correct in both directions.
    if (glue::attributionOn() && lowMed && logged && line + 2 < int(glue_.glueLineStart_.size())) {
        glue_.liveGlueCatchUp(line + 1);
        int k = std::min(line + 1, glue_.liveGlueLine_);
        while (k > 0 && glue_.glueLineStart_[k] > fc) --k;
        k = std::max(k, 0);
        while (k < glue_.liveGlueLine_ && glue_.glueLineStart_[k + 1] <= fc) ++k;
        line = k;
        o = fc - glue_.glueLineStart_[k];
    }
    if (vcReload_ >= 0 && line >= vcReloadLine_) return u32(vcReload_ & 0xFFFFFF);
    int r = glue_.liveStart_;
    int n = frameHigh() ? 400 : 200;
    const bool glued = lowMed && logged && line + 1 < int(glue_.glueLines_.size());
    if (glued) {
        glue_.liveGlueCatchUp(line);
        r = glue_.glueStartLine_;
        n = glue_.glueEndLine_ + glue_.glueExtraLines_ - r;
    }
    i64 t = vcLineAddr_;
    const int la = line - r;
    u32 result = u32(t & 0xFFFFFF);
    if (la >= 0) {
        // Below the display the count stops at n, so the address rests after the last displayed
        // line.
        const int k = std::min(la, n);
        if (vcLineY_ < k) {
            if (lowMed && logged) {
                for (int i = r + vcLineY_; i < r + k; ++i) {
                    const int b = glue_.glueLineBytes(i);
                    t += b;
                    if (b > 0) t += scrollCounterAdvance() + 2 * lineOffset_;
                }
            } else {
                // Without logged writes the missing lines have equal strides: three low-resolution
                // lines with no offset or scroll add 480.
                t += i64((frameHigh() ? 80 : 160) + 2 * lineOffset_ + scrollCounterAdvance()) * (k - vcLineY_);
            }
        }
        // Once the beam's line has been committed, vcLineAddr_ already holds its bytes; adding
        // progress again would count them twice.
        if (la < n && k >= vcLineY_) t += lineProgress_(line, int(o));
        result = u32(t & 0xFFFFFF);
    }
    static const bool trace = switches().text(Sw::VcTrace) != nullptr;
    if (trace) {
        std::fprintf(stderr,
                     "[VC] fc=%lld line=%d X=%d addr=%06X vcY=%d vcB=%06X dispStart=%d disp2=%d la=%d sw=%zu "
                     "startHBL=%d [",
                     (long long)fc, line, int(o), result, vcLineY_, unsigned(frameBase_) & 0xFFFFFF, r, r + n, la,
                     glue_.syncWrites_.size(), glue_.glueStartLine_);
        for (size_t i = 0; i < glue_.syncWrites_.size() && i < 8; ++i)
            std::fprintf(stderr, "%s%c%02x@%d", i ? " " : "", glue_.syncWrites_[i].isRes ? 'r' : 'f',
                         glue_.syncWrites_[i].value, glue_.syncWrites_[i].cycle);
        std::fprintf(stderr, "]\n");
    }
    return result;
}

void Shifter::writeVideoCounterByte(u32 addr, u8 value) {
    const u32 e = videoCounter();
    // Including the pending adjustment lets successive byte writes within one line build on each
    // other.
    const u32 v = e + u32(vcAdjust_);
    u32 n = 0;
    if ((addr & 0xFFFFFF) == 0xFF8205) n = u32(value & 0x3F) << 16 | (v & 0xFFFF);
    else if ((addr & 0xFFFFFF) == 0xFF8207) n = (v & 0xFF00FF) | u32(value) << 8;
    else n = (v & 0xFFFF00) | value;
    n &= 0xFFFFFE;
    int line = 0, cycle = 0;
    const int fetchStart = nominalDisplayStart() - (hscroll_ != 0 && hscrollPrefetch_ ? 16 : 0);
    // During a line's fetch the new address only takes over at that line's end.
    if (beamOnDisplayLine_(line, cycle) && cycle > fetchStart && line >= vcLineY_) {
        // Kept as a difference, so bytes fetched between this write and the line's end still
        // count. Writing 05 to the middle byte of 012340 gives 010540, stored as -1E00 hex.
        vcAdjust_ = i32(n - e);
        return;
    }
    vcLineAddr_ = i32(n);
    vcAdjust_ = 0;
}
