// The EmuTOS desktop, idle, and the boot that reaches it: emulated frames per host second and the
// speed against the bare core. The idle set-up boots to the desktop and reports the frame where
// the picture settles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/BareCore.h"
#include "machine/Machine.h"
#include "tests/TestPaths.h"

namespace {
constexpr int kBootFrames = 1800;
// The boot's busy part: memory test, clearing and the desktop's first drawing.
constexpr int kBusyBootFrames = 1200;

u64 frameHash(const Shifter& s) {
    u64 h = 1469598103934665603ull;
    for (u32 p : s.framebuffer_) h = (h ^ p) * 1099511628211ull;
    return h;
}

// A machine of the model with the image loaded and reset; false (the benchmark skipped) without it.
bool startEmuTos(benchmark::State& state, Machine& m, const char* image) {
    const std::string rom = std::string(VARKO_EMUTOS_DIR) + "/" + image;
    if (!std::filesystem::exists(rom)) {
        state.SkipWithError(("EmuTOS image absent: " + rom).c_str());
        return false;
    }
    if (!m.bus.loadTos(rom)) {
        state.SkipWithError("EmuTOS image not loaded");
        return false;
    }
    m.cpu.reset();
    return true;
}

void BM_EmuTosDesktopIdle(benchmark::State& state, MachineType type, u64 ram, const char* image) {
    Machine m(ram, CpuCore::Ruzar, type);
    if (!startEmuTos(state, m, image)) return;
    // The desktop is reached at the first frame from which the picture no longer changes.
    u64 last = 0;
    int settled = 0;
    for (int f = 1; f <= kBootFrames; ++f) {
        m.runFrame();
        const u64 h = frameHash(m.shifter);
        if (h != last) settled = f;
        last = h;
    }
    const i64 start = m.scheduler.now_;
    for (auto _ : state) m.runFrame();
    state.counters["desktop frame"] = settled;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m.scheduler.now_ - start));
}

// The first frames from reset, where the CPU is busy; each iteration boots a fresh machine.
void BM_EmuTosBoot(benchmark::State& state, MachineType type, u64 ram, const char* image) {
    double cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Machine>(ram, CpuCore::Ruzar, type);
        if (!startEmuTos(state, *m, image)) return;
        state.ResumeTiming();
        for (int f = 0; f < kBusyBootFrames; ++f) m->runFrame();
        cycles += double(m->scheduler.now_);
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kBusyBootFrames, benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, cycles);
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
BENCHMARK_CAPTURE(BM_EmuTosBoot, st_512k, MachineType::St, 512 * 1024, "etos192us.img")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmuTosBoot, ste_1m, MachineType::Ste, 1024 * 1024, "etos256us.img")
    ->Unit(benchmark::kMillisecond);
