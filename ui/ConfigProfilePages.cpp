// The Profiles and Kiosk pages of the configuration window: named settings saved, loaded,
// overwritten and deleted, and the switch to kiosk mode.
#include <imgui.h>

#include <algorithm>

#include "ui/ConfigPages.h"

namespace varko::ui::pages {

void profilesPage(ConfigWindowHost& host, ConfigUi& ui) {
    static char nameBuf[80] = {};
    static struct {
        std::vector<std::string> names;
        std::string folder;
        double stamp = -1.0;
    } pc;
    static std::string confirmDel;
    const bool frozen = host.frozen;
    greyLines({"A named snapshot of the settings in effect:", "machine, RAM, FPU, ROM, media, monitor, CRT,",
               "sound, input. Loading one restarts the machine", "(same single restart as \"Apply and restart\")."});
    ImGui::Separator();
    ImGui::SetNextItemWidth(std::min(kSliderWidth, ImGui::GetContentRegionAvail().x));
    ImGui::InputTextWithHint("##profname", "profile name", nameBuf, sizeof nameBuf);
    const std::string stem = varko::appconfig::profileFileName(nameBuf);
    ImGui::BeginDisabled(frozen || stem.empty());
    if (wrappedButton("\xEF\x83\x87 Save current settings")) {
        ui.profileToSave = stem;
        nameBuf[0] = '\0';
    }
    ImGui::EndDisabled();
    if (frozen) greyLines({"(kiosk: frozen configuration, nothing is written)"});
    ImGui::Separator();
    const double now = ImGui::GetTime();
    if ((host.profilesChanged && *host.profilesChanged) || ui.profilesDir != pc.folder || pc.stamp < 0.0 ||
        now - pc.stamp > 2.0) {
        pc.names = varko::appconfig::listProfiles(ui.profilesDir);
        pc.folder = ui.profilesDir;
        if (host.profilesChanged) *host.profilesChanged = false;
        pc.stamp = now;
    }
    if (pc.names.empty()) ImGui::TextDisabled("(no profile saved yet)");
    for (const std::string& name : pc.names) {
        ImGui::PushID(name.c_str());
        // A button that would pass the visible edge (the page narrowed by its scroll bar) goes on
        // the next line rather than be cut.
        if (ImGui::SmallButton("Load")) ui.profileToLoad = name;
        ImGui::BeginDisabled(frozen);
        const char* first = confirmDel != name ? "Overwrite" : "Delete?";
        const char* second = confirmDel != name ? "Delete" : "Cancel";
        sameLineIfFits(buttonWidth(first), 4.0f);
        const bool firstClicked = ImGui::SmallButton(first);
        sameLineIfFits(buttonWidth(second));
        const bool secondClicked = ImGui::SmallButton(second);
        if (confirmDel != name) {
            if (firstClicked) ui.profileToSave = name;
            if (secondClicked) confirmDel = name;
        } else {
            if (firstClicked) ui.profileToDelete = name, confirmDel.clear();
            if (secondClicked) confirmDel.clear();
        }
        ImGui::EndDisabled();
        sameLineIfFits(textWidth(name.c_str()));
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopID();
    }
    ImGui::Separator();
    // Each note wraps at the visible edge: one that did not would make the page scroll sideways.
    greyLines({"Files: profiles/*.cfg, next to varko.cfg."});
    greyLines({"Debug windows / docking layout are NOT saved."});
    greyLines({"Audio latency only applies at the next launch."});
}

void kioskPage(ConfigUi& ui) {
    ImGui::TextWrapped("Kiosk mode goes full screen with no chrome, freezes the configuration (nothing more is written "
                       "to varko.cfg) and enables keyboard joystick emulation. Leave it with F8.");
    ImGui::Separator();
    if (wrappedButton("\xEF\x84\x88 Switch to kiosk mode (F8)")) ui.kioskRequest = true;
}

}  // namespace varko::ui::pages
