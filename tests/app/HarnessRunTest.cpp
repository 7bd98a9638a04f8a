// Harness runs of the whole program: what the host does around a run stays out of its shot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/app/Sandbox.h"
#include "tests/TestPaths.h"

using namespace varko_test;

// The pattern ROM draws every byte the keyboard processor sends it into the picture, with the
// VBL it came in. A kiosk captures the pointer and drives the keyboard joystick, so without the
// harness closing them a pointer moved over the window, a middle click, arrows and typed keys
// would all be bytes in that log. The scripted mouse is there in both shots.
TEST(HarnessRun, HostPointerAndKeysLeaveTheShotAsItWas) {
    NEED_XVFB();
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    Sandbox s;
    const std::string run = "\"$VARKO\" --kiosk --run-frames 250 --mouse-at 20 RR1. --shot ";
    ASSERT_EQ(s.run(run + "quiet.ppm " + std::string(VARKO_PATTERN_ROM) + " > out.txt"), 0) << s.log();
    ASSERT_EQ(s.run("rm -f out.txt\n" + run + "noisy.ppm " + std::string(VARKO_PATTERN_ROM) + " > out.txt &\npid=$!\n" kWaitForStartUp
                    "for i in $(seq 25); do xdotool mousemove $((200 + i * 31)) $((150 + i * 17)) key a Up;"
                    " sleep 0.04; done\nxdotool click 2 mousemove 900 700 click 1\nwait $pid"),
              0)
        << s.log();
    const std::string quiet = slurp(s.root / "quiet.ppm"), noisy = slurp(s.root / "noisy.ppm");
    ASSERT_EQ(quiet.size(), 15u + 344448u);
    EXPECT_TRUE(quiet == noisy) << "the host's pointer or keys reached the ST";
}
