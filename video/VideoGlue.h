#pragma once
// The GLUE's timing tables: STE values, and STF values shifted by the wakestate the chip woke in.
#include <array>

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
