#include "app/DockLayout.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "config/HostFile.h"
#include "ui/DebugWindows.h"

namespace {

bool s_dockingEnabled = false;
// Placements of the default layout still waiting for their window to appear.
struct Pending {
    ImRect rect;
    bool belowScreen;
};
std::map<std::string, Pending> s_pending;
constexpr const char* kScreenTitle = "Atari ST Screen";
constexpr const char* kDebuggerTitle = "\xEF\x86\x88 Debugger";
// The screen window's rows besides its picture (title bar and hint line): its height is its
// width over the picture's aspect plus these.
constexpr float kScreenRows = 34.0f;
// The least widths of the room beside a narrowed screen that the CPU and memory windows' lines need.
constexpr float kCpuWidth = 240.0f, kMemoryWidth = 460.0f;

// The default layout as it was last placed, followed while the screen stays where it was put: a
// picture of another shape (another video mode) or the debugger opening or closing places the
// windows again.
struct MainColumn {
    bool live = false;
    ImRect work;
    float aspect = 0.0f;
    bool debugger = false;
    ImVec2 screenPos;
    float screenWidth = 0.0f;
} s_main;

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
    // The layout shares the settings' folder, which the settings' save makes; a layout saved
    // first makes it too, and one whose folder cannot be made says so.
    const std::error_code folder = varko::hostfile::makeFolderOf(a.layoutFile);
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    const varko::hostfile::Replaced r = varko::hostfile::replaceWhole(a.layoutFile, text, size);
    if (r.result == varko::hostfile::Replace::Ok) {
        a.layoutErrorShown.clear();
        return true;
    }
    using varko::hostfile::Replace;
    const bool noFolder = varko::hostfile::folderNotMade(r, folder);
    std::string why = noFolder                             ? "its folder could not be made: " + folder.message()
                      : r.result == Replace::ReadOnly      ? "the file is read-only"
                      : r.result == Replace::NotRegular    ? "not a regular file"
                                                           : std::strerror(r.error ? r.error : EIO);
    std::error_code ec;
    why += noFolder                                    ? " \xE2\x80\x94 the window layout will not be kept this session"
           : std::filesystem::exists(a.layoutFile, ec) ? " \xE2\x80\x94 previous file kept"
                                                       : " \xE2\x80\x94 the window layout is not kept";
    if (why != a.layoutErrorShown)
        std::fprintf(stderr, "[main] layout NOT saved (%s): %s\n", a.layoutFile.c_str(), why.c_str());
    a.layoutErrorShown = why;
    showNotSaved(a, "Window layout", varko::hostfile::mendText(a.layoutFile, r, folder));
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
                                             const std::function<bool(const char*)>& shown, const DockSizes& sizes) {
    // The screen keeps the left 70 % of the width, its height set by its picture's shape within
    // the top 68 %; under it the CPU and memory windows sit side by side. The right column's upper
    // part is the configuration window's, tall enough for its whole page list, and the floppies
    // have the rest. With the debugger open the screen gives up height for the debugger's listing,
    // never below its picture at 1:1; the debugger takes the row under it, beside the CPU window,
    // and the CPU and memory windows move beside the narrower screen where there is room for them,
    // the memory window otherwise into the right column.
    const bool debugger = shown(kDebuggerTitle);
    const float rightW = w * 0.30f, mainW = w - rightW;
    const float mainTopH = h * 0.68f;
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
    float screenMaxH = mainTopH;
    if (debugger) screenMaxH = std::min(mainTopH, std::max(h - sizes.debuggerHeight, sizes.screenLeast));
    float screenW = mainW, screenH = screenMaxH;
    if (sizes.screenAspect > 0.0f) {
        screenW = std::clamp((screenMaxH - kScreenRows) * sizes.screenAspect, std::min(160.0f, mainW), mainW);
        screenH = screenW / sizes.screenAspect + kScreenRows;
    }
    p.push_back({kScreenTitle, x, y, screenW, screenH, false});
    const float bottomY = y + screenH, bottomH = std::max(0.0f, h - screenH);
    const float besideW = sizes.screenAspect > 0.0f ? mainW - screenW : 0.0f;
    const float cpuW = sizes.cpuWidth > 0.0f ? sizes.cpuWidth : kCpuWidth;
    const char* kCpu = "CPU 68000";
    const char* kMemory = "Memory (hex)";
    bool memoryRight = false;
    if (!debugger) {
        area({{kCpu, 0.4f}, {kMemory, 0.6f}}, x, bottomY, mainW, bottomH, true, true);
    } else if (besideW >= cpuW + kMemoryWidth) {
        area({{kCpu, cpuW}, {kMemory, besideW - cpuW}}, x + screenW, y, besideW, screenH, true, false);
        area({{kDebuggerTitle, 1.0f}}, x, bottomY, mainW, bottomH, true, true);
    } else if (besideW >= kMemoryWidth) {
        area({{kMemory, 1.0f}}, x + screenW, y, besideW, screenH, true, false);
        area({{kCpu, cpuW}, {kDebuggerTitle, mainW - cpuW}}, x, bottomY, mainW, bottomH, true, true);
    } else if (besideW >= cpuW) {
        area({{kCpu, 1.0f}}, x + screenW, y, besideW, screenH, true, false);
        area({{kDebuggerTitle, 1.0f}}, x, bottomY, mainW, bottomH, true, true);
        memoryRight = true;
    } else {
        area({{kCpu, cpuW}, {kDebuggerTitle, mainW - cpuW}}, x, bottomY, mainW, bottomH, true, true);
        memoryRight = true;
    }
    area({{"\xEF\x80\x93 Configuration", 1}}, rx, y, rightW, rightTopH, false, false);
    if (memoryRight)
        area({{"\xEF\x83\x87 Floppies", 1}, {kMemory, 1}, {"Joystick", 1}, {"CRT Effects", 1}}, rx, y + rightTopH, rightW,
             rightBottomH, false, false);
    else
        area({{"\xEF\x83\x87 Floppies", 1}, {"Joystick", 1}, {"CRT Effects", 1}}, rx, y + rightTopH, rightW,
             rightBottomH, false, false);
    return p;
}

namespace {

bool windowShown(const App& a, const char* name) {
    const std::string n = name;
    if (n == kDebuggerTitle) return a.showDebugger;
    if (n == "\xEF\x80\x93 Configuration") return a.showCfg;
    if (n == "\xEF\x83\x87 Floppies") return a.showFloppy;
    if (n == "CPU 68000") return a.showCpu;
    if (n == "Memory (hex)") return a.showHex;
    if (n == "Joystick") return a.showJoy;
    if (n == "CRT Effects") return a.showCrt;
    return true;
}

// The screen's picture shape as its window shows it, 0 before the window has been drawn.
float screenAspect() {
    const ImGuiWindow* screen = ImGui::FindWindowByName(kScreenTitle);
    if (!screen || screen->SizeFull.y <= kScreenRows + 1.0f) return 0.0f;
    return screen->SizeFull.x / (screen->SizeFull.y - kScreenRows);
}

// The screen window's rows besides its picture: its title bar, its hint line and its padding.
float screenChrome() {
    const ImGuiStyle& st = ImGui::GetStyle();
    return ImGui::GetFontSize() + 2.0f * st.FramePadding.y + 2.0f * st.WindowPadding.y +
           ImGui::GetTextLineHeightWithSpacing();
}

// The default layout's places over the work area.
void placeDefault(App& a, const ImRect& work) {
    const auto shown = [&a](const char* name) { return windowShown(a, name); };
    DockSizes sizes;
    sizes.screenAspect = screenAspect();
    // Before the screen has drawn a picture, the rows and columns every ST mode shows at 1:1.
    float pictureW = 0.0f, pictureH = 0.0f;
    stPictureSize(pictureW, pictureH);
    if (pictureW <= 0.0f || pictureH <= 0.0f) pictureW = 640.0f, pictureH = 400.0f;
    // A pixel more than the picture needs, for the rounding of the window's size.
    if (sizes.screenAspect > 0.0f)
        sizes.screenLeast = 1.0f + std::max(pictureH + screenChrome(), (pictureW + 2.0f * ImGui::GetStyle().WindowPadding.x) /
                                                                          sizes.screenAspect + kScreenRows);
    // Its widest register line: the digits of this font differ in width.
    float cpuText = ImGui::CalcTextSize("PC = 00000000    SR = 0000").x;
    for (const char digit : std::string_view("0123456789ABCDEF")) {
        const std::string hex(8, digit), line = "D0=" + hex + "   A0=" + hex;
        cpuText = std::max(cpuText, ImGui::CalcTextSize(line.c_str()).x);
    }
    sizes.cpuWidth = cpuText + 2.0f * ImGui::GetStyle().WindowPadding.x + 1.0f;
    sizes.debuggerHeight = debuggerWindowHeight(kDebuggerListingLines, work.GetWidth() * 0.70f - sizes.cpuWidth);
    for (const DockPlacement& d : defaultDockLayout(work.Min.x, work.Min.y, work.GetWidth(), work.GetHeight(), shown, sizes)) {
        s_pending[d.window] = {ImRect(d.x, d.y, d.x + d.w, d.y + d.h), d.belowScreen};
        if (std::strcmp(d.window, kScreenTitle) == 0) s_main.screenPos = ImVec2(d.x, d.y), s_main.screenWidth = d.w;
    }
    s_main.live = true;
    s_main.work = work;
    s_main.aspect = sizes.screenAspect;
    s_main.debugger = a.showDebugger;
}

// The work area as this pass has built it: the menu bar, toolbar and status bar of this very
// pass are already off it, also in the first pass, before the viewport's own rectangle knows them.
ImRect buildWorkRect() { return static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect(); }

// The screen's outer rectangle and its picture's shape in the last pass, and the room it was
// given: the rectangle the layout or the user last gave it.
ImRect s_screenSeen, s_screenRoom;
float s_screenAspect = 0.0f;

// While the screen stays where the layout put it, its column follows the picture's shape and the
// debugger's coming and going. A screen placed by the user (or by a layout of an earlier run)
// fits a picture of another shape into the room it was given, so it covers no window beside or
// under it.
void followMainColumn(App& a) {
    if (s_pending.count(kScreenTitle)) return;
    const ImGuiWindow* screen = ImGui::FindWindowByName(kScreenTitle);
    if (!screen) return;
    const float aspect = screenAspect();
    const ImRect now(screen->Pos, ImVec2(screen->Pos.x + screen->SizeFull.x, screen->Pos.y + screen->SizeFull.y));
    const bool first = s_screenAspect <= 0.0f;
    const bool reshaped = !first && aspect > 0.0f && std::abs(aspect - s_screenAspect) > 0.01f * aspect;
    // Its height follows its width by itself; a place or a width of its own is the user's choice.
    const bool moved = std::abs(now.Min.x - s_screenSeen.Min.x) > 1.0f || std::abs(now.Min.y - s_screenSeen.Min.y) > 1.0f ||
                       std::abs(now.GetWidth() - s_screenSeen.GetWidth()) > 1.0f;
    if (first || (!reshaped && moved)) s_screenRoom = now;
    s_screenSeen = now;
    s_screenAspect = aspect;
    if (s_main.live &&
        (std::abs(now.Min.x - s_main.screenPos.x) > 1.0f || std::abs(now.Min.y - s_main.screenPos.y) > 1.0f ||
         std::abs(now.GetWidth() - s_main.screenWidth) > 1.0f))
        s_main.live = false;   // moved or resized by the user: the layout is theirs now
    if (s_main.live) {
        if (std::abs(aspect - s_main.aspect) > 0.01f * aspect || a.showDebugger != s_main.debugger)
            placeDefault(a, s_main.work);
        return;
    }
    if (!reshaped) return;
    const ImRect room = s_screenRoom;
    const float width = std::clamp((room.GetHeight() - kScreenRows) * aspect, 160.0f, std::max(160.0f, room.GetWidth()));
    const ImVec2 size(width, width / aspect + kScreenRows);
    ImGui::SetWindowPos(kScreenTitle, room.Min, ImGuiCond_Always);
    ImGui::SetWindowSize(kScreenTitle, size, ImGuiCond_Always);
    s_screenSeen = ImRect(room.Min, ImVec2(room.Min.x + size.x, room.Min.y + size.y));
}

}  // namespace

void applyDockLayout(App& a) {
    if (a.dockSpaceId == 0) return;
    s_pending.clear();
    placeDefault(a, buildWorkRect());
}

namespace {

// A new UI context is a new run: what the layout followed in another one is forgotten.
bool s_restoredSettled = false;   // the run's restored layout has been looked at

void startRunIfNew() {
    static const ImGuiContext* s_context = nullptr;
    static int s_frame = 0;
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context != s_context || ImGui::GetFrameCount() < s_frame) {
        s_context = context;
        s_restoredSettled = false;
        s_main = MainColumn();
        s_pending.clear();
        s_screenSeen = s_screenRoom = ImRect();
        s_screenAspect = 0.0f;
    }
    s_frame = ImGui::GetFrameCount();
}

// A run's first passes: a layout restored from the file whose screen lies where the default layout
// puts it is taken as the default's, and placed again for the picture and the windows this run
// shows, as a live change would place it. A screen the user put elsewhere keeps its layout.
void adoptRestoredLayout(App& a) {
    if (s_restoredSettled) return;
    const ImGuiWindow* screen = ImGui::FindWindowByName(kScreenTitle);
    if (s_main.live || s_pending.count(kScreenTitle)) {
        s_restoredSettled = true;
        return;
    }
    if (!screen || screenAspect() <= 0.0f) return;   // not drawn yet
    s_restoredSettled = true;
    const ImRect work = buildWorkRect();
    if (std::abs(screen->Pos.x - work.Min.x) <= 1.0f && std::abs(screen->Pos.y - work.Min.y) <= 1.0f)
        placeDefault(a, work);
}

}  // namespace

void renderDockSpace(App& a, bool docked) {
    if (!s_dockingEnabled) return;
    a.dockSpaceId = ImGui::GetID("Varko_DockSpace");
    startRunIfNew();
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
    adoptRestoredLayout(a);
    followMainColumn(a);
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
        if (it->second.belowScreen && screenSettled)
            r.Min.y = std::min(screen->Pos.y + screen->SizeFull.y, r.Max.y - 4.0f * ImGui::GetFrameHeightWithSpacing());
        ImGui::SetWindowPos(it->first.c_str(), r.Min, ImGuiCond_Always);
        ImGui::SetWindowSize(it->first.c_str(), r.GetSize(), ImGuiCond_Always);
        if (it->second.belowScreen && !screenSettled) ++it;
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
