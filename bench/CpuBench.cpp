// Emulated cycles per host second of the execute loop.
#include "cpu/Ruzar.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>

using namespace ruzar;

namespace {

// Flat RAM with no wait states and no logging, so the figure is the core's own.
class BenchHost : public Ruzar {
public:
    BenchHost() : ram_(new u8[0x1000000]()) {}
    u8 read8(u32 addr) const override { return ram_[addr]; }
    u16 read16(u32 addr) const override { return u16(ram_[addr] << 8 | ram_[addr + 1]); }
    void write8(u32 addr, u8 val) const override { ram_[addr] = val; }
    void write16(u32 addr, u16 val) const override {
        ram_[addr] = u8(val >> 8);
        ram_[addr + 1] = u8(val);
    }
    void poke16(u32 addr, u16 v) { write16(addr, v); }
    void poke32(u32 addr, u32 v) { write16(addr, u16(v >> 16)); write16(addr + 2, u16(v)); }

private:
    std::unique_ptr<u8[]> ram_;
};

constexpr u32 kStack = 0x10000;
constexpr int kBatch = 1000;

void runBatches(benchmark::State& state, BenchHost& cpu) {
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
    BenchHost cpu;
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
    BenchHost cpu;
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

// A DBRA loop around register and memory work: MOVE.W (A0),D1; ADD.W D1,D2; MOVE.W D2,(A1);
// ADDQ.W #1,D3; DBRA D0 back; a BRA.S restarts it when the count runs out (34 cycles a turn).
void BM_DbraLoop(benchmark::State& state) {
    BenchHost cpu;
    if (cpu.getInstrInfo(0x51C8).instr != DBF || cpu.getInstrInfo(0x3282).instr != MOVE) {
        state.SkipWithError("DBRA or MOVE not decoded yet");
        return;
    }
    cpu.poke32(0, kStack);
    cpu.poke32(4, 0x1000);
    const u16 program[] = { 0x3210, 0xD441, 0x3282, 0x5243, 0x51C8, 0xFFF6, 0x60F2 };
    for (u32 i = 0; i < std::size(program); i++) cpu.poke16(0x1000 + 2 * i, program[i]);
    cpu.reset();
    cpu.reg.a[0] = 0x4000;
    cpu.reg.a[1] = 0x4002;
    runBatches(state, cpu);
}
BENCHMARK(BM_DbraLoop);

} // namespace
