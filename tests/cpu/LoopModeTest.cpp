// The 68010's loop mode end to end: a DBcc two bytes after a loopable one-word instruction runs
// the pair from the prefetch queue, with the real loop twins of MOVE and CLR.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

using namespace varko::cputest;

namespace {

struct Step {
    i64 cycles;
    bool looping;   // loop mode on after the step
    int fetches;    // program-space reads of the step
};

std::vector<Step> runLoop(u16 body, int count) {
    CpuRig<> cpu;
    cpu.useModel(ruzar::M68010);
    cpu.reg.a[0] = kData;
    cpu.reg.d[0] = 0x1234;
    cpu.reg.d[1] = 0xABCD0000u | u32(count);
    // body; DBF D1,body; NOP
    cpu.place({body, 0x51C9, 0xFFFC, 0x4E71});
    std::vector<Step> steps;
    while (cpu.reg.pc0 != kCode + 6 && steps.size() < 20) {
        cpu.clearLogs();
        const i64 start = cpu.clock;
        cpu.execute();
        int fetches = 0;
        for (const BusAccess& a : cpu.busLog) fetches += !a.write && (a.fc & 3) == 2;
        steps.push_back({cpu.clock - start, (cpu.flags & ruzar::CPU_LOOPING) != 0, fetches});
    }
    EXPECT_EQ(cpu.reg.d[1], 0xABCDFFFFu);
    EXPECT_EQ(cpu.reg.a[0], kData + 2 * u32(count + 1));
    return steps;
}

}  // namespace

TEST(LoopMode, MoveLoopRunsWithoutFetchesAndLeavesWhenTheCounterExpires) {
    // MOVE.W D0,(A0)+ four times: the first pass and its DBcc as usual (the DBcc enters loop
    // mode), then three passes of the twin and the loop DBcc: 6, 6 and the exit of 2 + 8.
    const std::vector<Step> steps = runLoop(0x30C0, 3);
    const std::vector<Step> expect = {
        {8, false, 1}, {10, true, 2},
        {4, true, 0}, {6, true, 0},
        {4, true, 0}, {6, true, 0},
        {4, true, 0}, {10, false, 2},
    };
    ASSERT_EQ(steps.size(), expect.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].cycles, expect[i].cycles) << "step " << i;
        EXPECT_EQ(steps[i].looping, expect[i].looping) << "step " << i;
        EXPECT_EQ(steps[i].fetches, expect[i].fetches) << "step " << i;
    }
}

TEST(LoopMode, ClrBodySetsALongerExitAndAnInterruptEndsTheLoop) {
    // CLR.W (A0)+: the exit by the counter costs 4 + 8.
    const std::vector<Step> steps = runLoop(0x4258, 2);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().cycles, 12);
    EXPECT_FALSE(steps.back().looping);

    // An interrupt accepted inside the loop ends loop mode before its sequence.
    CpuRig<> cpu;
    cpu.useModel(ruzar::M68010);
    cpu.setSupervisorState(0x2000, kSsp, kUsp);
    cpu.reg.a[0] = kData;
    cpu.reg.d[1] = 10;
    cpu.place({0x30C0, 0x51C9, 0xFFFC, 0x4E71});
    cpu.execute();
    cpu.execute();
    ASSERT_TRUE(cpu.flags & ruzar::CPU_LOOPING);
    cpu.setIPL(5);
    for (int i = 0; i < 4 && cpu.reg.pc0 != handlerOf(29); ++i) cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, handlerOf(29));
    EXPECT_FALSE(cpu.flags & ruzar::CPU_LOOPING);
    // The 68010's format-0 frame: the vector offset of the level-5 autovector.
    EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 6), 29 * 4);
}
