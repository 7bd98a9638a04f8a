// The PSG's constant level tables: envelope waveforms and the summed output of the three channels.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Switches.h"
#include "sound/YM2149.h"

namespace {

// Envelope phase kinds: 0 fall, 1 rise, 2 low, 3 high; each phase lasts 32 steps.
constexpr i32 kYmEnvDef[16][3] = {
    {0, 2, 2}, {0, 2, 2}, {0, 2, 2}, {0, 2, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2},
    {0, 0, 0}, {0, 2, 2}, {0, 1, 0}, {0, 3, 3}, {1, 1, 1}, {1, 3, 3}, {1, 0, 1}, {1, 2, 2},
};

// Measured output of one channel alone and of all three together, per 4-bit volume.
constexpr u16 kOneChannel[16] = {0,    120,  251,  385,  598,   840,   1258,  1725,
                                 2536, 3483, 5151, 7054, 10367, 14634, 22931, 34469};
constexpr u16 kThreeEqual[16] = {0,    453,  863,   1276,  1916,  2640,  3854,  5177,
                                 7432, 9829, 14111, 18672, 26557, 35434, 49971, 65119};

// The full measured 16 x 16 x 16 table is not at hand: this one is rebuilt from the two measured
// rows above. For loudest level h and the others m, l it adds to the lone channel's output the
// share of the three-equal surplus that the other two channels' own outputs make up. It holds
// both measured rows exactly, is symmetric in its indices, never decreases as a level rises and
// peaks at 65119 with all three channels at 15.
constexpr std::array<u16, 4096> buildVolumeTable() {
    std::array<u16, 4096> t{};
    for (int c = 0; c < 16; ++c)
        for (int b = 0; b < 16; ++b)
            for (int a = 0; a < 16; ++a) {
                int h = a, m = b, l = c;
                if (m > h) { int x = h; h = m; m = x; }
                if (l > h) { int x = h; h = l; l = x; }
                if (l > m) { int x = m; m = l; l = x; }
                double v = 0.0;
                if (h > 0) {
                    const double one = kOneChannel[h];
                    v = one + (kThreeEqual[h] - one) * (double(kOneChannel[m]) + kOneChannel[l]) / (2.0 * one);
                }
                t[(c << 8) | (b << 4) | a] = u16(v + 0.5);
            }
    return t;
}

// Indexed [level C][level B][level A] with 4-bit levels, channel A varying fastest.
constexpr std::array<u16, 4096> kVolumeTableOriginal = buildVolumeTable();

u16 gm(u16 x, u16 y) { return u16(std::sqrt(double(x) * double(y)) + 0.5); }

// Fills the even and low 5-bit steps of one channel's line from its odd steps (the 4-bit volumes).
template <class At> void spreadLine(At at) {
    at(0) = at(1);
    at(1) = at(3);
    at(3) = gm(at(5), at(1));
    for (int i = 2; i <= 30; i += 2) at(i) = gm(at(i - 1), at(i + 1));
}

void buildMeasured(float* out) {
    std::vector<u16> w(32768, 0);
    auto idx = [](int c, int b, int a) { return (c << 10) | (b << 5) | a; };
    for (int h = 0; h < 16; ++h)
        for (int g = 0; g < 16; ++g) {
            const int c = 2 * h + 1, b = 2 * g + 1;
            for (int k = 0; k < 16; ++k) w[idx(c, b, 2 * k + 1)] = kVolumeTableOriginal[(h << 8) | (g << 4) | k];
            spreadLine([&](int i) -> u16& { return w[idx(c, b, i)]; });
        }
    for (int c = 1; c < 32; c += 2)
        for (int a = 0; a < 32; ++a) spreadLine([&](int i) -> u16& { return w[idx(c, i, a)]; });
    for (int b = 0; b < 32; ++b)
        for (int a = 0; a < 32; ++a) spreadLine([&](int i) -> u16& { return w[idx(i, b, a)]; });
    const float top = float(w[32767]);
    for (int i = 0; i < 32768; ++i) out[i] = float(w[i]) / top;
}

// Three channel conductances into a shared load resistor.
void buildModel(float* out) {
    double G[32];
    double g = 0.9999999999999999;
    for (int k = 31; k >= 1; --k) {
        G[k] = g * 0.5;
        g = 1.0 / (1.0 - 0.8403361344537815 / (1.0 / g + 1.0)) - 1.0;
    }
    G[0] = 1e-8;
    const double norm = 109225.0 / (1.0 / ((G[31] + G[31]) + G[31]) + 1.0);
    out[0] = float(0.0032767499016975034 / norm);
    for (int i = 1; i < 32768; ++i)
        out[i] = float((109225.0 / (1.0 / (G[(i >> 5) & 31] + G[i & 31] + G[i >> 10]) + 1.0)) / norm);
}

bool modelMixing() {
    const char* v = switches().text(Sw::YmMixing);
    return v && std::strcmp(v, "model") == 0;
}

}  // namespace

const u16* YM2149::envWaves() {
    static const std::array<u16, 16 * 96> waves = [] {
        std::array<u16, 16 * 96> w{};
        for (int s = 0; s < 16; ++s)
            for (int p = 0; p < 3; ++p)
                for (int j = 0; j < 32; ++j) {
                    int v = 0;
                    switch (kYmEnvDef[s][p]) {
                    case 0: v = 31 - j; break;
                    case 1: v = j; break;
                    case 3: v = 31; break;
                    default: v = 0; break;
                    }
                    w[s * 96 + p * 32 + j] = u16(v | v << 5 | v << 10);
                }
        return w;
    }();
    return waves.data();
}

const float* YM2149::dacTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(32768);
        if (modelMixing()) buildModel(t.data());
        else buildMeasured(t.data());
        return t;
    }();
    return table.data();
}
