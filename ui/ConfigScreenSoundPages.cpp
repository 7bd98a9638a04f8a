// The Screen, Sound and Emulation pages of the configuration window: monitor and CRT look, master
// volume, drive noise and the mixer, floppy speed and the machine state.
#include <imgui.h>

#include <algorithm>

#include "machine/Machine.h"
#include "sound/GmSynth.h"
#include "sound/Mt32Synth.h"
#include "ui/ConfigPages.h"

namespace varko::ui {

// Controls are redrawn each frame from ConfigUi and the host's pointers; a click or drag either
// raises a request or edits a value in place, for the main loop to act on. Gains are floats with
// 1.0 for 100 %, while the sliders work in whole percents, so sliderPosition rounds to the
// nearest: 0.296 shows as 30. The volume and mixer sliders report each move at once but ask for a
// save only when let go.
int sliderPosition(float gain) { return int(gain * 100.0f + 0.5f); }

// A button press has no drag to end, so the save is asked for here together with the change.
void resetMixer(ConfigUi& ui) {
    ui.mixYm = ui.mixDma = ui.mixDrive = ui.mixMt32 = ui.mixDac = ui.mixGm = 1.0f;
    ui.mixChanged = ui.mixSave = true;
}

}  // namespace varko::ui

namespace varko::ui::pages {

namespace {

// A mixer slider in percent, one of the column: true when moved; `released` when let go after an edit.
bool mixSlider(const SliderColumn& column, const char* label, float& gain, bool& released) {
    // The gain is written back only on a move, so drawing alone never rounds it: 0.333 shows as 33
    // and stays 0.333 until the slider is moved, when 34 gives 0.34.
    int pos = sliderPosition(gain);
    const bool moved = ImGui::SliderInt(columnSliderLabel(column, label).c_str(), &pos, 0, 200, "%d %%");
    if (moved) gain = float(pos) / 100.0f;
    // Asked before the label is drawn, since the question concerns the last item. `released` is
    // only ever set, so one flag can serve the whole column.
    if (ImGui::IsItemDeactivatedAfterEdit()) released = true;
    labelAfterSlider(column, label);
    return moved;
}

}  // namespace

void screenPage(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::TextDisabled("Atari monitor");
    if (wrappedRadioButton("Color (low/medium res)", ui.colorMonitor)) ui.monitorRequest = 1;
    if (wrappedRadioButton("Mono (high res)", !ui.colorMonitor)) ui.monitorRequest = 0;
    ImGui::Separator();
    // Without the host's pointer the box is not drawn. It edits the host's value directly, so only
    // a save is left to ask for.
    if (host.adaptiveZoom && wrappedCheckbox("Auto zoom (adaptive framing)", host.adaptiveZoom))
        ui.saveSettingsRequest = true;
    ImGui::Separator();
    ImGui::TextDisabled("CRT look");
    // An empty std::function throws when called, hence the test first.
    if (host.crtControls && host.crtControls()) ui.saveSettingsRequest = true;
}

void soundPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    ImGui::TextDisabled("Master volume (host output, independent of the emulated LMC1992)");
    int vol = sliderPosition(ui.volume);
    const char* mute = ui.volume > 0.0f ? "Mute" : "Unmute";
    ImGui::SetNextItemWidth(std::min(kSliderWidth, ImGui::GetContentRegionAvail().x));
    if (ImGui::SliderInt("##vol", &vol, 0, 100, "%d %%")) ui.volumeRequest = float(vol) / 100.0f;
    if (ImGui::IsItemDeactivatedAfterEdit()) ui.saveVolumeRequest = true;
    sameLineIfFits(buttonWidth(mute));
    if (ImGui::SmallButton(mute)) {
        // The level before muting is not kept: from 0.4, Mute asks for 0.0 and Unmute then asks
        // for 1.0.
        ui.volumeRequest = ui.volume > 0.0f ? 0.0f : 1.0f;
        ui.saveVolumeRequest = true;
    }
    ImGui::Separator();
    ImGui::BeginDisabled(!ui.driveSoundLoaded);
    if (wrappedCheckbox("Floppy drive sound", &ui.driveSoundOn)) ui.saveSettingsRequest = true;
    ImGui::EndDisabled();
    if (!ui.driveSoundLoaded) {
        noteAfter("(samples not found in roms/drivesound/)");
    }
    ImGui::Separator();
    greyLines({"Audio latency is set at launch (--audio-latency MS, stored",
               "in varko.cfg): changing it live would rebuild the audio", "ring mid-playback."});
    ImGui::Text("Target cushion: %d ms", ui.cfg ? int(ui.cfg->audioLatencyMs) : 0);
    ImGui::Separator();
    ImGui::TextDisabled("Mixer (per-source gains, 100 %% = as on the hardware)");
    // Without a machine both rows are greyed; the null test comes first, so the machine is not
    // read then.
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
    // The six sliders share one width, their labels beside them in a column.
    const SliderColumn column = sliderColumn({rows[0].label, rows[1].label, rows[2].label, rows[3].label,
                                              rows[4].label, rows[5].label}, kSliderWidth);
    for (const Row& r : rows) {
        ImGui::BeginDisabled(r.disabled);
        // Each move marks the mix as changed; mixSave is handed over as the release flag, so it is
        // set once the drag ends.
        if (mixSlider(column, r.label, *r.gain, ui.mixSave)) ui.mixChanged = true;
        ImGui::EndDisabled();
        if (r.disabled) noteAfter(r.note);
    }
    if (ImGui::SmallButton("Reset mixer")) resetMixer(ui);
    ImGui::Separator();
    ImGui::TextDisabled("MIDI OUT has its own page (MIDI).");
}

void emulationPage(ConfigUi& ui) {
    ImGui::TextDisabled("Floppy access speed");
    // The literal is split before "10" because a hex escape takes in the hex digits that follow
    // it, and would swallow the number.
    settingCheckbox(ui, "Fast FDC (delays \xC3\xB7" "10)", &varko::appconfig::Config::fastFdc);
    ImGui::TextDisabled("Same as fastfdc=1 in varko.cfg: loading runs at accelerated speed.");
    greyLines({"Turn it off to compare a trace with a reference emulator:",
               "the frame numbers no longer match between the two."});
    ImGui::Separator();
    ImGui::TextDisabled("Machine state (save-state)");
    if (ImGui::Button("\xEF\x83\x87 Save state (F5)")) ui.saveStateRequest = true;
    // Named because the same label is measured first and drawn after.
    constexpr const char* kLoad = "\xEF\x81\xBC Load (F7)";
    sameLineIfFits(buttonWidth(kLoad));
    if (ImGui::Button(kLoad)) ui.loadStateRequest = true;
    greyLines({"A state carries a fingerprint of the config: one taken on",
               "another machine/ROM is refused rather than applied."});
}

}  // namespace varko::ui::pages
