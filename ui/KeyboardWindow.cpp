// The on-screen keyboard window: the picture of the keyboard and the mouse clicks on its keys.
#include "ui/KeyboardWindow.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "machine/Ikbd.h"


namespace {

int g_heldKey = -1;
u8 g_sticky[256] = {};
bool g_texTried = false;
std::string g_texPath;   // the picture tried
unsigned g_tex = 0;
int g_texW = 0, g_texH = 0;   // the picture's size; 0 when it could not be read

void loadPhoto(const std::string& path) {
    g_texTried = true;
    g_texPath = path;
    if (g_tex != 0) {
        const GLuint old = g_tex;
        glDeleteTextures(1, &old);
        g_tex = 0;
    }
    g_texW = g_texH = 0;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "[keyboard] cannot load %s\n", path.c_str());
        return;
    }
    g_texW = w;
    g_texH = h;
    // A UI with no renderer behind it (a headless pass) has no GL to take the texture: the keys
    // still lie where the picture would be.
    if (ImGui::GetIO().BackendRendererName) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        g_tex = tex;
    }
    stbi_image_free(pixels);
}

constexpr const char* kScreenTitle = "Atari ST Screen";

// The rectangles of the windows shown beside the keyboard's, the screen's apart: the title bar
// ones, each docked tab group once.
std::vector<ImRect> shownWindows() {
    std::vector<ImRect> out;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const bool shown = (w->Active || w->WasActive) && !w->Hidden;
        const bool tool = !(w->Flags & (ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_ChildWindow |
                                        ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup));
        const bool backTab = w->DockIsActive && !w->DockTabIsVisible;
        if (shown && tool && !backTab && w->Name != std::string_view("Keyboard") && w->Name != std::string_view(kScreenTitle))
            out.push_back(w->Rect());
    }
    return out;
}

}  // namespace

namespace varko::keyboardui {

ImVec2 firstPlace(const ImRect& work, ImVec2 size, const ImRect* screen, const std::vector<ImRect>& others) {
    auto area = [](const ImRect& a, const ImRect& b) {
        const float w = std::min(a.Max.x, b.Max.x) - std::max(a.Min.x, b.Min.x);
        const float h = std::min(a.Max.y, b.Max.y) - std::max(a.Min.y, b.Min.y);
        return w > 0.0f && h > 0.0f ? w * h : 0.0f;
    };
    const float left = work.Min.x, right = std::max(work.Min.x, work.Max.x - size.x);
    const float bottom = std::max(work.Min.y, work.Max.y - size.y);
    std::vector<ImVec2> places;
    // Under the screen's window where it ends with room below it, then the work area's corners.
    if (screen && screen->Max.y >= work.Min.y && screen->Max.y <= bottom)
        places.insert(places.end(), {ImVec2(left, screen->Max.y), ImVec2(right, screen->Max.y)});
    places.insert(places.end(), {ImVec2(left, bottom), ImVec2(right, bottom), ImVec2(left, work.Min.y),
                                 ImVec2(right, work.Min.y)});
    ImVec2 best = places.front();
    float least = -1.0f;
    for (const ImVec2 p : places) {
        const ImRect r(p, ImVec2(p.x + size.x, p.y + size.y));
        // The ST's picture counts most: it is what is typed for.
        float hidden = screen ? 4.0f * area(r, *screen) : 0.0f;
        for (const ImRect& o : others) hidden += area(r, o);
        if (least < 0.0f || hidden < least) least = hidden, best = p;
    }
    return best;
}

}  // namespace varko::keyboardui

namespace {

varko::keyboardui::KeySink sinkOf(Ikbd& ikbd) {
    return [&ikbd](u8 scancode, bool pressed) { ikbd.keyEvent(scancode, pressed); };
}

// Every armed latching key goes up, in table order.
void releaseLatched(const varko::keyboardui::KeySink& send) {
    for (const KeyboardKey& k : kKeys)
        if (k.latching && g_sticky[k.scancode]) {
            send(k.scancode, false);
            g_sticky[k.scancode] = 0;
        }
}

}  // namespace

namespace varko::keyboardui {

void keyDown(int row, const KeySink& send) {
    const KeyboardKey& k = kKeys[row];
    if (k.latching) {
        g_sticky[k.scancode] ^= 1;
        send(k.scancode, g_sticky[k.scancode] != 0);
        return;
    }
    send(k.scancode, true);
    g_heldKey = row;
}

void keyUp(int row, const KeySink& send) {
    if (g_heldKey != row) return;
    send(kKeys[row].scancode, false);
    g_heldKey = -1;
    releaseLatched(send);
}

void releaseAll(const KeySink& send) {
    if (g_heldKey >= 0) {
        send(kKeys[g_heldKey].scancode, false);
        g_heldKey = -1;
    }
    releaseLatched(send);
}

bool armed(int row) { return row == g_heldKey || (kKeys[row].latching && g_sticky[kKeys[row].scancode]); }

int keyAt(float x, float y) {
    for (int i = 0; i < kKeyboardKeyCount; ++i)
        if (x >= kKeys[i].x0 && x < kKeys[i].x1 && y >= kKeys[i].y0 && y < kKeys[i].y1) return i;
    return -1;
}

}  // namespace varko::keyboardui

void keyboardWindowReleaseAll(Ikbd& ikbd) { varko::keyboardui::releaseAll(sinkOf(ikbd)); }

void drawKeyboardWindow(bool* open, Ikbd& ikbd, const std::string& photoPath) {
    using namespace varko::keyboardui;
    if (!g_texTried || photoPath != g_texPath) loadPhoto(photoPath);
    const ImGuiWindow* screen = ImGui::FindWindowByName(kScreenTitle);
    if (!ImGui::FindWindowByName("Keyboard")) {
        // The first place is chosen once the screen's window has its own, from the pass after its first.
        if (screen && !screen->WasActive) {
            if (!*open) keyboardWindowReleaseAll(ikbd);
            return;
        }
        const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
        const ImVec2 size(std::min(900.0f, work.GetWidth()), std::min(320.0f, work.GetHeight()));
        const ImRect screenRect = screen ? screen->Rect() : ImRect();
        ImGui::SetNextWindowPos(firstPlace(work, size, screen ? &screenRect : nullptr, shownWindows()),
                                ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    }
    const bool shown = ImGui::Begin("Keyboard", open);
    if (!shown || !*open) {
        keyboardWindowReleaseAll(ikbd);
        ImGui::End();
        return;
    }
    if (g_texW <= 0 || g_texH <= 0) {
        ImGui::TextWrapped("Keyboard photo not found: %s", photoPath.c_str());
        ImGui::End();
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped(
        "Click a key (held while the mouse button is). Shift/Control/Alternate are sticky: click to arm, released "
        "after the next clicked key (or a second click).");
    ImGui::PopStyleColor();
    // The whole keyboard in view: as wide as the window, or as the room under the help line allows.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float aspect = float(g_texW) / float(g_texH);
    const float w = std::max(1.0f, std::min(avail.x, avail.y * aspect));
    const ImVec2 size(w, w / aspect);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Image(ImTextureID(g_tex), size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const KeySink send = sinkOf(ikbd);
    for (int i = 0; i < kKeyboardKeyCount; ++i) {
        const KeyboardKey& k = kKeys[i];
        const ImVec2 a(corner.x + k.x0 * size.x, corner.y + k.y0 * size.y);
        const ImVec2 b(corner.x + k.x1 * size.x, corner.y + k.y1 * size.y);
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID(i);
        ImGui::InvisibleButton("k", ImVec2(b.x - a.x, b.y - a.y));
        ImGui::PopID();
        if (ImGui::IsItemActivated()) keyDown(i, send);
        if (ImGui::IsItemDeactivated()) keyUp(i, send);
        if (armed(i)) dl->AddRectFilled(a, b, IM_COL32(80, 200, 255, 90), 4.0f);
        if (ImGui::IsItemHovered()) {
            dl->AddRect(a, b, IM_COL32(255, 255, 255, 200), 4.0f, 2.0f);
            ImGui::SetTooltip("%s  ($%02X)", k.label, k.scancode);
        }
    }
    ImGui::End();
}
