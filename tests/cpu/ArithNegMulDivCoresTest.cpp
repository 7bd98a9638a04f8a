// NEG, NEGX, NOT, MULU.W, MULS.W and DIVU.W on the 68010 and 68020 cores: results and flags,
// cycles, the data output buffer, the loop twins and DIVU's zero divisor and overflow.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

namespace {

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;

TEST(ArithCores, Cycles) {
    const CycleCase cases[] = {
        { "NEG.B D0", { 0x4400 }, 0, 0, 4, 2 },
        { "NEGX.L D0", { 0x4080 }, 0, 0, 6, 2 },
        { "NOT.W D0", { 0x4640 }, 0, 0, 4, 2 },
        { "NEG.L (A0)", { 0x4490 }, 0, 0, 20, 8 },
        { "NEG.B (A0)+", { 0x4418 }, 0, 0, 12, 8 },
        { "NOT.W -(A0)", { 0x4660 }, 0, 0, 14, 9 },
        { "NEGX.L -(A0)", { 0x40A0 }, 0, 0, 22, 9 },
        { "NEG.W d16(A0)", { 0x4468, 0x0010 }, 0, 0, 16, 9 },
        { "NOT.L d8(A0,D1.W)", { 0x46B0, 0x1000 }, 0, 0, 26, 11 },
        { "NEG.B abs.W", { 0x4438, 0x2000 }, 0, 0, 16, 8 },
        { "NEGX.W abs.L", { 0x4079, 0x0000, 0x2000 }, 0, 0, 20, 8 },
        { "MULU.W D1,D0", { 0xC0C1 }, 0, 0xFFFF, 40, 27 },
        { "MULS.W D1,D0 positive", { 0xC1C1 }, 0, 0x7FFF, 40, 27 },
        { "MULS.W D1,D0 negative", { 0xC1C1 }, 0, 0x8000, 42, 27 },
        { "MULS.W #$8000,D0", { 0xC1FC, 0x8000 }, 0, 0, 46, 29 },
        { "MULS.W #$7FFF,D0", { 0xC1FC, 0x7FFF }, 0, 0, 44, 29 },
        { "MULU.W #$8000,D0", { 0xC0FC, 0x8000 }, 0, 0, 44, 29 },
        { "MULU.W (A0),D0", { 0xC0D0 }, 0, 0, 44, 31 },
        { "MULU.W (A0)+,D0", { 0xC0D8 }, 0, 0, 44, 31 },
        { "MULS.W -(A0),D0", { 0xC1E0 }, 0, 0, 46, 32 },
        { "MULU.W d16(A0),D0", { 0xC0E8, 0x0010 }, 0, 0, 48, 32 },
        { "MULU.W d8(A0,D1.W),D0", { 0xC0F0, 0x1000 }, 0, 0, 50, 34 },
        { "MULU.W abs.W,D0", { 0xC0F8, 0x2000 }, 0, 0, 48, 31 },
        { "MULU.W abs.L,D0", { 0xC0F9, 0x0000, 0x2000 }, 0, 0, 52, 31 },
        { "MULU.W d16(PC),D0", { 0xC0FA, 0x0010 }, 0, 0, 48, 32 },
        { "MULS.W d8(PC,D1.W),D0", { 0xC1FB, 0x1000 }, 0, 0, 50, 34 },
        { "DIVU.W D1,D0 100/7", { 0x80C1 }, 100, 7, 108, 44 },
        { "DIVU.W D1,D0 $FFFEFFFF/$FFFF", { 0x80C1 }, 0xFFFEFFFF, 0xFFFF, 78, 44 },
        { "DIVU.W D1,D0 overflow", { 0x80C1 }, 0x00010000, 1, 8, 44 },
        { "DIVU.W #7,D0", { 0x80FC, 0x0007 }, 100, 0, 112, 46 },
        { "DIVU.W #1,D0 overflow", { 0x80FC, 0x0001 }, 0x00010000, 0, 12, 46 },
    };
    expectCycles(cases);
    // The 68020's DIVU.W from memory, which the 68010 leaves to its memory-divide operation.
    for (const CycleCase& c : { CycleCase{ "DIVU.W (A0),D0", { 0x80D0 }, 100, 0, 0, 48 },
                                CycleCase{ "DIVU.W -(A0),D0", { 0x80E0 }, 100, 0, 0, 49 },
                                CycleCase{ "DIVU.W d8(PC,D1.W),D0", { 0x80FB, 0x1000 }, 100, 0, 0, 51 } }) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68020);
        // (A0) reads its divisor at kData and -(A0) one word lower, so both words hold 7. Left at
        // zero, either would send the instruction to the zero-divide exception and its different
        // cost. 100 / 7 = 14 fits in 16 bits, so no overflow comes in either.
        m.poke16(kData, 7);
        m.poke16(kData - 2, 7);
        m.poke16(kCode + 2, 0x1000);   // the index word, and the divisor it points at
        m.reg.d[0] = c.d0;
        m.step(c.code);
        // This loop reads core2 alone; the 0 in front of it in each row is a filler for the 68010
        // column.
        EXPECT_TRUE(m.oneSync(c.core2));
    }
}

// NEGX may clear Z but doesn't set it, so that a chain of NEGX over a long number ends with Z
// telling whether all of it was zero. Negating 0 with X clear therefore leaves Z as it was, 0x04
// or 0x00, while plain NEG of 0 sets it. With X set, 0 - 0 - 1 gives $FFFF, clears Z and raises X,
// N and C: 0x19.
TEST(ArithCores, NegateResultsAndFlags) {
    struct Case { const char* what; u16 op; u32 d0; u8 ccrBefore; u32 want; u8 ccr; };
    const Case cases[] = {
        { "NEG.B of $80 keeps bits 8-31", 0x4400, 0x12345680, 0x00, 0x12345680, 0x1B },
        { "NEG.W of 0", 0x4440, 0, 0x1F, 0, 0x04 },
        { "NEGX.W of 0 with X", 0x4040, 0, 0x14, 0xFFFF, 0x19 },
        { "NEGX.W of 0 keeps a set Z", 0x4040, 0, 0x04, 0, 0x04 },
        { "NEGX.W of 0 keeps a clear Z", 0x4040, 0, 0x00, 0, 0x00 },
        { "NEGX.L of $80000000", 0x4080, 0x80000000, 0x00, 0x80000000, 0x1B },
        { "NEGX.L of $80000000 with X", 0x4080, 0x80000000, 0x10, 0x7FFFFFFF, 0x11 },
        { "NOT.L of $FFFFFFFF keeps X", 0x4680, 0xFFFFFFFF, 0x13, 0, 0x14 },
        { "NOT.B only bits 0-7", 0x4600, 0xAAAA000F, 0x00, 0xAAAA00F0, 0x08 },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            // The starting flags are part of the input: NEGX subtracts X and keeps or clears Z,
            // and NOT must carry X through while it clears V and C (0x13 becomes 0x14).
            ModelRig m(model, c.ccrBefore);
            m.reg.d[0] = c.d0;
            m.step({ c.op });
            // Comparing the full register also shows that a byte or word operation leaves the bits
            // above its operand alone.
            EXPECT_EQ(m.reg.d[0], c.want);
            EXPECT_EQ(m.ccr(), c.ccr);
        }
    }
}

// The memory forms: low word written first, and the result's low word (a byte result sign-
// extended) left in the data output buffer.
TEST(ArithCores, NegateMemoryAndTheDataOutputBuffer) {
    // mem and want are the whole long at kData. Memory is big-endian, so a byte operand is the top
    // byte: 0x01000000 puts $01 at kData, and its negation $FF reaches the buffer as $FFFF. The
    // zeros below it must come back unchanged.
    struct Case { const char* what; u16 op; u32 mem; u32 want; u16 buffer; };
    const Case cases[] = {
        { "NEG.B of $01", 0x4410, 0x01000000, 0xFF000000, 0xFFFF },
        { "NOT.B of $0F", 0x4610, 0x0F000000, 0xF0000000, 0xFFF0 },
        { "NEG.B of 0", 0x4410, 0x00000000, 0x00000000, 0x0000 },
        { "NEG.L", 0x4490, 0x00000001, 0xFFFFFFFF, 0xFFFF },
        { "NOT.W", 0x4650, 0x12340000, 0xEDCB0000, 0xEDCB },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model);
            m.poke32(kData, c.mem);
            m.step({ c.op });
            EXPECT_EQ(m.peek32(kData), c.want);
            EXPECT_EQ(m.lastWritten, c.buffer);
        }
    }
    ModelRig m(M68010);
    m.poke32(kData, 1);
    m.step({ 0x4490, 0x4E71 });   // NEG.L (A0)
    // Two reads and a prefetch come before the two writes. At 4 cycles each the five accesses make
    // the 20 cycles listed for NEG.L (A0), and each write is stamped 2 cycles into its own slot:
    // 12 + 2 and 16 + 2.
    ASSERT_EQ(m.busLog.size(), 5u);
    EXPECT_EQ(m.busLog[3], busWrite(14, kData + 2, 0xFFFF));
    EXPECT_EQ(m.busLog[4], busWrite(18, kData, 0xFFFF));
}

// In the 68010's loop mode a one-word instruction and the DBcc after it repeat from the prefetch
// registers. The saving is 2 cycles against the ordinary forms: 10 instead of 12 for a word or
// byte at (A0)+, 20 instead of 22 for a long at -(A0).
TEST(ArithCores, NegateLoopTwinsSkipThePrefetch) {
    struct Case { const char* what; u16 op; i64 cycles; u32 a0After; };
    const Case cases[] = {
        { "NEG.W (A0)+", 0x4458, 10, kData + 2 },
        { "NOT.L -(A0)", 0x46A0, 20, kData - 4 },
        { "NEGX.B (A0)", 0x4010, 10, kData },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010);
        // 0x51C9 is DBF D1. Its displacement of -4 counts from the displacement word at kCode + 4,
        // so the branch leads back to c.op at kCode.
        EXPECT_EQ(m.stepLoop({ c.op, 0x51C9, 0xFFFC }), c.cycles);
        // After the step the two registers have swapped roles: the DBF is next to execute, and the
        // looped instruction waits behind it, ready for the following pass without a fetch.
        EXPECT_EQ(m.ird, 0x51C9);
        EXPECT_EQ(m.irc, c.op);
        EXPECT_EQ(m.reg.pc0, kCode + 2);
        // Function code 5 is supervisor data space; an instruction fetch in supervisor mode would
        // show 6.
        for (const BusAccess& a : m.busLog) EXPECT_EQ(a.fc, 5) << "no program read";
        EXPECT_EQ(m.reg.a[0], c.a0After);
    }
}

// Each row is built to fault at $2001: $2003 - 2 for the word, $2005 - 4 for the long. The
// predecrement stays in A0 after the fault, the flags don't change, and the stacked PC is one word
// further on for NEG.W -(A0) than for the other two.
TEST(ArithCores, NegateOddOperandOn68010) {
    struct Case { const char* what; u16 op; u32 a0; u32 pc; u32 a0After; };
    const Case cases[] = {
        { "NEG.W (A0)", 0x4450, 0x2001, kCode + 2, 0x2001 },
        { "NEG.W -(A0)", 0x4460, 0x2003, kCode + 4, 0x2001 },
        { "NEG.L -(A0)", 0x44A0, 0x2005, kCode + 2, 0x2001 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010, 0x04);
        m.reg.a[0] = c.a0;
        const ruzar::StackFrame f = m.addressErrorOf({ c.op });
        EXPECT_EQ(f.faultAddress, 0x2001u);
        EXPECT_EQ(f.pc, c.pc);
        EXPECT_EQ(m.reg.a[0], c.a0After);
        EXPECT_EQ(m.ccr(), 0x04);
    }
    // The 68020 accepts a misaligned data operand, so the same NEG.W completes, $0001 becoming
    // $FFFF.
    ModelRig m2(M68020);
    m2.reg.a[0] = 0x2001;
    m2.poke16(0x2001, 0x0001);
    m2.step({ 0x4450 });
    EXPECT_EQ(m2.peek16(0x2001), 0xFFFF);
    EXPECT_TRUE(m2.oneSync(8));
}

// A bus error stops an instance where it stands: what came before stays done, and a 68020
// instance never reaches its closing sync.
TEST(ArithCores, BusErrorLeavesWhatCameBefore) {
    {
        ModelRig m(M68020);
        m.poke16(kData, 0x0001);
        // Clearing the buffer first proves that the $FFFF found later came from this instruction,
        // loaded before the write that failed.
        m.lastWritten = 0;
        // The number counts bus accesses from 1: operand read, prefetch, write. The register form
        // below has no operand to read, so its prefetch is access 1.
        ASSERT_TRUE(m.busErrorAt({ 0x4450, 0x4E71 }, 3));   // NEG.W (A0): the write fails
        EXPECT_EQ(m.ccr(), 0x19);
        EXPECT_EQ(m.lastWritten, 0xFFFF);
        EXPECT_EQ(m.ird, 0x4E71) << "the prefetch is done";
        EXPECT_EQ(m.peek16(kData), 0x0001);
        EXPECT_TRUE(m.syncLog.empty());
    }
    {
        ModelRig m(M68010);
        // $FFFF x $FFFF is $FFFE0001, which differs from the old D0, so a result written too early
        // would show.
        m.reg.d[0] = 0xFFFF;
        m.reg.d[1] = 0xFFFF;
        ASSERT_TRUE(m.busErrorAt({ 0xC0C1 }, 1));   // MULU.W D1,D0: the prefetch fails
        EXPECT_EQ(m.ccr(), 0x08) << "the flags are set before the prefetch";
        EXPECT_EQ(m.reg.d[0], 0xFFFFu) << "Dx is written after it";
    }
}

// Only the low words are multiplied: in the last row 3 x -2 gives -6, $FFFFFFFA, whatever the
// upper halves hold. Even $8000 x $8000 signed is just $40000000, so a product always fits in 32
// bits and V and C end up clear.
TEST(ArithCores, MultiplyResults) {
    struct Case { const char* what; u16 op; u32 d0, d1; u32 want; u8 ccr; };
    const Case cases[] = {
        { "MULU $FFFF x $FFFF", 0xC0C1, 0xFFFF, 0xFFFF, 0xFFFE0001, 0x18 },
        { "MULS -1 x -1", 0xC1C1, 0xFFFF, 0xFFFF, 1, 0x10 },
        { "MULS $8000 x $8000", 0xC1C1, 0x8000, 0x8000, 0x40000000, 0x10 },
        { "MULU by 0", 0xC0C1, 0x1234, 0, 0, 0x14 },
        { "MULS ignores Dx's upper word", 0xC1C1, 0x7FFF0003, 0xFFFFFFFE, 0xFFFFFFFA, 0x18 },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model, 0x13);   // X, V and C set before
            m.reg.d[0] = c.d0;
            m.reg.d[1] = c.d1;
            m.step({ c.op });
            EXPECT_EQ(m.reg.d[0], c.want);
            EXPECT_EQ(m.ccr(), c.ccr);
        }
    }
}

// The flags the published rule leaves open on overflow and a zero divisor, per core.
TEST(ArithCores, DivideResultsAndFlags) {
    // ccr1 is the 68010's result and ccr2 the 68020's; they part on overflow. $10000 / 1 doesn't
    // fit in 16 bits, so D0 is kept; from 0x05 the 68010 gives N and V (0x0A), while the 68020
    // adds V and leaves Z and C (0x07). When the quotient fits, N is its bit 15 and the remainder
    // goes to the upper word: 5 / 7 gives $00050000 with Z.
    struct Case { const char* what; u32 d0, d1; u8 ccrBefore; u32 want; u8 ccr1, ccr2; };
    const Case cases[] = {
        { "100 / 7", 100, 7, 0x0F, 0x0002000E, 0x00, 0x00 },
        { "$FFFEFFFF / $FFFF", 0xFFFEFFFF, 0xFFFF, 0x00, 0xFFFEFFFF, 0x08, 0x08 },
        { "overflow", 0x00010000, 1, 0x05, 0x00010000, 0x0A, 0x07 },
        { "overflow of a dividend with bit 31", 0x80000000, 1, 0x00, 0x80000000, 0x0A, 0x0A },
        { "quotient 0", 5, 7, 0x08, 0x00050000, 0x04, 0x04 },
    };
    for (const Case& c : cases) {
        for (ruzar::Model model : { M68010, M68020 }) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model, c.ccrBefore);
            m.reg.d[0] = c.d0;
            m.reg.d[1] = c.d1;
            m.step({ 0x80C1 });   // DIVU.W D1,D0
            EXPECT_EQ(m.reg.d[0], c.want);
            EXPECT_EQ(m.ccr(), model == M68010 ? c.ccr1 : c.ccr2);
        }
    }
}

// N and Z follow the dividend's upper word, not the whole long: $0000FFFF sets Z though it isn't
// zero, and $80000000 sets N. The 68020 sets V as well, and both clear the C set beforehand.
TEST(ArithCores, DivideByZero) {
    struct Case { const char* what; u32 d0; u8 ccr1, ccr2; };
    const Case cases[] = {
        { "$0000FFFF", 0x0000FFFF, 0x04, 0x06 },
        { "$80000000", 0x80000000, 0x08, 0x0A },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ModelRig m1(M68010, 0x01);
            m1.reg.d[0] = c.d0;
            m1.step({ 0x80FC, 0x0000 });   // DIVU.W #0,D0
            EXPECT_EQ(m1.reg.pc0, handlerOf(5));
            EXPECT_EQ(m1.stackedPc(), kCode + 4) << "the next instruction";
            EXPECT_EQ(m1.stackedSr() & 0x1F, c.ccr1);
            EXPECT_EQ(m1.reg.d[0], c.d0);
            ASSERT_GE(m1.syncLog.size(), 3u);
            // The sync starts at clock 4 because fetching the immediate word comes first; 4 + 8
            // makes the 12.
            EXPECT_EQ(m1.syncLog[2], (SyncCall{ 4, 8 })) << "12 cycles before the exception";
        }

        ModelRig m2(M68020, 0x01);
        m2.reg.d[0] = c.d0;
        m2.step({ 0x80FC, 0x0000 });
        EXPECT_EQ(m2.reg.pc0, handlerOf(5));
        EXPECT_EQ(m2.stackedPc(), kCode + 4);
        EXPECT_EQ(m2.stackedSr() & 0x1F, c.ccr2);
        // The exception logs its own syncs before the closing one, so the charge is looked up at
        // the end of the log, which must not be empty.
        ASSERT_FALSE(m2.syncLog.empty());
        EXPECT_EQ(m2.syncLog.back().cycles, 38) << "charged after the exception";
    }
    // With a register divisor there is no extension word: the 8 cycles start at clock 0 and the
    // stacked PC is just 2 past the opcode.
    ModelRig m(M68010);
    m.step({ 0x80C1 });   // DIVU.W D1,D0 with D1 = 0
    EXPECT_EQ(m.reg.pc0, handlerOf(5));
    EXPECT_EQ(m.stackedPc(), kCode + 2);
    EXPECT_EQ(m.syncLog.front(), (SyncCall{ 0, 8 }));
}

}  // namespace
