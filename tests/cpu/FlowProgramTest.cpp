// An assembled program from reset to STOP: BSR/RTS, JSR/RTR around a link frame, a DBF loop
// and a TRAP handler that returns with RTE.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace varko::cputest;

namespace {

TEST(FlowProgram, RunsFromResetToStop) {
    TestHost cpu;
    ASSERT_TRUE(cpu.loadFixture("flow"));
    cpu.reset();
    int steps = 0;
    while (!(cpu.flags & ruzar::CPU_STOPPED) && steps < 100) {
        cpu.execute();
        ++steps;
    }
    ASSERT_TRUE(cpu.flags & ruzar::CPU_STOPPED);

    EXPECT_EQ(cpu.reg.d[0], 0x0000FFFFu);   // the DBF counter ran out
    EXPECT_EQ(cpu.reg.d[1], 0x12345678u);   // set in the BSR subroutine
    EXPECT_EQ(cpu.reg.d[3], 0xCAFEBABEu);   // set in the TRAP handler
    EXPECT_EQ(cpu.reg.d[4], 0xCAFEBABEu);   // after RTE came back
    EXPECT_EQ(cpu.reg.d[5] & 0xFFFF, 0x2718u);   // X from RTR survived, N from the last MOVE
    EXPECT_EQ(cpu.reg.a[6], 0u);            // UNLK restored the frame pointer
    EXPECT_EQ(cpu.reg.a[7], 0x7FF6u);       // only the loop's five words stay pushed
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(cpu.peek16(0x7FF6 + 2 * i), i) << i;

    // The TRAP frame below them: the SR of the loop's last MOVE and the address after TRAP.
    u32 trapAt = 0x400;
    while (cpu.peek16(trapAt) != 0x4E40 && trapAt < 0x500) trapAt += 2;
    EXPECT_EQ(cpu.peek16(0x7FF0), 0x2714);
    EXPECT_EQ(cpu.peek32(0x7FF2), trapAt + 2);
    EXPECT_EQ(cpu.getSR(), 0x2700);
    // 40 for the reset and 324 for the 27 instructions.
    EXPECT_EQ(cpu.clock, 364);
    EXPECT_EQ(steps, 27);
}

}  // namespace
