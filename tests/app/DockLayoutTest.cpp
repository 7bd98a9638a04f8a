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
    auto pass = [&a](bool docked) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        renderDockSpace(a, docked);
        for (const char* name : {"Atari ST Screen", "CPU 68000", "\xEF\x80\x93 Configuration"}) {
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
    const ImGuiWindow* screen = ImGui::FindWindowByName("Atari ST Screen");
    const ImGuiWindow* cpu = ImGui::FindWindowByName("CPU 68000");
    const ImGuiWindow* cfg = ImGui::FindWindowByName("\xEF\x80\x93 Configuration");
    ASSERT_TRUE(screen && cpu && cfg);
    EXPECT_FLOAT_EQ(screen->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(screen->Size.x, 700.0f);
    EXPECT_FLOAT_EQ(screen->Size.y, 800.0f * 0.68f);
    EXPECT_FLOAT_EQ(cpu->Pos.x, 700.0f);
    EXPECT_FLOAT_EQ(cpu->Pos.y, 400.0f);
    EXPECT_FLOAT_EQ(cfg->Pos.y, 0.0f);
    EXPECT_FLOAT_EQ(cfg->Size.y, 400.0f);

    // Moved by the user, a window stays where it is until "Default layout" asks again.
    ImGui::SetWindowPos("CPU 68000", ImVec2(10, 10));
    pass(true);
    EXPECT_FLOAT_EQ(cpu->Pos.x, 10.0f);
    a.dockResetRequest = true;
    pass(true);
    pass(true);
    EXPECT_FLOAT_EQ(cpu->Pos.x, 700.0f);
}
