// Whole emulated frames of the boot-test ROM's idle loop: emulated frames per host second; one
// scheduler event; a snapshot saved and loaded; a name looked up in a large host-folder drive.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BareCore.h"
#include "machine/Machine.h"
#include "tests/TestPaths.h"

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

// One scheduler event: the pass that fires the earliest source and the re-arming in its callback,
// with the sources a running colour machine keeps armed, each at its own period.
void BM_SchedulerEvent(benchmark::State& state) {
    Scheduler s;
    struct Armed {
        Scheduler::Source source;
        i64 period;
    };
    static const Armed kArmed[] = {{Scheduler::RenderLine, 512}, {Scheduler::TimerBLine, 512}, {Scheduler::Hbl, 512},
                                   {Scheduler::MfpTimerC, 40107},  {Scheduler::MfpTimerD, 26},     {Scheduler::Fdc, 1003},
                                   {Scheduler::Vbl, 160256}};
    for (const Armed& a : kArmed) {
        s.callbacks_[a.source] = [&s, a] { s.schedule(a.source, s.eventTime_ + a.period); };
        s.schedule(a.source, a.period);
    }
    for (auto _ : state) s.runTo(s.nextDue_);
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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

// One GEMDOS name turned into its host path in a folder of 20,000 files, as each Fopen does it.
void BM_GemdosLookupLargeFolder(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string t = (fs::temp_directory_path() / "varko-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(t.data());
    char name[32];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        std::fclose(std::fopen((dir / name).c_str(), "wb"));
    }
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    if (!m.gemdosHd.setDirectory(dir.string())) state.SkipWithError("folder not mounted");
    std::string host;
    for (auto _ : state) {
        m.gemdosHd.resolvedPath(2, "C:\\F12345.TXT", host);
        benchmark::DoNotOptimize(host);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
}  // namespace

BENCHMARK(BM_GemdosLookupLargeFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BootRomIdleFrames, st, MachineType::St)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BootRomIdleFrames, ste, MachineType::Ste)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerEvent);
BENCHMARK(BM_SnapshotSaveLoad)->Unit(benchmark::kMillisecond);
