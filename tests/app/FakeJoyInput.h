#pragma once
// A stand-in for GLFW's joysticks and keys: controllers and held keys as a test sets them.
#include <string>
#include <utility>
#include <vector>

#include "app/JoyMap.h"

// Controllers as a test sets them: a gamepad (mapped) or a raw joystick, each with its GUID.
struct FakePad {
    bool present = false, mapped = true;
    std::string guid;
    GLFWgamepadstate pad{};
    float axes[2] = {0, 0};
    unsigned char buttons[16] = {};
    int buttonCount = 0;
    unsigned char hat = 0;
};

class FakeInput : public stjoy::Input {
public:
    FakePad pads[stjoy::kSlots];
    bool keys[GLFW_KEY_LAST + 1] = {};
    bool present(int id) override { return pads[id].present; }
    std::string guid(int id) override { return pads[id].guid; }
    std::string name(int) override { return "fake"; }
    bool gamepad(int id, GLFWgamepadstate& s) override {
        if (!pads[id].mapped) return false;
        s = pads[id].pad;
        return true;
    }
    const float* axes(int id, int& n) override { return n = 2, pads[id].axes; }
    const unsigned char* buttons(int id, int& n) override { return n = pads[id].buttonCount, pads[id].buttons; }
    const unsigned char* hats(int id, int& n) override { return n = 1, &pads[id].hat; }
    bool keyDown(int key) override { return keys[key]; }
    std::vector<stjoy::KeyEvent> events;   // taken by the next pass
    std::vector<stjoy::KeyEvent> takeKeyEvents() override { return std::exchange(events, {}); }
};
