#pragma once
// The ST video shifter, the GLUE's display timing and the video address counter.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "base/Types.h"
#include "video/VideoGlue.h"

class MemoryPort;
struct StateArchive;

// One bitplane byte spread to eight pixel indices (0 or 1), leftmost pixel in the lowest byte.
extern const std::array<u64, 256> g_spread;

// n pixels of one colour, stored 32 at a time so that the compiler uses its widest stores.
void fillArgb(u32* pixels, size_t n, u32 argb);

class Shifter {
public:
    enum Mode : int { Low = 0, Medium = 1, High = 2 };

    struct ColorWrite {
        i32 cycle;
        u16 color;
        u8 index;
        u32 pc;
        bool blitter = false;   // the Blitter wrote it, not the CPU
    };
    using SyncWrite = Glue::SyncWrite;
    using GlueLine = Glue::GlueLine;

    explicit Shifter(MemoryPort& bus);
    ~Shifter() = default;
    Shifter(const Shifter&) = delete;
    Shifter& operator=(const Shifter&) = delete;

    void reset();
    void resizeFor(int mode);
    static u32 stColorToArgb(u16 color);
    static bool lineLenEnv();
    static int wakestate();

    u8 read8(u32 a);
    void write8(u32 a, u8 v);

    // Line decoding and rendering.
    int decodeLineIndices(int line, u8* buffer) const;
    // mayHold: the frame's own pass, whose line may wait for the frame-end redraw (see below).
    void renderLine(int line, bool mayHold = false);
    // Draws the lines that wait for the frame-end redraw, as they would have been drawn.
    void drawHeldLines();
    int decodeWindowIndices(u32 address, int nPix, u8* buffer, bool mediumLine, int scroll, bool prefetch) const;
    int decodeWindowIndicesFromBytes(const u8* bytes, int length, int nPix, u8* buffer, bool mediumLine, int scroll,
                                     bool prefetch) const;
    int scrollCounterAdvance() const;
    void syncCpuBus();

    // Frame life cycle and the frame-end redraw.
    int beginFrame();
    void recordColorWrite(int index);
    void finishFrame();
    // A frame stopped in the middle (a breakpoint, a single step): the picture rows of lines
    // from `line` on are not drawn yet and show colour 0 as it was when the frame began.
    void blankUndrawnRows(int line);
    // Every row is drawn afresh from now on, none copied from an earlier drawing.
    void forgetDrawnRows() { std::fill(rowKeyLen_.begin(), rowKeyLen_.end(), u16(0)); }
    void renderGlueFrame();
    void applyShifterBusAlignment();

    // Timer B, answered by the GLUE.
    int timerBPosForLine(int line, bool atStart) const { return glue_.timerBPosForLine(line, atStart); }
    i64 timerBFrameCycleForLine(int line, bool atStart) const { return glue_.timerBFrameCycleForLine(line, atStart); }
    bool liveLineDisplayed(int line) const { return glue_.liveLineDisplayed(line); }

    // Video address counter.
    int commitAnchor() const;
    u32 endVideoLine();
    void commitScanline(int line);
    u32 restartVideoCounter(int line);
    bool beamPos(int& line, int& cycle) const;
    u32 videoCounter();
    void writeVideoCounterByte(u32 addr, u8 value);

    void serialize(StateArchive& ar);

    u32 videoBase_ = 0;               // $FF8201/03/0D video base (R/W)
    u16 palette_[16] = {};            // $FF8240-$FF825F palette (R/W)
    u8 shiftMode_ = 0;                // $FF8260 shift mode (R/W)
    u8 syncMode_ = 2;                 // $FF820A sync mode (R/W)
    u8 hscroll_ = 0;                  // $FF8265 STE horizontal scroll (R/W)
    bool hscrollPrefetch_ = false;    // the scroll came through $FF8265: one more block fetched
    u8 lineOffset_ = 0;               // $FF820F STE line offset in words (R/W)
    u8 hscroll8264_ = 0;              // $FF8264 STE scroll, read back as written
    i32 frameBase_ = 0;
    i32 vcLineAddr_ = 0;
    i32 vcLineY_ = 0;
    i32 pendingHscroll_ = -1;
    bool pendingHscrollPrefetch_ = false;
    i32 pendingLineOffset_ = -1;
    i32 vcAdjust_ = 0;
    i64 vcReload_ = -1;
    i32 vcReloadLine_ = 0;
    std::vector<u8> lineSnap_;
    std::vector<u16> lineSnapLen_;
    std::vector<u8> lineSnapScroll_;
    i32 commitAnchor_ = -1;
    Glue glue_{*this};
    i32 shownStartLine_ = 63;
    i32 shownEndLine_ = 263;
    i32 shownFlags_ = 0;
    i32 shownExtraLines_ = 0;
    bool shownTricks_ = false;
    std::vector<ColorWrite> colorWrites_;
    u16 framePalette_[16] = {};
    bool undrawnBlanked_ = false;   // blankUndrawnRows has run in this frame
    u16 borderColor_ = 0;
    i32 colorWriteCount_ = 0;
    bool paletteWritten_ = false;
    std::function<i64()> frameCycleFn_;
    int fbWidth_ = 0;
    int fbHeight_ = 0;
    int visibleLines_ = 200;
    int leftBorder_ = 48;
    int topBorder_ = 29;
    u8 frameShiftMode_ = 0;
    u8 frameSyncMode_ = 2;
    std::vector<u32> framebuffer_;
    std::function<i64()> vcFrameCycleFn_;
    std::function<void()> onShiftModeHigh_;
    std::function<void(int, int, int)> onLineLength_;
    // The CPU as the video chips see it, wired by the machine; without them the chips run CPU-less.
    std::function<void(int)> busWaitFn_;       // adds wait states to the CPU's current bus access
    std::function<u32()> cpuPcFn_;             // the CPU's program counter
    std::function<i64()> cyclesIntoInstrFn_;   // cycles into the CPU's current instruction
    // Set by the Blitter while it accesses a register here: a bus master of its own, it waits
    // for no CPU slot, and the palette writes it makes are logged as its own.
    bool blitterAccess_ = false;

private:
    friend class Glue;  // reads the latched modes, the machine type and the hooks
    bool ste() const;
    int nominalLineLen() const;       // L of the modes latched for the frame
    int nominalFirstLine() const;     // 63 at 50 Hz low or medium, else 34
    int nominalDisplayStart() const;  // 56 at 50 Hz, 52 at 60 Hz, 0 in high resolution
    bool beamOnDisplayLine_(int& line, int& cycle) const;
    bool frameHigh() const { return (frameShiftMode_ & 3) == 2; }
    i64 lineProgress_(int frameLine, int o) const;
    void paletteTrace_();
    // The plane words of display line `line` as the video fetch takes them; returns the blocks
    // fetched. `lead`: a scroll without the prefetch, whose picture starts one blank block early.
    int fetchLine_(int line, u16* words, bool& lead) const;
    // Bring the line renderer's colour tables up to the palette, for low (or no-display) and for
    // medium resolution.
    void lowColours_();
    void mediumColours_();
    // The line renderer's drawing of picture row `row` from the line's fetched words.
    void drawRow_(int row, const u16* fetched, int fetchedBlocks, bool lead, int scroll);
    // The same, through the row cache: a row drawn again from the same words and registers, in
    // the same geometry, is copied from the last drawing.
    void drawRowCached_(int row, const u16* fetched, int fetchedBlocks, bool lead, int scroll);
    // The row cache of both drawings: a row keyed by what it is drawn from, which the drawing
    // covers from end to end. rowFromCache_ copies the row drawn last from the same key in the
    // same geometry; rowToCache_ keeps the row just drawn under its key.
    static constexpr size_t kRowKeyMax = 512;
    std::vector<u8> rowKeys_;      // per row, kRowKeyMax bytes
    std::vector<u16> rowKeyLen_;   // per row, the key's length; 0: none
    std::vector<u32> rowPixels_;   // per row, what was drawn
    int rowCacheWidth_ = 0;
    // What a row is drawn from, in bytes; fails once the key would pass its bound.
    struct RowKey {
        u8 bytes[kRowKeyMax];
        size_t n = 0;
        bool ok = true;
        void put(const void* p, size_t len) {
            if (!ok || n + len > kRowKeyMax) {
                ok = false;
                return;
            }
            std::memcpy(bytes + n, p, len);
            n += len;
        }
        template <typename T> void value(T v) { put(&v, sizeof v); }
    };
    bool rowFromCache_(int row, const u8* key, size_t n);
    void rowToCache_(int row, const u8* key, size_t n);
    void dropRowCache_(int row) { if (size_t(row) < rowKeyLen_.size()) rowKeyLen_[size_t(row)] = 0; }

    // The lines of this frame the line renderer has not drawn, since the frame-end redraw will:
    // each one's fetched words (in heldWords_ from `words`) and the registers it is drawn with.
    struct HeldLine {
        int row;
        int blocks;
        bool lead;
        u8 scroll;
        u16 border;
        u16 palette[16];
        size_t words;
    };
    std::vector<HeldLine> heldLines_;
    std::vector<u16> heldWords_;
    void dropHeldLines_();

    // The line renderer's colours by packed indices, two low-resolution pixels or four medium
    // ones an entry, and the registers they were made from ($FFFF, no colour word: none yet).
    u16 lowKey_[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    u16 mediumKey_[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    u32 lowArgb_[16] = {};
    u32 pairArgb_[256][2] = {};
    u32 quadArgb_[256][4] = {};

    MemoryPort& bus_;
};
