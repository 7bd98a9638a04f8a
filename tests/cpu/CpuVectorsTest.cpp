// The cpu_vectors runner end to end: vector files recorded from the core itself, some of them
// altered, must be reported as passed, failed or known, with the must-pass exit code.
#include "tests/cpu/TestHost.h"
#include "tests/cpu/vectors/VectorFile.h"
#include "tests/cpu/vectors/VectorWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <array>
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/TestPaths.h"

using namespace varko::cputest;
using namespace varko::cpuvectors;
namespace fs = std::filesystem;

namespace {

struct Recorded {
    WriterState initial, final;
    u32 cycles;
    std::vector<WriterBus> bus;
};

// Runs a LINE-A opcode on the test host and writes down what it did in the vectors' terms.
// With an odd LINE-A vector the core takes an address error; the vector then shows the refused
// access and the frame in the vectors' own order (PC low, SR, PC high, IR, fault low, access
// word, fault high).
Recorded recordLineA(u32 handler) {
    TestHost h;
    h.logSyncs = false;
    Recorded r;
    r.initial.mem = {{0x1000, 0xA000}, {0x1002, 0x4E71}, {0x28, u16(handler >> 16)},
                     {0x2A, u16(handler)}, {0x0C, 0}, {0x0E, 0x3000}, {0x3000, 0x4E71},
                     {0x3002, 0x4E71}, {0x2000, 0x4E71}, {0x2002, 0x4E71}};
    for (auto [a, v] : r.initial.mem) h.poke16(a, v);
    for (int i = 0; i < 8; ++i) r.initial.d[i] = h.reg.d[i] = 0x11111111u * u32(i);
    h.startAt(0x1000);
    h.setSupervisorState(0x2700, 0x8000);
    r.initial.ssp = 0x8000;
    r.initial.sr = 0x2700;
    r.initial.pc = 0x1004;
    r.initial.ird = 0xA000;
    r.initial.irc = 0x4E71;

    h.execute();

    r.final = r.initial;
    for (int i = 0; i < 8; ++i) r.final.d[i] = h.reg.d[i];
    r.final.ssp = h.reg.a[7];
    r.final.sr = h.getSR();
    r.final.pc = h.reg.pc + 4;
    r.final.ird = h.ird;
    r.final.irc = h.irc;
    for (auto& [a, v] : r.final.mem) v = h.peek16(a);
    for (const BusAccess& b : h.busLog)
        if (b.write) r.final.mem.push_back({b.addr, h.peek16(b.addr)});
    r.cycles = u32(h.clock);
    bool odd = handler & 1;
    for (std::size_t i = 0; i < h.busLog.size(); ++i) {
        const BusAccess& b = h.busLog[i];
        if (odd && i == 5) r.bus.push_back({4, 4, 6, handler & ~1u, 0});
        r.bus.push_back({u8(b.write ? 1 : 2), 4, b.fc, b.addr, b.data});
    }
    if (odd) std::swap(r.bus[7], r.bus[8]), std::swap(r.bus[11], r.bus[12]);
    return r;
}

class CpuVectorsRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Per process: other build trees may run the same test at the same time.
        dir_ = fs::temp_directory_path() / ("varko_cpu_vectors_test." + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "v1");
        Recorded good = recordLineA(0x2000);
        VectorWriter g;
        g.test("000 LINEA a000", good.initial, good.final, good.cycles, good.bus);
        ASSERT_TRUE(g.save((dir_ / "v1/GOOD.json.bin").string()));

        Recorded bad = good;
        bad.final.d[3] ^= 1;
        VectorWriter b;
        b.test("000 LINEA BAD a000", bad.initial, bad.final, bad.cycles, bad.bus);
        ASSERT_TRUE(b.save((dir_ / "v1/BAD.json.bin").string()));

        Recorded frame = recordLineA(0x2001);
        Recorded frameBad = frame;
        frameBad.bus[7].data ^= 0x10;   // the SR word of the frame
        VectorWriter f;
        f.test("000 FRAME a000", frame.initial, frame.final, frame.cycles, frame.bus);
        f.test("001 FRAME a000", frameBad.initial, frameBad.final, frameBad.cycles, frameBad.bus);
        ASSERT_TRUE(f.save((dir_ / "v1/FRAME.json.bin").string()));
        std::ofstream((dir_ / "empty.txt").string()) << "# nothing known\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs cpu_vectors on the test directory; returns the exit code, output in out_.
    int run(const std::string& args, const char* mustPass = nullptr, const char* known = nullptr) {
        std::string cmd = std::string(CPU_VECTORS_EXE) + " --dir " + (dir_ / "v1").string();
        cmd += " --known " + (dir_ / "known.txt").string();
        std::ofstream((dir_ / "known.txt").string()) << (known ? known : "");
        if (mustPass) {
            std::ofstream((dir_ / "must.txt").string()) << mustPass;
            cmd += " --must-pass " + (dir_ / "must.txt").string();
        }
        cmd += " " + args + " >" + (dir_ / "out.txt").string() + " 2>&1";
        int status = std::system(cmd.c_str());
        std::ifstream in((dir_ / "out.txt").string());
        std::stringstream ss;
        ss << in.rdbuf();
        out_ = ss.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string out_;
};

TEST_F(CpuVectorsRun, ReportsEveryGroupAndTheTotals) {
    EXPECT_EQ(run(""), 0) << out_;
    EXPECT_NE(out_.find("000 LINEA BAD a000: D3"), std::string::npos) << out_;
    EXPECT_NE(out_.find("001 FRAME a000: bus#"), std::string::npos) << out_;
    EXPECT_NE(out_.find("FRAME                0       1       1  frame-order 1"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("1 known disagreements (0 by the known-test list)"), std::string::npos)
        << out_;
    EXPECT_TRUE(out_.ends_with("1 passed, 2 failed\n")) << out_;
}

TEST_F(CpuVectorsRun, MustPassFailsOnlyForListedGroupsWithFailures) {
    struct Case { const char* mustPass; const char* known; int exitCode; };
    const Case kCases[] = {
        {"GOOD\n", nullptr, 0},
        {"# comment\nGOOD\nBAD\n", nullptr, 1},
        {"BAD\n", "000 LINEA BAD a000 # recorded disagreement\n", 0},
        {"BAD\n", "000 LINEA BAD a000\n", 1},   // no reason: the line is refused
        {"FRAME\n", nullptr, 1},
        {"FRAME\n", "001 FRAME a000 # frame word\n", 0},
        {"MISSING\n", nullptr, 1},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(run("", c.mustPass, c.known), c.exitCode) << c.mustPass << c.known << out_;
}

TEST_F(CpuVectorsRun, FiltersByGroupLimitAndOpcode) {
    EXPECT_EQ(run("--group BAD --limit 0"), 0);
    EXPECT_TRUE(out_.ends_with("0 passed, 0 failed\n")) << out_;
    EXPECT_EQ(run("--group GOOD --group BAD --select-opcode F000=A000"), 0);
    EXPECT_TRUE(out_.ends_with("1 passed, 1 failed\n")) << out_;
    EXPECT_EQ(run("--select-opcode FFFF=4E71"), 0);
    EXPECT_TRUE(out_.ends_with("0 passed, 0 failed\n")) << out_;
    EXPECT_EQ(run("--select-opcode nonsense"), 2);
    EXPECT_EQ(run("--frobnicate"), 2);
}

// Copies of known tests of the shared vectors, each with one field altered that its class
// does not excuse, must fail; the unaltered copy stays known.
class KnownVectorAltered : public CpuVectorsRun {
protected:
    static WriterState writerState(const VectorFile& file, const CpuState& s) {
        WriterState w;
        std::copy(std::begin(s.d), std::end(s.d), w.d);
        std::copy(std::begin(s.a), std::end(s.a), w.a);
        w.usp = s.usp, w.ssp = s.ssp, w.sr = s.sr, w.pc = s.pc, w.ird = s.ird, w.irc = s.irc;
        for (const MemWord& m : file.memory(s)) w.mem.push_back({m.addr, m.value});
        return w;
    }

    struct Copy {
        std::string name;
        WriterState initial, final;
        u32 cycles;
        std::vector<WriterBus> bus;
    };

    // The first test of the shared group that pick accepts, in the writer's terms.
    static bool firstOf(const std::string& group, bool (*pick)(const VectorFile&, const Vector&),
                        Copy& out) {
        VectorFile file;
        std::string error;
        if (!file.load(std::string(VARKO_VECTORS_DIR) + "/" + group + ".json.bin", error)) return false;
        for (const Vector& v : file.tests()) {
            if (!pick(file, v)) continue;
            out.name = std::string(v.name);
            out.initial = writerState(file, v.initial);
            out.final = writerState(file, v.final);
            out.cycles = v.cycles;
            out.bus.clear();
            for (const BusCycle& b : file.bus(v))
                out.bus.push_back({b.kind, b.cycles, b.fc, b.addr, b.data, b.uds, b.lds});
            return true;
        }
        return false;
    }

    static bool addressError(const VectorFile& file, const Vector& v) {
        for (const BusCycle& b : file.bus(v))
            if (b.kind == kReadAddressError || b.kind == kWriteAddressError) return true;
        return false;
    }

    // The n-th read (from 0) among the bus entries, which also hold idle time.
    static WriterBus& nthRead(Copy& c, int n) {
        for (WriterBus& b : c.bus)
            if (b.kind == kRead && n-- == 0) return b;
        return c.bus.back();
    }

    // Writes the original and its altered copies as the group's file.
    void save(const std::string& group, const Copy& original,
              const std::vector<std::pair<const char*, void (*)(Copy&)>>& alterations) {
        VectorWriter w;
        w.test(original.name, original.initial, original.final, original.cycles, original.bus);
        for (auto [what, alter] : alterations) {
            Copy c = original;
            alter(c);
            w.test(original.name + " " + what, c.initial, c.final, c.cycles, c.bus);
        }
        ASSERT_TRUE(w.save((dir_ / "v1" / (group + ".json.bin")).string()));
    }

    // passed, known and failed of the group's line.
    std::array<long, 3> counts(const std::string& group) {
        auto at = out_.find("\n" + group + " ");
        if (at == std::string::npos) return {-1, -1, -1};
        std::array<long, 3> c{};
        std::sscanf(out_.c_str() + at + 1 + group.size(), "%ld %ld %ld", &c[0], &c[1], &c[2]);
        return c;
    }
};

TEST_F(KnownVectorAltered, FailsOnAnyFieldItsClassDoesNotExcuse) {
    for (const char* g : {"GOOD", "BAD", "FRAME"}) fs::remove(dir_ / "v1" / (std::string(g) + ".json.bin"));
    Copy ccr, jsr, div, move;
    if (!firstOf("ANDItoCCR", [](const VectorFile&, const Vector&) { return true; }, ccr) ||
        !firstOf("JSR", [](const VectorFile& f, const Vector& v) { return !addressError(f, v); }, jsr) ||
        !firstOf("DIVU", [](const VectorFile& f, const Vector& v) {
            return addressError(f, v) && ((v.initial.ird >> 3) & 7) == 3;
        }, div) ||
        !firstOf("MOVEtoCCR", [](const VectorFile& f, const Vector& v) { return !addressError(f, v); }, move))
        GTEST_SKIP() << "no shared vectors at " << VARKO_VECTORS_DIR;

    // The discarded read of ANDI to CCR moves to data space at the next word: its address,
    // the result SR and the data registers are not the class's to change.
    save("ANDItoCCR", ccr, {{"D2", [](Copy& c) { c.final.d[2] ^= 0x100; }},
                            {"SR", [](Copy& c) { c.final.sr ^= 0x01; }},
                            {"bus address", [](Copy& c) { nthRead(c, 1).addr += 4; }}});
    // JSR's push moves before the first fetch at the target: the pushed word in memory is not.
    save("JSR", jsr, {{"memory", [](Copy& c) { c.final.mem.back().second ^= 0x0100; }},
                      {"cycles", [](Copy& c) { c.cycles += 2; }}});
    // A faulting DIVU (An)+ read: An, the frame order and 2 cycles are excused, not the frame's
    // SR word nor a data register.
    save("DIVU", div, {{"frame SR", [](Copy& c) {
                            for (WriterBus& b : c.bus)
                                if (b.kind == kWrite && b.data == (c.initial.sr & 0xFFFF)) {
                                    b.data ^= 0x0004;
                                    break;
                                }
                        }},
                        {"D0", [](Copy& c) { c.final.d[0] += 1; }}});
    save("MOVEtoCCR", move, {{"IRC", [](Copy& c) { c.final.irc ^= 1; }},
                             {"A3", [](Copy& c) { c.final.a[3] ^= 0x10; }}});

    EXPECT_EQ(run("--verbose"), 0) << out_;
    EXPECT_EQ(counts("ANDItoCCR"), (std::array<long, 3>{0, 1, 3})) << out_;
    EXPECT_EQ(counts("JSR"), (std::array<long, 3>{0, 1, 2})) << out_;
    EXPECT_EQ(counts("DIVU"), (std::array<long, 3>{0, 1, 2})) << out_;
    EXPECT_EQ(counts("MOVEtoCCR"), (std::array<long, 3>{0, 1, 2})) << out_;
}

}  // namespace
