// The status-register instructions, MOVE USP, MOVEC, BKPT, ILLEGAL and the refused line-F
// words on the 68010 and 68020 cores.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;
using ruzar::M68030;
using ruzar::M68040;
using ruzar::Model;

namespace {

using Rig = ModelRig;

void loadCode(Rig& cpu, Model model, const std::vector<u16>& code) { cpu.load(model, code); }

// An SR of zero clears S, despite the callee's name, so the next instruction runs unprivileged on
// the user stack. The supervisor stack at kSsp stays in reserve for the exception the tests
// expect.
void enterUserMode(Rig& cpu) {
    cpu.setSupervisorState(0x0000, kSsp, kUsp);
}

struct SrCase {
    const char* name;
    Model model;
    std::vector<u16> code;
    u16 sr;        // before
    int cycles;
    u16 wantSr;
    // D0 starts as 0x12345678 in each case. MOVE from SR or CCR to D0 replaces the low word alone,
    // so SR 0x2713 gives 0x12342713; the other rows must leave D0 as it was.
    u32 wantD0;
};

TEST(StatusRegisterCores, ResultsAndCycles) {
    // The wanted SR follows from which bits the model implements. MOVE D0,SR offers 0x5678: the
    // 68010 keeps the bits in 0xA71F, giving 0x0618, while the 68020 keeps those in 0xF71F, giving
    // 0x5618. For the CCR forms only the low byte of the operand counts, so #$FF00 clears the
    // flags, and EORI turns 0x05 into 0x05 ^ 0x1F = 0x1A.
    const SrCase kCases[] = {
        {"68010 ORI #$E0,CCR", M68010, {0x003C, 0x00E0}, 0x2700, 16, 0x2700, 0x12345678},
        {"68010 EORI #$1F,CCR", M68010, {0x0A3C, 0x001F}, 0x2705, 16, 0x271A, 0x12345678},
        {"68020 ANDI #$00,CCR", M68020, {0x023C, 0x0000}, 0x271F, 12, 0x2700, 0x12345678},
        {"68010 ORI #$0300,SR", M68010, {0x007C, 0x0300}, 0x2000, 16, 0x2300, 0x12345678},
        {"68020 EORI #$0001,SR", M68020, {0x0A7C, 0x0001}, 0x2700, 12, 0x2701, 0x12345678},
        {"68010 MOVE SR,D0", M68010, {0x40C0}, 0x2713, 4, 0x2713, 0x12342713},
        {"68020 MOVE SR,D0", M68020, {0x40C0}, 0x2713, 8, 0x2713, 0x12342713},
        {"68010 MOVE CCR,D0", M68010, {0x42C0}, 0x2713, 4, 0x2713, 0x12340013},
        {"68020 MOVE CCR,D0", M68020, {0x42C0}, 0x2713, 4, 0x2713, 0x12340013},
        {"68010 MOVE #$FF00,CCR", M68010, {0x44FC, 0xFF00}, 0x271F, 16, 0x2700, 0x12345678},
        {"68020 MOVE #$FF00,CCR", M68020, {0x44FC, 0xFF00}, 0x271F, 6, 0x2700, 0x12345678},
        {"68010 MOVE D0,SR", M68010, {0x46C0}, 0x2000, 12, 0x0618, 0x12345678},
        {"68020 MOVE D0,SR", M68020, {0x46C0}, 0x2000, 8, 0x5618, 0x12345678},
        // T0 and M are kept only from the 68020 on.
        {"68010 MOVE #$7700,SR", M68010, {0x46FC, 0x7700}, 0x2000, 16, 0x2700, 0x12345678},
        {"68020 MOVE #$3700,SR", M68020, {0x46FC, 0x3700}, 0x2000, 10, 0x3700, 0x12345678},
    };
    for (const SrCase& c : kCases) {
        Rig cpu;
        cpu.setSupervisorState(c.sr, kSsp, kUsp);
        // Doubles as the source operand of the MOVE D0,SR rows and as a marker that shows unwanted
        // writes in the others.
        cpu.reg.d[0] = 0x12345678;
        loadCode(cpu, c.model, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.getSR(), c.wantSr) << c.name;
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        // Each row lists just the words of its own instruction, so the word count gives the
        // address where the next one starts.
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * u32(c.code.size())) << c.name;
    }
}

// The 68000 reads a memory destination before MOVE from SR writes it. These cores must not, which
// matters when the address belongs to hardware that reacts to reads.
TEST(StatusRegisterCores, MoveFromSrToMemoryWritesWithoutReading) {
    struct Case { const char* name; Model model; u16 op; int cycles; u32 a0; };
    const Case kCases[] = {
        {"68010 MOVE SR,(A0)", M68010, 0x40D0, 10, kData},
        {"68010 MOVE SR,(A0)+", M68010, 0x40D8, 12, kData + 2},
        {"68010 MOVE SR,-(A0)", M68010, 0x40E0, 12, kData - 2},
        {"68020 MOVE SR,-(A0)", M68020, 0x40E0, 13, kData - 2},
        {"68020 MOVE CCR,(A0)", M68020, 0x42D0, 8, kData},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.setSupervisorState(0x2715, kSsp, kUsp);
        cpu.reg.a[0] = kData;
        loadCode(cpu, c.model, {c.op});
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.a[0], c.a0) << c.name;
        // Predecrement moves A0 before the write, so that form stores two bytes below kData; the
        // other forms store at kData itself and postincrement changes A0 without changing the
        // target.
        const u32 at = c.op == 0x40E0 ? kData - 2 : kData;
        // Bit 9 of the opcode separates MOVE from CCR (0x42xx) from MOVE from SR (0x40xx). The CCR
        // form stores a whole word with a zero upper byte, so SR 0x2715 becomes 0x0015.
        EXPECT_EQ(cpu.peek16(at), (c.op & 0x0200) ? 0x0015 : 0x2715) << c.name;
        int reads = 0;
        // Instruction fetches are in the same log, so reads are counted at the destination address
        // alone.
        for (const BusAccess& b : cpu.busLog) reads += !b.write && b.addr == at;
        EXPECT_EQ(reads, 0) << c.name;
    }
}

TEST(StatusRegisterCores, OddDestinationFaultsOnlyOnThe68010) {
    {
        Rig cpu;
        cpu.reg.a[0] = kData + 1;
        loadCode(cpu, M68010, {0x40D8});
        // The handler is called straight from the table so that the thrown AddressError reaches
        // the test. That bypasses execute(), so the PC is stepped past the opcode by hand.
        cpu.reg.pc += 2;
        EXPECT_THROW(cpu.execTable[0x40D8](cpu, 0x40D8), ruzar::AddressError);
        // The postincrement has already taken effect when the fault is raised: kData + 1 + 2. The
        // SR word is latched in lastWritten as well, yet memory keeps its zero.
        EXPECT_EQ(cpu.reg.a[0], kData + 3);
        EXPECT_EQ(cpu.lastWritten, cpu.getSR());
        EXPECT_EQ(cpu.peek16(kData), 0);
    }
    {
        Rig cpu;
        cpu.reg.a[0] = kData + 1;
        loadCode(cpu, M68020, {0x40D8});
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[0], kData + 3);
        // The 68020 allows misaligned data accesses, so the same opcode completes and the word
        // lies across kData + 1 and kData + 2.
        EXPECT_EQ(cpu.peek16(kData + 1), 0x2700);
    }
}

TEST(StatusRegisterCores, PrivilegedFormsRefuseUserMode) {
    struct Case { const char* name; Model model; std::vector<u16> code; };
    const Case kCases[] = {
        {"68010 MOVE SR,D0", M68010, {0x40C0}},
        {"68020 MOVE SR,D0", M68020, {0x40C0}},
        {"68010 ANDI #0,SR", M68010, {0x027C, 0x0000}},
        {"68020 MOVE D0,SR", M68020, {0x46C0}},
        {"68010 MOVE A0,USP", M68010, {0x4E60}},
        {"68020 MOVEC VBR,D0", M68020, {0x4E7A, 0x0801}},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        enterUserMode(cpu);
        cpu.reg.d[0] = 0x12345678;
        loadCode(cpu, c.model, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(8)) << c.name;
        // A privilege violation stacks the address of the refused instruction, not of the one
        // after it, so a handler can emulate it or run it again.
        EXPECT_EQ(cpu.stackedPc(), kCode) << c.name;
        // Catches a handler that stores its result before checking the privilege, as MOVE SR,D0 or
        // MOVEC VBR,D0 could.
        EXPECT_EQ(cpu.reg.d[0], 0x12345678u) << c.name;
        if (c.model == M68020) {
            EXPECT_EQ(cpu.syncLog.back().cycles, 34) << c.name;
        }
    }
    // MOVE from CCR is not privileged.
    Rig cpu;
    enterUserMode(cpu);
    cpu.setCCR(0x1F);
    cpu.reg.d[0] = 0xFFFFFFFF;
    loadCode(cpu, M68010, {0x42C0});
    cpu.execute();
    // The low word is replaced as a whole: its upper byte becomes zero and its lower byte takes
    // the five flags, while the upper half of D0 keeps its ones.
    EXPECT_EQ(cpu.reg.d[0], 0xFFFF001Fu);
}

TEST(ControlRegisterCores, MovecByCore) {
    {
        // VBR, SFC and USP round trips on the 68010, in 10 and 12 cycles.
        Rig cpu;
        cpu.reg.d[0] = 0x00ABCDEF;
        // $4E7B writes a control register and $4E7A reads one. The extension word holds the
        // general register in its top four bits and the control register in the low twelve, so
        // 0x1801 reads VBR into D1 and 0x9800 reads USP into A1.
        loadCode(cpu, M68010, {0x4E7B, 0x0801, 0x4E7A, 0x1801, 0x4E7B, 0x0000, 0x4E7A, 0x9800});
        cpu.execute();
        EXPECT_EQ(cpu.clock, 10);
        EXPECT_EQ(cpu.reg.vbr, 0x00ABCDEFu);
        cpu.clock = 0;
        cpu.execute();
        EXPECT_EQ(cpu.clock, 12);
        EXPECT_EQ(cpu.reg.d[1], 0x00ABCDEFu);
        cpu.execute();
        // SFC holds three bits, so of the 0x00ABCDEF in D0 just the low 7 remains.
        EXPECT_EQ(cpu.reg.sfc, 7u);
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[1], kUsp);
    }
    {
        // CACR is the 68020's: the 68010 refuses it as an illegal instruction at the MOVEC.
        Rig cpu;
        loadCode(cpu, M68010, {0x4E7B, 0x0002});
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(4));
        EXPECT_EQ(cpu.stackedPc(), kCode);
    }
    {
        // The 68020 keeps the bits of its CACR mask; $003 is a 68040 register.
        Rig cpu;
        // All ones go in, so the value read back shows exactly which CACR bits are implemented:
        // 0x3.
        cpu.reg.d[0] = 0xFFFFFFFF;
        loadCode(cpu, M68020, {0x4E7B, 0x0002, 0x4E7A, 0x1002, 0x4E7B, 0x0003});
        cpu.execute();
        EXPECT_EQ(cpu.syncLog.back().cycles, 12);
        EXPECT_EQ(cpu.reg.cacr, 0x3u);
        cpu.execute();
        EXPECT_EQ(cpu.reg.d[1], 0x3u);
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(4));
        EXPECT_EQ(cpu.syncLog.back().cycles, 20);
    }
    {
        // MSP and ISP: the inactive one is the kept copy, the active one is A7.
        Rig cpu;
        cpu.reg.d[0] = 0x7000;
        // M is clear, so A7 is the interrupt stack pointer. Writing MSP must therefore change the
        // stored copy and leave A7 alone, and reading ISP must return the live A7 instead of a
        // stored value.
        loadCode(cpu, M68020, {0x4E7B, 0x0803, 0x4E7A, 0x1804});
        cpu.execute();
        EXPECT_EQ(cpu.reg.msp, 0x7000u);
        EXPECT_EQ(cpu.reg.a[7], kSsp);
        cpu.execute();
        EXPECT_EQ(cpu.reg.d[1], kSsp);
    }
}

TEST(ControlRegisterCores, MoveUsp) {
    for (Model m : {M68010, M68020}) {
        Rig cpu;
        cpu.reg.a[0] = 0x4444;
        // Bit 3 of the opcode gives the direction: $4E60 copies A0 to USP, then $4E69 copies USP
        // to A1. The second step depends on the first having run.
        loadCode(cpu, m, {0x4E60, 0x4E69});
        cpu.execute();
        EXPECT_EQ(cpu.clock, m == M68010 ? 6 : 2);
        EXPECT_EQ(cpu.reg.usp, 0x4444u);
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[1], 0x4444u);
    }
}

TEST(TrapCores, BkptAndIllegalTakeVectorFour) {
    for (Model m : {M68010, M68020}) {
        for (u16 op : {u16(0x4848), u16(0x4AFC)}) {
            Rig cpu;
            enterUserMode(cpu);
            loadCode(cpu, m, {op});
            cpu.execute();
            EXPECT_EQ(cpu.reg.pc0, handlerOf(4)) << op;
            // Both opcodes stack their own address. The run starts in user mode, so the S check
            // below shows that the exception switched modes.
            EXPECT_EQ(cpu.stackedPc(), kCode) << op;
            EXPECT_TRUE(cpu.reg.sr.s) << op;
            if (m == M68020) {
                EXPECT_TRUE(cpu.oneSync(20)) << op;   // nothing charged before the closing sync
            }
        }
    }
}

TEST(RefusedCores, CoprocessorWordsTrapToLineF) {
    struct Case { const char* name; Model model; u16 op; bool user; int vector; };
    // cpSAVE and cpRESTORE are privileged, and that check comes before the line-F trap: user mode
    // ends at vector 8, supervisor mode at vector 11. The other rows reach vector 11 in whichever
    // mode they run.
    const Case kCases[] = {
        {"cpDBcc", M68020, 0xF048, true, 11},
        {"cpTRAPcc", M68030, 0xF27A, false, 11},
        {"cpSAVE in supervisor mode", M68020, 0xF310, false, 11},
        {"cpSAVE in user mode", M68020, 0xF110, true, 8},
        {"cpRESTORE in user mode", M68020, 0xF150, true, 8},
        {"MOVE16 in user mode", M68040, 0xF620, true, 11},
        {"CINV", M68040, 0xF418, false, 11},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        if (c.user) enterUserMode(cpu);
        cpu.reg.a[0] = kData;
        loadCode(cpu, c.model, {c.op, 0x0000, 0x0000});
        cpu.flags |= ruzar::CPU_TRACE_PENDING;
        cpu.reg.sr.t1 = 1;
        cpu.flags &= ~ruzar::CPU_TRACE_PENDING;
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(c.vector)) << c.name;
        EXPECT_EQ(cpu.stackedPc(), kCode) << c.name;
        // SR is stacked before the exception clears T1. The saved copy keeps bit 15, so a return
        // would resume tracing, while the handler itself runs untraced.
        EXPECT_EQ(cpu.stackedSr() & 0x8000, 0x8000) << c.name;
        EXPECT_EQ(cpu.reg.sr.t1, 0) << c.name;
        EXPECT_EQ(cpu.syncLog.back().cycles, 34) << c.name;
    }
}

TEST(RefusedCores, FpuAnd68040WordsStopTheRun) {
    struct Case { Model model; u16 op; const char* message; };
    const Case kCases[] = {
        {M68040, 0xF27C, "Attempt to execute an unsupported FPU instruction."},
        {M68040, 0xF350, "Attempt to execute an unsupported FPU instruction."},
        {M68040, 0xF548, "Attempt to execute an unsupported 68040 instruction."},
        {M68040, 0xF508, "Attempt to execute an unsupported 68040 instruction."},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        loadCode(cpu, c.model, {c.op, 0x1234});
        // A nonzero marker, to show whether the refusal resets the address-cycle count.
        cpu.addrCycles020 = 9;
        try {
            cpu.execute();
            ADD_FAILURE() << "no refusal for " << c.op;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The refusal leaves by a C++ exception and not through a 68k vector. The PC is past the
        // opcode, but pc0, the prefetched word and the clock still describe the start of the
        // instruction.
        EXPECT_EQ(cpu.reg.pc, kCode + 2);
        EXPECT_EQ(cpu.reg.pc0, kCode);
        EXPECT_EQ(cpu.irc, 0x1234);
        EXPECT_EQ(cpu.clock, 0);
        // The two words from 0xF500 up must clear the pending address cycles before they throw.
        if (c.op >= 0xF500) {
            EXPECT_EQ(cpu.addrCycles020, 0);
        }
    }
}

TEST(RefusedCores, RtmFetchesBothQueueWordsAgain) {
    Rig cpu;
    loadCode(cpu, M68020, {0x06C0, 0x4E71, 0x4E71});
    cpu.irc = 0xFFFF;   // stale: RTM does not trust the queue
    cpu.execute();
    EXPECT_EQ(cpu.clock, 19);
    EXPECT_EQ(cpu.ird, 0x4E71);
    EXPECT_EQ(cpu.reg.pc0, kCode + 2);
    // Both queue words come from memory again, which is what replaces the stale 0xFFFF; the NOP
    // that follows then runs normally.
    EXPECT_EQ(cpu.busLog.size(), 2u);
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, kCode + 4);
}

}  // namespace
