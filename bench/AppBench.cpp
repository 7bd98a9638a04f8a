// The shell's emulated frame: harness inputs, Machine::runFrame with video, the frame's sound.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/App.h"
#include "bench/BareCore.h"
#include "tests/TestPaths.h"

namespace {
// A playback device that is started at once and never calls back: the benchmark drains the ring
// itself after each frame, as the device's thread would, so every frame's sound is made in full.
class DrainedDevice : public AudioDevice {
public:
    bool init(u32, Callback, void*) override { return true; }
    bool start() override { return started_ = true; }
    State state() const override { return started_ ? State::Started : State::Stopped; }
    u32 sampleRate() const override { return 48000; }
    void uninit() override { started_ = false; }

private:
    bool started_ = false;
};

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
    a.audio->deviceFactory_ = [] { return std::make_unique<DrainedDevice>(); };
    if (!a.audio->start()) {
        state.SkipWithError("audio did not start");
        return;
    }
    std::vector<float> out(Audio::kRingFloats);
    for (int f = 0; f < 5; ++f) m.runFrame();
    const i64 start = m.scheduler.now_;
    for (auto _ : state) {
        harnessInputs(a);
        m.runFrame();
        a.audio->produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.scheduler.now_);
        ++a.frameCount;
        a.audio->render(out.data(), u32(a.audio->fill() / 2), a.audio->rate());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m.scheduler.now_ - start));
}
}  // namespace

BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond);
