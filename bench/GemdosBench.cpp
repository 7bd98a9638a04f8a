// The host-folder drive's calls in a folder of 100,000 files, once the folder is listed: Fcreate
// of a new name, Fopen of a missing one, Frename and Fdelete, each as the stub hands it over.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "machine/Machine.h"

namespace {
namespace fs = std::filesystem;
constexpr u32 kStack = 0x10000, kNames = 0x20000;
constexpr int kFiles = 100000;

// The folder, made once for all the benchmarks, and a machine with it mounted as C:.
struct BigFolder {
    fs::path dir;
    std::unique_ptr<Machine> m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    bool ok = false;
    int serial = 0;

    BigFolder() {
        std::string t = (fs::temp_directory_path() / "varko-bench-gemdos-XXXXXX").string();
        dir = mkdtemp(t.data());
        char name[40];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "file_with_a_long_name_%06d.txt", i);
            std::FILE* f = std::fopen((dir / name).c_str(), "wb");
            if (!f) return;
            std::fclose(f);
        }
        ok = m->gemdosHd.setDirectory(dir.string());
        call(0x3D, {{name_("FILE_W~1.TXT"), 4}, {0, 2}});   // lists the folder
        call(0x3E, {{64, 2}});
    }
    ~BigFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    u32 name_(const std::string& s, u32 at = kNames) {
        for (std::size_t i = 0; i <= s.size(); ++i) m->bus.ram[at + i] = i < s.size() ? u8(s[i]) : 0;
        return at;
    }
    // One GEMDOS call as the stub's call word hands it over: a supervisor caller's frame with the
    // function number and its arguments above it. D0 afterwards.
    i32 call(u16 f, std::initializer_list<std::pair<u32, int>> args) {
        std::vector<u8> frame = {0x27, 0x00, 0, 0, 0, 0, u8(f >> 8), u8(f)};
        for (auto [v, n] : args)
            for (int i = n - 1; i >= 0; --i) frame.push_back(u8(v >> (8 * i)));
        std::copy(frame.begin(), frame.end(), m->bus.ram.begin() + kStack);
        m->cpu.setSr(0x2700);
        m->cpu.setReg(15, kStack);
        m->gemdosHd.handleOpcode(0x0008);
        return i32(m->cpu.reg(0));
    }
};

BigFolder& folder() {
    static BigFolder f;
    return f;
}

void BM_GemdosCreateNew(benchmark::State& state) {
    BigFolder& b = folder();
    if (!b.ok) return state.SkipWithError("folder not made");
    char name[16];
    for (auto _ : state) {
        std::snprintf(name, sizeof name, "N%07d.TXT", b.serial++);
        const u32 at = b.name_(name);
        if (b.call(0x3C, {{at, 4}, {0, 2}}) != 64) return state.SkipWithError("Fcreate failed");
        b.call(0x3E, {{64, 2}});
        state.PauseTiming();
        b.call(0x41, {{at, 4}});
        state.ResumeTiming();
    }
}

void BM_GemdosOpenMissing(benchmark::State& state) {
    BigFolder& b = folder();
    if (!b.ok) return state.SkipWithError("folder not made");
    const u32 at = b.name_("MISSING.TXT");
    for (auto _ : state)
        if (b.call(0x3D, {{at, 4}, {0, 2}}) != -33) return state.SkipWithError("Fopen found a missing name");
}

void BM_GemdosRename(benchmark::State& state) {
    BigFolder& b = folder();
    if (!b.ok) return state.SkipWithError("folder not made");
    const u32 a = b.name_("RENAME_A.TXT", kNames), z = b.name_("RENAME_Z.TXT", kNames + 0x40);
    b.call(0x41, {{z, 4}});
    b.call(0x3C, {{a, 4}, {0, 2}});
    b.call(0x3E, {{64, 2}});
    bool there = false;
    for (auto _ : state) {
        if (const i32 r = b.call(0x56, {{0, 2}, {there ? z : a, 4}, {there ? a : z, 4}}); r != 0)
            return state.SkipWithError(("Frename failed: " + std::to_string(r)).c_str());
        there = !there;
    }
}

void BM_GemdosDeleteAndCreate(benchmark::State& state) {
    BigFolder& b = folder();
    if (!b.ok) return state.SkipWithError("folder not made");
    const u32 at = b.name_("AGAIN.TXT");
    for (auto _ : state) {
        if (b.call(0x3C, {{at, 4}, {0, 2}}) != 64) return state.SkipWithError("Fcreate failed");
        b.call(0x3E, {{64, 2}});
        if (b.call(0x41, {{at, 4}}) != 0) return state.SkipWithError("Fdelete failed");
    }
}
}  // namespace

BENCHMARK(BM_GemdosCreateNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GemdosOpenMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GemdosRename)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GemdosDeleteAndCreate)->Unit(benchmark::kMicrosecond);
