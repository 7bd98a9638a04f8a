// AND, OR, EOR, ANDI, ORI, EORI, Scc and TAS on the 68010 and 68020 cores: results, cycles,
// bus order, the 68010 loop twins, address errors and the 68020's whole addresses.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

namespace {

using namespace varko::cputest;
using ruzar::M68010;
using ruzar::M68020;
using ruzar::M68EC020;

TEST(LogicCores, CyclesByModeAndSize) {
    const CycleCase cases[] = {
        { "AND.L D1,D0", { 0xC081 }, 0, 0, 6, 2 },
        { "OR.L #imm,D0", { 0x80BC, 0x1234, 0x5678 }, 0, 0, 14, 6 },
        { "OR.B #imm,D0", { 0x803C, 0x00FF }, 0, 0, 8, 4 },
        { "AND.W -(A0),D1", { 0xC260 }, 0, 0, 10, 7 },
        { "AND.L (A0)+,D1", { 0xC298 }, 0, 0, 14, 6 },
        { "OR.L d8(A0,D1.W),D2", { 0x84B0, 0x1000 }, 0, 0, 20, 9 },
        { "AND.B abs.L,D3", { 0xC639, 0x0000, 0x2000 }, 0, 0, 16, 6 },
        { "AND.W d16(PC),D0", { 0xC07A, 0x0010 }, 0, 0, 12, 7 },
        { "AND.W d8(PC,D1.W),D0", { 0xC07B, 0x1000 }, 0, 0, 14, 9 },
        { "EOR.L D2,D2", { 0xB582 }, 0, 0, 6, 2 },
        { "EOR.B D0,D1", { 0xB101 }, 0, 0, 4, 2 },
        { "OR.B D0,-(A7)", { 0x8127 }, 0, 0, 14, 9 },
        { "OR.L D0,(A0)", { 0x8190 }, 0, 0, 20, 8 },
        { "AND.W D0,(A0)+", { 0xC158 }, 0, 0, 12, 8 },
        { "EOR.W D0,d8(A0,D1.L) scale ignored on the 68010", { 0xB170, 0x1A00 }, 0, 0, 18, 11 },
        { "AND.L D0,abs.L", { 0xC1B9, 0x0000, 0x2000 }, 0, 0, 28, 8 },
        { "OR.W D0,d16(A0)", { 0x8168, 0x0010 }, 0, 0, 16, 9 },
        { "ORI.L #,D0", { 0x0080, 0x1234, 0x5678 }, 0, 0, 14, 2 },
        { "ORI.B #,D0", { 0x0000, 0x0001 }, 0, 0, 8, 2 },
        { "ANDI.W #,(A0)", { 0x0250, 0x00FF }, 0, 0, 16, 8 },
        { "ANDI.L #,-(A0)", { 0x02A0, 0x0000, 0x00FF }, 0, 0, 30, 9 },
        { "EORI.L #,d8(A0,D1.W)", { 0x0AB0, 0x0000, 0x0001, 0x1000 }, 0, 0, 34, 11 },
        { "ORI.W #,abs.L", { 0x0079, 0x0001, 0x0000, 0x2000 }, 0, 0, 24, 8 },
        { "EORI.B #,d16(A0)", { 0x0A28, 0x0001, 0x0010 }, 0, 0, 20, 9 },
        { "ST D5", { 0x50C5 }, 0, 0, 4, 4 },
        { "SF D5", { 0x51C5 }, 0, 0, 4, 4 },
        { "SEQ (A0)", { 0x57D0 }, 0, 0, 10, 10 },
        { "ST (A0)+", { 0x50D8 }, 0, 0, 12, 10 },
        { "ST -(A0)", { 0x50E0 }, 0, 0, 12, 11 },
        { "ST d16(A0)", { 0x50E8, 0x0010 }, 0, 0, 12, 11 },
        { "ST d8(A0,D1.W)", { 0x50F0, 0x1400 }, 0, 0, 16, 13 },
        { "ST abs.W", { 0x50F8, 0x2000 }, 0, 0, 12, 10 },
        { "ST abs.L", { 0x50F9, 0x0000, 0x2000 }, 0, 0, 16, 10 },
        { "TAS D0", { 0x4AC0 }, 0, 0, 4, 2 },
        { "TAS (A0)", { 0x4AD0 }, 0, 0, 16, 12 },
        { "TAS (A0)+", { 0x4AD8 }, 0, 0, 18, 12 },
        { "TAS -(A0)", { 0x4AE0 }, 0, 0, 18, 13 },
        { "TAS d16(A0)", { 0x4AE8, 0x0010 }, 0, 0, 18, 13 },
        { "TAS d8(A0,D1.W)", { 0x4AF0, 0x1000 }, 0, 0, 22, 15 },
        { "TAS abs.W", { 0x4AF8, 0x2000 }, 0, 0, 18, 12 },
        { "TAS abs.L", { 0x4AF9, 0x0000, 0x2000 }, 0, 0, 22, 12 },
    };
    expectCycles(cases);
}

// The same instruction gives the same result and flags on both cores.
TEST(LogicCores, ResultsAndFlags) {
    struct Case {
        const char* what;
        std::initializer_list<u16> code;
        u32 d0, d1, mem;       // mem: the word at kData (A0)
        u32 wantD0, wantD1, wantMem;
        u8 ccr;                // X N Z V C after; every flag was set before
    };
    const Case cases[] = {
        { "AND.B D1,D0 keeps bits 31-8", { 0xC001 }, 0x12345678, 0x0F, 0, 0x12345608, 0x0F, 0, 0x10 },
        { "OR.W D1,D0 sets N from bit 15", { 0x8041 }, 0, 0x8000, 0, 0x8000, 0x8000, 0, 0x18 },
        { "AND.L D1,D0 to zero", { 0xC081 }, 0xF0, 0x0F, 0, 0, 0x0F, 0, 0x14 },
        { "OR.B #imm uses the low byte only", { 0x803C, 0xFF01 }, 0x100, 0, 0, 0x101, 0, 0, 0x10 },
        { "EOR.B D0,D1", { 0xB101 }, 0xFF, 0x178, 0, 0xFF, 0x187, 0, 0x18 },
        { "EOR.L D0,D0 clears it", { 0xB180 }, 0x1234, 0, 0, 0, 0, 0, 0x14 },
        { "ANDI.B #$FF0F,(A0)", { 0x0210, 0xFF0F }, 0, 0, 0xF0AA, 0, 0, 0x00AA, 0x14 },
        { "EORI.W equal word", { 0x0A50, 0x5678 }, 0, 0, 0x5678, 0, 0, 0, 0x14 },
        { "AND.W D0,(A0)", { 0xC150 }, 0x8F00, 0, 0xF0F0, 0x8F00, 0, 0x8000, 0x18 },
        { "SLE with Z set stores $FF", { 0x5FC1 }, 0, 0x12345600, 0, 0, 0x123456FF, 0, 0x1F },
        { "TAS D0 of $01", { 0x4AC0 }, 0xABCD0001, 0, 0, 0xABCD0081, 0, 0, 0x10 },
        { "TAS (A0) of $00", { 0x4AD0 }, 0, 0, 0x0011, 0, 0, 0x8011, 0x14 },
        { "TAS (A0) of $80", { 0x4AD0 }, 0, 0, 0x8011, 0, 0, 0x8011, 0x18 },
        { "TAS (A0) of $7F", { 0x4AD0 }, 0, 0, 0x7F11, 0, 0, 0xFF11, 0x10 },
    };
    for (ruzar::Model model : { M68010, M68020 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on model " << model);
            ModelRig m(model, 0x1F);
            m.reg.d[0] = c.d0;
            m.reg.d[1] = c.d1;
            m.poke16(kData, u16(c.mem));
            m.step(c.code);
            EXPECT_EQ(m.reg.d[0], c.wantD0);
            EXPECT_EQ(m.reg.d[1], c.wantD1);
            EXPECT_EQ(m.peek16(kData), c.wantMem);
            EXPECT_EQ(m.ccr(), c.ccr);
        }
    }
}

// Read, prefetch, then the write, low word first, with the high word in the data output buffer.
TEST(LogicCores, OrLongToMemoryPrefetchesBeforeItsWrite) {
    {
        ModelRig m1(M68010);
        m1.poke32(kData, 0x12340000);
        m1.reg.d[0] = 0x00005678;
        EXPECT_EQ(m1.step({ 0x8190, 0x4E71 }), 20);
        const std::vector<BusAccess> want1 = {
            busRead(2, kData, 0x1234), busRead(6, kData + 2, 0x0000), busRead(10, kCode + 4, 0, 6),
            busWrite(14, kData + 2, 0x5678), busWrite(18, kData, 0x1234),
        };
        EXPECT_EQ(m1.busLog, want1);
        EXPECT_EQ(m1.lastWritten, 0x1234);
    }

    ModelRig m2(M68020);
    m2.poke32(kData, 0x12340000);
    m2.reg.d[0] = 0x00005678;
    m2.step({ 0x8190, 0x4E71 });
    const std::vector<BusAccess> want2 = {
        busRead(0, kData, 0x1234), busRead(0, kData + 2, 0x0000), busRead(0, kCode + 4, 0, 6),
        busWrite(0, kData + 2, 0x5678), busWrite(0, kData, 0x1234),
    };
    EXPECT_EQ(m2.busLog, want2);
    EXPECT_TRUE(m2.oneSync(8));
}

// The 68010 samples the interrupt lines of AND <ea>,Dn before the prefetch, not inside it.
TEST(LogicCores, AndIntoRegisterPollsBeforeThePrefetchOn68010) {
    // AND.W (A0),D1: the read ends at 4, the prefetch read transfers at 6.
    for (i64 at : { 4, 5 }) {
        ModelRig m(M68010);
        m.setSupervisorState(0x2000, kSsp, kUsp);
        m.reg.a[0] = kData;
        m.place({ 0xC250, 0xC241, 0xC241 });
        m.scheduleIpl(at, 2);
        m.execute();
        m.execute();
        EXPECT_EQ(m.reg.pc0 == handlerOf(26), at == 4) << "IPL raised at " << at;
    }
}

// A loop twin runs the operation, turns the queue round without a word read and costs the
// 68010's loop-mode cycles; the instruction after it is the DBcc in IRC.
TEST(LogicCores, LoopTwinsTurnTheQueueRound) {
    struct Case { const char* what; u16 op; i64 cycles; u32 a0After; int busWrites; };
    const Case cases[] = {
        { "AND.W (A0)+,D1", 0xC258, 10, kData + 2, 0 },
        { "OR.L -(A0),D1", 0x82A0, 18, kData - 4, 0 },
        { "OR.W D1,(A0)+", 0x8358, 10, kData + 2, 1 },
        { "EOR.L D1,-(A0)", 0xB3A0, 20, kData - 4, 2 },
        { "AND.B D1,(A0)", 0xC310, 10, kData, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010);
        m.reg.d[1] = 0xFFFFFFFF;
        m.poke32(kData - 4, 0x0F0F0F0F);
        m.poke32(kData, 0x0F0F0F0F);
        EXPECT_EQ(m.stepLoop({ c.op, 0x51C9, 0xFFFC }), c.cycles);
        EXPECT_EQ(m.ird, 0x51C9);
        EXPECT_EQ(m.irc, c.op);
        EXPECT_EQ(m.reg.pc0, kCode + 2);
        EXPECT_EQ(m.reg.pc, kCode + 2);
        int writes = 0;
        for (const BusAccess& a : m.busLog) {
            EXPECT_EQ(a.fc, 5) << "no program read";
            writes += a.write;
        }
        EXPECT_EQ(writes, c.busWrites);
        EXPECT_EQ(m.reg.a[0], c.a0After);
    }
}

// The 68010's odd word and long operands: the frame's fault address and PC, what is already
// done and what is not.
TEST(LogicCores, OddOperandOn68010) {
    struct Case { const char* what; std::initializer_list<u16> code; u32 a0; u32 fault; u32 pc; u32 a0After; i64 cycles; };
    const Case cases[] = {
        { "AND.W (A0)+,D0", { 0xC058 }, 0x2001, 0x2001, kCode + 2, 0x2001, 2 },
        { "AND.W -(A0),D0", { 0xC060 }, 0x2003, 0x2001, kCode + 4, 0x2001, 4 },
        { "AND.L -(A0),D0", { 0xC0A0 }, 0x2005, 0x2001, kCode + 2, 0x2001, 4 },
        { "AND.W D0,(A0)", { 0xC150 }, 0x2001, 0x2001, kCode + 2, 0x2001, 2 },
        { "AND.W D0,-(A0)", { 0xC160 }, 0x1001, 0x0FFF, kCode + 4, 0x0FFF, 4 },
        { "ANDI.W #,-(A0)", { 0x0260, 0x1234 }, 0x2003, 0x2001, kCode + 6, 0x2001, 8 },
        { "ANDI.L #,(A0)+", { 0x0298, 0, 1 }, 0x2001, 0x2001, kCode + 6, 0x2001, 10 },
        { "EORI.W #,d16(A0)", { 0x0A68, 0x1234, 0x0001 }, 0x2000, 0x2001, kCode + 4, 0x2000, 10 },
        { "OR.W abs.W,D0 holds the address word", { 0x8078, 0x8001 }, 0x2000, 0xFFFF8001, kCode + 4, 0x2000, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRig m(M68010, 0x04);
        m.reg.a[0] = c.a0;
        m.reg.d[0] = 0x12345678;
        const ruzar::StackFrame f = m.addressErrorOf(c.code);
        EXPECT_EQ(f.faultAddress, c.fault);
        EXPECT_EQ(f.pc, c.pc);
        EXPECT_EQ(f.ird, *c.code.begin());
        EXPECT_EQ(f.accessWord & 0x10, 0x10) << "a read";
        EXPECT_EQ(m.reg.a[0], c.a0After);
        EXPECT_EQ(m.reg.d[0], 0x12345678u);
        EXPECT_EQ(m.ccr(), 0x04);
        EXPECT_EQ(m.clock, c.cycles);
        for (const BusAccess& a : m.busLog) EXPECT_FALSE(a.write);
    }
    ModelRig m(M68010);
    m.addressErrorOf({ 0x8078, 0x8001 });
    EXPECT_EQ(m.ircCopy, 0x8001) << "abs.W leaves its address word in the IRC copy";
}

// Memory Scc never reads its destination, writes on either outcome and leaves the value in the
// data output buffer; (An)+ steps before the write.
TEST(LogicCores, SccWritesWithoutReading) {
    for (ruzar::Model model : { M68010, M68020 }) {
        SCOPED_TRACE(model);
        ModelRig m(model);
        m.poke8(kData, 0x55);
        m.reg.a[7] = kSsp;
        m.step({ 0x51DF });   // SF (A7)+
        ASSERT_EQ(m.busLog.size(), 2u);
        EXPECT_EQ(m.busLog[0].fc, 6) << "the prefetch comes first";
        EXPECT_EQ(m.busLog[1], busWrite(model == M68010 ? 10 : 0, kSsp, 0x00, false));
        EXPECT_EQ(m.reg.a[7], kSsp + 2);
        EXPECT_EQ(m.lastWritten, 0x0000);

        m.lastWritten = 0x1234;
        m.step({ 0x50C3 });   // ST D3
        EXPECT_EQ(m.reg.d[3] & 0xFF, 0xFFu);
        EXPECT_EQ(m.lastWritten, 0x1234) << "the register form leaves the buffer";
        m.step({ 0x50D0 });   // ST (A0)
        EXPECT_EQ(m.peek8(kData), 0xFF);
        EXPECT_EQ(m.lastWritten, 0x00FF);
    }
}

// The 68020 passes odd and whole 32-bit addresses to the bus; the 68EC020 and the 68010 cut
// them to 24 bits; An keeps its 32 bits.
TEST(LogicCores, WholeAddressesOnThe68020) {
    struct Case { ruzar::Model model; u32 addr; };
    for (const Case& c : { Case{ M68010, 0x002000 }, Case{ M68020, 0x12002000 }, Case{ M68EC020, 0x002000 } }) {
        SCOPED_TRACE(c.model);
        ModelRig m(c.model);
        m.reg.a[0] = 0x12002000;
        m.step({ 0x50D0 });   // ST (A0)
        ASSERT_FALSE(m.busLog.empty());
        EXPECT_EQ(m.busLog.back().addr, c.addr);
        EXPECT_EQ(m.reg.a[0], 0x12002000u);
    }
    ModelRig m(M68020);
    m.reg.a[0] = 0x2001;
    m.poke16(0x2001, 0xF0F0);
    m.reg.d[0] = 0x0FFF;
    m.step({ 0xC150 });   // AND.W D0,(A0) at an odd address
    EXPECT_EQ(m.peek16(0x2001), 0x00F0);
    EXPECT_EQ(m.busLog.front().addr, 0x2001u);
    EXPECT_TRUE(m.oneSync(8));
}

// TAS stops at a refused read with nothing changed, and at a refused write with the flags,
// the data output buffer and (An)+ already done.
TEST(LogicCores, TasBusErrors) {
    for (ruzar::Model model : { M68010, M68020 }) {
        SCOPED_TRACE(model);
        ModelRig m(model, 0x04);
        m.lastWritten = 0x1234;
        ASSERT_TRUE(m.busErrorAt({ 0x4AD8 }, 1));   // TAS (A0)+: the read fails
        EXPECT_EQ(m.ccr(), 0x04);
        EXPECT_EQ(m.lastWritten, 0x1234);
        EXPECT_EQ(m.reg.a[0], kData);
        m.poke8(kData, 0x01);
        ASSERT_TRUE(m.busErrorAt({ 0x4AD8 }, 2));   // the write fails
        EXPECT_EQ(m.ccr(), 0x00);
        EXPECT_EQ(m.lastWritten, 0x0081);
        EXPECT_EQ(m.reg.a[0], kData + 1);
    }
}

// A full-format index word costs its table value on the 68020 and is a brief word on the 68010.
TEST(LogicCores, FullFormatIndexWord) {
    // (bd.L, A0, D1.W) with bd = $10: index word $1130.
    {
        ModelRig m2(M68020);
        m2.poke16(kData + 0x10, 0x00FF);
        m2.step({ 0x0270, 0x0F0F, 0x1130, 0x0000, 0x0010 });   // ANDI.W #$0F0F,(bd,A0,D1.W)
        EXPECT_EQ(m2.peek16(kData + 0x10), 0x000F);
        EXPECT_TRUE(m2.oneSync(17));
        EXPECT_EQ(m2.reg.pc0, kCode + 10);
    }
    {
        ModelRig s2(M68020);
        s2.step({ 0x50F0, 0x1130, 0x0000, 0x0010 });   // ST (bd,A0,D1.W)
        EXPECT_EQ(s2.peek8(kData + 0x10), 0xFF);
        EXPECT_TRUE(s2.oneSync(19));
    }

    ModelRig m1(M68010);
    m1.poke16(kData + 0x30, 0x00FF);
    EXPECT_EQ(m1.step({ 0x0270, 0x0F0F, 0x1130 }), 22);   // brief: d8 = $30
    EXPECT_EQ(m1.peek16(kData + 0x30), 0x000F);
}

}  // namespace
