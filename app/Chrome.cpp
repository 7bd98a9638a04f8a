// The desktop's menu bar and the status line drawn over every window.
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

void drawStatusLine(App& a) {
    if (a.statusFrames <= 0) return;
    --a.statusFrames;
    ImGui::SetNextWindowPos(ImVec2(12.0f, ImGui::GetIO().DisplaySize.y - 12.0f), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##statemsg", nullptr, kFlags))
        ImGui::TextColored(ImVec4(0.5f, 1.0f, 0.6f, 1.0f), "%s", a.statusText.c_str());
    ImGui::End();
}
