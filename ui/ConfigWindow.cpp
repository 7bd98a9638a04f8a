// The configuration window: machine presets, the page list, the selected page and the line of
// pending hardware changes; and the floppy window. The pages live in the ui/Config*Pages files.
#include "ui/ConfigWindow.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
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

// Texts wrap at the right edge of what shows of the window, not at its widest item: a page that
// scrolls sideways would otherwise stretch its help texts to its widest control.
void pushVisibleWrap() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::PushTextWrapPos(w->InnerRect.Max.x - w->WindowPadding.x - w->Pos.x + w->Scroll.x);
}

constexpr const char* kUpToDate[2] = {"Machine up to date. Model, RAM, FPU and ROM are applied",
                                       "together, by a single restart."};
constexpr const char* kUpToDateJoined = "Machine up to date. Model, RAM, FPU and ROM are applied together, by a "
                                        "single restart.";

// Its two lines where the first fits the window's width, else one paragraph wrapped at it.
bool upToDateInTwoLines() { return ImGui::CalcTextSize(kUpToDate[0]).x <= ImGui::GetContentRegionAvail().x; }

// The room the pending-hardware line takes at the window's width: the up-to-date text or the
// count and the buttons, whichever is taller.
float pendingLineHeight() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float upToDate = upToDateInTwoLines()
                               ? 2.0f * ImGui::GetTextLineHeightWithSpacing()
                               : ImGui::CalcTextSize(kUpToDateJoined, nullptr, false, ImGui::GetContentRegionAvail().x).y +
                                     style.ItemSpacing.y;
    return std::max(upToDate, ImGui::GetTextLineHeightWithSpacing()) + ImGui::GetFrameHeight() + style.ItemSpacing.y;
}

void pendingLine(ConfigUi& ui) {
    const int n = ui.cfg ? pendingHardwareCount(ui, *ui.cfg) : 0;
    if (n == 0) {
        if (upToDateInTwoLines()) {
            for (const char* line : kUpToDate) ImGui::TextDisabled("%s", line);
            return;
        }
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::TextWrapped("%s", kUpToDateJoined);
        ImGui::PopStyleColor();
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
    const float listHeight = ImGui::GetContentRegionAvail().y - pendingLineHeight();
    int fallbackPage = 0;
    int& page = host.configPage ? *host.configPage : fallbackPage;
    ImGui::BeginChild("##cfgNav", ImVec2(165.0f, listHeight), true);
    for (int i = 0; i < kPageCount; ++i)
        if (ImGui::Selectable(kPageNames[i], page == i)) page = i;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##cfgPage", ImVec2(0.0f, listHeight), true, ImGuiWindowFlags_HorizontalScrollbar);
    pushVisibleWrap();
    drawPage(host, ui, page);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    pendingLine(ui);
    ImGui::End();
}

void drawFloppyWindow(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::SetNextWindowSize(ImVec2(560.0f, 520.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("\xEF\x83\x87 Floppies", host.showFloppy, ImGuiWindowFlags_HorizontalScrollbar)) {
        const std::string none;
        Machine* m = ui.machine;
        pushVisibleWrap();
        drawFloppyPage(ui.disksDir, m ? m->fdc.drives[0].path : none, m ? m->fdc.drives[1].path : none,
                       ui.pendingDiskA, ui.pendingDiskB, ui.ejectDiskA, ui.ejectDiskB);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}
