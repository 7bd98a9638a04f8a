// Kiosk mode: the switch from and to the desktop, the full-window picture and the menu's input.
#include "app/Kiosk.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/FramePacing.h"

void App::switchKioskMode(bool toKiosk) {
    // The on-screen keyboard lets go of its keys here once it exists.
    if (toKiosk == kiosk) return;
    std::vector<u8> state;
    if (machine) machine->saveState(state);
    GLFWwindow* w = window;
    if (toKiosk) {
        if (machine) {
            config.disk = machine->fdc.drives[0].path;
            config.cart = machine->bus.cartPath;
            config.mono = !machine->mfp.colorMonitor;
        }
        config.dock = dock;
        config.showHex = showHex, config.showCpu = showCpu, config.showJoy = showJoy;
        config.showKbd = showKbd, config.showCfg = showCfg, config.showFloppy = showFloppy;
        saveConfig(*this, programDir, config, machine.get(), false);
        if (!startedInKiosk) kioskConfig = config;
        if (ImGui::GetCurrentContext() && ImGui::GetIO().IniFilename)
            ImGui::SaveIniSettingsToDisk(ImGui::GetIO().IniFilename);
        if (w) {
            glfwGetWindowPos(w, &desktopX, &desktopY);
            glfwGetWindowSize(w, &desktopWidth, &desktopHeight);
            desktopRectValid = true;
        }
        kiosk = true;
        if (w) {
            int count = 0;
            GLFWmonitor** list = glfwGetMonitors(&count);
            GLFWmonitor* mon = list && kioskMonitor >= 0 && kioskMonitor < count ? list[kioskMonitor]
                                                                                : glfwGetPrimaryMonitor();
            glfwSetWindowAttrib(w, GLFW_AUTO_ICONIFY, GLFW_FALSE);
            if (const GLFWvidmode* mode = mon ? glfwGetVideoMode(mon) : nullptr)
                glfwSetWindowMonitor(w, mon, 0, 0, mode->width, mode->height, mode->refreshRate);
            else if (mon)
                glfwSetWindowMonitor(w, mon, 0, 0, desktopWidth, desktopHeight, GLFW_DONT_CARE);
            else
                glfwSetWindowMonitor(w, nullptr, 0, 0, desktopWidth, desktopHeight, GLFW_DONT_CARE);
            glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
            if (glfwRawMouseMotionSupported()) glfwSetInputMode(w, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
        }
        mouseCaptured = true;
        kbdJoystickBeforeKiosk = kbdJoystick;
        kbdJoystick = true;
    } else {
        kiosk = false;
        kioskMenuOpen = false;
        kioskMenuState = 0;
        kioskFocus = 0;
        if (w && !desktopRectValid) {
            GLFWmonitor* mon = glfwGetWindowMonitor(w);
            if (!mon) mon = glfwGetPrimaryMonitor();
            int x = 0, y = 0, ww = 0, wh = 0;
            if (mon) glfwGetMonitorWorkarea(mon, &x, &y, &ww, &wh);
            if (mon && ww > 0 && wh > 0) {
                desktopX = x + (ww - desktopWidth) / 2;
                desktopY = y + (wh - desktopHeight) / 2;
            }
        }
        desktopRectValid = true;
        if (w) {
            glfwSetWindowMonitor(w, nullptr, desktopX, desktopY, desktopWidth, desktopHeight, GLFW_DONT_CARE);
            glfwSetWindowAttrib(w, GLFW_AUTO_ICONIFY, GLFW_TRUE);
            if (glfwRawMouseMotionSupported()) glfwSetInputMode(w, GLFW_RAW_MOUSE_MOTION, GLFW_FALSE);
            glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        }
        mouseCaptured = false;
        kbdJoystick = kbdJoystickBeforeKiosk;
    }
    if (machine && !state.empty() && !machine->loadState(state.data(), state.size()))
        std::fprintf(stderr, "[kiosk] WARNING state restore failed \xE2\x80\x94 the machine carries on as is\n");
    nextFrame = varko::steadyNowNs();
    if (w) glfwGetCursorPos(w, &cursorX, &cursorY);
    statusText = toKiosk ? "\xEF\x84\x88 Kiosk mode (F8 to go back)" : "\xEF\x84\x88 Desktop mode (F8 for the kiosk)";
    statusFrames = 120;
    std::fprintf(stderr, "[kiosk] switched \xE2\x86\x92 %s\n", toKiosk ? "KIOSK" : "DESKTOP");
}

namespace {
int nearest(double x) { return int(std::lround(x)); }
}  // namespace

void drawStKiosk(App& a, GlScreen& screen, int vw, int vh, int top, int height, int width) {
    const int w = screen.width, h = screen.height;
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0 || height <= 0) return;
    const double xs = w <= 480 ? 2.0 : 1.0, ys = h <= 300 ? 2.0 : 1.0;
    const int cw = std::min(width, w);
    const double zoom = std::min(double(vw) / (cw < 2 ? xs : double(cw) * xs), double(vh) / (double(height) * ys));
    const double fullW = double(w) * xs * zoom, fullH = double(h) * ys * zoom;
    const unsigned tex = crtApply(a, screen, std::max(1, nearest(fullW)), std::max(1, nearest(fullH)));
    const int x = nearest(0.5 * (vw - fullW));
    const int y = nearest(0.5 * vh - fullH * (1.0 - (double(top) + 0.5 * double(height)) / double(h)));
    glViewport(x, y, nearest(fullW), nearest(fullH));
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1), glVertex2f(-1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, 1);
    glTexCoord2f(0, 0), glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

namespace {

struct MenuEdges {
    bool pOpen = false, pSelect = false, pOk = false, pCancel = false, pSwap = false, navHeld = false;
    int64_t navNext = 0;
};
MenuEdges s_edges;

constexpr int64_t kMs = 1'000'000;

struct Dirs {
    bool up = false, down = false, left = false, right = false, pageUp = false, pageDown = false;
    bool any() const { return up || down || left || right || pageUp || pageDown; }
};

// A button of the pads: any present pad with a gamepad mapping has it pressed.
bool padButton(stjoy::Input& in, int button, const bool* onlyPads = nullptr) {
    for (int id = 0; id < stjoy::kSlots; ++id) {
        if (!in.present(id) || (onlyPads && !onlyPads[id])) continue;
        GLFWgamepadstate st{};
        if (in.gamepad(id, st) && st.buttons[button] == GLFW_PRESS) return true;
    }
    return false;
}

Dirs readDirs(App& a, stjoy::Input& in, bool anyPad) {
    bool usable[stjoy::kSlots] = {};
    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    int assigned[stjoy::kSlots];
    stjoy::assignPorts(in, roles, a.joyAutoAssign, assigned);
    for (int id = 0; id < stjoy::kSlots; ++id) usable[id] = in.present(id) && (anyPad || assigned[id] >= 0);
    Dirs d;
    d.up = padButton(in, GLFW_GAMEPAD_BUTTON_DPAD_UP, usable) || in.keyDown(GLFW_KEY_UP);
    d.down = padButton(in, GLFW_GAMEPAD_BUTTON_DPAD_DOWN, usable) || in.keyDown(GLFW_KEY_DOWN);
    d.left = padButton(in, GLFW_GAMEPAD_BUTTON_DPAD_LEFT, usable) || in.keyDown(GLFW_KEY_LEFT);
    d.right = padButton(in, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, usable) || in.keyDown(GLFW_KEY_RIGHT);
    d.pageUp = padButton(in, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, usable) || in.keyDown(GLFW_KEY_PAGE_UP);
    d.pageDown = padButton(in, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, usable) || in.keyDown(GLFW_KEY_PAGE_DOWN);
    // The stick of the first usable pad pushed past the dead zone.
    for (int id = 0; id < stjoy::kSlots; ++id) {
        if (!usable[id]) continue;
        int n = 0;
        const float* ax = in.axes(id, n);
        if (!ax || n < 2 || (std::fabs(ax[0]) <= a.joyDeadzone && std::fabs(ax[1]) <= a.joyDeadzone)) continue;
        d.left = d.left || ax[0] < -0.5f, d.right = d.right || ax[0] > 0.5f;
        d.up = d.up || ax[1] < -0.5f, d.down = d.down || ax[1] > 0.5f;
        break;
    }
    return d;
}

int wrap(int v, int n) { return n <= 0 ? 0 : ((v % n) + n) % n; }

int presentPads(stjoy::Input& in) {
    int n = 0;
    for (int id = 0; id < stjoy::kSlots; ++id) n += in.present(id);
    return n;
}

void openMenu(App& a) {
    a.kioskMenuState = 0, a.kioskFocus = 0, a.kioskActionSel = 0;
    a.kioskMenuOpen = !a.kioskMenuOpen;
    if (!a.kioskMenuOpen) return;
    const std::string driveA = a.machine ? a.machine->fdc.drives[0].path : std::string();
    // The launcher's disk scan (dropping vanished ROM folders first) fills kioskDisks here.
    const auto it = std::find(a.kioskDisks.begin(), a.kioskDisks.end(), driveA);
    a.kioskDiskSel = it == a.kioskDisks.end() ? 0 : int(it - a.kioskDisks.begin());
}

void diskMenuAction(App& a, PassRequests& rq) {
    switch (a.kioskActionSel) {
    case 0: a.kioskMenuOpen = false, rq.hardReset = true; break;
    case 1: a.kioskMenuState = 1, a.kioskKeySel = 0; break;
    case 2: a.kioskMenuState = 5, a.kioskJoySel = 0; break;
    case 3: a.kioskRomDirSel = 0, a.kioskMenuState = 4; break;
    case 4: a.pendingKioskSwitch = 2, a.kioskMenuOpen = false; break;
    case 5: a.kioskMenuState = 2; break;
    default: break;
    }
}

// One navigation act on the open page.
void navigate(App& a, stjoy::Input& in, const Dirs& d) {
    const int step = d.up ? -1 : d.down ? 1 : 0;
    switch (a.kioskMenuState) {
    case 0:
        if (a.kioskFocus == 0) {
            const int n = int(a.kioskDisks.size());
            if (n == 0) break;
            if (step) a.kioskDiskSel = wrap(a.kioskDiskSel + step, n);
            if (d.pageUp) a.kioskDiskSel = std::max(0, a.kioskDiskSel - 10);
            if (d.pageDown) a.kioskDiskSel = std::min(n - 1, a.kioskDiskSel + 10);
        } else if (step) {
            a.kioskActionSel = wrap(a.kioskActionSel + step, kKioskActions);
        }
        break;
    case 4:
        if (step) a.kioskRomDirSel = wrap(a.kioskRomDirSel + step, int(a.kioskRomDirs.size()) + 1);
        break;
    case 5: {
        const int n = presentPads(in);
        if (n == 0) break;
        a.kioskJoySel = std::min(a.kioskJoySel, n - 1);
        if (step) a.kioskJoySel = wrap(a.kioskJoySel + step, n);
        break;
    }
    default: break;   // the key grid and the folder browser move in the launcher's windows
    }
}

// The pad behind the joystick page's selection: the n-th present one by id.
int selectedPad(stjoy::Input& in, int sel) {
    for (int id = 0; id < stjoy::kSlots; ++id)
        if (in.present(id) && sel-- == 0) return id;
    return -1;
}

void confirm(App& a, stjoy::Input& in, PassRequests& rq) {
    switch (a.kioskMenuState) {
    case 0:
        if (a.kioskFocus != 0) {
            diskMenuAction(a, rq);
        } else if (!a.kioskDisks.empty()) {
            rq.diskA = a.kioskDisks[size_t(std::clamp(a.kioskDiskSel, 0, int(a.kioskDisks.size()) - 1))];
        }
        break;
    case 2:
        if (a.window) glfwSetWindowShouldClose(a.window, 1);
        break;
    case 4:
        if (a.kioskRomDirSel < int(a.kioskRomDirs.size())) {
            a.kioskRomDirs.erase(a.kioskRomDirs.begin() + a.kioskRomDirSel);
            a.config.kioskRomDirs = a.kioskRomDirs;
            saveConfig(a, a.programDir, a.config, a.machine.get(), true);
            a.kioskDiskSel = 0;
            a.kioskRomDirSel = std::min(a.kioskRomDirSel, int(a.kioskRomDirs.size()));
        }
        // The add entry opens the launcher's folder browser on page 3.
        break;
    case 5: {
        const int id = selectedPad(in, a.kioskJoySel);
        const std::string guid = id < 0 ? std::string() : in.guid(id);
        if (guid.empty()) break;
        // Automatic (no entry) → port 1 → port 0 → not used → automatic.
        const auto it = a.joyRoles.find(guid);
        if (it == a.joyRoles.end() || it->second < 0) a.joyRoles[guid] = 1;
        else if (it->second == 1) it->second = 0;
        else if (it->second == 0) it->second = 2;
        else a.joyRoles.erase(it);
        a.config.joymap = joymapSerialize(a);
        saveConfig(a, a.programDir, a.config, a.machine.get(), true);
        break;
    }
    default: break;   // the key grid's press and the folder browser belong to the launcher's windows
    }
}

void back(App& a) {
    switch (a.kioskMenuState) {
    case 0:
    case 1: a.kioskMenuOpen = false; break;
    case 2: a.kioskMenuState = 0; break;
    case 3: a.kioskMenuState = 4; break;
    default: a.kioskMenuState = 0, a.kioskFocus = 1; break;
    }
}

}  // namespace

void kioskMenuInputReset() { s_edges = {}; }

void kioskMenuInput(App& a, stjoy::Input& in, int64_t now, PassRequests& rq) {
    MenuEdges& e = s_edges;
    const bool open = padButton(in, GLFW_GAMEPAD_BUTTON_START) || in.keyDown(GLFW_KEY_F9);
    if (open && !e.pOpen) openMenu(a);
    e.pOpen = open;
    const bool select = padButton(in, GLFW_GAMEPAD_BUTTON_BACK) || in.keyDown(GLFW_KEY_F12);
    if (select && !e.pSelect) {
        if (a.kioskMenuOpen && a.kioskMenuState == 1) {
            a.kioskMenuOpen = false;
        } else {
            a.kioskMenuOpen = true;
            a.kioskMenuState = 1;
            a.kioskKeySel = 0;
        }
    }
    e.pSelect = select;
    if (!a.kioskMenuOpen) return;

    const bool ok = padButton(in, GLFW_GAMEPAD_BUTTON_A) || in.keyDown(GLFW_KEY_ENTER);
    const bool cancel = padButton(in, GLFW_GAMEPAD_BUTTON_B) || in.keyDown(GLFW_KEY_ESCAPE);
    const Dirs d = readDirs(a, in, a.kioskMenuState == 5);
    const bool swap = d.left || d.right;
    // Left and right flip the disk menu's focus once per press, without the repeat.
    if (a.kioskMenuState == 0 && swap && !e.pSwap) a.kioskFocus = 1 - a.kioskFocus;
    e.pSwap = swap;
    Dirs moves = d;
    if (a.kioskMenuState == 0) moves.left = moves.right = false;
    if (!d.any()) {
        e.navHeld = false;
    } else if (!e.navHeld) {
        e.navHeld = true;
        e.navNext = now + 400 * kMs;
        navigate(a, in, moves);
    } else if (now >= e.navNext) {
        e.navNext = now + 150 * kMs;
        navigate(a, in, moves);
    }
    if (ok && !e.pOk) confirm(a, in, rq);
    if (cancel && !e.pCancel) back(a);
    e.pOk = ok, e.pCancel = cancel;
}
