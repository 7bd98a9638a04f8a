// The cpu_vectors runner end to end: vector files recorded from the core itself, some of them
// altered, must be reported as passed, failed or known, with the must-pass exit code.
#include "tests/cpu/TestHost.h"
#include "tests/cpu/vectors/VectorWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_NE(out_.find("1 known disagreements (1 of them only the address-error frame order)"),
              std::string::npos) << out_;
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

}  // namespace
