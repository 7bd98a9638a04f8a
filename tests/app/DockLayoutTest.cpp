// The layout file's own section and the dock layout, with a UI context but no window.
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/DockLayout.h"
#include "tests/DockedShell.h"
#include "tests/HeadlessImGui.h"
#include "ui/DebugWindows.h"

namespace {

constexpr const char* kScreen = "Atari ST Screen";
constexpr const char* kDebugger = "\xEF\x86\x88 Debugger";
constexpr const char* kConfig = "\xEF\x80\x93 Configuration";
constexpr const char* kFloppies = "\xEF\x83\x87 Floppies";

// A docked shell's passes over a UI context of the desktop window's size: the bars along the top
// and the bottom, the dock space, and the eight windows of the default layout.
struct DockRig {
    HeadlessImGui ui;
    App a;
    explicit DockRig(float width = 1280, float height = 860) : ui(width, height) {
        setDockingEnabled(true);
        registerWindowSettings(a);
    }
    void pass(bool docked = true) { varko_test::dockedShellPass(a, docked); }
    static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
    static ImRect rect(const char* name) {
        const ImGuiWindow* w = window(name);
        return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
    }
    std::string saved() { return ImGui::SaveIniSettingsToMemory(); }
};

// The layout file's text loaded through the program's own reader, in a folder of its own.
struct LayoutFile {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("varko-dock-" + std::to_string(::getpid()));
    LayoutFile() { std::filesystem::create_directories(dir); }
    ~LayoutFile() { std::filesystem::remove_all(dir); }
    void load(App& a, const std::string& text) {
        a.layoutFile = (dir / "imgui.ini").string();
        std::ofstream(a.layoutFile, std::ios::binary) << text;
        loadLayoutFile(a);
    }
};

// The right column's left edge: 30 % of the width, or less where a memory window's rows need more.
float rightColumnX(float width) { return width - std::max(width * 0.30f, hexViewerWidth()); }

// The layout file's text a docked run of the default layout leaves, without the program's section
// (written only with a host window).
std::string defaultLayoutText() {
    DockRig r;
    for (int i = 0; i < 3; ++i) r.pass();
    return r.saved();
}

// Every window of an area in the same dock node, and the areas where the table puts them.
void expectDefaultLayout(const DockRig&) {
    const ImRect screen = DockRig::rect(kScreen), debugger = DockRig::rect(kDebugger), cfg = DockRig::rect(kConfig);
    const ImRect cpu = DockRig::rect("CPU 68000");
    const float workTop = 30.0f, workH = 860.0f - 60.0f;
    for (const DockArea& area : kDefaultDockAreas)
        for (const char* name : area.windows)
            if (name) {
                const ImGuiWindow* w = DockRig::window(name);
                ASSERT_TRUE(w && w->DockIsActive) << name;
                EXPECT_EQ(w->DockNode, DockRig::window(area.windows[0])->DockNode) << name << " in " << area.name;
            }
    EXPECT_NEAR(screen.Min.x, 0.0f, 1.0f);
    EXPECT_NEAR(screen.Min.y, workTop, 1.0f);
    EXPECT_NEAR(screen.Max.x, rightColumnX(1280.0f), 4.0f);
    EXPECT_NEAR(screen.Max.y, workTop + workH * 0.68f, 4.0f);
    EXPECT_NEAR(debugger.Min.x, 0.0f, 1.0f);
    EXPECT_NEAR(debugger.Max.y, workTop + workH, 1.0f);
    EXPECT_NEAR(cfg.Min.x, rightColumnX(1280.0f), 4.0f);
    EXPECT_NEAR(cfg.Min.y, workTop, 1.0f);
    EXPECT_NEAR(cfg.Max.y, workTop + workH * 0.5f, 4.0f);
    EXPECT_NEAR(cpu.Min.y, workTop + workH * 0.5f, 4.0f);
    EXPECT_NEAR(cpu.Max.x, 1280.0f, 1.0f);
}

}  // namespace

// The section's lines: a width of 0 leaves the size alone, a seeded flag of 7 counts.
TEST(WindowSettings, SizeAndSeededLinesOfTheLayoutFile) {
    App a;
    windowSettingsLine(a, "Size=0,700");
    EXPECT_FALSE(a.iniWindowSizeValid);
    windowSettingsLine(a, "Size=1024,700");
    EXPECT_TRUE(a.iniWindowSizeValid);
    EXPECT_EQ(a.iniWindowWidth, 1024);
    EXPECT_EQ(a.iniWindowHeight, 700);
    windowSettingsLine(a, "DockSeeded=7");
    EXPECT_TRUE(a.dockSeeded);
    windowSettingsLine(a, "Collapsed=0");
    EXPECT_TRUE(a.dockSeeded);
    windowSettingsLine(a, "DockSeeded=0");
    EXPECT_FALSE(a.dockSeeded);
    // Without a window (as in kiosk mode) the stored desktop size is written.
    a.desktopWidth = 1280, a.desktopHeight = 860, a.dockSeeded = true;
    EXPECT_EQ(windowSettingsText(a), "[Varko][Window]\nSize=1280,860\nDockSeeded=1\n\n");
}

// Kiosk mode keeps the dock space alive and seeds nothing; the first docked pass seeds the default
// layout once, records it, and the eight windows sit in the four areas of the table from the next
// pass on. A window the user undocks stays where they put it until "Default layout" asks again.
TEST(DockLayout, FirstDockedPassSeedsTheDefaultLayoutOnce) {
    DockRig r;
    r.pass(false);
    EXPECT_FALSE(r.a.dockSeeded);
    EXPECT_NE(r.a.dockSpaceId, 0u);
    r.pass();
    EXPECT_TRUE(r.a.dockSeeded);
    EXPECT_FALSE(r.a.dockResetRequest);
    r.pass();
    r.pass();
    expectDefaultLayout(r);

    ImGui::DockContextQueueUndockWindow(ImGui::GetCurrentContext(), DockRig::window("Joystick"));
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_FALSE(DockRig::window("Joystick")->DockIsActive);
    r.a.dockResetRequest = true;
    for (int i = 0; i < 3; ++i) r.pass();
    expectDefaultLayout(r);
}

// The user's layout goes over a restart whole: a splitter moved and a window undocked are kept,
// and the layout is not seeded again.
TEST(DockLayout, UsersLayoutIsKeptOverARestart) {
    std::string text;
    float screenRight = 0.0f;
    {
        DockRig r;
        r.pass();
        r.pass();
        ImGuiDockNode* main = DockRig::window(kScreen)->DockNode->ParentNode->ParentNode;
        ASSERT_TRUE(main && main->ID == r.a.dockSpaceId);
        // The splitter between the main area and the right column, dragged to the left.
        main->ChildNodes[1]->SizeRef.x = main->ChildNodes[1]->Size.x = 500.0f;
        main->ChildNodes[0]->SizeRef.x = main->ChildNodes[0]->Size.x = 1280.0f - 500.0f - 2.0f;
        ImGui::DockContextQueueUndockWindow(ImGui::GetCurrentContext(), DockRig::window("Joystick"));
        for (int i = 0; i < 3; ++i) r.pass();
        screenRight = DockRig::rect(kScreen).Max.x;
        EXPECT_LT(screenRight, 800.0f);
        // The program's own section is written only with a host window.
        text = r.saved() + windowSettingsText(r.a);
    }
    DockRig r;
    LayoutFile file;
    file.load(r.a, text);
    EXPECT_TRUE(r.a.dockSeeded);
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_FALSE(r.a.dockResetRequest);
    EXPECT_NEAR(DockRig::rect(kScreen).Max.x, screenRight, 1.0f);
    EXPECT_FALSE(DockRig::window("Joystick")->DockIsActive);
    EXPECT_TRUE(DockRig::window(kConfig)->DockIsActive);
}

// A layout file of the build before docking says it was seeded but holds no dock space: its
// windows' places and the main window's size are read, and the default layout is seeded once.
TEST(DockLayout, FileWithoutADockSpaceGetsTheDefaultLayoutOnce) {
    DockRig r;
    LayoutFile file;
    file.load(r.a, "[Window][Atari ST Screen]\nPos=0,54\nSize=896,484\nCollapsed=0\n\n"
                   "[Window][CPU 68000]\nPos=0,538\nSize=358,287\nCollapsed=0\n\n"
                   "[Varko][Window]\nSize=1100,800\nDockSeeded=1\n\n");
    EXPECT_FALSE(r.a.dockSeeded);
    EXPECT_TRUE(r.a.iniWindowSizeValid);
    EXPECT_EQ(r.a.iniWindowWidth, 1100);
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_TRUE(r.a.dockSeeded);
    expectDefaultLayout(r);
}

// A file cut short anywhere, or with a dock tree that does not hold together, is not read: one
// console line, the default layout, and the passes go on.
TEST(DockLayout, CutOrDamagedFileGivesTheDefaultLayout) {
    const std::string whole = defaultLayoutText();
    ASSERT_NE(whole.find("[Docking][Data]"), std::string::npos);
    const size_t node = whole.find("  DockNode");
    ASSERT_NE(node, std::string::npos);
    const std::string nodeLine = whole.substr(node, whole.find('\n', node) + 1 - node);
    std::string orphan = whole, twice = whole;
    orphan.erase(node, nodeLine.size());
    twice.insert(node, nodeLine);
    std::vector<std::string> damaged = {orphan, twice, std::string(whole).replace(whole.find("Parent=0x"), 17, "Parent=0x00000007")};
    for (size_t cut = 1; cut < whole.size(); cut += 7)
        if (whole[cut - 1] != '\n') damaged.push_back(whole.substr(0, cut));
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.size());
        DockRig r;
        LayoutFile file;
        testing::internal::CaptureStderr();
        file.load(r.a, text);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("the default layout is used"), std::string::npos) << said;
        for (int i = 0; i < 3; ++i) r.pass();
        expectDefaultLayout(r);
    }
}

// The default right column shows a memory window's rows whole.
TEST(DockLayout, RightColumnHoldsWholeMemoryRows) {
    DockRig r;
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_GE(DockRig::rect("Memory (hex)").GetWidth(), hexViewerWidth());
    EXPECT_GE(DockRig::rect(kConfig).GetWidth(), 1280.0f * 0.30f - 1.0f);
}

// A main window made small takes the tool areas' room before the screen's, which keeps at least
// its least size, or the whole work area where that is smaller; the window made large again gives
// the areas their sizes back.
TEST(DockLayout, ScreenKeepsItsLeastSizeBeforeTheToolAreas) {
    struct Case {
        float width, height;
    };
    for (const Case c : {Case{400, 300}, Case{640, 480}, Case{900, 500}}) {
        SCOPED_TRACE(c.width);
        // Seeded in a small window, and a large one made small.
        for (const bool seededLarge : {false, true}) {
            DockRig r(seededLarge ? 1280.0f : c.width, seededLarge ? 860.0f : c.height);
            for (int i = 0; i < 3; ++i) r.pass();
            ImGui::GetIO().DisplaySize = ImVec2(c.width, c.height);
            for (int i = 0; i < 3; ++i) r.pass();
            const ImVec2 least = screenLeastSize(), work(c.width, c.height - 60.0f);
            const ImRect screen = DockRig::rect(kScreen);
            EXPECT_GE(screen.GetWidth(), std::min(least.x, work.x - 40.0f)) << seededLarge;
            EXPECT_GE(screen.GetHeight(), std::min(least.y, work.y - 40.0f)) << seededLarge;
            EXPECT_LE(screen.Max.x, c.width + 0.5f);
            ImGui::GetIO().DisplaySize = ImVec2(1280, 860);
            for (int i = 0; i < 3; ++i) r.pass();
            if (seededLarge) expectDefaultLayout(r);
        }
    }
}

// A dock tree the UI library would take but could not run (it asserts, or its byte-sized depth
// overflows) is not read either: central nodes split or more than one to a tree, a window or a
// size the library cannot hold, lines broken by carriage returns alone as the library breaks them.
TEST(DockLayout, DockTreeTheLibraryCannotRunGivesTheDefaultLayout) {
    const std::string whole = defaultLayoutText();
    // Where a flag goes on the node line holding `with`: the library reads the fields in their
    // written order, the selected tab last.
    const auto nodeLine = [&whole](const char* with) {
        const size_t at = whole.find(with);
        if (at == std::string::npos) return at;
        const size_t end = whole.find('\n', at), selected = whole.find(" Selected=", at);
        return std::min(end, selected);
    };
    const auto withAt = [&whole](size_t at, const std::string& what) { return std::string(whole).insert(at, what); };
    const size_t split = nodeLine("Parent=0x2FE59782"), leaf = nodeLine("Parent=0x00000002");
    const size_t central = nodeLine("CentralNode=1");
    ASSERT_TRUE(split != std::string::npos && leaf != std::string::npos && central != std::string::npos) << whole;
    // The file's last line keeps its line feed.
    std::string crOnly = withAt(split, " CentralNode=1");
    for (size_t at = crOnly.find("[Docking][Data]"); (at = crOnly.find('\n', at)) < crOnly.size() - 1;)
        crOnly[at] = '\r';
    std::string space = whole, deep = "[Docking][Data]\nDockSpace ID=0x2FE59782 Pos=0,30 Size=1280,800 Split=X\n";
    space.replace(space.find("Window=0x"), 19, "Window=0x00000000");
    // Each level of the chain split in two, a leaf beside the next level.
    for (unsigned level = 1; level <= 300; ++level) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "DockNode ID=0x%08X Parent=0x%08X SizeRef=10,10\nDockNode ID=0x%08X Parent=0x%08X SizeRef=10,10%s\n",
                      0x1000 + level, level == 1 ? 0x2FE59782u : 0x2000 + level - 1, 0x2000 + level,
                      level == 1 ? 0x2FE59782u : 0x2000 + level - 1, level < 300 ? " Split=X" : "");
        deep += text;
    }
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"central split node", withAt(split, " CentralNode=1"), "a central dock node that is split"},
        {"two central nodes", withAt(leaf, " CentralNode=1"), "two central dock nodes in one tree"},
        {"carriage returns alone", crOnly, "a central dock node that is split"},
        {"dock space in window 0", space, "a dock space in window 0"},
        {"dock space wider than a short", std::string(whole).replace(whole.find(" Size=") + 6, 4, "40000"),
         "a dock space without its size"},
        {"node wider than a short", std::string(whole).replace(whole.find("SizeRef=") + 8, 3, "70000"),
         "a dock node of a size out of range"},
        {"tree 300 levels deep", deep, "a dock tree too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DockRig r;
        LayoutFile file;
        testing::internal::CaptureStderr();
        file.load(r.a, c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string line = std::string("damaged: ") + c.why + " — not read, the default layout is used";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        for (int i = 0; i < 3; ++i) r.pass();
        expectDefaultLayout(r);
    }
}

// An editor may strip the break of a file's last line: a file that ends with the program's own
// last line, whole, is read; one that ends inside another line is still taken as cut.
TEST(DockLayout, FileWithoutItsLastLineBreakIsRead) {
    const std::string whole = defaultLayoutText() + "[Varko][Window]\nSize=1100,800\nDockSeeded=1";
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {whole, true},
        {whole.substr(0, whole.size() - 4), false},
        {whole.substr(0, whole.find("[Varko]") - 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(c.text.size() - 20));
        DockRig r;
        LayoutFile file;
        testing::internal::CaptureStderr();
        file.load(r.a, c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.read) << said;
        if (!c.read) {
            EXPECT_NE(said.find(" cut short — not read, the default layout is used"), std::string::npos) << said;
        }
        EXPECT_EQ(r.a.iniWindowSizeValid, c.read);
        EXPECT_EQ(r.a.dockSeeded, c.read);
    }
}

// A window shrunk to its bars leaves the default layout no room: it waits, said once, unseeded
// in the layout file should the program quit meanwhile, and is built as soon as the window is
// larger.
TEST(DockLayout, DefaultLayoutWaitsForRoomUnderTheBars) {
    DockRig r(400, 50);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) r.pass();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "[main] no room for the default layout (400\xC3\x97"
                    "0) — it is built when the window is larger\n");
    EXPECT_FALSE(r.a.dockSeeded);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 860);
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_FALSE(r.a.dockResetRequest);
    expectDefaultLayout(r);
}

// Docked mode off leaves the windows where the dock put them, undocked, those of one tab group
// laid in a cascade inside their area, each title in view and the tab that was in front still in
// front; on again, the default layout comes back.
TEST(DockLayout, DockedModeOffLeavesTheWindowsWhereTheyAre) {
    DockRig r;
    for (int i = 0; i < 3; ++i) r.pass();
    const ImRect cfg = DockRig::rect(kConfig), screen = DockRig::rect(kScreen);
    const ImGuiWindow* front = DockRig::window(kConfig)->DockNode->VisibleWindow;
    ASSERT_TRUE(front);
    const std::string frontName = front->Name;
    setDockingEnabled(false);
    for (int i = 0; i < 3; ++i) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        renderDockSpace(r.a, true);
        for (const char* name : {kScreen, kConfig, kFloppies}) {
            ImGui::Begin(name);
            ImGui::End();
        }
        ImGui::Render();
    }
    EXPECT_FALSE(DockRig::window(kConfig)->DockIsActive);
    EXPECT_NEAR(DockRig::rect(kScreen).Min.x, screen.Min.x, 1.0f);
    EXPECT_NEAR(DockRig::rect(kScreen).Min.y, screen.Min.y, 1.0f);
    const ImRect back = DockRig::rect(frontName == kConfig ? kFloppies : kConfig), ahead = DockRig::rect(frontName.c_str());
    for (const ImRect& w : {back, ahead}) {
        EXPECT_TRUE(cfg.Contains(w)) << w.Min.x << "," << w.Min.y << " " << w.Max.x << "," << w.Max.y;
        EXPECT_GT(w.GetWidth(), cfg.GetWidth() * 0.8f);
    }
    EXPECT_NEAR(back.Min.x, cfg.Min.x, 1.0f);
    EXPECT_NEAR(back.Min.y, cfg.Min.y, 1.0f);
    EXPECT_GE(ahead.Min.y - back.Min.y, ImGui::GetFrameHeight() - 0.5f) << "the title behind is hidden";
    const ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows;
    const auto at = [&order](const char* name) {
        return std::find(order.begin(), order.end(), DockRig::window(name)) - order.begin();
    };
    EXPECT_GT(at(frontName.c_str()), at(frontName == kConfig ? kFloppies : kConfig)) << "shown in front";
    setDockingEnabled(true);
    r.a.dockResetRequest = true;
    for (int i = 0; i < 3; ++i) r.pass();
    expectDefaultLayout(r);
}

// The tab the user put in front of each tab group is in front again after docked mode off and on,
// and after a restart; the window that takes the keyboard as the windows appear does not take it.
TEST(DockLayout, TabsInFrontAreKeptOverDockedModeOffAndOnAndARestart) {
    const char* const fronts[] = {kFloppies, "Memory (hex)"};   // neither the first nor the last of its group
    const auto expectFronts = [&fronts](const char* when) {
        for (const char* name : fronts) {
            const ImGuiWindow* w = DockRig::window(name);
            ASSERT_TRUE(w && w->DockIsActive) << name << " " << when;
            const ImGuiWindow* front = w->DockNode->VisibleWindow;
            EXPECT_STREQ(front ? front->Name : "(none)", name) << when;
        }
    };
    std::string text;
    {
        DockRig r;
        for (int i = 0; i < 3; ++i) r.pass();
        // Clicked on their tabs, one after the other.
        for (const char* name : fronts) {
            ImGui::FocusWindow(DockRig::window(name));
            r.pass();
        }
        for (int i = 0; i < 3; ++i) r.pass();
        expectFronts("as chosen");
        setDockingEnabled(false);
        for (int i = 0; i < 3; ++i) r.pass();
        setDockingEnabled(true);
        r.a.dockResetRequest = true;
        for (int i = 0; i < 5; ++i) r.pass();
        expectFronts("after docked mode off and on");
        text = r.saved() + windowSettingsText(r.a);
    }
    DockRig r;
    LayoutFile file;
    file.load(r.a, text);
    for (int i = 0; i < 5; ++i) r.pass();
    expectFronts("after a restart");
}

// The ST takes the host's keys unless the UI wants them (InputCallbacks): a click on a docked
// window leaves them to the ST, and a text field being typed into keeps them.
TEST(DockLayout, KeysGoToTheStUnlessATextFieldHasThem) {
    DockRig r;
    static char field[32] = "";
    static ImRect fieldRect;
    auto pass = [&r] {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        renderDockSpace(r.a, true);
        for (const DockArea& area : kDefaultDockAreas)
            for (const char* name : area.windows)
                if (name) {
                    ImGui::Begin(name);
                    if (std::string(name) == "Memory (hex)") {
                        ImGui::InputText("##field", field, sizeof field);
                        fieldRect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                    }
                    ImGui::End();
                }
        ImGui::Render();
    };
    for (int i = 0; i < 3; ++i) pass();
    ImGuiIO& io = ImGui::GetIO();
    // A click on the tab of the window that holds the field, which brings it to the front, then
    // one on the screen window.
    const auto click = [&](ImVec2 at) {
        io.AddMousePosEvent(at.x, at.y);
        pass();
        io.AddMouseButtonEvent(0, true);
        pass();
        io.AddMouseButtonEvent(0, false);
        pass();
        pass();
    };
    const ImGuiWindow* memory = DockRig::window("Memory (hex)");
    ImGuiTabBar* tabs = memory->DockNode->TabBar;
    ASSERT_TRUE(tabs);
    const ImGuiTabItem* tab = ImGui::TabBarFindTabByID(tabs, memory->TabId);
    ASSERT_TRUE(tab);
    click(ImVec2(tabs->BarRect.Min.x + tab->Offset + tab->Width * 0.5f, tabs->BarRect.GetCenter().y));
    EXPECT_TRUE(DockRig::window("Memory (hex)")->DockTabIsVisible);
    EXPECT_FALSE(io.WantCaptureKeyboard);
    click(DockRig::rect(kScreen).GetCenter());
    EXPECT_FALSE(io.WantCaptureKeyboard);
    click(fieldRect.GetCenter());
    EXPECT_TRUE(io.WantCaptureKeyboard);
    EXPECT_TRUE(io.WantTextInput);
}
