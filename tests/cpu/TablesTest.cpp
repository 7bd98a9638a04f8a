// The decoding tables as a whole: every entry's handler instance against its info record, the
// exec-only form, the 68040 floating-point gate, the builder choice by model and the loop bit.
#include "tests/cpu/TableRig.h"
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ruzar;
using namespace varko::cputest;

namespace {

const HandlerNames& names() { return handlerNames(); }

} // namespace

// The first assertion comes before the table walk because an empty symbol map would make every
// handler lookup fail and hide the cause. checkTables ties the tables to each other, so the
// literal counts are what notice a word that moves between instruction and illegal consistently in
// all of them. The last two counts differ because a loop handler is instantiated per Instr, Mode
// and Size, not per register number: 11008 entries share 249 functions.
TEST(Tables, EveryEntryIsTheInstanceItsInfoRecordNames) {
    ASSERT_FALSE(names().empty()) << "no handler symbols in the test binary";
    TestHost cpu;
    const Census c = checkTables(cpu, C68000, true);
    EXPECT_EQ(c.illegal, 11529);
    EXPECT_EQ(c.loops, 11008);
    EXPECT_EQ(c.loop.size(), 249u);
}

// checkTables only proves that a handler agrees with its info record, so a word decoded wrongly in
// both would pass there. Here the family, Instr, Mode and Size are written out by hand instead.
TEST(Tables, OpcodeMapSpotChecks) {
    // loop: the Instr of the 68010 twin in the loop table, 0 for none.
    struct Case { u16 op; const char* family; InstrInfo info; u32 loop = 0; };
    // A row reads as the exec entry first and the twin last. 0x8108 must run AbcdEa with SBCD,
    // MODE_PD, size 1, and its loop entry must be AbcdEa again with SBCD_LOOP and the same mode
    // and size. The family is the handler template's name, which several Instrs may share: 0x003C
    // is ORICCR inside Andiccr.
    const Case cases[] = {
        { 0x4AFC, "Illegal", { ILLEGAL, MODE_IP, 0 } },     // the ILLEGAL instruction: default fill
        { 0x4AFA, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4E74, "Illegal", { ILLEGAL, MODE_IP, 0 } },     // RTD is the 68010's
        { 0x60FF, "Bra", { BRA, MODE_IP, 1 } },             // a byte branch, not a long one
        { 0x6000, "Bra", { BRA, MODE_IP, 2 } },
        { 0x61FF, "Bsr", { BSR, MODE_IP, 1 } },
        { 0x67FF, "Bcc", { BEQ, MODE_IP, 1 } },
        { 0x6F00, "Bcc", { BLE, MODE_IP, 2 } },
        { 0x51C8, "Dbcc", { DBF, MODE_IP, 2 }, DBF_LOOP },            // Scc's mode field 1 is DBcc
        { 0x50C8, "Dbcc", { DBT, MODE_IP, 2 }, DBT_LOOP },
        { 0x5FCF, "Dbcc", { DBLE, MODE_IP, 2 }, DBLE_LOOP },
        { 0x50F9, "SccEa", { ST, MODE_AL, 1 } },
        { 0x50FA, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0108, "MovepEaDx", { MOVEP, MODE_DI, 2 } },     // the bit instructions' An field
        { 0x01C8, "MovepDxEa", { MOVEP, MODE_DI, 4 } },
        { 0x013C, "BitDxEa", { BTST, MODE_IM, 1 } },
        { 0x083C, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0848, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x003C, "Andiccr", { ORICCR, MODE_IM, 1 } },
        { 0x3008, "Move0", { MOVE, MODE_AN, 2 } },
        { 0x1008, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x2E7C, "Movea", { MOVEA, MODE_IM, 4 } },
        { 0x4E4F, "Trap", { TRAP, MODE_IP, 4 } },
        { 0x7EFF, "Moveq", { MOVEQ, MODE_IM, 4 } },
        { 0x7100, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x8108, "AbcdEa", { SBCD, MODE_PD, 1 }, SBCD_LOOP },
        { 0xB108, "Cmpm", { CMPM, MODE_PI, 1 }, CMPM_LOOP },
        { 0xC188, "ExgAxDy", { EXG, MODE_IP, 4 } },
        { 0xC180, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xE000, "ShiftIm", { ASR, MODE_IM, 1 } },
        { 0xE7F9, "ShiftEa", { ROL, MODE_AL, 2 } },
        { 0xEFFF, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xA000, "LineA", { LINE_A, MODE_IP, 0 } },
        { 0xF200, "LineF", { LINE_F, MODE_IP, 0 } },
        { 0x2080, "Move2", { MOVE, MODE_DN, 4 }, MOVE_LOOP },  // MOVE.L D0,(A0)
        { 0x2150, "Move5", { MOVE, MODE_AI, 4 } },            // to d16(A0): no twin
        { 0x2010, "Move0", { MOVE, MODE_AI, 4 } },            // to D0: no twin
        { 0xD028, "AddEaRg", { ADD, MODE_DI, 1 } },
        { 0xE0D0, "ShiftEa", { ASR, MODE_AI, 2 }, ASR_LOOP },
    };
    ASSERT_FALSE(names().empty());
    TestHost cpu;
    for (const Case& c : cases) {
        auto exec = names().of(cpu.execTable[c.op]);
        ASSERT_TRUE(exec) << std::hex << c.op;
        EXPECT_EQ(exec->family, c.family) << std::hex << c.op;
        EXPECT_EQ(exec->info(), c.info) << std::hex << c.op;
        // A zero demands a null loop entry, not merely an unchecked one, so a row that forgets its
        // twin fails.
        if (c.loop == 0) {
            EXPECT_EQ(cpu.loopTable[c.op], nullptr) << std::hex << c.op;
            continue;
        }
        // The twin: the same family's 68010 instance with the loop Instr.
        auto loop = names().of(cpu.loopTable[c.op]);
        ASSERT_TRUE(loop) << std::hex << c.op;
        EXPECT_EQ(loop->family, c.family) << std::hex << c.op;
        EXPECT_EQ(loop->core, C68010) << std::hex << c.op;
        // The extra parentheses keep the preprocessor from splitting the braced initializer at its
        // commas into further macro arguments.
        EXPECT_EQ(loop->info(), (InstrInfo{ c.loop, c.info.mode, c.info.size })) << std::hex << c.op;
    }
}

// Builds twice over scrambled tables, so an entry that a builder skips still holds a sentinel and
// cannot pass as a leftover of the earlier build.
TEST(Tables, ExecOnlyFormMatchesFullFormAndKeepsDasm) {
    TestHost cpu;
    // The snapshot owns copies of the tables, so it keeps the constructor's result through the
    // scrambling and rebuilding below.
    const Snapshot full(cpu);
    scramble(cpu);
    cpu.createJumpTable<C68000>(M68000, false);
    for (u32 op = 0; op <= 0xFFFF; op++) {
        ASSERT_EQ(cpu.execTable[op], full.exec[op]) << std::hex << op;
        ASSERT_EQ(cpu.infoTable[op], full.info[op]) << std::hex << op;
        ASSERT_EQ(cpu.loopTable[op], full.loop[op]) << std::hex << op;
        // The sentinel has to survive here: with false as the last argument the builder must leave
        // the disassembler table alone. setModel depends on this when the two models differ, as
        // the CPU model's tables then go over those of the disassembler model.
        ASSERT_EQ(cpu.dasmTable[op], sentinelDasm) << std::hex << op;
    }
    // The full form ignores the model: no floating-point gate there.
    scramble(cpu);
    // The template argument picks the core and the function argument only the model, so C68000
    // with M68040 is a legal mix. It must give the same four tables as the plain 68000 build.
    cpu.createJumpTable<C68000>(M68040, true);
    const Snapshot again(cpu);
    EXPECT_TRUE(again.exec == full.exec && again.dasm == full.dasm && again.info == full.info &&
                again.loop == full.loop);
}

// Finds the gated words by difference: the same core is built again with the 68040 as model, and a
// word whose exec entry changed is one the gate took. Words that kept their handler must keep
// their info record too, and the disassembler table may not change at all.
TEST(Tables, Fpu68040GateTakesOnlyCoprocessorOneWords) {
    ASSERT_FALSE(names().empty());
    TestHost cpu;
    const Snapshot before(cpu);
    cpu.createJumpTable<C68000>(M68040, false);

    std::map<std::string, int> perFamily;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        EXPECT_EQ(cpu.dasmTable[op], before.dasm[op]);
        if (cpu.execTable[op] == before.exec[op]) {
            ASSERT_EQ(cpu.infoTable[op], before.info[op]) << std::hex << op;
            continue;
        }
        // These bounds are the first and last word taken. Both have 1 in bits 11 to 9, the
        // coprocessor number: 0xF200 is 1111 001 000 000000 and 0xF37B is 1111 001 101 111011.
        ASSERT_GE(op, 0xF200u);
        ASSERT_LE(op, 0xF37Bu);
        auto exec = names().of(cpu.execTable[op]);
        ASSERT_TRUE(exec) << std::hex << op;
        EXPECT_EQ(exec->info(), cpu.getInstrInfo(u16(op))) << std::hex << op;
        perFamily[exec->family]++;
    }
    // The counts follow from the operand fields. FBcc has 32 conditions in a word and a long form,
    // 64 words; FDbcc has one word per data register; FGen takes all 64 values of the low six
    // bits. FSave has four register modes with 8 registers each plus two absolute ones, 34, and
    // FRestore adds the two PC-relative modes, 36.
    const std::map<std::string, int> expected = { { "FBcc", 64 }, { "FDbcc", 8 }, { "FGen", 64 },
        { "FRestore", 36 }, { "FSave", 34 }, { "FScc", 50 }, { "FTrapcc", 3 } };
    EXPECT_EQ(perFamily, expected);

    struct Case { u16 op; InstrInfo info; };
    // The edges of the gate. 0xF23D and 0xF23F name no addressing mode (mode 7 with register 5 or
    // 7) but still get a handler, recorded with MODE_IP. 0xF2DF is the last long branch, while
    // 0xF2A0 lies just past the 32 word branches and stays LINE_F.
    const Case cases[] = {
        { 0xF200, { 149, MODE_DN, 0 } }, { 0xF23C, { 149, MODE_IM, 0 } },
        { 0xF23D, { 149, MODE_IP, 0 } }, { 0xF23F, { 149, MODE_IP, 0 } },
        { 0xF248, { 190, MODE_IP, 2 } }, { 0xF27C, { 202, MODE_IP, 0 } },
        { 0xF27B, { 202, MODE_IP, 4 } }, { 0xF2DF, { 188, MODE_IP, 4 } },
        { 0xF318, { LINE_F, MODE_IP, 0 } },   // FSAVE (An)+
        { 0xF360, { LINE_F, MODE_IP, 0 } },   // FRESTORE -(An)
        { 0xF2A0, { LINE_F, MODE_IP, 0 } }, { 0xF27D, { LINE_F, MODE_IP, 0 } },
    };
    for (const Case& c : cases) EXPECT_EQ(cpu.getInstrInfo(c.op), c.info) << std::hex << c.op;
}

TEST(Tables, FpuStubStopsTheRunAndChangesNothing) {
    TestHost cpu;
    // Only the tables are rebuilt for the 68040 gate; cpuModel keeps its value, since setModel is
    // not involved.
    cpu.createJumpTable<C68000>(M68040, false);
    cpu.loadWords(0x1000, { 0xF200, 0x4E71 });
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    // A nonzero value, so that a handler clearing or overwriting the register would show.
    cpu.reg.d[3] = 0x12345678;
    const Registers regs = cpu.reg;
    const i64 clock = cpu.clock;
    try {
        cpu.execute();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to execute an unsupported FPU instruction.");
    }
    // The program counter is the exception to the unchanged state: startAt set it to 0x1000, and
    // it has moved past the opcode word by the time the error is thrown.
    EXPECT_EQ(cpu.reg.pc, 0x1002u);
    EXPECT_EQ(cpu.clock, clock);
    EXPECT_EQ(cpu.getSR(), 0x2700);
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(cpu.reg.d[n], regs.d[n]);
        EXPECT_EQ(cpu.reg.a[n], regs.a[n]);
    }
}

TEST(Tables, SetModelRunsTheBuildersOfBothModelsOrRefuses) {
    // A model number past the 68040 is refused; a refused call rebuilds nothing and keeps the
    // models. An accepted pair shows its builders' runs as a rewritten exec entry and, for the
    // full form, dasm entry.
    struct Case { Model cpu, dasm; bool accepted, execBuilt, dasmBuilt; const char* line; };
    const Case cases[] = {
        { M68000, M68000, true, true, true, "" },
        { M68000, M68010, true, true, true, "" },
        { M68000, M68020, true, true, true, "" },
        { M68000, M68040, true, true, true, "" },
        { M68010, M68000, true, true, true, "" },
        { M68010, M68010, true, true, true, "" },
        { M68020, M68000, true, true, true, "" },
        { M68EC030, M68000, true, true, true, "" },
        { M68040, M68000, true, true, true, "" },
        { Model(9), M68000, false, false, false, "[cpu] unknown CPU model 9 refused" },
        { M68000, Model(9), false, false, false, "[cpu] unknown CPU model 9 refused" },
        { Model(-1), M68000, false, false, false, "[cpu] unknown CPU model -1 refused" },
    };
    TestHost cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cpu) + "/" + std::to_string(c.dasm));
        // Models the pair never equals, so every call reaches the builders or the refusal.
        cpu.cpuModel = M68040;
        cpu.dasmModel = M68EC040;
        // One opcode stands for the whole table, as a builder run writes every entry. The
        // sentinels are planted anew for each case because an accepted call before it has replaced
        // them.
        cpu.execTable[0x4E71] = sentinelExec;
        cpu.dasmTable[0x4E71] = sentinelDasm;
        // Set so that both outcomes show: an accepted change of model must end loop mode, a
        // refused one must leave the flag as it was.
        cpu.flags |= CPU_LOOPING;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cpu.setModel(c.cpu, c.dasm), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cpu.cpuModel, c.accepted ? c.cpu : M68040);
        EXPECT_EQ(cpu.dasmModel, c.accepted ? c.dasm : M68EC040);
        EXPECT_EQ(cpu.execTable[0x4E71] != sentinelExec, c.execBuilt);
        EXPECT_EQ(cpu.dasmTable[0x4E71] != sentinelDasm, c.dasmBuilt);
        EXPECT_EQ(cpu.flags & CPU_LOOPING, c.accepted ? 0 : CPU_LOOPING);
        if (c.accepted) {
            EXPECT_EQ(err, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and the message may go on after it. The newline count then limits it to a
            // single line.
            EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

// The counterpart of the test above, which stores a different pair first for this very reason:
// with the pair already held, setModel must leave both the tables and the flags untouched.
TEST(Tables, SetModelWithTheHeldModelsRebuildsNothing) {
    TestHost cpu;
    cpu.execTable[0x4E71] = sentinelExec;
    cpu.flags = CPU_LOOPING | CPU_CHECK_IRQ;
    cpu.setModel(M68000, M68000);
    EXPECT_EQ(cpu.execTable[0x4E71], sentinelExec);
    EXPECT_EQ(cpu.flags, CPU_LOOPING | CPU_CHECK_IRQ);
}

TEST(LoopMode, OpcodeWithoutLoopEntryRunsFromTheExecTable) {
    TestHost cpu;
    cpu.loadWords(0x1000, { 0x4E71, 0x4E71 });   // NOP; the 68000 tables have no loop entries
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    // Must follow startAt, which clears all flags.
    cpu.flags = CPU_LOOPING;
    const i64 clock = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, 0x1002u);
    EXPECT_EQ(cpu.clock - clock, 4);
    EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
}

// The vectors point to different addresses, so pc0 tells which exception was taken: vector 3 leads
// to 0x200C, where a bus error through vector 2 would lead to 0x2008.
TEST(LoopMode, FaultOfTheLoopInstructionEndsLoopMode) {
    TestHost cpu;
    cpu.fillVectors(0x2000);
    cpu.loadWords(0x1000, { 0x3010, 0x4E71 });   // MOVE.W (A0),D0 with A0 odd
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    cpu.reg.a[0] = 0x3001;
    // Moves to a data register have no loop twin, so the ordinary handler is planted in the loop
    // table to make the fault arise from there.
    cpu.loopTable[0x3010] = cpu.execTable[0x3010];
    cpu.flags = CPU_LOOPING;
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, 0x2000u + 3 * 4);     // the address-error vector
    EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
}
