// The configuration window: machine presets, the page list, the selected page and the line of
// pending hardware changes; and the floppy window.
#include "ui/ConfigWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "machine/Machine.h"
#include "net/NetBackend.h"
#include "sound/GmSynth.h"
#include "sound/Mt32Synth.h"
#include "ui/MediaPages.h"

namespace fs = std::filesystem;

namespace varko::ui {

const char* const kPageNames[kPageCount] = {
    "\xEF\x8B\x9B Machine",      "\xEF\x94\xB8 Memory",   "\xEF\x83\x87 ROM / TOS", "\xEF\x82\xA0 Hard disks",
    "\xEF\x94\x9F Cartridge",    "\xEF\x87\xAB Network",  "\xEF\x87\xA6 Port devices",
    "\xEF\x84\x88 Screen",       "\xEF\x80\xA8 Sound",    "\xEF\x80\x81 MIDI",      "\xEF\x84\x9B Input",
    "\xEF\x83\xA7 Emulation",    "\xEF\x80\x85 Profiles", "\xEF\x84\x88 Kiosk",
};

const Preset kProfils[3] = {
    {"520 ST", "st", "512k", {"roms/tos102uk.img", "roms/etos192fr.img", "roms/etos192us.img"}},
    {"1040 STE", "ste", "1m", {"roms/tos162uk.img", "roms/etos256fr.img", "roms/etos256us.img"}},
    {"Mega STE", "megaste", "4m", {"roms/tos206fr.img", "roms/etos256fr.img", "roms/etos256us.img"}},
};

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string presetRom(const Preset& p, const std::string& romsDir, bool* fallback) {
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        if (fs::exists(fs::path(romsDir) / fileNameOf(p.roms[i]), ec)) {
            if (fallback) *fallback = i > 0;
            return p.roms[i];
        }
    }
    if (fallback) *fallback = false;
    return p.roms[0];
}

bool presetCurrent(const Preset& p, const std::string& chosenRom, const ConfigUi& ui) {
    return ui.pendingMachine == p.machine && ui.pendingMem == p.mem && fileNameOf(chosenRom) == fileNameOf(ui.pendingRom);
}

void choosePreset(const Preset& p, const std::string& chosenRom, ConfigUi& ui) {
    ui.pendingMachine = p.machine;
    ui.pendingMem = p.mem;
    ui.pendingRom = chosenRom;
    ui.pendingFpu = false;
}

void loadPendingHardware(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    if (ui.pendingLoaded) return;
    ui.pendingMachine = cfg.machine;
    ui.pendingMem = cfg.mem;
    ui.pendingRom = cfg.rom;
    ui.pendingFpu = cfg.fpu;
    ui.pendingLoaded = true;
}

int pendingHardwareCount(const ConfigUi& ui, const varko::appconfig::Config& cfg) {
    return int(ui.pendingMachine != cfg.machine) + int(ui.pendingMem != cfg.mem) + int(ui.pendingFpu != cfg.fpu) +
           int(fileNameOf(cfg.rom) != fileNameOf(ui.pendingRom));
}

bool romIsNtsc(const std::string& fileName) {
    // A name that is only "us" names no TOS: the suffix needs a name before it.
    const std::string stem = fs::path(fileName).stem().string();
    return stem.size() > 2 && stem.compare(stem.size() - 2, 2, "us") == 0;
}

bool romNameLess(const std::string& a, const std::string& b) {
    return asciiLower(fileNameOf(a)) < asciiLower(fileNameOf(b));
}

std::vector<std::string> listTosImages(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_regular_file(it->path(), sec)) continue;
        const std::string ext = asciiLower(it->path().extension().string());
        if (ext == ".img" || ext == ".rom") out.push_back((fs::path(dir) / it->path().filename()).string());
    }
    std::sort(out.begin(), out.end(), romNameLess);
    return out;
}

int sliderPosition(float gain) { return int(gain * 100.0f + 0.5f); }

void resetMixer(ConfigUi& ui) {
    ui.mixYm = ui.mixDma = ui.mixDrive = ui.mixMt32 = ui.mixDac = ui.mixGm = 1.0f;
    ui.mixChanged = ui.mixSave = true;
}

std::vector<DevRow> buildDevRows(const std::vector<varko::midi::Endpoint>& endpoints,
                                 const std::vector<varko::midi::Wanted>& wanted) {
    const std::vector<int> match = varko::midi::matchWanted(wanted, endpoints);
    std::vector<int> rowOf(endpoints.size(), -1);
    for (size_t w = 0; w < match.size(); ++w)
        if (match[w] >= 0) rowOf[size_t(match[w])] = int(w);
    std::vector<DevRow> rows;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        DevRow r{endpoints[i].name, endpoints[i].uid, endpoints[i].name, true, rowOf[i]};
        int same = 0, ordinal = 0;
        for (size_t j = 0; j < endpoints.size(); ++j)
            if (endpoints[j].name == r.name) {
                ++same;
                if (j <= i) ++ordinal;
            }
        if (same > 1) r.label += " #" + std::to_string(ordinal);
        rows.push_back(std::move(r));
    }
    for (size_t w = 0; w < wanted.size(); ++w)
        if (match[w] < 0) rows.push_back({wanted[w].name, wanted[w].uid, wanted[w].name, false, int(w)});
    return rows;
}

std::vector<int> effectivePorts(const JoystickSettings& js) {
    std::vector<int> port(js.pads.size(), -1);
    bool taken[2] = {false, false};
    for (size_t i = 0; i < js.pads.size(); ++i)
        if (js.pads[i].role == 0 || js.pads[i].role == 1) port[i] = js.pads[i].role, taken[js.pads[i].role] = true;
    bool offered0 = !taken[0] && js.autoAssign && *js.autoAssign, offered1 = !taken[1];
    for (size_t i = 0; i < js.pads.size(); ++i) {
        if (js.pads[i].role != -1) continue;
        if (offered1) port[i] = 1, offered1 = false;
        else if (offered0) port[i] = 0, offered0 = false;
    }
    return port;
}

void choosePort(JoystickSettings& js, int port, PortChoice choice, int padIndex) {
    const bool keyboardHere = *js.kbdJoystick && *js.kbdJoyPort == port;
    for (const JoystickSettings::Pad& p : js.pads)
        if (p.role == port) js.roles->erase(p.guid);
    switch (choice) {
    case PortChoice::Mouse:
    case PortChoice::Auto:
        if (port == 0) *js.autoAssign = choice == PortChoice::Auto;
        if (keyboardHere) *js.kbdJoyPort = 1 - port;
        break;
    case PortChoice::Keyboard:
        *js.kbdJoystick = true;
        *js.kbdJoyPort = port;
        break;
    case PortChoice::Pad:
        (*js.roles)[js.pads[size_t(padIndex)].guid] = int8_t(port);
        if (keyboardHere) *js.kbdJoyPort = 1 - port;
        break;
    }
    *js.changed = true;
}

AdapterForm adapterForm(bool etherOn, bool usbeeOn, bool cartPlugged) {
    if (usbeeOn) return AdapterForm::NetUsbeeOn;
    if (cartPlugged && !etherOn) return AdapterForm::PortTaken;
    return AdapterForm::Both;
}

}  // namespace varko::ui

using namespace varko::ui;

namespace {

const ImVec4 kOrange(1.0f, 0.6f, 0.2f, 1.0f);
constexpr float kSliderWidth = 220.0f;

void drawPresets(ConfigUi& ui) {
    ImGui::TextDisabled("Presets:");
    for (const Preset& p : kProfils) {
        ImGui::SameLine();
        bool fallback = false;
        const std::string rom = presetRom(p, ui.romsDir, &fallback);
        const bool current = presetCurrent(p, rom, ui);
        if (current) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::SmallButton(p.label)) choosePreset(p, rom, ui);
        if (current) ImGui::PopStyleColor();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s, %s, %s%s", p.machine, p.mem, rom.c_str(),
                              fallback ? "\n(original TOS not installed - using EmuTOS)" : "");
    }
}

void machinePage(ConfigUi& ui) {
    static const char* const ids[] = {"st", "megast", "ste", "megaste"};
    static const char* const labels[] = {"ST", "Mega ST", "STE", "Mega STE"};
    ImGui::TextDisabled("Machine model");
    for (int i = 0; i < 4; ++i)
        if (ImGui::RadioButton(labels[i], ui.pendingMachine == ids[i])) ui.pendingMachine = ids[i];
    ImGui::Separator();
    const bool megaSte = ui.pendingMachine == "megaste";
    ImGui::BeginDisabled(!megaSte);
    ImGui::Checkbox("Populate the MC68881 FPU socket", &ui.pendingFpu);
    ImGui::EndDisabled();
    if (!megaSte) {
        ImGui::SameLine();
        ImGui::TextDisabled("(FPU socket: Mega STE only)");
    }
    ImGui::Separator();
    ImGui::TextWrapped("A TOS of version 1.04 or older booted on an STE or a Mega STE makes the emulator run the "
                       "machine as an ST: those TOS versions know nothing of the extra hardware.");
}

void memoryPage(ConfigUi& ui) {
    static const char* const mids[] = {"256k", "512k", "1m", "2m", "4m"};
    static const char* const mlabels[] = {"256 KB", "512 KB", "1 MB", "2 MB", "4 MB"};
    ImGui::TextDisabled("ST-RAM");
    for (int i = 0; i < 5; ++i)
        if (ImGui::RadioButton(mlabels[i], ui.pendingMem == mids[i])) ui.pendingMem = mids[i];
    ImGui::Separator();
    ImGui::TextWrapped("512 KB = the 1985 machine. Many games from 1989 on, and most cracks/depackers, require 1 MB: "
                       "with 512 KB they give no warning, they just go haywire (black screen frozen after the intro).");
}

void romPage(ConfigUi& ui) {
    ImGui::TextDisabled("TOS images in %s/", ui.romsDir.c_str());
    if (!isDir(ui.romsDir)) {
        ImGui::TextDisabled("(roms/ folder not found)");
    } else {
        const std::string chosen = fileNameOf(ui.pendingRom);
        for (const std::string& path : listTosImages(ui.romsDir)) {
            const std::string name = fileNameOf(path);
            if (ImGui::RadioButton(name.c_str(), name == chosen)) ui.pendingRom = path;
            ImGui::SameLine();
            if (romIsNtsc(name)) ImGui::TextColored(kOrange, "60 Hz NTSC");
            else ImGui::TextDisabled("50 Hz PAL");
        }
    }
    ImGui::Separator();
    ImGui::TextWrapped("The ROM sets the scan rate: an \"us\" suffix = 60 Hz NTSC, \"uk/fr/de/es\" = 50 Hz PAL. "
                       "European demos come out TORN at 60 Hz \xE2\x80\x94 faithfully so, that also happens on real "
                       "hardware.");
}

void screenPage(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::TextDisabled("Atari monitor");
    if (ImGui::RadioButton("Color (low/medium res)", ui.colorMonitor)) ui.monitorRequest = 1;
    if (ImGui::RadioButton("Mono (high res)", !ui.colorMonitor)) ui.monitorRequest = 0;
    ImGui::Separator();
    if (host.adaptiveZoom && ImGui::Checkbox("Auto zoom (adaptive framing)", host.adaptiveZoom))
        ui.saveSettingsRequest = true;
    ImGui::Separator();
    ImGui::TextDisabled("CRT look");
    if (host.crtControls && host.crtControls()) ui.saveSettingsRequest = true;
}

// A mixer slider in percent: true when moved; `released` when let go after an edit.
bool mixSlider(const char* label, float& gain, bool& released) {
    int pos = sliderPosition(gain);
    ImGui::SetNextItemWidth(kSliderWidth);
    const bool moved = ImGui::SliderInt(label, &pos, 0, 200, "%d %%");
    if (moved) gain = float(pos) / 100.0f;
    if (ImGui::IsItemDeactivatedAfterEdit()) released = true;
    return moved;
}

void soundPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    ImGui::TextDisabled("Master volume (host output, independent of the emulated LMC1992)");
    int vol = sliderPosition(ui.volume);
    ImGui::SetNextItemWidth(kSliderWidth);
    if (ImGui::SliderInt("##vol", &vol, 0, 100, "%d %%")) ui.volumeRequest = float(vol) / 100.0f;
    if (ImGui::IsItemDeactivatedAfterEdit()) ui.saveVolumeRequest = true;
    ImGui::SameLine();
    if (ui.volume > 0.0f ? ImGui::SmallButton("Mute") : ImGui::SmallButton("Unmute")) {
        ui.volumeRequest = ui.volume > 0.0f ? 0.0f : 1.0f;
        ui.saveVolumeRequest = true;
    }
    ImGui::Separator();
    ImGui::BeginDisabled(!ui.driveSoundLoaded);
    if (ImGui::Checkbox("Floppy drive sound", &ui.driveSoundOn)) ui.saveSettingsRequest = true;
    ImGui::EndDisabled();
    if (!ui.driveSoundLoaded) {
        ImGui::SameLine();
        ImGui::TextDisabled("(samples not found in roms/drivesound/)");
    }
    ImGui::Separator();
    ImGui::TextDisabled("Audio latency is set at launch (--audio-latency MS, stored");
    ImGui::TextDisabled("in varko.cfg): changing it live would rebuild the audio");
    ImGui::TextDisabled("ring mid-playback.");
    ImGui::Text("Target cushion: %d ms", ui.cfg ? int(ui.cfg->audioLatencyMs) : 0);
    ImGui::Separator();
    ImGui::TextDisabled("Mixer (per-source gains, 100 %% = as on the hardware)");
    const bool noDma = !m || !isSteClass(m->machineType());
    const bool noDac = !m || m->ports.at(PortDevices::Printer) != PortDevices::ProSound;
    struct Row {
        const char* label;
        float* gain;
        bool disabled;
        const char* note;
    };
    const Row rows[] = {
        {"YM2149 (PSG)", &ui.mixYm, false, ""},
        {"DMA sound (STE)", &ui.mixDma, noDma, "(ST: no DMA sound)"},
        {"Floppy drive", &ui.mixDrive, !ui.driveSoundLoaded, "(no samples)"},
        {"Roland MT-32 / CM-32L", &ui.mixMt32, !Mt32Synth::available(), "(no libmt32emu)"},
        {"Built-in GM synth", &ui.mixGm, !GmSynth::available(), "(no SoundFont)"},
        {"Pro Sound DAC (printer port)", &ui.mixDac, noDac, "(nothing plugged: see Port devices)"},
    };
    for (const Row& r : rows) {
        ImGui::BeginDisabled(r.disabled);
        if (mixSlider(r.label, *r.gain, ui.mixSave)) ui.mixChanged = true;
        ImGui::EndDisabled();
        if (r.disabled) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", r.note);
        }
    }
    if (ImGui::SmallButton("Reset mixer")) resetMixer(ui);
    ImGui::Separator();
    ImGui::TextDisabled("MIDI OUT has its own page (MIDI).");
}

const ImVec4 kMidiWarn(1.0f, 0.7f, 0.35f, 1.0f);

// The row's tick box and label; true when the box was toggled.
bool devRowHead(const DevRow& r, bool& on, bool open) {
    const bool toggled = ImGui::Checkbox("##on", &on);
    ImGui::SameLine();
    const bool wasOn = r.cfgIndex >= 0;
    if (wasOn && !open) ImGui::TextDisabled(r.present ? "%s  (opening)" : "%s  (not connected)", r.label.c_str());
    else if (!wasOn || r.present) ImGui::TextUnformatted(r.label.c_str());
    else ImGui::TextDisabled("%s  (not connected)", r.label.c_str());
    return toggled;
}

template <class Dev>
std::vector<varko::midi::Wanted> wantedOf(const std::vector<Dev>& devices) {
    std::vector<varko::midi::Wanted> out;
    for (const Dev& d : devices) out.push_back({d.name, d.uid});
    return out;
}

void midiOutTable(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    ImGui::TextDisabled("MIDI OUT of the ST (ACIA 6850)");
    ImGui::Separator();
    ImGui::TextDisabled("Hardware devices - which channels go where");
    bool changed = false;
    std::vector<varko::appconfig::Config::MidiOutDev> next;
    int id = 0;
    for (const DevRow& r : buildDevRows(ui.midiOutEndpoints, wantedOf(cfg.midiOut))) {
        ImGui::PushID(id++);
        bool on = r.cfgIndex >= 0;
        uint16_t mask = on ? cfg.midiOut[size_t(r.cfgIndex)].channels : 0xFFFF;
        const bool open = std::any_of(ui.midiOutOpen.begin(), ui.midiOutOpen.end(),
                                      [&](const MidiOutHost::Dest& d) { return d.name == r.name && d.uid == r.uid; });
        changed |= devRowHead(r, on, open);
        if (on) {
            ImGui::Indent(24.0f);
            for (int ch = 0; ch < 16; ++ch) {
                if (ch) ImGui::SameLine(0.0f, 2.0f);
                const bool lit = mask & (1u << ch);
                if (lit) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.5f, 0.28f, 1.0f));
                if (ImGui::Button(std::to_string(ch + 1).c_str(), ImVec2(26.0f, 0.0f))) mask ^= uint16_t(1u << ch), changed = true;
                if (lit) ImGui::PopStyleColor();
            }
            ImGui::SameLine(0.0f, 10.0f);
            if (ImGui::SmallButton("all")) mask = 0xFFFF, changed = true;
            ImGui::SameLine(0.0f, 4.0f);
            if (ImGui::SmallButton("none")) mask = 0, changed = true;
            if (r.name.find("Circuit Tracks") != std::string::npos) {
                ImGui::SameLine();
                if (ImGui::SmallButton("Circuit Tracks: synths + MIDI + drums")) mask = kCircuitTracksMask, changed = true;
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", "Synth 1 = ch 1, Synth 2 = ch 2, MIDI 1/2 = ch 3/4,\nDrums 1-4 = ch 10, told "
                                            "apart by NOTE:\n  60 = Drum 1   62 = Drum 2   64 = Drum 3   65 = Drum 4\n"
                                            "Ch 16 is reserved for Project Control.\nFactory defaults - reassignable "
                                            "in the device's Setup View.");
            }
            ImGui::Unindent(24.0f);
            next.push_back({r.name, mask, r.uid});
        }
        ImGui::PopID();
    }
    if (changed) ui.midiOutDevices = std::move(next), ui.midiInDevices = cfg.midiIn, ui.midiDevicesChanged = true;
    if (ui.midiOutEndpoints.empty() && cfg.midiOut.empty()) ImGui::TextDisabled("  Nothing plugged in right now.");
    else ImGui::TextDisabled("  System messages (clock, SysEx) always go to all.");
    // Without a port of its own, a virtual MIDI cable stands in for one.
    if (!ui.midiPortOffered) {
        ImGui::TextDisabled("  No virtual MIDI port here: the port of a virtual MIDI cable driver,");
        ImGui::TextDisabled("  once installed, shows up in this list and in MIDI IN.");
    }
}

void midiSynths(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    ImGui::Separator();
    bool v = cfg.midiOutGm;
    if (ImGui::Checkbox("Built-in General MIDI synth", &v)) ui.gmRequest = v;
    ImGui::TextDisabled("  SoundFont: %s  -  %s", cfg.gmSoundfont.c_str(), ui.gmStatus.empty() ? "(off)" : ui.gmStatus.c_str());
    ImGui::Separator();
    // No MT-32 emulation is built into this program.
    ImGui::TextDisabled("Roland MT-32 / CM-32L: built without libmt32emu.");
    ImGui::Separator();
    int lead = cfg.midiLeadMs;
    ImGui::SetNextItemWidth(kSliderWidth);
    if (ImGui::SliderInt("Output lead (ms)", &lead, 0, 100, "%d")) ui.leadMsRequest = lead;
    if (ui.midiLateBytes) ImGui::TextColored(kMidiWarn, "  %llu bytes sent late - raise the lead.", (unsigned long long)ui.midiLateBytes);
    else ImGui::TextDisabled("  Lower = more direct to play, less slack for a GUI hiccup.");
}

void midiInTable(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    ImGui::Separator();
    ImGui::TextDisabled("MIDI IN of the ST (ACIA 6850)");
    ImGui::TextDisabled("Hardware devices - merged into the one MIDI IN");
    bool changed = false;
    std::vector<varko::appconfig::Config::MidiInDev> next;
    int id = 0;
    for (const DevRow& r : buildDevRows(ui.midiInEndpoints, wantedOf(cfg.midiIn))) {
        ImGui::PushID(id++);
        bool on = r.cfgIndex >= 0;
        int channel = on ? cfg.midiIn[size_t(r.cfgIndex)].channel : 0;
        const bool open = std::find(ui.midiInOpen.begin(), ui.midiInOpen.end(), r.name) != ui.midiInOpen.end();
        changed |= devRowHead(r, on, open);
        if (on) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(130.0f);
            const std::string preview = channel ? "channel " + std::to_string(channel) : "as-is";
            if (ImGui::BeginCombo("##ch", preview.c_str())) {
                for (int c = 0; c <= 16; ++c) {
                    const std::string item = c ? "channel " + std::to_string(c) : "as-is";
                    if (ImGui::Selectable(item.c_str(), c == channel)) channel = c, changed = true;
                }
                ImGui::EndCombo();
            }
            next.push_back({r.name, channel, r.uid});
        }
        ImGui::PopID();
    }
    if (changed) ui.midiInDevices = std::move(next), ui.midiOutDevices = cfg.midiOut, ui.midiDevicesChanged = true;
    if (ui.midiInEndpoints.empty() && cfg.midiIn.empty()) ImGui::TextDisabled("  Nothing plugged in right now.");
    else if (ui.midiInOpen.empty()) ImGui::TextDisabled("  Play them: the ST sees one merged MIDI cable.");
    else
        ImGui::TextDisabled("  %llu bytes into the ST so far. Force a channel per device to record them on separate tracks.",
                            (unsigned long long)ui.midiInBytes);
    ImGui::Spacing();
    bool loop = cfg.midiLoopback;
    if (ImGui::Checkbox("Loopback cable OUT->IN", &loop)) ui.loopbackRequest = loop;
    ImGui::TextDisabled("  A real ST has none.");
    ImGui::SameLine();
    ImGui::TextColored(kMidiWarn, "With a sequencer's MIDI Thru on, it makes a feedback loop.");
    ImGui::Separator();
    if (ImGui::Button("Panic - all notes off")) ui.midiPanicRequest = true;
    ImGui::SameLine();
    ImGui::TextDisabled("(CC 120/121/123 on the 16 channels)");
    ImGui::TextWrapped("A synth never releases a note by itself: stop a program mid-chord and the notes hang until "
                       "told otherwise.");
}

void midiPage(ConfigUi& ui) {
    if (!ui.cfg) return;
    midiOutTable(ui, *ui.cfg);
    midiSynths(ui, *ui.cfg);
    midiInTable(ui, *ui.cfg);
}

std::string cut(std::string s) {
    if (s.size() > 159) s.resize(159);
    return s;
}

void portCombo(JoystickSettings& js, int port, const std::vector<int>& eff) {
    int explicitPad = -1, autoPad = -1;
    for (size_t i = 0; i < js.pads.size(); ++i) {
        if (js.pads[i].role == port) explicitPad = int(i);
        if (js.pads[i].role == -1 && eff[i] == port) autoPad = int(i);
    }
    const bool keyboardHere = *js.kbdJoystick && *js.kbdJoyPort == port;
    const bool autoOn = *js.autoAssign;
    std::string preview;
    if (keyboardHere && explicitPad < 0) preview = "Keyboard joystick (arrows + right Ctrl)";
    else if (explicitPad >= 0) preview = "Pad: " + js.pads[size_t(explicitPad)].name;
    else if (port == 1) preview = autoPad >= 0 ? "Auto: first pad (" + js.pads[size_t(autoPad)].name + ")" : "Auto: first pad (none detected)";
    else if (autoOn) preview = autoPad >= 0 ? "Auto: 2nd pad (" + js.pads[size_t(autoPad)].name + ")" : "Auto: 2nd pad (none yet)";
    else preview = "Mouse";
    ImGui::SetNextItemWidth(320.0f);
    if (!ImGui::BeginCombo(port == 0 ? "Port 0 (mouse port)" : "Port 1 (joystick port)", cut(preview).c_str())) return;
    const bool free = explicitPad < 0 && !keyboardHere;
    if (port == 0) {
        if (ImGui::Selectable("Mouse", free && !autoOn)) choosePort(js, 0, PortChoice::Mouse);
        if (ImGui::Selectable("Auto: 2nd pad takes the mouse port", free && autoOn)) choosePort(js, 0, PortChoice::Auto);
    } else if (ImGui::Selectable("Auto: first free pad", free)) {
        choosePort(js, 1, PortChoice::Auto);
    }
    if (ImGui::Selectable("Keyboard joystick (arrows + right Ctrl)", keyboardHere && explicitPad < 0))
        choosePort(js, port, PortChoice::Keyboard);
    for (size_t i = 0; i < js.pads.size(); ++i) {
        const std::string item = cut("Pad: " + js.pads[i].name) + "##" + std::to_string(js.pads[i].id);
        if (ImGui::Selectable(item.c_str(), int(i) == explicitPad)) choosePort(js, port, PortChoice::Pad, int(i));
    }
    ImGui::EndCombo();
}

void inputPage(ConfigWindowHost& host) {
    if (!host.joy) return;
    JoystickSettings& js = *host.joy;
    const std::vector<int> eff = effectivePorts(js);
    ImGui::TextDisabled("WHAT IS PLUGGED INTO THE TWO JOYSTICK PORTS");
    portCombo(js, 0, eff);
    portCombo(js, 1, eff);
    if (js.padOnPort0) ImGui::TextDisabled("  A joystick occupies port 0: the host mouse is unplugged from the ST.");
    ImGui::TextDisabled("  Two players: put a pad on port 0 (games disable the mouse themselves).");
    ImGui::Separator();
    if (ImGui::Checkbox("Keyboard joystick emulation active", js.kbdJoystick)) *js.changed = true;
    ImGui::SameLine();
    ImGui::TextDisabled("(F11 - session only: it swallows the arrow keys)");
    ImGui::Separator();
    ImGui::TextDisabled("Analog stick dead zone");
    ImGui::SetNextItemWidth(kSliderWidth);
    ImGui::SliderFloat("##deadzone", js.deadzone, 0.0f, 0.95f, "%.2f");
    if (ImGui::IsItemDeactivatedAfterEdit()) *js.deadzone = std::clamp(*js.deadzone, 0.0f, 0.95f), *js.changed = true;
    ImGui::Separator();
    ImGui::TextDisabled("USB pads detected (effective assignment):");
    for (size_t i = 0; i < js.pads.size(); ++i) {
        const int role = js.pads[i].role;
        const char* suffix = role < 0 ? " (auto)" : role == 2 ? " (off)" : " (pinned)";
        if (eff[i] >= 0) ImGui::BulletText("Port %d: %s%s", eff[i], js.pads[i].name.c_str(), suffix);
        else ImGui::BulletText("Unused: %s%s", js.pads[i].name.c_str(), suffix);
    }
    if (js.pads.empty()) ImGui::BulletText("(none)");
}

void emulationPage(ConfigUi& ui) {
    ImGui::TextDisabled("Floppy access speed");
    bool fast = ui.cfg && ui.cfg->fastFdc;
    if (ImGui::Checkbox("Fast FDC (delays \xC3\xB7" "10)", &fast)) ui.fastFdcRequest = fast ? 1 : 0;
    ImGui::TextDisabled("Same as --fastfdc: loading runs at accelerated speed.");
    ImGui::TextDisabled("Turn it off to compare a trace with a reference emulator:");
    ImGui::TextDisabled("the frame numbers no longer match between the two.");
    ImGui::Separator();
    ImGui::TextDisabled("Machine state (save-state)");
    if (ImGui::Button("\xEF\x83\x87 Save state (F5)")) ui.saveStateRequest = true;
    ImGui::SameLine();
    if (ImGui::Button("\xEF\x81\xBC Load (F7)")) ui.loadStateRequest = true;
    ImGui::TextDisabled("A state carries a fingerprint of the config: one taken on");
    ImGui::TextDisabled("another machine/ROM is refused rather than applied.");
}

void networkPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    const bool modemOn = ui.cfg && ui.cfg->modem;
    const bool slirpOn = ui.cfg && ui.cfg->slirp;
    const bool etherOn = m && m->ne2000.enabled;
    const bool usbeeOn = m && m->isp1160.enabled;
    const bool cartPlugged = m && !m->bus.cartPath.empty();
    ImGui::TextDisabled("Network extensions (Varko)");
    ImGui::TextWrapped("Hardware that really existed on the ST, emulated here: a Hayes modem on the serial port, and "
                       "NE2000-based cartridge-port adapters for the period TCP/IP stacks (STinG, MiNTnet).");
    ImGui::Separator();
    bool v = modemOn;
    if (ImGui::Checkbox("Hayes modem on RS-232 (AT commands \xE2\x86\x92 TCP bridge)", &v)) ui.modemRequest = v;
    constexpr const char* kUsbee = "NetUSBee (NE2000 + ISP1160 USB host on the cartridge port)";
    switch (adapterForm(etherOn, usbeeOn, cartPlugged)) {
    case AdapterForm::NetUsbeeOn:
        ImGui::TextDisabled("EtherNEC (NE2000): included in the NetUSBee below");
        v = true;
        if (ImGui::Checkbox(kUsbee, &v)) ui.netUsbeeRequest = v;
        break;
    case AdapterForm::PortTaken: ImGui::TextDisabled("EtherNEC / NetUSBee: free the cartridge port to enable"); break;
    case AdapterForm::Both:
        v = etherOn;
        if (ImGui::Checkbox("EtherNEC (NE2000 on the cartridge port)", &v)) ui.etherRequest = v;
        v = false;
        if (ImGui::Checkbox(kUsbee, &v)) ui.netUsbeeRequest = v;
        break;
    }
    ImGui::Separator();
    if (SlirpBackend::available()) {
        v = slirpOn;
        if (ImGui::Checkbox("Real Internet for the NE2000 (user-mode NAT, libslirp)", &v)) ui.slirpRequest = v;
        ImGui::TextDisabled("ST 10.0.2.15, gateway 10.0.2.2, DNS 10.0.2.3 \xE2\x80\x94 needs an ST-side TCP/IP stack "
                            "(STinG ENEC.STX, MiNTnet)");
    } else {
        ImGui::TextDisabled("Real Internet (libslirp): not available in this build");
    }
}

void portDevicesPage(ConfigUi& ui) {
    static const char* const portNames[] = {"Printer", "Cartridge button"};
    ImGui::TextDisabled("ONE DEVICE PER PORT (they coexist, like real hardware)");
    Machine* m = ui.machine;
    for (int p = 0; p < PortDevices::kPorts; ++p) {
        const auto port = PortDevices::Port(p);
        const PortDevices::Device plugged = m ? m->ports.at(port) : PortDevices::None;
        ImGui::SetNextItemWidth(260.0f);
        if (ImGui::BeginCombo(portNames[p], PortDevices::label(plugged))) {
            if (ImGui::Selectable("None", plugged == PortDevices::None)) ui.plugPort = p, ui.plugDevice = PortDevices::None;
            for (int d = PortDevices::ProSound; d <= PortDevices::Urc; ++d) {
                const auto device = PortDevices::Device(d);
                if (!PortDevices::fits(port, device)) continue;
                if (ImGui::Selectable(PortDevices::label(device), plugged == device)) ui.plugPort = p, ui.plugDevice = d;
            }
            ImGui::EndCombo();
        }
        if (port != PortDevices::CartButton) continue;
        ImGui::Spacing();
        if (plugged == PortDevices::Multiface) {
            if (ImGui::Button("Press FREEZE button")) ui.pressButtonRequest = true;
            ImGui::SameLine();
            ImGui::TextDisabled("pulls GPIP7 (monitor) low until next VBL - load the ROM as a cartridge");
        } else if (plugged == PortDevices::Urc) {
            if (ImGui::Button("Press RIPPER button")) ui.pressButtonRequest = true;
            ImGui::SameLine();
            ImGui::TextDisabled("pulls RI (GPIP6) until next VBL - load the ROM as a cartridge");
        }
    }
}

void profilesPage(ConfigWindowHost& host, ConfigUi& ui) {
    static char nameBuf[80] = {};
    static struct {
        std::vector<std::string> names;
        std::string folder;
        double stamp = -1.0;
    } pc;
    static std::string confirmDel;
    const bool frozen = host.frozen;
    ImGui::TextDisabled("A named snapshot of the settings in effect:");
    ImGui::TextDisabled("machine, RAM, FPU, ROM, media, monitor, CRT,");
    ImGui::TextDisabled("sound, input. Loading one restarts the machine");
    ImGui::TextDisabled("(same single restart as \"Apply and restart\").");
    ImGui::Separator();
    ImGui::SetNextItemWidth(kSliderWidth);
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
        ImGui::SameLine();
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
    if (ImGui::Button("\xEF\x84\x88 Switch to kiosk mode (F8)")) ui.kioskRequest = true;
}

void hardDiskPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    const bool gemdosMounted = m && m->gemdosHd.mounted();
    const bool acsiEnabled = m && m->fdc.acsi.anyEnabled();
    const int partitions = m ? m->fdc.acsi.partitionCount() : 0;
    const bool usatanOn = ui.cfg && ui.cfg->ultrasatan;
    drawHardDiskPage(ui.hdDir, ui.gemdosDir, ui.gemdosPath, gemdosMounted, ui.acsiPath, acsiEnabled, partitions,
                     usatanOn, ui.sdPath, ui.pendingGemdos, ui.ejectGemdos, ui.pendingAcsi, ui.ejectAcsi,
                     ui.usatanRequest, ui.pendingSd, ui.ejectSd);
}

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
