#pragma once
// One pass of the docked shell over a UI context without a window, as the program runs it: the
// bars along the top and the bottom, the dock space and, docked, the default layout's windows.
#include <imgui.h>

#include "app/App.h"
#include "app/DockLayout.h"

namespace varko_test {

inline void dockedShellPass(App& a, bool docked = true) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    for (bool top : {true, false}) {
        beginSideBar(top ? "##toolbar" : "##statusbar", top, 30.0f);
        endSideBar();
    }
    renderDockSpace(a, docked);
    if (docked)
        for (const DockArea& area : kDefaultDockAreas)
            for (const char* name : area.windows)
                if (name) {
                    ImGui::Begin(name);
                    ImGui::End();
                }
    ImGui::Render();
}

}  // namespace varko_test
