#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace varko::cputest;

namespace {

constexpr u32 kCode = 0x1000;
constexpr u32 kHandler = 0x2000;
constexpr u32 kStack = 0x8000;

// A LINE-A opcode at kCode whose vector leads to kHandler, in supervisor mode.
template <typename Host> void setUpLineA(Host& h) {
    h.setVector(10, kHandler);
    h.setVector(2, 0x3000);
    h.loadWords(kCode, {0xA000, 0x4E71});
    h.loadWords(kHandler, {0x4E71, 0x4E71});
    h.startAt(kCode);
    h.setSupervisorState(0x2700, kStack);
}

// The transfers of a LINE-A exception: frame writes, vector fetch, refill at the handler.
const BusAccess kLineABus[] = {
    {6, 0x7FFE, 0x1000, 5, true, true, false},   // PC low
    {10, 0x7FFA, 0x2700, 5, true, true, false},  // SR
    {14, 0x7FFC, 0x0000, 5, true, true, false},  // PC high
    {18, 0x0028, 0x0000, 5, false, true, false}, // vector, high word
    {22, 0x002A, 0x2000, 5, false, true, false}, // vector, low word
    {26, 0x2000, 0x4E71, 6, false, true, false}, // IRC at the handler
    {32, 0x2002, 0x4E71, 6, false, true, false}, // the word after it
};

template <typename Host> void expectLineABus(const Host& h) {
    ASSERT_EQ(h.busLog.size(), std::size(kLineABus));
    for (std::size_t i = 0; i < std::size(kLineABus); ++i)
        EXPECT_EQ(h.busLog[i], kLineABus[i]) << "access " << i;
    EXPECT_EQ(h.clock, 34);
}

TEST(TestHost, LogsEveryTransferWithClockAndFunctionCode) {
    TestHost h;
    setUpLineA(h);
    h.run();
    expectLineABus(h);
    EXPECT_EQ(h.reg.pc0, kHandler);
}

TEST(TestHost, SyncLogChainsUpToTheCycleClock) {
    TestHost h;
    setUpLineA(h);
    h.run();
    ASSERT_FALSE(h.syncLog.empty());
    i64 t = 0;
    for (const SyncCall& s : h.syncLog) {
        EXPECT_EQ(s.clock, t);
        t += s.cycles;
    }
    EXPECT_EQ(t, h.clock);
    EXPECT_EQ(h.syncLog.front(), (SyncCall{0, 4}));   // the exception's opening delay
}

TEST(TestHost, DefaultSyncVariantSeesTheSameBusAndNoSyncCalls) {
    DefaultSyncHost h;
    setUpLineA(h);
    h.run();
    expectLineABus(h);
    EXPECT_TRUE(h.syncLog.empty());
}

TEST(TestHost, InjectedBusErrorCarriesTheFaultingAccess) {
    TestHost h;
    setUpLineA(h);
    h.failAccess(1);   // the first frame write
    h.run();
    ASSERT_FALSE(h.busLog.empty());
    EXPECT_TRUE(h.busLog[0].busError);
    EXPECT_EQ(h.accessCount(), 1 + 7 + 4u);   // the refused write, the 7-word frame, vector + refill
    // The bus-error frame lies below the 6 bytes the LINE-A entry had already reserved.
    const u32 sp = kStack - 6 - 14;
    EXPECT_EQ(h.reg.a[7], sp);
    EXPECT_EQ(h.peek16(sp), 0xA000 | 5);          // write, supervisor data
    EXPECT_EQ(h.peek32(sp + 2), kStack - 2);      // fault address
    EXPECT_EQ(h.peek16(sp + 6), 0xA000);          // IR
    EXPECT_EQ(h.peek16(sp + 8), 0x2700);          // SR
    EXPECT_EQ(h.peek32(sp + 10), kCode + 2);      // PC
    EXPECT_EQ(h.reg.pc0, 0x3000u);
    EXPECT_EQ(h.clock, 4 + 2 + 56);
}

TEST(TestHost, ScheduledIplChangeIsAppliedInsideSync) {
    TestHost h;
    setUpLineA(h);
    h.scheduleIpl(20, 5);
    h.scheduleIpl(9, 3);
    h.run();
    // Each change lands at the end of the first sync that reaches its time.
    EXPECT_EQ(h.prevIplPin, 3);
    EXPECT_EQ(h.prevIplChangeTime, 10);
    EXPECT_EQ(h.iplPin, 5);
    EXPECT_EQ(h.iplChangeTime, 22);   // the 4 cycles between the vector's two words
}

TEST(TestHost, DisassemblerPeekIsNoBusAccess) {
    TestHost h;
    h.poke16(0x1000, 0x4E71);
    h.failAccess(1);
    EXPECT_EQ(h.read16Dasm(0x1000), 0x4E71);
    EXPECT_TRUE(h.busLog.empty());
    EXPECT_EQ(h.accessCount(), 0u);
}

TEST(TestHost, FixtureIsAssembledAndRunsFromReset) {
    TestHost h;
    ASSERT_TRUE(h.loadFixture("linea"));
    EXPECT_EQ(h.peek32(4), 0x400u);
    EXPECT_EQ(h.peek16(0x400), 0xA123);
    h.reset();
    EXPECT_EQ(h.reg.a[7], 0x8000u);
    EXPECT_EQ(h.reg.pc0, 0x400u);
    EXPECT_EQ(h.runUntil(0x500, 4), 1);
}

TEST(TestHost, MissingFixtureFailsWithoutTouchingMemory) {
    TestHost h;
    EXPECT_FALSE(h.loadFixture("no-such-fixture"));
    EXPECT_EQ(h.peek32(0), 0u);
}

}  // namespace
