// RORER_EDI_VUDE traces the interrupt path to stderr. The switch is read once, so this binary
// sets it before the core first looks.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruzar;
using varko::cputest::TestHost;

TEST(InterruptTrace, PinChangeAcknowledgeAndVectorFetchAreTraced) {
    setenv("RORER_EDI_VUDE", "", 1);   // present, even when empty
    TestHost cpu;
    cpu.fillVectors(0x800);
    cpu.setSupervisorState(0x2000, 0x1000);
    cpu.startAt(0x400);
    cpu.clock = 1000;
    testing::internal::CaptureStderr();
    cpu.setIPL(2);
    cpu.pollIpl();
    cpu.execute();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "[PIN] ipl=2 clk=1000\n"
              "[EXC] lvl=2 t0=1000 idle+PClo=10 iack=8 SR/PChi=8 pc=400\n"
              "[JTV] nr=26 clk=1044\n");
}
