// Host controllers on the ST's joystick ports, read through a stand-in for GLFW's joysticks.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/JoyMap.h"
#include "tests/app/FakeJoyInput.h"

namespace {

struct JoyRig {
    FakeInput in;
    App a;
    JoyRig() {
        std::memset(stjoy::trustedDigital, 0, sizeof stjoy::trustedDigital);
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::Ste);
    }
    FakePad& pad(int id, const char* guid = "") {
        in.pads[id].present = true;
        in.pads[id].guid = guid;
        return in.pads[id];
    }
    void step(bool keyboardWanted = false) { joystickStep(a, in, keyboardWanted); }
};

}  // namespace

TEST(JoyCompose, AHeldButtonFiresOnlyOnceItHasBeenReleased) {
    JoyRig r;
    FakePad& p = r.pad(0);
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
    p.pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = 1.0f;
    r.step();
    EXPECT_EQ(r.a.stJoy[1], stjoy::kRight);   // the stick at once, the fire not yet
    r.step();
    EXPECT_EQ(r.a.stJoy[1], stjoy::kRight);
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_RELEASE;
    r.step();
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = GLFW_PRESS;
    r.step();
    constexpr uint8_t kAll = stjoy::kUp | stjoy::kRight | stjoy::kFire;
    EXPECT_EQ(r.a.stJoy[1], kAll);   // the D-pad was released at the first read
    EXPECT_EQ(r.a.machine->ikbd.joy1, kAll);
    EXPECT_EQ(r.a.machine->bus.pads.padA, kAll);
    EXPECT_EQ(r.a.machine->bus.pads.padB, 0);
    EXPECT_TRUE(r.a.machine->bus.pads.padAnalogA);   // the first gamepad's stick is paddle 0
    EXPECT_FLOAT_EQ(r.a.machine->bus.pads.padAxes[0], 1.0f);

    // While the kiosk menu is open the ports read 0, but the controller is still read.
    r.a.kioskMenuOpen = true;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = GLFW_RELEASE;
    r.step();
    EXPECT_EQ(r.a.stJoy[1], 0);
    r.a.kioskMenuOpen = false;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = GLFW_PRESS;
    r.step();
    EXPECT_EQ(r.a.stJoy[1], kAll);
}

TEST(JoyCompose, PortsFollowRolesAndTheAutoSetting) {
    struct Case {
        const char* joymap;
        bool autoPort0;
        uint8_t port0, port1;
        bool holdsPort0;
    };
    // Slot 0 pushes up, slot 1 left; their GUIDs are G0 and G1.
    const Case cases[] = {
        {"", true, stjoy::kLeft, stjoy::kUp, true},        // first automatic on port 1, second on port 0
        {"", false, 0, stjoy::kUp, false},                 // "mouse": the second is ignored
        {"G0:0", false, stjoy::kUp, stjoy::kLeft, true},   // an explicit role is not limited by "mouse"
        {"G0:1,G1:1", false, 0, stjoy::kUp | stjoy::kLeft, false},   // two on one port combine
        {"G0:x", true, 0, stjoy::kLeft, false},            // not used; the other takes port 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joymap);
        JoyRig r;
        r.pad(0, "G0").pad.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = -1.0f;
        r.pad(1, "G1").pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = -1.0f;
        joymapParse(r.a, c.joymap);
        r.a.joyAutoAssign = c.autoPort0;
        r.step();
        EXPECT_EQ(r.a.stJoy[0], c.port0);
        EXPECT_EQ(r.a.stJoy[1], c.port1);
        EXPECT_EQ(r.a.joyHoldsPort0, c.holdsPort0);
    }
}

TEST(JoyCompose, KeyboardJoystickDeadZoneAndRawButtons) {
    JoyRig r;
    r.a.kbdJoystick = true, r.a.kbdJoyPort = 0;
    r.in.keys[GLFW_KEY_DOWN] = r.in.keys[GLFW_KEY_RIGHT_CONTROL] = true;
    r.step(true);   // the interface holds the keyboard and the mouse is free: not effective
    EXPECT_EQ(r.a.stJoy[0], 0);
    EXPECT_FALSE(r.a.joyHoldsPort0);
    r.a.mouseCaptured = true;
    r.step(true);
    EXPECT_EQ(r.a.stJoy[0], stjoy::kDown | stjoy::kFire);
    EXPECT_TRUE(r.a.joyHoldsPort0);
    r.a.kbdJoystick = false;

    // Dead zone: strict comparisons, clamped to 0.95.
    FakePad& p = r.pad(0);
    r.a.joyDeadzone = 0.3f;
    for (auto [x, want] : {std::pair{0.3f, 0}, {0.31f, int(stjoy::kRight)}}) {
        p.pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = x;
        r.step();
        EXPECT_EQ(r.a.stJoy[1], want) << x;
    }
    r.a.joyDeadzone = 1.2f;
    p.pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = 0.96f;
    r.step();
    EXPECT_EQ(r.a.stJoy[1], stjoy::kRight);

    // A raw joystick with 12 buttons: buttons 1 and 2 are Space and Return, never fire.
    p.mapped = false, p.buttonCount = 12, p.axes[0] = p.axes[1] = 0;
    r.a.joyDeadzone = 0.3f;
    r.step();   // everything seen released: trusted
    for (int b = 0; b < 12; ++b) {
        p.buttons[b] = GLFW_PRESS;
        r.step();
        EXPECT_EQ(r.a.stJoy[1], b == 1 || b == 2 ? 0 : stjoy::kFire) << b;
        p.buttons[b] = GLFW_RELEASE;
    }
    p.hat = GLFW_HAT_LEFT_UP;
    r.step();
    EXPECT_EQ(r.a.stJoy[1], stjoy::kLeft | stjoy::kUp);
}

TEST(JoyCompose, PadXAndYAreSpaceAndReturn) {
    JoyRig r;
    r.a.ikbd = &r.a.machine->ikbd;
    FakePad& p = r.pad(0);
    r.step();
    const size_t base = r.a.ikbd->queued();
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_X] = GLFW_PRESS;
    r.step();
    r.step();   // held: no second make code
    EXPECT_EQ(r.a.ikbd->queued(), base + 1);
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_X] = GLFW_RELEASE;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_Y] = GLFW_PRESS;
    r.step();
    EXPECT_EQ(r.a.ikbd->queued(), base + 3);   // Space up, Return down
    r.a.kioskMenuOpen = true;                  // the menu takes the pad: Return goes up
    r.step();
    EXPECT_EQ(r.a.ikbd->queued(), base + 4);
    EXPECT_EQ(r.a.stJoy[1], 0);
}

TEST(JoyCompose, HarnessEntriesOverrideThePads) {
    JoyRig r;
    r.pad(0).pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = 1.0f;
    r.a.joySchedule = {{0, 0x81}};
    r.step();
    harnessInputs(r.a);
    EXPECT_EQ(r.a.machine->ikbd.joy1, 0x81);
    EXPECT_EQ(r.a.machine->bus.pads.padA, 0x81);
}

TEST(JoyMapSetting, ParseAndSerialize) {
    App a;
    joymapParse(a, "A:1,,A:0,B:X,:1,C:,D:x1,E:1");
    EXPECT_EQ(a.joyRoles, (std::map<std::string, int8_t>{{"A", 0}, {"D", 2}, {"E", 1}}));
    a.joyRoles["F"] = -1;
    EXPECT_EQ(joymapSerialize(a), "A:0,D:x,E:1");
    joymapParse(a, "");
    EXPECT_TRUE(a.joyRoles.empty());
    EXPECT_EQ(joymapSerialize(a), "");
}

// The start-up line tells of a pad only when one is attached, and names the port it drives.
TEST(JoyMapSetting, StartLineNamesAPadOnlyWhenOneIsThere) {
    JoyRig r;
    r.a.joyAutoAssign = true;
    const std::string rest = " | F11 = keyboard emulation (arrows + right Ctrl) | \"Joystick\" menu\n";
    EXPECT_EQ(joystickConsoleLine(r.a, r.in), "[main] Joystick: no USB pad attached" + rest);
    r.pad(3);
    EXPECT_EQ(joystickConsoleLine(r.a, r.in), "[main] Joystick: USB pad auto-detected (port 1)" + rest);
    r.a.joyRoles["pad-0"] = 0;
    r.pad(0, "pad-0");
    EXPECT_EQ(joystickConsoleLine(r.a, r.in), "[main] Joystick: USB pad auto-detected (port 0)" + rest);
    r.a.machine.reset();
}
