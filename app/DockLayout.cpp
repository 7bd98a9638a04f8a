#include "app/DockLayout.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "config/HostFile.h"

namespace {

bool s_dockingEnabled = false;
// Placements of the default layout still waiting for their window to appear.
std::map<std::string, ImRect> s_pending;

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
    const std::string why = r.result == varko::hostfile::Replace::ReadOnly ? "the file is read-only"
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
    const float rightW = w * 0.30f, mainW = w - rightW;
    const float mainBottomH = h * 0.32f, mainTopH = h - mainBottomH;
    const float rightBottomH = h * 0.5f, rightTopH = h - rightBottomH;
    const float rx = x + mainW;
    std::vector<DockPlacement> p;
    // The windows of one area that are open share it from top to bottom; a closed one takes the
    // whole area when it opens, over the others, as a docked tab brought to the front would.
    auto area = [&](std::initializer_list<const char*> names, float ax, float ay, float aw, float ah) {
        int open = 0;
        for (const char* n : names) open += shown(n);
        int row = 0;
        for (const char* n : names) {
            if (!shown(n)) {
                p.push_back({n, ax, ay, aw, ah});
                continue;
            }
            const float part = ah / float(open);
            p.push_back({n, ax, ay + part * float(row++), aw, part});
        }
    };
    area({"Atari ST Screen"}, x, y, mainW, mainTopH);
    area({"\xEF\x86\x88 Debugger"}, x, y + mainTopH, mainW, mainBottomH);
    area({"\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies"}, rx, y, rightW, rightTopH);
    area({"CPU 68000", "Memory (hex)", "Joystick", "CRT Effects"}, rx, y + rightTopH, rightW, rightBottomH);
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
        s_pending[d.window] = ImRect(d.x, d.y, d.x + d.w, d.y + d.h);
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
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        if (!ImGui::FindWindowByName(it->first.c_str())) {
            ++it;
            continue;
        }
        ImGui::SetWindowPos(it->first.c_str(), it->second.Min, ImGuiCond_Always);
        ImGui::SetWindowSize(it->first.c_str(), it->second.GetSize(), ImGuiCond_Always);
        it = s_pending.erase(it);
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
