#pragma once
// The ST video shifter, the GLUE's display timing and the video address counter.
#include <functional>
#include <vector>

#include "machine/Types.h"

class Bus;
struct StateArchive;

class Shifter {
public:
    enum Mode : int { Low = 0, Medium = 1, High = 2 };

    explicit Shifter(Bus& bus);

    void reset();
    void resizeFor(int mode);
    static u32 stColorToArgb(u16 color);
    static bool lineLenEnv();
    static int wakestate();

    u8 read8(u32 a);
    void write8(u32 a, u8 v);

    // Frame work the Machine drives.
    void beginFrame();
    void renderLine(int) {}
    void finishFrame() {}
    void commitScanline(int) {}
    void restartVideoCounter(int) {}
    int timerBPosForLine(int line, bool atStart) const;
    i64 timerBFrameCycleForLine(int, bool) const { return -1; }
    bool liveLineDisplayed(int line) const;
    void serialize(StateArchive&) {}

    u32 videoBase_ = 0;       // $FF8201/03/0D video base (R/W)
    u16 palette_[16] = {};    // $FF8240-$FF825F palette (R/W)
    u8 shiftMode_ = 0;        // $FF8260 shift mode (R/W)
    u8 syncMode_ = 2;         // $FF820A sync mode (R/W)
    u8 lineOffset_ = 0;       // $FF820F STE line offset (R/W)
    u8 hscroll_ = 0;          // $FF8265 STE horizontal scroll (R/W)
    u8 hscroll8264_ = 0;      // $FF8264 STE scroll, read back as written
    int visibleLines_ = 200;
    int leftBorder_ = 48;
    int topBorder_ = 29;
    int fbWidth_ = 0;
    int fbHeight_ = 0;
    u8 frameShiftMode_ = 0;
    u8 frameSyncMode_ = 2;
    std::vector<u32> framebuffer_;
    std::function<i64()> frameCycleFn_;
    std::function<i64()> vcFrameCycleFn_;
    std::function<void()> onShiftModeHigh_;
    std::function<void(int, int, int)> onLineLength_;

private:
    bool ste() const;
    Bus& bus_;
};
