/*
 * Draws an ImGui button with a hover tooltip.
 */
#include "app/UiCommon.h"

#include <imgui.h>

bool IconButton(const char* label, const char* tooltip) {
    const bool clicked = ImGui::Button(label);
    // Passed through "%s", a '%' in `tooltip` stays text.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}
