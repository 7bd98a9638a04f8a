// Branches, DBcc with the 68010's loop mode, jumps, returns and RTE on the 68010 and 68020
// cores: cycles, where they land, what they push and pop.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;
using ruzar::M68EC020;
using ruzar::Model;

namespace {

using Rig = ModelRig;

void loadCode(Rig& cpu, Model model, const std::vector<u16>& code) { cpu.load(model, code); }

struct Case {
    const char* name;
    Model model;
    std::vector<u16> code;
    u8 ccr;
    int cycles;
    u32 pc0;
};

// Runs one instruction per case, each on a new rig so that nothing carries over between rows. The
// tables rely on the register presets: A0 + D1 + 4 is $3000 + $10 + 4 = $3014, and with D1 scaled
// by 4 it is $3044.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Rig cpu;
        cpu.reg.d[0] = 5;
        cpu.reg.a[0] = 0x3000;
        cpu.reg.d[1] = 0x10;
        loadCode(cpu, c.model, c.code);
        cpu.setCCR(c.ccr);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.pc0) << c.name;
        EXPECT_EQ(cpu.reg.pc, c.pc0) << c.name;
        // The prefetch must be refilled from the landing place, with IRD holding the word at pc0
        // and IRC the one after it. A branch that moved the PC but kept the old words would run
        // the wrong instruction next.
        EXPECT_EQ(cpu.ird, cpu.peek16(c.pc0)) << c.name;
        EXPECT_EQ(cpu.irc, cpu.peek16(c.pc0 + 2)) << c.name;
        // The 68020 charges a whole instruction in one sync.
        if (c.model != M68010) {
            EXPECT_EQ(cpu.syncLog.size(), 1u) << c.name;
        }
    }
}

// Displacements count from the opcode address plus 2, whatever their size: $6710 lands on kCode +
// 2 + $10 = kCode + $12. A low byte of $FF is the odd displacement -1 on the 68010, harmless while
// the branch is not taken; on the 68020 it announces a 32-bit displacement in the next two words,
// so $00010000 lands on kCode + $10002.
TEST(BranchCores, CyclesAndLandingPlace) {
    runCases({
        {"68010 BEQ.B not taken", M68010, {0x6710}, 0x00, 6, kCode + 2},
        {"68010 BEQ.B taken", M68010, {0x6710}, 0x04, 10, kCode + 0x12},
        {"68010 BNE.W not taken", M68010, {0x6600, 0x0100}, 0x04, 10, kCode + 4},
        {"68010 BNE.W taken", M68010, {0x6600, 0x0100}, 0x00, 10, kCode + 0x102},
        {"68010 $FF is a byte displacement, not taken", M68010, {0x67FF}, 0x00, 6, kCode + 2},
        {"68010 odd word displacement, not taken", M68010, {0x6700, 0x0003}, 0x00, 10, kCode + 4},
        {"68010 BRA.B to itself", M68010, {0x60FE}, 0x00, 10, kCode},
        {"68020 BEQ.B not taken", M68020, {0x6710}, 0x00, 4, kCode + 2},
        {"68020 BEQ.B taken", M68020, {0x6710}, 0x04, 6, kCode + 0x12},
        {"68020 BNE.W not taken", M68020, {0x6600, 0x0100}, 0x04, 6, kCode + 4},
        {"68020 BNE.W displacement 0", M68020, {0x6600, 0x0000}, 0x00, 6, kCode + 2},
        {"68020 BEQ.L taken", M68020, {0x67FF, 0x0001, 0x0000}, 0x04, 6, kCode + 0x10002},
        {"68020 BEQ.L not taken", M68020, {0x67FF, 0x0001, 0x0000}, 0x00, 6, kCode + 6},
        {"68020 BRA.L backwards", M68020, {0x60FF, 0xFFFF, 0xFFFE}, 0x00, 10, kCode},
        {"68020 BRA.W", M68020, {0x6000, 0x0010}, 0x00, 10, kCode + 0x12},
    });
}

// The opcode and the first displacement word are already prefetched, so the log starts at kCode +
// 4 with the rest of the displacement. The other two reads fetch the next instruction and the word
// after it.
TEST(BranchCores, NotTakenLongBranchReadsThreeWords) {
    Rig cpu;
    loadCode(cpu, M68020, {0x67FF, 0x0001, 0x0000, 0x4E71, 0x4E71});
    cpu.execute();
    // Stops the test here on a wrong count, because the lines below index the log.
    ASSERT_EQ(cpu.busLog.size(), 3u);
    EXPECT_EQ(cpu.busLog[0].addr, kCode + 4);
    EXPECT_EQ(cpu.busLog[1].addr, kCode + 6);
    EXPECT_EQ(cpu.busLog[2].addr, kCode + 8);
}

// The return address lies after the last extension word, while a branch target still counts from
// kCode + 2: BSR.L with $10 goes to kCode + $12 but returns to kCode + 6.
TEST(BranchCores, SubroutineCallsPushTheNextInstruction) {
    struct Call { const char* name; Model model; std::vector<u16> code; int cycles; u32 target; u32 ret; };
    const Call kCases[] = {
        {"68010 BSR.B", M68010, {0x6110}, 18, kCode + 0x12, kCode + 2},
        {"68010 BSR.W", M68010, {0x6100, 0x0010}, 18, kCode + 0x12, kCode + 4},
        {"68020 BSR.B", M68020, {0x6110}, 7, kCode + 0x12, kCode + 2},
        {"68020 BSR.L", M68020, {0x61FF, 0x0000, 0x0010}, 7, kCode + 0x12, kCode + 6},
        {"68010 JSR (A0)", M68010, {0x4E90}, 16, 0x3000, kCode + 2},
        {"68010 JSR abs.L", M68010, {0x4EB9, 0x0000, 0x3000}, 20, 0x3000, kCode + 6},
        {"68010 JSR d8(A0,D1.W)", M68010, {0x4EB0, 0x1004}, 22, 0x3014, kCode + 4},
        {"68020 JSR (A0)", M68020, {0x4E90}, 4, 0x3000, kCode + 2},
        {"68020 JSR d16(A0)", M68020, {0x4EA8, 0x0010}, 5, 0x3010, kCode + 4},
        {"68020 JSR abs.L", M68020, {0x4EB9, 0x0000, 0x3000}, 4, 0x3000, kCode + 6},
    };
    for (const Call& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = 0x3000;
        cpu.reg.d[1] = 0x10;
        loadCode(cpu, c.model, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.target) << c.name;
        EXPECT_EQ(cpu.reg.a[7], kSsp - 4) << c.name;
        EXPECT_EQ(cpu.peek32(kSsp - 4), c.ret) << c.name;
    }
}

TEST(BranchCores, OddTargetsFaultOnlyOnThe68010) {
    {
        // $60FF is a byte BRA with displacement -1 on the 68010.
        Rig cpu;
        loadCode(cpu, M68010, {0x60FF});
        cpu.execute();
        // Vector 3 is the address error: the target kCode + 2 - 1 is odd.
        EXPECT_EQ(cpu.reg.pc0, handlerOf(3));
    }
    {
        // An odd stack is reported with the branch target, A7 unchanged and the data output
        // buffer cleared (the handler runs alone: the 68000 entry would fault on the stack).
        Rig cpu;
        cpu.reg.a[7] = kSsp + 1;
        loadCode(cpu, M68010, {0x6110});
        // A value other than 0, so that the clearing checked below can be seen.
        cpu.lastWritten = 0x1234;
        // The handler is called straight from the table, so the PC has to be moved past the opcode
        // by hand. The expected fault address kCode + 2 + $10 depends on it.
        cpu.reg.pc += 2;
        try {
            cpu.execTable[0x6110](cpu, 0x6110);
            ADD_FAILURE() << "no address error";
        } catch (const ruzar::AddressError& e) {
            EXPECT_EQ(e.stackFrame.faultAddress, kCode + 0x12);
            EXPECT_EQ(e.stackFrame.accessWord & 0x18, 0x00);   // a write in data space
        }
        // The push failed, so the 4 bytes must not have been taken off A7.
        EXPECT_EQ(cpu.reg.a[7], kSsp + 1);
        EXPECT_EQ(cpu.lastWritten, 0u);
    }
    {
        // The 68020 fetches an odd target as it is.
        Rig cpu;
        cpu.reg.a[0] = 0x3001;
        loadCode(cpu, M68020, {0x4ED0});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, 0x3001u);
        EXPECT_EQ(cpu.busLog[0].addr, 0x3001u);
    }
}

// The 68EC020 has 24 address lines: the PC keeps all 32 bits of $01003000, but the fetch goes out
// at $003000. The 68020 run shows the same jump with the full address.
TEST(BranchCores, The68EC020FetchesTheLow24BitsOfATarget) {
    for (Model m : {M68EC020, M68020}) {
        Rig cpu;
        cpu.reg.a[0] = 0x01003000;
        loadCode(cpu, m, {0x4ED0});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, 0x01003000u);
        EXPECT_EQ(cpu.busLog[0].addr, m == M68EC020 ? 0x003000u : 0x01003000u);
    }
}

TEST(JumpCores, IndexScaleAndFullFormat) {
    runCases({
        // The 68010 ignores bits 10-8: A0 + D1.L + 4.
        {"68010 JMP d8(A0,D1.L) with scale bits", M68010, {0x4EF0, 0x1F04}, 0, 14, 0x3014},
        {"68020 JMP 4(A0,D1.W*4)", M68020, {0x4EF0, 0x1404}, 0, 7, 0x3044},
        {"68010 JMP (A0)", M68010, {0x4ED0}, 0, 8, 0x3000},
        {"68010 JMP abs.L", M68010, {0x4EF9, 0x0000, 0x3000}, 0, 12, 0x3000},
        {"68020 JMP d16(PC)", M68020, {0x4EFA, 0x0010}, 0, 5, kCode + 0x12},
        {"68020 JMP abs.W", M68020, {0x4EF8, 0x3000}, 0, 4, 0x3000},
        // Full format, base and index suppressed, a word base displacement: 2 extra cycles.
        {"68020 JMP ($3000.W) full format", M68020, {0x4EF0, 0x01E0, 0x3000}, 0, 7 + 2, 0x3000},
    });
}

// RTD pops the 4 bytes of the PC and then adds its signed displacement: -8 leaves A7 at kSsp + 4 -
// 8 = kSsp - 4. RTR pops a word and a long, 6 bytes.
TEST(ReturnCores, PopsAndCycles) {
    struct Ret { const char* name; Model model; std::vector<u16> code; int cycles; u32 a7; };
    const Ret kCases[] = {
        {"68010 RTS", M68010, {0x4E75}, 16, kSsp + 4},
        {"68010 RTD #-8", M68010, {0x4E74, 0xFFF8}, 16, kSsp - 4},
        {"68010 RTR", M68010, {0x4E77}, 20, kSsp + 6},
        {"68020 RTS", M68020, {0x4E75}, 10, kSsp + 4},
        {"68020 RTD #8", M68020, {0x4E74, 0x0008}, 10, kSsp + 12},
        {"68020 RTR", M68020, {0x4E77}, 14, kSsp + 6},
    };
    for (const Ret& c : kCases) {
        Rig cpu;
        const bool rtr = c.code[0] == 0x4E77;
        // The order of the two pokes matters: for RTS and RTD the long goes to the same address
        // and overwrites this word, while for RTR it goes 2 bytes higher and both stay.
        cpu.poke16(kSsp, 0xFFF1);
        cpu.poke32(kSsp + (rtr ? 2 : 0), 0x3000);
        loadCode(cpu, c.model, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, 0x3000u) << c.name;
        EXPECT_EQ(cpu.reg.a[7], c.a7) << c.name;
        // RTR takes X and C from $FFF1 and leaves the system byte alone.
        if (rtr) {
            EXPECT_EQ(cpu.getSR(), 0x2711) << c.name;
        }
    }
    runCases({{"68010 NOP", M68010, {0x4E71}, 0, 4, kCode + 2},
              {"68020 NOP", M68020, {0x4E71}, 0, 2, kCode + 2}});
    {
        // An odd return address on the 68010 faults after the pop.
        Rig cpu;
        cpu.poke32(kSsp, 0x3001);
        loadCode(cpu, M68010, {0x4E75});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(3));
    }
}

// The counter is the low word alone and the loop ends when it passes from 0 to $FFFF, so $00010000
// expires as $0001FFFF. A starting $FFFF is just a large count and still branches. The
// displacement -2 from the extension word at kCode + 2 leads back to the DBcc itself.
TEST(DbccCores, CountsAndCycles) {
    struct Db { const char* name; Model model; std::vector<u16> code; u32 d0; int cycles; u32 pc0; u32 wantD0; };
    const Db kCases[] = {
        {"68010 DBF expires: low word only", M68010, {0x51C8, 0xFFFE}, 0x00010000, 16, kCode + 4, 0x0001FFFF},
        {"68010 DBF branches", M68010, {0x51C8, 0xFFFE}, 0xFFFF, 10, kCode, 0xFFFE},
        {"68010 DBT falls through", M68010, {0x50C8, 0xFFFE}, 5, 10, kCode + 4, 5},
        {"68020 DBF expires", M68020, {0x51C8, 0xFFFE}, 0x00010000, 10, kCode + 4, 0x0001FFFF},
        {"68020 DBF branches", M68020, {0x51C8, 0xFFFE}, 5, 6, kCode, 4},
        {"68020 DBT falls through", M68020, {0x50C8, 0xFFFE}, 5, 6, kCode + 4, 5},
    };
    for (const Db& c : kCases) {
        Rig cpu;
        cpu.reg.d[0] = c.d0;
        loadCode(cpu, c.model, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.pc0) << c.name;
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        // A DBcc that branches to itself has no body in front of it and must not start loop mode,
        // even on the 68010.
        EXPECT_EQ(cpu.flags & ruzar::CPU_LOOPING, 0) << c.name;
    }
    {
        // An odd displacement faults before the counter moves, even at 0.
        Rig cpu;
        cpu.reg.d[0] = 0;
        loadCode(cpu, M68010, {0x51C8, 0x0001});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(3));
        // A decrement before the fault would show as $FFFF.
        EXPECT_EQ(cpu.reg.d[0], 0u);
    }
}

// Stands in for a loop twin of the body: it does its work without fetching anything.
void bodyTwin(ruzar::Ruzar& cpu, u16) {
    // The same 4 cycles as the NOP takes from the execution table.
    cpu.doSync(4);
    // Hands over to the DBcc: after this call the tests find $51C8 in IRD without a fetch.
    cpu.loopEnd();
}

// NOP; DBF D0,*-2 with the NOP given a loop twin.
struct LoopRig : Rig {
    // The DBF sits at kCode + 2 and its displacement counts from kCode + 4, so the default $FFFC,
    // which is -4, leads back to the NOP at kCode.
    explicit LoopRig(u16 displacement = 0xFFFC) {
        useModel(M68010);
        // A null entry here makes the same body unfit for loop mode, which a later test uses.
        loopTable[0x4E71] = &bodyTwin;
        // Enough for one DBF that enters loop mode (3 to 2), two that stay in it (to 1, then 0)
        // and one that expires. Changing it changes the step counts in the tests.
        reg.d[0] = 3;
        loadWords(kCode, {0x4E71, 0x51C8, displacement, 0x4E71, 0x4E71});
        place({0x4E71});
    }
    // Runs one instruction and returns its cycles. The clock keeps running between steps, hence
    // the difference; the logs are cleared first, so busLog shows this instruction alone.
    i64 step() {
        clearLogs();
        const i64 before = clock;
        execute();
        return clock - before;
    }
    bool looping() const { return (flags & ruzar::CPU_LOOPING) != 0; }
};

TEST(LoopMode, EntersRunsWithoutFetchesAndLeavesWhenTheCounterExpires) {
    LoopRig cpu;
    EXPECT_EQ(cpu.step(), 4);             // the body, from the execution table
    EXPECT_EQ(cpu.step(), 10);            // the DBcc branches and turns loop mode on
    EXPECT_TRUE(cpu.looping());
    EXPECT_EQ(cpu.reg.pc0, kCode);
    EXPECT_EQ(cpu.ird, 0x4E71);
    // In loop mode the two prefetch registers hold body and DBcc together, so neither has to be
    // read again.
    EXPECT_EQ(cpu.irc, 0x51C8);
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(cpu.step(), 4);         // the body's twin
        EXPECT_EQ(cpu.ird, 0x51C8);
        EXPECT_EQ(cpu.step(), 6);         // the loop DBcc: no bus access
        EXPECT_TRUE(cpu.busLog.empty());
        EXPECT_TRUE(cpu.looping());
        EXPECT_EQ(cpu.reg.pc0, kCode);
    }
    EXPECT_EQ(cpu.step(), 4);
    cpu.loopExitDelay = 4;                // as a CLR twin leaves it
    // 8 cycles plus the delay of 4 set above.
    EXPECT_EQ(cpu.step(), 4 + 8);         // the counter expires
    EXPECT_FALSE(cpu.looping());
    // The delay must fall back to 2 after use, or the 4 would also be charged to a later loop
    // exit.
    EXPECT_EQ(cpu.loopExitDelay, 2);
    EXPECT_EQ(cpu.reg.d[0] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(cpu.reg.pc0, kCode + 6);
    // Leaving the loop refills the prefetch with the two words from kCode + 6.
    EXPECT_EQ(cpu.busLog.size(), 2u);
}

TEST(LoopMode, ATrueConditionLeavesIn12Cycles) {
    LoopRig cpu;
    cpu.step();
    cpu.step();
    // After the body, the DBcc entry and the body's twin, the DBcc is next and already in IRD.
    cpu.step();
    cpu.setCCR(0x04);
    // Written to IRD and not to memory, since the loop DBcc runs without being fetched again.
    cpu.ird = 0x57C8;                      // DBEQ in place of the DBF
    EXPECT_EQ(cpu.step(), 12);
    EXPECT_FALSE(cpu.looping());
    EXPECT_EQ(cpu.reg.pc0, kCode + 6);
}

TEST(LoopMode, OnlyADisplacementOfMinusFourToALoopableBodyEntersIt) {
    {
        LoopRig cpu(0xFFFA);
        // The displacement -6 leads to kCode - 2. A NOP there makes the target a loopable opcode
        // as well, so only the displacement can keep loop mode off.
        cpu.loadWords(kCode - 2, {0x4E71});
        cpu.step();
        cpu.step();
        EXPECT_FALSE(cpu.looping());
        EXPECT_EQ(cpu.reg.pc0, kCode - 2);
    }
    {
        LoopRig cpu;
        cpu.loopTable[0x4E71] = nullptr;
        cpu.step();
        cpu.step();
        EXPECT_FALSE(cpu.looping());
    }
    {
        // The 68020 has no loop mode.
        Rig cpu;
        cpu.useModel(M68020);
        // The twin is installed here too, which leaves the model as the only difference from the
        // loop that works.
        cpu.loopTable[0x4E71] = &bodyTwin;
        cpu.reg.d[0] = 3;
        cpu.loadWords(kCode, {0x4E71, 0x51C8, 0xFFFC});
        cpu.place({0x4E71});
        cpu.execute();
        cpu.execute();
        EXPECT_EQ(cpu.flags & ruzar::CPU_LOOPING, 0);
    }
}

TEST(LoopMode, AnInterruptEndsIt) {
    LoopRig cpu;
    // Supervisor mode with an interrupt mask of 0, so that level 3 gets through.
    cpu.setSupervisorState(0x2000, kSsp, kUsp);
    cpu.step();
    cpu.step();
    cpu.step();
    ASSERT_TRUE(cpu.looping());
    cpu.setIPL(3);
    cpu.step();   // the loop DBcc samples the new level
    cpu.step();
    EXPECT_FALSE(cpu.looping());
    // Vector 27 is the autovector of level 3: 24 + 3.
    EXPECT_EQ(cpu.reg.pc0, handlerOf(27));
}

struct RteCase {
    const char* name;
    Model model;
    std::vector<u16> frame;   // from A7 up
    int cycles;               // -1: a format error
    u32 a7;
};

// Word 3 of a frame carries the format in its top four bits, and the format decides how much RTE
// pops: 29 words or 58 bytes for format 8, 46 words or 92 bytes for format B, 4 words for format
// 0.
TEST(RteCores, FramesByFormat) {
    std::vector<u16> fmt8(29, 0);
    fmt8[0] = 0x2700, fmt8[1] = 0x0000, fmt8[2] = 0x3000, fmt8[3] = 0x8008;
    std::vector<u16> fmt8Bad = fmt8;
    // This one word, at byte offset 26, is all that separates the resumable frame from the refused
    // one.
    fmt8Bad[13] = 0x0400;
    std::vector<u16> fmtB(46, 0);
    fmtB[0] = 0x2700, fmtB[1] = 0x0000, fmtB[2] = 0x3000, fmtB[3] = 0xB008;
    const RteCase kCases[] = {
        {"68010 format 0", M68010, {0x2700, 0x0000, 0x3000, 0x0000}, 24, kSsp + 8},
        {"68010 format 8", M68010, fmt8, 124, kSsp + 58},
        {"68010 format 8, unresumable", M68010, fmt8Bad, -1, 0},
        {"68010 format A", M68010, {0x2700, 0x0000, 0x3000, 0xA000}, -1, 0},
        {"68020 format 0", M68020, {0x2700, 0x0000, 0x3000, 0x0000}, 20, kSsp + 8},
        {"68020 format 2", M68020, {0x2700, 0x0000, 0x3000, 0x2024, 0x0000, 0x1234}, 20, kSsp + 12},
        {"68020 format B", M68020, fmtB, 20, kSsp + 92},
        // A throwaway frame over a short one: both go, the second one's SR and PC count.
        {"68020 format 1 over format 0", M68020,
         {0x2700, 0x0000, 0x5000, 0x1064, 0x2701, 0x0000, 0x3000, 0x0000}, 20, kSsp + 16},
        {"68020 format 9", M68020, {0x2700, 0x0000, 0x3000, 0x9000}, -1, 0},
        {"68020 format A", M68020, {0x2700, 0x0000, 0x3000, 0xA000}, -1, 0},
    };
    for (const RteCase& c : kCases) {
        Rig cpu;
        for (std::size_t i = 0; i < c.frame.size(); i++) cpu.poke16(kSsp + 2 * u32(i), c.frame[i]);
        loadCode(cpu, c.model, {0x4E73});
        cpu.execute();
        if (c.cycles < 0) {
            EXPECT_EQ(cpu.reg.pc0, handlerOf(14)) << c.name;
            // A refused frame ends in the format error handler, so the cycle and A7 columns do not
            // apply to it.
            continue;
        }
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        // The good frames share this return address. The throwaway frame holds $5000 instead, so
        // an RTE that took its PC from the first frame would fail here.
        EXPECT_EQ(cpu.reg.pc0, 0x3000u) << c.name;
        EXPECT_EQ(cpu.reg.a[7], c.a7) << c.name;
        EXPECT_EQ(cpu.getSR() & 0xFF00, 0x2700) << c.name;
    }
}

TEST(RteCores, UnknownFormatOnThe68010SetsNFromTheFormatWord) {
    Rig cpu;
    cpu.loadWords(kSsp, {0x2700, 0x0000, 0x3000, 0xA000});
    loadCode(cpu, M68010, {0x4E73});
    // V starts set and N clear, so both changes can be seen; X and C start set to show that they
    // are kept.
    cpu.setCCR(0x13);
    cpu.execute();
    ASSERT_EQ(cpu.reg.pc0, handlerOf(14));
    // N set, Z and V cleared, X and C kept, as stacked by the format error.
    EXPECT_EQ(cpu.stackedSr() & 0x1F, 0x19);
}

TEST(RteCores, UserModeIsAPrivilegeViolation) {
    for (Model m : {M68010, M68020}) {
        Rig cpu;
        cpu.setSupervisorState(0x0000, kSsp, kUsp);
        // With S clear A7 is the user stack pointer, and isp holds the supervisor pointer that the
        // exception switches to.
        cpu.reg.sr.s = 0;
        cpu.reg.a[7] = kUsp;
        cpu.reg.isp = kSsp;
        loadCode(cpu, m, {0x4E73});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(8));
        // Entering the exception must save the user's A7 unchanged: the refused RTE popped
        // nothing.
        EXPECT_EQ(cpu.reg.usp, kUsp);
        if (m == M68020) {
            EXPECT_EQ(cpu.syncLog.back().cycles, 34);
        }
    }
}

}  // namespace
