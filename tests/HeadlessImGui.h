#pragma once
// A Dear ImGui context without a window or renderer: passes build their draw lists, which tests
// read, and nothing is drawn. The context says its renderer takes textures as they change, so the
// fonts make their glyphs as passes ask for them, as with the program's own renderer; no texture
// is ever made.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

struct HeadlessImGui {
    explicit HeadlessImGui(float width = 1280, float height = 860) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        withoutRenderer();
    }
    // For a context made elsewhere.
    static void withoutRenderer() { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures; }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

// The texts one pass of a window's contents shows, as the library's log captures them.
template <class Draw>
std::string drawnText(Draw draw) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("drawn");
    ImGui::LogToBuffer();
    draw();
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
}
