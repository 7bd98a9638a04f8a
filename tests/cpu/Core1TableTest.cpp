// The 68010 decoding tables: the 68000's map with 68010-core handlers, the 193 words the 68010
// adds, the loop table, the exec-only form and the 68040 floating-point block.
#include "tests/cpu/TableRig.h"
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

using namespace ruzar;
using namespace varko::cputest;

namespace {

// A core built with the 68000 tables (as constructed) and a copy of them.
struct Rig {
    // Declared before the snapshot because members are initialised in declaration order and m68000
    // reads cpu. The test then rebuilds the tables in cpu, while the snapshot keeps the 68000
    // entries to compare with.
    TestHost cpu;
    const Snapshot m68000{ cpu };
};

} // namespace

TEST(Core1Table, CensusAgainstThe68000Table) {
    // The lookups further down dereference the result of handlerNames().of(), so a binary without
    // symbols has to stop the test here.
    ASSERT_FALSE(handlerNames().empty()) << "no handler symbols in the test binary";
    Rig rig;
    TestHost& cpu = rig.cpu;
    cpu.createJumpTable<C68010>(M68010, true);
    const Census c = checkTables(cpu, C68010, true);
    // On the 68000, 54007 words are off the illegal handler, 8192 of them in lines A and F. That
    // leaves 45815 instructions, and the 193 additions make 46008; the illegal words drop from
    // 11529 to 11336 by the same 193.
    EXPECT_EQ(c.instructions(), 46008);
    EXPECT_EQ(c.illegal, 11336);
    EXPECT_EQ(c.lineA, 4096);
    EXPECT_EQ(c.lineF, 4096);
    EXPECT_EQ(c.loops, 11008);

    // Every word decodes as on the 68000 (same family and record, the same disassembly
    // instance) but the 68010's additions, which the 68000 leaves ILLEGAL.
    std::map<u32, int> added;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        ASSERT_EQ(cpu.loopTable[op], rig.m68000.loop[op]) << std::hex << op;
        const InstrInfo info = cpu.getInstrInfo(u16(op));
        // An equal record means an unchanged word. Its disassembly entry must be the very same
        // function, but its exec entry is compared by family name only, since the 68010 core has
        // handler instances of its own.
        if (info == rig.m68000.info[op]) {
            ASSERT_EQ(cpu.dasmTable[op], rig.m68000.dasm[op]) << std::hex << op;
            ASSERT_EQ(handlerNames().of(cpu.execTable[op])->family,
                      handlerNames().of(rig.m68000.exec[op])->family) << std::hex << op;
            continue;
        }
        // A changed record may only fill a gap: had the word been an instruction on the 68000, the
        // build would have replaced it.
        ASSERT_EQ(rig.m68000.info[op].instr, u32(ILLEGAL)) << std::hex << op;
        added[info.instr]++;
    }
    // The counts add up to 193. MOVES has 126 because 42 memory modes come in three sizes; CMPI
    // gains 6 from two PC-relative modes in three sizes.
    const std::map<u32, int> expected = { { CMPI, 6 }, { MOVEFCCR, 50 }, { BKPT, 8 },
                                          { MOVEC, 2 }, { MOVES, 126 }, { RTD, 1 } };
    EXPECT_EQ(added, expected);
}

TEST(Core1Table, AddedWordsAndTheirNeighbours) {
    struct Case { u16 op; const char* family; InstrInfo info; };
    // Words on both sides of a block's edge catch a range that is off by one: 0x4847 is still SWAP
    // while 0x484F is the last BKPT, and 0x4E79 and 0x4E7C enclose the two MOVEC words.
    const Case cases[] = {
        { 0x0E10, "Moves", { MOVES, MODE_AI, 1 } },      // the first MOVES word
        { 0x0EB9, "Moves", { MOVES, MODE_AL, 4 } },      // the last
        { 0x0E00, "Illegal", { ILLEGAL, MODE_IP, 0 } },  // MOVES with Dn
        { 0x0E3A, "Illegal", { ILLEGAL, MODE_IP, 0 } },  // with d16(PC)
        { 0x0EC0, "Illegal", { ILLEGAL, MODE_IP, 0 } },  // size 11
        { 0x42C7, "MoveCcrRg", { MOVEFCCR, MODE_DN, 2 } },
        { 0x42F9, "MoveCcrEa", { MOVEFCCR, MODE_AL, 2 } },
        { 0x42C8, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x484F, "Bkpt", { BKPT, MODE_IP, 4 } },
        { 0x4847, "Swap", { SWAP, MODE_DN, 2 } },
        { 0x4E74, "Rtd", { RTD, MODE_IP, 4 } },
        { 0x4E7A, "MovecRcRx", { MOVEC, MODE_IP, 4 } },
        { 0x4E7B, "MovecRxRc", { MOVEC, MODE_IP, 4 } },
        { 0x4E79, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4E7C, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0C3A, "CmpiEa", { CMPI, MODE_DIPC, 1 } },
        { 0x0CBB, "CmpiEa", { CMPI, MODE_IXPC, 4 } },
        { 0x0C3C, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x003A, "Illegal", { ILLEGAL, MODE_IP, 0 } },  // ORI keeps no PC-relative form
    };
    TestHost cpu;
    cpu.createJumpTable<C68010>(M68010, true);
    for (const Case& c : cases) {
        auto exec = handlerNames().of(cpu.execTable[c.op]);
        ASSERT_TRUE(exec) << std::hex << c.op;
        EXPECT_EQ(exec->family, c.family) << std::hex << c.op;
        EXPECT_EQ(cpu.getInstrInfo(c.op), c.info) << std::hex << c.op;
        EXPECT_EQ(cpu.loopTable[c.op], nullptr) << std::hex << c.op;
    }
}

TEST(Core1Table, ExecOnlyFormKeepsDasmAndMatchesTheFullForm) {
    TestHost cpu;
    cpu.createJumpTable<C68010>(M68010, true);
    const Snapshot full(cpu);
    // Without this step the entries of the full build would still be in place, and the comparisons
    // below would pass even if the exec-only build wrote nothing. The last loop expects
    // sentinelDasm in every slot, so a disassembly entry written by the second build shows up too.
    scramble(cpu);
    cpu.createJumpTable<C68010>(M68010, false);
    const Snapshot execOnly(cpu);
    EXPECT_TRUE(execOnly.exec == full.exec);
    EXPECT_TRUE(execOnly.loop == full.loop);
    EXPECT_TRUE(execOnly.info == full.info);
    for (u32 op = 0; op <= 0xFFFF; op++) ASSERT_EQ(cpu.dasmTable[op], sentinelDasm) << std::hex << op;
}

TEST(Core1Table, FloatingPointBlockOfThe68040Model) {
    TestHost cpu;
    cpu.createJumpTable<C68010>(M68010, true);
    const Snapshot m68010(cpu);
    cpu.createJumpTable<C68010>(M68040, true);
    const Census c = checkTables(cpu, C68010, true);
    // The block takes 259 words out of line F, the sum of the expected map below: 4096 - 259 =
    // 3837.
    EXPECT_EQ(c.lineF, 3837);
    EXPECT_EQ(c.loops, 11008);
    std::map<u32, int> fpu;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        if (cpu.infoTable[op] == m68010.info[op]) continue;
        ASSERT_EQ(m68010.info[op].instr, u32(LINE_F)) << std::hex << op;
        // Written by the registration rule: the disassembly entry is the exec entry's family.
        const auto exec = handlerNames().of(cpu.execTable[op]);
        const auto dasm = handlerNames().of(cpu.dasmTable[op]);
        ASSERT_TRUE(exec && dasm) << std::hex << op;
        ASSERT_EQ(dasm->family, exec->family) << std::hex << op;
        ASSERT_EQ(dasm->info(), exec->info()) << std::hex << op;
        fpu[cpu.infoTable[op].instr]++;
    }
    const std::map<u32, int> expected = { { CPGEN, 64 }, { 188, 64 }, { 190, 8 }, { 197, 36 },
                                          { 198, 34 }, { 199, 50 }, { 202, 3 } };
    EXPECT_EQ(fpu, expected);
    EXPECT_EQ(cpu.getInstrInfo(0xF23D), (InstrInfo{ CPGEN, MODE_IP, 0 }));
    EXPECT_EQ(cpu.getInstrInfo(0xF2A0), (InstrInfo{ LINE_F, MODE_IP, 0 }));

    // $F200 $0000: FMOVE.X FP0,FP0.
    cpu.logBus = false;
    cpu.loadWords(0x1000, { 0xF200, 0x0000 });
    char line[kDasmLineMax];
    EXPECT_EQ(cpu.disassemble(line, 0x1000), 4);
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix
    // and leaves the size suffix and operands open.
    EXPECT_EQ(std::string(line).rfind("fmove", 0), 0u) << line;
}

TEST(Core1Table, BuilderBindsTheDisassemblyOfTheWordsItAdds) {
    // $4848: BKPT #0, $4E74 $0010: RTD #$10, straight from the builder.
    TestHost cpu;
    cpu.logBus = false;
    cpu.createJumpTable<C68010>(M68010, true);
    // BKPT is one word long, which puts RTD at 0x1002 and its displacement at 0x1004.
    cpu.loadWords(0x1000, { 0x4848, 0x4E74, 0x0010 });
    char line[kDasmLineMax];
    cpu.disassemble(line, 0x1000);
    EXPECT_EQ(std::string(line).rfind("bkpt", 0), 0u) << line;
    cpu.disassemble(line, 0x1002);
    EXPECT_EQ(std::string(line).rfind("rtd", 0), 0u) << line;
}

TEST(Core1Table, DisassemblerWritesThe68010WordsAndTheCoreRunsThem) {
    TestHost cpu;
    cpu.loadWords(0x1000, { 0x4E71, 0x4E7A, 0x0801 });
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    // The first argument is the CPU model and the second the disassembler's, so MOVEC lists as an
    // instruction here although the CPU is still a 68000.
    ASSERT_TRUE(cpu.setModel(M68000, M68010));
    char line[kDasmLineMax];
    cpu.disassemble(line, 0x1000);
    EXPECT_STREQ(line, "nop");
    EXPECT_EQ(cpu.disassemble(line, 0x1002), 4);
    EXPECT_STREQ(line, "movec   VBR, D0; (1+)");

    // MOVEC VBR,D0 on the 68010's own table.
    cpu.createJumpTable<C68010>(M68010, false);
    // setModel made the CPU a 68000, so the model is switched by hand along with the exec table.
    cpu.cpuModel = M68010;
    cpu.reg.vbr = 0x12340;
    cpu.reg.d[0] = 0;
    cpu.startAt(0x1002);
    cpu.execute();
    EXPECT_EQ(cpu.reg.d[0], 0x12340u);
    EXPECT_EQ(cpu.reg.pc0, 0x1006u);
}
