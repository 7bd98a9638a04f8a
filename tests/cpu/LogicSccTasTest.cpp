// Scc and TAS: the sixteen conditions over every NZVC combination, and the order and cycle of
// the read, the prefetch and the write of the memory forms.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace varko::cputest;

// These tests point the vectors themselves where a fault is part of the case.
struct Machine : StepRig {
    explicit Machine(std::initializer_list<u16> code, u8 ccr = 0) : StepRig(code, ccr, false) {}
};

// The conditions by the opcode's field, written from the flags.
bool holds(int field, bool n, bool z, bool v, bool c) {
    switch (field) {
        case 0: return true;
        case 1: return false;
        case 2: return !c && !z;
        case 3: return c || z;
        case 4: return !c;
        case 5: return c;
        case 6: return !z;
        case 7: return z;
        case 8: return !v;
        case 9: return v;
        case 10: return !n;
        case 11: return n;
        case 12: return n == v;
        case 13: return n != v;
        case 14: return !z && n == v;
        default: return z || n != v;
    }
}

TEST(Scc, SixteenConditionsOverAllFlagCombinations) {
    Machine m({});
    for (int field = 0; field < 16; field++) {
        for (int nzvc = 0; nzvc < 16; nzvc++) {
            for (int x : { 0, 1 }) {   // X is never tested
                const u16 op = u16(0x50C0 | field << 8);
                m.h.loadWords(kCode, { op, 0x4E71 });
                m.h.startAt(kCode);
                m.h.setCCR(u8(x << 4 | nzvc));
                m.h.reg.d[0] = 0x12345678;
                i64 cycles = m.step();
                const bool want = holds(field, nzvc & 8, nzvc & 4, nzvc & 2, nzvc & 1);
                SCOPED_TRACE("field " + std::to_string(field) + " NZVC " + std::to_string(nzvc));
                EXPECT_EQ(m.h.reg.d[0], want ? 0x123456FFu : 0x12345600u);
                EXPECT_EQ(cycles, want ? 6 : 4);
                EXPECT_EQ(m.h.getCCR(), x << 4 | nzvc);
                EXPECT_EQ(m.h.reg.pc0, kCode + 2);
            }
        }
    }
}

TEST(Scc, RegisterIsWrittenAfterThePrefetch) {
    Machine m({ 0x50C0 });   // ST D0
    m.h.fillVectors(0x4000, 4);
    m.h.failAccess(1);
    m.step();
    EXPECT_EQ(m.h.reg.d[0], 0u);
}

// The byte is read and discarded, the next opcode fetched, then the byte written: the same
// time whether the condition holds or not.
TEST(Scc, MemoryFormReadsPrefetchesWrites) {
    for (u16 op : { u16(0x56D0), u16(0x57D0) }) {   // SNE (A0), SEQ (A0) with Z set
        Machine m({ op, 0x4E71 }, 0x04);
        m.h.poke8(kData, 0x5A);
        EXPECT_EQ(m.step(), 12);
        const u8 value = op == 0x57D0 ? 0xFF : 0x00;
        i64 t = m.start;
        const std::vector<BusAccess> want = {
            { t + 2, kData, 0x5A, 5, false, false, false },
            { t + 6, kCode + 4, 0, 6, false, true, false },
            { t + 10, kData, value, 5, true, false, false },
        };
        EXPECT_EQ(m.h.busLog, want);
    }
}

TEST(Scc, MemoryModesStepAndTime) {
    struct Case { const char* what; std::initializer_list<u16> code; i64 cycles; u32 addr; u32 a0; u32 a0After; u32 a7After; };
    const Case cases[] = {
        { "ST (A0) odd", { 0x50D0 }, 12, kData + 1, kData + 1, kData + 1, 0x8000 },
        { "ST (A7)+", { 0x50DF }, 12, 0x8000, kData, kData, 0x8002 },
        { "ST -(A7)", { 0x50E7 }, 14, 0x7FFE, kData, kData, 0x7FFE },
        { "ST -(A0) from 0 wraps", { 0x50E0 }, 14, 0xFFFFFF, 0, 0xFFFFFFFF, 0x8000 },
        { "ST $8000.W", { 0x50F8, 0x8000 }, 16, 0xFF8000, kData, kData, 0x8000 },
        { "ST d8(A0,D1.W)", { 0x50F0, 0x1000 }, 18, kData - 1, kData, kData, 0x8000 },
        { "ST abs.L", { 0x50F9, 0x0003, 0x0000 }, 20, 0x30000, kData, kData, 0x8000 },
    };
    for (const Case& c : cases) {
        Machine m(c.code);
        m.h.reg.a[0] = c.a0;
        m.h.reg.d[1] = 0x0001FFFF;   // the word index is -1
        i64 cycles = m.step();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(m.h.peek8(c.addr), 0xFF);
        EXPECT_EQ(m.h.reg.a[0], c.a0After);
        EXPECT_EQ(m.h.reg.a[7], c.a7After);
        EXPECT_EQ(m.h.reg.pc0, kCode + 2 * c.code.size());
    }
}

struct TasCase { const char* what; u32 d0; u32 wantD0; u8 ccr; };

TEST(Tas, RegisterFlagsFromTheByteBeforeBitSeven) {
    const TasCase cases[] = {
        { "$78", 0x12345678, 0x123456F8, 0x10 },
        { "$00", 0x12345600, 0x12345680, 0x14 },
        { "$C3", 0x000000C3, 0x000000C3, 0x18 },
    };
    for (const TasCase& c : cases) {
        Machine m({ 0x4AC0 }, 0x13);   // X set and V C set: X stays, V C clear
        m.h.reg.d[0] = c.d0;
        EXPECT_EQ(m.step(), 4) << c.what;
        EXPECT_EQ(m.h.reg.d[0], c.wantD0) << c.what;
        EXPECT_EQ(m.h.getCCR(), c.ccr) << c.what;
        EXPECT_EQ(m.h.reg.pc0, kCode + 2);
    }
}

// TAS reads, waits 2 cycles, writes the byte with bit 7 set, and only then fetches.
TEST(Tas, MemoryFormReadsWritesThenPrefetches) {
    for (u8 before : { u8(0x00), u8(0xFF) }) {
        Machine m({ 0x4AD0, 0x4E71 });   // TAS (A0)
        m.h.poke8(kData, before);
        EXPECT_EQ(m.step(), 14);
        i64 t = m.start;
        const std::vector<BusAccess> want = {
            { t + 2, kData, before, 5, false, false, false },
            { t + 8, kData, u16(before | 0x80), 5, true, false, false },
            { t + 12, kCode + 4, 0, 6, false, true, false },
        };
        EXPECT_EQ(m.h.busLog, want);
        EXPECT_EQ(m.h.getCCR(), before ? 0x08 : 0x04);
    }
}

TEST(Tas, MemoryModesStepAndTime) {
    struct Case { const char* what; std::initializer_list<u16> code; i64 cycles; u32 addr; u32 a0; u32 a7; };
    const Case cases[] = {
        { "TAS (A0)+", { 0x4AD8 }, 14, kData, kData + 1, 0x8000 },
        { "TAS (A7)+", { 0x4ADF }, 14, 0x8000, kData, 0x8002 },
        { "TAS -(A7)", { 0x4AE7 }, 16, 0x7FFE, kData, 0x7FFE },
        { "TAS d16(A0)", { 0x4AE8, 0x0010 }, 18, kData + 0x10, kData, 0x8000 },
        { "TAS d8(A0,D1.W)", { 0x4AF0, 0x1002 }, 20, kData + 1, kData, 0x8000 },
        { "TAS $12345678", { 0x4AF9, 0x1234, 0x5678 }, 22, 0x345678, kData, 0x8000 },
    };
    for (const Case& c : cases) {
        Machine m(c.code);
        m.h.reg.d[1] = 0x0001FFFF;
        i64 cycles = m.step();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(m.h.peek8(c.addr), 0x80);
        EXPECT_EQ(m.h.reg.a[0], c.a0);
        EXPECT_EQ(m.h.reg.a[7], c.a7);
        // (An)+ reads and writes the old address.
        EXPECT_EQ(m.h.busLog[m.h.busLog.size() - 2].addr, c.addr);
    }
}

// A bus error on TAS's write leaves the flags set and An stepped, with no fetch after it.
TEST(Tas, BusErrorOnTheWriteComesBeforeThePrefetch) {
    Machine m({ 0x4AD8, 0x4E71 });   // TAS (A0)+
    m.h.fillVectors(0x4000, 4);
    m.h.failAccess(2);
    m.step();
    ASSERT_GE(m.h.busLog.size(), 2u);
    EXPECT_TRUE(m.h.busLog[1].write && m.h.busLog[1].busError);
    EXPECT_EQ(m.h.reg.a[0], kData + 1);
    EXPECT_EQ(m.h.getCCR(), 0x04);
    EXPECT_EQ(m.h.peek8(kData), 0x00);
}

// Scc samples the IPL in the prefetch before its write; TAS writes first and samples after.
TEST(SccTas, IplSampleFallsOnTheirPrefetch) {
    struct Case { u16 op; i64 lastSeen; };
    for (Case c : { Case{ 0x50D0, 6 }, Case{ 0x4AD0, 12 } }) {   // ST (A0), TAS (A0)
        for (i64 at : { c.lastSeen, c.lastSeen + 1 }) {
            Machine m({ c.op, 0x4E71 });
            m.h.scheduleIpl(m.h.clock + at, 3);
            m.step();
            EXPECT_EQ(m.h.reg.ipl, at == c.lastSeen ? 3 : 0) << std::hex << c.op << " at " << at;
        }
    }
}

class HookHost : public TestHost {
public:
    void willExecute(const char* name, ruzar::Instr i, ruzar::Mode m, int size, u16 op) override {
        calls.push_back({ name, i, m, size, op, busLog.size() });
    }
    struct Call {
        std::string name;
        ruzar::Instr i;
        ruzar::Mode m;
        int size;
        u16 op;
        std::size_t accessesBefore;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

TEST(Tas, ReportsItselfBeforeItsFirstAccess) {
    HookHost h;
    h.setSupervisorState(0x2700, 0x8000);
    h.loadWords(kCode, { 0x4AD0, 0x4AC1 });   // TAS (A0); TAS D1
    h.startAt(kCode);
    h.reg.a[0] = kData;
    h.clearLogs();
    h.run(2);
    const std::vector<HookHost::Call> want = {
        { "execTasEa", ruzar::TAS, ruzar::MODE_AI, 1, 0x4AD0, 0 },
        { "execTasRg", ruzar::TAS, ruzar::MODE_DN, 1, 0x4AC1, 3 },
    };
    EXPECT_EQ(h.calls, want);
}

} // namespace
