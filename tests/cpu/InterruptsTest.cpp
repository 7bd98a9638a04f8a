// The IPL pin, its hold and latch windows, the interrupt decision and the acknowledge sequence.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace ruzar;
using varko::cputest::BusAccess;
using varko::cputest::TestHost;

namespace {

constexpr u32 kSsp = 0x1000;
constexpr u32 kHandlers = 0x800;
constexpr u16 kIllegal = 0x4AFC;

struct Host : TestHost {
    int before = 4, after = 4;
    u16 userVector = 0;
    std::vector<u8> interrupts;
    u16 srAtInterrupt = 0;
    Host() {
        fillVectors(kHandlers);
        for (u32 a = kHandlers; a < kHandlers + 0x400; a += 2) poke16(a, kIllegal);
        loadWords(0x400, { kIllegal, kIllegal });
    }
    void willInterrupt(u8 level) override {
        interrupts.push_back(level);
        srAtInterrupt = getSR();
    }
    int iackSyncBefore(u8) override { return before; }
    int iackSyncAfter(u8) override { return after; }
    u16 readIrqUserVector(u8) const override { return userVector; }
    // Supervisor mode, mask as given, at an instruction boundary at 0x400.
    void at(u16 sr) {
        setSupervisorState(sr, kSsp);
        startAt(0x400);
        clearLogs();
    }
};

BusAccess wr(i64 clock, u32 addr, u16 data) { return { clock, addr, data, 5, true, true, false }; }
BusAccess rd(i64 clock, u32 addr, u16 data, u8 fc) { return { clock, addr, data, fc, false, true, false }; }

} // namespace

TEST(Interrupts, AcknowledgeTakes44CyclesWithAccessesInOrder) {
    Host cpu;
    cpu.at(0x2300);
    cpu.setIPL(4);
    cpu.pollIpl();
    i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 44);
    EXPECT_EQ(cpu.interrupts, std::vector<u8>{ 4 });
    EXPECT_EQ(cpu.srAtInterrupt, 0x2300);    // the hook runs before any state changes
    EXPECT_EQ(cpu.getSR(), 0x2400);
    u32 handler = kHandlers + 4 * 28;
    const std::vector<BusAccess> expected = {
        wr(t + 8, kSsp - 2, 0x0400), wr(t + 20, kSsp - 6, 0x2300), wr(t + 24, kSsp - 4, 0x0000),
        rd(t + 28, 28 * 4, 0, 5), rd(t + 32, 28 * 4 + 2, u16(handler), 5),
        rd(t + 36, handler, kIllegal, 6), rd(t + 42, handler + 2, kIllegal, 6),
    };
    EXPECT_EQ(cpu.busLog, expected);
    EXPECT_EQ(cpu.reg.pc, handler);
}

TEST(Interrupts, HostSuppliesAcknowledgeCyclesAndVector) {
    Host cpu;
    cpu.irqMode = 1;
    cpu.userVector = 0x140 | 70;   // only the low 8 bits count
    cpu.before = 0;
    cpu.after = 8;
    cpu.at(0x2000);
    cpu.setIPL(6);
    cpu.pollIpl();
    i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 6 + 4 + 0 + 8 + 8 + 18);
    EXPECT_EQ(cpu.reg.pc, kHandlers + 4 * 70);
    std::vector<int> syncs;
    for (auto& s : cpu.syncLog) syncs.push_back(s.cycles);
    EXPECT_EQ(syncs, (std::vector<int>{ 6, 2, 2, 0, 8, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2 }));
}

TEST(Interrupts, VectorByIrqMode) {
    struct Case { int mode; u8 level; u8 vector; };
    const Case cases[] = { { 0, 3, 27 }, { 1, 3, 0 }, { 2, 5, 24 }, { 3, 5, 15 }, { 9, 5, 15 } };
    for (const Case& c : cases) {
        varko::cputest::TestHost cpu;   // the base readIrqUserVector answers 0
        cpu.irqMode = c.mode;
        EXPECT_EQ(cpu.getIrqVector(c.level), c.vector) << "mode " << c.mode;
    }
}

TEST(Interrupts, DecisionAgainstMask) {
    struct Case { u16 sr; u8 level; bool taken; bool checkStays; };
    const Case cases[] = {
        { 0x2700, 7, true, false },    // level 7 whatever the mask
        { 0x2500, 5, false, false },   // at the mask: not taken, pin caught up, check cleared
        { 0x2400, 5, true, false },
    };
    for (const Case& c : cases) {
        Host cpu;
        cpu.at(c.sr);
        cpu.setIPL(c.level);
        cpu.pollIpl();
        i64 t = cpu.clock;
        cpu.execute();
        SCOPED_TRACE(c.sr);
        EXPECT_EQ(cpu.interrupts.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(cpu.clock - t, c.taken ? 44 : 34);   // otherwise the ILLEGAL at 0x400 runs
        if (!c.taken) {
            EXPECT_EQ(cpu.flags & CPU_CHECK_IRQ, 0);
        }
    }
    // Level 7 again after its own entry: the internal level is 0 until the next poll.
    Host cpu;
    cpu.at(0x2700);
    cpu.setIPL(7);
    cpu.pollIpl();
    cpu.execute();
    EXPECT_EQ(cpu.reg.ipl, 7);   // the vector fetch's final read polled the pin again
}

TEST(Interrupts, SetIplWithCurrentLevelRecordsNothing) {
    Host cpu;
    cpu.at(0x2700);
    cpu.clock = 500;
    cpu.setIPL(3);
    EXPECT_EQ(cpu.flags, CPU_CHECK_IRQ);
    EXPECT_EQ(cpu.iplChangeTime, 500);
    EXPECT_EQ(cpu.prevIplChangeTime, 0);
    cpu.flags = 0;
    cpu.clock = 600;
    cpu.setIPL(3);
    EXPECT_EQ(cpu.flags, 0);
    EXPECT_EQ(cpu.iplChangeTime, 500);
    cpu.setIPL(5);
    EXPECT_EQ(cpu.prevIplPin, 3);
    EXPECT_EQ(cpu.prevIplChangeTime, 500);
    EXPECT_EQ(cpu.iplChangeTime, 600);
}

TEST(Interrupts, HoldAndLatchWindows) {
    struct Case { i64 hold, latch, prevChange, change, clock; u8 ipl; i32 latched; };
    // Pin went 2 -> 5 at `change`; before that it changed at `prevChange`. Internal IPL was 1.
    const Case cases[] = {
        { 0, 0, 90, 101, 103, 5, 9 },    // no latency: the pin, the latch untouched
        { 4, 2, 90, 100, 104, 5, -1 },   // old enough: the pin
        { 4, 2, 90, 101, 103, 2, -1 },   // not yet seen: the previous level
        { 4, 2, 102, 102, 103, 1, 5 },   // two quick changes: latched, internal kept
    };
    for (const Case& c : cases) {
        Host cpu;
        cpu.iplHoldWindow = c.hold;
        cpu.iplLatchWindow = c.latch;
        cpu.prevIplPin = 2;
        cpu.iplPin = 5;
        cpu.prevIplChangeTime = c.prevChange;
        cpu.iplChangeTime = c.change;
        cpu.clock = c.clock;
        cpu.reg.ipl = 1;
        cpu.latchedIpl = 9;
        cpu.pollIpl();
        EXPECT_EQ(cpu.reg.ipl, c.ipl) << "hold " << c.hold << " change " << c.change;
        EXPECT_EQ(cpu.latchedIpl, c.latched) << "hold " << c.hold << " change " << c.change;
    }
}

TEST(Interrupts, LatchedLevelCountsOneStepLater) {
    Host cpu;
    cpu.at(0x2300);
    cpu.iplPin = 5;
    cpu.latchedIpl = 5;
    cpu.flags = CPU_CHECK_IRQ;
    i64 t = cpu.clock;
    cpu.execute();                      // the check sees level 0; the latch applies after it
    EXPECT_EQ(cpu.clock - t, 34);
    EXPECT_TRUE(cpu.interrupts.empty());
    EXPECT_EQ(cpu.reg.ipl, 5);
    EXPECT_EQ(cpu.latchedIpl, -1);
    cpu.execute();
    EXPECT_EQ(cpu.interrupts, std::vector<u8>{ 5 });
}

TEST(Interrupts, StopEndsByInterrupt) {
    Host cpu;
    cpu.at(0x2300);
    cpu.reg.pc = cpu.reg.pc0 = 0x404;   // after a STOP #imm at 0x400
    cpu.flags = CPU_STOPPED;
    i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 2);
    cpu.setIPL(4);                      // seen through the stopped CPU's own poll
    t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 2);
    EXPECT_TRUE(cpu.interrupts.empty());
    EXPECT_EQ(cpu.reg.ipl, 4);
    t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 44);
    EXPECT_EQ(cpu.flags & CPU_STOPPED, 0);
    EXPECT_EQ(cpu.peek32(kSsp - 4), 0x404u);
}
