// Every opcode word with a set of extension-word patterns, in every syntax and in the widest
// number formats: each line fits the line bound, and the reported length is plausible.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace varko::dasmtest {
namespace {

using namespace ruzar;

// Brief words, all-ones words and full-format index words with long base and outer
// displacements of -$80000000, the widest operand there is.
const std::vector<std::vector<u16>> kPatterns = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF },
    { 0x1234, 0x5678, 0x0ABC, 0x0DEF, 0x0246, 0x1357, 0x2468, 0x0ACE, 0x0BDF, 0x0123 },
    { 0x0F33, 0x8000, 0, 0x8000, 0, 0x0F33, 0x8000, 0, 0x8000, 0 },
    { 0xFF33, 0x8000, 0, 0x8000, 0, 0xFF33, 0x8000, 0, 0x8000, 0 },
};

const DasmNumberFormat kFormats[] = {
    { "$", 16, false, false },
    { "0x0x", 16, true, false },
    { "0x0x", 10, false, true },
};

struct Widest {
    std::size_t line = 0;
    int length = 0;
};

// Disassembles the words of the table that accept sweeps in every format, pattern and
// syntax, with guard bytes behind the line bound.
void sweep(DasmRig& rig, const std::vector<u16>& ops, Widest& widest) {
    constexpr u32 kAt = 0x1000;
    constexpr int kGuard = 64;
    char buf[kDasmLineMax + kGuard];
    for (const DasmNumberFormat& fmt : kFormats) {
        rig.host.setNumberFormat(rig.host.instrStyle, fmt);
        for (const auto& pattern : kPatterns) {
            for (std::size_t i = 0; i < pattern.size(); i++) rig.host.poke16(kAt + 2 + u32(2 * i), pattern[i]);
            for (u16 op : ops) {
                rig.host.poke16(kAt, op);
                for (Syntax s : { Motorola, MotorolaMit, Gnu, GnuMit, MotorolaCompat }) {
                    rig.host.setDasmSyntax(s);
                    std::memset(buf + kDasmLineMax, '#', kGuard);
                    const int length = rig.host.disassemble(buf, kAt);
                    const std::size_t n = std::strlen(buf);
                    widest.line = std::max(widest.line, n);
                    widest.length = std::max(widest.length, length);
                    ASSERT_LT(n, std::size_t(kDasmLineMax)) << std::hex << op << " " << buf;
                    ASSERT_TRUE(length >= 2 && length <= 22 && length % 2 == 0) << std::hex << op;
                    for (int g = 0; g < kGuard; g++) ASSERT_EQ(buf[kDasmLineMax + g], '#') << std::hex << op;
                }
            }
        }
    }
}

TEST(DasmSweep, EveryLineFitsTheBound) {
    DasmRig rig;
    std::vector<u16> ops(65536);
    for (u32 op = 0; op < 65536; op++) ops[op] = u16(op);
    Widest w;
    sweep(rig, ops, w);
    // The widest line of the program's format: two full-format operands of a MOVE.L.
    EXPECT_EQ(w.length, 22);
    EXPECT_GE(w.line, 87u);
    RecordProperty("longest", int(w.line));
}

TEST(DasmSweep, LaterModelsLinesFitTheBound) {
    // The 68030 with its MMU and coprocessor interface, then the 68040 with its FPU.
    for (Model m : { M68030, M68040 }) {
        DasmRig rig;
        const std::vector<DasmFn> base(rig.host.dasmTable, rig.host.dasmTable + 65536);
        rig.models(m, m);
        std::vector<u16> added;
        for (u32 op = 0; op < 65536; op++)
            if (rig.host.dasmTable[op] != base[op]) added.push_back(u16(op));
        Widest w;
        sweep(rig, added, w);
        EXPECT_LE(w.length, 22);
        RecordProperty(m == M68030 ? "longest68030" : "longest68040", int(w.line));
    }
}

}  // namespace
}  // namespace varko::dasmtest
