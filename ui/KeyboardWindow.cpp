// The on-screen keyboard window: the photograph, its key rectangles and the mouse clicks on them.
#include "ui/KeyboardWindow.h"

#include <GL/gl.h>
#include <imgui.h>
#include <stb_image.h>

#include <cstdio>

#include "machine/Ikbd.h"

// By row of the photograph: function keys, digits, the Q row, the A row, the Z row, the space
// bar row; the main block from the left, the cursor block between 0.68 and 0.795, the keypad in
// four columns from 0.8175.
const KeyboardKey kKeys[kKeyboardKeyCount] = {
    {0.0310f, 0.0687f, 0.0925f, 0.2137f, 0x3B, "F1", false},
    {0.0925f, 0.0687f, 0.1540f, 0.2137f, 0x3C, "F2", false},
    {0.1540f, 0.0687f, 0.2155f, 0.2137f, 0x3D, "F3", false},
    {0.2155f, 0.0687f, 0.2770f, 0.2137f, 0x3E, "F4", false},
    {0.2770f, 0.0687f, 0.3385f, 0.2137f, 0x3F, "F5", false},
    {0.3385f, 0.0687f, 0.4000f, 0.2137f, 0x40, "F6", false},
    {0.4000f, 0.0687f, 0.4615f, 0.2137f, 0x43, "F9", false},
    {0.4615f, 0.0687f, 0.5230f, 0.2137f, 0x44, "F10", false},
    {0.6800f, 0.3053f, 0.7047f, 0.4198f, 0x62, "Help", false},
    {0.7087f, 0.3053f, 0.7335f, 0.4198f, 0x61, "Undo", false},
    {0.0660f, 0.3053f, 0.1055f, 0.4198f, 0x02, "1", false},
    {0.1095f, 0.3053f, 0.1490f, 0.4198f, 0x03, "2", false},
    {0.1530f, 0.3053f, 0.1925f, 0.4198f, 0x04, "3", false},
    {0.1965f, 0.3053f, 0.2360f, 0.4198f, 0x05, "4", false},
    {0.2400f, 0.3053f, 0.2795f, 0.4198f, 0x06, "5", false},
    {0.2835f, 0.3053f, 0.3230f, 0.4198f, 0x07, "6", false},
    {0.3270f, 0.3053f, 0.3665f, 0.4198f, 0x08, "7", false},
    {0.3705f, 0.3053f, 0.4100f, 0.4198f, 0x09, "8", false},
    {0.4140f, 0.3053f, 0.4535f, 0.4198f, 0x0A, "9", false},
    {0.4575f, 0.3053f, 0.4970f, 0.4198f, 0x0B, "0", false},
    {0.5010f, 0.3053f, 0.5405f, 0.4198f, 0x0C, "-", false},
    {0.5445f, 0.3053f, 0.5840f, 0.4198f, 0x0D, "=", false},
    {0.5880f, 0.3053f, 0.6710f, 0.4198f, 0x0E, "Backspace", false},
    {0.0225f, 0.3053f, 0.0620f, 0.4198f, 0x01, "Esc", false},
    {0.7383f, 0.3053f, 0.7950f, 0.4198f, 0x52, "Insert", false},
    {0.8175f, 0.3053f, 0.8500f, 0.4198f, 0x63, "( (keypad)", false},
    {0.8569f, 0.3053f, 0.8894f, 0.4198f, 0x64, ") (keypad)", false},
    {0.8963f, 0.3053f, 0.9288f, 0.4198f, 0x65, "/ (keypad)", false},
    {0.9357f, 0.3053f, 0.9682f, 0.4198f, 0x66, "* (keypad)", false},
    {0.0225f, 0.4351f, 0.0837f, 0.5420f, 0x0F, "Tab", false},
    {0.0877f, 0.4351f, 0.1272f, 0.5420f, 0x10, "Q", false},
    {0.1312f, 0.4351f, 0.1707f, 0.5420f, 0x11, "W", false},
    {0.1747f, 0.4351f, 0.2142f, 0.5420f, 0x12, "E", false},
    {0.2182f, 0.4351f, 0.2577f, 0.5420f, 0x13, "R", false},
    {0.2617f, 0.4351f, 0.3012f, 0.5420f, 0x14, "T", false},
    {0.3052f, 0.4351f, 0.3447f, 0.5420f, 0x15, "Y", false},
    {0.3487f, 0.4351f, 0.3882f, 0.5420f, 0x16, "U", false},
    {0.3922f, 0.4351f, 0.4317f, 0.5420f, 0x17, "I", false},
    {0.4357f, 0.4351f, 0.4752f, 0.5420f, 0x18, "O", false},
    {0.4792f, 0.4351f, 0.5187f, 0.5420f, 0x19, "P", false},
    {0.5227f, 0.4351f, 0.5622f, 0.5420f, 0x1A, "[", false},
    {0.5662f, 0.4351f, 0.6057f, 0.5420f, 0x1B, "]", false},
    {0.6097f, 0.4351f, 0.6710f, 0.6718f, 0x1C, "Return", false},
    {0.6800f, 0.4351f, 0.7143f, 0.5420f, 0x47, "Clr/Home", false},
    {0.7183f, 0.4351f, 0.7527f, 0.5420f, 0x48, "Up", false},
    {0.7567f, 0.4351f, 0.7910f, 0.5420f, 0x53, "Delete", false},
    {0.8175f, 0.4351f, 0.8500f, 0.5420f, 0x67, "7 (keypad)", false},
    {0.8569f, 0.4351f, 0.8894f, 0.5420f, 0x68, "8 (keypad)", false},
    {0.8963f, 0.4351f, 0.9288f, 0.5420f, 0x69, "9 (keypad)", false},
    {0.9357f, 0.4351f, 0.9682f, 0.5420f, 0x4A, "- (keypad)", false},
    {0.0225f, 0.5618f, 0.0729f, 0.6718f, 0x3A, "CapsLock", false},
    {0.0769f, 0.5618f, 0.1164f, 0.6718f, 0x29, "`~", false},
    {0.1204f, 0.5618f, 0.1599f, 0.6718f, 0x1E, "A", false},
    {0.1639f, 0.5618f, 0.2034f, 0.6718f, 0x1F, "S", false},
    {0.2074f, 0.5618f, 0.2469f, 0.6718f, 0x20, "D", false},
    {0.2509f, 0.5618f, 0.2904f, 0.6718f, 0x21, "F", false},
    {0.2944f, 0.5618f, 0.3339f, 0.6718f, 0x22, "G", false},
    {0.3379f, 0.5618f, 0.3774f, 0.6718f, 0x23, "H", false},
    {0.3814f, 0.5618f, 0.4209f, 0.6718f, 0x24, "J", false},
    {0.4249f, 0.5618f, 0.4644f, 0.6718f, 0x25, "K", false},
    {0.4684f, 0.5618f, 0.5079f, 0.6718f, 0x26, "L", false},
    {0.5119f, 0.5618f, 0.5514f, 0.6718f, 0x27, ";", false},
    {0.5554f, 0.5618f, 0.5949f, 0.6718f, 0x28, "'", false},
    {0.6800f, 0.5618f, 0.7143f, 0.6718f, 0x4B, "Left", false},
    {0.7183f, 0.5618f, 0.7527f, 0.6718f, 0x50, "Down", false},
    {0.7567f, 0.5618f, 0.7910f, 0.6718f, 0x4D, "Right", false},
    {0.8175f, 0.5618f, 0.8500f, 0.6718f, 0x6A, "4 (keypad)", false},
    {0.8569f, 0.5618f, 0.8894f, 0.6718f, 0x6B, "5 (keypad)", false},
    {0.8963f, 0.5618f, 0.9288f, 0.6718f, 0x6C, "6 (keypad)", false},
    {0.9357f, 0.5618f, 0.9682f, 0.6718f, 0x4E, "+ (keypad)", false},
    {0.0225f, 0.6901f, 0.1164f, 0.8015f, 0x2A, "Shift (left)", true},
    {0.1204f, 0.6901f, 0.1599f, 0.8015f, 0x2C, "Z", false},
    {0.1639f, 0.6901f, 0.2034f, 0.8015f, 0x2D, "X", false},
    {0.2074f, 0.6901f, 0.2469f, 0.8015f, 0x2E, "C", false},
    {0.2509f, 0.6901f, 0.2904f, 0.8015f, 0x2F, "V", false},
    {0.2944f, 0.6901f, 0.3339f, 0.8015f, 0x30, "B", false},
    {0.3379f, 0.6901f, 0.3774f, 0.8015f, 0x31, "N", false},
    {0.3814f, 0.6901f, 0.4209f, 0.8015f, 0x32, "M", false},
    {0.4249f, 0.6901f, 0.4644f, 0.8015f, 0x33, ",", false},
    {0.4684f, 0.6901f, 0.5079f, 0.8015f, 0x34, ".", false},
    {0.5119f, 0.6901f, 0.5514f, 0.8015f, 0x35, "/", false},
    {0.5554f, 0.6901f, 0.6492f, 0.8015f, 0x36, "Shift (right)", true},
    {0.8175f, 0.6901f, 0.8500f, 0.8015f, 0x6D, "1 (keypad)", false},
    {0.8569f, 0.6901f, 0.8894f, 0.8015f, 0x6E, "2 (keypad)", false},
    {0.8963f, 0.6901f, 0.9288f, 0.8015f, 0x6F, "3 (keypad)", false},
    {0.9357f, 0.6901f, 0.9682f, 0.9313f, 0x72, "Enter (keypad)", false},
    {0.0225f, 0.8214f, 0.1000f, 0.9313f, 0x1D, "Control", true},
    {0.1000f, 0.8214f, 0.2185f, 0.9313f, 0x38, "Alternate", true},
    {0.2225f, 0.8214f, 0.5350f, 0.9313f, 0x39, "Space", false},
    {0.5425f, 0.8214f, 0.5950f, 0.9313f, 0x39, "Space", false},
    {0.8175f, 0.8214f, 0.8915f, 0.9313f, 0x70, "0 (keypad)", false},
    {0.8963f, 0.8214f, 0.9288f, 0.9313f, 0x71, ". (keypad)", false},
};

namespace {

int g_heldKey = -1;
u8 g_sticky[256] = {};
bool g_texTried = false;
unsigned g_tex = 0;
int g_texW = 0, g_texH = 0;

void loadPhoto(const std::string& path) {
    g_texTried = true;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "[keyboard] cannot load %s\n", path.c_str());
        return;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);
    g_tex = tex;
    g_texW = w;
    g_texH = h;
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
    if (!g_texTried) loadPhoto(photoPath);
    ImGui::SetNextWindowSize(ImVec2(900, 320), ImGuiCond_FirstUseEver);
    const bool shown = ImGui::Begin("Keyboard", open);
    if (!shown || !*open) {
        keyboardWindowReleaseAll(ikbd);
        ImGui::End();
        return;
    }
    if (g_tex == 0) {
        ImGui::TextWrapped("Keyboard photo not found: %s", photoPath.c_str());
        ImGui::End();
        return;
    }
    ImGui::TextDisabled(
        "Click a key (held while the mouse button is). Shift/Control/Alternate are sticky: click to arm, released "
        "after the next clicked key (or a second click).");
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(w, float(g_texH) * w / float(g_texW));
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_tex)), size);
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
            dl->AddRect(a, b, IM_COL32(255, 255, 255, 200), 4.0f, 0, 2.0f);
            ImGui::SetTooltip("%s  ($%02X)", k.label, k.scancode);
        }
    }
    ImGui::End();
}
