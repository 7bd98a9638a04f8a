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
    if (ImGui::Button("\xEF\x83\x87 Save current settings")) {
        ui.profileToSave = stem;
        nameBuf[0] = '\0';
    }
    ImGui::EndDisabled();
    if (frozen) ImGui::TextDisabled("(kiosk: frozen configuration, nothing is written)");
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
        if (ImGui::SmallButton("Load")) ui.profileToLoad = name;
        ImGui::SameLine(0.0f, 4.0f);
        ImGui::BeginDisabled(frozen);
        if (confirmDel != name) {
            if (ImGui::SmallButton("Overwrite")) ui.profileToSave = name;
            ImGui::SameLine();
            if (ImGui::SmallButton("Delete")) confirmDel = name;
        } else {
            if (ImGui::SmallButton("Delete?")) ui.profileToDelete = name, confirmDel.clear();
            ImGui::SameLine();
            if (ImGui::SmallButton("Cancel")) confirmDel.clear();
        }
        ImGui::EndDisabled();
        sameLineIfFits(textWidth(name.c_str()));
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextDisabled("Files: profiles/*.cfg, next to varko.cfg.");
    ImGui::TextDisabled("Debug windows / docking layout are NOT saved.");
    ImGui::TextDisabled("Audio latency only applies at the next launch.");
}

void kioskPage(ConfigUi& ui) {
    ImGui::TextWrapped("Kiosk mode goes full screen with no chrome, freezes the configuration (nothing more is written "
                       "to varko.cfg) and enables keyboard joystick emulation. Leave it with F8.");
    ImGui::Separator();
    if (wrappedButton("\xEF\x84\x88 Switch to kiosk mode (F8)")) ui.kioskRequest = true;
}

}  // namespace varko::ui::pages
