// The joystick window over stand-in controllers: the port each one shows, the jammed-input line,
// and the settings it hands to the settings file.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/App.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/FakeJoyInput.h"

namespace {

struct JoyWindowRig {
    HeadlessImGui context{1280, 4000};
    FakeInput in;
    App a;
    JoyWindowRig() {
        std::memset(stjoy::trustedDigital, 0, sizeof stjoy::trustedDigital);
        a.showJoy = true;
        a.runFrames = true;   // the settings file of whoever runs the tests stays untouched
    }
    FakePad& pad(int id, const char* guid) {
        in.pads[id].present = true;
        in.pads[id].guid = guid;
        return in.pads[id];
    }
    // The text the window drew in one pass: logged from inside the window, and handed over as
    // the clipboard text when the window ends.
    std::string pass(uint8_t p0 = 0, uint8_t p1 = 0) {
        static std::string logged;
        ImGui::GetPlatformIO().Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) { logged = text; };
        logged.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(900, 3900));
        ImGui::Begin("Joystick");
        ImGui::LogToClipboard();
        drawJoystickWindow(a, in, p0, p1);
        ImGui::End();
        ImGui::Render();
        return logged;
    }
};

}  // namespace

TEST(JoystickWindow, AutomaticPadsTakePortOneThenPortZeroOnlyWhenAllowed) {
    JoyWindowRig r;
    r.pad(0, "g0");
    r.pad(1, "g1");
    std::string t = r.pass(0x00, 0x81);
    EXPECT_NE(t.find("Port 1  $81"), std::string::npos) << t;
    EXPECT_NE(t.find("Pad 0: fake \xE2\x86\x92 ST port 1"), std::string::npos) << t;
    EXPECT_NE(t.find("Pad 1: fake (off)"), std::string::npos) << t;
    r.a.joyAutoAssign = true;
    t = r.pass();
    EXPECT_NE(t.find("Pad 1: fake \xE2\x86\x92 ST port 0"), std::string::npos) << t;
    // A pad set to port 1 leaves the automatic one port 0 only with automatic use of port 0.
    r.a.joyRoles["g1"] = 1;
    r.a.joyAutoAssign = false;
    t = r.pass();
    EXPECT_NE(t.find("Pad 0: fake (off)"), std::string::npos) << t;
    EXPECT_NE(t.find("recognized as a gamepad (SDL mapping)"), std::string::npos) << t;
}

TEST(JoystickWindow, DpadHeldAtConnectionShowsAsJammedUntilReleased) {
    JoyWindowRig r;
    FakePad& p = r.pad(0, "g0");
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_DOWN] = GLFW_PRESS;
    std::string t = r.pass();
    EXPECT_NE(t.find("analog $00 | raw digital $02"), std::string::npos) << t;
    EXPECT_NE(t.find("stuck-input filter: jammed digital bits ignored ($02)"), std::string::npos) << t;
    EXPECT_NE(t.find("ST byte sent: $00"), std::string::npos) << t;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_DOWN] = GLFW_RELEASE;
    r.pass();
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_DOWN] = GLFW_PRESS;
    t = r.pass();
    EXPECT_EQ(t.find("jammed"), std::string::npos) << t;
    EXPECT_NE(t.find("ST byte sent: $02"), std::string::npos) << t;
}

TEST(JoystickWindow, NoPadAndTheSettingsItSaves) {
    JoyWindowRig r;
    EXPECT_NE(r.pass().find("No pad detected. (Keyboard: enable the emulation above.)"), std::string::npos);
    r.a.kbdJoyPort = 0;
    r.a.joyDeadzone = 0.45f;
    r.a.joyAutoAssign = true;
    r.a.joyRoles["abc"] = 2;
    r.a.joySettingsDirty = true;
    saveJoySettings(r.a);
    EXPECT_FALSE(r.a.joySettingsDirty);
    EXPECT_EQ(r.a.config.port0, "auto");
    EXPECT_EQ(r.a.config.joyPort, 0);
    EXPECT_FLOAT_EQ(r.a.config.joyDeadzone, 0.45f);
    EXPECT_EQ(r.a.config.joymap, "abc:x");
}

// In a window narrower than its longest line, as docked in the right column, the line goes on
// under itself instead of running past the window's edge.
TEST(JoystickWindow, LongLinesStayInsideANarrowWindow) {
    JoyWindowRig r;
    ImGuiWindow* w = nullptr;
    for (int pass = 0; pass < 3; ++pass) {
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(380, 600));
        drawJoystickWindow(r.a, r.in, 0, 0);
        ImGui::Render();
        w = ImGui::FindWindowByName("Joystick");
    }
    ASSERT_TRUE(w);
    EXPECT_LE(w->ContentSize.x, w->InnerRect.GetWidth() - 2.0f * w->WindowPadding.x + 1.0f);
}
