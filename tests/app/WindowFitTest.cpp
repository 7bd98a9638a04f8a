// The windows a user meets, drawn without a display, with the program's own fonts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/DockLayout.h"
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
        App fonts;
        fonts.programDir = (std::filesystem::temp_directory_path() / "varko-no-fonts-here").string();
        testing::internal::CaptureStderr();
        loadFonts(fonts);
        testing::internal::GetCapturedStderr();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~FontContext() { ImGui::DestroyContext(); }
};

}  // namespace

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
        drawCpuState(&cpuOpen, m.cpu, reset);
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
                         cpu->Pos.y + cpu->TitleBarHeight() + cpu->WindowPadding.y + 4.0f);
    pass(resetAt);
    pass(resetAt);
    EXPECT_TRUE(tooltipShown()) << "reset";

    const ImGuiWindow* list = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("##bplist") != std::string::npos) list = w;
    ASSERT_TRUE(list);
    const ImVec2 removeAt(list->Pos.x + list->WindowPadding.x + 30.0f, list->Pos.y + list->WindowPadding.y + 4.0f);
    pass(removeAt);
    pass(removeAt);
    EXPECT_TRUE(tooltipShown()) << "remove";
}
