#pragma once
// The pitch of one channel of an interleaved stereo recording, from its rising zero crossings.
#include <cstddef>
#include <vector>

// Crossings per second over `frames` output frames from `from`, at 48,000 Hz.
inline double pitch(const std::vector<float>& st, int channel, size_t from, size_t frames, double rate = 48000) {
    long first = -1, last = -1, ups = 0;
    for (size_t i = from + 1; i < from + frames && i < st.size() / 2; ++i)
        if (st[2 * (i - 1) + channel] < 0 && st[2 * i + channel] >= 0) {
            if (first < 0) first = long(i);
            last = long(i), ++ups;
        }
    return ups > 1 ? double(ups - 1) * rate / double(last - first) : 0;
}
