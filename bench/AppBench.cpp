// The shell's emulated frame: harness inputs, Machine::runFrame with video, the frame's sound.
#include <benchmark/benchmark.h>

#include "app/App.h"
#include "bench/BareCore.h"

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
    const i64 start = m.scheduler.now_;
    for (auto _ : state) {
        harnessInputs(a);
        m.runFrame();
        a.audio->produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.scheduler.now_);
        ++a.frameCount;
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m.scheduler.now_ - start));
}
}  // namespace

BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond);
