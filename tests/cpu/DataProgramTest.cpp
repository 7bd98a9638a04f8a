// An assembled program that uses the data-movement and ADD/SUB instructions together, so the
// assembler's encodings (not the tests' own) reach the handlers through the tables.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace ruzar;
using varko::cputest::TestHost;

TEST(DataProgram, SumsSavesRestoresAndSpreadsOverByteLanes) {
    constexpr u32 kDone = 0x456, kLanes = 0x460, kResult = 0x468, kResult2 = 0x46A;
    TestHost cpu;
    ASSERT_TRUE(cpu.loadFixture("datamove"));
    cpu.reset();
    ASSERT_LT(cpu.runUntil(kDone, 200), 200);
    EXPECT_EQ(cpu.reg.d[0], 0u);                 // exchanged with A2
    EXPECT_EQ(cpu.reg.a[2], 0x8000u);            // the table's sum, restored by MOVEM
    EXPECT_EQ(cpu.reg.a[0], 0x460u);             // past the table, restored by MOVEM
    EXPECT_EQ(cpu.reg.d[1], 0x56781224u);        // swapped, then plus -16
    EXPECT_EQ(cpu.reg.d[5], 0x0000FFFFu);
    EXPECT_EQ(cpu.reg.d[6], 0xFFFFFFF0u);
    EXPECT_EQ(cpu.reg.a[3], 0x8004u);
    EXPECT_EQ(cpu.reg.a[7], 0x8000u);
    EXPECT_EQ(cpu.peek16(kLanes), 0x56FF);
    EXPECT_EQ(cpu.peek16(kLanes + 2), 0x7842);
    EXPECT_EQ(cpu.peek16(kLanes + 4), 0x12FF);
    EXPECT_EQ(cpu.peek16(kLanes + 6), 0x34FF);
    EXPECT_EQ(cpu.peek16(kResult), 0x8004);
    EXPECT_EQ(cpu.peek32(kResult2), 0x56781234u);
    EXPECT_EQ(cpu.getSR() & 0x1F, 0x11);         // X and C from the last ADD.L
}
