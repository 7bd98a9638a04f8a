// Whole emulated frames of the boot-test ROM's idle loop: emulated frames per host second.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BareCore.h"
#include "machine/Machine.h"

namespace {
void BM_BootRomIdleFrames(benchmark::State& state, MachineType type) {
    Machine m(512 * 1024, CpuCore::Ruzar, type);
    if (!m.bus.loadTos(VARKO_BOOT_ROM)) {
        state.SkipWithError("boot-test ROM missing");
        return;
    }
    m.cpu.reset();
    for (int f = 0; f < 5; ++f) m.runFrame();  // past the memory sizing, into the idle loop
    const i64 start = m.scheduler.now_;
    for (auto _ : state) m.runFrame();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m.scheduler.now_ - start));
}

// A snapshot of a running machine saved and loaded back, as F5 and F7 do it.
void BM_SnapshotSaveLoad(benchmark::State& state) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    if (!m.bus.loadTos(VARKO_BOOT_ROM)) {
        state.SkipWithError("boot-test ROM missing");
        return;
    }
    m.cpu.reset();
    for (int f = 0; f < 20; ++f) m.runFrame();
    std::vector<u8> bytes;
    for (auto _ : state) {
        m.saveState(bytes);
        if (!m.loadState(bytes.data(), bytes.size())) {
            state.SkipWithError("snapshot refused");
            return;
        }
    }
    state.counters["bytes"] = double(bytes.size());
}
}  // namespace

BENCHMARK_CAPTURE(BM_BootRomIdleFrames, st, MachineType::St)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BootRomIdleFrames, ste, MachineType::Ste)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotSaveLoad)->Unit(benchmark::kMillisecond);
