// The layout file's own section and the default layout, with a UI context but no window.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/HeadlessImGui.h"
#include "app/DockLayout.h"

TEST(WindowSettings, SizeAndSeededLinesOfTheLayoutFile) {
    App a;
    windowSettingsLine(a, "Size=0,700");   // a zero width leaves the size alone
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

TEST(DockLayout, DefaultLayoutSeedsOnceAndPlacesTheWindowsInTheirAreas) {
    HeadlessImGui ui(1000, 800);
    App a;
    setDockingEnabled(true);
    bool debugger = false;   // opened later from the Windows menu
    auto pass = [&a, &debugger](bool docked) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        renderDockSpace(a, docked);
        for (const char* name :
             {"Atari ST Screen", "CPU 68000", "\xEF\x80\x93 Configuration", "\xEF\x86\x88 Debugger"}) {
            if (!debugger && std::string(name).find("Debugger") != std::string::npos) continue;
            // The screen's height follows its width, as its picture's shape makes it.
            if (name[0] == 'A')
                ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX), [](ImGuiSizeCallbackData* d) {
                    d->DesiredSize.y = d->DesiredSize.x / 1.75f + 34.0f;
                });
            ImGui::Begin(name);
            ImGui::End();
        }
        ImGui::Render();
    };
    pass(false);   // kiosk mode: kept alive, not seeded
    EXPECT_FALSE(a.dockSeeded);
    pass(true);
    EXPECT_TRUE(a.dockSeeded);
    EXPECT_FALSE(a.dockResetRequest);
    pass(true);
    pass(true);
    const ImGuiWindow* screen = ImGui::FindWindowByName("Atari ST Screen");
    const ImGuiWindow* cpu = ImGui::FindWindowByName("CPU 68000");
    const ImGuiWindow* cfg = ImGui::FindWindowByName("\xEF\x80\x93 Configuration");
    ASSERT_TRUE(screen && cpu && cfg);
    EXPECT_FLOAT_EQ(screen->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(screen->Size.x, 700.0f);
    EXPECT_FLOAT_EQ(screen->Size.y, 700.0f / 1.75f + 34.0f);
    // CPU and Memory are open: they share the room under the screen side by side, the CPU on
    // the left, from the screen's bottom edge down. The configuration has the upper part of the
    // right column to itself.
    EXPECT_FLOAT_EQ(cpu->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(cpu->Pos.y, screen->Pos.y + screen->Size.y);
    EXPECT_FLOAT_EQ(cpu->Size.x, 280.0f);
    EXPECT_FLOAT_EQ(cpu->Pos.y + cpu->Size.y, 800.0f);
    EXPECT_FLOAT_EQ(cfg->Pos.x, 700.0f);
    EXPECT_FLOAT_EQ(cfg->Pos.y, 0.0f);
    EXPECT_FLOAT_EQ(cfg->Size.y, 480.0f);

    // Moved by the user, a window stays where it is until "Default layout" asks again.
    ImGui::SetWindowPos("CPU 68000", ImVec2(110, 10));
    pass(true);
    EXPECT_FLOAT_EQ(cpu->Pos.x, 110.0f);
    a.dockResetRequest = true;
    pass(true);
    pass(true);
    EXPECT_FLOAT_EQ(cpu->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(cpu->Pos.y, screen->Pos.y + screen->Size.y);

    // The debugger, opened afterwards, joins the row under the screen, beside the CPU window; the
    // screen, whose picture this narrow window shows below 1:1 already, keeps its size, and no
    // window lies over another.
    debugger = a.showDebugger = true;
    for (int i = 0; i < 4; ++i) pass(true);
    const ImGuiWindow* dbg = ImGui::FindWindowByName("\xEF\x86\x88 Debugger");
    ASSERT_TRUE(dbg);
    EXPECT_FLOAT_EQ(dbg->Pos.y, screen->Pos.y + screen->Size.y);
    EXPECT_FLOAT_EQ(dbg->Pos.y + dbg->Size.y, 800.0f);
    EXPECT_NEAR(dbg->Pos.x + dbg->Size.x, 700.0f, 1.0f);
    EXPECT_NEAR(dbg->Pos.x, cpu->Pos.x + cpu->Size.x, 1.0f);
    EXPECT_FLOAT_EQ(screen->Size.x, 700.0f);
    const ImRect dbgRect(dbg->Pos, ImVec2(dbg->Pos.x + dbg->Size.x, dbg->Pos.y + dbg->Size.y));
    for (const ImGuiWindow* w : {screen, cpu, cfg}) {
        ImRect both(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        both.ClipWithFull(dbgRect);
        EXPECT_TRUE(both.GetWidth() <= 0.5f || both.GetHeight() <= 0.5f) << w->Name;
    }
    // Closed again, it gives the screen its height back.
    debugger = a.showDebugger = false;
    for (int i = 0; i < 4; ++i) pass(true);
    EXPECT_FLOAT_EQ(screen->Size.x, 700.0f);
    EXPECT_FLOAT_EQ(cpu->Pos.y, screen->Pos.y + screen->Size.y);
}

// Another video mode changes the picture's shape: the screen window, left where the layout put
// it, fits its new picture into its area, and the windows under it start at its new bottom edge.
TEST(DockLayout, ScreenColumnFollowsThePicturesShape) {
    HeadlessImGui ui(1280, 860);
    App a;
    setDockingEnabled(true);
    static float aspect = 2.08f;
    auto pass = [&a] {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        renderDockSpace(a, true);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX), [](ImGuiSizeCallbackData* d) {
            d->DesiredSize.y = d->DesiredSize.x / aspect + 34.0f;
        });
        ImGui::Begin("Atari ST Screen");
        ImGui::End();
        for (const char* name : {"CPU 68000", "Memory (hex)"}) {
            ImGui::Begin(name);
            ImGui::End();
        }
        ImGui::Render();
    };
    for (int i = 0; i < 4; ++i) pass();
    const ImGuiWindow* screen = ImGui::FindWindowByName("Atari ST Screen");
    const ImGuiWindow* mem = ImGui::FindWindowByName("Memory (hex)");
    ASSERT_TRUE(screen && mem);
    EXPECT_FLOAT_EQ(screen->Size.x, 896.0f);
    EXPECT_FLOAT_EQ(mem->Pos.y, screen->Pos.y + screen->Size.y);
    // Monochrome: 640 x 400, taller for its width. The whole picture stays in the top 68 %.
    aspect = 1.6f;
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_NEAR(screen->Size.y, 860.0f * 0.68f, 1.0f);
    EXPECT_NEAR(screen->Size.x, (860.0f * 0.68f - 34.0f) * 1.6f, 1.0f);
    EXPECT_FLOAT_EQ(mem->Pos.y, screen->Pos.y + screen->Size.y);
    EXPECT_FLOAT_EQ(mem->Pos.y + mem->Size.y, 860.0f);
    // Back to colour, and the screen has its whole width again.
    aspect = 2.08f;
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_FLOAT_EQ(screen->Size.x, 896.0f);
    EXPECT_FLOAT_EQ(mem->Pos.y, screen->Pos.y + screen->Size.y);
    // Moved by the user (or placed by the layout of an earlier run), the screen fits the new
    // shape into the room it had: narrower, not taller, and back to its width for colour.
    ImGui::SetWindowPos("Atari ST Screen", ImVec2(20, 20));
    pass();
    pass();
    const float height = screen->Size.y;
    aspect = 1.6f;
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_FLOAT_EQ(screen->Pos.x, 20.0f);
    EXPECT_NEAR(screen->Size.y, height, 1.0f);
    EXPECT_NEAR(screen->Size.x, (height - 34.0f) * 1.6f, 1.0f);
    aspect = 2.08f;
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_FLOAT_EQ(screen->Size.x, 896.0f);
    EXPECT_FLOAT_EQ(screen->Pos.y, 20.0f);
    setDockingEnabled(false);
}

// The very first pass of a fresh start draws the menu bar and the toolbar before the dock space:
// the layout leaves their rows to them, and the open windows of an area lie one under the other.
TEST(DockLayout, FirstPassLayoutStartsBelowTheBarsWithNoWindowOverAnother) {
    HeadlessImGui ui(1000, 800);
    App a;
    setDockingEnabled(true);
    const char* kOpen[] = {"Atari ST Screen", "\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies", "CPU 68000",
                           "Memory (hex)"};
    auto pass = [&] {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (ImGui::BeginMainMenuBar()) ImGui::EndMainMenuBar();
        beginSideBar("##toolbar", true, 30.0f);
        endSideBar();
        beginSideBar("##statusbar", false, 30.0f);
        endSideBar();
        renderDockSpace(a, true);
        for (const char* name : kOpen) {
            ImGui::Begin(name);
            ImGui::End();
        }
        ImGui::Render();
    };
    pass();
    pass();
    const float top = ImGui::GetFrameHeight() + 30.0f;
    std::vector<ImRect> rects;
    for (const char* name : kOpen) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        ASSERT_TRUE(w) << name;
        EXPECT_GE(w->Pos.y, top - 0.5f) << name;
        EXPECT_LE(w->Pos.y + w->Size.y, 800.0f - 30.0f + 0.5f) << name;
        rects.emplace_back(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            ImRect both = rects[i];
            both.ClipWithFull(rects[j]);
            EXPECT_TRUE(both.GetWidth() <= 0.5f || both.GetHeight() <= 0.5f) << kOpen[i] << " over " << kOpen[j];
        }
}
