#pragma once
// The docked shell's passes over a UI context without a window, as the program's first frames
// run them: the bars along the top and the bottom, the dock space, the default layout's windows.
#include <imgui.h>

#include "app/App.h"
#include "app/DockLayout.h"

namespace fuzz {

inline void dockedPasses(App& a, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        for (bool top : {true, false}) {
            beginSideBar(top ? "##toolbar" : "##statusbar", top, 30.0f);
            endSideBar();
        }
        renderDockSpace(a, true);
        for (const DockArea& area : kDefaultDockAreas)
            for (const char* name : area.windows)
                if (name) {
                    ImGui::Begin(name);
                    ImGui::End();
                }
        ImGui::Render();
    }
}

}  // namespace fuzz
