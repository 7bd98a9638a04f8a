#include "bench/BareCore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// One slice of the DBRA loop, on one core kept for the whole process: its bus cycles per second.
double sampleCore() {
    static FlatRamCpu* cpu = [] {
        auto* c = new FlatRamCpu;
        return loadDbraLoop(*c) ? c : nullptr;
    }();
    if (!cpu) return 0;
    const double t0 = threadSeconds();
    const i64 c0 = cpu->clock;
    double t = t0;
    while (t - t0 < kCeilingSlice) {
        for (int i = 0; i < 20000; i++) cpu->execute();
        cpu->reg.a[7] = kStack;
        t = threadSeconds();
    }
    return double(cpu->clock - c0) / (t - t0);
}

// How many of the ceiling's slices have been taken once `done` of `rows` rows have reported: one
// before the first row, the last with the last row, the others at even steps between.
int ceilingSamplesBy(int done, int rows) {
    return 1 + int(i64(std::min(done, rows)) * (kCeilingSamples - 1) / rows);
}

// Takes the ceiling's slices between the rows and holds every row back until the last benchmark
// has run, then gives each row that reported against the core its "x of core" and "core x" from
// the best slice and passes them on. Other load on the host slows the slices as well as the rows,
// and a slowed ceiling would flatter the machine; a host that speeds up during the run would
// flatter the first rows against a ceiling taken at the start.
class AgainstTheCeiling : public benchmark::BenchmarkReporter {
public:
    AgainstTheCeiling(benchmark::BenchmarkReporter& out, int rows) : out_(out), rows_(rows) {}
    bool ReportContext(const Context& context) override {
        const bool go = out_.ReportContext(context);
        if (go) sampleUpTo(ceilingSamplesBy(0, rows_));
        return go;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        runs_.insert(runs_.end(), runs.begin(), runs.end());
        sampleUpTo(ceilingSamplesBy(++done_, rows_));
    }
    void Finalize() override {
        sampleUpTo(kCeilingSamples);
        for (Run& r : runs_) {
            const auto e = r.counters.find("emulated x");
            if (e == r.counters.end() || best_ <= 0) continue;
            r.counters["x of core"] = e->second.value * kBusHz / best_;
            r.counters["core x"] = best_ / kBusHz;
        }
        if (!runs_.empty()) out_.ReportRuns(runs_);
        out_.Finalize();
    }

private:
    void sampleUpTo(int n) {
        for (; taken_ < n; ++taken_) best_ = std::max(best_, sampleCore());
    }

    benchmark::BenchmarkReporter& out_;
    const int rows_;
    int done_ = 0, taken_ = 0;
    double best_ = 0;
    std::vector<Run> runs_;
};

// Runs nothing: counts the rows a run will have (the benchmarks the filter matches).
class RowCount : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return reached = true, false; }
    void ReportRuns(const std::vector<Run>&) override {}
    bool reached = false;
};
}  // namespace

void reportAgainstCore(benchmark::State& state, double cycles) {
    state.counters["emulated x"] = benchmark::Counter(cycles / kBusHz, benchmark::Counter::kIsRate);
}

namespace {
// Writes straight to a file descriptor.
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int fd) : fd_(fd) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        const char ch = char(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd_, s + done, size_t(n - done));
            if (w <= 0) break;
            done += w;
        }
        return done;
    }

private:
    int fd_;
};
}  // namespace

bool keepStdoutForTheReport() {
    std::fflush(stdout);
    const int report = ::dup(STDOUT_FILENO);
    if (report < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
    static FdBuf buf(report);
    std::cout.rdbuf(&buf);
    return true;
}

int runBenchmarks(int argc, char** argv) {
    // The console's table, or (from the flags) the format asked for.
    bool console = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_format=", 0) == 0) console = a == "--benchmark_format=console";
    }
    std::unique_ptr<benchmark::BenchmarkReporter> table;
    if (console)
        table = std::make_unique<benchmark::ConsoleReporter>(
            isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    keepStdoutForTheReport();
    RowCount count;
    const size_t rows = benchmark::RunSpecifiedBenchmarks(&count);
    // No benchmark matched (the library has said so), or only their names were asked for.
    if (rows == 0 || !count.reached) return 0;
    AgainstTheCeiling reporter(table ? *table : *benchmark::CreateDefaultDisplayReporter(), int(rows));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
