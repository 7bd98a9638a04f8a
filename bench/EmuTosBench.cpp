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

// A model as the benchmarks run it: the EmuTOS image that runs on it, its memory, and for the
// Mega STE whether the CPU runs at 16 MHz with the cache on from reset.
struct Model {
    const char* name;
    MachineType type;
    u64 ram;
    const char* image;
    bool mhz16;
};

// etos192us.img runs on any model; the STE and the Mega STE take etos256us.img, the image built
// for them (it maps at $E00000 and finds the processor it runs on).
const Model kModels[] = {
    {"st_512k", MachineType::St, 512 * 1024, "etos192us.img", false},
    {"st_4m", MachineType::St, 4096 * 1024, "etos192us.img", false},
    {"megast_4m", MachineType::MegaSt, 4096 * 1024, "etos192us.img", false},
    {"ste_1m", MachineType::Ste, 1024 * 1024, "etos256us.img", false},
    {"megaste_4m", MachineType::MegaSte, 4096 * 1024, "etos256us.img", false},
    {"megaste_4m_16mhz", MachineType::MegaSte, 4096 * 1024, "etos256us.img", true},
};

// A machine of the model with the image loaded and reset; null (the benchmark skipped) without it.
std::unique_ptr<Machine> startEmuTos(benchmark::State& state, const Model& model) {
    const std::string rom = std::string(VARKO_EMUTOS_DIR) + "/" + model.image;
    if (!std::filesystem::exists(rom)) {
        state.SkipWithError(("EmuTOS image absent: " + rom).c_str());
        return nullptr;
    }
    auto m = std::make_unique<Machine>(model.ram, CpuCore::Ruzar, model.type);
    if (!m->bus.loadTos(rom)) {
        state.SkipWithError("EmuTOS image not loaded");
        return nullptr;
    }
    m->cpu.reset();
    // The cache and speed register, as a program run at boot sets it (EmuTOS keeps it).
    if (model.mhz16) m->bus.mste.writeControl(3);
    return m;
}

void BM_EmuTosDesktopIdle(benchmark::State& state, const Model& model) {
    const auto m = startEmuTos(state, model);
    if (!m) return;
    // The desktop is reached at the first frame from which the picture no longer changes.
    u64 last = 0;
    int settled = 0;
    for (int f = 1; f <= kBootFrames; ++f) {
        m->runFrame();
        const u64 h = frameHash(m->shifter);
        if (h != last) settled = f;
        last = h;
    }
    const i64 start = m->scheduler.now_;
    for (auto _ : state) m->runFrame();
    state.counters["desktop frame"] = settled;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m->scheduler.now_ - start));
}

// The first frames from reset, where the CPU is busy; each iteration boots a fresh machine.
void BM_EmuTosBoot(benchmark::State& state, const Model& model) {
    double cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = startEmuTos(state, model);
        if (!m) return;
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

// Every model's idle row, then every model's boot row.
const bool kRegistered = [] {
    for (const Model& m : kModels)
        benchmark::RegisterBenchmark((std::string("BM_EmuTosDesktopIdle/") + m.name).c_str(), BM_EmuTosDesktopIdle, m)
            ->Unit(benchmark::kMillisecond);
    for (const Model& m : kModels)
        benchmark::RegisterBenchmark((std::string("BM_EmuTosBoot/") + m.name).c_str(), BM_EmuTosBoot, m)
            ->Unit(benchmark::kMillisecond);
    return true;
}();
}  // namespace
