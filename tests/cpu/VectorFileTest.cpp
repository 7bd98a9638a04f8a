/*
 * Round-trips small vector files: tests are built with VectorWriter, written to the temp
 * directory, loaded back with VectorFile and compared field by field. The same bytes, cut short or
 * patched, then check that a damaged file is refused as a whole. Two further tests cover the split
 * of a disagreement line into vector name and reason, and a shared vector group that is skipped
 * when its file is absent. Loading comes first in each file test, since states, memory and bus
 * cycles are read through the loaded VectorFile.
 */
#include "tests/cpu/vectors/VectorFile.h"
#include "tests/cpu/vectors/VectorWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "tests/TestPaths.h"

using namespace varko::cpuvectors;
namespace fs = std::filesystem;

namespace {

// The caller owns the file behind the returned path and has to remove it.
std::string writeFile(const std::vector<unsigned char>& bytes, const char* name) {
    // Per process: other build trees may run the same test at the same time.
    std::string path =
        (fs::temp_directory_path() / (std::to_string(getpid()) + "." + name)).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Registers numbered base, base + 1, ... in file order.
WriterState numbered(std::uint32_t base) {
    WriterState s;
    // This order fixes the expected numbers: with base 100, usp is 115, ssp 116, sr 117, pc 118,
    // ird 119 and irc 120.
    std::uint32_t* regs[] = {&s.usp, &s.ssp, &s.sr, &s.pc, &s.ird, &s.irc};
    for (int i = 0; i < 8; ++i) s.d[i] = base + i;
    // Seven registers only: A7 has no slot of its own, the state carries usp and ssp instead.
    for (int i = 0; i < 7; ++i) s.a[i] = base + 8 + i;
    for (int i = 0; i < 6; ++i) *regs[i] = base + 15 + i;
    return s;
}

std::vector<unsigned char> twoTests() {
    VectorWriter w;
    WriterState init = numbered(100), fin = numbered(200);
    init.mem = {{0x1000, 0x4E71}};
    // One word before and two after, so a reader that mixed up the two memory lists would show a
    // wrong size.
    fin.mem = {{0x1000, 0x4E71}, {0x2000, 0xABCD}};
    // An idle step of 2 cycles, then a 4-cycle byte read on the lower data strobe; together they
    // make the 6 cycles given to each test.
    const std::vector<WriterBus> bus = {{0, 2}, {2, 4, 6, 0x1002, 0xAB, false, true}};
    w.test("000 NOP 4e71", init, fin, 6, bus);
    w.test("001 ANDItoCCR # 023c", init, fin, 6, bus);
    return w.bytes();
}

TEST(VectorFile, ReadsStatesMemoryAndBusCycles) {
    VectorFile f;
    std::string error;
    std::string path = writeFile(twoTests(), "varko_vectors_ok.bin");
    bool loaded = f.load(path, error);
    // Removed before the assertion, which would leave the function on a failed load and the file
    // behind.
    fs::remove(path);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(f.tests().size(), 2u);
    // The second test, because it is only found if the first record's size was followed correctly.
    const Vector& v = f.tests()[1];
    EXPECT_EQ(v.name, "001 ANDItoCCR # 023c");
    EXPECT_EQ(v.initial.d[0], 100u);
    EXPECT_EQ(v.initial.a[6], 114u);
    EXPECT_EQ(v.initial.usp, 115u);
    EXPECT_EQ(v.initial.ssp, 116u);
    EXPECT_EQ(v.initial.sr, 117u);
    EXPECT_EQ(v.initial.pc, 118u);
    EXPECT_EQ(v.initial.ird, 119u);
    EXPECT_EQ(v.final.irc, 220u);
    ASSERT_EQ(f.memory(v.final).size(), 2u);
    EXPECT_EQ(f.memory(v.final)[1].addr, 0x2000u);
    EXPECT_EQ(f.memory(v.final)[1].value, 0xABCD);
    EXPECT_EQ(v.cycles, 6u);
    auto bus = f.bus(v);
    ASSERT_EQ(bus.size(), 2u);
    EXPECT_EQ(bus[0].kind, kIdle);
    EXPECT_EQ(bus[0].cycles, 2u);
    EXPECT_EQ(bus[1].kind, kRead);
    EXPECT_EQ(bus[1].fc, 6u);
    EXPECT_EQ(bus[1].addr, 0x1002u);
    EXPECT_FALSE(bus[1].uds);
    EXPECT_TRUE(bus[1].lds);
}

TEST(VectorFile, RefusesDamagedFiles) {
    auto good = twoTests();
    auto truncated = good;
    // The first record is still whole here, yet the loop below expects no tests at all.
    truncated.resize(good.size() - 3);
    auto badMagic = good;
    badMagic[0] ^= 1;
    auto hugeCount = good;
    hugeCount[7] = 0x7F;
    auto badBlockSize = good;
    badBlockSize[8] = 0xFF;   // first record claims more bytes than the file has
    badBlockSize[9] = 0xFF;
    const std::pair<std::vector<unsigned char>, const char*> kCases[] = {
        {truncated, "truncated"}, {badMagic, "bad magic"}, {hugeCount, "huge count"},
        {badBlockSize, "bad block size"}};
    for (const auto& [bytes, what] : kCases) {
        VectorFile f;
        std::string error;
        std::string path = writeFile(bytes, "varko_vectors_bad.bin");
        EXPECT_FALSE(f.load(path, error)) << what;
        fs::remove(path);
        EXPECT_FALSE(error.empty()) << what;
        EXPECT_TRUE(f.tests().empty()) << what;
    }
    VectorFile f;
    std::string error;
    EXPECT_FALSE(f.load("/nonexistent/varko.json.bin", error));
}

TEST(VectorFile, SplitsDisagreementLinesAfterTheOpcode) {
    struct Case { const char* line; bool ok; const char* name; };
    const Case kCases[] = {
        {"001 NOP 4e71 # timing of the vector", true, "001 NOP 4e71"},
        {"000 ANDItoCCR # 023c # doubtful vector", true, "000 ANDItoCCR # 023c"},
        {"076 ADD.b #, D6 dc3c # x", true, "076 ADD.b #, D6 dc3c"},
        {"001 NOP 4e71", false, ""},
        {"001 NOP 4e71 #   ", false, ""},
        {"# just a comment", false, ""},
    };
    for (const Case& c : kCases) {
        std::string name;
        EXPECT_EQ(splitDisagreement(c.line, name), c.ok) << c.line;
        // On a refused line the content of name is left open.
        if (c.ok) {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(VectorFile, ReadsTheSharedLineAGroup) {
    std::string path = std::string(VARKO_VECTORS_DIR) + "/ILLEGAL_LINEA.json.bin";
    // The vectors are optional, so a checkout without them skips instead of failing.
    if (!fs::exists(path)) GTEST_SKIP() << "no vectors at " << path;
    VectorFile f;
    std::string error;
    ASSERT_TRUE(f.load(path, error)) << error;
    ASSERT_EQ(f.tests().size(), 2000u);
    EXPECT_EQ(f.tests()[0].name, "000 ILLEGAL_LINEA aff1");
    // The same 34 cycles that TestHostTest expects of a LINE-A exception.
    EXPECT_EQ(f.tests()[0].cycles, 34u);
}

}  // namespace
