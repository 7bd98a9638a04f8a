#include "video/Shifter.h"

#include <cstdlib>

#include "machine/Bus.h"

Shifter::Shifter(Bus& bus) : bus_(bus) { resizeFor(Low); }

bool Shifter::ste() const { return isSteClass(bus_.machineType); }

void Shifter::reset() {
    videoBase_ = 0;
    shiftMode_ = syncMode_ = 0;
    hscroll_ = lineOffset_ = hscroll8264_ = 0;
    frameShiftMode_ = frameSyncMode_ = 0;
    resizeFor(Low);
}

void Shifter::resizeFor(int mode) {
    int w = 320, h = 200;
    visibleLines_ = 200, leftBorder_ = 0, topBorder_ = 0;
    if (mode == Low) w = 416, h = 276, leftBorder_ = 48, topBorder_ = 29;
    else if (mode == Medium) w = 640, h = 200;
    else if (mode == High) w = 640, h = 400, visibleLines_ = 400;
    if (w == fbWidth_ && h == fbHeight_ && framebuffer_.size() == size_t(w) * h) return;
    fbWidth_ = w, fbHeight_ = h;
    framebuffer_.assign(size_t(w) * h, 0xFF000000u);
}

u32 Shifter::stColorToArgb(u16 c) {
    auto level = [](unsigned n) { return (((n << 1) & 0xE) | ((n >> 3) & 1)) * 0x11u; };
    return 0xFF000000u | level((c >> 8) & 0xF) << 16 | level((c >> 4) & 0xF) << 8 | level(c & 0xF);
}

bool Shifter::lineLenEnv() {
    static const bool on = [] {
        const char* v = std::getenv("VARKO_LINELEN");
        return !v || std::atoi(v) != 0;
    }();
    return on;
}

int Shifter::wakestate() {
    static const int ws = [] {
        const char* v = std::getenv("VARKO_WS");
        const int n = v ? std::atoi(v) : 0;
        return n >= 1 && n <= 4 ? n : 3;
    }();
    return ws;
}

void Shifter::beginFrame() {
    frameShiftMode_ = shiftMode_;
    frameSyncMode_ = syncMode_;
    resizeFor(frameShiftMode_ & 3);
}

int Shifter::timerBPosForLine(int, bool atStart) const {
    if ((shiftMode_ & 3) == 2) return atStart ? 24 : 184;
    if (syncMode_ & 2) return atStart ? 80 : 400;
    return atStart ? 76 : 396;
}

bool Shifter::liveLineDisplayed(int line) const {
    if ((frameShiftMode_ & 3) == 2) return line >= 34 && line < 434;
    const int first = (frameSyncMode_ & 2) ? 63 : 34;
    return line >= first && line < first + 200;
}

u8 Shifter::read8(u32 a) {
    const bool s = ste();
    switch (a & 0xFFFFFF) {
    case 0xFF8201: return u8(videoBase_ >> 16);
    case 0xFF8203: return u8(videoBase_ >> 8);
    case 0xFF820A: return u8(syncMode_ | 0xFC);
    case 0xFF820B: return s ? 0x00 : 0xFF;
    case 0xFF820D: return s ? u8(videoBase_) : 0xFF;
    case 0xFF820F: return s ? lineOffset_ : 0xFF;
    case 0xFF8260:
    case 0xFF8261: return s ? u8(shiftMode_ & 3) : u8(shiftMode_ | 0xFC);
    case 0xFF8264: return s ? hscroll8264_ : 0xFF;
    case 0xFF8265: return s ? hscroll_ : 0xFF;
    default: break;
    }
    const u32 off = (a & 0xFFFFFF) - 0xFF8240;
    if (off < 32) return (off & 1) ? u8(palette_[off / 2]) : u8(palette_[off / 2] >> 8);
    if ((a & 0xFFFFFF) >= 0xFF8262 && (a & 0xFFFFFF) <= 0xFF827F) return s ? 0x00 : 0xFF;
    return 0xFF;
}

void Shifter::write8(u32 a, u8 v) {
    const bool s = ste();
    a &= 0xFFFFFF;
    switch (a) {
    case 0xFF8201: videoBase_ = u32(v & 0x3F) << 16 | (videoBase_ & 0xFF00); return;
    case 0xFF8203: videoBase_ = (videoBase_ & 0xFF0000) | u32(v) << 8; return;
    case 0xFF820A: syncMode_ = v; return;
    case 0xFF820D: if (s) videoBase_ = (videoBase_ & 0xFFFF00) | (v & 0xFE); return;
    case 0xFF820F: if (s) lineOffset_ = v; return;
    case 0xFF8260:
        shiftMode_ = v & 3;
        if (shiftMode_ == 2 && onShiftModeHigh_) onShiftModeHigh_();
        return;
    case 0xFF8264: if (s) hscroll8264_ = v, hscroll_ = v & 15; return;
    case 0xFF8265: if (s) hscroll_ = v & 15; return;
    default: break;
    }
    const u32 off = a - 0xFF8240;
    if (off >= 32) return;
    u16& p = palette_[off / 2];
    u16 w = p;
    if (bus_.accessSize == 1) w = u16(v * 0x101);
    else if (off & 1) w = u16((w & 0xFF00) | v);
    else w = u16((w & 0x00FF) | v << 8);
    p = u16(w & (s ? 0xFFF : 0x777));
}
