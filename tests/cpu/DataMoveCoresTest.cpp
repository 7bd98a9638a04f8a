// Data movement, MULL/DIVL/EXTB on the 68010 and 68020 cores: the 68020's one closing sync per
// instruction and its orders of steps, the 68010's differences from the 68000, its MOVE loop
// twins, and a differential run of the 68010 against the 68000 on seeded random states.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace varko::cputest;
using ruzar::M68000;
using ruzar::M68010;
using ruzar::M68020;
using ruzar::M68EC020;

namespace {

// A0 starts at kSrc and A1 at kDst. Both are even and 0x1000 apart, so a case that reads through
// A0 and writes through A1 with small displacements does not touch its own source.
constexpr u32 kSrc = 0x2000;
constexpr u32 kDst = 0x3000;

// A rig can serve many instructions: runCode neither resets registers nor clears memory, so a
// second runCode goes on from the state the first one left. reset brings back the registers but
// leaves memory as it is.
struct Rig020 : CpuRig<> {
    explicit Rig020(ruzar::Model m = M68020) {
        useModel(m);
        reset();
    }
    // Back to the starting registers, without building the tables again.
    void reset() {
        // The registers are cleared before setSupervisorState, which loads the stack pointers; the
        // other way round A7 would end up zero.
        for (u32& r : reg.d) r = 0;
        for (u32& r : reg.a) r = 0;
        setSupervisorState(0x2700, kSsp, kUsp);
        reg.a[0] = kSrc;
        reg.a[1] = kDst;
    }
    // Places code and runs one instruction.
    void runCode(const std::vector<u16>& code) {
        // The whole instruction goes into memory before place is called with the opcode, so that
        // its extension words are there when the prefetch queue is filled. code must hold at least
        // one word, since code[0] is read unchecked.
        for (std::size_t i = 0; i < code.size(); i++) poke16(kCode + 2 * u32(i), code[i]);
        place({code[0]});
        execute();
    }
    // Returns copies in bus order, so the position in the result shows which word was written
    // first, with reads and prefetches left out.
    std::vector<BusAccess> writes() const {
        std::vector<BusAccess> w;
        for (const BusAccess& a : busLog) if (a.write) w.push_back(a);
        return w;
    }
};

// code must hold exactly the instruction's words: its length is also the expected advance of the
// program counter.
struct Closing {
    const char* name;
    std::vector<u16> code;
    int cycles;
};

TEST(DataMove020, OneClosingSyncOfTheInstancesConstant) {
    const Closing kCases[] = {
        {"MOVE.B D1,D0", {0x1001}, 2},
        {"MOVE.W #imm,D0", {0x303C, 0x1234}, 4},
        {"MOVE.L #imm,D0", {0x203C, 0x1234, 0x5678}, 6},
        {"MOVE.W (A0),D0", {0x3010}, 6},
        {"MOVE.W -(A0),D0", {0x3020}, 7},
        {"MOVE.L d8(A0,D1.L*4),D0", {0x2030, 0x1C00}, 9},
        {"MOVEQ #-1,D3", {0x76FF}, 2},
        {"MOVE.L D0,(A1)", {0x2280}, 4},
        {"MOVE.L D0,-(A1)", {0x2300}, 5},
        {"MOVE.B #$7F,(A1)", {0x12BC, 0x007F}, 6},
        {"MOVE.L #imm,(A1)", {0x22BC, 0x1234, 0x5678}, 8},
        {"MOVE.L #imm,-(A1)", {0x233C, 0x1234, 0x5678}, 9},
        {"MOVE.L (A0),(A1)+", {0x22D0}, 8},
        {"MOVE.B D0,(8,A1)", {0x1340, 0x0008}, 5},
        {"MOVE.B #$80,(16,A1)", {0x137C, 0x0080, 0x0010}, 7},
        {"MOVE.W (d8,A0,D1.W*4),(d8,A1,D2.L*2)", {0x33B0, 0x1400, 0x2A00}, 14},
        {"MOVE.W D0,($1234).W", {0x31C0, 0x1234}, 4},
        {"MOVE.W D0,($12340).L", {0x33C0, 0x0001, 0x2340}, 6},
        {"MOVE.W (A0),($12340).L", {0x33D0, 0x0001, 0x2340}, 10},
        {"MOVEA.W #$8000,A0", {0x307C, 0x8000}, 4},
        {"MOVEA.L #imm,A0", {0x207C, 0x1234, 0x5678}, 6},
        {"MOVEA.W d16(PC),A0", {0x307A, 0x0100}, 7},
        {"MOVEM.W (A0),D0/A1", {0x4C90, 0x0201}, 20},
        {"MOVEM.W (A0) empty", {0x4C90, 0x0000}, 12},
        {"MOVEM.L D0-D1,-(A7)", {0x48E7, 0xC000}, 12},
        {"MOVEM.W D0,(A1)", {0x4891, 0x0001}, 12},
        {"MOVEP.W D0,0(A1)", {0x0189, 0x0000}, 11},
        {"MOVEP.L 0(A0),D0", {0x0148, 0x0000}, 18},
        {"LEA 4(A0),A0", {0x41E8, 0x0004}, 7},
        {"LEA (d8,A0,D1),A2", {0x45F0, 0x1000}, 9},
        {"PEA (A7)", {0x4857}, 9},
        {"PEA ($1234).W", {0x4878, 0x1234}, 9},
        {"EXG D0,A0", {0xC188}, 2},
        {"SWAP D0", {0x4840}, 4},
        {"EXT.W D0", {0x4880}, 4},
        {"EXTB.L D0", {0x49C0}, 4},
        {"MULU.L D1,D0", {0x4C01, 0x0000}, 43},
        {"MULS.L (A0),D0", {0x4C10, 0x0800}, 47},
        {"DIVU.L D1,D0", {0x4C41, 0x0000}, 84},
        {"DIVU.L (A0),D0", {0x4C50, 0x0000}, 88},
    };
    Rig020 cpu;
    for (const Closing& c : kCases) {
        cpu.reset();
        // D1 serves as index, factor and divisor. As an index, 3 scaled by 4 gives 0x2000 + 12 =
        // 0x200C; as the divisor of DIVU.L D1,D0 it must not be zero, or the case would end in the
        // exception handler.
        cpu.reg.d[1] = 3;
        // The divisor of DIVU.L (A0),D0, and the factor of the matching MULS.L. It is written for
        // each case because reset does not restore memory.
        cpu.poke32(kSrc, 7);
        cpu.runCode(c.code);
        ASSERT_EQ(cpu.syncLog.size(), 1u) << c.name;
        EXPECT_EQ(cpu.syncLog[0].cycles, c.cycles) << c.name;
        // The clock must equal the single sync, so no time passes outside it, not even for the bus
        // transfers.
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        // Three words, as in MOVE.L #imm,D0, must leave pc0 at kCode + 6; an exception would leave
        // it in a handler instead.
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * u32(c.code.size())) << c.name;
        EXPECT_EQ(cpu.ircCopy, cpu.irc) << c.name;
    }
}

TEST(DataMove020, FullFormatIndexAddsItsTableCycles) {
    // MOVE.L ([bd.W,A0],D1.L*4,od.W),D0: word base displacement, post-indexed, word outer
    // displacement (low bits 0x26): 9 + 9.
    Rig020 cpu;
    cpu.reg.d[1] = 2;
    // The pointer is fetched from 0x2000 + 0x10 = 0x2010, before the index is added. Then 0x4000 +
    // 2 * 4 + 4 = 0x400C is the operand's address. With the index applied before the fetch, the
    // pointer would come from 0x2018 and the result would differ.
    cpu.poke32(kSrc + 0x10, 0x4000);
    cpu.poke32(0x4000 + 8 + 4, 0xCAFEF00D);
    cpu.runCode({0x2030, 0x1D26, 0x0010, 0x0004});
    EXPECT_EQ(cpu.reg.d[0], 0xCAFEF00Du);
    ASSERT_EQ(cpu.syncLog.size(), 1u);
    // The brief index form of the same MOVE.L costs 9 in the table above; the other 9 are for this
    // extension format.
    EXPECT_EQ(cpu.syncLog[0].cycles, 18);
    EXPECT_EQ(cpu.reg.pc0, kCode + 8);
}

TEST(DataMove020, WriteOrdersFlagsAndAddresses) {
    {   // MOVE.L D0,(A1): high word first, write buffer the high word.
        Rig020 cpu;
        cpu.reg.d[0] = 0x12345678;
        cpu.runCode({0x2280});
        auto w = cpu.writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].addr, kDst);
        EXPECT_EQ(w[0].data, 0x1234);
        EXPECT_EQ(w[1].addr, kDst + 2);
        // The low word 0x5678 goes out last, yet the buffer holds 0x1234: it is not simply the
        // latest word on the bus.
        EXPECT_EQ(cpu.lastWritten, 0x1234);
        EXPECT_EQ(cpu.reg.a[1], kDst);
    }
    {   // MOVE.L D0,-(A1): low word at An - 2 first, after the prefetch.
        Rig020 cpu;
        cpu.reg.d[0] = 0x12345678;
        cpu.runCode({0x2300});
        auto w = cpu.writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].addr, kDst - 2);
        EXPECT_EQ(w[0].data, 0x5678);
        EXPECT_EQ(w[1].addr, kDst - 4);
        // As in the block above, the buffer keeps the word that was written first, which is the
        // low one in this order.
        EXPECT_EQ(cpu.lastWritten, 0x5678);
        EXPECT_EQ(cpu.reg.a[1], kDst - 4);
        EXPECT_FALSE(cpu.busLog[0].write);   // the prefetch came first
    }
    {   // MOVE.B D0,(A7)+ and -(A7) step A7 by 2.
        Rig020 cpu;
        cpu.runCode({0x1EC0});
        EXPECT_EQ(cpu.reg.a[7], kSsp + 2);
        // Continues with A7 at kSsp + 2, as the first run left it, so the decrement must lead back
        // to kSsp. A byte step of 1 would leave the stack pointer odd.
        cpu.runCode({0x1F00});
        EXPECT_EQ(cpu.reg.a[7], kSsp);
    }
    {   // MOVE.L A0,-(A0) stores the value before the decrement.
        Rig020 cpu;
        cpu.runCode({0x2108});
        // The longword at 0x1FFC must be 0x2000, the source value taken before A0 moves.
        EXPECT_EQ(cpu.peek32(kSrc - 4), kSrc);
        EXPECT_EQ(cpu.reg.a[0], kSrc - 4);
    }
    {   // Odd word addresses reach the host: no address error on this core.
        Rig020 cpu;
        cpu.reg.a[0] = kSrc + 1;
        cpu.reg.a[1] = kDst + 3;
        cpu.runCode({0x3290});   // MOVE.W (A0),(A1)
        // An address error would have left pc0 in a handler. The single write at 0x3003 shows that
        // the core passes the odd word on whole and does not split it into bytes.
        EXPECT_EQ(cpu.reg.pc0, kCode + 2);
        auto w = cpu.writes();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].addr, kDst + 3);
    }
    {   // MOVE.B D1,D0 keeps bits 8-31 and X.
        Rig020 cpu;
        cpu.reg.d[0] = 0xAABBCCDD;
        cpu.reg.d[1] = 0x80;
        cpu.reg.sr.x = 1;
        cpu.runCode({0x1001});
        EXPECT_EQ(cpu.reg.d[0], 0xAABBCC80u);
        EXPECT_EQ(cpu.reg.sr.n, 1);
        EXPECT_EQ(cpu.reg.sr.x, 1);
    }
    {   // MOVE.W (A0),($12340).L writes before it fetches the word after the address.
        Rig020 cpu;
        cpu.runCode({0x33D0, 0x0001, 0x2340});
        std::size_t write = 0, next = 0;
        for (std::size_t i = 0; i < cpu.busLog.size(); i++) {
            if (cpu.busLog[i].write) write = i;
            // kCode + 6 is the first word after this three-word instruction. If it is not read,
            // next stays 0 and the comparison below fails.
            if (!cpu.busLog[i].write && cpu.busLog[i].addr == kCode + 6) next = i;
        }
        EXPECT_LT(write, next);
    }
}

TEST(DataMove020, OnlyThe68EC020CutsAddressesTo24Bits) {
    // 0x1000000 is the first address that needs a 25th bit: cut to 24 bits it becomes 0, uncut it
    // reaches the bus unchanged.
    for (auto [model, want] : {std::pair{M68EC020, 0x000000u}, std::pair{M68020, 0x1000000u}}) {
        Rig020 cpu(model);
        cpu.reg.a[0] = 0x1000000;
        cpu.runCode({0x2010});   // MOVE.L (A0),D0
        // The longword is read as two words, and these come before any prefetch in the log, hence
        // the fixed positions 0 and 1.
        ASSERT_GE(cpu.busLog.size(), 2u);
        EXPECT_EQ(cpu.busLog[0].addr, want);
        EXPECT_EQ(cpu.busLog[1].addr, want + 2);
    }
}

TEST(DataMove020, MovemPredecrementStoresAnSlotBySlot) {
    // MOVEM.L A0/A1,-(A0) with A0 = $1000: A1 at $0FFC, then A0's decremented value at $0FF8.
    Rig020 cpu;
    cpu.reg.a[0] = 0x1800;
    cpu.reg.a[1] = 0x11111111;
    // For predecrement the register mask runs backwards: in 0x00C0, bit 6 is A1 and bit 7 is A0.
    // From 0x1800, A1 goes to 0x17FC; A0 follows at 0x17F8 and is stored as 0x17F8, the address of
    // its own slot.
    cpu.runCode({0x48E0, 0x00C0});
    EXPECT_EQ(cpu.peek32(0x17FC), 0x11111111u);
    EXPECT_EQ(cpu.peek32(0x17F8), 0x17F8u);
    EXPECT_EQ(cpu.reg.a[0], 0x17F8u);
}

TEST(DataMove020, PeaPollPointsAndSwapExt) {
    Rig020 cpu;
    cpu.runCode({0x4857});   // PEA (A7)
    // The pushed address is A7 from before the push, not the decremented one.
    EXPECT_EQ(cpu.peek32(kSsp - 4), kSsp);
    EXPECT_EQ(cpu.reg.a[7], kSsp - 4);
    cpu.reg.d[0] = 0x0000FFFF;
    cpu.runCode({0x4840});   // SWAP D0
    EXPECT_EQ(cpu.reg.d[0], 0xFFFF0000u);
    EXPECT_EQ(cpu.reg.sr.n, 1);
    // Bit 15 of the low word is clear, so the ones in the upper half must be replaced by zeros. In
    // the EXTB case below, bit 7 of 0xF0 is set and fills bits 8 to 31.
    cpu.reg.d[0] = 0xFFFF7FFF;
    cpu.runCode({0x48C0});   // EXT.L D0
    EXPECT_EQ(cpu.reg.d[0], 0x00007FFFu);
    cpu.reg.d[0] = 0x123456F0;
    cpu.runCode({0x49C0});   // EXTB.L D0
    EXPECT_EQ(cpu.reg.d[0], 0xFFFFFFF0u);
    EXPECT_EQ(cpu.reg.sr.n, 1);
}

//
// MULL and DIVL
//

struct LongMulDiv {
    const char* name;
    // In ext, bits 14-12 name the register of the low product or quotient, bit 11 selects signed,
    // bit 10 the 64-bit form, and bits 2-0 the register of the high product or remainder. 0x0402
    // is thus unsigned, 64 bits, D2:D0.
    u16 op, ext;
    u32 src;          // the immediate operand
    u32 d0, d1, d2;   // before
    u32 r0, r1, r2;   // after
    // One digit per flag in the order N, Z, V, C: "0110" means Z and V set.
    const char* nzvc;
};

// The 32-bit multiply sets V when the product does not fit: 0x10000 * 0x10000 is 2^32, which
// leaves 0 in D0 with Z and V, while the 64-bit form puts the 1 into D2 and clears V. When both
// halves name D0, the high one stays: -1 * 5 leaves 0xFFFFFFFF, not 0xFFFFFFFB.
TEST(MulDivLong020, ResultsAndFlags) {
    // A quotient that does not fit sets V and leaves the operands alone: 0x80000000 / -1, or 2:0 /
    // 2 = 2^32. The remainder takes the dividend's sign: -7 / -2 gives 3 and -1. When quotient and
    // remainder share a register the quotient stays: 123 / 10 leaves 12 in D0 and the 3 is lost.
    const LongMulDiv kCases[] = {
        {"MULU.L 32", 0x4C3C, 0x0000, 0x00010000, 0x00010000, 0, 0, 0, 0, 0, "0110"},
        {"MULU.L 64", 0x4C3C, 0x0402, 0x00010000, 0x00010000, 0, 0, 0, 0, 1, "0000"},
        {"MULS.L -1*$80000000", 0x4C3C, 0x0800, 0x80000000, 0xFFFFFFFF, 0, 0, 0x80000000, 0, 0, "1010"},
        {"MULS.L #-1,5", 0x4C3C, 0x0800, 0xFFFFFFFF, 5, 0, 0, 0xFFFFFFFB, 0, 0, "1000"},
        {"MULS.L 64 Dh=Dl", 0x4C3C, 0x0C00, 0xFFFFFFFF, 5, 0, 0, 0xFFFFFFFF, 0, 0, "1000"},
        {"DIVS.L #-1,$80000000", 0x4C7C, 0x0800, 0xFFFFFFFF, 0x80000000, 0, 0, 0x80000000, 0, 0, "0010"},
        {"DIVS.L 64 #-1", 0x4C7C, 0x0C01, 0xFFFFFFFF, 0, 0x80000000, 0, 0, 0x80000000, 0, "0110"},
        {"DIVU.L 64 overflow", 0x4C7C, 0x0401, 2, 0, 2, 0, 0, 2, 0, "0110"},
        {"DIVS.L #-2,7", 0x4C7C, 0x0800, 0xFFFFFFFE, 7, 0, 0, 0xFFFFFFFD, 0, 0, "1000"},
        {"DIVSL.L #-2,-7", 0x4C7C, 0x0801, 0xFFFFFFFE, 0xFFFFFFF9, 0, 0, 3, 0xFFFFFFFF, 0, "0000"},
        {"DIVUL.L #10,123", 0x4C7C, 0x0001, 10, 123, 0, 0, 12, 3, 0, "0000"},
        {"DIVUL.L Dr=Dq", 0x4C7C, 0x0000, 10, 123, 0, 0, 12, 0, 0, "0000"},
    };
    for (const LongMulDiv& c : kCases) {
        Rig020 cpu;
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        cpu.reg.d[2] = c.d2;
        // X is set beforehand because none of these instructions may change it; starting from 0, a
        // wrongly cleared X would go unnoticed.
        cpu.reg.sr.x = 1;
        cpu.runCode({c.op, c.ext, u16(c.src >> 16), u16(c.src)});
        EXPECT_EQ(cpu.reg.d[0], c.r0) << c.name;
        EXPECT_EQ(cpu.reg.d[1], c.r1) << c.name;
        EXPECT_EQ(cpu.reg.d[2], c.r2) << c.name;
        const char got[5] = {char('0' + cpu.reg.sr.n), char('0' + cpu.reg.sr.z),
                             char('0' + cpu.reg.sr.v), char('0' + cpu.reg.sr.c), 0};
        EXPECT_STREQ(got, c.nzvc) << c.name;
        EXPECT_EQ(cpu.reg.sr.x, 1) << c.name;
        // The charge depends neither on the operand size nor on sign or overflow. Both figures
        // equal those of the (A0) forms in the table above, 4 more than with a register operand.
        EXPECT_EQ(cpu.syncLog.back().cycles, c.op == 0x4C3C ? 47 : 88) << c.name;
    }
}

TEST(MulDivLong020, ZeroDivisorTakesExceptionFive) {
    for (bool isSigned : {false, true}) {
        Rig020 cpu;
        cpu.reg.d[0] = 0x80000000;
        // V is set before the run so that the check below can tell an untouched flag from a
        // cleared one.
        cpu.reg.sr.v = 1;
        cpu.runCode({0x4C7C, u16(isSigned ? 0x0800 : 0), 0, 0});
        EXPECT_EQ(cpu.reg.d[0], 0x80000000u);
        // With the same dividend the two forms leave different flags: the unsigned one N, the
        // signed one Z.
        EXPECT_EQ(cpu.reg.sr.n, isSigned ? 0 : 1);
        EXPECT_EQ(cpu.reg.sr.z, isSigned ? 1 : 0);
        EXPECT_EQ(cpu.reg.sr.v, 1);
        EXPECT_EQ(cpu.reg.sr.c, 0);
        EXPECT_EQ(cpu.reg.pc0, handlerOf(5));
        // The format word lies above SR (2 bytes) and PC (4 bytes). 0x2014 is format 2 with vector
        // offset 5 * 4 = 0x14; this format adds the address of the instruction itself at offset 8.
        EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 6), 0x2014);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 8), kCode);
        ASSERT_EQ(cpu.syncLog.size(), 1u);
        EXPECT_EQ(cpu.syncLog.back().cycles, 38);
    }
}

//
// The 68010 core
//

// Runs the handler of the instruction at kCode directly and returns the address error it
// raises (the frame the exception would push is the core's business, not the handler's).
ruzar::StackFrame addressErrorOf(CpuRig<>& cpu, std::initializer_list<u16> code) {
    cpu.place(code);
    // The handler is called directly here, so the step of pc past the opcode word has to be made
    // by hand; the frame's PC depends on it.
    cpu.reg.pc += 2;
    try {
        cpu.execTable[cpu.ird](cpu, cpu.ird);
    } catch (const ruzar::AddressError& e) {
        return e.stackFrame;
    }
    // ADD_FAILURE lets the function go on and return a zeroed frame, whereas FAIL would need a
    // void function. The caller's own checks then run on that frame.
    ADD_FAILURE() << "no address error";
    return {};
}

TEST(DataMove010, RegisterSourceToAnKeepsTheOldFlagsDuringTheWrite) {
    // MOVE.W D1,(A0) with A0 odd: the 68010 faults with the flags from before the
    // instruction, the 68000 with the provisional ones.
    for (auto [model, n] : {std::pair{M68000, 1}, std::pair{M68010, 0}}) {
        CpuRig<> cpu;
        cpu.useModel(model);
        cpu.reg.a[0] = kSrc + 1;
        // A negative word, so that the new N is 1 while the old one is 0: bit 3 of the stacked SR
        // then tells which flags were in force at the fault.
        cpu.reg.d[1] = 0x8000;
        const ruzar::StackFrame f = addressErrorOf(cpu, {0x3081});
        EXPECT_EQ((f.sr >> 3) & 1, n) << model;
        EXPECT_EQ(f.faultAddress, kSrc + 1);
        // The refused word is in the write buffer all the same, while A0 keeps its value.
        EXPECT_EQ(cpu.lastWritten, 0x8000);
        EXPECT_EQ(cpu.clock, 2);
        EXPECT_EQ(cpu.reg.a[0], kSrc + 1);
    }
}

TEST(DataMove010, PeaWithAnOddStackPointer) {
    {   // PEA (A0): the prefetch runs first; the frame stacks the PEA's address + 2.
        CpuRig<> cpu;
        cpu.useModel(M68010);
        cpu.reg.a[0] = 0x12345678;
        cpu.reg.a[7] = kSsp + 1;
        const ruzar::StackFrame f = addressErrorOf(cpu, {0x4850, 0x4E71, 0x4E75});
        EXPECT_EQ(f.pc, kCode + 2);
        EXPECT_EQ(f.faultAddress, kSsp + 1 - 4);
        // A7 keeps its decrement although nothing could be pushed.
        EXPECT_EQ(cpu.reg.a[7], kSsp + 1 - 4);
        EXPECT_EQ(cpu.lastWritten, 0x1234);
        // The queue has moved on by one word, and that one prefetch accounts for the 4 cycles.
        EXPECT_EQ(cpu.ird, 0x4E71);
        EXPECT_EQ(cpu.irc, 0x4E75);
        EXPECT_EQ(cpu.clock, 4);
    }
    {   // PEA ($8000).W: nothing is read, the frame stacks the PEA's own address.
        CpuRig<> cpu;
        cpu.useModel(M68010);
        cpu.reg.a[7] = kSsp + 1;
        const ruzar::StackFrame f = addressErrorOf(cpu, {0x4878, 0x8000, 0x4E71});
        EXPECT_EQ(f.pc, kCode);
        // $8000 is extended with its sign to 0xFFFF8000, whose high word is the first to be
        // pushed.
        EXPECT_EQ(cpu.lastWritten, 0xFFFF);
        EXPECT_EQ(cpu.ircCopy, 0x4E71);
    }
}

TEST(DataMove010, MoveLoopTwins) {
    struct Twin {
        const char* name;
        u16 op;
        int cycles;
        int exitDelay;
    };
    // With no prefetch the time is mostly the operand transfers at 4 cycles a word: two reads and
    // two writes make 16 of the 18, and MOVE.W (A0),(A1) takes 8 for one of each. The two
    // predecrement forms need 2 more.
    const Twin kTwins[] = {
        {"MOVE.L (A0)+,-(A1)", 0x2318, 18, 0},
        {"MOVE.W D0,(A0)+", 0x30C0, 4, 2},
        {"MOVE.L D0,-(A1)", 0x2300, 10, 0},
        {"MOVE.W (A0),(A1)", 0x3290, 8, 2},
    };
    for (const Twin& t : kTwins) {
        CpuRig<> cpu;
        cpu.useModel(M68010);
        cpu.reg.a[0] = kSrc;
        cpu.reg.a[1] = kDst;
        cpu.place({t.op, 0x51C8, 0xFFFC});   // the MOVE, DBF D0,*-2
        // Sets the queue as it stands inside a running loop, with the MOVE in IRD and the DBcc in
        // IRC, before the flag selects the loop form.
        cpu.ird = t.op;
        cpu.irc = 0x51C8;
        // A value found in neither code word, so that any refresh of the copy would show.
        cpu.ircCopy = 0x7777;
        cpu.flags |= ruzar::CPU_LOOPING;
        cpu.execute();
        EXPECT_EQ(cpu.clock, t.cycles) << t.name;
        // The two words have changed places without a fetch, which leaves the DBcc next to run and
        // the MOVE waiting behind it.
        EXPECT_EQ(cpu.ird, 0x51C8) << t.name;
        EXPECT_EQ(cpu.irc, t.op) << t.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 2) << t.name;
        EXPECT_EQ(cpu.ircCopy, 0x7777) << t.name;
        EXPECT_EQ(cpu.loopExitDelay, t.exitDelay) << t.name;
        // The low two function code bits are 2 for program space, in user (2) and supervisor mode
        // (6) alike, so this rules out any instruction fetch.
        for (const BusAccess& a : cpu.busLog) EXPECT_NE(a.fc & 3, 2) << t.name;
    }
}

// The 68010 instances that repeat the 68000's, run on the same random state: the same bus
// transfers, clock, registers, flags and buffers.
TEST(DataMove010, RepeatsThe68000OnRandomStates) {
    std::mt19937 rng(40);
    auto repeats = [](u16 op, const ruzar::InstrInfo& info) {
        const auto i = ruzar::Instr(info.instr);
        const auto m = ruzar::Mode(info.mode);
        // Bits 8-6 of a MOVE opcode are the destination mode: 2 is (An), 3 is (An)+.
        const int dest = (op >> 6) & 7;
        switch (i) {
            case ruzar::MOVE:
                // To (An) from a register or #imm, and to (An)+, the 68010 has its own order.
                if (dest == 3) return false;
                // Relies on the order of the Mode values: the range runs over the memory sources
                // and must leave out registers and #imm.
                if (dest == 2) return m >= ruzar::MODE_AI && m <= ruzar::MODE_IXPC;
                return true;
            case ruzar::MOVEA: case ruzar::MOVEQ: case ruzar::MOVEM: case ruzar::MOVEP:
            case ruzar::LEA: case ruzar::EXG: case ruzar::SWAP: case ruzar::EXT:
                return true;
            default:
                return false;
        }
    };
    int compared = 0;
    CpuRig<> a, b;
    a.useModel(M68000);
    b.useModel(M68010);
    for (int round = 0; round < 6000 && compared < 1500; round++) {
        const u16 op = u16(rng());
        if (!repeats(op, a.getInstrInfo(op))) continue;
        std::vector<u16> code = {op};
        // The mask keeps extension words even and below 0x1000, so displacements are positive and
        // an index word names D0.
        for (int k = 0; k < 4; k++) code.push_back(u16(rng() & 0x0FFE));
        std::vector<u32> block(0x1000);
        for (u32& w : block) w = u32(rng());
        for (CpuRig<>* cpu : {&a, &b}) {
            // Seeded with the round for each core, so both draw the same registers; drawing from
            // rng here would give them different ones.
            std::mt19937 st(round);
            // Written anew each round, because a store to a small absolute address can overwrite
            // the vectors.
            cpu->fillVectors(kHandlers, 0x100);
            for (int k = 0; k < 8; k++) cpu->reg.d[k] = u32(st());
            // The addresses are even and run from 0x2000 to 0x5FFE, within the 16 KB block loaded
            // below. A7 is left out and set after setSR.
            for (int k = 0; k < 7; k++) cpu->reg.a[k] = 0x2000 + (u32(st()) & 0x3FFE);
            cpu->setSR(u16(0x2700 | (st() & 0x1F)));
            cpu->reg.a[7] = kSsp;
            // Not every instruction writes, so a value left from a skipped round, where the cores
            // may differ, would otherwise look like a disagreement.
            cpu->lastWritten = 0;
            cpu->load(0x2000, block.data(), block.size() * sizeof(u32));
            // The two cores leave exception frames of their own shapes on the stack.
            for (u32 addr = kSsp - 0x100; addr < kSsp; addr += 2) cpu->poke16(addr, 0);
            for (std::size_t i = 0; i < code.size(); i++) cpu->poke16(kCode + 2 * u32(i), code[i]);
            cpu->place({op});
            cpu->execute();
        }
        // Exceptions are processed with different frames: compare only clean runs.
        auto inHandler = [](u32 pc) { return pc >= kHandlers && pc < kHandlers + 0x10000; };
        // A round in which either core ended in a handler is left out and does not count towards
        // compared.
        if (inHandler(a.reg.pc0) || inHandler(b.reg.pc0)) continue;
        compared++;
        ASSERT_EQ(a.busLog, b.busLog) << std::hex << op;
        ASSERT_EQ(a.clock, b.clock) << std::hex << op;
        for (int k = 0; k < 8; k++) ASSERT_EQ(a.reg.d[k], b.reg.d[k]) << std::hex << op;
        for (int k = 0; k < 8; k++) ASSERT_EQ(a.reg.a[k], b.reg.a[k]) << std::hex << op;
        ASSERT_EQ(a.getSR(), b.getSR()) << std::hex << op;
        ASSERT_EQ(a.lastWritten, b.lastWritten) << std::hex << op;
        ASSERT_EQ(a.ircCopy, b.ircCopy) << std::hex << op;
    }
    // Guards against a pass with hardly anything compared, should the filter or the exceptions
    // discard nearly every round.
    EXPECT_GT(compared, 300);
}

} // namespace
