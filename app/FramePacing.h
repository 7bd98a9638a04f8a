#pragma once
// Emulated frames paced against the host's steady clock: at most six a pass, and a host that
// fell behind gives the lost time up instead of racing to catch it later.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace varko {

constexpr int kMaxFramesPerPass = 6;
constexpr int64_t kMaxSleepNs = 20'000'000;
constexpr double kBusHz = 8021248.0;

// The host's steady clock in nanoseconds, the time base of the frame deadlines.
inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The length of one frame of that geometry, truncated to whole nanoseconds.
inline int64_t frameDurationNs(int cyclesPerLine, int linesPerFrame) {
    return int64_t(double(int64_t(cyclesPerLine) * linesPerFrame) * 1e9 / kBusHz);
}

// The time a pass sleeps until, or 0 for no sleep: the deadline when it is ahead, at most 20 ms
// away. A paused pass that kept the window as it was has neither a deadline ahead (a paused
// machine's deadline follows the clock) nor a swap that waited for the display, so it waits the
// 20 ms instead of running the next pass at once.
inline int64_t sleepTargetNs(int64_t now, int64_t nextFrame, bool pausedWithoutSwap) {
    if (nextFrame > now) return std::min(nextFrame, now + kMaxSleepNs);
    return pausedWithoutSwap ? now + kMaxSleepNs : 0;
}

struct FrameRun {
    int64_t durationNs;   // the length of the frame just run, from the geometry after it
    bool stop;            // a breakpoint ended it: no more frames this pass
};

// Runs the frames that are due, at most maxFrames; `now()` reads the clock, `runOne()` runs one frame.
template <class Clock, class RunOne>
int runDueFrames(int64_t& nextFrame, Clock&& now, RunOne&& runOne, int maxFrames = kMaxFramesPerPass) {
    int n = 0;
    for (;;) {
        if (now() < nextFrame) break;
        if (n == maxFrames) break;
        const FrameRun r = runOne();
        ++n;
        nextFrame += r.durationNs;
        if (r.stop) break;
    }
    if (n == maxFrames && nextFrame < now()) nextFrame = now();
    return n;
}

}  // namespace varko
