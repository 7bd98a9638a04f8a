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
    // slices as well, and a slowed ceiling would flatter the machine. The rows are set against
    // the best of the whole process once every benchmark has run (AgainstBestCore).
    coreCyclesPerSecond();
    sampleCore(2, 0.05);
}

namespace {
// Holds every row back until the last benchmark has run, then gives each row that reported
// against the core its "x of core" and "core x" from the best ceiling the process reached (a host
// that speeds up during the run would otherwise flatter its first rows) and passes them on.
class AgainstBestCore : public benchmark::BenchmarkReporter {
public:
    explicit AgainstBestCore(std::unique_ptr<benchmark::BenchmarkReporter> out) : out_(std::move(out)) {}
    bool ReportContext(const Context& context) override { return out_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override { runs_.insert(runs_.end(), runs.begin(), runs.end()); }
    void Finalize() override {
        const double core = coreCyclesPerSecond();
        for (Run& r : runs_) {
            const auto e = r.counters.find("emulated x");
            if (e == r.counters.end() || core <= 0) continue;
            r.counters["x of core"] = benchmark::Counter(e->second.value * kBusHz / core, e->second.flags);
            r.counters["core x"] = core / kBusHz;
        }
        if (!runs_.empty()) out_->ReportRuns(runs_);
        out_->Finalize();
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> out_;
    std::vector<Run> runs_;
};
}  // namespace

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
    // The console's table, or the format asked for.
    std::unique_ptr<benchmark::BenchmarkReporter> out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--benchmark_format=json") out = std::make_unique<benchmark::JSONReporter>();
        else if (a == "--benchmark_format=csv") out = std::make_unique<benchmark::CSVReporter>();
        else if (a == "--benchmark_format=console") out.reset();
    }
    if (!out)
        out = std::make_unique<benchmark::ConsoleReporter>(
            isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    keepStdoutForTheReport();
    AgainstBestCore reporter(std::move(out));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
