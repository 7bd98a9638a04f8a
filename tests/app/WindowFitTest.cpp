// The windows a user meets, drawn without a display at the sizes they get: the tool windows of the
// default layout at the desktop window's first-start size, and the kiosk launcher's pages full
// screen. No item may run past the visible part of its window (where a page scrolls sideways, its
// texts wrap at the visible edge), and the configuration's page list shows whole.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/DockLayout.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/NoFontsHere.h"
#include "ui/ConfigWindow.h"
#include "ui/DebugWindows.h"
#include "ui/KioskMenu.h"

namespace {

// A UI context with the program's own text font and, as in a tree without the icon font, icons
// that take no room.
struct FontContext {
    FontContext(float width, float height) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        // Lines drawn without the font texture: only glyphs sample it.
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        const varko_test::NoFontsHere none;
        App fonts;
        fonts.programDir = none.programDir;
        testing::internal::CaptureStderr();
        loadFonts(fonts);
        testing::internal::GetCapturedStderr();
        HeadlessImGui::withoutRenderer();
    }
    ~FontContext() { ImGui::DestroyContext(); }
};

// The windows of the pass just drawn that show a text running past their visible part: a glyph
// drawn beyond the window's clipping edge (the rest of such a text is not drawn at all). For the
// windows named in `whole` (a title, or a child's own name), items running past the bottom too.
std::vector<std::string> overruns(std::initializer_list<const char*> whole = {}) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<std::string> out;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || w->Hidden || (w->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup))) continue;
        const ImDrawList* dl = w->DrawList;
        float excess = 0.0f;
        for (const ImDrawCmd& c : dl->CmdBuffer)
            for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount; ++i) {
                const ImDrawVert& v = dl->VtxBuffer[int(c.VtxOffset + dl->IdxBuffer[int(i)])];
                if (v.uv.x == white.x && v.uv.y == white.y) continue;   // a shape, not a glyph
                excess = std::max(excess, v.pos.x - c.ClipRect.z);
            }
        if (excess > 1.0f) out.push_back(std::string(w->Name) + " by " + std::to_string(int(excess)) + " px");
        const std::string n = w->Name;
        for (const char* name : whole) {
            const bool named = n == name || n.find(std::string("/") + name + "_") != std::string::npos;
            const float bottom = w->InnerRect.Max.y - w->WindowPadding.y + 1.0f;
            if (named && w->DC.CursorMaxPos.y > bottom)
                out.push_back(n + " below by " + std::to_string(int(w->DC.CursorMaxPos.y - bottom)) + " px");
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A shell on an ST in the dock layout, as at a first start; nothing of the tester's settings is
// written.
void dockedShell(App& a) {
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    a.ikbd = &a.machine->ikbd;
    a.runFrames = true;
    a.programDir = std::filesystem::temp_directory_path().string();
    setDockingEnabled(true);
    a.dock = true;
}

ImRect rectOf(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
}

}  // namespace

namespace {
// A docked shell's passes as the program runs them, with a screen window of the picture's shape
// (width over height, 832 x 400 for colour, 640 x 400 for monochrome) and the tool windows.
struct DockedRun {
    App a;
    ConfigUi cfgUi;
    static inline float aspect = 832.0f / 400.0f;
    DockedRun() {
        dockedShell(a);
        registerWindowSettings(a);
    }
    void pass() {
        ImGui::NewFrame();
        PassRequests rq;
        drawDesktopChrome(a, rq);
        renderDockSpace(a, true);
        // The picture's shape with its title and hint rows, as the screen view keeps it.
        ImGui::SetNextWindowSizeConstraints(ImVec2(160, 120), ImVec2(FLT_MAX, FLT_MAX), [](ImGuiSizeCallbackData* d) {
            d->DesiredSize.y = d->DesiredSize.x / aspect + 34.0f;
        });
        ImGui::Begin("Atari ST Screen");
        ImGui::End();
        refreshConfigUi(a, cfgUi);
        drawConfigWindows(a, cfgUi, rq);
        drawHexViewer(&a.showHex, a.machine->bus);
        drawCpuState(&a.showCpu, a.machine->cpu, rq.reset, false);
        if (a.showDebugger)
            drawDebugger({a.showDebugger, a.debugPaused, a.stepInstruction, a.stepFrame, a.symbols}, *a.machine);
        ImGui::Render();
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }
    void toggleDebugger() {
        PassRequests menu;
        chromeAct(a, ChromeItem::WinDebugger, menu);
    }
};

const char* const kToolWindows[] = {"Atari ST Screen", "\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies",
                                    "CPU 68000", "Memory (hex)", "\xEF\x86\x88 Debugger"};

// A window that shows: open, and the tab in front where it is docked with others.
bool showing(const ImGuiWindow* w) { return w && w->Active && !(w->DockIsActive && !w->DockTabIsVisible); }

// The open windows that lie over another, one line each.
std::string overlaps() {
    std::string out;
    for (std::size_t i = 0; i < std::size(kToolWindows); ++i)
        for (std::size_t j = i + 1; j < std::size(kToolWindows); ++j) {
            const ImGuiWindow* wi = ImGui::FindWindowByName(kToolWindows[i]);
            const ImGuiWindow* wj = ImGui::FindWindowByName(kToolWindows[j]);
            if (!showing(wi) || !showing(wj)) continue;
            ImRect both = rectOf(kToolWindows[i]);
            both.ClipWithFull(rectOf(kToolWindows[j]));
            if (both.GetWidth() > 0.5f && both.GetHeight() > 0.5f)
                out += std::string(kToolWindows[i]) + " over " + kToolWindows[j] + "\n";
        }
    return out;
}

// The screen window's rows that its picture has: all but its title, hint line and padding.
float pictureRows() {
    const ImGuiStyle& st = ImGui::GetStyle();
    return rectOf("Atari ST Screen").GetHeight() - ImGui::GetFontSize() - 2.0f * st.FramePadding.y -
           2.0f * st.WindowPadding.y - ImGui::GetTextLineHeightWithSpacing();
}
}  // namespace

// The first start's windows at the desktop window's size: each page of the configuration shows
// its page list whole and its controls and texts inside the window, and so do the floppy, CPU
// and memory windows; the screen keeps 70 % of the width, less what the right column needs to
// show the memory window's rows whole, and no window lies over another.
TEST(WindowFit, DefaultLayoutGivesEachToolWindowRoomForItsContents) {
    FontContext ui(1280, 860);
    DockedRun run;
    for (int page = 0; page < varko::ui::kPageCount; ++page) {
        run.a.configPage = page;
        run.passes(4);
        const std::vector<std::string> over = overruns({"##cfgNav", "\xEF\x80\x93 Configuration", "CPU 68000"});
        EXPECT_EQ(joined(over), "") << "page " << page;
        // Nor does any control lie past the visible edge, where no glyph of it would show.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string(w->Name).find("/##cfgPage_") != std::string::npos) {
                EXPECT_LE(w->ScrollMax.x, 0.5f) << "page " << page << " scrolls sideways";
            }
    }
    EXPECT_EQ(overlaps(), "");
    // The main area's 70 %, or what the memory window's rows leave, less its half of the splitter;
    // never less than a low-resolution picture's 640 columns.
    const float screenWidth = rectOf("Atari ST Screen").GetWidth();
    EXPECT_GE(screenWidth, 1280.0f - std::max(1280.0f * 0.30f, hexViewerWidth()) - 2.0f);
    EXPECT_LE(screenWidth, 1280.0f * 0.70f + 2.0f);
    EXPECT_GE(screenWidth, 640.0f + 2.0f * ImGui::GetStyle().WindowPadding.x);
    setDockingEnabled(false);
}

// The launcher's six pages full screen at the two common monitor sizes, with long names where
// the lists show names: every row stays inside the menu.
TEST(WindowFit, KioskPagesFitTheScreen) {
    for (const ImVec2 size : {ImVec2(1280, 1024), ImVec2(1920, 1080)}) {
        FontContext ui(size.x, size.y);
        KioskState k;
        k.kioskMenuOpen = true;
        const std::string deep = "/home/player/collections/atari-st/games/compilations/european-demos-1989";
        k.kioskDisks = {deep + "/Dungeon Master (1987)(FTL)(Disk 1 of 2)[cr Medway Boys][a2].st", deep + "/b.st"};
        k.kioskRomDirs = {deep, deep + "/more"};
        k.kioskBrowseDir = deep;
        k.kioskShortcuts = {"/", "/home/player", "/media/player/USB-STICK-WITH-A-LONG-LABEL"};
        k.kioskShortcutLabels = {"\xEF\x88\xB3 / (filesystem root)",
                                 "\xEF\x81\xBC Home  (/home/player-with-a-long-login-name/on-a-network-share)",
                                 "\xEF\x82\xA0 USB-STICK-WITH-A-LONG-LABEL"};
        k.kioskBrowseEntries = {deep + "/a-sub-folder-with-a-rather-long-name-for-a-sub-folder"};
        KioskPad pad;
        pad.name = "Microsoft X-Box 360 pad (wired, through a USB hub)";
        for (int page = 0; page < 6; ++page) {
            k.kioskMenuState = page;
            for (int focus = 0; focus < 2; ++focus) {
                k.kioskMenuFocus = focus;
                k.kioskKeySel = 20;
                for (int i = 0; i < 3; ++i) {
                    ImGui::NewFrame();
                    drawKioskDiskMenu(k, {pad}, "disks", k.kioskDisks[0]);
                    ImGui::Render();
                }
                EXPECT_EQ(joined(overruns()), "") << "page " << page << " at " << size.x << "x" << size.y;
            }
        }
    }
}

// Without the icon font the CPU window's reset button and the debugger's remove buttons carry
// their names: the pointer well inside where the name is drawn is over the button.
TEST(WindowFit, WithoutTheIconFontTheDebugButtonsShowTheirNames) {
    FontContext ui(1280, 860);
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    m.cpu.setBreakpoint(0xFC0000);
    bool cpuOpen = true, debugOpen = true, paused = false, step = false, frame = false, reset = false;
    SymbolTable symbols;
    auto pass = [&](ImVec2 mouse) {
        ImGui::GetIO().MousePos = mouse;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        drawCpuState(&cpuOpen, m.cpu, reset, false);
        ImGui::SetNextWindowPos(ImVec2(500, 0));
        drawDebugger({debugOpen, paused, step, frame, symbols}, m);
        ImGui::Render();
    };
    auto tooltipShown = [] {
        const ImGuiWindow* t = ImGui::FindWindowByName("##Tooltip_00");
        return t && t->Active;
    };
    pass(ImVec2(-100, -100));
    const ImGuiWindow* cpu = ImGui::FindWindowByName("CPU 68000");
    ASSERT_TRUE(cpu);
    const ImVec2 resetAt(cpu->Pos.x + cpu->WindowPadding.x + 40.0f,
                         cpu->Pos.y + cpu->TitleBarHeight + cpu->WindowPadding.y + 4.0f);
    pass(resetAt);
    pass(resetAt);
    EXPECT_TRUE(tooltipShown()) << "reset";

    const ImGuiWindow* list = nullptr;
    ImGuiWindow* fields = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string name = w->Name;
        if (name.find("##bplist") != std::string::npos) list = w;
        else if (name.find("##dbgtools") != std::string::npos && name.find("list") == std::string::npos) fields = w;
    }
    ASSERT_TRUE(list && fields);
    // The breakpoint list lies in the fields' scrolling region above the listing: scrolled into view.
    ImGui::SetScrollY(fields, list->Pos.y - fields->Pos.y + fields->Scroll.y);
    pass(ImVec2(-100, -100));
    pass(ImVec2(-100, -100));
    const ImVec2 removeAt(list->Pos.x + list->WindowPadding.x + 30.0f, list->Pos.y + list->WindowPadding.y + 4.0f);
    pass(removeAt);
    pass(removeAt);
    EXPECT_TRUE(tooltipShown()) << "remove";
}


// The debugger opened from the Windows menu, at the desktop window's first-start size, at
// 1280 x 1024 and at full HD: docked in the main area's bottom, it lies under the screen's picture
// and over none of the other windows, the picture keeps its 400 rows at 1:1 at least, and the
// listing shows what that area leaves: at least 5 lines with the PC's among them, 9 at full HD.
TEST(WindowFit, DebuggerUnderTheScreenShowsItsListing) {
    struct Case {
        float w, h;
        int lines;
    };
    for (const Case c : {Case{1280, 860, 5}, Case{1280, 1024, 7}, Case{1920, 1080, 9}}) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        FontContext ui(c.w, c.h);
        DockedRun run;
        run.a.debugPaused = true;
        run.passes(3);
        run.toggleDebugger();
        ASSERT_TRUE(run.a.showDebugger);
        run.passes(4);
        const ImRect screen = rectOf("Atari ST Screen"), dbg = rectOf("\xEF\x86\x88 Debugger");
        EXPECT_GE(debuggerListingShown(), c.lines);
        EXPECT_GE(dbg.Min.y, screen.Max.y - 0.5f);
        EXPECT_LE(dbg.Max.y, c.h + 0.5f);
        EXPECT_GE(pictureRows(), 400.0f - 0.5f);
        EXPECT_EQ(overlaps(), "");
        // Nor does the debugger's text run past its edge.
        EXPECT_EQ(joined(overruns({"\xEF\x86\x88 Debugger"})), "");
        setDockingEnabled(false);
    }
}
