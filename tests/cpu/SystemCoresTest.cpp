// LINK to LINE-F, MOVES, CALLM, the coprocessor words and the refusing FPU and MMU handlers on
// the 68010 and 68020 cores.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;
using ruzar::M68030;
using ruzar::M68040;
using ruzar::M68EC020;

namespace {

constexpr u32 kData = 0x2000;

struct Rig : CpuRig<> {
    // The model is chosen before any code is placed, and A0 points at kData because most operands
    // in these tests go through (A0).
    explicit Rig(ruzar::Model m) {
        useModel(m);
        reg.a[0] = kData;
    }
    // Back to the starting registers, without building the tables again.
    void reset(bool user = false) {
        // The order matters: clearing the address registers also wipes A7 and A0, so the stack
        // pointers and A0 are set afterwards. Clearing the flags keeps a state such as
        // CPU_STOPPED, left by a STOP case, from leaking into the next case.
        for (u32& r : reg.d) r = 0;
        for (u32& r : reg.a) r = 0;
        flags = 0;
        if (user) setSupervisorState(0x0000, kSsp, kUsp);
        else setSupervisorState(0x2700, kSsp, kUsp);
        reg.a[0] = kData;
    }
    // Writes all the words to memory, then places the opcode and executes one instruction. The
    // list must not be empty, since code[0] is read. Registers carry over between calls, but each
    // call starts again at kCode.
    void runCode(const std::vector<u16>& code) {
        for (std::size_t i = 0; i < code.size(); i++) poke16(kCode + 2 * u32(i), code[i]);
        place({code[0]});
        execute();
    }
    // Returns -1 when nothing was logged, which cannot be confused with a sync of zero cycles.
    int lastSync() const { return syncLog.empty() ? -1 : syncLog.back().cycles; }
};

TEST(System020, ClosingConstants) {
    struct Case {
        const char* name;
        std::vector<u16> code;
        bool user;
        bool v;
        int cycles;
        u32 pc0;
    };
    // Expected PCs are either the end of the instruction or a vector's handler. TRAP #15 uses
    // vector 32 + 15 = 47, and the two user-mode rows for STOP and RESET end at vector 8 with 34
    // cycles.
    const Case kCases[] = {
        {"LINK.W", {0x4E56, 0xFFF8}, false, false, 5, kCode + 4},
        {"LINK.L", {0x480E, 0x0001, 0x2345}, false, false, 6, kCode + 6},
        {"UNLK", {0x4E5E}, false, false, 6, kCode + 2},
        {"STOP", {0x4E72, 0x2700}, false, false, 8, kCode + 4},
        {"STOP user", {0x4E72, 0x2700}, true, false, 34, handlerOf(8)},
        {"TRAP #15", {0x4E4F}, false, false, 20, handlerOf(47)},
        {"TRAPV clear", {0x4E76}, false, false, 4, kCode + 2},
        {"TRAPV set", {0x4E76}, false, true, 20, handlerOf(7)},
        {"RESET", {0x4E70}, false, false, 518, kCode + 2},
        {"RESET user", {0x4E70}, true, false, 34, handlerOf(8)},
        {"LINE-A", {0xA123}, false, false, 20, handlerOf(10)},
        {"cpGEN", {0xF600, 0x1234}, true, false, 34, handlerOf(11)},
        {"cpBcc.L", {0xF6C1, 0x0000, 0x0100}, false, false, 34, handlerOf(11)},
        {"CALLM (A0)", {0x06D0, 0x0004}, false, false, 64, kCode + 4},
        {"CALLM d16(A0)", {0x06E8, 0x0010, 0x0004}, false, false, 65, kCode + 6},
        {"EXTB.L", {0x49C0}, false, false, 4, kCode + 2},
    };
    Rig cpu(M68020);
    for (const Case& c : kCases) {
        cpu.reset(c.user);
        // LINK and UNLK use A6. UNLK loads the stack pointer from it, so it must hold a usable
        // even address and not the zero that reset() leaves.
        cpu.reg.a[6] = 0x2100;
        // V is set after reset(), which rewrites the whole SR and would otherwise clear it.
        cpu.reg.sr.v = c.v;
        cpu.runCode(c.code);
        // The core must charge its time in one closing sync. A second entry would mean that part
        // of the cost was charged early, even if the last value still matched.
        ASSERT_EQ(cpu.syncLog.size(), 1u) << c.name;
        EXPECT_EQ(cpu.lastSync(), c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, c.pc0) << c.name;
    }
}

TEST(System020, LinkUnlinkAndStop) {
    Rig cpu(M68020);
    // LINK pushes the old A6 at 0x1800 - 4 = 0x17FC, copies that address to A6 and adds -8,
    // leaving A7 at 0x17F4. UNLK takes the same path backwards, so the steps share one rig and
    // must stay in this order.
    cpu.reg.a[7] = 0x1800;
    cpu.reg.a[6] = 0x2000;
    cpu.runCode({0x4E56, 0xFFF8});   // LINK A6,#-8
    EXPECT_EQ(cpu.peek32(0x17FC), 0x2000u);
    EXPECT_EQ(cpu.reg.a[6], 0x17FCu);
    EXPECT_EQ(cpu.reg.a[7], 0x17F4u);
    cpu.runCode({0x4E5E});           // UNLK A6
    EXPECT_EQ(cpu.reg.a[6], 0x2000u);
    EXPECT_EQ(cpu.reg.a[7], 0x1800u);
    cpu.runCode({0x4E72, 0x2700});   // STOP #$2700
    EXPECT_TRUE(cpu.flags & ruzar::CPU_STOPPED);
    // STOP keeps its own opcode in the decode register; the next instruction is not brought
    // forward while the CPU is stopped.
    EXPECT_EQ(cpu.ird, 0x4E72);
    EXPECT_EQ(cpu.getSR(), 0x2700);
}

TEST(System020, ExceptionFrames) {
    {   // TRAPV with V set: the six-word frame with $201C and the TRAPV's address.
        Rig cpu(M68020);
        cpu.reg.sr.v = 1;
        cpu.runCode({0x4E76});
        // Format word at offset 6: the top digit 2 names the six-word frame and the rest is the
        // vector offset, 7 * 4 = 0x1C. The PC at offset 2 is where execution resumes, and the
        // extra long word at offset 8 points back at the trapping instruction.
        EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 6), 0x201C);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), kCode + 2);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 8), kCode);
    }
    {   // cpGEN in user mode: onto the interrupt stack, the opcode's address and $002C.
        Rig cpu(M68020);
        cpu.setSupervisorState(0x0000, kSsp, kUsp);
        cpu.runCode({0xF600});
        // A format-0 frame takes eight bytes: SR at the bottom, the PC two bytes up and the format
        // word six bytes up. Its offset $002C is 11 * 4, the line-F vector.
        EXPECT_EQ(cpu.reg.a[7], kSsp - 8);
        EXPECT_EQ(cpu.reg.usp, kUsp);
        EXPECT_EQ(cpu.peek16(kSsp - 8), 0x0000);
        EXPECT_EQ(cpu.peek32(kSsp - 6), kCode);
        EXPECT_EQ(cpu.peek16(kSsp - 2), 0x002C);
    }
    for (auto model : {M68010, M68020}) {   // TRAP #15: frame word $00BC
        Rig cpu(model);
        cpu.runCode({0x4E4F});
        // The offset is 47 * 4 = 0xBC with format 0, and it is the same on both models.
        EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 6), 0x00BC) << model;
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), kCode + 2) << model;
    }
    {   // 68010 RESET: 126 cycles, then the prefetch.
        Rig cpu(M68010);
        cpu.runCode({0x4E70});
        EXPECT_EQ(cpu.clock, 130);
    }
}

TEST(System020, CallmReadsItsByteAndStepsOver) {
    // The 68EC020 drives 24 address lines, so 0x1002000 reaches the bus as 0x002000; the 68020
    // keeps all 32 bits.
    for (auto [model, addr] : {std::pair{M68020, 0x1002000u}, std::pair{M68EC020, 0x002000u}}) {
        Rig cpu(model);
        cpu.reg.a[0] = 0x1002000;
        cpu.runCode({0x06D0, 0x0004});
        int bytes = 0;
        for (const BusAccess& a : cpu.busLog) {
            // Word accesses are skipped, which leaves the single byte that CALLM reads at its
            // operand.
            if (a.word) continue;
            bytes++;
            EXPECT_EQ(a.addr, addr);
            // The low two function-code bits are 1 for data space in both user and supervisor
            // mode, so the check holds for either.
            EXPECT_EQ(a.fc & 3, 1);
        }
        EXPECT_EQ(bytes, 1);
    }
}

TEST(Refusals, FpuWordsOnThe68040) {
    const std::vector<std::vector<u16>> kWords = {
        {0xF200, 0x0000}, {0xF200, 0x0022}, {0xF281, 0x0010}, {0xF2C1, 0x0000, 0x0010},
        {0xF240, 0x0001}, {0xF248, 0x0001, 0x0010}, {0xF310},
    };
    for (const auto& code : kWords) {
        Rig cpu(M68040);
        cpu.setSupervisorState(0x0000, kSsp, kUsp);
        // A marker value: unlike the 68040 words that are refused elsewhere, an FPU word must
        // leave the address-cycle count as it found it.
        cpu.addrCycles020 = 17;
        for (std::size_t i = 0; i < code.size(); i++) cpu.poke16(kCode + 2 * u32(i), code[i]);
        cpu.place({code[0]});
        try {
            cpu.execute();
            ADD_FAILURE() << std::hex << code[0] << " ran";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Attempt to execute an unsupported FPU instruction.");
        }
        EXPECT_EQ(cpu.reg.pc, kCode + 2);
        EXPECT_EQ(cpu.clock, 0);
        EXPECT_EQ(cpu.addrCycles020, 17);
        // A7 is still the user stack, so no exception frame was built. That includes the $F310
        // row, which is refused before any privilege violation is raised.
        EXPECT_EQ(cpu.reg.a[7], kUsp);
    }
}

TEST(Refusals, MmuCommandWordsOnThe68030) {
    const u16 kRefused[] = {0x2000, 0x2200, 0x2400, 0x2410, 0x3000, 0x3C00, 0x8000, 0x9FFF,
                            0x0000, 0x0800, 0x1000, 0x4000, 0x4100, 0x4200, 0x6000, 0x6200};
    const u16 kIllegal[] = {0x2220, 0x6001, 0x6100, 0xA000, 0xC000, 0xE000, 0x0001};
    Rig cpu(M68030);
    // Both privilege levels run the same lists, because the command word decides the outcome here
    // and the mode does not.
    for (bool user : {false, true}) {
        for (u16 w : kRefused) {
            // Two addressing modes, (A0) and absolute long, show that the refusal does not depend
            // on the operand.
            for (u16 op : {u16(0xF010), u16(0xF039)}) {
                cpu.reset(user);
                cpu.place({op, w});
                EXPECT_THROW(cpu.execute(), std::runtime_error) << std::hex << w;
                // The refusal must come before any operand or prefetch access.
                EXPECT_TRUE(cpu.busLog.empty());
            }
        }
        for (u16 w : kIllegal) {
            cpu.reset(user);
            cpu.place({0xF010, w});
            cpu.execute();
            EXPECT_EQ(cpu.reg.pc0, handlerOf(4)) << std::hex << w;
            // Format 0 with offset 4 * 4 = 0x10, the illegal-instruction vector. The stacked PC is
            // the instruction's own address.
            EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 6), 0x0010);
            EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), kCode);
            EXPECT_EQ(cpu.lastSync(), 20);
        }
    }
    cpu.reset();
    cpu.place({0xF000, 0x2000});
    try {
        cpu.execute();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to execute an unsupported 68030 instruction.");
    }
}

//
// MOVES
//

TEST(Moves, FunctionCodesRegistersAndCycles) {
    {   // MOVES.W (A0),D0 with SFC = 3: only the data read reports it.
        Rig cpu(M68010);
        cpu.reg.sfc = 3;
        cpu.poke16(kData, 0xBEEF);
        cpu.reg.d[0] = 0x12340000;
        // Bit 11 of the extension word gives the direction: clear reads memory into the register,
        // set writes the register to memory. The top four bits select the register, here D0.
        cpu.runCode({0x0E50, 0x0000});
        EXPECT_EQ(cpu.reg.d[0], 0x1234BEEFu);
        EXPECT_EQ(cpu.clock, 18);
        int sfc = 0;
        for (const BusAccess& a : cpu.busLog) {
            // The operand read must carry SFC, while the instruction fetches around it stay in
            // supervisor program space, code 6.
            if (a.addr == kData) { EXPECT_EQ(a.fc, 3); sfc++; }
            else EXPECT_EQ(a.fc, 6);
        }
        EXPECT_EQ(sfc, 1);
        // The override is back to zero, so later accesses use their normal function codes again.
        EXPECT_EQ(cpu.fcSource, 0);
    }
    {   // MOVES.L D0,(A0) with DFC = 7.
        Rig cpu(M68010);
        cpu.reg.dfc = 7;
        cpu.reg.d[0] = 0xCAFEF00D;
        cpu.runCode({0x0E90, 0x0800});
        EXPECT_EQ(cpu.peek32(kData), 0xCAFEF00Du);
        EXPECT_EQ(cpu.clock, 22);
        for (const BusAccess& a : cpu.busLog)
            if (a.write) {
                EXPECT_EQ(a.fc, 7);
            }
    }
    {   // MOVES.B (A0),A1 and MOVES.W (A0),A1 sign-extend.
        Rig cpu(M68010);
        // On this big-endian CPU the byte at kData is 0x80 and the word is 0x8000. Both have the
        // sign bit set, so an address register fills with ones above them.
        cpu.poke16(kData, 0x8000);
        cpu.runCode({0x0E10, 0x9000});
        EXPECT_EQ(cpu.reg.a[1], 0xFFFFFF80u);
        cpu.runCode({0x0E50, 0x9000});
        EXPECT_EQ(cpu.reg.a[1], 0xFFFF8000u);
    }
    {   // MOVES.L A0,(A0)+ writes the updated A0; MOVES.B D0,(A7)+ steps A7 by 2.
        Rig cpu(M68010);
        cpu.runCode({0x0E98, 0x8800});
        EXPECT_EQ(cpu.peek32(kData), kData + 4);
        EXPECT_EQ(cpu.reg.a[0], kData + 4);
        cpu.runCode({0x0E1F, 0x0800});
        // A byte step on A7 is two, which keeps the stack pointer even.
        EXPECT_EQ(cpu.reg.a[7], kSsp + 2);
    }
    {   // 68010 d8(A0,D1.W) ignores the scale: 24 cycles.
        Rig cpu(M68010);
        cpu.reg.d[1] = 0x10;
        cpu.reg.d[0] = 0x5A;
        // The index word 0x1600 selects D1.W with scale bits for times 8. With the scale applied,
        // the write would land at kData + 0x80; the 68010 must put it at kData + 0x10.
        cpu.runCode({0x0E30, 0x0800, 0x1600});
        EXPECT_EQ(cpu.peek8(kData + 0x10), 0x5A);
        EXPECT_EQ(cpu.clock, 24);
    }
    // The 68020 core: 2 more for a read on the 68EC020 and the 68020.
    for (auto [model, read, write] : {std::tuple{M68020, 11, 9}, std::tuple{M68030, 9, 9}}) {
        Rig cpu(model);
        cpu.runCode({0x0E50, 0x0000});
        EXPECT_EQ(cpu.lastSync(), read);
        cpu.runCode({0x0E50, 0x0800});
        EXPECT_EQ(cpu.lastSync(), write);
        cpu.runCode({0x0E90, 0x0800});
        EXPECT_EQ(cpu.lastSync(), model == M68020 ? 11 : 9);
    }
}

TEST(Moves, PrivilegeAndAddressError) {
    {
        Rig cpu(M68020);
        cpu.setSupervisorState(0x0000, kSsp, kUsp);
        cpu.runCode({0x0E50, 0x0000});
        EXPECT_EQ(cpu.reg.pc0, handlerOf(8));
        // The frame holds the address of the MOVES itself, since the privilege check refuses it
        // before it completes.
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), kCode);
        EXPECT_EQ(cpu.lastSync(), 34);
    }
    {   // 68010 MOVES.W D0,(A0) with A0 odd: DFC in the frame, the data and the extension word kept.
        Rig cpu(M68010);
        cpu.reg.dfc = 5;
        cpu.reg.a[0] = kData + 1;
        cpu.reg.d[0] = 0x1234ABCD;
        cpu.place({0x0E50, 0x0800});
        cpu.poke16(kCode + 2, 0x0800);
        cpu.place({0x0E50});
        // The handler is called directly so that the AddressError can be caught here, which means
        // stepping the PC past the opcode by hand.
        cpu.reg.pc += 2;
        try {
            cpu.execTable[cpu.ird](cpu, cpu.ird);
            ADD_FAILURE() << "no address error";
        } catch (const ruzar::AddressError& e) {
            EXPECT_EQ(e.stackFrame.functionCode, 5);
            // The instruction is two words long, and the PC reported in the frame is one word
            // beyond its end.
            EXPECT_EQ(e.stackFrame.pc, kCode + 4 + 2);
        }
        // The low word of D0 was latched for the bus although the write never completed.
        EXPECT_EQ(cpu.lastWritten, 0xABCD);
        EXPECT_EQ(cpu.irc, 0x0800);
        // The function-code override must be undone even when the handler leaves by a throw;
        // otherwise the accesses that build the exception frame would use DFC.
        EXPECT_EQ(cpu.fcSource, 0);
    }
}

} // namespace
