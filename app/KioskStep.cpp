// The kiosk branch of a pass: the menu's buttons read from the pads and keys, its input step, the
// choices carried out, and the menu drawn; the typed key's release before the frames.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "app/App.h"
#include "app/FramePacing.h"
#include "app/JoyMap.h"

namespace {

// The launcher's keys, each with the input it stands for.
struct LauncherKey {
    int key;
    bool KioskButtons::*input;
};
constexpr LauncherKey kLauncherKeys[] = {
    {GLFW_KEY_F9, &KioskButtons::open},     {GLFW_KEY_F12, &KioskButtons::select},
    {GLFW_KEY_ENTER, &KioskButtons::ok},    {GLFW_KEY_ESCAPE, &KioskButtons::cancel},
    {GLFW_KEY_UP, &KioskButtons::up},       {GLFW_KEY_DOWN, &KioskButtons::down},
    {GLFW_KEY_LEFT, &KioskButtons::left},   {GLFW_KEY_RIGHT, &KioskButtons::right},
    {GLFW_KEY_PAGE_UP, &KioskButtons::l1},  {GLFW_KEY_PAGE_DOWN, &KioskButtons::r1},
};

// The inputs held on the keys, as the events left them.
KioskButtons keyButtons(const bool held[std::size(kLauncherKeys)]) {
    KioskButtons b;
    for (std::size_t i = 0; i < std::size(kLauncherKeys); ++i) b.*kLauncherKeys[i].input = held[i];
    return b;
}

KioskButtons merged(KioskButtons a, const KioskButtons& b) {
    for (const LauncherKey& k : kLauncherKeys) a.*k.input = a.*k.input || b.*k.input;
    return a;
}

// The pads' buttons and sticks held in this pass.
KioskButtons padButtons(const App& a, stjoy::Input& in, const int assigned[stjoy::kSlots]) {
    KioskButtons b;
    const bool everyPad = a.kioskMenuOpen && a.kioskMenuState == 5;
    bool ySeen = false, xSeen = false;
    for (int id = 0; id < stjoy::kSlots; ++id) {
        GLFWgamepadstate g;
        if (!in.present(id) || !in.gamepad(id, g)) continue;
        const auto held = [&g](int button) { return g.buttons[button] == GLFW_PRESS; };
        b.open |= held(GLFW_GAMEPAD_BUTTON_START);
        b.select |= held(GLFW_GAMEPAD_BUTTON_BACK);
        b.ok |= held(GLFW_GAMEPAD_BUTTON_A);
        b.cancel |= held(GLFW_GAMEPAD_BUTTON_B);
        b.up |= held(GLFW_GAMEPAD_BUTTON_DPAD_UP);
        b.down |= held(GLFW_GAMEPAD_BUTTON_DPAD_DOWN);
        b.left |= held(GLFW_GAMEPAD_BUTTON_DPAD_LEFT);
        b.right |= held(GLFW_GAMEPAD_BUTTON_DPAD_RIGHT);
        b.l1 |= held(GLFW_GAMEPAD_BUTTON_LEFT_BUMPER);
        b.r1 |= held(GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER);
        // Per axis the first pad that moves it beyond the dead zone decides alone.
        if (!everyPad && assigned[id] < 0) continue;
        const float x = g.axes[GLFW_GAMEPAD_AXIS_LEFT_X], y = g.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
        if (!ySeen && std::fabs(y) > a.joyDeadzone) {
            ySeen = true;
            b.up |= y < -0.5f;
            b.down |= y > 0.5f;
        }
        if (!xSeen && std::fabs(x) > a.joyDeadzone) {
            xSeen = true;
            b.left |= x < -0.5f;
            b.right |= x > 0.5f;
        }
    }
    return b;
}

void saveForced(App& a) { saveConfig(a, a.programDir, a.config, a.machine.get(), true); }

}  // namespace

void kioskReleaseTypedKey(App& a) {
    int scancode = -1;
    bool mouseUp = false;
    if (!kioskReleaseStep(a, scancode, mouseUp) || !a.ikbd) return;
    if (scancode >= 0) a.ikbd->keyEvent(u8(scancode), false);
    if (mouseUp) sendMouse(*a.ikbd, 0, 0, false, false);
}

void kioskPass(App& a, stjoy::Input& in, PassRequests& rq) {
    static KioskEdges edges;
    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    int assigned[stjoy::kSlots];
    stjoy::assignPorts(in, roles, a.joyAutoAssign, assigned);

    std::vector<KioskPad> pads;
    std::vector<int> padIds;
    for (int id = 0; id < stjoy::kSlots; ++id) {
        if (!in.present(id)) continue;
        KioskPad p;
        p.id = id;
        p.name = in.name(id);
        p.role = roles[id];
        p.port = p.role == 2 ? -1 : assigned[id];
        pads.push_back(p);
        padIds.push_back(id);
    }

    const std::string driveA = a.machine->floppyPath(0);
    // Keys come from their events: a tap shorter than a pass, or a release and a press again
    // within one, is stepped through one event at a time, each with the pads' state of the pass.
    // A key without events is as the keyboard holds it now.
    const KioskButtons padsHeld = padButtons(a, in, assigned);
    const std::vector<stjoy::KeyEvent> events = in.takeKeyEvents();
    bool keyHeld[std::size(kLauncherKeys)];
    for (std::size_t i = 0; i < std::size(kLauncherKeys); ++i) {
        const auto first = std::find_if(events.begin(), events.end(),
                                        [&](const stjoy::KeyEvent& e) { return e.key == kLauncherKeys[i].key; });
        keyHeld[i] = first == events.end() ? in.keyDown(kLauncherKeys[i].key) : !first->press;
    }
    const long long now = varko::steadyNowNs();
    KioskActions act;
    const auto step = [&] {
        kioskMenuStep(a, edges, merged(padsHeld, keyButtons(keyHeld)), now, a.disksDir, driveA, int(pads.size()), act);
    };
    bool stepped = false;
    for (const stjoy::KeyEvent& e : events) {
        for (std::size_t i = 0; i < std::size(kLauncherKeys); ++i) {
            if (kLauncherKeys[i].key != e.key || keyHeld[i] == e.press) continue;
            keyHeld[i] = e.press;
            step();
            stepped = true;
        }
    }
    if (!stepped) step();

    if (act.romDirsChanged) {
        a.config.kioskRomDirs = a.kioskRomDirs;
        saveForced(a);
    }
    if (act.refused) {
        showFailure(a, kKioskRefusedText, kKioskRefusedFrames);
    }
    if (act.joyCycleRow >= 0) {
        const std::string guid = in.guid(padIds[std::size_t(act.joyCycleRow)]);
        if (!guid.empty()) {
            // automatic -> port 1 -> port 0 -> not used -> automatic
            const auto it = a.joyRoles.find(guid);
            const int role = it == a.joyRoles.end() ? -1 : it->second;
            if (role == 2) a.joyRoles.erase(guid);
            else a.joyRoles[guid] = int8_t(role == 1 ? 0 : role == 0 ? 2 : 1);
            a.config.joymap = joymapSerialize(a);
            saveForced(a);
        }
    }
    if (act.keyPress >= 0 && a.ikbd) a.ikbd->keyEvent(u8(act.keyPress), true);
    if (act.clickButton && a.ikbd) sendMouse(*a.ikbd, 0, 0, act.clickButton == 1, act.clickButton == 2);
    if (!act.diskA.empty()) rq.diskA = act.diskA;
    if (act.coldReset) rq.hardReset = true;
    if (act.pendingKioskSwitch) a.pendingKioskSwitch = act.pendingKioskSwitch;
    if (act.quit && a.window) glfwSetWindowShouldClose(a.window, GLFW_TRUE);

    if (a.kioskMenuOpen) {
        for (KioskPad& p : pads) p.active = stjoy::readStick(in, p.id, a.joyDeadzone) != 0;
        drawKioskDiskMenu(a, pads, a.disksDir, driveA);
    }
}
