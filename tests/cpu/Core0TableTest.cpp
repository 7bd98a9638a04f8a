// The 68000 decoding tables as the Core 0 builder leaves them.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ruzar;
using varko::cputest::TestHost;

namespace {

// One core for the whole file: the tables do not change after construction.
const TestHost& cpu() {
    // The host is built on the first call, so no table work runs during static initialisation;
    // later calls return the same const object.
    static const TestHost host;
    return host;
}

// Compares handler pointers, not info records. 0x4AFC is the reference word, so the answer holds
// only while that word itself is bound to the illegal handler; DefaultsLineAAndLineF checks its
// record.
bool isIllegal(u16 op) { return cpu().execTable[op] == cpu().execTable[0x4AFC]; }

} // namespace

TEST(Core0Table, DefaultsLineAAndLineF) {
    struct Case { u16 op; InstrInfo info; };
    const Case cases[] = {
        { 0x4AFC, { ILLEGAL, MODE_IP, 0 } }, { 0xD03D, { ILLEGAL, MODE_IP, 0 } },
        { 0x7100, { ILLEGAL, MODE_IP, 0 } }, { 0xA000, { LINE_A, MODE_IP, 0 } },
        { 0xAFFF, { LINE_A, MODE_IP, 0 } }, { 0xF000, { LINE_F, MODE_IP, 0 } },
        { 0xF200, { LINE_F, MODE_IP, 0 } }, { 0xFFFF, { LINE_F, MODE_IP, 0 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpu().getInstrInfo(c.op), c.info) << std::hex << c.op;
        EXPECT_EQ(cpu().loopTable[c.op], nullptr);
    }
    EXPECT_TRUE(isIllegal(0xD03D));
    EXPECT_EQ(cpu().execTable[0xA000], cpu().execTable[0xAFFF]);
    EXPECT_NE(cpu().execTable[0xA000], cpu().execTable[0xF000]);
    EXPECT_EQ(cpu().dasmTable[0x4AFC], cpu().dasmTable[0xD03D]);
}

TEST(Core0Table, ConditionAndRegisterFields) {
    struct Case { u16 op; InstrInfo info; };
    const Case cases[] = {
        { 0xC108, { ABCD, MODE_PD, 1 } },   // ABCD -(A0),-(A0)
        { 0x6700, { BEQ, MODE_IP, 2 } },
        { 0x57C8, { DBEQ, MODE_IP, 2 } },
        { 0x51C0, { SF, MODE_DN, 1 } },
        { 0xD010, { ADD, MODE_AI, 1 } },
        { 0xDE17, { ADD, MODE_AI, 1 } },
    };
    for (const Case& c : cases) EXPECT_EQ(cpu().getInstrInfo(c.op), c.info) << std::hex << c.op;
    // The comparisons above go by enumerator name and would still pass if Instr were renumbered;
    // these three fix the numeric values, so inserting an enumerator ahead of them fails here.
    EXPECT_EQ(cpu().getInstrInfo(0x6700).instr, 14u);
    EXPECT_EQ(cpu().getInstrInfo(0x57C8).instr, 40u);
    EXPECT_EQ(cpu().getInstrInfo(0x51C0).instr, 116u);
    // Opcodes that differ only in register fields share every entry.
    EXPECT_EQ(cpu().execTable[0xD010], cpu().execTable[0xDE17]);
    EXPECT_EQ(cpu().dasmTable[0xD010], cpu().dasmTable[0xDE17]);
}

TEST(Core0Table, CountsByLine) {
    const int kIllegalByLine[16] = { 1108, 1446, 558, 558, 2139, 512, 0, 2048,
                                     840, 328, 0, 328, 648, 328, 688, 0 };
    // The 68010 loop twins the 68000 builder stores beside its handlers.
    const int kLoopByLine[16] = { 0, 768, 960, 960, 384, 128, 0, 0,
                                  1216, 1728, 0, 1728, 1216, 1728, 192, 0 };
    int illegal[16] = {}, loops[16] = {};
    std::set<ExecFn> exec, loop;
    std::set<DasmFn> dasm;
    int decoded = 0, looped = 0;
    // op is wider than 16 bits because a u16 counter would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (u32 op = 0; op <= 0xFFFF; op++) {
        if (isIllegal(u16(op))) illegal[op >> 12]++; else decoded++;
        exec.insert(cpu().execTable[op]);
        dasm.insert(cpu().dasmTable[op]);
        if (cpu().loopTable[op]) {
            loops[op >> 12]++;
            looped++;
            loop.insert(cpu().loopTable[op]);
        }
    }
    for (int line = 0; line < 16; line++) {
        EXPECT_EQ(illegal[line], kIllegalByLine[line]) << "line " << std::hex << line;
        EXPECT_EQ(loops[line], kLoopByLine[line]) << "line " << std::hex << line;
    }
    EXPECT_EQ(decoded, 54007);
    // The sets drop repeats, so these are numbers of distinct functions, with the illegal, line A
    // and line F handlers among them.
    EXPECT_EQ(exec.size(), 1528u);
    EXPECT_EQ(dasm.size(), 1528u);
    EXPECT_EQ(looped, 11008);
    EXPECT_EQ(loop.size(), 249u);
}

TEST(Core0Table, ExecDasmAndInfoAgree) {
    // One handler instance carries one (Instr, Mode, Size): equal exec entries imply equal
    // info records and equal dasm entries.
    std::map<ExecFn, u32> first;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        // emplace keeps an existing entry, so it->second is the first word seen with this handler.
        // Comparing each later word with that one is enough, since equality carries over to the
        // whole group.
        auto [it, fresh] = first.emplace(cpu().execTable[op], op);
        if (fresh) continue;
        u16 other = u16(it->second);
        ASSERT_EQ(cpu().getInstrInfo(u16(op)), cpu().getInstrInfo(other)) << std::hex << op;
        ASSERT_EQ(cpu().dasmTable[op], cpu().dasmTable[other]) << std::hex << op;
    }
}
