// The configuration window: machine presets, the page list, the selected page and the line of
// pending hardware changes; and the floppy window. The pages live in the ui/Config*Pages files.
#include "ui/ConfigWindow.h"

#include <imgui.h>

#include <filesystem>

#include "machine/Machine.h"
#include "ui/ConfigPages.h"
#include "ui/MediaPages.h"

namespace fs = std::filesystem;

namespace varko::ui {

const char* const kPageNames[kPageCount] = {
    "\xEF\x8B\x9B Machine",      "\xEF\x94\xB8 Memory",   "\xEF\x83\x87 ROM / TOS", "\xEF\x82\xA0 Hard disks",
    "\xEF\x94\x9F Cartridge",    "\xEF\x87\xAB Network",  "\xEF\x87\xA6 Port devices",
    "\xEF\x84\x88 Screen",       "\xEF\x80\xA8 Sound",    "\xEF\x80\x81 MIDI",      "\xEF\x84\x9B Input",
    "\xEF\x83\xA7 Emulation",    "\xEF\x80\x85 Profiles", "\xEF\x84\x88 Kiosk",
};

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace varko::ui

using namespace varko::ui;
using namespace varko::ui::pages;

namespace {

void drawPage(ConfigWindowHost& host, ConfigUi& ui, int page) {
    switch (page) {
    case 0: machinePage(ui); break;
    case 1: memoryPage(ui); break;
    case 2: romPage(ui); break;
    case 3: hardDiskPage(ui); break;
    case 4: drawCartPage(ui.cartsDir, ui.machine ? ui.machine->bus.cartPath : std::string(), ui.pendingCart, ui.ejectCart); break;
    case 5: networkPage(ui); break;
    case 6: portDevicesPage(ui); break;
    case 7: screenPage(host, ui); break;
    case 8: soundPage(ui); break;
    case 9: midiPage(ui); break;
    case 10: inputPage(host); break;
    case 11: emulationPage(ui); break;
    case 12: profilesPage(host, ui); break;
    case 13: kioskPage(ui); break;
    default: break;
    }
}

void pendingLine(ConfigUi& ui) {
    const int n = ui.cfg ? pendingHardwareCount(ui, *ui.cfg) : 0;
    if (n == 0) {
        ImGui::TextDisabled("Machine up to date. Model, RAM, FPU and ROM are applied");
        ImGui::TextDisabled("together, by a single restart.");
        return;
    }
    ImGui::TextColored(kOrange, "\xEF\x80\x9E %d pending hardware setting%s", n, n == 1 ? "" : "s");
    if (ImGui::Button("Cancel")) ui.pendingLoaded = false;
    ImGui::SameLine();
    if (ImGui::Button("\xEF\x80\x91 Apply and restart")) ui.applyRestartRequest = true;
}

}  // namespace

void drawConfigWindow(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::SetNextWindowSize(ImVec2(560.0f, 520.0f), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("\xEF\x80\x93 Configuration", host.showCfg)) {
        ImGui::End();
        return;
    }
    if (ui.cfg) loadPendingHardware(ui, *ui.cfg);
    drawPresets(ui);
    ImGui::Separator();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float listHeight = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + style.ItemSpacing.y) -
                             2.0f * ImGui::GetTextLineHeightWithSpacing();
    int fallbackPage = 0;
    int& page = host.configPage ? *host.configPage : fallbackPage;
    ImGui::BeginChild("##cfgNav", ImVec2(165.0f, listHeight), true);
    for (int i = 0; i < kPageCount; ++i)
        if (ImGui::Selectable(kPageNames[i], page == i)) page = i;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##cfgPage", ImVec2(0.0f, listHeight), true, ImGuiWindowFlags_HorizontalScrollbar);
    drawPage(host, ui, page);
    ImGui::EndChild();
    pendingLine(ui);
    ImGui::End();
}

void drawFloppyWindow(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::SetNextWindowSize(ImVec2(560.0f, 520.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("\xEF\x83\x87 Floppies", host.showFloppy, ImGuiWindowFlags_HorizontalScrollbar)) {
        const std::string none;
        Machine* m = ui.machine;
        drawFloppyPage(ui.disksDir, m ? m->fdc.drives[0].path : none, m ? m->fdc.drives[1].path : none,
                       ui.pendingDiskA, ui.pendingDiskB, ui.ejectDiskA, ui.ejectDiskB);
    }
    ImGui::End();
}
