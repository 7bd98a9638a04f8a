// The status-register and privileged instructions, STOP, RESET, TRAP, TRAPV and ILLEGAL.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varko::cputest;

namespace {

using Rig = CpuRig<>;
// The absolute rows below spell this address out in their code words, so a change here must be
// made there too.
constexpr u32 kData = 0x4000;

// Puts the whole instruction in memory but hands place() the opcode alone. The list must hold at
// least one word.
void loadCode(Rig& cpu, const std::vector<u16>& code) {
    for (std::size_t i = 0; i < code.size(); i++) cpu.poke16(kCode + 2 * u32(i), code[i]);
    cpu.place({code[0]});
}

TEST(System, Cycles) {
    struct Case { const char* name; std::vector<u16> code; int cycles; };
    // The source addressing mode adds its own cost to the base time: MOVE D1,SR takes 12, (A1)
    // adds 4 for the read, and -(A1) adds 2 more. The row MOVE d8(PC,D2),SR reads its own
    // extension word when D2 is zero, so SR becomes 0x2000 and S stays set.
    const Case kCases[] = {
        {"MOVE D1,SR", {0x46C1}, 12},
        {"MOVE (A1),SR", {0x46D1}, 16},
        {"MOVE (A1)+,SR", {0x46D9}, 16},
        {"MOVE #imm,SR", {0x46FC, 0x2700}, 16},
        {"MOVE -(A1),SR", {0x46E1}, 18},
        {"MOVE d16(A1),SR", {0x46E9, 0x0000}, 20},
        {"MOVE abs.W,SR", {0x46F8, 0x4000}, 20},
        {"MOVE d16(PC),SR", {0x46FA, 0x2FFE}, 20},
        {"MOVE d8(A1,D2),SR", {0x46F1, 0x2000}, 22},
        {"MOVE d8(PC,D2),SR", {0x46FB, 0x2000}, 22},
        {"MOVE abs.L,SR", {0x46F9, 0x0000, 0x4000}, 24},
        {"MOVE D1,CCR", {0x44C1}, 12},
        {"MOVE abs.L,CCR", {0x44F9, 0x0000, 0x4000}, 24},
        {"ANDI #imm,CCR", {0x023C, 0x00FF}, 20},
        {"ORI #imm,CCR", {0x003C, 0x0000}, 20},
        {"EORI #imm,CCR", {0x0A3C, 0x0000}, 20},
        {"ANDI #imm,SR", {0x027C, 0xFFFF}, 20},
        {"ORI #imm,SR", {0x007C, 0x0000}, 20},
        {"EORI #imm,SR", {0x0A7C, 0x0000}, 20},
        {"MOVE SR,D1", {0x40C1}, 6},
        {"MOVE SR,(A1)", {0x40D1}, 12},
        {"MOVE SR,(A1)+", {0x40D9}, 12},
        {"MOVE SR,-(A1)", {0x40E1}, 14},
        {"MOVE SR,d16(A1)", {0x40E9, 0x0000}, 16},
        {"MOVE SR,d8(A1,D2)", {0x40F1, 0x2000}, 18},
        {"MOVE SR,abs.W", {0x40F8, 0x4000}, 16},
        {"MOVE SR,abs.L", {0x40F9, 0x0000, 0x4000}, 20},
        {"MOVE A1,USP", {0x4E61}, 4},
        {"MOVE USP,A1", {0x4E69}, 4},
        {"RESET", {0x4E70}, 132},
        {"TRAP #15", {0x4E4F}, 34},
        {"TRAPV, V clear", {0x4E76}, 4},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        // The register and the memory operands hold 0x2700, so the moves to SR keep supervisor
        // mode. The copy at kData - 2 serves the predecrement row.
        cpu.reg.d[1] = 0x2700;
        cpu.reg.a[1] = kData;
        cpu.poke16(kData, 0x2700);
        cpu.poke16(kData - 2, 0x2700);
        loadCode(cpu, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        // Guards the setup: a row that loaded an SR without S would have left supervisor mode.
        EXPECT_TRUE(cpu.reg.sr.s) << c.name;
    }
}

TEST(System, TheDiscardedReadsUseTheirOwnSpaces) {
    // MOVE to CCR reads the word after the next opcode as a program word, ANDI to CCR as data.
    struct Case { const char* name; std::vector<u16> code; std::size_t index; u8 fc; u32 addr; };
    // The index picks the access within the bus log. ANDI has an immediate word, so its extra read
    // is the second entry and lies one word further on, at kCode + 6 instead of kCode + 4. Code 6
    // is supervisor program space and 5 is supervisor data.
    const Case kCases[] = {
        {"MOVE D1,CCR", {0x44C1}, 0, 6, kCode + 4},
        {"ANDI #imm,CCR", {0x023C, 0x00FF}, 1, 5, kCode + 6},
        {"ANDI #imm,SR", {0x027C, 0xFFFF}, 1, 5, kCode + 6},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        loadCode(cpu, c.code);
        cpu.execute();
        // Stops the case before the log is indexed out of range.
        ASSERT_GT(cpu.busLog.size(), c.index) << c.name;
        EXPECT_EQ(cpu.busLog[c.index].fc, c.fc) << c.name;
        EXPECT_EQ(cpu.busLog[c.index].addr, c.addr) << c.name;
    }
}

TEST(System, ConditionCodeOperations) {
    Rig cpu;
    // SR carries over from one step to the next, so the order matters. EORI gives 0x15 ^ 0xFF =
    // 0xEA, of which the five flag bits keep 0x0A; ANDI with 1 then clears the rest.
    cpu.setSupervisorState(0x2715, kSsp, kUsp);
    cpu.runOne({0x0A3C, 0x00FF});   // EORI #$FF,CCR
    EXPECT_EQ(cpu.getSR(), 0x270A);
    cpu.runOne({0x023C, 0x0001});   // ANDI #1,CCR
    EXPECT_EQ(cpu.getSR(), 0x2700);
    cpu.runOne({0x003C, 0x00F4});   // ORI #$F4,CCR: bits 5-7 are dropped
    EXPECT_EQ(cpu.getSR(), 0x2714);
    // Ones above bit 4 show that MOVE to CCR takes five bits alone: 0xFFE3 leaves 0x03, and the
    // system byte stays 0x27.
    cpu.reg.d[1] = 0xFFE3;
    cpu.runOne({0x44C1});           // MOVE D1,CCR
    EXPECT_EQ(cpu.getSR(), 0x2703);
    cpu.runOne({0x40C1});           // MOVE SR,D1 keeps D1's upper word
    EXPECT_EQ(cpu.reg.d[1], 0x00002703u);
}

TEST(System, MoveToSrLeavingSupervisorModeSwapsTheStacks) {
    Rig cpu;
    cpu.runOne({0x46FC, 0x0000});   // MOVE #0,SR
    EXPECT_FALSE(cpu.reg.sr.s);
    // Clearing S saves the live A7 as the interrupt stack pointer and loads A7 from USP.
    EXPECT_EQ(cpu.reg.isp, kSsp);
    EXPECT_EQ(cpu.reg.a[7], kUsp);
    // The final prefetch already runs in user program space.
    EXPECT_EQ(cpu.busLog.back().fc, 2);
}

TEST(System, MoveToSrWithTraceTracesTheNextInstruction) {
    Rig cpu;
    cpu.loadWords(kCode, {0x46FC, 0xA700, 0x4E71, 0x4E71});
    cpu.startAt(kCode);
    cpu.execute();                  // MOVE #$A700,SR
    // Writing T1 arms tracing for the next instruction. The MOVE itself is not traced, because T1
    // was clear when it began.
    EXPECT_TRUE(cpu.flags & ruzar::CPU_TRACE);
    cpu.execute();                  // NOP, traced
    EXPECT_EQ(cpu.reg.pc0, kCode + 6);
    cpu.execute();                  // the trace exception
    EXPECT_EQ(cpu.reg.pc0, handlerOf(9));
    // The trace frame points past the NOP, at 4 bytes of MOVE plus 2 of NOP, so a return does not
    // run the traced instruction twice.
    EXPECT_EQ(cpu.stackedPc(), kCode + 6);
}

TEST(System, InterruptMaskThroughTheStatusRegister) {
    Rig cpu;
    cpu.setSupervisorState(0x2000, kSsp, kUsp);
    cpu.loadWords(kCode, {0x007C, 0x0700, 0x4E71, 0x027C, 0xF8FF, 0x4E71});
    cpu.startAt(kCode);
    cpu.scheduleIpl(2, 6);          // level 6 arrives during ORI
    cpu.execute();                  // ORI #$0700,SR
    // The level has been sampled but not taken: ORI raised the mask to 7, and level 6 does not
    // exceed it.
    EXPECT_EQ(cpu.reg.ipl, 6);
    cpu.execute();                  // NOP runs: the new mask holds the level off
    EXPECT_EQ(cpu.reg.pc0, kCode + 6);
    cpu.execute();                  // ANDI #$F8FF,SR
    // The immediate $F8FF clears bits 8 to 10, the interrupt mask, and keeps the rest of SR.
    EXPECT_EQ(cpu.reg.sr.mask, 0);
    cpu.execute();                  // the interrupt, before the NOP after ANDI
    // Autovector 24 + 6 = 30. The stacked PC is 4 + 2 + 4 = 10 bytes in, just after ANDI.
    EXPECT_EQ(cpu.reg.pc0, handlerOf(30));
    EXPECT_EQ(cpu.stackedPc(), kCode + 10);
    // The frame keeps SR as ANDI left it, with mask 0, and not the mask raised for the handler.
    EXPECT_EQ(cpu.stackedSr(), 0x2000);
}

TEST(System, StopWaitsForAnInterrupt) {
    Rig cpu;
    cpu.setSupervisorState(0x2700, kSsp, kUsp);
    cpu.runOne({0x4E72, 0x2000, 0x4E71});   // STOP #$2000
    EXPECT_EQ(cpu.clock, 4);
    EXPECT_TRUE(cpu.flags & ruzar::CPU_STOPPED);
    // The PC is already past STOP, and this is the address that the interrupt stacks, so a return
    // continues after STOP instead of stopping again.
    EXPECT_EQ(cpu.reg.pc0, kCode + 4);
    cpu.execute();
    cpu.execute();
    // Stopped time still passes: the two idle calls together add 4 cycles and fetch no
    // instruction.
    EXPECT_EQ(cpu.clock, 8);
    cpu.setIPL(3);
    cpu.execute();                  // the stopped CPU polls the pin
    cpu.execute();                  // and takes the interrupt
    // Autovector 24 + 3 = 27. Level 3 gets through because STOP loaded a mask of 0.
    EXPECT_EQ(cpu.reg.pc0, handlerOf(27));
    EXPECT_FALSE(cpu.flags & ruzar::CPU_STOPPED);
    EXPECT_EQ(cpu.stackedPc(), kCode + 4);
}

TEST(System, StopWithoutSupervisorBitEndsInAPrivilegeViolation) {
    Rig cpu;
    // The instruction itself is allowed, as S is still set when it starts. Its operand then clears
    // S, and the violation comes on the next execute().
    cpu.runOne({0x4E72, 0x0000});   // STOP #0
    EXPECT_TRUE(cpu.flags & ruzar::CPU_STOPPED);
    EXPECT_FALSE(cpu.reg.sr.s);
    cpu.clock = 0;
    cpu.execute();
    EXPECT_EQ(cpu.clock, 4 + 34);
    EXPECT_EQ(cpu.reg.pc0, handlerOf(8));
    // The frame points back at STOP, unlike the interrupt case, where it points past it.
    EXPECT_EQ(cpu.stackedPc(), kCode);
}

TEST(System, PrivilegedInstructionsInUserMode) {
    const std::vector<std::vector<u16>> kCodes = {
        {0x46FC, 0x2700}, {0x027C, 0xFFFF}, {0x0A7C, 0x0000}, {0x007C, 0x0700}, {0x4E60},
        {0x4E68}, {0x4E73}, {0x4E72, 0x2700}, {0x4E70},
    };
    for (const auto& code : kCodes) {
        Rig cpu;
        cpu.setSupervisorState(0x0000, kSsp, kUsp);
        // A marker for the USP moves: $4E60 would copy it to USP and $4E68 would overwrite it, so
        // the checks on both registers show that neither move took effect.
        cpu.reg.a[0] = 0x1234;
        loadCode(cpu, code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, 34) << std::hex << code[0];
        EXPECT_EQ(cpu.reg.pc0, handlerOf(8)) << std::hex << code[0];
        // The violation stacks the refused instruction's own address.
        EXPECT_EQ(cpu.stackedPc(), kCode) << std::hex << code[0];
        EXPECT_EQ(cpu.stackedSr(), 0x0000) << std::hex << code[0];
        EXPECT_EQ(cpu.reg.usp, kUsp) << std::hex << code[0];
        EXPECT_EQ(cpu.reg.a[0], 0x1234u) << std::hex << code[0];
    }
    // MOVE from SR is not privileged on the 68000.
    Rig cpu;
    cpu.setSupervisorState(0x0005, kSsp, kUsp);
    cpu.runOne({0x40C0});
    EXPECT_EQ(cpu.clock, 6);
    EXPECT_EQ(cpu.reg.d[0] & 0xFFFF, 0x0005u);
}

TEST(System, ReturnFromException) {
    Rig cpu;
    // Builds a six-byte frame by hand: SR at the bottom and the return address two bytes above it.
    cpu.reg.a[7] = kSsp - 6;
    cpu.poke16(kSsp - 6, 0x0011);
    cpu.poke32(kSsp - 4, 0x3000);
    cpu.runOne({0x4E73});           // RTE to user mode
    EXPECT_EQ(cpu.clock, 20);
    EXPECT_EQ(cpu.getSR(), 0x0011);
    EXPECT_EQ(cpu.reg.pc0, 0x3000u);
    // The pops bring the supervisor stack back to kSsp. The restored SR has S clear, so that value
    // is put away in ISP and A7 becomes the user stack.
    EXPECT_EQ(cpu.reg.isp, kSsp);
    EXPECT_EQ(cpu.reg.a[7], kUsp);

    // An odd return address faults with the restored SR already in force.
    Rig odd;
    odd.reg.a[7] = kSsp - 6;
    odd.poke16(kSsp - 6, 0x0000);
    odd.poke32(kSsp - 4, 0x3001);
    odd.runOne({0x4E73});
    ASSERT_EQ(odd.reg.pc0, handlerOf(3));
    GroupZeroFrame f = odd.frame();
    // Bit 4 marks a read and the low three bits are function code 2. The fault is therefore
    // reported in user space, because SR was restored before the jump to the odd address.
    EXPECT_EQ(f.accessWord & 0x1F, 0x12);   // read, user program space
    EXPECT_EQ(f.faultAddress, 0x3001u);
    EXPECT_EQ(f.pc, kCode + 2);
    EXPECT_EQ(f.sr, 0x0000);
    EXPECT_EQ(odd.reg.usp, kUsp);
    // The six bytes of the RTE frame are popped first, then the 14-byte address-error frame is
    // pushed from kSsp.
    EXPECT_EQ(odd.reg.a[7], kSsp - 14);
}

TEST(System, TrapsStackTheNextInstruction) {
    struct Case { const char* name; u16 op; u8 ccr; int vector; int cycles; u32 pc; };
    // TRAP and TRAPV stack the following instruction, as they have completed; the illegal opcodes
    // stack their own address. TRAP #0 is vector 32 and TRAP #15 is 32 + 15 = 47.
    const Case kCases[] = {
        {"TRAP #15", 0x4E4F, 0, 47, 34, kCode + 2},
        {"TRAP #0", 0x4E40, 0, 32, 34, kCode + 2},
        {"TRAPV, V set", 0x4E76, 0x02, 7, 34, kCode + 2},
        {"ILLEGAL", 0x4AFC, 0, 4, 34, kCode},
        {"undefined $4E7B", 0x4E7B, 0, 4, 34, kCode},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.setCCR(c.ccr);
        cpu.runOne({c.op});
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, handlerOf(c.vector)) << c.name;
        EXPECT_EQ(cpu.stackedPc(), c.pc) << c.name;
        // The saved SR includes the flags as they were before the trap, so the TRAPV row still has
        // V set.
        EXPECT_EQ(cpu.stackedSr(), 0x2700 | c.ccr) << c.name;
    }
    // TRAP #15 fetches its vector at $BC.
    Rig cpu;
    cpu.runOne({0x4E4F});
    bool read = false;
    // The vector table holds four bytes per entry: 47 * 4 = 0xBC.
    for (const BusAccess& b : cpu.busLog) read |= !b.write && b.addr == 0xBC;
    EXPECT_TRUE(read);
}

TEST(System, TracedTrapIsFollowedByTheTraceException) {
    Rig cpu;
    cpu.setSupervisorState(0xA700, kSsp, kUsp);
    cpu.place({0x4E40});            // TRAP #0 with T1 set
    // Set by hand so that the very first instruction already counts as traced.
    cpu.flags |= ruzar::CPU_TRACE;
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, handlerOf(32));
    // The trace request outlives the switch to the TRAP handler and is served by the next
    // execute().
    EXPECT_TRUE(cpu.flags & ruzar::CPU_TRACE_PENDING);
    // The stacked SR keeps T1, so returning from the TRAP would resume tracing.
    EXPECT_EQ(cpu.stackedSr(), 0xA700);
    cpu.execute();                  // before the handler's first instruction
    EXPECT_EQ(cpu.reg.pc0, handlerOf(9));
    EXPECT_EQ(cpu.stackedPc(), handlerOf(32));
}

// Counts the instruction-form hooks.
struct HookHost : TestHost {
    using TestHost::didExecute;
    using TestHost::willExecute;
    std::vector<std::string> calls;
    // Records the name alone, in call order, which is enough to tell which hook ran.
    void willExecute(const char* name, ruzar::Instr, ruzar::Mode, int, u16) override {
        calls.push_back(std::string("will ") + name);
    }
    // Appends the clock, so the recorded text also shows how many cycles had been charged when the
    // hook was called.
    void didExecute(const char* name, ruzar::Instr, ruzar::Mode, int, u16) override {
        calls.push_back(std::string("did ") + name + " " + std::to_string(clock));
    }
};

TEST(System, ResetAndStopCallTheirHooks) {
    CpuRig<HookHost> cpu;
    cpu.reg.d[0] = 0x55;
    cpu.runOne({0x4E70});           // RESET
    // The clock in the entry shows that the hook runs after the full 132 cycles. RESET acts on
    // external devices, so D0 must keep its value.
    EXPECT_EQ(cpu.calls, (std::vector<std::string>{"did execReset 132"}));
    EXPECT_EQ(cpu.reg.d[0], 0x55u);
    EXPECT_EQ(cpu.reg.pc0, kCode + 2);

    // Drops the RESET entry, so the next comparison covers STOP alone. No "did" entry is expected,
    // since the violation replaces the rest of the instruction.
    cpu.calls.clear();
    cpu.setSupervisorState(0x0000, kSsp, kUsp);
    cpu.runOne({0x4E72, 0x2000});   // STOP in user mode calls the hook before the violation
    EXPECT_EQ(cpu.calls, (std::vector<std::string>{"will execStop"}));
    EXPECT_EQ(cpu.reg.pc0, handlerOf(8));
}

}  // namespace
