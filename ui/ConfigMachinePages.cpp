// The Machine, Memory and ROM / TOS pages of the configuration window, the machine presets above
// the pages, and the pending hardware that "Apply and restart" applies together.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "machine/Machine.h"
#include "ui/ConfigPages.h"
#include "ui/MediaPages.h"

namespace fs = std::filesystem;

namespace varko::ui {

// Edits the hardware wanted for the next restart and explains when the running machine differs
// from the one asked for. The settings are copied once into ConfigUi's pending fields; presets,
// radio buttons and the FPU box then change those copies, and pendingHardwareCount compares them
// with the settings. ROMs are compared by file name, so the same image reached through different
// folders counts as one choice. In each preset the first ROM is the original TOS and the other two
// are EmuTOS fallbacks.
const Preset kProfils[3] = {
    {"520 ST", "st", "512k", {"roms/tos102uk.img", "roms/etos192fr.img", "roms/etos192us.img"}},
    {"1040 STE", "ste", "1m", {"roms/tos162uk.img", "roms/etos256fr.img", "roms/etos256us.img"}},
    {"Mega STE", "megaste", "4m", {"roms/tos206fr.img", "roms/etos256fr.img", "roms/etos256us.img"}},
};

// Looks for the preset's ROMs in romsDir in list order and returns the first one found, as the
// path written in the preset. For the 520 ST with only etos192us.img there, it returns
// "roms/etos192us.img" and reports EmuTos. With none there it returns inUse. from may be null.
std::string presetRom(const Preset& p, const std::string& romsDir, const std::string& inUse, PresetTos* from) {
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        // With the error code overload, a folder that cannot be read counts as a missing ROM
        // instead of throwing while the window is drawn.
        if (fs::exists(fs::path(romsDir) / fileNameOf(p.roms[i]), ec)) {
            if (from) *from = i > 0 ? PresetTos::EmuTos : PresetTos::Original;
            return p.roms[i];
        }
    }
    if (from) *from = PresetTos::InUse;
    return inUse;
}

// The FPU choice is left out of the comparison, so ticking the socket on a Mega STE does not
// unmark its preset.
bool presetCurrent(const Preset& p, const std::string& chosenRom, const ConfigUi& ui) {
    return ui.pendingMachine == p.machine && ui.pendingMem == p.mem && fileNameOf(chosenRom) == fileNameOf(ui.pendingRom);
}

// Presets have no FPU field, so the choice is cleared here; otherwise a tick made earlier would
// carry over into the preset.
void choosePreset(const Preset& p, const std::string& chosenRom, ConfigUi& ui) {
    ui.pendingMachine = p.machine;
    ui.pendingMem = p.mem;
    ui.pendingRom = chosenRom;
    ui.pendingFpu = false;
}

// May be called repeatedly: after the first call pendingLoaded blocks the copy, which would
// otherwise overwrite choices not yet applied.
void loadPendingHardware(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    if (ui.pendingLoaded) return;
    ui.pendingMachine = cfg.machine;
    ui.pendingMem = cfg.mem;
    ui.pendingRom = ui.pendingFromRom = cfg.rom;
    ui.pendingFpu = cfg.fpu;
    ui.pendingLoaded = true;
}

// Each differing item counts as one, from 0 to 4. Going from an ST with 512k to the 1040 STE
// preset gives 3 if the ROM name changes too and no FPU was configured.
int pendingHardwareCount(const ConfigUi& ui, const varko::appconfig::Config& cfg) {
    return int(ui.pendingMachine != cfg.machine) + int(ui.pendingMem != cfg.mem) + int(ui.pendingFpu != cfg.fpu) +
           int(fileNameOf(cfg.rom) != fileNameOf(ui.pendingRom));
}

namespace {

// These three tables, modelIndex and kTypes share one order; a model added or moved in one must be
// changed in all of them.
const char* const kModelIds[] = {"st", "megast", "ste", "megaste"};
const char* const kModelLabels[] = {"ST", "Mega ST", "STE", "Mega STE"};
const char* const kModelWithArticle[] = {"an ST", "a Mega ST", "an STE", "a Mega STE"};

int modelIndex(MachineType t) {
    switch (t) {
    case MachineType::St: return 0;
    case MachineType::MegaSt: return 1;
    case MachineType::Ste: return 2;
    default: return 3;
    }
}

// The settings' model name as the machine restart reads it: anything unknown is an ST, the
// settings' default.
int askedIndex(const std::string& id) {
    for (int i = 0; i < 4; ++i)
        if (id == kModelIds[i]) return i;
    return 0;
}

}  // namespace

const char* runningModelLabel(const Machine& m) { return kModelLabels[modelIndex(m.machineType())]; }

// Returns an empty string when the running model is the one asked for. Otherwise it names both
// models and gives the reason the TOS rule supplies for the asked model.
std::string runningModelNote(const std::string& askedMachine, const Machine& m) {
    const int runs = modelIndex(m.machineType()), asked = askedIndex(askedMachine);
    if (runs == asked) return {};
    static const MachineType kTypes[] = {MachineType::St, MachineType::MegaSt, MachineType::Ste, MachineType::MegaSte};
    const unsigned v = m.tosVersion();
    char tos[32];
    // The version carries its digits in hexadecimal, hence %X: 0x0162 splits into 0x01 and 0x62
    // and prints as TOS 1.62.
    std::snprintf(tos, sizeof tos, "TOS %X.%02X", v >> 8, v & 0xFF);
    std::string note = std::string("Runs as ") + kModelWithArticle[runs] + ", not the " + kModelLabels[asked] +
                       " asked for: ";
    // The rule is checked against the model asked for, since that is the one that was refused.
    // With no ROM image there is no version to judge, and the general sentence at the end is used.
    switch (m.romImage().empty() ? Machine::TosModelRule::None : Machine::tosModelRule(kTypes[asked], v)) {
    case Machine::TosModelRule::StOnly:
        return note + tos + " only runs in ST mode (68000). For an STE or a Mega STE, use EmuTOS 256 KB (etos256*) "
                            "or TOS 1.62/2.06.";
    case Machine::TosModelRule::SteOnly:
        return note + tos + " is an STE-only ROM (on an ST its RAM clear overruns and halts the CPU).";
    case Machine::TosModelRule::NoMegaSte:
        return note + tos + " does not support the Mega STE (cache/SCU/16 MHz). For a real Mega STE, use TOS 2.06 "
                            "(tos206*) or EmuTOS 256 KB (etos256*).";
    case Machine::TosModelRule::None: break;
    }
    return note + "the TOS it started with decided (see the console).";
}

// Goes by the name alone and does not open the image: "tos102us.img" has the stem "tos102us" and
// gives true, "tos102uk.img" gives false.
bool romIsNtsc(const std::string& fileName) {
    // A name that is only "us" names no TOS: the suffix needs a name before it.
    const std::string stem = fs::path(fileName).stem().string();
    return stem.size() > 2 && stem.compare(stem.size() - 2, 2, "us") == 0;
}

// Ignores the folder and letter case, so names that differ only in those compare as equal.
bool romNameLess(const std::string& a, const std::string& b) {
    return asciiLower(fileNameOf(a)) < asciiLower(fileNameOf(b));
}

// Returns the .img and .rom files directly in dir, sorted by name. A folder that cannot be opened
// sets ec, the loop is skipped and the list is empty.
std::vector<std::string> listTosImages(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code keeps one unreadable entry from ending the walk, which stops as
        // soon as ec is set.
        std::error_code sec;
        if (!fs::is_regular_file(it->path(), sec)) continue;
        const std::string ext = asciiLower(it->path().extension().string());
        if (ext == ".img" || ext == ".rom") out.push_back((fs::path(dir) / it->path().filename()).string());
    }
    std::sort(out.begin(), out.end(), romNameLess);
    return out;
}

}  // namespace varko::ui

namespace varko::ui::pages {

void drawPresets(ConfigUi& ui) {
    ImGui::TextDisabled("Presets:");
    for (const Preset& p : kProfils) {
        ImGui::SameLine();
        PresetTos from = PresetTos::Original;
        const std::string rom = presetRom(p, ui.romsDir, ui.cfg ? ui.cfg->rom : ui.pendingRom, &from);
        // Taken once before the button, because a click changes the pending fields. Testing again
        // afterwards could pop a style colour that was not pushed.
        const bool current = presetCurrent(p, rom, ui);
        if (current) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::SmallButton(p.label)) choosePreset(p, rom, ui);
        if (current) ImGui::PopStyleColor();
        const char* note = from == PresetTos::EmuTos  ? "\n(original TOS not installed - using EmuTOS)"
                           : from == PresetTos::InUse ? "\n(none of its TOS images installed - keeping the TOS in use)"
                                                      : "";
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s, %s, %s%s", p.machine, p.mem, rom.c_str(), note);
    }
}

void machinePage(ConfigUi& ui) {
    static const char* const ids[] = {"st", "megast", "ste", "megaste"};
    static const char* const labels[] = {"ST", "Mega ST", "STE", "Mega STE"};
    ImGui::TextDisabled("Machine model");
    for (int i = 0; i < 4; ++i)
        if (ImGui::RadioButton(labels[i], ui.pendingMachine == ids[i])) ui.pendingMachine = ids[i];
    // The buttons show the model asked for; the TOS in use may run another, and says so here.
    if (ui.machine && ui.cfg) {
        // Uses the model in the settings, not the pending one, so clicking the buttons above does
        // not change this note.
        const std::string note = runningModelNote(ui.cfg->machine, *ui.machine);
        if (!note.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
            ImGui::TextWrapped("%s", note.c_str());
            ImGui::PopStyleColor();
        }
    }
    ImGui::Separator();
    // Read after the radio buttons, so a click on a model enables or greys the FPU box in the same
    // frame.
    const bool megaSte = ui.pendingMachine == "megaste";
    ImGui::BeginDisabled(!megaSte);
    wrappedCheckbox("Populate the MC68881 FPU socket", &ui.pendingFpu);
    ImGui::EndDisabled();
    if (!megaSte) {
        noteAfter("(FPU socket: Mega STE only)");
    }
    ImGui::Separator();
    ImGui::TextWrapped("A TOS of version 1.04 or older booted on an STE or a Mega STE makes the emulator run the "
                       "machine as an ST: those TOS versions know nothing of the extra hardware.");
}

void memoryPage(ConfigUi& ui) {
    static const char* const mids[] = {"256k", "512k", "1m", "2m", "4m"};
    static const char* const mlabels[] = {"256 KB", "512 KB", "1 MB", "2 MB", "4 MB"};
    ImGui::TextDisabled("ST-RAM");
    // The ids are the strings the presets and settings use. A size outside this list leaves every
    // button unlit.
    for (int i = 0; i < 5; ++i)
        if (ImGui::RadioButton(mlabels[i], ui.pendingMem == mids[i])) ui.pendingMem = mids[i];
    ImGui::Separator();
    ImGui::TextWrapped("512 KB = the 1985 machine. Many games from 1989 on, and most cracks/depackers, require 1 MB: "
                       "with 512 KB they give no warning, they just go haywire (black screen frozen after the intro).");
}

void romPage(ConfigUi& ui) {
    static std::string shownFor, shown;
    // The shown folder text is cached across frames and made again when romsDir changes or the
    // cached text is empty.
    if (shownFor != ui.romsDir || shown.empty()) shown = folderShown(ui.romsDir), shownFor = ui.romsDir;
    ImGui::TextDisabled("TOS images in %s/", shown.c_str());
    if (!isDir(ui.romsDir)) {
        ImGui::TextDisabled("(roms/ folder not found)");
    } else {
        const std::string chosen = fileNameOf(ui.pendingRom);
        // The folder is read again on each draw, so an image copied in while the page is open
        // appears by itself.
        for (const std::string& path : listTosImages(ui.romsDir)) {
            const std::string name = fileNameOf(path);
            if (ImGui::RadioButton(name.c_str(), name == chosen)) ui.pendingRom = path;
            // Both notes reserve the same width, so PAL and NTSC rows break in the same way in a
            // narrow window.
            sameLineIfFits(textWidth("60 Hz NTSC"));
            if (romIsNtsc(name)) {
                ImGui::TextColored(kOrange, "60 Hz NTSC");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kSixtyHzNote);
            } else {
                ImGui::TextDisabled("50 Hz PAL");
            }
        }
    }
    ImGui::Separator();
    ImGui::TextWrapped("The ROM sets the scan rate: an \"us\" suffix = 60 Hz NTSC, \"uk/fr/de/es\" = 50 Hz PAL. "
                       "European demos come out TORN at 60 Hz \xE2\x80\x94 faithfully so, that also happens on real "
                       "hardware.");
}

}  // namespace varko::ui::pages
