// Kiosk mode without a window: the switch keeps the running machine.
#include <cstring>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/Kiosk.h"
#include "tests/TestPaths.h"

// Serialized machine states taken before, during and after kiosk mode are compared byte for byte;
// no frame runs between them, so any difference would come from the switch itself.
TEST(KioskSwitch, MachineStateAndKeyboardJoystickSurviveARoundTrip) {
    App a;
    a.runFrames = true;
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    ASSERT_TRUE(a.machine->bus.loadTos(VARKO_BOOT_ROM));
    coldReset(a);
    for (int i = 0; i < 3; ++i) a.machine->runFrame();
    std::vector<u8> before;
    a.machine->saveState(before);
    a.config.machine = "ste";
    // Set on the App alone; the check of config.showHex below expects the switch to carry the live
    // value into the settings.
    a.showHex = false;
    // Off beforehand, so the round trip must turn it on for the kiosk and then bring back off.
    a.kbdJoystick = false;

    a.switchKioskMode(true);
    EXPECT_TRUE(a.kiosk);
    EXPECT_TRUE(a.kbdJoystick);
    EXPECT_TRUE(a.mouseCaptured);
    EXPECT_EQ(a.kioskConfig.machine, "ste");
    EXPECT_FALSE(a.config.showHex);
    EXPECT_EQ(a.statusText, "\xEF\x84\x88 Kiosk mode (F8 to go back)");
    std::vector<u8> inKiosk;
    a.machine->saveState(inKiosk);
    EXPECT_EQ(inKiosk, before);

    // Non-default menu values show both that a repeated switch leaves the menu open and that
    // leaving the kiosk resets it.
    a.kioskMenuOpen = true, a.kioskMenuState = 3;
    a.switchKioskMode(true);   // the mode already active: nothing changes
    EXPECT_TRUE(a.kioskMenuOpen);
    a.switchKioskMode(false);
    EXPECT_FALSE(a.kiosk);
    EXPECT_FALSE(a.kioskMenuOpen);
    EXPECT_EQ(a.kioskMenuState, 0);
    EXPECT_FALSE(a.kbdJoystick);
    EXPECT_FALSE(a.mouseCaptured);
    EXPECT_EQ(a.statusText, "\xEF\x84\x88 Desktop mode (F8 for the kiosk)");
    std::vector<u8> after;
    a.machine->saveState(after);
    EXPECT_EQ(after, before);
}

// Started with --kiosk, the copy of the settings loaded at start-up stays the one kept.
TEST(KioskSwitch, StartedInKioskKeepsTheStartUpCopy) {
    App a;
    a.runFrames = true;
    a.startedInKiosk = true;
    // Two different names reveal which copy survives: without startedInKiosk, as in the test
    // above, the switch takes config's "ste".
    a.kioskConfig.machine = "megast";
    a.config.machine = "ste";
    a.switchKioskMode(true);
    EXPECT_EQ(a.kioskConfig.machine, "megast");
}
