#include <cstring>
#include <type_traits>

#include "base/StateArchive.h"
#include "video/Shifter.h"

namespace {
// No line fetches more than 248 bytes; a longer stored length would run past its slot when drawn.
constexpr u16 kMaxLineSnapLen = 248;
constexpr u32 kBlitterPcBit = 0x80000000u;

// A vector of records: u32 count, then each record's fields; the count must fit in the bytes left.
template <class T, class Fields>
void records(StateArchive& ar, std::vector<T>& v, u64 recordSize, Fields fields) {
    u32 count = u32(v.size());
    ar.value(count);
    if (ar.loading) {
        if (!ar.ok || ar.remaining() < u64(count) * recordSize) {
            ar.ok = false;
            return;
        }
        v.resize(count);
    }
    for (T& r : v) {
        fields(r);
        if (!ar.ok) return;
    }
}

// A vector of plain values: the same bytes as one value after another, copied in one piece
// (the frame buffer alone is a quarter of a million of them).
template <class T> void plain(StateArchive& ar, std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    u32 count = u32(v.size());
    ar.value(count);
    if (ar.loading) {
        if (!ar.ok || ar.remaining() < u64(count) * sizeof(T)) {
            ar.ok = false;
            return;
        }
        v.resize(count);
    }
    ar.raw(v.data(), u64(count) * sizeof(T));
}
}  // namespace

void Shifter::serialize(StateArchive& ar) {
    // The picture as it stands: the lines waiting for the frame-end redraw are drawn first, and
    // a loaded picture has none waiting.
    if (ar.loading) dropHeldLines_();
    else drawHeldLines();
    ar.value(videoBase_);
    ar.values(palette_);
    ar.value(shiftMode_);
    ar.value(syncMode_);
    ar.value(hscroll_);
    ar.flag(hscrollPrefetch_);
    ar.value(lineOffset_);
    ar.value(hscroll8264_);
    ar.value(frameBase_);
    ar.value(vcLineAddr_);
    ar.value(vcLineY_);
    ar.value(pendingHscroll_);
    ar.flag(pendingHscrollPrefetch_);
    ar.value(pendingLineOffset_);
    ar.value(vcAdjust_);
    ar.value(vcReload_);
    ar.value(vcReloadLine_);
    ar.mark("shifter.lineSnap");
    ar.vec(lineSnap_);
    ar.mark("shifter.lineSnapLen");
    plain(ar, lineSnapLen_);
    ar.vec(lineSnapScroll_);
    glue_.serializeLogged(ar);
    ar.value(commitAnchor_);
    glue_.serialize(ar);
    // The Blitter's records keep their mark in bit 31 of the program counter, which a 24-bit
    // address never sets.
    records(ar, colorWrites_, 11, [&](ColorWrite& w) {
        ar.value(w.cycle);
        ar.value(w.color);
        ar.value(w.index);
        u32 pc = w.pc | (w.blitter ? kBlitterPcBit : 0u);
        ar.value(pc);
        w.pc = pc & ~kBlitterPcBit;
        w.blitter = (pc & kBlitterPcBit) != 0;
    });
    ar.values(framePalette_);
    ar.value(borderColor_);
    ar.value(colorWriteCount_);
    ar.flag(paletteWritten_);
    for (int* f : {&fbWidth_, &fbHeight_, &visibleLines_, &leftBorder_, &topBorder_}) {
        i32 v = *f;
        ar.value(v);
        *f = v;
    }
    ar.value(frameShiftMode_);
    ar.value(frameSyncMode_);
    plain(ar, framebuffer_);

    if (!ar.loading) return;
    const size_t lines = lineSnapLen_.size();
    ar.check(shiftMode_ <= 3);
    ar.check(hscroll_ <= 15);
    ar.check(pendingHscroll_ >= -1 && pendingHscroll_ <= 15);
    ar.check(lineSnap_.size() == 256 * lines);
    ar.check(lineSnapScroll_.size() == lines);
    bool scrollsOk = true;
    for (u8 s : lineSnapScroll_) scrollsOk = scrollsOk && s <= 31;
    ar.check(scrollsOk);
    // Rendering copies a line's stored length out of its 256-byte slot with the scroll prefetch.
    bool lengthsOk = true;
    for (u16 len : lineSnapLen_) lengthsOk = lengthsOk && len <= kMaxLineSnapLen;
    ar.check(lengthsOk, "Shifter::lineSnapLen_[] beyond 248");
    ar.check(commitAnchor_ >= -1 && commitAnchor_ <= 4096, "Shifter::commitAnchor_ hors [-1, 4096]");
    ar.check(glue_.glueLineStart_.size() == glue_.glueLines_.size(),
             "Shifter::glueLineStart_ désynchronisé de glueLines_");
    ar.check(glue_.liveGlueLine_ >= -1 && glue_.liveGlueLine_ < i64(glue_.glueLines_.size()),
             "Shifter::liveGlueLine_ hors de glueLines_");
    // The GLUE replays a sync write on the line its cycle falls in: a negative cycle names none.
    bool syncOk = true;
    for (const SyncWrite& w : glue_.syncWrites_) syncOk = syncOk && w.cycle >= 0;
    ar.check(syncOk, "Shifter::syncWrites_[].cycle negative");
    bool indexOk = true;
    for (const ColorWrite& w : colorWrites_) indexOk = indexOk && w.index <= 15;
    ar.check(indexOk, "Shifter::colorWrites_[].index >= 16");
    ar.check(frameShiftMode_ <= 3);
    ar.check(fbWidth_ >= 1 && fbWidth_ <= 1024 && fbHeight_ >= 1 && fbHeight_ <= 512);
    ar.check(i64(fbWidth_) * fbHeight_ == i64(framebuffer_.size()));
    // In 64 bits: the width may be the one the check above has just refused.
    const i64 pictureWidth = frameShiftMode_ == 0 ? i64(fbWidth_) - 96 : fbWidth_;
    ar.check(visibleLines_ >= 0 && leftBorder_ >= 0 && topBorder_ >= 0 && i64(topBorder_) + visibleLines_ <= fbHeight_ &&
             i64(leftBorder_) + pictureWidth <= fbWidth_);
    // The MMU's counter and a pending reload are 24-bit addresses (a reload of -1 is none).
    ar.check(vcLineAddr_ >= 0 && vcLineAddr_ <= 0xFFFFFF && vcReload_ >= -1 && vcReload_ <= 0xFFFFFF,
             "Shifter::vcLineAddr_/vcReload_ outside 24 bits");
    ar.check(vcLineY_ >= 0 && i64(vcLineY_) <= i64(glue_.glueLines_.size()) + visibleLines_,
             "Shifter::vcLineY_ hors bornes");
}

void Glue::serializeLogged(StateArchive& ar) {
    ar.value(lastSyncLogged_);
    ar.value(lastResLogged_);
    ar.value(liveStart_);
}

void Glue::serialize(StateArchive& ar) {
    records(ar, syncWrites_, 6, [&](SyncWrite& w) {
        ar.value(w.cycle);
        ar.value(w.value);
        ar.flag(w.isRes);
    });
    ar.flag(glueTricks_);
    records(ar, glueLines_, 10, [&](GlueLine& g) {
        ar.value(g.start);
        ar.value(g.end);
        ar.value(g.shift);
        ar.value(g.mask);
    });
    ar.value(glueStartLine_);
    ar.value(glueEndLine_);
    ar.value(glueFlags_);
    ar.value(glueExtraLines_);
    ar.value(lenChangeHblPos_);
    ar.value(lenChangeLen_);
    plain(ar, glueLineStart_);
    ar.value(liveCyclesPerLine_);
    ar.value(liveHz_);
    ar.value(liveGlueLine_);
    ar.value(syncReplayPos_);
    ar.value(liveRes_);
    ar.value(live50Hz_);
}
