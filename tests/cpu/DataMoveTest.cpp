// MOVE to d16(An), d8(An,Xn), abs.W and abs.L, MOVEA, LEA, PEA, MOVEQ, EXG, SWAP, EXT and MOVEP:
// cycles, the order of flags, write and prefetch, where the IPL is sampled, and the faults.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace ruzar;
using namespace varko::cputest;

namespace {
constexpr u16 kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;

struct Cpu : NopRig {
    Cpu() {
        setSupervisorState(0x2700, kSsp);
        for (int n = 0; n < 7; n++) reg.a[n] = kData + 0x100 * u32(n);
    }
    // The accesses of the instruction, clocks relative to its start.
    std::vector<BusAccess> accesses() const {
        std::vector<BusAccess> out = busLog;
        for (BusAccess& b : out) b.clock -= start;
        return out;
    }
};

BusAccess rd(i64 at, u32 addr, u16 data, u8 fc = 5) { return { at, addr, data, fc, false, true, false }; }
BusAccess wr(i64 at, u32 addr, u16 data) { return { at, addr, data, 5, true, true, false }; }
BusAccess wrb(i64 at, u32 addr, u8 data) { return { at, addr, data, 5, true, false, false }; }
BusAccess rdb(i64 at, u32 addr, u8 data) { return { at, addr, data, 5, false, false, false }; }

} // namespace

TEST(DataMove, MoveToMemoryCycleTable) {
    struct Case { std::initializer_list<u16> words; i64 cycles; };
    const Case cases[] = {
        { { 0x3140, 0x0004 }, 12 },                       // MOVE.W D0,4(A0)
        { { 0x2140, 0x0004 }, 16 },                       // MOVE.L D0,4(A0)
        { { 0x3188, 0x1004 }, 14 },                       // MOVE.W A0,4(A0,D1.W)
        { { 0x2180, 0x1004 }, 18 },                       // MOVE.L D0,4(A0,D1.W)
        { { 0x11C0, 0x3000 }, 12 },                       // MOVE.B D0,$3000.W
        { { 0x21C0, 0x3000 }, 16 },                       // MOVE.L D0,$3000.W
        { { 0x33C0, 0x0000, 0x3000 }, 16 },               // MOVE.W D0,$3000.L
        { { 0x23C0, 0x0000, 0x3000 }, 20 },               // MOVE.L D0,$3000.L
        { { 0x3151, 0x0004 }, 16 },                       // MOVE.W (A1),4(A0)
        { { 0x2159, 0x0004 }, 24 },                       // MOVE.L (A1)+,4(A0)
        { { 0x3161, 0x0004 }, 18 },                       // MOVE.W -(A1),4(A0)
        { { 0x2191, 0x1004 }, 26 },                       // MOVE.L (A1),4(A0,D1.W)
        { { 0x31E9, 0x0002, 0x3000 }, 20 },               // MOVE.W 2(A1),$3000.W
        { { 0x21F1, 0x1002, 0x3000 }, 30 },               // MOVE.L 2(A1,D1.W),$3000.W
        { { 0x33D1, 0x0000, 0x3000 }, 20 },               // MOVE.W (A1),$3000.L
        { { 0x23D1, 0x0000, 0x3000 }, 28 },               // MOVE.L (A1),$3000.L
        { { 0x33E1, 0x0000, 0x3000 }, 22 },               // MOVE.W -(A1),$3000.L
        { { 0x23F9, 0x0000, 0x2100, 0x0000, 0x3000 }, 36 },  // MOVE.L $2100.L,$3000.L
        { { 0x13FB, 0x1000, 0x0000, 0x3000 }, 26 },       // MOVE.B 0(PC,D1.W),$3000.L
        { { 0x317C, 0x1234, 0x0004 }, 16 },               // MOVE.W #$1234,4(A0)
        { { 0x217C, 0x1234, 0x5678, 0x0004 }, 24 },       // MOVE.L #$12345678,4(A0)
        { { 0x23FC, 0x1234, 0x5678, 0x0000, 0x3000 }, 28 },  // MOVE.L #$12345678,$3000.L
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[1] = 0;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words), c.cycles);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * c.words.size());
    }
}

TEST(DataMove, MoveDestinationAddressing) {
    Cpu cpu;
    cpu.reg.d[0] = 0x1234;
    cpu.run1({ 0x31C0, 0x8000 });                  // MOVE.W D0,$8000.W: sign-extended
    EXPECT_EQ(cpu.busLog[1], wr(6, 0xFF8000, 0x1234));
    cpu.reg.a[0] = 0x3000;
    cpu.reg.d[1] = 0xFFFF0010;                     // the index's high word is not used
    cpu.run1({ 0x3180, 0x1006 });                  // MOVE.W D0,6(A0,D1.W)
    EXPECT_EQ(cpu.peek16(0x3016), 0x1234);
    cpu.run1({ 0x3180, 0x1706 });                  // bits 10-8 of the brief word are ignored
    EXPECT_EQ(cpu.peek16(0x3016), 0x1234);
    EXPECT_EQ(cpu.busLog[1].addr, 0x3016u);
    cpu.poke16(0x3000, 0xBEEF);
    cpu.run1({ 0x3158, 0x0002 });                  // MOVE.W (A0)+,2(A0): the incremented A0
    EXPECT_EQ(cpu.peek16(0x3004), 0xBEEF);
    cpu.reg.d[2] = 0x80000000;
    cpu.run1({ 0x23C2, 0x80FF, 0x0000 });          // MOVE.L D2,$80FF0000.L: 24-bit bus
    EXPECT_EQ(cpu.peek32(0xFF0000), 0x80000000u);
}

// The last written data word is the first word the destination write puts on the bus.
TEST(DataMove, LastWrittenWordAndIrcCopy) {
    Cpu cpu;
    cpu.reg.d[0] = 0xAABBCCDD;
    cpu.run1({ 0x2140, 0x0004, 0x4E71 });          // MOVE.L D0,4(A0)
    EXPECT_EQ(cpu.lastWritten, 0xAABB);
    cpu.run1({ 0x1140, 0x0004, 0x4E71 });          // MOVE.B D0,4(A0)
    EXPECT_EQ(cpu.lastWritten, 0x00DD);
    // abs.L from memory does not store it.
    cpu.lastWritten = 0x5555;
    cpu.run1({ 0x33D1, 0x0000, 0x3000 });
    EXPECT_EQ(cpu.lastWritten, 0x5555);
}

// Long moves from a register to d16(An) or d8(An,Xn) set N and clear Z for a non-zero high
// word before the write, and the rest of the flags after it; the write samples the IPL.
TEST(DataMove, LongFromRegisterToDisplacementSetsFlagsInTwoStages) {
    struct Case { u32 d0; u16 ccrBefore; u16 frameCcr; };
    const Case cases[] = {
        { 0x00000000, kV, kV },                        // Z kept clear, V kept
        { 0x00000000, kZ | kC, kZ | kC },
        { 0x00010000, kZ, 0 },                         // a non-zero high word clears Z
        { 0x80000000, kZ | kV | kC, kN | kV | kC },
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.setSupervisorState(0x2700 | c.ccrBefore, kSsp);
        cpu.reg.d[0] = c.d0;
        cpu.reg.a[0] = 0x3001;
        cpu.run1({ 0x2140, 0x0004 });                  // MOVE.L D0,4(A0), odd address
        ASSERT_TRUE(cpu.tookAddressError());
        EXPECT_EQ(cpu.frameSr() & 0x1F, c.frameCcr) << std::hex << c.d0;
        EXPECT_EQ(cpu.framePc(), kCode + 4);
        EXPECT_EQ(cpu.frameFault(), 0x3005u);
        EXPECT_EQ(cpu.frameAccessWord(), u16(0x2140 | 5));   // a write, supervisor data
    }
    Cpu cpu;
    cpu.setSupervisorState(0x2700 | kV, kSsp);
    cpu.reg.d[0] = 0;
    EXPECT_EQ(cpu.run1({ 0x2140, 0x0004 }), 16);
    EXPECT_EQ(cpu.ccr(), kZ);
}

// Where each form samples the interrupt level: before the low word of the write for a long
// from a register to d16(An), in the prefetch for abs.W.
TEST(DataMove, IplSampledAtTheMarkedStep) {
    struct Case { std::initializer_list<u16> words; i64 changeAt; bool seen; };
    const Case cases[] = {
        { { 0x2140, 0x0004 }, 9, true },      // MOVE.L D0,4(A0): poll at cycle 10
        { { 0x2140, 0x0004 }, 11, false },    // ... and no poll in its prefetch
        { { 0x21C0, 0x3000 }, 11, true },     // MOVE.L D0,$3000.W: poll in the prefetch (14)
        { { 0x21C0, 0x3000 }, 15, false },
        { { 0x3140, 0x0004 }, 9, true },      // MOVE.W D0,4(A0): poll in the prefetch (10)
        { { 0x3140, 0x0004 }, 11, false },
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.loadWords(kCode, c.words);
        cpu.startAt(kCode);
        cpu.scheduleIpl(cpu.clock + c.changeAt, 5);
        cpu.execute();
        EXPECT_EQ(cpu.reg.ipl, c.seen ? 5 : 0) << std::hex << *c.words.begin() << " at " << c.changeAt;
    }
}

TEST(DataMove, AbsLongFromMemoryWritesBeforeFetchingTheNextWord) {
    Cpu cpu;
    cpu.poke16(0x2100, 0x4321);
    EXPECT_EQ(cpu.run1({ 0x33D1, 0x0001, 0x2344, 0x4E71, 0x4E71 }), 20);   // MOVE.W (A1),$12344.L
    const std::vector<BusAccess> expected = {
        rd(2, 0x2100, 0x4321),
        rd(6, kCode + 4, 0x2344, 6),
        wr(10, 0x12344, 0x4321),
        rd(14, kCode + 6, 0x4E71, 6),
        rd(18, kCode + 8, 0x4E71, 6),
    };
    EXPECT_EQ(cpu.accesses(), expected);
}

// abs.L from memory tests the address right after fetching its low half: the first-stage
// flags (from the low word) are in the frame, and no write cycle is spent.
TEST(DataMove, AbsLongFromMemoryFaultsBeforeTheWrite) {
    struct Case { u16 op; u32 value; u16 frameCcr; i64 cycles; };
    const Case cases[] = {
        { 0x33D1, 0x80000000, kN, 8 + 56 },            // MOVE.W (A1),$12345.L
        { 0x23D1, 0x00018000, kN, 12 + 56 },           // MOVE.L: N from the low word
        { 0x23D1, 0x00010000, kZ, 12 + 56 },           // Z from the low word
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.poke32(0x2100, c.value);
        cpu.setSupervisorState(0x2700 | kV | kC, kSsp);
        EXPECT_EQ(cpu.run1({ c.op, 0x0001, 0x2345 }), c.cycles);
        ASSERT_TRUE(cpu.tookAddressError());
        EXPECT_EQ(cpu.frameSr() & 0x1F, c.frameCcr);
        EXPECT_EQ(cpu.framePc(), kCode + 4);
        EXPECT_EQ(cpu.frameFault(), 0x12345u);
        EXPECT_EQ(cpu.frameAccessWord(), u16((c.op & 0xFFE0) | 5));
    }
    Cpu cpu;
    EXPECT_EQ(cpu.run1({ 0x13D1, 0x00FF, 0x0001 }), 20);   // MOVE.B (A1),$FF0001.L
    EXPECT_EQ(cpu.peek8(0xFF0001), cpu.peek8(0x2100));
    EXPECT_FALSE(cpu.tookAddressError());
}

TEST(DataMove, WriteFaultsStackTheNextInstructionsAddress) {
    Cpu cpu;
    cpu.reg.d[1] = 0;
    cpu.run1({ 0x3180, 0x1001 });                   // MOVE.W D0,1(A0,D1.W)
    ASSERT_TRUE(cpu.tookAddressError());
    EXPECT_EQ(cpu.framePc(), kCode + 4);
    EXPECT_EQ(cpu.frameFault(), kData + 1);
    cpu.run1({ 0x33C0, 0x8000, 0x0001 });           // MOVE.W D0,$80000001.L: all 32 bits
    ASSERT_TRUE(cpu.tookAddressError());
    EXPECT_EQ(cpu.framePc(), kCode + 6);
    EXPECT_EQ(cpu.frameFault(), 0x80000001u);
}

TEST(DataMove, RegisterAndAddressInstructionCycles) {
    struct Case { std::initializer_list<u16> words; i64 cycles; };
    const Case cases[] = {
        { { 0x3240 }, 4 },                  // MOVEA.W D0,A1
        { { 0x2249 }, 4 },                  // MOVEA.L A1,A1
        { { 0x307C, 0xFFFE }, 8 },          // MOVEA.W #-2,A0
        { { 0x207C, 0x0001, 0x0000 }, 12 }, // MOVEA.L #$10000,A0
        { { 0x3058 }, 8 },                  // MOVEA.W (A0)+,A0
        { { 0x2060 }, 14 },                 // MOVEA.L -(A0),A0
        { { 0x3068, 0x0002 }, 12 },         // MOVEA.W 2(A0),A0
        { { 0x2070, 0x1002 }, 18 },         // MOVEA.L 2(A0,D1.W),A0
        { { 0x3079, 0x0000, 0x2000 }, 16 }, // MOVEA.W $2000.L,A0
        { { 0x45D3 }, 4 },                  // LEA (A3),A2
        { { 0x45EB, 0xFFFE }, 8 },          // LEA -2(A3),A2
        { { 0x45F3, 0x3810 }, 12 },         // LEA 16(A3,D3.L),A2
        { { 0x45F8, 0x8000 }, 8 },          // LEA $8000.W,A2
        { { 0x45F9, 0x0001, 0x0000 }, 12 }, // LEA $10000.L,A2
        { { 0x45FA, 0x0010 }, 8 },          // LEA 16(PC),A2
        { { 0x45FB, 0x3810 }, 12 },         // LEA 16(PC,D3.L),A2
        { { 0x4853 }, 12 },                 // PEA (A3)
        { { 0x486B, 0x0010 }, 16 },         // PEA 16(A3)
        { { 0x4873, 0x3810 }, 20 },         // PEA 16(A3,D3.L)
        { { 0x4878, 0x8000 }, 16 },         // PEA $8000.W
        { { 0x4879, 0x0001, 0x0000 }, 20 }, // PEA $10000.L
        { { 0x487A, 0x0010 }, 16 },         // PEA 16(PC)
        { { 0x487B, 0x3810 }, 20 },         // PEA 16(PC,D3.L)
        { { 0x7680 }, 4 },                  // MOVEQ #-128,D3
        { { 0xC343 }, 6 },                  // EXG D1,D3
        { { 0xC34A }, 6 },                  // EXG A1,A2
        { { 0xC78A }, 6 },                  // EXG D3,A2
        { { 0x4841 }, 4 },                  // SWAP D1
        { { 0x4881 }, 4 },                  // EXT.W D1
        { { 0x48C1 }, 4 },                  // EXT.L D1
        { { 0x0189, 0x0010 }, 16 },         // MOVEP.W D0,16(A1)
        { { 0x01C9, 0x0010 }, 24 },         // MOVEP.L D0,16(A1)
        { { 0x0109, 0x0010 }, 16 },         // MOVEP.W 16(A1),D0
        { { 0x0149, 0x0010 }, 24 },         // MOVEP.L 16(A1),D0
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[1] = 0;
        cpu.reg.d[3] = 0;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words), c.cycles);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * c.words.size());
    }
}

TEST(DataMove, MoveaSignExtendsAndLoadsAfterTheSourceUpdate) {
    Cpu cpu;
    cpu.setSupervisorState(0x2700 | 0x1F, kSsp);
    cpu.reg.d[0] = 0x12348000;
    cpu.run1({ 0x3240 });                           // MOVEA.W D0,A1
    EXPECT_EQ(cpu.reg.a[1], 0xFFFF8000u);
    EXPECT_EQ(cpu.ccr(), 0x1F);
    cpu.reg.a[1] = 0x00008000;
    cpu.run1({ 0x3249 });                           // MOVEA.W A1,A1
    EXPECT_EQ(cpu.reg.a[1], 0xFFFF8000u);
    cpu.poke32(0x2000, 0xCAFEF00D);
    cpu.reg.a[0] = 0x2000;
    cpu.run1({ 0x2058 });                           // MOVEA.L (A0)+,A0
    EXPECT_EQ(cpu.reg.a[0], 0xCAFEF00Du);
    cpu.reg.a[0] = 0x2002;
    cpu.run1({ 0x3060 });                           // MOVEA.W -(A0),A0
    EXPECT_EQ(cpu.reg.a[0], 0xFFFFCAFEu);
}

// MOVEA stacks the PC as it stands when its read faults, unlike MOVE.
TEST(DataMove, MoveaAddressErrorsStackTheUnadjustedPc) {
    struct Case { std::initializer_list<u16> words; u32 a1, a1After, pcOffset; };
    const Case cases[] = {
        { { 0x3061 }, 0x2001, 0x1FFF, 2 },           // MOVEA.W -(A1),A0
        { { 0x3069, 0x0002 }, 0x2001, 0x2001, 4 },   // MOVEA.W 2(A1),A0
        { { 0x2071, 0x1002 }, 0x2001, 0x2001, 4 },   // MOVEA.L 2(A1,D1.W),A0
        { { 0x2059 }, 0x2001, 0x2001, 2 },           // MOVEA.L (A1)+,A0
        { { 0x3079, 0x0000, 0x2001 }, 0, 0, 6 },     // MOVEA.W $2001.L,A0
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[1] = 0;
        cpu.reg.a[1] = c.a1;
        cpu.reg.a[0] = 0x1234;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        cpu.run1(c.words);
        ASSERT_TRUE(cpu.tookAddressError());
        EXPECT_EQ(cpu.framePc(), kCode + c.pcOffset);
        EXPECT_EQ(cpu.reg.a[1], c.a1After);
        EXPECT_EQ(cpu.reg.a[0], 0x1234u);
    }
}

TEST(DataMove, LeaAddresses) {
    struct Case { std::initializer_list<u16> words; u32 a2; };
    const Case cases[] = {
        { { 0x45EB, 0xFFFE }, 0x3FFE },                    // LEA -2(A3),A2, A3 = $4000
        { { 0x45F8, 0x8000 }, 0xFFFF8000 },                // LEA $8000.W,A2
        { { 0x45FB, 0x3810 }, kCode + 2 + 0x00010010 },    // LEA 16(PC,D3.L),A2, D3 = $10000
        { { 0x45F3, 0x3010 }, 0x4010 },                    // LEA 16(A3,D3.W),A2: low word 0
        { { 0x45F9, 0x1234, 0x5678 }, 0x12345678 },        // LEA $12345678.L,A2
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.setSupervisorState(0x2700 | 0x1F, kSsp);
        cpu.reg.a[3] = 0x4000;
        cpu.reg.d[3] = 0x00010000;
        cpu.run1(c.words);
        EXPECT_EQ(cpu.reg.a[2], c.a2) << std::hex << *c.words.begin();
        EXPECT_EQ(cpu.ccr(), 0x1F);
    }
}

// PEA pushes after its prefetch, except in the absolute modes; the d8 forms sample the IPL
// before the prefetch's bus cycle.
TEST(DataMove, PeaPushOrder) {
    Cpu cpu;
    cpu.reg.a[3] = 0x00123456;
    cpu.setSupervisorState(0x2700, 0x8000);
    EXPECT_EQ(cpu.run1({ 0x4853 }), 12);            // PEA (A3)
    EXPECT_EQ(cpu.reg.a[7], 0x7FFCu);
    std::vector<BusAccess> expected = { rd(2, kCode + 4, 0, 6), wr(6, 0x7FFC, 0x0012), wr(10, 0x7FFE, 0x3456) };
    EXPECT_EQ(cpu.accesses(), expected);

    cpu.setSupervisorState(0x2700, 0x8000);
    EXPECT_EQ(cpu.run1({ 0x4879, 0x3010, 0x2222 }), 20);   // PEA $30102222.L
    expected = { rd(2, kCode + 4, 0x2222, 6), rd(6, kCode + 6, 0, 6), wr(10, 0x7FFC, 0x3010),
                 wr(14, 0x7FFE, 0x2222), rd(18, kCode + 8, 0, 6) };
    EXPECT_EQ(cpu.accesses(), expected);

    cpu.setSupervisorState(0x2700, 0x8000);
    EXPECT_EQ(cpu.run1({ 0x4857 }), 12);            // PEA (A7) pushes A7 before the push
    EXPECT_EQ(cpu.peek32(0x7FFC), 0x8000u);

    // d8: the level is sampled at cycle 10, before the prefetch's first cycle.
    Cpu late;
    late.loadWords(kCode, { 0x4873, 0x3000 });
    late.startAt(kCode);
    late.scheduleIpl(late.clock + 11, 4);
    late.execute();
    EXPECT_EQ(late.reg.ipl, 0);
}

TEST(DataMove, PeaWithAnOddStackFaultsWithTheLoweredA7) {
    struct Case { std::initializer_list<u16> words; u32 pcOffset; };
    const Case cases[] = {
        { { 0x4853 }, 4 },                   // PEA (A3)
        { { 0x486B, 0x0010 }, 6 },           // PEA 16(A3)
        { { 0x4873, 0x3010 }, 6 },           // PEA 16(A3,D3.W)
        { { 0x4878, 0x8000 }, 4 },           // PEA $8000.W
        { { 0x4879, 0x0001, 0x0000 }, 6 },   // PEA $10000.L
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.setSupervisorState(0x0700, kSsp, 0x7001);   // user mode: the frame goes to the even SSP
        cpu.reg.d[3] = 0;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        cpu.run1(c.words);
        ASSERT_TRUE(cpu.tookAddressError());
        EXPECT_EQ(cpu.frameFault(), 0x6FFDu);
        EXPECT_EQ(cpu.framePc(), kCode + c.pcOffset);
        EXPECT_EQ(cpu.frameAccessWord(), u16((*c.words.begin() & 0xFFE0) | 1));   // write, user data
        EXPECT_EQ(cpu.reg.usp, 0x6FFDu);
        for (const BusAccess& b : cpu.busLog) EXPECT_FALSE(b.write && b.addr >= 0x6FFC && b.addr < 0x7002);
    }
}

TEST(DataMove, QuickRegisterInstructions) {
    struct Case { u16 op; u32 d1, d1After, a2After; u16 ccr; };
    const Case cases[] = {
        { 0x7280, 0x12345678, 0xFFFFFF80, 0, kN },          // MOVEQ #-128,D1
        { 0x7200, 0x12345678, 0x00000000, 0, kZ },          // MOVEQ #0,D1
        { 0x4881, 0x123456F0, 0x1234FFF0, 0, kN },          // EXT.W D1
        { 0x4881, 0x12345600, 0x12340000, 0, kZ },          // EXT.W D1
        { 0x48C1, 0x1234F000, 0xFFFFF000, 0, kN },          // EXT.L D1
        { 0x4841, 0x12348765, 0x87651234, 0, kN },          // SWAP D1
        { 0x4841, 0x00000000, 0x00000000, 0, kZ },          // SWAP D1
        { 0xC38A, 0x11112222, 0x00000002, 0x11112222, 0x1F },   // EXG D1,A2 (A2 = 2)
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.setSupervisorState(0x2700 | 0x1F, kSsp);   // X kept, V and C cleared where set
        cpu.reg.d[1] = c.d1;
        cpu.reg.a[2] = 2;
        cpu.run1({ c.op });
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op);
        EXPECT_EQ(cpu.reg.d[1], c.d1After);
        if (c.a2After) {
            EXPECT_EQ(cpu.reg.a[2], c.a2After);
        }
        EXPECT_EQ(cpu.ccr(), c.op == 0xC38A ? 0x1F : u16(0x10 | c.ccr));
    }
}

// SWAP writes its register after the prefetch, MOVEQ and EXG before it; EXG's two extra
// cycles follow the prefetch.
TEST(DataMove, BusErrorInThePrefetchShowsWhatWasWritten) {
    Cpu swap;
    swap.reg.d[1] = 0x12345678;
    swap.loadWords(kCode, { 0x4841 });
    swap.startAt(kCode);
    swap.failAccess(1);
    swap.execute();
    EXPECT_EQ(swap.reg.d[1], 0x12345678u);
    Cpu exg;
    exg.reg.d[1] = 1;
    exg.reg.d[3] = 3;
    exg.loadWords(kCode, { 0xC343 });
    exg.startAt(kCode);
    exg.failAccess(1);
    exg.execute();
    EXPECT_EQ(exg.reg.d[1], 3u);
    Cpu timing;
    timing.run1({ 0xC343 });
    EXPECT_EQ(timing.accesses().front().clock, 2);
    EXPECT_EQ(timing.syncLog.back().cycles, 2);
}

TEST(DataMove, MovepByteLanes) {
    Cpu cpu;
    cpu.reg.d[1] = 0x11223344;
    cpu.reg.a[1] = 0x4000;
    EXPECT_EQ(cpu.run1({ 0x03C9, 0x0010 }), 24);    // MOVEP.L D1,16(A1)
    std::vector<BusAccess> expected = { rd(2, kCode + 4, 0, 6), wrb(6, 0x4010, 0x11), wrb(10, 0x4012, 0x22),
                                        wrb(14, 0x4014, 0x33), wrb(18, 0x4016, 0x44), rd(22, kCode + 6, 0, 6) };
    EXPECT_EQ(cpu.accesses(), expected);
    EXPECT_EQ(cpu.run1({ 0x0389, 0x0021 }), 16);    // MOVEP.W D1,33(A1): odd lanes are fine
    expected = { rd(2, kCode + 4, 0, 6), wrb(6, 0x4021, 0x33), wrb(10, 0x4023, 0x44), rd(14, kCode + 6, 0, 6) };
    EXPECT_EQ(cpu.accesses(), expected);

    cpu.poke8(0x4010, 0xAA);
    cpu.poke8(0x4012, 0xBB);
    EXPECT_EQ(cpu.run1({ 0x0309, 0x0010 }), 16);    // MOVEP.W 16(A1),D1
    EXPECT_EQ(cpu.reg.d[1], 0x1122AABBu);
    expected = { rd(2, kCode + 4, 0, 6), rdb(6, 0x4010, 0xAA), rdb(10, 0x4012, 0xBB), rd(14, kCode + 6, 0, 6) };
    EXPECT_EQ(cpu.accesses(), expected);

    cpu.reg.a[1] = 0x00000004;
    cpu.poke8(0xFFFFFC, 0x01);
    cpu.poke8(0xFFFFFE, 0x02);
    cpu.poke8(0x000000, 0x03);
    cpu.poke8(0x000002, 0x04);
    cpu.run1({ 0x0349, 0xFFF8 });                   // MOVEP.L -8(A1),D1 wraps below 0
    EXPECT_EQ(cpu.reg.d[1], 0x01020304u);
    // Memory to register samples the IPL just before the last byte read, not in the prefetch.
    Cpu ipl;
    ipl.reg.a[1] = 0x4000;
    ipl.loadWords(kCode, { 0x0349, 0x0010 });
    ipl.startAt(kCode);
    ipl.scheduleIpl(ipl.clock + 15, 3);
    ipl.execute();
    EXPECT_EQ(ipl.reg.ipl, 3);
    Cpu noPoll;
    noPoll.reg.a[1] = 0x4000;
    noPoll.loadWords(kCode, { 0x0349, 0x0010 });
    noPoll.startAt(kCode);
    noPoll.scheduleIpl(noPoll.clock + 17, 3);
    noPoll.execute();
    EXPECT_EQ(noPoll.reg.ipl, 0);
}

TEST(DataMove, MovepBusErrorLeavesTheRegister) {
    Cpu cpu;
    cpu.reg.d[1] = 0x11223344;
    cpu.reg.a[1] = 0x4000;
    cpu.loadWords(kCode, { 0x0349, 0x0010 });   // MOVEP.L 16(A1),D1
    cpu.startAt(kCode);
    cpu.failAccess(5);                          // the extension fetch, then the fourth byte
    cpu.execute();
    EXPECT_EQ(cpu.reg.d[1], 0x11223344u);
}
