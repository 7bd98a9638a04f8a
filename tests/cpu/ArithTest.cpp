// ADDI/SUBI, ADDQ/SUBQ, ADDX/SUBX, ADDA/SUBA, the compares, TST, CLR, NEG/NEGX/NOT and CHK.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ruzar;
using namespace varko::cputest;

namespace {

constexpr u16 kCcrMask = 0x1F;

struct Cpu : NopRig {
    Cpu() {
        for (int n = 0; n < 7; n++) reg.a[n] = kData + 0x100 * u32(n);
    }
    // Runs the instruction made of words at kCode in supervisor mode with the given CCR.
    i64 run1(std::initializer_list<u16> words, u16 ccr = 0) {
        setSupervisorState(u16(0x2700 | ccr), kSsp);
        return NopRig::run1(words);
    }
    // The PC stacked by a group-1/2 exception (short frame) or an address error (long frame).
    u32 shortFramePc() const { return peek32(reg.a[7] + 2); }
    u32 longFramePc() const { return peek32(reg.a[7] + 10); }
    u32 longFrameFault() const { return peek32(reg.a[7] + 2); }
};

BusAccess rdw(i64 clock, u32 addr, u16 data, u8 fc = 5) { return { clock, addr, data, fc, false, true, false }; }
BusAccess wrw(i64 clock, u32 addr, u16 data) { return { clock, addr, data, 5, true, true, false }; }

} // namespace

// The cycle tables, one instance per row that fixes a distinct step list.
TEST(Arith, CycleTable) {
    struct Case { std::initializer_list<u16> words; i64 cycles; };
    const Case cases[] = {
        { { 0x5240 }, 4 },                              // ADDQ.W #1,D0
        { { 0x5280 }, 8 },                              // ADDQ.L #1,D0
        { { 0x5348 }, 8 },                              // SUBQ.W #1,A0
        { { 0x5388 }, 8 },                              // SUBQ.L #1,A0
        { { 0x5250 }, 12 },                             // ADDQ.W #1,(A0)
        { { 0x52B0, 0x1000 }, 26 },                     // ADDQ.L #1,0(A0,D1.W)
        { { 0x0600, 0x0012 }, 8 },                      // ADDI.B #$12,D0
        { { 0x0480, 0x0000, 0x0001 }, 16 },             // SUBI.L #1,D0
        { { 0x0650, 0x1234 }, 16 },                     // ADDI.W #$1234,(A0)
        { { 0x0660, 0x1234 }, 18 },                     // ADDI.W #$1234,-(A0)
        { { 0x06B9, 0, 1, 0x0000, 0x3000 }, 36 },       // ADDI.L #1,$3000.L
        { { 0xD300 }, 4 },                              // ADDX.B D0,D1
        { { 0xD380 }, 8 },                              // ADDX.L D0,D1
        { { 0xD348 }, 18 },                             // ADDX.W -(A0),-(A1)
        { { 0x9388 }, 30 },                             // SUBX.L -(A0),-(A1)
        { { 0xD1C0 }, 8 },                              // ADDA.L D0,A0
        { { 0xD3D0 }, 14 },                             // ADDA.L (A0),A1
        { { 0xD1FC, 0, 1 }, 16 },                       // ADDA.L #1,A0
        { { 0xD0FC, 1 }, 12 },                          // ADDA.W #1,A0
        { { 0xD4F0, 0x1000 }, 18 },                     // ADDA.W 0(A0,D1.W),A2
        { { 0x93E0 }, 16 },                             // SUBA.L -(A0),A1
        { { 0xB280 }, 6 },                              // CMP.L D0,D1
        { { 0xB4B0, 0x1000 }, 20 },                     // CMP.L 0(A0,D1.W),D2
        { { 0xB0C0 }, 6 },                              // CMPA.W D0,A0
        { { 0xB3D0 }, 14 },                             // CMPA.L (A0),A1
        { { 0x0C80, 0, 1 }, 14 },                       // CMPI.L #1,D0
        { { 0x0CB9, 0, 1, 0x0000, 0x3000 }, 28 },       // CMPI.L #1,$3000.L
        { { 0xB308 }, 12 },                             // CMPM.B (A0)+,(A1)+
        { { 0xB388 }, 20 },                             // CMPM.L (A0)+,(A1)+
        { { 0x4A80 }, 4 },                              // TST.L D0
        { { 0x4A90 }, 12 },                             // TST.L (A0)
        { { 0x4A30, 0x1000 }, 14 },                     // TST.B 0(A0,D1.W)
        { { 0x4240 }, 4 },                              // CLR.W D0
        { { 0x4280 }, 6 },                              // CLR.L D0
        { { 0x4250 }, 12 },                             // CLR.W (A0)
        { { 0x4290 }, 20 },                             // CLR.L (A0)
        { { 0x4440 }, 4 },                              // NEG.W D0
        { { 0x4480 }, 6 },                              // NEG.L D0
        { { 0x4620 }, 14 },                             // NOT.B -(A0)
        { { 0x40B9, 0x0000, 0x3000 }, 28 },             // NEGX.L $3000.L
        { { 0x44A8, 0x0010 }, 24 },                     // NEG.L 16(A0)
    };
    for (const Case& c : cases) {
        Cpu cpu;
        SCOPED_TRACE(testing::Message() << std::hex << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words), c.cycles);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * c.words.size());
    }
}

// Register forms: result, the bits above the size, and X N Z V C (Z only ever cleared by
// ADDX, SUBX and NEGX).
TEST(Arith, RegisterResultsAndFlags) {
    enum : u16 { X = 0x10, N = 8, Z = 4, V = 2, C = 1 };
    struct Case { std::initializer_list<u16> words; u32 d0, d1; u16 ccrIn; u32 d1Out; u16 ccrOut; };
    const Case cases[] = {
        // ADDQ.B #8,D1 (quick value 0): $F8 + 8 wraps to 0, upper bytes kept.
        { { 0x5001 }, 0, 0x123456F8, 0, 0x12345600, X | Z | C },
        // ADDI.B #$80,D1: the immediate's high byte is ignored.
        { { 0x0601, 0x1280 }, 0, 0x80, 0, 0x00, X | Z | V | C },
        { { 0x0481, 0, 1 }, 0, 0, 0, 0xFFFFFFFF, X | N | C },          // SUBI.L #1,D1
        { { 0x5341 }, 0, 0x8000, 0, 0x7FFF, V },                        // SUBQ.W #1,D1
        { { 0x5281 }, 0, 0x7FFFFFFF, 0, 0x80000000, N | V },            // ADDQ.L #1,D1
        // ADDX.B D0,D1 with X: Z stays as it was, set or clear.
        { { 0xD300 }, 0xFF, 0, X | Z, 0, X | Z | C },
        { { 0xD300 }, 0xFF, 0, X, 0, X | C },
        { { 0xD300 }, 0x01, 0, X | Z, 0x02, 0 },                        // non-zero clears Z
        { { 0x9340 }, 0, 0, X | Z, 0xFFFF, X | N | C },                 // SUBX.W D0,D1
        { { 0x9380 }, 1, 0x80000001, X, 0x7FFFFFFF, V },                // SUBX.L D0,D1
        { { 0x4401 }, 0, 0xAA80, 0, 0xAA80, X | N | V | C },            // NEG.B D1
        { { 0x4441 }, 0, 0x8000, 0, 0x8000, X | N | V | C },            // NEG.W D1
        { { 0x4481 }, 0, 0, X | N | V | C, 0, Z },                      // NEG.L D1 of 0
        { { 0x4041 }, 0, 0x55550000, X | Z, 0x5555FFFF, X | N | C },    // NEGX.W D1
        { { 0x4081 }, 0, 0, Z, 0, Z },                                  // NEGX.L of 0, X clear
        { { 0x4081 }, 0, 0, 0, 0, 0 },
        { { 0x4081 }, 0, 0xFFFFFFFF, X | Z, 0, X | Z | C },             // NEGX.L -1 with X
        { { 0x4601 }, 0, 0x12FF, X | V | C, 0x1200, X | Z },            // NOT.B D1
        { { 0x4641 }, 0, 0x12340F0F, 0, 0x1234F0F0, N },                // NOT.W D1
        { { 0xB200 }, 1, 0, X, 0, X | N | C },                          // CMP.B D0,D1
        { { 0xB240 }, 1, 0x8000, 0, 0x8000, V },                        // CMP.W D0,D1
        { { 0xB280 }, 1, 0x80000000, 0, 0x80000000, V },                // CMP.L D0,D1
        { { 0xB240 }, 0x00011234, 0xFFFF1234, 0, 0xFFFF1234, Z },       // CMP.W: low words only
        { { 0x0C01, 0xFF05 }, 0, 0x05, 0, 0x05, Z },                    // CMPI.B #5,D1
        { { 0x4A01 }, 0, 0xFFFFFF80, X | V | C, 0xFFFFFF80, X | N },    // TST.B D1
        { { 0x4A41 }, 0, 0xFFFF0000, V | C, 0xFFFF0000, Z },            // TST.W D1
        { { 0x4201 }, 0, 0x123456FF, X | N | V | C, 0x12345600, X | Z },// CLR.B D1
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        SCOPED_TRACE(testing::Message() << std::hex << *c.words.begin() << " d1=" << c.d1);
        cpu.run1(c.words, c.ccrIn);
        EXPECT_EQ(cpu.reg.d[1], c.d1Out);
        EXPECT_EQ(cpu.ccr(), c.ccrOut);
    }
}

// ADDQ/SUBQ to An work on all 32 bits whatever the size and leave every flag alone.
TEST(Arith, QuickToAddressRegisterIsLongAndFlagFree) {
    struct Case { u16 op; u32 a0; u32 a0Out; };
    const Case cases[] = {
        { 0x5348, 0x00010000, 0x0000FFFF },   // SUBQ.W #1,A0: the borrow reaches the upper word
        { 0x5048, 0x0000FFFC, 0x00010004 },   // ADDQ.W #8,A0 (quick value 0)
        { 0x5188, 0x00000004, 0xFFFFFFFC },   // SUBQ.L #8,A0
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.a[0] = c.a0;
        EXPECT_EQ(cpu.run1({ c.op }, 0x1F), 8);
        EXPECT_EQ(cpu.reg.a[0], c.a0Out);
        EXPECT_EQ(cpu.ccr(), 0x1F);
    }
}

// ADDA/SUBA/CMPA sign-extend a word source and use all of An; ADDA keeps the flags.
TEST(Arith, AddressArithmeticSignExtendsWords) {
    Cpu cpu;
    cpu.reg.a[0] = 0x10000;
    cpu.run1({ 0xD0FC, 0x8000 }, 0x15);                   // ADDA.W #$8000,A0
    EXPECT_EQ(cpu.reg.a[0], 0x8000u);
    EXPECT_EQ(cpu.ccr(), 0x15);

    cpu.reg.a[0] = 5;
    cpu.reg.d[1] = 0x1234FFFF;
    cpu.run1({ 0x90C1 });                                 // SUBA.W D1,A0: minus -1
    EXPECT_EQ(cpu.reg.a[0], 6u);

    cpu.reg.a[0] = 0x2000;
    cpu.poke32(0x2000, 0x100);
    cpu.run1({ 0xD1D8 });                                 // ADDA.L (A0)+,A0
    EXPECT_EQ(cpu.reg.a[0], 0x2004u + 0x100);

    cpu.reg.a[0] = 0xFFFFFFFF;
    cpu.run1({ 0xB0FC, 0xFFFF });                         // CMPA.W #$FFFF,A0
    EXPECT_EQ(cpu.ccr() & 0x04, 0x04);
    cpu.reg.a[0] = 0;
    cpu.reg.d[0] = 0x8000;
    cpu.run1({ 0xB0C0 });                                 // CMPA.W D0,A0: 0 - (-32768)
    EXPECT_EQ(cpu.ccr(), 0x01);
}

// ADD.L then ADDX.L carry into the high long; Z ends set only if both halves are zero.
TEST(Arith, ExtendedAdditionChainsCarryAndZero) {
    Cpu cpu;
    cpu.reg.d[0] = 0x00000001;   // low of +1
    cpu.reg.d[1] = 0xFFFFFFFF;   // low of $00000000_FFFFFFFF
    cpu.reg.d[2] = 0x00000000;
    cpu.reg.d[3] = 0x00000000;
    cpu.run1({ 0x5281 });                                 // ADDQ.L #1,D1: carry out, Z set
    cpu.loadWords(kCode, { 0xD782 });                     // ADDX.L D2,D3
    cpu.startAt(kCode);
    cpu.execute();
    EXPECT_EQ(cpu.reg.d[1], 0u);
    EXPECT_EQ(cpu.reg.d[3], 1u);
    EXPECT_EQ(cpu.ccr(), 0x00);

    cpu.reg.d[1] = 0xFFFFFFFF;
    cpu.reg.d[3] = 0xFFFFFFFF;                             // -1 + 1 over 64 bits = 0
    cpu.run1({ 0x5281 });
    cpu.loadWords(kCode, { 0xD782 });
    cpu.startAt(kCode);
    cpu.execute();
    EXPECT_EQ(cpu.reg.d[3], 0u);
    EXPECT_EQ(cpu.ccr(), 0x15);
}

// ADDX.L -(A0),-(A1): both longs read high word first, the low word written before the
// prefetch and the high word after it, 30 cycles.
TEST(Arith, AddxLongMemoryBusOrder) {
    Cpu cpu;
    cpu.reg.a[0] = 0x2008;
    cpu.reg.a[1] = 0x3008;
    cpu.poke32(0x2004, 0x00000001);
    cpu.poke32(0x3004, 0x0001FFFF);
    cpu.poke16(kCode + 4, 0x4E71);
    EXPECT_EQ(cpu.run1({ 0xD388, 0x4E71 }), 30);
    const std::vector<BusAccess> want = {
        rdw(4, 0x2004, 0x0000), rdw(8, 0x2006, 0x0001), rdw(12, 0x3004, 0x0001), rdw(16, 0x3006, 0xFFFF),
        wrw(20, 0x3006, 0x0000), rdw(24, kCode + 4, 0x4E71, 6), wrw(28, 0x3004, 0x0002),
    };
    EXPECT_EQ(cpu.busLog, want);
    EXPECT_EQ(cpu.peek32(0x3004), 0x00020000u);
    EXPECT_EQ(cpu.reg.a[0], 0x2004u);
    EXPECT_EQ(cpu.reg.a[1], 0x3004u);
}

// Same register twice: the pre-decrements chain; byte steps through A7 are 2.
TEST(Arith, ExtendedMemoryFormWithOneRegister) {
    Cpu cpu;
    cpu.reg.a[7] = kSsp;
    cpu.poke8(kSsp - 2, 0x05);
    cpu.poke8(kSsp - 4, 0x07);
    cpu.loadWords(kCode, { 0xDF0F });                     // ADDX.B -(A7),-(A7)
    cpu.setSupervisorState(0x2700, kSsp);
    cpu.startAt(kCode);
    cpu.execute();
    EXPECT_EQ(cpu.reg.a[7], kSsp - 4);
    EXPECT_EQ(cpu.peek8(kSsp - 4), 0x0C);
}

// CLR and NEG in memory read their operand before writing (a chip register sees both);
// their long writes go low word first.
TEST(Arith, ReadModifyWriteOrder) {
    {
        Cpu cpu;
        cpu.poke16(0x2000, 0xBEEF);
        cpu.poke16(kCode + 2, 0x4E71);
        EXPECT_EQ(cpu.run1({ 0x4250, 0x4E71 }), 12);      // CLR.W (A0)
        const std::vector<BusAccess> want = {
            rdw(2, 0x2000, 0xBEEF), rdw(6, kCode + 4, 0, 6), wrw(10, 0x2000, 0),
        };
        EXPECT_EQ(cpu.busLog, want);
        EXPECT_EQ(cpu.lastWritten, 0);
    }
    {
        Cpu cpu;
        cpu.poke32(0x2000, 0x00000001);
        EXPECT_EQ(cpu.run1({ 0x4490 }), 20);              // NEG.L (A0)
        const std::vector<BusAccess> want = {
            rdw(2, 0x2000, 0x0000), rdw(6, 0x2002, 0x0001), rdw(10, kCode + 4, 0, 6),
            wrw(14, 0x2002, 0xFFFF), wrw(18, 0x2000, 0xFFFF),
        };
        EXPECT_EQ(cpu.busLog, want);
        EXPECT_EQ(cpu.ccr(), 0x19);
    }
    {
        Cpu cpu;
        cpu.reg.a[7] = kSsp;
        cpu.poke8(kSsp - 2, 3);
        cpu.loadWords(kCode, { 0x4427 });                 // NEG.B -(A7)
        cpu.setSupervisorState(0x2700, kSsp);
        cpu.startAt(kCode);
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[7], kSsp - 2);
        EXPECT_EQ(cpu.peek8(kSsp - 2), 0xFD);
        EXPECT_EQ(cpu.lastWritten, 0xFFFD);               // NEG.B of 3, before the cut to a byte
    }
}

// CMPM steps each register by its size (A7 bytes by 2) and the same register twice.
TEST(Arith, CompareMemoryStepsBothRegisters) {
    Cpu cpu;
    cpu.reg.a[7] = kSsp;
    cpu.poke8(kSsp, 0x11);
    cpu.poke8(kSsp + 2, 0x11);
    cpu.loadWords(kCode, { 0xBF0F });                     // CMPM.B (A7)+,(A7)+
    cpu.setSupervisorState(0x2700, kSsp);
    cpu.startAt(kCode);
    cpu.execute();
    EXPECT_EQ(cpu.reg.a[7], kSsp + 4);
    EXPECT_EQ(cpu.ccr() & 0x04, 0x04);

    cpu.reg.a[0] = 0x2000;
    cpu.reg.a[1] = 0x3000;
    cpu.run1({ 0xB308 });                                 // CMPM.B (A0)+,(A1)+
    EXPECT_EQ(cpu.reg.a[0], 0x2001u);
    EXPECT_EQ(cpu.reg.a[1], 0x3001u);
}

// Where each form samples the IPL: a level 3 pin change at cycle `at` of the instruction is
// seen only when it comes before the instruction's single poll.
TEST(Arith, IplSampledAtTheMarkedStep) {
    struct Case { std::initializer_list<u16> words; i64 at; u8 seen; };
    const Case cases[] = {
        { { 0x5250 }, 6, 3 },            // ADDQ.W #1,(A0): the prefetch polls at 6
        { { 0x5250 }, 8, 0 },
        { { 0x0650, 0x0001 }, 14, 3 },   // ADDI.W #1,(A0): the write polls at 14
        { { 0xB348 }, 4, 3 },            // CMPM.W: between the reads, at 4
        { { 0xB348 }, 6, 0 },            // ... and not in the prefetch
        { { 0xD348 }, 6, 3 },            // ADDX.W -(A0),-(A1): between the reads, at 6
        { { 0xD348 }, 8, 0 },
        { { 0xC308 }, 6, 3 },            // ABCD -(A0),-(A1)
        { { 0xC308 }, 8, 0 },
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.scheduleIpl(cpu.clock + c.at, 3);
        SCOPED_TRACE(testing::Message() << std::hex << *c.words.begin() << std::dec << " at " << c.at);
        cpu.run1(c.words);
        EXPECT_EQ(cpu.reg.ipl, c.seen);
    }
}

// CHK: the bounds, N on each path, the cycles before the trap and the stacked PC.
TEST(Arith, ChkBoundsAndTrap) {
    struct Case { std::initializer_list<u16> words; u32 d1; u32 d0; i64 cycles; bool trap; u16 ccr; };
    const Case cases[] = {
        { { 0x4380 }, 3, 5, 10, false, 0 },            // CHK D0,D1 in bounds
        { { 0x4380 }, 0, 5, 10, false, 0x04 },         // zero: Z
        { { 0x4380 }, 0x00010003, 5, 10, false, 0 },   // only the low word of D1 counts
        { { 0x4380 }, 9, 5, 8 + 30, true, 0 },         // above the bound
        { { 0x4380 }, 0xFFFF, 5, 10 + 30, true, 0x08 },// negative
        { { 0x4380 }, 0xFFFF, 0xFFF0, 8 + 30, true, 0x08 }, // -1 above a bound of -16
        { { 0x43BC, 5 }, 3, 0, 14, false, 0 },         // CHK #5,D1
        { { 0x43BC, 5 }, 6, 0, 12 + 30, true, 0 },
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        SCOPED_TRACE(testing::Message() << std::hex << "d1=" << c.d1 << " bound=" << c.d0);
        EXPECT_EQ(cpu.run1(c.words, 0x1F), c.cycles);
        EXPECT_EQ(cpu.ccr(), 0x10 | c.ccr);                // X kept, V and C cleared
        if (c.trap) {
            EXPECT_EQ(cpu.reg.pc0, kNopHandlers + 4 * 6);
            EXPECT_EQ(cpu.shortFramePc(), kCode + 2 * c.words.size());
        } else {
            EXPECT_EQ(cpu.reg.pc0, kCode + 2 * c.words.size());
        }
    }
}

// Odd operands: what each handler leaves behind, the stacked PC, and the cycles spent before
// the 56-cycle address-error sequence (CHK 2 later than a plain read).
TEST(Arith, AddressErrors) {
    struct Case { std::initializer_list<u16> words; u32 a0, a1; i64 cycles; u32 a0Out, a1Out; u32 pcOff; u32 fault; };
    const Case cases[] = {
        { { 0x4A58 }, 0x2001, 0, 2, 0x2001, 0, 2, 0x2001 },            // TST.W (A0)+: A0 not advanced
        { { 0x4A60 }, 0x2003, 0, 4, 0x2001, 0, 4, 0x2001 },            // TST.W -(A0): PC + 4
        { { 0x4AA0 }, 0x2005, 0, 4, 0x2001, 0, 2, 0x2001 },            // TST.L -(A0): PC + 2
        { { 0x4268, 0x0001 }, 0x2000, 0, 6, 0x2000, 0, 2, 0x2001 },    // CLR.W 1(A0)
        { { 0x5260 }, 0x2003, 0, 4, 0x2001, 0, 4, 0x2001 },            // ADDQ.W #1,-(A0)
        { { 0x0660, 0x0001 }, 0x2003, 0, 8, 0x2001, 0, 6, 0x2001 },    // ADDI.W #1,-(A0)
        { { 0xB348 }, 0x2000, 0x3001, 6, 0x2002, 0x3001, 4, 0x3001 },  // CMPM.W (A0)+,(A1)+
        { { 0x0C60, 0x0001 }, 0x2003, 0, 8, 0x2001, 0, 6, 0x2001 },    // CMPI.W #1,-(A0)
        { { 0xD348 }, 0x2003, 0x3000, 4, 0x2001, 0x3000, 4, 0x2001 },  // ADDX.W -(A0),-(A1)
        // ADDX.L -(A0),-(A1): the faulting register gets its 4 back; fault address + 2.
        { { 0xD388 }, 0x2001, 0x3000, 4, 0x2001, 0x3000, 4, 0x1FFF },
        { { 0x9388 }, 0x2000, 0x3001, 12, 0x1FFC, 0x3001, 4, 0x2FFF }, // SUBX.L, A1 odd
        { { 0x4398 }, 0x2001, 0, 4, 0x2001, 0, 2, 0x2001 },            // CHK (A0)+,D1
        { { 0x43A0 }, 0x4003, 0, 6, 0x4001, 0, 4, 0x4001 },            // CHK -(A0),D1
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[1] = c.a1;
        SCOPED_TRACE(testing::Message() << std::hex << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words, 0x1F), c.cycles + 56);
        EXPECT_EQ(cpu.reg.pc0, kNopHandlers + 4 * 3);
        EXPECT_EQ(cpu.reg.a[0], c.a0Out);
        EXPECT_EQ(cpu.reg.a[1], c.a1Out);
        EXPECT_EQ(cpu.longFramePc(), kCode + c.pcOff);
        EXPECT_EQ(cpu.longFrameFault(), c.fault);
        EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 8) & kCcrMask, 0x1F);   // flags untouched
    }
}
