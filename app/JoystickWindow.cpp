// The joystick window: the keyboard joystick and dead zone settings, the two bytes the keyboard
// processor was given, and for every host controller its port, raw inputs and the byte it sends.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/App.h"
#include "app/JoyMap.h"

namespace {

// kBeyond tints an axis bar past the dead zone. kMapped and kWarn tell a pad read through a
// gamepad mapping from one read raw, and kWarn also marks ignored inputs.
const ImVec4 kLedOn(0.2f, 0.85f, 0.3f, 1.0f), kLedOff(0.3f, 0.3f, 0.3f, 1.0f), kBeyond(0.2f, 0.8f, 0.3f, 1.0f),
    kMapped(0.4f, 0.8f, 1.0f, 1.0f), kWarn(1.0f, 0.7f, 0.3f, 1.0f);

// Prints one port byte in hex and then one LED per bit. Each LED ends with SameLine, so the row
// stays open until the NewLine at the end closes it.
void portLine(const char* name, uint8_t b) {
    ImGui::Text("%s  $%02X :", name, b);
    ImGui::SameLine();
    drawJoyDirLed("UP", b & stjoy::kUp);
    drawJoyDirLed("DOWN", b & stjoy::kDown);
    drawJoyDirLed("LEFT", b & stjoy::kLeft);
    drawJoyDirLed("RIGHT", b & stjoy::kRight);
    drawJoyDirLed("FIRE", b & stjoy::kFire);
    ImGui::NewLine();
}

// Draws one present controller from its raw inputs down to the byte it yields. A port of -1 means
// it drives none, either because none was assigned or because its role switches it off.
void padSection(App& a, stjoy::Input& in, int k, int port) {
    const std::string name = in.name(k);
    ImGui::Text("Pad %d: %s", k, name.empty() ? "?" : name.c_str());
    ImGui::SameLine();
    if (port < 0) ImGui::TextDisabled("(off)");
    else ImGui::TextDisabled("\xE2\x86\x92 ST port %d", port);
    GLFWgamepadstate g;
    if (in.gamepad(k, g)) {
        ImGui::TextColored(kMapped, "  recognized as a gamepad (SDL mapping)");
        ImGui::Indent(8);
        const char* names[4] = {"LX", "LY", "RX", "RY"};
        // GLFW's first four gamepad axes are the two sticks in the order of these names. The
        // triggers come after them and are not drawn.
        for (int i = 0; i < 4; ++i) drawJoystickAxisBar(names[i], g.axes[i], a.joyDeadzone);
        ImGui::Unindent(8);
    } else {
        ImGui::TextColored(kWarn, "  NOT recognized as a gamepad \xE2\x86\x92 raw read");
    }
    int na = 0, nb = 0, nh = 0;
    const float* axes = in.axes(k, na);
    ImGui::Text("  Raw axes (%d):", na);
    ImGui::Indent(8);
    // GLFW returns null for a controller that has gone since the presence test, so the pointer is
    // tested along with the count, here and for the buttons and hats below.
    for (int i = 0; axes && i < na; ++i) {
        const std::string label = "a" + std::to_string(i) + (i == 0 ? " (X?)" : i == 1 ? " (Y?)" : "");
        drawJoystickAxisBar(label.c_str(), axes[i], a.joyDeadzone);
    }
    ImGui::Unindent(8);
    const unsigned char* buttons = in.buttons(k, nb);
    ImGui::Text("  Buttons (%d):", nb);
    for (int i = 0; buttons && i < nb; ++i)
        if (buttons[i] == GLFW_PRESS) {
            ImGui::SameLine();
            ImGui::Text("%d", i);
        }
    const unsigned char* hats = in.hats(k, nh);
    // Only the first hat is shown. GLFW orders its hat bits differently from the ST byte (right is
    // 2 there and 8 in kRight), so they are tested by GLFW's names. A diagonal prints two letters,
    // such as UR.
    if (hats && nh > 0)
        ImGui::Text("  Hat0 : %s%s%s%s", hats[0] & GLFW_HAT_UP ? "U" : "", hats[0] & GLFW_HAT_DOWN ? "D" : "",
                    hats[0] & GLFW_HAT_LEFT ? "L" : "", hats[0] & GLFW_HAT_RIGHT ? "R" : "");
    const float d = std::clamp(a.joyDeadzone, 0.0f, 0.95f);
    uint8_t analog = 0, digital = 0;
    stjoy::stickBits(in, k, d, analog, digital);
    // Unlike stickBits, this call also updates the slot's trust in its digital inputs, so drawing
    // the window takes part in that tracking.
    const uint8_t sent = stjoy::readStick(in, k, a.joyDeadzone);
    ImGui::Text("  analog $%02X | raw digital $%02X", analog, digital);
    // Bits held digitally that neither the sticks explain nor the sent byte contains. With digital
    // $81, analog $01 and sent $01, the result is $80: fire is held but not yet trusted.
    const uint8_t jammed = uint8_t(digital & ~analog & ~sent);
    if (jammed) ImGui::TextColored(kWarn, "  stuck-input filter: jammed digital bits ignored ($%02X)", jammed);
    ImGui::Text("  \xE2\x86\x92 ST byte sent: $%02X", sent);
    ImGui::Separator();
}

}  // namespace

// Expects a value from -1 to 1 and maps it to a fill of 0 to 1: -0.5 fills a quarter, and a
// centred stick fills half. The colour changes only strictly beyond the dead zone.
void drawJoystickAxisBar(const char* name, float value, float deadZone) {
    char text[16];
    std::snprintf(text, sizeof text, "%+.2f", value);
    const bool beyond = value < -deadZone || value > deadZone;
    if (beyond) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kBeyond);
    ImGui::ProgressBar((1.0f + value) * 0.5f, ImVec2(140, 0), text);
    // The pop hangs on the same flag as the push, which keeps ImGui's style stack balanced.
    if (beyond) ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(name);
}

void drawJoyDirLed(const char* label, bool on) {
    ImGui::TextColored(on ? kLedOn : kLedOff, "%s", label);
    ImGui::SameLine();
}

void drawJoystickWindow(App& a, stjoy::Input& in, uint8_t port0, uint8_t port1) {
    // Begin returns false when the window is collapsed or clipped away, and ImGui wants End called
    // even then.
    if (!ImGui::Begin("Joystick", &a.showJoy)) {
        ImGui::End();
        return;
    }
    // A line longer than the window is wide goes on under itself, not past the window's edge.
    ImGui::PushTextWrapPos(0.0f);
    if (ImGui::Checkbox("Keyboard emulation (arrows + right Ctrl)", &a.kbdJoystick)) a.joySettingsDirty = true;
    ImGui::SameLine();
    ImGui::TextDisabled("(F11)");
    ImGui::TextUnformatted("Emulated port:");
    ImGui::SameLine();
    if (ImGui::RadioButton("1 (games)", a.kbdJoyPort == 1)) a.kbdJoyPort = 1, a.joySettingsDirty = true;
    ImGui::SameLine();
    if (ImGui::RadioButton("0 (mouse)", a.kbdJoyPort == 0)) a.kbdJoyPort = 0, a.joySettingsDirty = true;
    ImGui::SetNextItemWidth(160);
    // Ctrl+click on an ImGui slider lets a number be typed outside its range, hence the clamp
    // after an edit.
    if (ImGui::SliderFloat("Dead zone", &a.joyDeadzone, 0.0f, 0.95f, "%.2f"))
        a.joyDeadzone = std::clamp(a.joyDeadzone, 0.0f, 0.95f);
    // Asks about the item drawn last, so it has to follow the slider directly. It fires once when
    // the edit ends, so a drag does not mark the settings for saving on every frame.
    if (ImGui::IsItemDeactivatedAfterEdit()) a.joySettingsDirty = true;

    ImGui::Separator();
    ImGui::TextDisabled("\xE2\x86\x92 Sent to the IKBD (ST):");
    portLine("Port 0", port0);
    portLine("Port 1", port1);
    ImGui::Separator();

    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    int assigned[stjoy::kSlots];
    stjoy::assignPorts(in, roles, a.joyAutoAssign, assigned);
    bool any = false;
    for (int k = 0; k < stjoy::kSlots; ++k) {
        if (!in.present(k)) continue;
        any = true;
        // Role 2 means not used, so the pad is shown as off whatever assignPorts gave it.
        padSection(a, in, k, roles[k] == 2 ? -1 : assigned[k]);
    }
    if (!any) ImGui::TextDisabled("No pad detected. (Keyboard: enable the emulation above.)");
    ImGui::PopTextWrapPos();
    ImGui::End();
}

void drawJoystickWindow(App& a, GLFWwindow* window, uint8_t port0, uint8_t port1) {
    stjoy::GlfwInput in(window);
    drawJoystickWindow(a, in, port0, port1);
}

// Copies the live joystick values into the config before writing it, then clears the flag that the
// window's controls set.
void saveJoySettings(App& a) {
    a.config.port0 = a.joyAutoAssign ? "auto" : "mouse";
    a.config.joymap = joymapSerialize(a);
    a.config.joyPort = a.kbdJoyPort;
    a.config.joyDeadzone = a.joyDeadzone;
    saveConfig(a, a.programDir, a.config, a.machine.get(), false);
    a.joySettingsDirty = false;
}
