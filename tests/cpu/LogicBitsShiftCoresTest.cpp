// BTST, BCHG, BCLR, BSET and the shifts and rotates on the 68010 and 68020 cores: results at
// the counts' edges, cycles, the memory shifts' loop twins and their address errors.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

namespace {

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;

TEST(BitCores, Cycles) {
    // Each row ends with D0, D1, the 68010 cycles and the 68020 cycles. On the 68010 the register
    // forms that change a bit take 2 cycles more for bits 16 to 31: BCHG takes 6 with D1 = 33,
    // which is bit 1, and 8 with bit 16. The 68020 figure is 4 in the rows with a register
    // operand, whatever the bit.
    const CycleCase cases[] = {
        { "BCHG D1,D0 bit 1", { 0x0340 }, 0, 33, 6, 4 },
        { "BCHG D1,D0 bit 16", { 0x0340 }, 0, 16, 8, 4 },
        { "BCLR D1,D0 bit 16", { 0x0380 }, 0, 0x30, 10, 4 },
        { "BTST D1,D0 bit 20", { 0x0300 }, 0, 20, 6, 4 },
        { "BSET #$0107,D0", { 0x08C0, 0x0107 }, 0, 0, 10, 4 },
        { "BSET #16,D0", { 0x08C0, 0x0010 }, 0, 0, 12, 4 },
        { "BCLR #17,D0", { 0x0880, 0x0011 }, 0, 0, 14, 4 },
        { "BCLR D0,(A0)", { 0x0190 }, 0, 0, 14, 8 },
        { "BCLR #0,(A0)", { 0x0890, 0x0000 }, 0, 0, 16, 8 },
        { "BCHG D0,(A0)", { 0x0150 }, 0, 0, 12, 8 },
        { "BCHG #0,(A0)+", { 0x0858, 0x0000 }, 0, 0, 16, 8 },
        { "BTST D0,-(A0)", { 0x0120 }, 0, 0, 10, 9 },
        { "BTST D2,#imm", { 0x053C, 0x0004 }, 0, 0, 8, 6 },
        { "BTST #1,d16(PC)", { 0x083A, 0x0001, 0x0004 }, 0, 0, 16, 9 },
        { "BTST D0,d8(PC,D1.W)", { 0x013B, 0x1000 }, 0, 0, 14, 11 },
        { "BSET D0,abs.L", { 0x01F9, 0x0000, 0x2000 }, 0, 0, 20, 8 },
        { "BSET #1,d8(A0,D1.W)", { 0x08F0, 0x0001, 0x1000 }, 0, 0, 22, 11 },
        { "BCLR D0,d16(A0)", { 0x01A8, 0x0010 }, 0, 0, 18, 9 },
        { "BTST #1,abs.W", { 0x0838, 0x0001, 0x2000 }, 0, 0, 16, 8 },
    };
    expectCycles(cases);
}

// Only Z changes: every other flag was set before and stays set.
TEST(BitCores, ResultsAndTheBitNumber) {
    struct Case {
        const char* what;
        std::initializer_list<u16> code;
        u32 d0, d1;
        u8 mem;              // the byte at kData (A0)
        u32 wantD0;
        u8 wantMem;
        // Expected Z: true when the tested bit was 0 before the instruction changed it.
        bool z;
    };
    // A register operand takes the bit number modulo 32, a byte operand modulo 8, so 33 flips bit
    // 1 of D0 while 9 tests bit 1 of the byte at (A0). In the last row the displacement word lies
    // at kCode + 4, so a displacement of 4 reaches kCode + 8, where the high byte of $0200 has bit
    // 1 set and Z stays clear.
    const Case cases[] = {
        { "BCHG D1,D0 by 33 is bit 1", { 0x0340 }, 0, 33, 0, 2, 0, true },
        { "BCHG D1,D0 by $30 is bit 16", { 0x0340 }, 0, 0x30, 0, 0x10000, 0, true },
        { "BTST D1,(A0) by 9 is bit 1", { 0x0310 }, 0, 9, 0x02, 0, 0x02, false },
        { "BSET #$0107,D0", { 0x08C0, 0x0107 }, 0, 0, 0, 0x80, 0, true },
        { "BCLR #3,D0 of a set bit", { 0x0880, 0x0003 }, 0xFF, 0, 0, 0xF7, 0, false },
        { "BSET D1,(A0) of a clear bit", { 0x03D0 }, 0, 8, 0x00, 0, 0x01, true },
        { "BTST D1,#imm tests the low byte", { 0x033C, 0xFF04 }, 0, 10, 0, 0, 0, false },
        { "BTST #1,d16(PC) counts from the displacement word", { 0x083A, 0x0001, 0x0004, 0x4E71, 0x0200 },
          0, 0, 0, 0, 0, false },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            // 0x1B is X, N, V and C with Z clear, so a final 0x1F means that Z was set and nothing
            // else was lost.
            ModelRig m(model, 0x1B);
            m.reg.d[0] = c.d0;
            m.reg.d[1] = c.d1;
            m.poke8(kData, c.mem);
            m.step(c.code);
            EXPECT_EQ(m.reg.d[0], c.wantD0);
            // Checked for the register rows too: their byte starts at 0 and must still be 0, which
            // catches a stray write through A0.
            EXPECT_EQ(m.peek8(kData), c.wantMem);
            EXPECT_EQ(m.ccr(), c.z ? 0x1F : 0x1B);
        }
    }
    ModelRig m(M68010);
    m.step({ 0x083A, 0x0001, 0x0004, 0x4E71, 0x0200 });
    // Two prefetches, replacing the bit number and the displacement in the queue, come first, so
    // the operand is the third access. Function code 6 marks supervisor program space, where
    // PC-relative operands are read.
    EXPECT_EQ(m.busLog[2], busRead(10, kCode + 8, 0x02, 6, false)) << "a program-space byte";
}

// The memory forms write their byte after the prefetch.
TEST(BitCores, WriteBackFollowsThePrefetch) {
    ModelRig m(M68010);
    m.poke8(kData, 0x01);
    m.step({ 0x0190, 0x4E71 });   // BCLR D0,(A0)
    // The accesses are not evenly spaced: BCLR idles 2 cycles between the operand read at 2 and
    // the prefetch at 8. With the write at 12 that gives the 14 cycles of the table above.
    const std::vector<BusAccess> want = {
        busRead(2, kData, 0x01, 5, false), busRead(8, kCode + 4, 0, 6), busWrite(12, kData, 0x00, false),
    };
    EXPECT_EQ(m.busLog, want);
}

TEST(ShiftCores, Cycles) {
    // On the 68010 a register shift costs 2 cycles per bit on top of 6 for bytes and words or 8
    // for longs: LSL.L by 63 is 8 + 126 = 134. The count in D0 is taken modulo 64, so 64 leaves
    // only the base of 8. On the 68020 a count in a register adds one cycle per bit (6 + 63 = 69),
    // while an immediate count adds none: LSL.L #8 and LSR.W #1 both take 4.
    const CycleCase cases[] = {
        { "LSL.L #8,D1", { 0xE189 }, 0, 0, 24, 4 },
        { "ASL.W #1,D0", { 0xE340 }, 0, 0, 8, 8 },
        { "ASR.B #3,D0", { 0xE600 }, 0, 0, 12, 6 },
        { "ROXR.L #2,D0", { 0xE490 }, 0, 0, 12, 12 },
        { "ROL.W #1,D0", { 0xE358 }, 0, 0, 8, 8 },
        { "LSR.W #1,D0", { 0xE248 }, 0, 0, 8, 4 },
        { "LSL.L D0,D1 by 63", { 0xE1A9 }, 63, 1, 134, 69 },
        { "LSL.L D0,D1 by 64 is by 0", { 0xE1A9 }, 64, 1, 8, 6 },
        { "LSR.B D0,D1 by 63", { 0xE029 }, 63, 1, 132, 69 },
        { "ASR.W D0,D1 by 20", { 0xE061 }, 20, 1, 46, 26 },
        { "ROXL.B D0,D1 by 3", { 0xE131 }, 3, 1, 12, 15 },
        { "ROR.L D0,D1 by 1", { 0xE0B9 }, 1, 1, 10, 9 },
        { "ASL (A0)", { 0xE1D0 }, 0, 0, 12, 10 },
        { "ROXR (A0)+", { 0xE4D8 }, 0, 0, 12, 9 },
        { "ROL -(A0)", { 0xE7E0 }, 0, 0, 14, 12 },
        { "LSR d16(A0)", { 0xE2E8, 0x0010 }, 0, 0, 16, 10 },
        { "ASL d8(A0,D1.W)", { 0xE1F0, 0x1000 }, 0, 0, 18, 13 },
        { "ASR abs.W", { 0xE0F8, 0x2000 }, 0, 0, 16, 9 },
        { "ROR abs.L", { 0xE6F9, 0x0000, 0x2000 }, 0, 0, 20, 11 },
    };
    expectCycles(cases);
}

// Counts of 0, at the width and past it; D1 is shifted by D0 (or the opcode's count).
TEST(ShiftCores, CountEdges) {
    struct Case {
        const char* what;
        u16 op;
        u32 count, value;
        bool x;              // X before (the other flags clear)
        u32 want;
        u8 ccr;
    };
    // In ccr, X is 0x10, N 0x08, Z 0x04, V 0x02 and C 0x01. ASL.B by 8 of $FF pushes bit 0 out
    // last, so X and C are set (0x17); by 9 a zero follows it and both are clear (0x06). ROXL and
    // ROXR turn through X, so a word has a cycle of 17 bits: 63 mod 17 is 12, and bit 0 passes
    // through X to bit 15 and on to bit 5, giving $0020.
    const Case cases[] = {
        { "ASL.B #1 of $40", 0xE301, 0, 0x40, false, 0x80, 0x0A },
        { "ASL.B #1 of $FF keeps bits 8-31", 0xE301, 0, 0x123456FF, false, 0x123456FE, 0x19 },
        { "ASL.B by 8 of $FF", 0xE121, 8, 0xFF, false, 0, 0x17 },
        { "ASL.B by 9 of $FF", 0xE121, 9, 0xFF, false, 0, 0x06 },
        { "ASL.B by 9 of 0", 0xE121, 9, 0, false, 0, 0x04 },
        { "ASL.L by 40 of 1", 0xE1A1, 40, 1, true, 0, 0x06 },
        { "ASR.W by 20 of $8000", 0xE061, 20, 0x8000, false, 0xFFFF, 0x19 },
        { "ASR.L by 63 of $80000000", 0xE0A1, 63, 0x80000000, false, 0xFFFFFFFF, 0x19 },
        { "LSR.L by 32 of bit 31", 0xE0A9, 32, 0x80000000, false, 0, 0x15 },
        { "LSR.L by 33 of bit 31", 0xE0A9, 33, 0x80000000, true, 0, 0x04 },
        { "LSL.L by 32 of 1", 0xE1A9, 32, 1, false, 0, 0x15 },
        { "LSL.L by 64 is by 0: C cleared, X kept", 0xE1A9, 64, 0x80000001, true, 0x80000001, 0x18 },
        { "ROL.B by 8 of $81", 0xE139, 8, 0x81, false, 0x81, 0x09 },
        { "ROR.B by 8 of $81", 0xE039, 8, 0x81, false, 0x81, 0x09 },
        { "ROL.W by 0 clears C", 0xE179, 0, 0x8001, true, 0x8001, 0x18 },
        { "ROR.L by 36 is by 4", 0xE0B9, 36, 0x0000000F, false, 0xF0000000, 0x09 },
        { "ROXR.B by 0 with X: C = X", 0xE031, 0, 0x12, true, 0x12, 0x11 },
        { "ROXL.W by 17 is a full turn", 0xE171, 17, 0x1234, true, 0x1234, 0x11 },
        { "ROXL.L by 33 is a full turn", 0xE1B1, 33, 0x80000000, false, 0x80000000, 0x08 },
        { "ROXR.W by 63 is by 12", 0xE071, 63, 0x0001, false, 0x0020, 0x00 },
    };
    // Both cores must agree on every result and flag here; only their timing differs, and that is
    // left to the Cycles test.
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model, c.x ? 0x10 : 0x00);
            m.reg.d[0] = c.count;
            m.reg.d[1] = c.value;
            m.step({ c.op });
            EXPECT_EQ(m.reg.d[1], c.want);
            EXPECT_EQ(m.ccr(), c.ccr);
        }
    }
    // Count and operand share a register, so the handler has to read the count before it writes
    // the result: 4 shifted by 4 is $40.
    ModelRig same(M68020);
    same.reg.d[1] = 4;
    same.step({ 0xE369 });   // LSL.W D1,D1 counts by the value before the shift
    EXPECT_EQ(same.reg.d[1], 0x40u);
    // 10 is the 68020's base of 6 plus one cycle for each of the 4 bits.
    EXPECT_TRUE(same.oneSync(10));
}

TEST(ShiftCores, MemoryWordByOneBit) {
    struct Case { const char* what; u16 op; u16 value; bool x; u16 want; u8 ccr; };
    // ASL sets V when the sign bit changes: $4000 becomes $8000 with V set, while $C000 gives the
    // same result with V clear and the lost bit in X and C. ROXR of 0 shifts the old X into bit 15
    // and leaves X clear.
    const Case cases[] = {
        { "ASL of $4000", 0xE1D0, 0x4000, false, 0x8000, 0x0A },
        { "ASL of $C000", 0xE1D0, 0xC000, false, 0x8000, 0x19 },
        { "ASR of $8001", 0xE0D0, 0x8001, false, 0xC000, 0x19 },
        { "LSR of $0001", 0xE2D0, 0x0001, false, 0x0000, 0x15 },
        { "ROL of $8000 keeps X", 0xE7D0, 0x8000, false, 0x0001, 0x01 },
        { "ROR of $0001 keeps X", 0xE6D0, 0x0001, true, 0x8000, 0x19 },
        { "ROXL of $8000", 0xE5D0, 0x8000, false, 0x0000, 0x15 },
        { "ROXR of 0 with X", 0xE4D0, 0x0000, true, 0x8000, 0x08 },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model, c.x ? 0x10 : 0x00);
            m.poke16(kData, c.value);
            // A marker that no row produces, so any update of lastWritten by the write-back would
            // show.
            m.lastWritten = 0x5A5A;
            m.step({ c.op });
            EXPECT_EQ(m.peek16(kData), c.want);
            EXPECT_EQ(m.ccr(), c.ccr);
            EXPECT_EQ(m.lastWritten, 0x5A5A) << "a plain write";
        }
    }
}

TEST(ShiftCores, MemoryLoopTwinsCostTheirPlainTwinsTime) {
    struct Case { const char* what; u16 op; i64 cycles; u32 a0After; };
    const Case cases[] = {
        { "ASL (A0)+", 0xE1D8, 12, kData + 2 },
        { "ROL -(A0)", 0xE7E0, 14, kData - 2 },
        { "ROXR (A0)", 0xE4D0, 12, kData },
    };
    // The words form a loop: 0x51C9 is DBF D1, and its displacement of -4, counted from the
    // displacement word at kCode + 4, leads back to the shift at kCode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010);
        // The predecrement row works on the word below kData, so both words get a value.
        m.poke16(kData - 2, 0x8001);
        m.poke16(kData, 0x8001);
        EXPECT_EQ(m.stepLoop({ c.op, 0x51C9, 0xFFFC }), c.cycles);
        // The two words of the loop have changed places in the queue: DBF is next to run and the
        // shift waits behind it, so no fetch is needed.
        EXPECT_EQ(m.ird, 0x51C9);
        EXPECT_EQ(m.irc, c.op);
        EXPECT_EQ(m.reg.pc, kCode + 2);
        EXPECT_EQ(m.ircCopy, 0x51C9) << "as the queue was loaded";
        ASSERT_EQ(m.busLog.size(), 2u) << "the read and the write only";
        EXPECT_FALSE(m.busLog[0].write);
        EXPECT_TRUE(m.busLog[1].write);
        // Read and write must share one address even when A0 steps, so the step may not leak into
        // the write-back.
        EXPECT_EQ(m.busLog[1].addr, m.busLog[0].addr);
        EXPECT_EQ(m.reg.a[0], c.a0After);
    }
}

TEST(ShiftCores, OddMemoryWordOn68010) {
    struct Case { const char* what; std::initializer_list<u16> code; u32 a0; u32 pc; u32 a0After; i64 cycles; };
    // A postincrement that faults leaves A0 alone, while a predecrement keeps its new value: $2003
    // becomes $2001. The predecrement form also stacks a PC one word further on. LSR d16(A0)
    // faults at $2000 + 1 after 6 cycles, as it has to fetch past its displacement first.
    const Case cases[] = {
        { "ASL (A0)+", { 0xE1D8 }, 0x2001, kCode + 2, 0x2001, 2 },
        { "ASL -(A0)", { 0xE1E0 }, 0x2003, kCode + 4, 0x2001, 4 },
        { "LSR d16(A0)", { 0xE2E8, 0x0001 }, 0x2000, kCode + 2, 0x2000, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010);
        m.reg.a[0] = c.a0;
        const ruzar::StackFrame f = m.addressErrorOf(c.code);
        EXPECT_EQ(f.faultAddress & 1, 1u);
        EXPECT_EQ(f.pc, c.pc);
        EXPECT_EQ(m.reg.a[0], c.a0After);
        EXPECT_EQ(m.clock, c.cycles);
    }
    // The 68020 allows word operands at odd addresses, so the same kind of access completes and
    // shifts 1 to 2.
    ModelRig m2(M68020);
    m2.reg.a[0] = 0x2001;
    m2.poke16(0x2001, 0x0001);
    m2.step({ 0xE3D0 });   // LSL (A0) at an odd address
    EXPECT_EQ(m2.peek16(0x2001), 0x0002);
    EXPECT_TRUE(m2.oneSync(9));
}

}  // namespace
