// The on-screen keyboard window: the picture of the keyboard and the mouse clicks on its keys.
#include "ui/KeyboardWindow.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>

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

// Where the window first opens: along the bottom of the work area, 900 wide and as tall as its
// help lines and the whole picture need (320 without the picture), but below the ST screen's
// window where it is there, so that what is typed stays in view. With less room under the picture
// the window is as tall as that room and narrower, so that the whole keyboard still shows.
ImRect firstPlace() {
    constexpr float kWidth = 900.0f;
    const ImGuiStyle& st = ImGui::GetStyle();
    // The title, the two help lines and the padding; the picture fills the width under them.
    const float rows = ImGui::GetFontSize() + 2.0f * st.FramePadding.y + 2.0f * st.WindowPadding.y +
                       2.0f * ImGui::GetTextLineHeightWithSpacing() + 2.0f * st.ItemSpacing.y;
    const float aspect = g_texW > 0 && g_texH > 0 ? float(g_texW) / float(g_texH) : 0.0f;
    const float wanted = aspect > 0.0f ? rows + (kWidth - 2.0f * st.WindowPadding.x) / aspect : 320.0f;
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    float top = std::max(work.Min.y, work.Max.y - wanted);
    if (const ImGuiWindow* screen = ImGui::FindWindowByName("Atari ST Screen"))
        top = std::max(top, std::min(screen->Pos.y + screen->SizeFull.y, work.Max.y - 120.0f));
    const float height = std::min(wanted, work.Max.y - top);
    float width = kWidth;
    if (height < wanted && aspect > 0.0f)
        width = std::clamp((height - rows) * aspect + 2.0f * st.WindowPadding.x, 300.0f, kWidth);
    return ImRect(work.Min.x, top, work.Min.x + width, top + height);
}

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
    const ImRect place = firstPlace();
    ImGui::SetNextWindowPos(place.Min, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.GetSize(), ImGuiCond_FirstUseEver);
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
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(w, float(g_texH) * w / float(g_texW));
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
