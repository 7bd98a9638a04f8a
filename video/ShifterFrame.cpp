// The frame life cycle and the frame-end redraw that replays the colour-write log pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/MemoryPort.h"
#include "base/Switches.h"
#include "video/Shifter.h"
#include "video/VideoGlue.h"

namespace {
int medCal() {
    static const int v = [] {
        const char* e = switches().text(Sw::MedCal);
        return e ? std::atoi(e) : -4;
    }();
    return v;
}

// Pixels [from, to) of the frame in one colour.
void fillPixels(std::vector<u32>& fb, size_t from, size_t to, u32 argb) {
    to = std::min(to, fb.size());
    if (from < to) fillArgb(fb.data() + from, to - from, argb);
}

u32 average(u32 a, u32 b) { return 0xFF000000u | (((a & 0xFEFEFE) + (b & 0xFEFEFE)) / 2); }

void writeLog(std::FILE* f, const std::vector<Shifter::ColorWrite>& log, int cpl) {
    for (const Shifter::ColorWrite& w : log)
        std::fprintf(f, "line %d cyc=%d idx=%d col=%03x pc=%06x\n", w.cycle / cpl, w.cycle % cpl, w.index,
                     unsigned(w.color & 0xFFF), unsigned(w.pc));
}
}  // namespace

int Shifter::beginFrame() {
    frameShiftMode_ = shiftMode_;
    frameSyncMode_ = syncMode_;
    resizeFor(frameShiftMode_);
    colorWrites_.clear();
    paletteWritten_ = false;
    undrawnBlanked_ = false;
    dropHeldLines_();
    colorWriteCount_ = 0;
    std::copy(std::begin(palette_), std::end(palette_), std::begin(framePalette_));
    frameBase_ = i32(vcReload_ >= 0 ? vcReload_ : i64(videoBase_));
    vcReload_ = -1;
    vcLineAddr_ = frameBase_;
    vcLineY_ = 0;
    commitAnchor_ = -1;
    // The border rows above and below the picture in colour 0; every picture row is drawn whole,
    // borders included, by the line renderer (or the frame-end redraw) before the frame ends.
    if (frameShiftMode_ == Low) {
        const u32 c = stColorToArgb(palette_[0]);
        const size_t w = size_t(fbWidth_);
        fillPixels(framebuffer_, 0, size_t(topBorder_) * w, c);
        fillPixels(framebuffer_, size_t(topBorder_ + visibleLines_) * w, framebuffer_.size(), c);
    }
    borderColor_ = palette_[0];
    const int cyclesPerLine = glue_.beginFrame();
    if (frameHigh()) return cyclesPerLine;  // the line snapshots are left as they are
    const size_t records = glue_.glueLines_.size();
    lineSnapLen_.assign(records, 0);
    lineSnapScroll_.assign(records, 0);
    lineSnap_.resize(records * 256);
    return cyclesPerLine;
}

void Shifter::blankUndrawnRows(int line) {
    drawHeldLines();
    // Rows drawn since an earlier stop in this frame lie above `line`; the rest are still blank.
    if (frameShiftMode_ != Low || undrawnBlanked_) return;
    undrawnBlanked_ = true;
    const size_t w = size_t(fbWidth_);
    const int from = std::clamp(line, 0, visibleLines_);
    fillPixels(framebuffer_, size_t(topBorder_ + from) * w, size_t(topBorder_ + visibleLines_) * w,
               stColorToArgb(framePalette_[0]));
}

void Shifter::recordColorWrite(int index) {
    if (!frameCycleFn_) return;
    const i64 fc = frameCycleFn_();
    if (fc < 0) return;
    if (switches().text(Sw::ColDiag)) {
        const int cpl = nominalLineLen();
        std::fprintf(stderr, "[COL] base=%06x line=%lld cyc=%lld into=%lld idx=%d col=%03x pc=%06x\n",
                     unsigned(frameBase_), (long long)(fc / cpl), (long long)(fc % cpl),
                     cyclesIntoInstrFn_ ? (long long)cyclesIntoInstrFn_() : -1LL, index,
                     unsigned(palette_[index] & 0xFFF), cpuPcFn_ ? unsigned(cpuPcFn_()) : 0u);
    }
    // The second byte of a word write lands in the record of the first.
    if (!colorWrites_.empty() && colorWrites_.back().cycle == fc && colorWrites_.back().index == index &&
        colorWrites_.back().blitter == blitterAccess_) {
        colorWrites_.back().color = palette_[index];
        return;
    }
    colorWrites_.push_back({i32(fc), palette_[index], u8(index), cpuPcFn_ ? cpuPcFn_() : 0u, blitterAccess_});
    ++colorWriteCount_;
    paletteWritten_ = true;
}

// The CPU reaches the palette at one cycle in four, and each wait pushes its later writes back.
// The Blitter is a bus master of its own: its writes stay where they were logged.
void Shifter::applyShifterBusAlignment() {
    i64 delay = 0;
    bool moved = false;
    for (ColorWrite& w : colorWrites_) {
        if (w.blitter) continue;
        const i64 pad = (-(w.cycle + delay) - 2) & 3;
        moved |= delay + pad != 0;
        w.cycle = i32(w.cycle + delay + pad);
        delay += pad;
    }
    // A CPU write pushed past a Blitter write that followed it goes after it.
    const auto byCycle = [](const ColorWrite& a, const ColorWrite& b) { return a.cycle < b.cycle; };
    if (moved && !std::is_sorted(colorWrites_.begin(), colorWrites_.end(), byCycle))
        std::stable_sort(colorWrites_.begin(), colorWrites_.end(), byCycle);
}

void Shifter::paletteTrace_() {
    static const char* path = switches().text(Sw::PalTrace);
    static const bool all = switches().text(Sw::PalTraceAll) != nullptr;
    static bool fresh = true;
    static long frame = -1;
    ++frame;
    if (!path) return;
    if (!all && colorWrites_.empty()) return;
    std::vector<ColorWrite> sorted = colorWrites_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ColorWrite& a, const ColorWrite& b) {
        return a.cycle < b.cycle;
    });
    std::FILE* f = std::fopen(path, all && !fresh ? "a" : "w");
    if (!f) return;
    fresh = false;
    if (all) std::fprintf(f, "frame %ld\n", frame);
    writeLog(f, sorted, nominalLineLen());
    std::fclose(f);
}

void Shifter::finishFrame() {
    while (vcLineY_ < visibleLines_) endVideoLine();
    if (frameHigh()) return drawHeldLines();
    glue_.replayGlue();
    paletteTrace_();
    if (glue_.glueTricks_ || paletteWritten_) {
        dropHeldLines_();
        renderGlueFrame();
    } else {
        drawHeldLines();
    }
    shownTricks_ = glue_.glueTricks_;
    shownStartLine_ = glue_.glueStartLine_;
    shownEndLine_ = glue_.glueEndLine_;
    shownFlags_ = i32(glue_.glueFlags_);
    shownExtraLines_ = glue_.glueExtraLines_;
}

void Shifter::renderGlueFrame() {
    const bool medium = (frameShiftMode_ & 3) == 1;
    const bool hz50 = (frameSyncMode_ & 2) != 0;
    const int cpl = nominalLineLen();
    const int firstLine = nominalFirstLine();
    const int firstCycle = frameHigh() ? 0 : medium ? (hz50 ? 56 : 52) : (hz50 ? 8 : 4);
    const int ppc = medium ? 2 : 1;
    const int ppcShift = medium ? 1 : 0;   // pixels per cycle as a shift: x / ppc without a division
    const int width = fbWidth_;
    const int ws = ste() ? 0 : glue::kStf[glue::kWakeOffset];

    std::stable_sort(colorWrites_.begin(), colorWrites_.end(),
                     [](const ColorWrite& a, const ColorWrite& b) { return a.cycle < b.cycle; });
    i64 displayDelay = 0;
    if (paletteWritten_) {
        applyShifterBusAlignment();
        displayDelay = -25;
    }
    static const char* specTrace = switches().text(Sw::Spec512Trace);
    if (specTrace && paletteWritten_) {
        if (std::FILE* f = std::fopen(specTrace, "w")) {
            writeLog(f, colorWrites_, cpl);
            std::fclose(f);
            std::fprintf(stderr, "[spec512] %zu palette writes → %s\n", colorWrites_.size(), specTrace);
        }
    }

    u16 pal[16];
    u32 argb[16];
    for (int i = 0; i < 16; ++i) pal[i] = framePalette_[i], argb[i] = stColorToArgb(pal[i]);
    size_t cursor = 0;
    const size_t logSize = colorWrites_.size();
    // The cycle of the next log record: pixels before it leave the palette as it is.
    i64 nextDue = logSize ? i64(colorWrites_[0].cycle) : INT64_MAX;
    u32 addr = u32(frameBase_) & 0xFFFFFF;
    static int renderFrame = -1;
    ++renderFrame;
    static const int traceFrom = [] {
        const char* e = switches().text(Sw::RenderTrace);
        return e ? std::atoi(e) : -1;
    }();
    static const bool traceAll = switches().text(Sw::RenderAll) != nullptr;
    static const bool medDiag = switches().text(Sw::MedDiag) != nullptr;
    const bool traced = traceFrom >= 0 && renderFrame >= traceFrom;
    if (traced)
        std::fprintf(stderr, "[render f%d] base=%06x start=%d end=%d vover=%d\n", renderFrame, addr,
                     glue_.glueStartLine_, glue_.glueEndLine_, int(glue_.glueFlags_));

    alignas(8) u8 idx[1040 + 32];
    const int kMedCal = medCal();
    for (int r = 0; r < fbHeight_; ++r) {
        const int line = firstLine + r - topBorder_;
        const i64 lineBase = i64(line) * cpl - displayDelay;
        // Every log record due by this pixel's cycle has reached the palette.
        auto applyLog = [&](int c) {
            const i64 due = lineBase + c;
            if (due < nextDue) return;
            while (cursor < logSize && colorWrites_[cursor].cycle <= due) {
                const ColorWrite& w = colorWrites_[cursor++];
                if (w.index > 15) continue;
                pal[w.index] = w.color;
                argb[w.index] = stColorToArgb(w.color);
            }
            nextDue = cursor < logSize ? i64(colorWrites_[cursor].cycle) : INT64_MAX;
        };

        int start = 0, end = 0, shift = 0;
        u32 mask = 0;
        const bool hasRecord = line >= glue_.glueStartLine_ && line < glue_.glueEndLine_ + glue_.glueExtraLines_ &&
                               line >= 0 && line < int(glue_.glueLines_.size()) && !(glue_.glueFlags_ & glue::kNoLines);
        if (hasRecord) {
            const GlueLine& g = glue_.glueLines_[line];
            start = g.start, end = g.end, shift = g.shift, mask = g.mask;
            if (start >= 1) start -= ws;
            if (end > 0 && end != 512) end -= ws;
        }
        const bool display = hasRecord && !(mask & glue::kNoDisplay) && start < end;
        const bool blank = display && (mask & glue::kBlank);
        const bool mediumLine = (frameShiftMode_ & 3) == 0 && (mask & (glue::kMediumLine | glue::kLeftShiftedMedium));
        const int linePpc = mediumLine ? 2 : ppc;
        const int nPix = display ? std::min((end - start) * linePpc, 1024) : 0;

        const bool snap = line >= 0 && line < int(lineSnapLen_.size()) && lineSnapLen_[line] != 0 &&
                          lineSnap_.size() >= size_t(line + 1) * 256;
        int scroll = hscroll_;
        bool prefetch = hscrollPrefetch_;
        if (snap && line < int(lineSnapScroll_.size())) {
            scroll = lineSnapScroll_[line] & 15;
            prefetch = (lineSnapScroll_[line] & 16) != 0;
        }
        const int window = display ? ((nPix + 15) & ~15) + (scroll ? 16 : 0) : 0;

        int fetch = 0, rowLimit = width;
        if (mediumLine) {
            fetch = 2 - int((mask & glue::kFetchAdjust) >> glue::kFetchAdjustShift);
        } else if (mask & (glue::kLeftOpen | glue::kLeftOpenMedium)) {
            switch (shift) {
            case 0:
                if (mask & glue::kLeftOpenMedium) shift = -4, fetch = -2, rowLimit = width - 8;
                break;
            case 1: shift = -7, fetch = -2; break;
            case 5: shift = -3; break;
            case 9: shift = 1, fetch = 2; break;
            case 13: shift = 5, fetch = 4; break;
            default: break;
            }
        }

        // The row cache: a row drawn from the same picture bytes, registers, palette and log
        // records as the last time is copied. Its key holds the records this row applies: those
        // due before its last column's cycle.
        const bool source = nPix > 0 && !blank;
        const int snapFrom = std::clamp(8 + fetch, 0, 256);
        const int snapLength = snap ? std::clamp(int(lineSnapLen_[line]) - fetch, 0, 256 - snapFrom) : 0;
        const size_t cursorBefore = cursor;
        // The cycle of the row's last column: the row applies the records due by it.
        const int lastCycle = firstCycle + (width + ppc - 1) / ppc - 1;
        size_t consumed = 0;
        RowKey key;
        const bool cacheable = !traced && !medDiag && (!source || snap);
        if (cacheable) {
            key.value(u8(1));   // the frame-end redraw's key
            for (const int v : {start, end, shift, int(mask), linePpc, nPix, scroll, int(prefetch), window, fetch,
                                rowLimit, firstCycle, ppc, width, kMedCal, int(mediumLine), int(display), int(blank),
                                int(source), snapFrom, snapLength})
                key.value(i32(v));
            key.put(pal, sizeof pal);
            while (cursor + consumed < logSize && colorWrites_[cursor + consumed].cycle <= lineBase + lastCycle) {
                const ColorWrite& w = colorWrites_[cursor + consumed++];
                key.value(i32(std::max<i64>(w.cycle - lineBase - firstCycle, 0)));
                key.value(w.color);
                key.value(w.index);
            }
            if (source) key.put(&lineSnap_[size_t(line) * 256 + snapFrom], size_t(snapLength));
        }
        if (cacheable && key.ok && rowFromCache_(r, key.bytes, key.n)) {
            // The palette moves on as the drawing would have moved it: the key's records.
            applyLog(lastCycle);
        } else {
            if (nPix > 0 && !blank) {
                if (snap) {
                    // A snapshot row is 256 bytes whatever its recorded length says: never read past it.
                    const int from = snapFrom;
                    const int length = snapLength;
                    decodeWindowIndicesFromBytes(&lineSnap_[size_t(line) * 256 + from], length, nPix, idx, mediumLine,
                                                 scroll, prefetch);
                } else {
                    decodeWindowIndices(addr + u32(fetch), nPix, idx, mediumLine, scroll, prefetch);
                }
            }

            u32* out = &framebuffer_[size_t(r) * width];
            const int limit = std::min(width, rowLimit);
            const bool drawn = display && !blank;
            // Columns [xs, xe) show the window (start <= cycle < end); every other column is colour 0.
            int xs = 0, xe = 0;
            if (drawn) {
                xs = std::clamp((start - firstCycle) * ppc, 0, limit);
                xe = std::clamp((end - firstCycle) * ppc, xs, limit);
            }
            // An ordinary line's column x shows window index x + kOff, held at the window's ends.
            const int kOff = ppc * (firstCycle - start) - shift + scroll;
            auto windowRun = [&](int a, int b) {
                if (mediumLine) {
                    for (int x = a; x < b; ++x) {
                        const int c = firstCycle + (x >> ppcShift);
                        int k = kMedCal + (c - start) * 2, k2 = k + 1;
                        if (k < 0) k = 0, k2 = window <= 1 ? 0 : 1;
                        else if (k >= window) k = k2 = window - 1;
                        else if (k2 >= window) k2 = k;
                        out[x] = average(argb[idx[k] & 15], argb[idx[k2] & 15]);
                    }
                    return;
                }
                int x = a;
                const int lo = std::min(b, std::max(a, -kOff));
                if (x < lo) fillArgb(out + x, size_t(lo - x), argb[idx[0] & 15]), x = lo;
                const int hi = std::min(b, std::max(x, window - kOff));
                if (x < hi) {
                    // Eight indices a load, from locals: a store into the row may not move the window.
                    const u8* src = idx + (x + kOff);
                    u32* dst = out + x;
                    const int n = hi - x;
                    int i = 0;
                    for (; i + 8 <= n; i += 8) {
                        u64 v;
                        std::memcpy(&v, src + i, 8);
                        for (int k = 0; k < 8; ++k) dst[i + k] = argb[(v >> (8 * k)) & 15];
                    }
                    for (; i < n; ++i) dst[i] = argb[src[i] & 15];
                    x = hi;
                }
                if (x < b) fillArgb(out + x, size_t(b - x), argb[idx[window - 1] & 15]);
            };
            // Runs between log records keep one palette: the log is applied where each run begins.
            for (int x = 0; x < width;) {
                applyLog(firstCycle + (x >> ppcShift));
                int stop = width;
                if (nextDue != INT64_MAX) stop = int(std::min<i64>(stop, (nextDue - lineBase - firstCycle) * ppc));
                const int a = std::min(stop, xs), b = std::clamp(xe, a, stop);
                if (x < a) fillArgb(out + x, size_t(a - x), argb[0]);
                if (std::max(x, a) < b) windowRun(std::max(x, a), b);
                if (std::max(x, b) < stop) fillArgb(out + std::max(x, b), size_t(stop - std::max(x, b)), argb[0]);
                x = stop;
            }
            // The row as drawn, under its key, if it applied the records the key holds.
            if (cacheable && key.ok) {
                if (cursor - cursorBefore == consumed) rowToCache_(r, key.bytes, key.n);
                else dropRowCache_(r);
            }
        }

        if (display) {
            addr = (addr + u32(glue_.glueLineBytes(line) + 2 * lineOffset_ + scrollCounterAdvance())) & 0xFFFFFF;
        }
        if (traced && hasRecord && (r - topBorder_ <= 11 || traceAll))
            std::fprintf(stderr, "  sl%d ds=%d de=%d bm=%03x sh=%d nPix=%d addr=%06x snap=%d snapLen=%d gbytes=%d\n",
                         line, start, end, unsigned(mask), glue_.glueLines_[line].shift, nPix, addr, snap ? 1 : 0,
                         snap ? int(lineSnapLen_[line]) : -1, glue_.glueLineBytes(line));
        if (medDiag && line == 120 && hasRecord) {
            static long count = 0;
            if (count++ % 100 == 0)
                std::fprintf(stderr, "[MED] sl=%d bm=%05x med=%d ds=%d de=%d snap=%d\n", 120, unsigned(mask),
                             mediumLine ? 1 : 0, start, end, snap ? 1 : 0);
        }
    }
}
