// Branches, DBcc, jumps, subroutine calls and returns, LINK, UNLK and NOP: cycles, the values
// they leave and their address-error frames.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varko::cputest;

namespace {

using Rig = CpuRig<>;

// All words are written to memory from kCode on, but place is given the opcode alone.
void loadCode(Rig& cpu, const std::vector<u16>& code) {
    for (std::size_t i = 0; i < code.size(); i++) cpu.poke16(kCode + 2 * u32(i), code[i]);
    cpu.place({code[0]});
}

// A condition that fails costs more with a word displacement, 12 cycles against 8, while a taken
// branch costs 10 in both sizes. The signed conditions compare N with V: CCR $0A has both set, so
// BGT is taken; $08 has N alone, so BLE is. DBcc tests its condition first, and a true one leaves
// the counter untouched.
TEST(Branch, CyclesAndLandingPlace) {
    struct Case { const char* name; std::vector<u16> code; u8 ccr; u32 d0; int cycles; u32 pc0; u32 wantD0; };
    const Case kCases[] = {
        {"BEQ.B not taken", {0x6710}, 0x00, 0, 8, kCode + 2, 0},
        {"BEQ.B taken", {0x6710}, 0x04, 0, 10, kCode + 0x12, 0},
        {"BNE.W not taken", {0x6600, 0x0100}, 0x04, 0, 12, kCode + 4, 0},
        {"BNE.W taken", {0x6600, 0x0100}, 0x00, 0, 10, kCode + 0x102, 0},
        {"BGT.B taken (N = V, Z clear)", {0x6E04}, 0x0A, 0, 10, kCode + 6, 0},
        {"BLE.B taken (N != V)", {0x6F04}, 0x08, 0, 10, kCode + 6, 0},
        {"BHI.B not taken (C set)", {0x6204}, 0x01, 0, 8, kCode + 2, 0},
        {"BRA.B", {0x60FE}, 0x00, 0, 10, kCode, 0},
        {"BRA.W", {0x6000, 0x0010}, 0x00, 0, 10, kCode + 0x12, 0},
        {"$FF is the byte displacement -1, not taken", {0x67FF}, 0x00, 0, 8, kCode + 2, 0},
        {"DBF counter expires: low word wraps only", {0x51C8, 0xFFFE}, 0, 0x00010000, 14, kCode + 4, 0x0001FFFF},
        {"DBF branches", {0x51C8, 0xFFFE}, 0, 5, 10, kCode, 4},
        {"DBT never decrements", {0x50C8, 0xFFFE}, 0, 5, 12, kCode + 4, 5},
        {"DBEQ true falls through", {0x57C8, 0xFFFE}, 0x04, 5, 12, kCode + 4, 5},
        // A true condition does not look at the displacement.
        {"DBT with an odd displacement", {0x50C8, 0x0001}, 0, 5, 12, kCode + 4, 5},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.d[0] = c.d0;
        cpu.setCCR(c.ccr);
        loadCode(cpu, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.pc0) << c.name;
        EXPECT_EQ(cpu.reg.pc, c.pc0) << c.name;
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        // The word at the landing place must already be in IRD, ready to run next.
        EXPECT_EQ(cpu.ird, cpu.peek16(c.pc0)) << c.name;
    }
}

TEST(Branch, SubroutineCallsPushTheReturnAddressHighWordFirst) {
    struct Case { const char* name; std::vector<u16> code; int cycles; u32 target; u32 ret; };
    const Case kCases[] = {
        {"BSR.B", {0x6110}, 18, kCode + 0x12, kCode + 2},
        {"BSR.W", {0x6100, 0x0010}, 18, kCode + 0x12, kCode + 4},
        {"JSR (A0)", {0x4E90}, 16, 0x3000, kCode + 2},
        {"JSR d16(A0)", {0x4EA8, 0x0010}, 18, 0x3010, kCode + 4},
        {"JSR d8(A0,D1.W)", {0x4EB0, 0x1002}, 22, 0x3000 + 2 - 2, kCode + 4},
        {"JSR abs.W", {0x4EB8, 0x3000}, 18, 0x3000, kCode + 4},
        {"JSR abs.L", {0x4EB9, 0x0000, 0x3000}, 20, 0x3000, kCode + 6},
        {"JSR d16(PC)", {0x4EBA, 0x0100}, 18, kCode + 0x102, kCode + 4},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = 0x3000;
        // The high word is there to catch an index taken as a long: $3000 + 2 + $1FFFE would be
        // $23000 instead of $3000.
        cpu.reg.d[1] = 0x0001FFFE;   // as a word: -2
        loadCode(cpu, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.target) << c.name;
        EXPECT_EQ(cpu.reg.a[7], kSsp - 4) << c.name;
        EXPECT_EQ(cpu.peek32(kSsp - 4), c.ret) << c.name;
        // Reading the long back cannot show in which order its halves were written, so the write
        // addresses are collected from the bus log.
        std::vector<u32> writes;
        for (const BusAccess& b : cpu.busLog)
            if (b.write) writes.push_back(b.addr);
        EXPECT_EQ(writes, (std::vector<u32>{kSsp - 4, kSsp - 2})) << c.name;
    }
}

// The index word's bit 11 chooses between word and long. $1010 with D1 = $0001FFF0 adds only -16,
// which cancels the displacement of 16: $3000. $1810 with D1 = $100 adds the whole register: $3000
// + $100 + $10 = $3110.
TEST(Jump, TargetsAndCycles) {
    struct Case { const char* name; std::vector<u16> code; u32 d1; int cycles; u32 target; };
    const Case kCases[] = {
        {"JMP (A0)", {0x4ED0}, 0, 8, 0x3000},
        {"JMP d16(PC) to *+4", {0x4EFA, 0x0002}, 0, 10, kCode + 4},
        {"JMP d8(A0,D1.W) low word sign-extended", {0x4EF0, 0x1010}, 0x0001FFF0, 14, 0x3000},
        {"JMP d8(A0,D1.L) all 32 bits", {0x4EF0, 0x1810}, 0x00000100, 14, 0x3110},
        {"JMP abs.L", {0x4EF9, 0x0000, 0x3000}, 0, 12, 0x3000},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = 0x3000;
        cpu.reg.d[1] = c.d1;
        loadCode(cpu, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.target) << c.name;
        // A jump pushes nothing, unlike the JSR forms above.
        EXPECT_EQ(cpu.reg.a[7], kSsp) << c.name;
    }
}

TEST(Flow, ReturnsAndLinkFrames) {
    // RTS and RTR pop the PC; RTR restores only the five condition codes.
    Rig cpu;
    cpu.reg.a[7] = 0x7FF0;
    cpu.poke16(0x7FF0, 0xFFFF);
    // The PC lies 2 bytes above the word that RTR takes the flags from, so it pops 6 bytes in all.
    cpu.poke32(0x7FF2, 0x3000);
    cpu.runOne({0x4E77});   // RTR
    EXPECT_EQ(cpu.clock, 20);
    EXPECT_EQ(cpu.getSR(), 0x271F);
    EXPECT_EQ(cpu.reg.a[7], 0x7FF6u);
    EXPECT_EQ(cpu.reg.pc0, 0x3000u);

    // Back to the long that RTR has just popped, so RTS returns to the same place and also ends at
    // $7FF6.
    cpu.reg.a[7] = 0x7FF2;
    cpu.runOne({0x4E75});   // RTS
    // The count is that of RTS alone, without the 20 of the RTR before it on the same rig.
    EXPECT_EQ(cpu.clock, 16);
    EXPECT_EQ(cpu.reg.a[7], 0x7FF6u);
    EXPECT_EQ(cpu.reg.pc0, 0x3000u);

    struct Case { const char* name; u16 op; u32 a6; u32 wantA6, wantA7; u32 pushedAt, pushed; int cycles; };
    // LINK pushes the register, copies the new A7 into it and then adds the displacement. For A6:
    // $1234 goes to $7FFC, A6 becomes $7FFC and A7 becomes $7FFC - 8 = $7FF4.
    const Case kCases[] = {
        {"LINK A6,#-8", 0x4E56, 0x1234, 0x7FFC, 0x7FF4, 0x7FFC, 0x1234, 16},
        {"LINK A7,#-8", 0x4E57, 0x1234, 0x1234, 0x7FF4, 0x7FFC, 0x8000, 16},
    };
    for (const Case& c : kCases) {
        Rig rig;
        rig.reg.a[6] = c.a6;
        // The displacement -8 is written to memory beforehand, because runOne is given only the
        // opcode.
        rig.poke16(kCode + 2, 0xFFF8);
        rig.runOne({c.op});
        EXPECT_EQ(rig.clock, c.cycles) << c.name;
        EXPECT_EQ(rig.reg.a[6], c.wantA6) << c.name;
        EXPECT_EQ(rig.reg.a[7], c.wantA7) << c.name;
        EXPECT_EQ(rig.peek32(c.pushedAt), c.pushed) << c.name;
        EXPECT_EQ(rig.reg.pc0, kCode + 4) << c.name;
    }

    Rig unlk;
    // UNLK takes the stack pointer from A6 and pops A6 from there, so the old A7 does not matter:
    // $7000 + 4 = $7004.
    unlk.reg.a[6] = 0x7000;
    unlk.poke32(0x7000, 0x00ABCDEF);
    unlk.runOne({0x4E5E});   // UNLK A6
    EXPECT_EQ(unlk.clock, 12);
    EXPECT_EQ(unlk.reg.a[6], 0x00ABCDEFu);
    EXPECT_EQ(unlk.reg.a[7], 0x7004u);

    // The same long at $7000 is read again, this time into A7 itself, so the usual step of 4 would
    // show as $00ABCDF3.
    unlk.reg.a[7] = 0x7000;
    unlk.runOne({0x4E5F});   // UNLK A7 loads A7 and adds nothing
    EXPECT_EQ(unlk.reg.a[7], 0x00ABCDEFu);

    unlk.runOne({0x4E71});   // NOP
    EXPECT_EQ(unlk.clock, 4);
    EXPECT_EQ(unlk.reg.pc0, kCode + 2);
}

// The two checks pin the poll to one cycle: a request at lastSeen is still taken before the next
// instruction, one cycle later it is not.
TEST(Flow, LinkUnlkAndNopPollTheIplAtTheirMarkedStep) {
    struct Case { const char* name; std::initializer_list<u16> code; i64 lastSeen; };
    const Case kCases[] = {
        {"LINK: after the extension word, before the push", {0x4E56, 0xFFF8}, 4},
        {"UNLK: between the two words of the long read", {0x4E5E}, 6},
        {"NOP: in the prefetch", {0x4E71}, 2},
    };
    for (const Case& c : kCases) {
        EXPECT_TRUE(interruptBeforeNext(c.code, c.lastSeen)) << c.name;
        EXPECT_FALSE(interruptBeforeNext(c.code, c.lastSeen + 1)) << c.name;
    }
}

// The low five bits of the access word tell the failed access apart: $16 is a read in supervisor
// program space, a fetch from an odd target; $01 is a write and $11 a read in user data space; $15
// is a read in supervisor data space. With both the stack and the target odd, BSR reports the push
// at $7001 - 4 = $6FFD, so the push comes before the fetch.
TEST(Flow, AddressErrorFrames) {
    struct Case {
        const char* name;
        std::vector<u16> code;
        bool user;           // run in user mode, sp is then USP (an odd SSP would halt the CPU)
        u32 a0, a6, sp;
        int cycles;          // the instruction's part plus the 56 of the exception
        u32 fault;
        u32 stackedPc;       // relative to the opcode unless absolutePc
        // Set for the DBF row, where the PC has already moved to the odd target: kCode + 3 + 2 =
        // kCode + 5.
        bool absolutePc;
        u16 accessLow;       // R/W, I/N and function code
        // These show how far an instruction got before the fault: BSR has already lowered the
        // stack pointer, while LINK has changed A6 but not A7.
        u32 wantSp, wantA6;  // the stack pointer the instruction left, A6
    };
    const Case kCases[] = {
        {"BRA.B $FF: fault at A + 1", {0x60FF}, false, 0, 0, kSsp, 2 + 56, kCode + 1, 2, false,
         0x16, kSsp, 0},
        {"BSR, odd A7 and odd target: the push faults", {0x6101}, true, 0, 0, 0x7001, 2 + 56,
         0x6FFD, 2, false, 0x01, 0x6FFD, 0},
        {"BSR, odd target", {0x6101}, false, 0, 0, kSsp, 2 + 56, kCode + 3, 2, false, 0x16, kSsp, 0},
        {"DBF, odd target with the counter at 0", {0x51C8, 0x0001}, false, 0, 0, kSsp, 2 + 56,
         kCode + 3, kCode + 5, true, 0x16, kSsp, 0},
        {"JMP abs.L odd: PC after the opcode", {0x4EF9, 0x0000, 0x3001}, false, 0, 0, kSsp, 4 + 56,
         0x3001, 2, false, 0x16, kSsp, 0},
        {"JSR abs.L odd: A7 untouched", {0x4EB9, 0x0000, 0x3001}, false, 0, 0, kSsp, 4 + 56, 0x3001,
         6, false, 0x16, kSsp, 0},
        {"JSR d16(A0) odd", {0x4EA8, 0x0001}, false, 0x3000, 0, kSsp, 2 + 56, 0x3001, 2, false,
         0x16, kSsp, 0},
        {"JSR (A0), odd A7: the push faults", {0x4E90}, true, 0x3000, 0, 0x7001, 2 + 56, 0x6FFD, 2,
         false, 0x01, 0x6FFD, 0},
        {"RTS, odd A7: one read below it", {0x4E75}, true, 0, 0, 0x7001, 4 + 56, 0x7001, 2, false,
         0x11, 0x7001, 0},
        {"LINK A6, odd A7", {0x4E56, 0xFFF8}, true, 0, 0x1234, 0x7001, 4 + 56, 0x6FFD, 6, false,
         0x01, 0x7001, 0x6FFD},
        {"UNLK A6, odd A6", {0x4E5E}, false, 0, 0x7001, kSsp, 0 + 56, 0x7001, 4, false, 0x15, kSsp,
         0x7001},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        // The odd pointer goes into the user stack pointer, and the even kSsp is left for the
        // exception frame.
        if (c.user) cpu.setSupervisorState(0x0000, kSsp, c.sp);
        else cpu.reg.a[7] = c.sp;
        cpu.reg.d[0] = 0;
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[6] = c.a6;
        loadCode(cpu, c.code);
        cpu.execute();
        // Without an address error there is no frame to read below.
        ASSERT_EQ(cpu.reg.pc0, handlerOf(3)) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        if (c.user) {
            // In the user rows the exception has switched stacks, so the pointer the instruction
            // left is in USP and A7 shows only the 14 bytes of the frame, 7 words.
            EXPECT_EQ(cpu.reg.usp, c.wantSp) << c.name;
            EXPECT_EQ(cpu.reg.a[7], kSsp - 14) << c.name;
        } else {
            // Here instruction and frame share one stack, so the 14 bytes come off the pointer the
            // instruction left.
            EXPECT_EQ(cpu.reg.a[7], c.wantSp - 14) << c.name;
        }
        GroupZeroFrame f = cpu.frame();
        EXPECT_EQ(f.faultAddress, c.fault) << c.name;
        EXPECT_EQ(f.pc, c.absolutePc ? c.stackedPc : kCode + c.stackedPc) << c.name;
        EXPECT_EQ(f.accessWord & 0x1F, c.accessLow) << c.name;
        EXPECT_EQ(f.ir, c.code[0]) << c.name;
        // The DBF row must fault before it decrements: 0 would otherwise have become $FFFF.
        EXPECT_EQ(cpu.reg.d[0], 0u) << c.name;
        EXPECT_EQ(cpu.reg.a[6], c.wantA6) << c.name;
    }
}

}  // namespace
