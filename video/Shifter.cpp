// The shifter's registers at $FF8200-$FF827F, its palette and the framebuffer it draws into.
#include "video/Shifter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/MemoryPort.h"
#include "base/Switches.h"
#include "video/VideoGlue.h"

namespace {
// Answers the CPU's and the Blitter's byte accesses to the video registers and keeps the state the
// drawing works from. read8 and write8 first align many accesses to the bus slot through
// syncCpuBus, then read or change the fields. Mode changes are reported to the GLUE and colour
// changes are logged, so that their place in the frame is known. Scroll and line-offset writes
// that come too late for the current line wait in pending fields. The nominal geometry comes from
// the modes latched for the frame, not from the registers as they stand now.
constexpr std::array<u64, 256> makeSpread() {
    std::array<u64, 256> t{};
    // Bit 7 lands in the lowest byte: 0x81 becomes 0x0100000000000001.
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v & (0x80 >> k)) t[v] |= u64(1) << (8 * k);
    return t;
}

// Any text counts as set, "0" included.
bool envSet(Sw name) { return switches().text(name) != nullptr; }
int envInt(Sw name, int fallback) {
    const char* v = switches().text(name);
    return v ? std::atoi(v) : fallback;
}
// Every 12-bit colour word as ARGB. The STE's fourth bit of each component is its least
// significant one.
constexpr std::array<u32, 4096> makeArgb() {
    std::array<u32, 4096> t{};
    // Moves bits 2-0 up by one and puts bit 3 at the bottom, then 0x11 stretches 0-15 to 0-255: 7
    // gives 0xEE, 8 gives 0x11 and 15 gives 0xFF.
    auto level = [](unsigned n) { return (((n << 1) & 0xE) | ((n >> 3) & 1)) * 0x11u; };
    for (unsigned c = 0; c < 4096; ++c)
        t[c] = 0xFF000000u | level((c >> 8) & 0xF) << 16 | level((c >> 4) & 0xF) << 8 | level(c & 0xF);
    return t;
}
constexpr std::array<u32, 4096> kArgb = makeArgb();
}  // namespace

// Computed from a constexpr function, so the table is filled before any dynamic initialisation can
// use it.
const std::array<u64, 256> g_spread = makeSpread();

void fillArgb(u32* pixels, size_t n, u32 argb) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 32; ++k) pixels[i + k] = argb;
    for (; i < n; ++i) pixels[i] = argb;
}

Shifter::Shifter(MemoryPort& bus) : bus_(bus) { resizeFor(Low); }

bool Shifter::ste() const { return isSteClass(bus_.machineType()); }

int Shifter::nominalLineLen() const { return frameHigh() ? 224 : (frameSyncMode_ & 2) ? 512 : 508; }

int Shifter::nominalFirstLine() const { return !frameHigh() && (frameSyncMode_ & 2) ? 63 : 34; }

int Shifter::nominalDisplayStart() const { return frameHigh() ? 0 : (frameSyncMode_ & 2) ? 56 : 52; }

void Shifter::reset() {
    videoBase_ = 0;
    shiftMode_ = syncMode_ = 0;
    hscroll_ = 0, hscrollPrefetch_ = false, lineOffset_ = 0, hscroll8264_ = 0;
    pendingHscrollPrefetch_ = false;
    frameShiftMode_ = frameSyncMode_ = 0;
    // -1 means that nothing waits, since 0 is a valid scroll and a valid offset.
    pendingHscroll_ = pendingLineOffset_ = -1;
    vcReload_ = -1;
    frameBase_ = vcLineAddr_ = vcLineY_ = vcAdjust_ = vcReloadLine_ = 0;
    colorWrites_.clear();
    colorWriteCount_ = 0;
    paletteWritten_ = false;
    dropHeldLines_();
    resizeFor(Low);
    glue_.reset();
    std::fill(lineSnapLen_.begin(), lineSnapLen_.end(), 0);
}

void Shifter::resizeFor(int mode) {
    int w = 320, h = 200;
    visibleLines_ = 200, leftBorder_ = 0, topBorder_ = 0;
    // Only low resolution has borders here: 48 + 320 + 48 pixels across, and 29 + 200 + 47 lines
    // down.
    if (mode == Low) w = 416, h = 276, leftBorder_ = 48, topBorder_ = 29;
    else if (mode == Medium) w = 640, h = 200;
    else if (mode == High) w = 640, h = 400, visibleLines_ = 400;
    // An unchanged size returns early and keeps the picture; otherwise the buffer is refilled with
    // opaque black.
    if (w == fbWidth_ && h == fbHeight_ && framebuffer_.size() == size_t(w) * h) return;
    fbWidth_ = w, fbHeight_ = h;
    framebuffer_.assign(size_t(w) * h, 0xFF000000u);
}

u32 Shifter::stColorToArgb(u16 c) { return kArgb[c & 0xFFF]; }

bool Shifter::lineLenEnv() {
    // Read once per run: on when the switch is unset, off when its text is 0 or no number.
    static const bool on = [] {
        const char* v = switches().text(Sw::Linelen);
        return !v || std::atoi(v) != 0;
    }();
    return on;
}

int Shifter::wakestate() { return glue::wakestate(); }

void Shifter::syncCpuBus() {
    if (blitterAccess_ || !frameCycleFn_ || !busWaitFn_) return;
    const i64 fc = frameCycleFn_();
    if (fc < 0) return;
    // Waits until the frame cycle is 2 modulo 4: cycle 5 waits 1 and cycle 7 waits 3, while cycle
    // 6 goes straight on.
    const int w = int((-fc - 2) & 3);
    if (w) busWaitFn_(w);
}

bool Shifter::beamPos(int& line, int& cycle) const {
    if (!vcFrameCycleFn_) return false;
    const i64 fc = vcFrameCycleFn_();
    if (fc < 0) return false;
    const int len = nominalLineLen();
    line = int(fc / len), cycle = int(fc % len);
    return true;
}

// The beam on one of the frame's nominal display lines: line counted from the first one.
bool Shifter::beamOnDisplayLine_(int& line, int& cycle) const {
    if (!beamPos(line, cycle)) return false;
    line -= glue_.liveStart_;
    return line >= 0 && line < (frameHigh() ? 400 : 200);
}

u8 Shifter::read8(u32 a) {
    const bool s = ste();
    a &= 0xFFFFFF;
    switch (a) {
    case 0xFF8201: return u8(videoBase_ >> 16);
    case 0xFF8203: return u8(videoBase_ >> 8);
    case 0xFF8205:
    case 0xFF8207:
    case 0xFF8209: {
        static const int vcWait = envInt(Sw::VcWait, 0);
        static const bool vcTrace = envSet(Sw::VcTrace);
        if (vcWait && busWaitFn_ && !blitterAccess_) busWaitFn_(vcWait);
        // The counter is sampled anew for each byte read, so the three bytes of one address can
        // come from different beam positions.
        const u32 v = (videoCounter() + u32(vcAdjust_)) & 0xFFFFFE;
        if (vcTrace) {
            const int cpl = nominalLineLen();
            const i64 fc = (vcFrameCycleFn_ ? vcFrameCycleFn_() : 0) + kVideoCounterReadOffsetCyc;
            const int start = nominalDisplayStart();
            std::fprintf(stderr,
                         "VC reg=%05x base=%06x addr=%06x fc=%lld line=%d X=%d start=%d cpl=%d liveStart=%d "
                         "sync=%zu pc=%06x into=%d\n",
                         unsigned(a & 0xFFFFF), unsigned(videoBase_), unsigned(v), (long long)fc, int(fc / cpl),
                         int(fc % cpl), start, cpl, glue_.liveStart_, glue_.syncWrites_.size(),
                         cpuPcFn_ ? unsigned(cpuPcFn_()) : 0u, cyclesIntoInstrFn_ ? int(cyclesIntoInstrFn_()) : -1);
        }
        return u8(v >> (a == 0xFF8205 ? 16 : a == 0xFF8207 ? 8 : 0));
    }
    case 0xFF820A: return u8(syncMode_ | 0xFC);
    case 0xFF820B: return s ? 0x00 : 0xFF;
    case 0xFF820D: return s ? u8(videoBase_) : 0xFF;
    case 0xFF820F: return s ? lineOffset_ : 0xFF;
    case 0xFF8260:
    case 0xFF8261:
        syncCpuBus();
        // An ST reads the unused bits as ones, an STE as zeros: mode 1 reads as 0xFD or 0x01.
        return s ? u8(shiftMode_ & 3) : u8(shiftMode_ | 0xFC);
    case 0xFF8262:
    case 0xFF8263: return s ? 0x00 : 0xFF;
    case 0xFF8264:
        if (!s) return 0xFF;
        syncCpuBus();
        return hscroll8264_;
    case 0xFF8265:
        if (!s) return 0xFF;
        syncCpuBus();
        // A scroll still waiting in pendingHscroll_ is not seen here, while $FF8264 returns its
        // last written byte at once.
        return hscroll_;
    default: break;
    }
    // Unsigned, so an address below the palette wraps to a large value and fails the range test
    // too.
    const u32 off = a - 0xFF8240;
    if (off < 32) {
        syncCpuBus();
        return (off & 1) ? u8(palette_[off / 2]) : u8(palette_[off / 2] >> 8);
    }
    if (a >= 0xFF8266 && a <= 0xFF827F) return s ? 0x00 : 0xFF;
    return 0xFF;
}

void Shifter::write8(u32 a, u8 v) {
    const bool s = ste();
    a &= 0xFFFFFF;
    switch (a) {
    // Writing the high or the middle byte clears the low one, so an STE program has to write
    // $FF820D last.
    case 0xFF8201: videoBase_ = u32(v & 0x3F) << 16 | (videoBase_ & 0xFF00); return;
    case 0xFF8203: {
        videoBase_ = (videoBase_ & 0xFF0000) | u32(v) << 8;
        static const bool baseTrace = envSet(Sw::BaseTrace);
        if (baseTrace && frameCycleFn_) {
            const i64 fc = frameCycleFn_();
            const i64 cpl = nominalLineLen();
            std::fprintf(stderr, "[base] $8203=%02x line=%lld cyc=%lld\n", v, fc < 0 ? -1LL : (long long)(fc / cpl),
                         fc < 0 ? -1LL : (long long)(fc % cpl));
        }
        return;
    }
    case 0xFF8205:
    case 0xFF8207:
    case 0xFF8209:
        if (s) writeVideoCounterByte(a, v);
        return;
    case 0xFF820A:
        syncCpuBus();
        // The GLUE is told while syncMode_ still holds the old value, and after the bus wait.
        glue_.recordSyncWrite(false, v);
        syncMode_ = v;
        return;
    case 0xFF820D:
        if (s) videoBase_ = (videoBase_ & 0xFFFF00) | (v & 0xFE);
        return;
    case 0xFF820F: {
        if (!s) return;
        int line = 0, cycle = 0;
        // 320 cycles after the nominal display start, or 160 in high resolution.
        const int end = frameHigh() ? 160 : (frameSyncMode_ & 2) ? 376 : 372;
        // After the display end the fetch of this line is over: the new offset joins at its end.
        if (beamOnDisplayLine_(line, cycle) && cycle > end) {
            pendingLineOffset_ = v;
        } else {
            lineOffset_ = v;
            // A write that takes effect at once also cancels one still waiting.
            pendingLineOffset_ = -1;
        }
        return;
    }
    case 0xFF8260:
        syncCpuBus();
        glue_.recordSyncWrite(true, v);
        shiftMode_ = v & 3;
        // Compares the masked value, so 3 does not call the hook.
        if (shiftMode_ == 2 && onShiftModeHigh_) onShiftModeHigh_();
        return;
    case 0xFF8264:
    case 0xFF8265: {
        // Comes before the machine test, so an ST takes the wait although the write then changes
        // nothing.
        syncCpuBus();
        if (!s) return;
        const bool prefetch = a == 0xFF8265;
        if (!prefetch) hscroll8264_ = v;
        int line = 0, cycle = 0;
        // Past the display start this line is already using its scroll, so the new value and its
        // prefetch flag wait together.
        if (beamOnDisplayLine_(line, cycle) && cycle > nominalDisplayStart()) {
            pendingHscroll_ = v & 15;
            pendingHscrollPrefetch_ = prefetch;
        } else {
            hscroll_ = v & 15;
            hscrollPrefetch_ = prefetch;
            pendingHscroll_ = -1;
        }
        return;
    }
    default: break;
    }
    const u32 off = a - 0xFF8240;
    if (off >= 32) return;
    syncCpuBus();
    u16& p = palette_[off / 2];
    u16 w = p;
    // A byte access puts its value on both halves of the word: 0x12 gives 0x1212. In a wider
    // access each byte replaces only its own half.
    if (bus_.accessSize() == 1) w = u16(v * 0x101);
    else if (off & 1) w = u16((w & 0xFF00) | v);
    else w = u16((w & 0x00FF) | v << 8);
    // An ST keeps three bits per component, so 0xFFF is stored as 0x777; an STE keeps all four.
    p = u16(w & (s ? 0xFFF : 0x777));
    // Called after the store, so palette_ already holds the new colour, and once for each byte
    // written.
    recordColorWrite(int(off / 2));
}
