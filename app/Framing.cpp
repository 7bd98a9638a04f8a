// Which rows and columns of the framebuffer hold the picture, following border tricks with latches.
#include <algorithm>

#include "app/App.h"

namespace varko {

// Finds the rows and width of the framebuffer that hold the picture, and keeps a wider region for
// some calls after the border tricks behind it stop. The two static latches carry that memory from
// call to call, so they count calls, not frames, and are shared by every caller.
void stContentRegion(const Shifter& s, int& top, int& height, int& width) {
    static int overscanLatch = 0;
    static int fullOverscanLatch = 0;
    const int W = s.fbWidth_, H = s.fbHeight_, S = s.visibleLines_, B = s.topBorder_;
    const int res = s.frameShiftMode_ & 3;
    width = std::max(1, res == 0 ? W - 96 : W);
    if (s.shownTricks_ || s.shownFlags_ != 0) {
        overscanLatch = 30;
    } else {
        if (overscanLatch > 0) --overscanLatch;
        if (overscanLatch == 0) {
            fullOverscanLatch = 0;
            top = B, height = S;
            return;
        }
    }
    const int first = res == 2 ? 34 : (s.frameSyncMode_ & 2) ? 63 : 34;
    const int R = std::max(0, s.shownStartLine_ - first + B);
    const int C = std::min(s.shownExtraLines_ + s.shownEndLine_ - s.shownStartLine_, H - R);
    if (R + C > B + S) {
        fullOverscanLatch = 30;
        top = 0, height = H, width = std::max(1, W);
        return;
    }
    width = std::max(1, W);
    // Once set to 30, the latch gives the whole height for 29 further calls; the 30th falls
    // through to the normal height.
    if (fullOverscanLatch > 0 && --fullOverscanLatch != 0) {
        top = 0, height = H;
        return;
    }
    top = std::max(0, B - 2), height = S;
}

}  // namespace varko

void stContentRegion(Machine& m, int& top, int& height, int& width) {
    varko::stContentRegion(m.shifter, top, height, width);
}
