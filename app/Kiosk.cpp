// Kiosk mode: the switch from and to the desktop and the full-window picture.
#include "app/Kiosk.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/DockLayout.h"
#include "app/FramePacing.h"
#include "ui/KeyboardWindow.h"

// Switches both ways around one snapshot: the machine's state is saved first, the window and input
// modes change, and the state is loaded back at the end. Without a machine the snapshot stays
// empty and the restore is skipped.
void App::switchKioskMode(bool toKiosk) {
    // The on-screen keyboard lets go of its keys, also when the mode stays.
    if (machine) keyboardWindowReleaseAll(machine->ikbd);
    if (toKiosk == kiosk) return;
    std::vector<u8> state;
    if (machine) machine->saveState(state);
    GLFWwindow* w = window;
    if (toKiosk) {
        // The desktop's settings and layout are stored while the kiosk flag is still false, before
        // anything of the kiosk is applied.
        copyRunIntoSettings(*this);
        config.dock = dock;
        saveConfig(*this, programDir, config, machine.get(), false);
        if (!startedInKiosk) kioskConfig = config;
        saveLayoutFile(*this);
        if (w) {
            // Read before the window goes full screen, since afterwards GLFW would report the
            // monitor's rectangle. These values bring the window back on return.
            glfwGetWindowPos(w, &desktopX, &desktopY);
            glfwGetWindowSize(w, &desktopWidth, &desktopHeight);
            desktopRectValid = true;
        }
        kiosk = true;
        if (w) {
            int count = 0;
            GLFWmonitor** list = glfwGetMonitors(&count);
            // A monitor index outside the current list, as after unplugging a screen, falls back
            // to the primary monitor.
            GLFWmonitor* mon = list && kioskMonitor >= 0 && kioskMonitor < count ? list[kioskMonitor]
                                                                                : glfwGetPrimaryMonitor();
            // Keeps the full-screen window from being minimised when it loses the focus.
            glfwSetWindowAttrib(w, GLFW_AUTO_ICONIFY, GLFW_FALSE);
            if (const GLFWvidmode* mode = mon ? glfwGetVideoMode(mon) : nullptr)
                glfwSetWindowMonitor(w, mon, 0, 0, mode->width, mode->height, mode->refreshRate);
            else if (mon)
                glfwSetWindowMonitor(w, mon, 0, 0, desktopWidth, desktopHeight, GLFW_DONT_CARE);
            else
                glfwSetWindowMonitor(w, nullptr, 0, 0, desktopWidth, desktopHeight, GLFW_DONT_CARE);
            // GLFW applies raw motion only while the cursor is disabled, so the two modes are set
            // together.
            glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
            if (glfwRawMouseMotionSupported()) glfwSetInputMode(w, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
        }
        mouseCaptured = true;
        // The user's own choice is kept here, because the kiosk forces the keyboard joystick on.
        // Leaving puts it back.
        kbdJoystickBeforeKiosk = kbdJoystick;
        kbdJoystick = true;
    } else {
        kiosk = false;
        kioskMenuOpen = false;
        kioskMenuState = 0;
        kioskMenuFocus = 0;
        // No desktop rectangle has been recorded, so the window is centred in the monitor's work
        // area: 1280 wide in 1920 gives x = 320. The monitor is asked for before the window leaves
        // it below.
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
    // The frame clock restarts from now, so the time the switch took is not owed as late frames.
    nextFrame = varko::steadyNowNs();
    if (w) glfwGetCursorPos(w, &cursorX, &cursorY);
    showStatus(*this, toKiosk ? "\xEF\x84\x88 Kiosk mode (F8 to go back)" : "\xEF\x84\x88 Desktop mode (F8 for the kiosk)");
    std::fprintf(stderr, "[kiosk] switched \xE2\x86\x92 %s\n", toKiosk ? "KIOSK" : "DESKTOP");
}

namespace {
// Rounds halves away from zero, -2.5 to -3, so negative offsets are treated like positive ones.
int nearest(double x) { return int(std::lround(x)); }
}  // namespace

// Scales the picture so that the band of height lines from top, and up to width columns, fits the
// window. What lies outside the band may fall past the window's edges.
void drawStKiosk(App& a, GlScreen& screen, int vw, int vh, int top, int height, int width) {
    const int w = screen.width, h = screen.height;
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0 || height <= 0) return;
    // Doubles the coarse axes so that every ST mode gets the same shape: 320x200, 640x200 and
    // 640x400 all count as 640x400.
    const double xs = w <= 480 ? 2.0 : 1.0, ys = h <= 300 ? 2.0 : 1.0;
    const int cw = std::min(width, w);
    // The tighter axis decides. For 320x200 in a 1920x1080 window, 1920/640 = 3 and 1080/400 =
    // 2.7, so zoom is 2.7. The cw test keeps a width of 0 from dividing by zero.
    const double zoom = std::min(double(vw) / (cw < 2 ? xs : double(cw) * xs), double(vh) / (double(height) * ys));
    const double fullW = double(w) * xs * zoom, fullH = double(h) * ys * zoom;
    const unsigned tex = crtApply(a, screen, std::max(1, nearest(fullW)), std::max(1, nearest(fullH)));
    const int x = nearest(0.5 * (vw - fullW));
    const int y = nearest(0.5 * vh - fullH * (1.0 - (double(top) + 0.5 * double(height)) / double(h)));
    glViewport(x, y, nearest(fullW), nearest(fullH));
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // The lower corners take v = 1 and the upper ones v = 0, which puts the texture's first row at
    // the top.
    glTexCoord2f(0, 1), glVertex2f(-1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, 1);
    glTexCoord2f(0, 0), glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
