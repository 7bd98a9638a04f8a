// Host keyboard and mouse to the ST and to the program's own hot keys.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>

#include "app/App.h"
#include "app/JoyMap.h"
#include "app/StKeys.h"

namespace {

// Routes host keys and mouse to the ST or to the program's hot keys. Callbacks take chords and
// function keys first and hand the rest to ordinaryKey, while capture and kiosk switches are only
// noted in App and carried out by inputPassSteps on the next pass. Mouse buttons arrive by
// callback, but movement is polled in that pass. stHeld remembers which scancodes the ST was told
// are down, so each gets its release.
bool stHeld[128] = {};
bool kioskChordHeld = false;
bool mouseCaptureChordHeld = false;
bool f10Prev = false;
bool f11Prev = false;
int quitHold = 0;

constexpr int kCtrlAlt = GLFW_MOD_CONTROL | GLFW_MOD_ALT;

void ordinaryKey(App& a, int key, int scancode, bool press) {
    const uint8_t sc = varko::stkeys::scancodeFor(key, scancode);
    if (sc == 0) return;
    bool& held = stHeld[sc & 0x7F];
    if (!press) {
        // Releases are handled before the checks below, so a key the ST saw go down comes up again
        // even if the UI or a menu has taken the keyboard since. A key it never saw pressed sends
        // no release.
        if (held) held = false, a.ikbd->keyEvent(sc, false);
        return;
    }
    if (!a.mouseCaptured && ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard) return;
    if (a.kiosk && (key == GLFW_KEY_F9 || key == GLFW_KEY_F10)) return;
    // These keys are the emulated stick, so they must not type on the ST as well.
    if (a.kbdJoystick && (key == GLFW_KEY_RIGHT || key == GLFW_KEY_LEFT || key == GLFW_KEY_DOWN ||
                           key == GLFW_KEY_UP || key == GLFW_KEY_RIGHT_CONTROL))
        return;
    if (a.kioskMenuOpen || !hostInputReachesSt(a)) return;
    held = true;
    a.ikbd->keyEvent(sc, true);
}

}  // namespace

void onGlfwError(int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); }

void onKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    App& a = appOf(w);
    if (action == GLFW_REPEAT) return;
    const bool press = action == GLFW_PRESS;
    // Recorded before the ikbd check, so kiosk key events are kept even with no ST keyboard to
    // send to.
    if (a.kiosk) stjoy::recordKeyEvent(key, press);
    if (!a.ikbd) return;
    const bool chord = (mods & kCtrlAlt) == kCtrlAlt;
    switch (key) {
    case GLFW_KEY_G:
        if (press && chord) {
            mouseCaptureChordHeld = true;
            if (!a.kiosk) a.captureRequest = true;
            return;
        }
        // The flag, not the modifiers, decides here: if Ctrl or Alt is let go first, the release
        // of G is still swallowed.
        if (!press && mouseCaptureChordHeld) {
            mouseCaptureChordHeld = false;
            return;
        }
        break;
    case GLFW_KEY_F:
        if (press && chord) {
            kioskChordHeld = true;
            // 1 asks for kiosk mode and 2 for leaving it; 0 means no request.
            a.pendingKioskSwitch = 1 + int(a.kiosk);
            return;
        }
        if (!press && kioskChordHeld) {
            kioskChordHeld = false;
            return;
        }
        break;
    case GLFW_KEY_F8:
        if (press) a.pendingKioskSwitch = 1 + int(a.kiosk);
        return;
    case GLFW_KEY_F5:
        if (press) a.saveStateRequest = true;
        return;
    case GLFW_KEY_F7:
        if (press) a.loadStateRequest = true;
        return;
    // F11 is kept from the ST here; inputPassSteps polls it.
    case GLFW_KEY_F11: return;
    case GLFW_KEY_F12:
        if (a.kiosk) return;
        break;
    default: break;
    }
    ordinaryKey(a, key, scancode, press);
}

// joystickStep sets joyHoldsPort0, so the mouse goes quiet while a stick holds port 0.
bool mouseReachesSt(const App& a) { return !a.joyHoldsPort0 && !a.kioskMenuOpen && hostInputReachesSt(a); }

void onMouseButton(GLFWwindow* w, int button, int action, int) {
    App& a = appOf(w);
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) {
        if (action == GLFW_PRESS && !a.kiosk) a.captureRequest = true;
        return;
    }
    if (!a.ikbd || !a.mouseCaptured || !mouseReachesSt(a)) return;
    // sendMouse takes the state of both buttons, so both are read, not just the one that changed.
    const bool left = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    const bool right = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
    if (a.debugMouse) std::fprintf(stderr, "[mouse] button  L=%d R=%d\n", int(left), int(right));
    sendMouse(*a.ikbd, 0, 0, left, right);
}

void inputPassSteps(App& a) {
    GLFWwindow* w = a.window;
    if (a.captureRequest) {
        a.captureRequest = false;
        a.mouseCaptured = !a.mouseCaptured;
        glfwSetInputMode(w, GLFW_CURSOR, a.mouseCaptured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
        if (a.mouseCaptured) {
            // Starting from the current position keeps the first pass after capture from sending a
            // jump.
            glfwGetCursorPos(w, &a.cursorX, &a.cursorY);
            if (glfwRawMouseMotionSupported()) glfwSetInputMode(w, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
        }
    }
    if (a.pendingKioskSwitch != 0) {
        const int to = a.pendingKioskSwitch;
        a.pendingKioskSwitch = 0;
        a.switchKioskMode(to == 1);
        // Keys typed into the launcher before a switch are not its next session's.
        stjoy::dropKeyEvents();
    }
    if (a.mouseCaptured) {
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        const int dx = int(x - a.cursorX), dy = int(y - a.cursorY);
        if (dx != 0 || dy != 0) {
            // Advancing by the whole steps taken keeps the fraction: at 0.6 a pass, the first
            // gives 0 and the second 1, with 0.2 left over. It also advances when the ST gets no
            // mouse, so that movement does not pile up.
            a.cursorX += dx, a.cursorY += dy;
            if (mouseReachesSt(a) && a.ikbd) {
                const bool left = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
                const bool right = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
                if (a.debugMouse)
                    std::fprintf(stderr, "[mouse] move dx=%d dy=%d L=%d R=%d\n", dx, dy, int(left), int(right));
                sendMouse(*a.ikbd, dx, dy, left, right);
            }
        }
    }
    if (a.kiosk) {
        auto down = [w](int key) { return glfwGetKey(w, key) == GLFW_PRESS; };
        const bool alt = down(GLFW_KEY_LEFT_ALT) || down(GLFW_KEY_RIGHT_ALT);
        const bool ctrl = down(GLFW_KEY_LEFT_CONTROL) || down(GLFW_KEY_RIGHT_CONTROL);
        const bool shift = down(GLFW_KEY_LEFT_SHIFT) || down(GLFW_KEY_RIGHT_SHIFT);
        if (alt && down(GLFW_KEY_F4)) glfwSetWindowShouldClose(w, 1);
        // A cabinet's quit needs the chord held for 35 passes, so a brushed key never quits.
        if (ctrl && shift && down(GLFW_KEY_Q)) {
            if (++quitHold > 34) glfwSetWindowShouldClose(w, 1);
        } else {
            quitHold = 0;
        }
        const bool f10 = down(GLFW_KEY_F10);
        if (f10 && !f10Prev) {
            a.adaptiveZoom = !a.adaptiveZoom;
            a.config.autozoom = a.adaptiveZoom;
            std::fprintf(stderr, "[kiosk] adaptive zoom %s\n", a.adaptiveZoom ? "ON" : "OFF");
        }
        f10Prev = f10;
    }
    const bool f11 = glfwGetKey(w, GLFW_KEY_F11) == GLFW_PRESS;
    // Comparing with the last pass makes a held key toggle once.
    if (f11 && !f11Prev) {
        a.kbdJoystick = !a.kbdJoystick;
        std::fprintf(stderr, "[joystick] keyboard emulation %s (port %d)\n", a.kbdJoystick ? "ON" : "OFF",
                     a.kbdJoyPort);
    }
    f11Prev = f11;
}

