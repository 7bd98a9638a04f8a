#pragma once
// The bare CPU core on flat RAM, the ceiling a whole emulated machine is measured against: its
// DBRA loop runs in the same process as each machine benchmark, so both see the same host.
#include <memory>

#include <benchmark/benchmark.h>

#include "cpu/Ruzar.h"

namespace bench {

using ruzar::i64;
using ruzar::u16;
using ruzar::u32;
using ruzar::u8;

// Flat RAM with no wait states and no logging, so the figure is the core's own.
class FlatRamCpu : public ruzar::Ruzar {
public:
    FlatRamCpu() : ram_(new u8[0x1000000]()) {}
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

// MOVE.W (A0),D1; ADD.W D1,D2; MOVE.W D2,(A1); ADDQ.W #1,D3; DBRA D0 back; a BRA.S restarts it
// when the count runs out (34 cycles a turn). Loaded at $1000 and reset; false when the core
// does not decode it.
bool loadDbraLoop(FlatRamCpu& cpu);

// 8 MHz bus cycles per emulated second.
constexpr double kBusHz = 8021248.0;

// The ceiling every row of a program is set against: the best of kCeilingSamples slices of
// kCeilingSlice seconds of thread CPU time each, the DBRA loop's bus cycles per second. The slices
// are spread over the run (one before the first row, the rest after the rows at even steps, any
// left over at the end), so the ceiling is taken the same way whatever rows a program has.
constexpr int kCeilingSamples = 8;
constexpr double kCeilingSlice = 0.1;

// Reports a run that emulated `cycles` bus cycles in total over the benchmark's iterations as
// "emulated x" (against a real ST). Once every benchmark has run, the row gets "x of core" (its
// speed against the ceiling) and "core x" (the ceiling against a real ST).
void reportAgainstCore(benchmark::State& state, double cycles);

// The benchmark programs' main (bench/BenchMain.cpp): runs the benchmarks with the ceiling's
// slices between them, the rows held back until the last one has run so that each is set against
// the same ceiling.
int runBenchmarks(int argc, char** argv);

// The machine's console lines go to standard output, where a benchmark's report goes too, which
// a tool must be able to read alone (--benchmark_format=json): from here on the report keeps the
// real standard output and whatever else is printed there goes to standard error.
bool keepStdoutForTheReport();

}  // namespace bench
