// Video frames without the CPU: line rendering alone, and the frame-end redraw of raster effects.
#include <benchmark/benchmark.h>

#include "machine/Bus.h"
#include "machine/ChipPorts.h"
#include "video/Shifter.h"

namespace {
constexpr u32 kBase = 0x10000;

// One 50 Hz low-resolution frame with `perLine` colour writes on each display line.
void BM_Frame(benchmark::State& state) {
    const int perLine = int(state.range(0));
    Bus bus(512 * 1024);
    bus.resetOverlay = false;
    for (u32 a = 0; a < 32000; ++a) bus.ram[kBase + a] = u8(a * 37);
    BusMemoryPort port(bus);
    Shifter sh(port);
    i64 fc = 0;
    sh.frameCycleFn_ = [&] { return fc; };
    sh.vcFrameCycleFn_ = [&] { return fc; };
    sh.videoBase_ = kBase;
    for (auto _ : state) {
        sh.beginFrame();
        for (int line = 0; line < 200; ++line) {
            for (int k = 0; k < perLine; ++k) {
                fc = i64(63 + line) * 512 + 56 + k * (320 / perLine);
                sh.write8(0xFF8240 + 2 * (k & 15), u8(line + k));
            }
            fc = i64(63 + line) * 512 + 376;
            sh.renderLine(line);
        }
        fc = -1;
        sh.finishFrame();
        benchmark::DoNotOptimize(sh.framebuffer_.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["writes"] = double(perLine * 200);
}

// A plain frame of a desktop's dotted pattern, the same words block after block, in low (0),
// medium (1) or high (2) resolution.
void BM_PatternFrame(benchmark::State& state) {
    Bus bus(512 * 1024);
    bus.resetOverlay = false;
    for (u32 a = 0; a < 32000; ++a) bus.ram[kBase + a] = (a / 160) % 2 ? 0xAA : 0x55;
    BusMemoryPort port(bus);
    Shifter sh(port);
    sh.videoBase_ = kBase;
    sh.shiftMode_ = u8(state.range(0));
    for (auto _ : state) {
        sh.beginFrame();
        for (int line = 0; line < sh.visibleLines_; ++line) sh.renderLine(line);
        sh.finishFrame();
        benchmark::DoNotOptimize(sh.framebuffer_.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
}  // namespace

// 0: no redraw; 1 and 2: raster bars; 48: a new colour every few pixels.
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Arg(2)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
