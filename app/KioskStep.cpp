// The kiosk branch of a pass: the menu's buttons read from the pads and keys, its input step, the
// choices carried out, and the menu drawn; the typed key's release before the frames.
#include <GLFW/glfw3.h>

#include <cmath>

#include "app/App.h"
#include "app/FramePacing.h"
#include "app/JoyMap.h"

namespace {

KioskButtons readButtons(const App& a, stjoy::Input& in, const int assigned[stjoy::kSlots]) {
    KioskButtons b;
    b.open = in.keyDown(GLFW_KEY_F9);
    b.select = in.keyDown(GLFW_KEY_F12);
    b.ok = in.keyDown(GLFW_KEY_ENTER);
    b.cancel = in.keyDown(GLFW_KEY_ESCAPE);
    b.up = in.keyDown(GLFW_KEY_UP);
    b.down = in.keyDown(GLFW_KEY_DOWN);
    b.left = in.keyDown(GLFW_KEY_LEFT);
    b.right = in.keyDown(GLFW_KEY_RIGHT);
    b.l1 = in.keyDown(GLFW_KEY_PAGE_UP);
    b.r1 = in.keyDown(GLFW_KEY_PAGE_DOWN);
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

    const std::string driveA = a.machine->fdc.drives[0].path;
    KioskActions act;
    kioskMenuStep(a, edges, readButtons(a, in, assigned), varko::steadyNowNs(), a.disksDir, driveA, int(pads.size()),
                  act);

    if (act.romDirsChanged) {
        a.config.kioskRomDirs = a.kioskRomDirs;
        saveForced(a);
    }
    if (act.refused) {
        a.statusText = kKioskRefusedText;
        a.statusFrames = kKioskRefusedFrames;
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
