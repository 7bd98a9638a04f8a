// ADD and SUB between a data register and an operand: cycles by mode, where the long forms
// spend their extra cycles, the bus order of the memory forms and the address-error frames.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace ruzar;
using namespace varko::cputest;

namespace {

using Cpu = NopRig;

void prepare(Cpu& cpu) {
    cpu.setSupervisorState(0x2700, kSsp);
    cpu.reg.a[0] = kData;
    cpu.reg.d[2] = 0;   // the index register of the d8 modes
}

constexpr u16 kX = 0x10, kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;

} // namespace

// Cycles of every mode at word and long size, and the internal cycles that follow the
// prefetch of the long ea,Dn forms: 4 after a register or an immediate, 2 after memory.
TEST(AddSub, CycleTable) {
    struct Case { std::initializer_list<u16> words; i64 cycles; int afterPrefetch; };
    const Case cases[] = {
        { { 0xD200 }, 4, 0 },                    // ADD.B D0,D1
        { { 0xD240 }, 4, 0 },                    // ADD.W D0,D1
        { { 0xD280 }, 8, 4 },                    // ADD.L D0,D1
        { { 0xD248 }, 4, 0 },                    // ADD.W A0,D1
        { { 0x9288 }, 8, 4 },                    // SUB.L A0,D1
        { { 0xD27C, 0x1234 }, 8, 0 },            // ADD.W #$1234,D1
        { { 0xD2BC, 0x0001, 0x0002 }, 16, 4 },   // ADD.L #$10002,D1
        { { 0xD250 }, 8, 0 },                    // ADD.W (A0),D1
        { { 0xD290 }, 14, 2 },                   // ADD.L (A0),D1
        { { 0x9258 }, 8, 0 },                    // SUB.W (A0)+,D1
        { { 0xD298 }, 14, 2 },                   // ADD.L (A0)+,D1
        { { 0xD260 }, 10, 0 },                   // ADD.W -(A0),D1
        { { 0x92A0 }, 16, 2 },                   // SUB.L -(A0),D1
        { { 0xD268, 0x0004 }, 12, 0 },           // ADD.W 4(A0),D1
        { { 0xD2A8, 0x0004 }, 18, 2 },           // ADD.L 4(A0),D1
        { { 0xD270, 0x2004 }, 14, 0 },           // ADD.W 4(A0,D2.W),D1
        { { 0xD2B0, 0x2004 }, 20, 2 },           // ADD.L 4(A0,D2.W),D1
        { { 0xD278, 0x2000 }, 12, 0 },           // ADD.W $2000.W,D1
        { { 0xD2B8, 0x2000 }, 18, 2 },           // ADD.L $2000.W,D1
        { { 0xD279, 0x0000, 0x2000 }, 16, 0 },   // ADD.W $2000.L,D1
        { { 0x92B9, 0x0000, 0x2000 }, 22, 2 },   // SUB.L $2000.L,D1
        { { 0xD27A, 0x0000 }, 12, 0 },           // ADD.W 0(PC),D1
        { { 0xD2BA, 0x0000 }, 18, 2 },           // ADD.L 0(PC),D1
        { { 0xD27B, 0x2000 }, 14, 0 },           // ADD.W 0(PC,D2.W),D1
        { { 0xD2BB, 0x2000 }, 20, 2 },           // ADD.L 0(PC,D2.W),D1
        { { 0xD150 }, 12, 0 },                   // ADD.W D0,(A0)
        { { 0x9190 }, 20, 0 },                   // SUB.L D0,(A0)
        { { 0xD158 }, 12, 0 },                   // ADD.W D0,(A0)+
        { { 0xD198 }, 20, 0 },                   // ADD.L D0,(A0)+
        { { 0xD160 }, 14, 0 },                   // ADD.W D0,-(A0)
        { { 0xD1A0 }, 22, 0 },                   // ADD.L D0,-(A0)
        { { 0xD168, 0x0004 }, 16, 0 },           // ADD.W D0,4(A0)
        { { 0xD1A8, 0x0004 }, 24, 0 },           // ADD.L D0,4(A0)
        { { 0x9170, 0x2004 }, 18, 0 },           // SUB.W D0,4(A0,D2.W)
        { { 0xD1B0, 0x2004 }, 26, 0 },           // ADD.L D0,4(A0,D2.W)
        { { 0xD178, 0x2000 }, 16, 0 },           // ADD.W D0,$2000.W
        { { 0xD1B8, 0x2000 }, 24, 0 },           // ADD.L D0,$2000.W
        { { 0xD179, 0x0000, 0x2000 }, 20, 0 },   // ADD.W D0,$2000.L
        { { 0x91B9, 0x0000, 0x2000 }, 28, 0 },   // SUB.L D0,$2000.L
    };
    for (const Case& c : cases) {
        Cpu cpu;
        prepare(cpu);
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words), c.cycles);
        EXPECT_EQ(cpu.reg.pc, kCode + 2 * c.words.size());
        // The ea,Dn forms end with the prefetch (read) plus any internal cycles after it.
        const BusAccess& last = cpu.busLog.back();
        if (!last.write) {
            EXPECT_EQ(last.addr, kCode + 2 * c.words.size() + 2);
            EXPECT_EQ(cpu.clock - last.clock, 2 + c.afterPrefetch);
        }
    }
}

TEST(AddSub, RegisterFormsKeepTheUpperBitsAndSetAllFiveFlags) {
    struct Case { u16 op; u32 d0, d1, result; u16 ccr; };
    const Case cases[] = {
        { 0xD200, 0x00000001, 0x123456FF, 0x12345600, kX | kZ | kC },   // ADD.B D0,D1
        { 0x9240, 0x00000001, 0xFFFF0000, 0xFFFFFFFF, kX | kN | kC },   // SUB.W D0,D1
        { 0xD240, 0x00000001, 0x00007FFF, 0x00008000, kN | kV },        // ADD.W D0,D1
        { 0x9280, 0x00000001, 0x80000000, 0x7FFFFFFF, kV },             // SUB.L D0,D1
        { 0xD248, 0xFFFF0001, 0x00000001, 0x00000002, 0 },              // ADD.W A0,D1 (A0 = d0)
    };
    for (const Case& c : cases) {
        Cpu cpu;
        prepare(cpu);
        cpu.reg.d[0] = c.d0;
        cpu.reg.a[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op);
        cpu.run1({ c.op });
        EXPECT_EQ(cpu.reg.d[1], c.result);
        EXPECT_EQ(cpu.ccr(), c.ccr);
    }
}

TEST(AddSub, LongMemoryDestinationReadsHighFirstPrefetchesThenWritesHighFirst) {
    Cpu cpu;
    prepare(cpu);
    cpu.poke32(kData, 0x00010000);
    cpu.reg.d[1] = 1;
    EXPECT_EQ(cpu.run1({ 0x9390 }), 20);   // SUB.L D1,(A0)
    EXPECT_EQ(cpu.peek32(kData), 0x0000FFFFu);
    ASSERT_EQ(cpu.busLog.size(), 5u);
    const std::vector<BusAccess> expected = {
        { 2, kData, 0x0001, 5, false, true, false },
        { 6, kData + 2, 0x0000, 5, false, true, false },
        { 10, kCode + 4, 0x0000, 6, false, true, false },
        { 14, kData, 0x0000, 5, true, true, false },
        { 18, kData + 2, 0xFFFF, 5, true, true, false },
    };
    const i64 start = cpu.clock - 20;
    for (std::size_t i = 0; i < expected.size(); i++) {
        BusAccess want = expected[i];
        want.clock += start;
        EXPECT_EQ(cpu.busLog[i], want) << "access " << i;
    }
}

TEST(AddSub, ByteStepsThroughA7ByTwo) {
    Cpu cpu;
    prepare(cpu);
    cpu.setSupervisorState(0x2700, 0x4000);
    EXPECT_EQ(cpu.run1({ 0xD01F }), 8);    // ADD.B (A7)+,D0
    EXPECT_EQ(cpu.reg.a[7], 0x4002u);
    EXPECT_EQ(cpu.run1({ 0xD127 }), 14);   // ADD.B D0,-(A7)
    EXPECT_EQ(cpu.reg.a[7], 0x4000u);
}

// A word or long operand at an odd address: the frame's PC by mode, the register state left
// behind, and no flag or register change.
TEST(AddSub, AddressErrorFrames) {
    struct Case { std::initializer_list<u16> words; u32 a0, fault, pcOffset, a0After; u8 fc; };
    const Case cases[] = {
        { { 0xD050 }, 0x2001, 0x2001, 2, 0x2001, 5 },                   // ADD.W (A0),D0
        { { 0xD058 }, 0x2001, 0x2001, 2, 0x2001, 5 },                   // ADD.W (A0)+,D0
        { { 0xD060 }, 0x2003, 0x2001, 4, 0x2001, 5 },                   // ADD.W -(A0),D0
        { { 0xD0A0 }, 0x2005, 0x2001, 2, 0x2001, 5 },                   // ADD.L -(A0),D0
        { { 0xD068, 0x0002 }, 0x1FFF, 0x2001, 2, 0x1FFF, 5 },           // ADD.W 2(A0),D0
        { { 0xD070, 0x2002 }, 0x1FFF, 0x2001, 2, 0x1FFF, 5 },           // ADD.W 2(A0,D2.W),D0
        { { 0xD078, 0x2001 }, 0x2000, 0x2001, 4, 0x2000, 5 },           // ADD.W $2001.W,D0
        { { 0xD0B9, 0x8000, 0x2001 }, 0x2000, 0x80002001, 6, 0x2000, 5 },  // ADD.L $80002001.L,D0
        { { 0xD07B, 0x2001 }, 0x2000, kCode + 3, 2, 0x2000, 6 },        // ADD.W 1(PC,D2.W),D0
        { { 0xD150 }, 0x2001, 0x2001, 2, 0x2001, 5 },                   // ADD.W D0,(A0)
        { { 0x9198 }, 0x2001, 0x2001, 2, 0x2001, 5 },                   // SUB.L D0,(A0)+
    };
    for (const Case& c : cases) {
        Cpu cpu;
        prepare(cpu);
        cpu.reg.a[0] = c.a0;
        cpu.reg.d[0] = 0x11111111;
        cpu.setSupervisorState(0x2700 | kC, kSsp);
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        cpu.run1(c.words);
        EXPECT_EQ(cpu.reg.pc0, kNopHandlers + 3 * 4);
        EXPECT_EQ(cpu.frameFault(), c.fault);
        EXPECT_EQ(cpu.framePc(), kCode + c.pcOffset);
        EXPECT_EQ(cpu.frameAccessWord(), u16((*c.words.begin() & 0xFFE0) | 0x10 | c.fc));
        EXPECT_EQ(cpu.frameSr(), 0x2700 | kC);
        EXPECT_EQ(cpu.reg.a[0], c.a0After);
        EXPECT_EQ(cpu.reg.d[0], 0x11111111u);
        for (const BusAccess& b : cpu.busLog) EXPECT_FALSE(b.write && b.addr < kSsp - 14);
    }
}

// The memory form sets the flags before its write, so a bus error on the write leaves them.
TEST(AddSub, BusErrorOnTheWriteLeavesTheFlagsSet) {
    Cpu cpu;
    prepare(cpu);
    cpu.poke16(kData, 0xFFFF);
    cpu.reg.d[0] = 1;
    cpu.loadWords(kCode, { 0xD150 });   // ADD.W D0,(A0)
    cpu.startAt(kCode);
    cpu.failAccess(3);                  // read, prefetch, then the write
    cpu.execute();
    EXPECT_EQ(cpu.peek16(kData), 0xFFFF);
    EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 8) & 0x1F, kX | kZ | kC);
}
