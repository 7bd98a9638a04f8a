#pragma once
// The GLUE: which lines of a frame are displayed, where each line's display opens and closes and
// how long each line lasts, as the sync and shift-mode writes of the frame decide it.
#include <array>
#include <vector>

#include "base/Types.h"

class Shifter;
struct StateArchive;

// The GLUE's timing tables: STE values, and STF values shifted by the wakestate the chip woke in.
namespace glue {
int wakestate();
// Writes belong to lines as variable line lengths move them; off when VARKO_LINELEN_ATTR is 0.
bool attributionOn();

extern const int kWsInc;
extern const int kWsHblAdj;

// Entries of the timing tables, in cycles from the line start; L is the frame's nominal line length.
inline constexpr int kWakeOffset = 0;          // the wakestate's delay of the STF's decisions (0 on STE)
inline constexpr int kShiftedStartBase = 1;    // STE: the shifted left opening starts 16 cycles after it
inline constexpr int kHiStart = 2;             // display start of a line in high resolution (left border open)
inline constexpr int kBlankFrom = 3;           // a 60 Hz write after it and up to kEarlyHiEnd blanks the line
inline constexpr int kEarlyHiEnd = 4;          // end of the window where high resolution blanks the line
inline constexpr int kSte60Limit = 5;          // STE: last cycle of a 60 Hz write that keeps the 60 Hz start
inline constexpr int kStart60 = 6;             // display start of a 60 Hz line
inline constexpr int kLengthDecision = 7;      // the GLUE decides the line's length (508 or 512) here
inline constexpr int kSteNoDisplayEnd = 8;     // STE: end of the window where a write leaves no display
inline constexpr int kStart50 = 9;             // display start of a 50 Hz line
inline constexpr int kHiEnd = 10;              // display end of a line in high resolution
inline constexpr int kEnd60 = 11;              // display end of a 60 Hz line
inline constexpr int kEnd50 = 12;              // display end of a 50 Hz line
inline constexpr int kRightOpenEnd = 13;       // L + this: display end with the right border open
inline constexpr int kNextHiBound = 14;        // L + this: a later high-resolution write opens the next line
inline constexpr int kFirstLineDecision = 15;  // after it a write counts for the next line's top decision
inline constexpr int kLastLineDecision = 16;   // after it a write counts for the next line's bottom decision
inline constexpr int kHbl224 = 17;             // HBL position reported for a 224-cycle line
inline constexpr int kHbl508 = 18;             // HBL position reported for a 508-cycle line
inline constexpr int kHbl512 = 19;             // HBL position reported for a 512-cycle line

inline constexpr int kSte[20] = {0,   0,   4,   24,  28,  36,  52,  56,  40,  56,
                                 164, 372, 376, -52, -12, 500, 500, 224, 508, 512};
extern const std::array<int, 20> kStf;

// Bits of a line record's mask: how the sync and shift-mode writes changed the line.
inline constexpr u32 kLeftOpen = 0x1;               // left border open: display from kHiStart, pixels 4 to the left
inline constexpr u32 kStartAt60 = 0x2;              // starts at the 60 Hz position in a 50 Hz frame: 2 bytes more
inline constexpr u32 kStopped = 0x4;                // display stopped in the middle of the line at kHiEnd
inline constexpr u32 kEndAt60 = 0x8;                // display ends at the 60 Hz end: 2 bytes fewer on the right
inline constexpr u32 kRightOpen = 0x10;             // right border open: display ends at L + kRightOpenEnd
inline constexpr u32 kRightOpenToEnd = 0x20;        // right border open to the line's end, the next line open left
inline constexpr u32 kMediumLine = 0x40;            // a medium-resolution line in a low-resolution frame
inline constexpr u32 kLeftOpenMedium = 0x100;       // left border opened through medium resolution
inline constexpr u32 kLeftShifted = 0x200;          // STE: left open, display from kShiftedStartBase + 16, 8 pixels
inline constexpr u32 kNoDisplay = 0x800;            // no display enable on this line at all
inline constexpr u32 kBlank = 0x1000;               // shown blank while the video address advances
inline constexpr u32 kEmptiedByPrevious = 0x2000;   // emptied by the previous line's late high-resolution write
inline constexpr u32 kEmptiedNext = 0x4000;         // this line's late high-resolution write emptied the next
inline constexpr u32 kEmptiedNextLate = 0x8000;     // the same for a write after L + kRightOpenEnd
inline constexpr u32 kLeftShiftedMedium = 0x10000;  // kLeftShifted reached through medium resolution, 16 pixels
inline constexpr u32 kFetchAdjust = 0xF00000;       // bits 20-23: fetch adjustment of a medium line
inline constexpr int kFetchAdjustShift = 20;
// A line a late high-resolution write emptied: no display, shown blank, marked as the next line's.
inline constexpr u32 kEmptied = kNoDisplay | kBlank | kEmptiedByPrevious;

// Bits of the frame flags: how the writes moved the first and the last display line.
inline constexpr u32 kTopOpen = 0x1;      // top border opened in a 50 Hz frame: display from line 34
inline constexpr u32 kBottomOpen = 0x2;   // bottom border opened: display to line 310
inline constexpr u32 kLeft60Early = 0x4;  // a 60 Hz frame left 60 Hz before the end decision: end 260
inline constexpr u32 kAt60AtEnd = 0x8;    // a 50 Hz frame was at 60 Hz at the end decision: end 234
inline constexpr u32 kNoLines = 0x10;     // no line of the frame is displayed
}  // namespace glue

// Added to the frame cycle before a counter read is placed on the beam.
extern const int kVideoCounterReadOffsetCyc;

// The GLUE's model of one frame, held by the Shifter: the log of sync and shift-mode writes, the
// record of each line, the frame's first and last display lines, and the live pass that applies
// the log line by line while the frame runs.
class Glue {
public:
    struct SyncWrite {
        i32 cycle;
        u8 value;
        bool isRes;
    };
    struct GlueLine {
        i16 start;
        i16 end;
        i16 shift;
        u32 mask;
    };

    explicit Glue(const Shifter& shifter) : sh_(shifter) {}
    Glue(const Glue&) = delete;
    Glue& operator=(const Glue&) = delete;

    void reset();
    // Opens a frame with the modes the Shifter latched; returns the frame's cycles per line.
    int beginFrame();

    void recordSyncWrite(bool isRes, u8 value);
    void startHBL(int line, int res, int freq);
    void updateGlueState(int line, int cycle, bool isRes, int freq);
    void updateGlueRes(int line, int cycle, int prevRes, int newRes);
    void updateLiveStartHBL(int frameCycle, bool isRes, u8 value);
    void liveGlueCatchUp(int line);
    void replayGlue();
    // One line's fetch as its record has it: the bytes it moves the video address by and the line
    // cycle at which it starts taking them (before the extra block of a prefetching scroll); ahead
    // of its start the counter reads `before` (2 bytes below the line's address on a line opened
    // on the left).
    struct LineFetch {
        int bytes;
        int start;
        int before;
    };
    LineFetch glueLineFetch(int line) const;
    int glueLineBytes(int line) const;

    // Timer B. The answers bring the live model up to the line first, hence the const casts.
    int timerBPosForLine(int line, bool atStart) const;
    i64 timerBFrameCycleForLine(int line, bool atStart) const;
    bool liveLineDisplayed(int line) const;

    // The snapshot fields: the logged bits and first line, then (after the Shifter's counter
    // anchor) the log, the line records and the live pass.
    void serializeLogged(StateArchive& ar);
    void serialize(StateArchive& ar);

    i32 lastSyncLogged_ = -1;
    i32 lastResLogged_ = -1;
    i32 liveStart_ = 63;
    std::vector<SyncWrite> syncWrites_;
    bool glueTricks_ = false;
    std::vector<GlueLine> glueLines_;
    i32 glueStartLine_ = 63;
    i32 glueEndLine_ = 263;
    u32 glueFlags_ = 0;
    i32 glueExtraLines_ = 0;
    i32 lenChangeHblPos_ = -1;
    i32 lenChangeLen_ = -1;
    std::vector<i64> glueLineStart_;
    i32 liveCyclesPerLine_ = 512;
    i32 liveHz_ = 50;
    i32 liveGlueLine_ = -1;
    u64 syncReplayPos_ = 0;
    i32 liveRes_ = 0;
    i32 live50Hz_ = 1;

private:
    const int* glueTable() const;
    void clearGlueLines_();
    void advanceLiveLine_();
    void traceVarlineDrift_(int records) const;
    void emptyNextLine_(GlueLine& next);
    void restoreNextLine_(GlueLine& next);
    void setLineLength_(int len);

    const Shifter& sh_;
};
