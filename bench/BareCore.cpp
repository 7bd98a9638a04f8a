#include "bench/BareCore.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace bench {

bool loadDbraLoop(FlatRamCpu& cpu) {
    if (cpu.getInstrInfo(0x51C8).instr != ruzar::DBF || cpu.getInstrInfo(0x3282).instr != ruzar::MOVE)
        return false;
    cpu.poke32(0, kStack);
    cpu.poke32(4, 0x1000);
    const u16 program[] = {0x3210, 0xD441, 0x3282, 0x5243, 0x51C8, 0xFFF6, 0x60F2};
    for (u32 i = 0; i < std::size(program); i++) cpu.poke16(0x1000 + 2 * i, program[i]);
    cpu.reset();
    cpu.reg.a[0] = 0x4000;
    cpu.reg.a[1] = 0x4002;
    return true;
}

namespace {
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double bestCore = 0;

// Runs the DBRA loop for `slices` slices of `seconds` each, on one core kept for the whole
// process, and returns the best rate any slice has reached so far.
double sampleCore(int slices, double seconds) {
    static FlatRamCpu* cpu = [] {
        auto* c = new FlatRamCpu;
        return loadDbraLoop(*c) ? c : nullptr;
    }();
    if (!cpu) return 0;
    for (int slice = 0; slice < slices; ++slice) {
        const double t0 = threadSeconds();
        const i64 c0 = cpu->clock;
        double t = t0;
        while (t - t0 < seconds) {
            for (int i = 0; i < 20000; i++) cpu->execute();
            cpu->reg.a[7] = kStack;
            t = threadSeconds();
        }
        bestCore = std::max(bestCore, double(cpu->clock - c0) / (t - t0));
    }
    return bestCore;
}
}  // namespace

double coreCyclesPerSecond() { return bestCore > 0 ? bestCore : sampleCore(5, 0.1); }

void reportAgainstCore(benchmark::State& state, double cycles) {
    state.counters["emulated x"] = benchmark::Counter(cycles / kBusHz, benchmark::Counter::kIsRate);
    // Sampled again after each run and the best kept: other load on the host slows the core's
    // slices as well, and a slowed ceiling would flatter the machine.
    coreCyclesPerSecond();
    const double core = sampleCore(2, 0.05);
    if (core > 0) state.counters["x of core"] = benchmark::Counter(cycles / core, benchmark::Counter::kIsRate);
    state.counters["core x"] = core / kBusHz;
}

}  // namespace bench
