/*
 * Checks SymbolTable by loading a real program file, altered copies of it and small text lists,
 * then looking up names by address and addresses by name. The fixture reads the program named by
 * VARKO_SYMBOL_PROGRAM into memory before each test, and the tests patch or truncate copies of
 * those bytes, write them to a scratch directory and load the result. Several tests load a good
 * table first, so a later refused load can be shown to leave it as it was.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Symbols.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {
// A file that can't be opened yields an empty vector, which the size assertion in SetUp then
// catches.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Symbols : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so different tests don't share or delete each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("varko-symbols-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        program_ = readFile(VARKO_SYMBOL_PROGRAM);
        // The tests patch longs at offsets 2 and 14 without bounds checks. A fatal failure here
        // keeps the test body from running on a shorter buffer.
        ASSERT_GT(program_.size(), 28u);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const std::string p = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are flushed
        // before a caller loads the path.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return p;
    }
    std::string writeText(const std::string& name, const std::string& text) {
        return write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    // Stores the high byte first: 0x00012000 becomes 00 01 20 00.
    static void putLong(std::vector<unsigned char>& b, size_t at, u32 v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = u8(v >> (24 - 8 * k));
    }
    static u32 getLong(const std::vector<unsigned char>& b, size_t at) {
        // Each shifted byte is widened to u32 first, since a byte of 0x80 or more shifted by 24
        // would not fit a signed int.
        return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
    }

    fs::path dir_;
    std::vector<unsigned char> program_;
};

TEST_F(Symbols, ProgramSymbolsAreRelocatedToTheLoadAddress) {
    SymbolTable t;
    ASSERT_TRUE(t.load(VARKO_SYMBOL_PROGRAM, 0x012000));
    ASSERT_EQ(t.syms.size(), 4u);
    u32 off = 99;
    // An address between symbols resolves to the nearest one below: main is at 0x012020, so
    // 0x012024 gives offset 4.
    EXPECT_EQ(t.nameFor(0x012024, &off), "main");
    EXPECT_EQ(off, 4u);
    EXPECT_EQ(t.nameFor(0x012000), "_start");
    EXPECT_EQ(t.nameFor(0x012030), "verylong_routine_name");
    off = 99;
    // Below the first symbol there is no name, and the offset must keep its preset 99.
    EXPECT_EQ(t.nameFor(0x011FFF, &off), "");
    EXPECT_EQ(off, 99u);
    u32 a = 0;
    EXPECT_TRUE(t.lookup("MAIN", a));
    EXPECT_EQ(a, 0x012020u);
    EXPECT_TRUE(t.lookup("stack", a));
    EXPECT_EQ(a, 0x012032u);
    // The first eight characters of a long name must not match on their own.
    EXPECT_FALSE(t.lookup("verylong", a));
}

TEST_F(Symbols, RefusedProgramsLeaveTheTableAndSayWhy) {
    const size_t symStart = 28 + getLong(program_, 2) + getLong(program_, 6);
    // A cut of 0 keeps the full length; line is text the error message must contain.
    struct Case { const char* name; size_t cut; u32 textSize; u32 symSize; const char* line; };
    const u32 realSym = getLong(program_, 14);
    const Case kCases[] = {
        {"cut inside the table", symStart + 20, getLong(program_, 2), realSym, "past the end of the file"},
        {"table size beyond the file", 0, getLong(program_, 2), realSym + 28, "past the end of the file"},
        // 32-bit sums would wrap this back to a start inside the file.
        {"sizes wrapping 32 bits", 0, 0xFFFFFFF0u, realSym, "overflow 32 bits"},
        {"header only", 28, getLong(program_, 2), realSym, "past the end of the file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = program_;
        if (c.cut) bytes.resize(c.cut);
        // In the wrapping case 28 + 0xFFFFFFF0 is 0x10000000C, which 32 bits would reduce to 12.
        putLong(bytes, 2, c.textSize);
        putLong(bytes, 14, c.symSize);
        const std::string p = write("bad.prg", bytes);
        SymbolTable t;
        // Loaded at base 0, so main stays at 0x20; the refused load uses 0x1000 and must not shift
        // it.
        ASSERT_TRUE(t.load(VARKO_SYMBOL_PROGRAM, 0));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(t.load(p, 0x1000));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[symbols]"), std::string::npos) << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(t.syms.size(), 4u);
        EXPECT_EQ(t.nameFor(0x20), "main");
    }
}

TEST_F(Symbols, ProgramWithoutSymbolsEmptiesTheTable) {
    std::vector<unsigned char> bytes = program_;
    putLong(bytes, 14, 0);
    SymbolTable t;
    ASSERT_TRUE(t.load(VARKO_SYMBOL_PROGRAM, 0));
    // A symbol size of zero counts as success and clears the four earlier symbols, unlike a
    // refused load.
    EXPECT_TRUE(t.load(write("nosyms.prg", bytes), 0));
    EXPECT_TRUE(t.syms.empty());
    // A long-name record at the very end has no continuation: its 8 characters stand alone.
    bytes = program_;
    // Records are 14 bytes, so this keeps three and drops the one holding the rest of the long
    // name.
    putLong(bytes, 14, 3 * 14);
    EXPECT_TRUE(t.load(write("short.prg", bytes), 0));
    EXPECT_EQ(t.nameFor(0x30), "verylong");
}

TEST_F(Symbols, TextListsNameAddressesAsListed) {
    const std::string p = writeText("list.sym",
                                    "# comment line\r\n"
                                    "00FC0030 T _reset\r\n"
                                    "FC0030\n"
                                    "0x00FC0100 _vbl\n"
                                    "; another comment 00000000 x\n"
                                    "1FC0200 main_loop\n"
                                    "zz nothing\n"
                                    "100 Name\n"
                                    "200 NAME\n");
    SymbolTable t;
    ASSERT_TRUE(t.load(p, 0x5000));   // no base for lists
    // Five lines count: comments, the address without a name and the non-hex line are skipped,
    // while Name and NAME are both kept.
    EXPECT_EQ(t.syms.size(), 5u);
    u32 a = 0;
    EXPECT_TRUE(t.lookup("_reset", a));
    EXPECT_EQ(a, 0xFC0030u);
    EXPECT_TRUE(t.lookup("_VBL", a));
    EXPECT_EQ(a, 0xFC0100u);
    EXPECT_TRUE(t.lookup("main_loop", a));
    // Listed as 1FC0200: only the low 24 bits of an address are kept.
    EXPECT_EQ(a, 0xFC0200u);
    EXPECT_TRUE(t.lookup("name", a));
    // Lookup ignores case, so Name and NAME both match; the one at 0x100 wins over 0x200.
    EXPECT_EQ(a, 0x100u);
    u32 off = 0;
    EXPECT_EQ(t.nameFor(0xFC0104, &off), "_vbl");
    EXPECT_EQ(off, 4u);

    // A list that yields no symbols is a failure, and the five loaded before must survive it.
    EXPECT_FALSE(t.load(writeText("empty.sym", "# nothing\nFC0030\n"), 0));
    EXPECT_FALSE(t.load((dir_ / "missing.sym").string(), 0));
    EXPECT_EQ(t.syms.size(), 5u);
}
}  // namespace

// A FIFO or a device would block or read without end; a text list is capped at 64 MiB.
TEST_F(Symbols, OnlyRegularFilesOfBoundedSizeAreRead) {
    SymbolTable t;
    ASSERT_TRUE(t.load(writeText("keep.sym", "00FC0030 keep\n"), 0));
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = writeText("big.sym", "00FC0030 big\n");
    // Extends the short list to one byte over the limit, without writing that much text.
    fs::resize_file(big, SymbolTable::kMaxSymbolTable + 1);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(t.load(path, 0));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[symbols] " + path + ": not a regular file, symbols not loaded\n");
    }
    testing::internal::CaptureStderr();
    // Calls the text loader directly, so the size limit is checked there and not only through
    // load.
    EXPECT_FALSE(t.loadSymText(big));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[symbols] " + big + ": symbol list larger than 64 MiB, symbols not loaded\n");
    u32 a = 0;
    // The first table must outlast all three refusals.
    EXPECT_TRUE(t.lookup("keep", a));
}
