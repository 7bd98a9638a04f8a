// The shell's emulated frame: harness inputs, Machine::runFrame with video, the frame's sound.
#include <benchmark/benchmark.h>

#include "app/App.h"

namespace {
void BM_ShellFrame(benchmark::State& state) {
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    Machine& m = *a.machine;
    if (!m.bus.loadTos(VARKO_BOOT_ROM)) {
        state.SkipWithError("boot-test ROM missing");
        return;
    }
    coldReset(a);
    a.audio = std::make_unique<Audio>(m.psg, nullptr, &m.dmaSound);
    for (int f = 0; f < 5; ++f) m.runFrame();
    for (auto _ : state) {
        harnessInputs(a);
        m.runFrame();
        a.audio->produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.scheduler.now_);
        ++a.frameCount;
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["emulated x"] = benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond);
