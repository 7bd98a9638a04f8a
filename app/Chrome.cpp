// The desktop's menu bar.
#include <imgui.h>

#include "app/App.h"

float drawDesktopChrome(App&, PassRequests& rq) {
    if (!ImGui::BeginMainMenuBar()) return 0.0f;
    const float height = ImGui::GetWindowSize().y;
    if (ImGui::BeginMenu("\xEF\x8B\x9B Machine")) {
        if (ImGui::MenuItem("\xEF\x80\x9E Reset")) rq.reset = true;
        if (ImGui::MenuItem("\xEF\x80\x91 Hard Reset")) rq.hardReset = true;
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
    return height;
}
