/*
 * Draws the CRT effect controls and applies named presets to the same CrtParams that the sliders
 * edit. The controls work directly on the App's fields and report edits through `changed`, which
 * is set to true here but never cleared, so a caller can gather several sources in one flag. The
 * window function wraps the controls, which can also be drawn into another window.
 */
#include "app/CrtUi.h"

#include <imgui.h>

#include "ui/ConfigWindow.h"

// The position in this list is the value stored in CrtParams::maskType, so the order must match
// its numbering: picking "Dots (offset triads)" stores 3.
const char* const kMaskNames[4] = {"Off", "Triad (3 stripes)", "Aperture grille (Trinitron)", "Dots (offset triads)"};

bool applyCrtPreset(const std::string& name, varko::CrtParams& p, bool& enabled) {
    struct Preset {
        const char* names[2];
        varko::CrtParams params;   // the picture controls stay at their defaults
    };
    static const Preset kPresets[] = {
        {{"light", "leger"}, {.persistence = 0.2f, .scanlines = 0.18f, .barrel = 0.03f, .maskType = 0,
                              .maskStrength = 0.5f, .lumGain = 1.1f, .center = 0.96f, .gamma = 1.0f}},
        {{"arcade", "arcade"}, {.persistence = 0.35f, .scanlines = 0.45f, .barrel = 0.12f, .maskType = 1,
                                .maskStrength = 0.6f, .lumGain = 1.5f, .center = 0.82f, .gamma = 1.3f}},
        {{"phosphor", "phosphore"}, {.persistence = 0.6f, .scanlines = 0.3f, .barrel = 0.08f, .maskType = 2,
                                     .maskStrength = 0.4f, .lumGain = 1.35f, .center = 0.88f, .gamma = 1.5f}},
    };
    // Switching off leaves the parameters as they are, so they are still there when the effects
    // are enabled again.
    if (name == "off") {
        enabled = false;
        return true;
    }
    for (const auto& k : kPresets) {
        if (name != k.names[0] && name != k.names[1]) continue;
        // The whole struct is replaced, so fields a preset does not name return to their defaults:
        // after "arcade", a brightness of 0.3 is 0 again and scanlines are 0.45.
        p = k.params;
        enabled = true;
        return true;
    }
    // An unknown name changes neither the parameters nor the enabled state.
    return false;
}

void drawCrtControls(App& a, bool& changed) {
    if (varko::ui::wrappedCheckbox("Enable CRT effects", &a.crtEnabled)) {
        changed = true;
        // Build the stack now, so that a failure shows in this frame.
        if (a.crtEnabled && !a.crtStack.ready && !a.crtInitTried) {
            // Set whatever the outcome, so a failed build is not tried again at the next tick of
            // the box.
            a.crtInitTried = true;
            a.crtStack.initialize();
        }
    }
    if (a.crtEnabled && a.crtInitTried && !a.crtStack.ready) {
        ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.3f, 1.0f), "Shader unavailable:");
        ImGui::TextWrapped("%s", a.crtStack.error.c_str());
        ImGui::TextDisabled("\xE2\x86\x92 ST screen shown raw (passthrough).");
    }
    ImGui::TextDisabled("Presets:");
    for (const auto& [label, name] : {std::pair{"Light", "light"}, std::pair{"Arcade", "arcade"},
                                      std::pair{"Phosphor", "phosphor"}}) {
        varko::ui::sameLineIfFits(varko::ui::buttonWidth(label));
        if (ImGui::SmallButton(label)) {
            applyCrtPreset(name, a.crt, a.crtEnabled);
            changed = true;
        }
    }
    ImGui::Separator();
    varko::CrtParams& p = a.crt;
    if (!a.crtEnabled) ImGui::BeginDisabled();
    auto slider = [&changed](const char* label, float& v, float lo, float hi) {
        if (ImGui::SliderFloat(varko::ui::labelBeside(label).c_str(), &v, lo, hi, "%.3f")) changed = true;
    };
    slider("Brightness", p.brightness, -0.5f, 0.5f);
    slider("Contrast", p.contrast, 0.5f, 1.5f);
    slider("Saturation", p.saturation, 0.0f, 2.0f);
    slider("Hue", p.hue, -0.5f, 0.5f);
    ImGui::Separator();
    slider("Sharpness", p.sharpness, 0.0f, 1.0f);
    slider("Persistence", p.persistence, 0.0f, 0.98f);
    ImGui::Separator();
    slider("Scanlines", p.scanlines, 0.0f, 1.0f);
    slider("Barrel", p.barrel, 0.0f, 0.3f);
    ImGui::Separator();
    if (ImGui::Combo(varko::ui::labelBeside("Shadow mask").c_str(), &p.maskType, kMaskNames, 4)) changed = true;
    // Read after the combo, so choosing "Off" greys the strength in the same frame. The value
    // cannot change before the matching EndDisabled, which keeps the pair balanced.
    if (p.maskType == 0) ImGui::BeginDisabled();
    slider("Mask strength", p.maskStrength, 0.0f, 1.0f);
    if (p.maskType == 0) ImGui::EndDisabled();
    slider("Luminance gain", p.lumGain, 1.0f, 2.0f);
    slider("Vignette", p.center, 0.5f, 1.0f);
    slider("Phosphor gamma", p.gamma, 0.6f, 2.6f);
    if (!a.crtEnabled) ImGui::EndDisabled();
}

void drawCrtSettings(App& a, bool& changed) {
    ImGui::SetNextWindowSize(ImVec2(360.0f, 0.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("CRT Effects", &a.showCrt, 0)) drawCrtControls(a, changed);
    // ImGui needs End after every Begin, even when Begin returns false for a collapsed window.
    ImGui::End();
}
