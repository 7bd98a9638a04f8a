#pragma once
// The GLUE: which lines of a frame are displayed, where each line's display opens and closes and
// how long each line lasts, as the sync and shift-mode writes of the frame decide it.
#include <array>
#include <vector>

#include "machine/Types.h"

class Shifter;
struct StateArchive;

// The GLUE's timing tables: STE values, and STF values shifted by the wakestate the chip woke in.
namespace glue {
int wakestate();
// Writes belong to lines as variable line lengths move them; off when VARKO_LINELEN_ATTR is 0.
bool attributionOn();

extern const int kWsInc;
extern const int kWsHblAdj;

// Cycles from the line start, L being the frame's nominal line length: wakestate offset, shifted
// start base, high-res start, blank window, early high-res end, STE 60 Hz limit, 60 Hz start,
// length decision, STE no-display end, 50 Hz start, high-res end, 60 Hz end, 50 Hz end, right
// border end (L+), next-line high-res bound (L+), first and last line decisions, HBL positions.
inline constexpr int kSte[20] = {0,   0,   4,   24,  28,  36,  52,  56,  40,  56,
                                 164, 372, 376, -52, -12, 500, 500, 224, 508, 512};
extern const std::array<int, 20> kStf;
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
    void emptyNextLine_(GlueLine& next);
    void restoreNextLine_(GlueLine& next);
    void setLineLength_(int len);

    const Shifter& sh_;
};
