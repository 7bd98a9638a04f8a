// Kiosk mode without a window: the switch keeps the running machine, and the menu's input
// through a stand-in for the pads and keys.
#include <cstring>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/Kiosk.h"
#include "tests/app/FakeInput.h"

namespace {

constexpr int64_t kMs = 1'000'000;

struct KioskRig {
    App a;
    FakeInput in;
    PassRequests rq;
    int64_t now = 1'000 * kMs;
    KioskRig() {
        a.runFrames = true;   // no settings file
        a.kiosk = true;
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
        kioskMenuInputReset();
    }
    void pass(int64_t ms = 16) {
        kioskMenuInput(a, in, now, rq);
        now += ms * kMs;
    }
    void tap(int key) {
        in.keys[key] = true;
        pass();
        in.keys[key] = false;
        pass();
    }
};

}  // namespace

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
    a.showHex = false;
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
    a.kioskConfig.machine = "megast";
    a.config.machine = "ste";
    a.switchKioskMode(true);
    EXPECT_EQ(a.kioskConfig.machine, "megast");
}

TEST(KioskMenu, StartTogglesOnItsEdgeAndF12OpensTheOverlay) {
    KioskRig r;
    r.in.pads[0].present = true;
    r.in.pads[0].pad.buttons[GLFW_GAMEPAD_BUTTON_START] = GLFW_PRESS;
    for (int i = 0; i < 5; ++i) r.pass();
    EXPECT_TRUE(r.a.kioskMenuOpen);   // held: opened once
    r.in.pads[0].pad.buttons[GLFW_GAMEPAD_BUTTON_START] = 0;
    r.pass();
    r.in.pads[0].pad.buttons[GLFW_GAMEPAD_BUTTON_START] = GLFW_PRESS;
    r.pass();
    EXPECT_FALSE(r.a.kioskMenuOpen);
    r.in.pads[0].pad.buttons[GLFW_GAMEPAD_BUTTON_START] = 0;
    r.pass();
    r.tap(GLFW_KEY_F12);
    EXPECT_TRUE(r.a.kioskMenuOpen);
    EXPECT_EQ(r.a.kioskMenuState, 1);
    r.tap(GLFW_KEY_F12);
    EXPECT_FALSE(r.a.kioskMenuOpen);
    // F9 opens the disk menu on the image list with drive A's image selected.
    r.a.kioskDisks = {"x.st", "y.st"};
    r.a.machine->fdc.drives[0].path = "y.st";
    r.tap(GLFW_KEY_F9);
    EXPECT_TRUE(r.a.kioskMenuOpen);
    EXPECT_EQ(r.a.kioskMenuState, 0);
    EXPECT_EQ(r.a.kioskFocus, 0);
    EXPECT_EQ(r.a.kioskDiskSel, 1);
}

TEST(KioskMenu, HeldDownMovesOnceThenAfter400MsThenEvery150Ms) {
    KioskRig r;
    r.a.kioskDisks = std::vector<std::string>(40, "d.st");
    r.tap(GLFW_KEY_F9);
    r.in.keys[GLFW_KEY_DOWN] = true;
    r.pass(399);
    EXPECT_EQ(r.a.kioskDiskSel, 1);
    r.pass(1);   // 399 ms later: not yet
    EXPECT_EQ(r.a.kioskDiskSel, 1);
    r.pass(149);   // 400 ms
    EXPECT_EQ(r.a.kioskDiskSel, 2);
    r.pass(1);   // 549 ms
    EXPECT_EQ(r.a.kioskDiskSel, 2);
    r.pass();   // 550 ms
    EXPECT_EQ(r.a.kioskDiskSel, 3);
    r.in.keys[GLFW_KEY_DOWN] = false;
    r.pass();
    // Page down jumps ten, clamped; up wraps from the first image to the last.
    r.tap(GLFW_KEY_PAGE_DOWN);
    EXPECT_EQ(r.a.kioskDiskSel, 13);
    r.a.kioskDiskSel = 0;
    r.tap(GLFW_KEY_UP);
    EXPECT_EQ(r.a.kioskDiskSel, 39);
    // Enter asks for the selected image in drive A and the menu stays open.
    r.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(r.rq.diskA, "d.st");
    EXPECT_TRUE(r.a.kioskMenuOpen);
}

TEST(KioskMenu, ActionsAndBackOfEachPage) {
    KioskRig r;
    r.tap(GLFW_KEY_F9);
    r.tap(GLFW_KEY_RIGHT);
    EXPECT_EQ(r.a.kioskFocus, 1);
    struct Case {
        int action;
        int page;   // -1: the menu closed
    };
    for (const Case c : {Case{1, 1}, Case{2, 5}, Case{3, 4}, Case{5, 2}}) {
        r.a.kioskMenuOpen = true, r.a.kioskMenuState = 0, r.a.kioskFocus = 1, r.a.kioskActionSel = c.action;
        r.tap(GLFW_KEY_ENTER);
        EXPECT_EQ(r.a.kioskMenuState, c.page) << "action " << c.action;
    }
    // Back: 2 → 0; 3 → 4; 4 and 5 → the disk menu's actions; 0 and 1 close.
    for (const auto& [from, to, open] : {std::tuple{2, 0, true}, std::tuple{3, 4, true}, std::tuple{4, 0, true},
                                         std::tuple{5, 0, true}, std::tuple{0, 0, false}, std::tuple{1, 1, false}}) {
        r.a.kioskMenuOpen = true, r.a.kioskMenuState = from, r.a.kioskFocus = 0;
        r.pass();   // an open pass with Escape up, as after the menu key
        r.tap(GLFW_KEY_ESCAPE);
        EXPECT_EQ(r.a.kioskMenuOpen, open) << "from " << from;
        if (open) {
            EXPECT_EQ(r.a.kioskMenuState, to) << "from " << from;
        }
        if (from == 4 || from == 5) {
            EXPECT_EQ(r.a.kioskFocus, 1);
        }
    }
    r.a.kioskMenuOpen = true, r.a.kioskMenuState = 0, r.a.kioskFocus = 1, r.a.kioskActionSel = 0;
    r.pass();
    r.tap(GLFW_KEY_ENTER);
    EXPECT_TRUE(r.rq.hardReset);
    EXPECT_FALSE(r.a.kioskMenuOpen);
    r.a.kioskMenuOpen = true, r.a.kioskActionSel = 4;
    r.pass();
    r.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(r.a.pendingKioskSwitch, 2);
    EXPECT_FALSE(r.a.kioskMenuOpen);
}

TEST(KioskMenu, CyclingAPadsRoleFourTimesReturnsItToAutomatic) {
    KioskRig r;
    r.in.pads[3].present = true;
    r.in.pads[3].guid = "pad-guid";
    r.a.kioskMenuOpen = true, r.a.kioskMenuState = 5, r.a.kioskJoySel = 0;
    const int8_t expected[] = {1, 0, 2};
    for (int8_t role : expected) {
        r.tap(GLFW_KEY_ENTER);
        ASSERT_EQ(r.a.joyRoles.count("pad-guid"), 1u);
        EXPECT_EQ(r.a.joyRoles["pad-guid"], role);
    }
    r.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(r.a.joyRoles.count("pad-guid"), 0u);
    EXPECT_EQ(r.a.config.joymap.find("pad-guid"), std::string::npos);
}
