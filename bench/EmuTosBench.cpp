// The EmuTOS desktop, idle: emulated frames per host second, beside the boot-test ROM's figure in
// machine_bench. Set-up boots to the desktop and reports the frame where the picture settles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "machine/Machine.h"

namespace {
constexpr int kBootFrames = 1800;

u64 frameHash(const Shifter& s) {
    u64 h = 1469598103934665603ull;
    for (u32 p : s.framebuffer_) h = (h ^ p) * 1099511628211ull;
    return h;
}

void BM_EmuTosDesktopIdle(benchmark::State& state, MachineType type, u64 ram, const char* image) {
    const std::string rom = std::string(VARKO_EMUTOS_DIR) + "/" + image;
    if (!std::filesystem::exists(rom)) {
        state.SkipWithError(("EmuTOS image absent: " + rom).c_str());
        return;
    }
    Machine m(ram, CpuCore::Ruzar, type);
    if (!m.bus.loadTos(rom)) {
        state.SkipWithError("EmuTOS image not loaded");
        return;
    }
    m.cpu.reset();
    // The desktop is reached at the first frame from which the picture no longer changes.
    u64 last = 0;
    int settled = 0;
    for (int f = 1; f <= kBootFrames; ++f) {
        m.runFrame();
        const u64 h = frameHash(m.shifter);
        if (h != last) settled = f;
        last = h;
    }
    const double hz = 8021248.0 / (double(m.cyclesPerLine()) * m.linesPerFrame());
    for (auto _ : state) m.runFrame();
    state.counters["desktop frame"] = settled;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["emulated x"] = benchmark::Counter(double(state.iterations()) / hz, benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK_CAPTURE(BM_EmuTosDesktopIdle, st_512k, MachineType::St, 512 * 1024, "etos192us.img")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmuTosDesktopIdle, st_4m, MachineType::St, 4096 * 1024, "etos192us.img")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmuTosDesktopIdle, megast_4m, MachineType::MegaSt, 4096 * 1024, "etos192us.img")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmuTosDesktopIdle, ste_1m, MachineType::Ste, 1024 * 1024, "etos256us.img")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmuTosDesktopIdle, megaste_4m, MachineType::MegaSte, 4096 * 1024, "etos256us.img")
    ->Unit(benchmark::kMillisecond);
