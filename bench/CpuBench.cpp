// Emulated cycles per host second of the execute loop.
#include "cpu/Ruzar.h"

#include <benchmark/benchmark.h>

#include "bench/BareCore.h"

using namespace ruzar;
using bench::FlatRamCpu;
using bench::kStack;

namespace {

constexpr int kBatch = 1000;

void runBatches(benchmark::State& state, FlatRamCpu& cpu) {
    i64 start = cpu.clock;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) cpu.execute();
        cpu.reg.a[7] = kStack;   // exception frames would otherwise climb down over the program
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cpu.clock - start), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Every step is an exception: ILLEGAL whose vector points back at itself (34 cycles a step).
void BM_ExceptionDispatch(benchmark::State& state) {
    FlatRamCpu cpu;
    cpu.poke32(0, kStack);
    cpu.poke32(4, 0x1000);
    cpu.poke32(16, 0x1000);
    cpu.poke16(0x1000, 0x4AFC);
    cpu.reset();
    runBatches(state, cpu);
}
BENCHMARK(BM_ExceptionDispatch);

// A tight loop of seven NOPs and a BRA.S back to the first.
void BM_TightLoop(benchmark::State& state) {
    FlatRamCpu cpu;
    if (cpu.getInstrInfo(0x4E71).instr != NOP || cpu.getInstrInfo(0x60F0).instr != BRA) {
        state.SkipWithError("NOP or BRA not decoded yet");
        return;
    }
    cpu.poke32(0, kStack);
    cpu.poke32(4, 0x1000);
    for (u32 a = 0x1000; a < 0x100E; a += 2) cpu.poke16(a, 0x4E71);
    cpu.poke16(0x100E, 0x60F0);
    cpu.reset();
    runBatches(state, cpu);
}
BENCHMARK(BM_TightLoop);

// A DBRA loop around register and memory work (34 cycles a turn), the ceiling the machine
// benchmarks report against.
void BM_DbraLoop(benchmark::State& state) {
    FlatRamCpu cpu;
    if (!bench::loadDbraLoop(cpu)) {
        state.SkipWithError("DBRA or MOVE not decoded yet");
        return;
    }
    runBatches(state, cpu);
}
BENCHMARK(BM_DbraLoop);

} // namespace
