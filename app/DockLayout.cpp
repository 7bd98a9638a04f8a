#include "app/DockLayout.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "config/HostFile.h"

namespace {

bool s_dockingEnabled = false;
// Placements of the default layout still waiting for their window to appear.
struct Pending {
    ImRect rect;
    bool belowScreen;
    bool overScreen;
};
std::map<std::string, Pending> s_pending;
constexpr const char* kScreenTitle = "Atari ST Screen";
constexpr float kDebuggerWidth = 480.0f;   // the debugger's own first width: its rows of fields fit

// The handler's user data is the App that registered it.
App& appOf(ImGuiSettingsHandler* h) { return *static_cast<App*>(h->UserData); }

void* winSettingsReadOpen(ImGuiContext*, ImGuiSettingsHandler* h, const char*) { return h->UserData; }

void winSettingsReadLine(ImGuiContext*, ImGuiSettingsHandler* h, void*, const char* line) {
    windowSettingsLine(appOf(h), line);
}

void winSettingsApplyAll(ImGuiContext*, ImGuiSettingsHandler* h) {
    App& a = appOf(h);
    if (!a.iniWindowSizeValid) return;
    a.desktopWidth = a.iniWindowWidth, a.desktopHeight = a.iniWindowHeight;
    if (!a.kiosk && a.window) glfwSetWindowSize(a.window, a.desktopWidth, a.desktopHeight);
}

void winSettingsWriteAll(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* buf) {
    App& a = appOf(h);
    if (!a.window) return;
    buf->append(windowSettingsText(a).c_str());
}

}  // namespace

void setDockingEnabled(bool on) { s_dockingEnabled = on; }
bool dockingEnabled() { return s_dockingEnabled; }

std::string windowSettingsText(App& a) {
    int w = a.desktopWidth, h = a.desktopHeight;
    // The desktop size is stored, not the full-screen size of kiosk mode.
    if (!a.kiosk && a.window) glfwGetWindowSize(a.window, &w, &h);
    char text[128];
    std::snprintf(text, sizeof text, "[%s][Window]\nSize=%d,%d\nDockSeeded=%d\n\n", "Varko", w, h, a.dockSeeded ? 1 : 0);
    return text;
}

void windowSettingsLine(App& a, const char* line) {
    int w = 0, h = 0, seeded = 0;
    if (std::sscanf(line, "Size=%d,%d", &w, &h) == 2 && w > 0 && h > 0) {
        a.iniWindowWidth = w, a.iniWindowHeight = h;
        a.iniWindowSizeValid = true;
    } else if (std::sscanf(line, "DockSeeded=%d", &seeded) == 1) {
        a.dockSeeded = seeded != 0;
    }
}

void loadLayoutFile(App& a) {
    if (a.layoutFile.empty()) return;
    varko::hostfile::Open opened;
    std::FILE* f = varko::hostfile::openRegular(a.layoutFile, opened);
    if (!f) return;
    // A layout is a few kilobytes; more than a few megabytes is not one.
    constexpr std::size_t kMaxLayout = std::size_t(4) << 20;
    std::string text(kMaxLayout + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    if (text.size() > kMaxLayout) {
        std::fprintf(stderr, "[main] layout file %s too large — not read\n", a.layoutFile.c_str());
        return;
    }
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

bool saveLayoutFile(App& a) {
    if (!ImGui::GetCurrentContext()) return false;
    ImGui::GetIO().WantSaveIniSettings = false;
    if (a.layoutFile.empty()) return false;
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    const varko::hostfile::Replaced r = varko::hostfile::replaceWhole(a.layoutFile, text, size);
    if (r.result == varko::hostfile::Replace::Ok) {
        a.layoutErrorShown.clear();
        return true;
    }
    const std::string why = r.result == varko::hostfile::Replace::ReadOnly     ? "the file is read-only"
                            : r.result == varko::hostfile::Replace::NotRegular ? "not a regular file"
                                                                               : std::strerror(r.error ? r.error : EIO);
    if (why != a.layoutErrorShown)
        std::fprintf(stderr, "[main] layout NOT saved (%s): %s — previous file kept\n", a.layoutFile.c_str(),
                     why.c_str());
    a.layoutErrorShown = why;
    return false;
}

void registerWindowSettings(App& a) {
    static ImGuiSettingsHandler handler;
    handler = ImGuiSettingsHandler();
    handler.TypeName = "Varko";
    handler.TypeHash = ImHashStr("Varko");
    handler.UserData = &a;
    handler.ReadOpenFn = winSettingsReadOpen;
    handler.ReadLineFn = winSettingsReadLine;
    handler.ApplyAllFn = winSettingsApplyAll;
    handler.WriteAllFn = winSettingsWriteAll;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
}

std::vector<DockPlacement> defaultDockLayout(float x, float y, float w, float h,
                                             const std::function<bool(const char*)>& shown) {
    // The screen keeps the left 70 % of the width and its height follows its picture, so the
    // right column is the one room whose size is known: the configuration window takes the
    // upper part of it, tall enough for its whole page list, and the floppies the rest. The
    // CPU and memory windows sit side by side under the screen. The debugger has a place of its
    // own over the right part of the screen, from its top to its bottom edge: the windows under
    // and beside the screen stay in view while it is open.
    const float rightW = w * 0.30f, mainW = w - rightW;
    const float mainBottomH = h * 0.32f, mainTopH = h - mainBottomH;
    const float rightTopH = h * 0.60f, rightBottomH = h - rightTopH;
    const float rx = x + mainW;
    std::vector<DockPlacement> p;
    // The windows of one area that are open share it, from top to bottom or, in a row, from left
    // to right by their weights; a closed one takes the whole area when it opens, over the
    // others, as a docked tab brought to the front would.
    struct Member {
        const char* name;
        float weight;
    };
    auto area = [&](std::initializer_list<Member> members, float ax, float ay, float aw, float ah, bool row,
                    bool belowScreen) {
        float open = 0.0f;
        for (const Member& m : members) open += shown(m.name) ? m.weight : 0.0f;
        float at = 0.0f;
        for (const Member& m : members) {
            if (!shown(m.name)) {
                p.push_back({m.name, ax, ay, aw, ah, belowScreen});
                continue;
            }
            const float part = m.weight / open;
            if (row) p.push_back({m.name, ax + aw * at, ay, aw * part, ah, belowScreen});
            else p.push_back({m.name, ax, ay + ah * at, aw, ah * part, belowScreen});
            at += part;
        }
    };
    area({{"Atari ST Screen", 1}}, x, y, mainW, mainTopH, false, false);
    area({{"CPU 68000", 0.4f}, {"Memory (hex)", 0.6f}}, x, y + mainTopH, mainW, mainBottomH, true, true);
    const float debuggerW = std::min(mainW, std::max(kDebuggerWidth, mainW * 0.5f));
    p.push_back({"\xEF\x86\x88 Debugger", x + mainW - debuggerW, y, debuggerW, mainTopH, false, true});
    area({{"\xEF\x80\x93 Configuration", 1}}, rx, y, rightW, rightTopH, false, false);
    area({{"\xEF\x83\x87 Floppies", 1}, {"Joystick", 1}, {"CRT Effects", 1}}, rx, y + rightTopH, rightW, rightBottomH,
         false, false);
    return p;
}

void applyDockLayout(App& a) {
    if (a.dockSpaceId == 0) return;
    // The work area as this pass has built it: the menu bar, toolbar and status bar of this very
    // pass are already off it, also in the first pass, before the viewport's own rectangle knows them.
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    const auto shown = [&a](const char* name) {
        const std::string n = name;
        if (n == "\xEF\x86\x88 Debugger") return a.showDebugger;
        if (n == "\xEF\x80\x93 Configuration") return a.showCfg;
        if (n == "\xEF\x83\x87 Floppies") return a.showFloppy;
        if (n == "CPU 68000") return a.showCpu;
        if (n == "Memory (hex)") return a.showHex;
        if (n == "Joystick") return a.showJoy;
        if (n == "CRT Effects") return a.showCrt;
        return true;
    };
    s_pending.clear();
    for (const DockPlacement& d : defaultDockLayout(work.Min.x, work.Min.y, work.GetWidth(), work.GetHeight(), shown))
        s_pending[d.window] = {ImRect(d.x, d.y, d.x + d.w, d.y + d.h), d.belowScreen, d.overScreen};
}

void renderDockSpace(App& a, bool docked) {
    if (!s_dockingEnabled) return;
    a.dockSpaceId = ImGui::GetID("Varko_DockSpace");
    if (!docked) return;
    if (!a.dockSeeded) {
        a.dockSeeded = true;
        a.dockResetRequest = true;
        ImGui::MarkIniSettingsDirty();
    }
    if (a.dockResetRequest) {
        a.dockResetRequest = false;
        applyDockLayout(a);
    }
    // Windows drawn in the previous pass take their places now; the others when they appear.
    // The screen's height follows its picture (its width sets it): the windows under it take
    // their area at once and, once the screen has been drawn at its place, start at its bottom.
    const ImGuiWindow* screen = ImGui::FindWindowByName(kScreenTitle);
    const bool screenSettled = screen && !s_pending.count(kScreenTitle);
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        if (!ImGui::FindWindowByName(it->first.c_str())) {
            ++it;
            continue;
        }
        ImRect r = it->second.rect;
        const bool followsScreen = it->second.belowScreen || it->second.overScreen;
        if (followsScreen && screenSettled) {
            const float screenBottom = screen->Pos.y + screen->SizeFull.y, rows = 4.0f * ImGui::GetFrameHeightWithSpacing();
            if (it->second.belowScreen) r.Min.y = std::min(screenBottom, r.Max.y - rows);
            else r.Max.y = std::max(screenBottom, r.Min.y + rows);
        }
        ImGui::SetWindowPos(it->first.c_str(), r.Min, ImGuiCond_Always);
        ImGui::SetWindowSize(it->first.c_str(), r.GetSize(), ImGuiCond_Always);
        if (followsScreen && !screenSettled) ++it;
        else it = s_pending.erase(it);
    }
}

bool beginSideBar(const char* name, bool top, float height) {
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    return ImGui::BeginViewportSideBar(name, ImGui::GetMainViewport(), top ? ImGuiDir_Up : ImGuiDir_Down, height,
                                       kFlags);
}

void endSideBar() { ImGui::End(); }
