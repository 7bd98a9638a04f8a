// AND, OR, EOR and ANDI, ORI, EORI: results, flags, cycles, and where the register or memory
// write falls against the prefetch.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

namespace {

using namespace varko::cputest;

using Machine = StepRig;

BusAccess rd(i64 t, u32 a, u16 d, u8 fc = 5) { return { t, a, d, fc, false, true, false }; }
BusAccess wr(i64 t, u32 a, u16 d) { return { t, a, d, 5, true, true, false }; }

struct RegCase {
    const char* what;
    std::initializer_list<u16> code;
    u32 d0, d1, d3;
    u32 wantD0, wantD1, wantD3;
    u8 ccr;         // X N Z V C after
    i64 cycles;
    u32 next;       // offset of the next instruction
};

TEST(LogicRegister, ResultsFlagsAndCycles) {
    const RegCase cases[] = {
        { "AND.B D1,D0 keeps bits 31-8", { 0xC001 }, 0x12345678, 0x0F, 0, 0x12345608, 0x0F, 0, 0x10, 4, 2 },
        { "OR.W #$8000,D3", { 0x867C, 0x8000 }, 0, 0, 0x11110001, 0, 0, 0x11118001, 0x18, 8, 4 },
        { "AND.L #imm,D0 high word first", { 0xC0BC, 0xF0F0, 0x0F0F }, 0xFFFFFFFF, 0, 0, 0xF0F00F0F, 0, 0, 0x18, 16, 6 },
        { "OR.L D1,D0", { 0x8081 }, 0x00010000, 0x1, 0, 0x00010001, 0x1, 0, 0x10, 8, 2 },
        { "EOR.L D0,D1", { 0xB181 }, 0xFFFF0000, 0x0000FFFF, 0, 0xFFFF0000, 0xFFFFFFFF, 0, 0x18, 8, 2 },
        { "EOR.B D0,D1 low byte only", { 0xB101 }, 0xFF, 0x123456FF, 0, 0xFF, 0x12345600, 0, 0x14, 4, 2 },
        { "EOR.W D0,D1 low word only", { 0xB141 }, 0x8000, 0x12340000, 0, 0x8000, 0x12348000, 0, 0x18, 4, 2 },
        { "ANDI.B #$80,D0", { 0x0200, 0x1280 }, 0xABCDEFFF, 0, 0, 0xABCDEF80, 0, 0, 0x18, 8, 4 },
        { "EORI.W equal word clears it", { 0x0A40, 0x5678 }, 0x12345678, 0, 0, 0x12340000, 0, 0, 0x14, 8, 4 },
        { "ORI.B ignores the high byte", { 0x0000, 0xFF01 }, 0x100, 0, 0, 0x101, 0, 0, 0x10, 8, 4 },
        { "ANDI.L #imm,D0", { 0x0280, 0x7FFF, 0xFFFF }, 0xFFFFFFFF, 0, 0, 0x7FFFFFFF, 0, 0, 0x10, 16, 6 },
    };
    for (const RegCase& c : cases) {
        Machine m(c.code, 0x1F);   // every flag set before, so the clears show
        m.h.reg.d[0] = c.d0;
        m.h.reg.d[1] = c.d1;
        m.h.reg.d[3] = c.d3;
        i64 cycles = m.step();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.h.reg.d[0], c.wantD0);
        EXPECT_EQ(m.h.reg.d[1], c.wantD1);
        EXPECT_EQ(m.h.reg.d[3], c.wantD3);
        EXPECT_EQ(m.h.getCCR(), c.ccr);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(m.h.reg.pc0, kCode + c.next);
        EXPECT_EQ(m.h.reg.pc, kCode + c.next);
    }
}

// <ea>,Dn writes Dn before the prefetch; EOR Dn,Dy and ANDI #,Dn write after it, so a bus
// error on the prefetch leaves them unwritten.
TEST(LogicRegister, BusErrorOnPrefetchShowsWhenTheRegisterIsWritten) {
    // prefetch: the number of the prefetch among the instruction's bus accesses.
    struct Case { const char* what; std::initializer_list<u16> code; u64 prefetch; int reg; u32 before; u32 after; u8 ccr; };
    const Case cases[] = {
        { "AND.L D1,D0 writes D0 first", { 0xC081 }, 1, 0, 0xFFFFFFFF, 0x0000FFFF, 0x00 },
        { "EOR.L D0,D1 writes D1 last", { 0xB181 }, 1, 1, 0x0000FFFF, 0x0000FFFF, 0x08 },
        { "ANDI.L #,D0 writes D0 last", { 0x0280, 0x0000, 0x00FF }, 3, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x00 },
        { "OR.W (A0),D0 writes D0 first", { 0x8050 }, 2, 0, 0x00000000, 0x00008000, 0x08 },
    };
    for (const Case& c : cases) {
        Machine m(c.code);
        m.h.poke16(kData, 0x8000);
        m.h.reg.d[0] = 0xFFFFFFFF;
        m.h.reg.d[1] = 0x0000FFFF;
        if (c.reg == 0) m.h.reg.d[0] = c.before;
        const u64 prefetchAt = c.prefetch;
        m.h.failAccess(prefetchAt);
        m.step();
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m.h.busLog.size() >= prefetchAt && m.h.busLog[prefetchAt - 1].busError);
        EXPECT_EQ(m.h.busLog[prefetchAt - 1].addr, kCode + 2 * c.code.size() + 2);
        EXPECT_EQ(m.h.reg.d[c.reg], c.after);
        EXPECT_EQ(m.h.getCCR(), c.ccr);   // the flags are set before the prefetch in every form
    }
}

TEST(LogicMemory, OrLongReadsPrefetchesThenWritesLowWordFirst) {
    Machine m({ 0x8190, 0x4E71 });   // OR.L D0,(A0)
    m.h.poke32(kData, 0x12340000);
    m.h.reg.d[0] = 0x00005678;
    EXPECT_EQ(m.step(), 20);
    i64 t = m.start;
    const std::vector<BusAccess> want = {
        rd(t + 2, kData, 0x1234), rd(t + 6, kData + 2, 0x0000), rd(t + 10, kCode + 4, 0, 6),
        wr(t + 14, kData + 2, 0x5678), wr(t + 18, kData, 0x1234),
    };
    EXPECT_EQ(m.h.busLog, want);
}

TEST(LogicMemory, AndiLongReadsHighFirstAndWritesLowFirst) {
    Machine m({ 0x0290, 0xFF00, 0x00FF, 0x4E71 });   // ANDI.L #$FF0000FF,(A0)
    m.h.poke32(kData, 0x12345678);
    EXPECT_EQ(m.step(), 28);
    i64 t = m.start;
    const std::vector<BusAccess> want = {
        rd(t + 2, kCode + 4, 0x00FF, 6), rd(t + 6, kCode + 6, 0x4E71, 6),
        rd(t + 10, kData, 0x1234), rd(t + 14, kData + 2, 0x5678), rd(t + 18, kCode + 8, 0, 6),
        wr(t + 22, kData + 2, 0x0078), wr(t + 26, kData, 0x1200),
    };
    EXPECT_EQ(m.h.busLog, want);
    EXPECT_EQ(m.h.peek32(kData), 0x12000078u);
}

struct EaCase {
    const char* what;
    std::initializer_list<u16> code;
    i64 cycles;
    u32 a0After;
    u32 a7After;
};

// Memory forms by mode: cycles and register steps (bytes through A7 step by 2).
TEST(LogicMemory, ModesTakeTheirTimeAndStepRegisters) {
    const EaCase cases[] = {
        { "AND.B (A7)+,D0", { 0xC01F }, 8, kData, kSsp + 2 },
        { "AND.B -(A7),D0", { 0xC027 }, 10, kData, kSsp - 2 },
        { "AND.B D0,(A7)+", { 0xC11F }, 12, kData, kSsp + 2 },
        { "OR.B D0,-(A7)", { 0x8127 }, 14, kData, kSsp - 2 },
        { "OR.B D0,-(A0)", { 0x8120 }, 14, kData - 1, kSsp },
        { "AND.W (A0)+,D0", { 0xC058 }, 8, kData + 2, kSsp },
        { "AND.L -(A0),D0", { 0xC0A0 }, 16, kData - 4, kSsp },
        { "AND.W d16(A0),D0", { 0xC068, 0x0010 }, 12, kData, kSsp },
        { "AND.W d8(A0,D1.W),D0", { 0xC070, 0x1000 }, 14, kData, kSsp },
        { "AND.L abs.L,D0", { 0xC0B9, 0x0000, 0x2000 }, 22, kData, kSsp },
        { "AND.W d16(PC),D0", { 0xC07A, 0x0FFE }, 12, kData, kSsp },
        { "EOR.L D0,d8(A0,D1.W)", { 0xB1B0, 0x1000 }, 26, kData, kSsp },
        { "OR.W D0,abs.W", { 0x8178, 0x2000 }, 16, kData, kSsp },
        { "ANDI.B #,(A7)+", { 0x021F, 0x00FF }, 16, kData, kSsp + 2 },
        { "ORI.B #,-(A7)", { 0x0027, 0x0001 }, 18, kData, kSsp - 2 },
        { "ORI.W #,d8(A0,D1.W)", { 0x0070, 0x0001, 0x1000 }, 22, kData, kSsp },
        { "ORI.W #,d8(A0,D1.L)", { 0x0070, 0x0001, 0x1800 }, 22, kData, kSsp },
        { "EORI.L #,abs.L", { 0x0AB9, 0, 1, 0, 0x2000 }, 36, kData, kSsp },
        { "ORI.W #0,(A0) still writes", { 0x0050, 0x0000 }, 16, kData, kSsp },
    };
    for (const EaCase& c : cases) {
        Machine m(c.code);
        m.h.reg.d[1] = 0x00010000;   // D1.W = 0 but D1.L is not: d8(A0,D1.L) leaves RAM below 16 MB
        i64 cycles = m.step();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(m.h.reg.a[0], c.a0After);
        EXPECT_EQ(m.h.reg.a[7], c.a7After);
    }
}

TEST(LogicMemory, IndexWordIsSignExtendedAndLongIsWhole) {
    Machine word({ 0xC070, 0x1000 | 0x00 });   // AND.W 0(A0,D1.W),D0
    word.h.reg.d[1] = 0x0001FFFE;
    word.h.poke16(kData - 2, 0x00F0);
    word.h.reg.d[0] = 0xFFFF;
    word.step();
    EXPECT_EQ(word.h.reg.d[0], 0x00F0u);

    Machine whole({ 0xC070, 0x1800 });         // AND.W 0(A0,D1.L),D0
    whole.h.reg.d[1] = 0x00010000;
    whole.h.poke16(kData + 0x10000, 0x0F00);
    whole.h.reg.d[0] = 0xFFFF;
    whole.step();
    EXPECT_EQ(whole.h.reg.d[0], 0x0F00u);
}

TEST(LogicMemory, PcRelativeOperandIsReadInProgramSpace) {
    Machine m({ 0xC07A, 0x0010 });   // AND.W $10(PC),D0
    m.h.poke16(kCode + 2 + 0x10, 0x1234);
    m.h.reg.d[0] = 0xFFFF;
    m.step();
    EXPECT_EQ(m.h.reg.d[0], 0x1234u);
    ASSERT_GE(m.h.busLog.size(), 2u);
    EXPECT_EQ(m.h.busLog[1], rd(m.start + 6, kCode + 0x12, 0x1234, 6));
}

// The stacked PC of an odd operand address depends on the mode and the size.
TEST(LogicMemory, OddOperandAddressFaults) {
    struct Case { const char* what; std::initializer_list<u16> code; u32 a0; u32 fault; u32 pc; u32 a0After; };
    const Case cases[] = {
        { "AND.W (A0)+,D0", { 0xC058 }, 0x2001, 0x2001, kCode + 2, 0x2001 },
        { "AND.W -(A0),D0", { 0xC060 }, 0x2003, 0x2001, kCode + 4, 0x2001 },
        { "AND.L -(A0),D0", { 0xC0A0 }, 0x2005, 0x2001, kCode + 2, 0x2001 },
        { "AND.W $8001.W,D0", { 0xC078, 0x8001 }, 0x2000, 0xFFFF8001, kCode + 4, 0x2000 },
        { "EORI.W #,(A0)", { 0x0A50, 0x1234 }, 0x2001, 0x2001, kCode + 4, 0x2001 },
        { "EORI.W #,-(A0)", { 0x0A60, 0x1234 }, 0x2003, 0x2001, kCode + 6, 0x2001 },
        { "EORI.W #,(A0)+", { 0x0A58, 0x1234 }, 0x2001, 0x2001, kCode + 4, 0x2001 },
        { "ANDI.L #,d16(A0)", { 0x02A8, 0, 0, 0x0010 }, 0x2001, 0x2011, kCode + 6, 0x2001 },
    };
    for (const Case& c : cases) {
        Machine m(c.code, 0x04);
        m.h.reg.a[0] = c.a0;
        m.h.reg.d[0] = 0x12345678;
        m.step();
        SCOPED_TRACE(c.what);
        const u32 sp = kSsp - 14;
        ASSERT_EQ(m.h.reg.a[7], sp);
        EXPECT_EQ(m.h.reg.a[0], c.a0After);
        EXPECT_EQ(m.h.reg.d[0], 0x12345678u);
        EXPECT_EQ(m.h.peek16(sp) & 0x1F, 0x15);          // a read in supervisor data space
        EXPECT_EQ(m.h.peek32(sp + 2), c.fault);
        EXPECT_EQ(m.h.peek16(sp + 8) & 0x1F, 0x04);      // the flags of before the instruction
        EXPECT_EQ(m.h.peek32(sp + 10), c.pc);
    }
}

// A bus error on the write-back comes after the prefetch and after (An)+ has stepped.
TEST(LogicMemory, BusErrorOnWriteBackFollowsPrefetchAndIncrement) {
    Machine m({ 0x8158, 0x4E71 });   // OR.W D0,(A0)+
    m.h.poke16(kData, 0x0001);
    m.h.reg.d[0] = 0x8000;
    m.h.failAccess(3);
    m.step();
    ASSERT_GE(m.h.busLog.size(), 3u);
    EXPECT_TRUE(m.h.busLog[2].write && m.h.busLog[2].busError);
    EXPECT_EQ(m.h.busLog[1].addr, kCode + 4);        // the next opcode was fetched first
    EXPECT_EQ(m.h.reg.a[0], kData + 2);
    EXPECT_EQ(m.h.peek16(kData), 0x0001);
    EXPECT_EQ(m.h.getCCR(), 0x08);
}

// The IPL is sampled during the prefetch, which comes before the memory write.
TEST(LogicMemory, IplIsSampledBeforeTheWriteBack) {
    for (i64 at : { 10, 11 }) {
        Machine m({ 0x8190, 0x4E71 });   // OR.L D0,(A0): prefetch's bus read at cycle 10
        m.h.scheduleIpl(m.h.clock + at, 5);
        m.step();
        EXPECT_EQ(m.h.reg.ipl, at <= 10 ? 5 : 0) << "IPL raised at cycle " << at;
    }
}

} // namespace
