// The MIDI page of the configuration window: the host MIDI outputs with their channels, the
// built-in synthesizers and the lead time, the host MIDI inputs, the loop-back cable and the panic.
#include <imgui.h>

#include <algorithm>

#include "sound/Mt32Synth.h"
#include "ui/ConfigPages.h"

namespace varko::ui {

// Joins the MIDI devices now present with those in the settings into one list of rows, and draws
// the MIDI page from it. Present endpoints come first; configured devices that match none follow,
// so an unplugged device keeps its row and its settings. The input and output tables each rebuild
// their complete device list from the ticked rows on every draw, and hand it over only after a
// change. One flag announces changes for both directions, so the table that changed also fills in
// the other direction's list from the settings.
std::vector<DevRow> buildDevRows(const std::vector<varko::midi::Endpoint>& endpoints,
                                 const std::vector<varko::midi::Wanted>& wanted) {
    // For each wanted device, match holds the index of its endpoint, or a negative value if it is
    // not present.
    const std::vector<int> match = varko::midi::matchWanted(wanted, endpoints);
    // Turns the match round, from endpoint to settings index. With three endpoints, a match of {2,
    // -1} gives {-1, -1, 0}: the third endpoint belongs to the first configured device.
    std::vector<int> rowOf(endpoints.size(), -1);
    for (size_t w = 0; w < match.size(); ++w)
        if (match[w] >= 0) rowOf[size_t(match[w])] = int(w);
    std::vector<DevRow> rows;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        DevRow r{endpoints[i].name, endpoints[i].uid, endpoints[i].name, true, rowOf[i]};
        // Counts the endpoints that share this name and this one's place among them. Two with one
        // name at positions 0 and 2 get the labels "#1" and "#2".
        int same = 0, ordinal = 0;
        for (size_t j = 0; j < endpoints.size(); ++j)
            if (endpoints[j].name == r.name) {
                ++same;
                if (j <= i) ++ordinal;
            }
        // The number goes into the label alone. The name must stay as the system gives it, because
        // it is stored in the settings and used for matching.
        if (same > 1) r.label += " #" + std::to_string(ordinal);
        rows.push_back(std::move(r));
    }
    // Devices left without an endpoint go last, marked as not present but with their settings
    // index kept.
    for (size_t w = 0; w < wanted.size(); ++w)
        if (match[w] < 0) rows.push_back({wanted[w].name, wanted[w].uid, wanted[w].name, false, int(w)});
    return rows;
}

}  // namespace varko::ui

namespace varko::ui::pages {

namespace {

const ImVec4 kMidiWarn(1.0f, 0.7f, 0.35f, 1.0f);

// The row's tick box and label; true when the box was toggled.
bool devRowHead(const DevRow& r, bool& on, bool open) {
    // The id is the same for each row, so the caller must push an id of its own around the call.
    const bool toggled = ImGui::Checkbox("##on", &on);
    ImGui::SameLine();
    // Uses the settings index, not on, which the tick box may just have changed: the text
    // describes the state before the click.
    const bool wasOn = r.cfgIndex >= 0;
    // A configured device that is not open yet reads "opening" if it is present and "not
    // connected" if it is absent. A device that is not configured shows its plain label.
    if (wasOn && !open) ImGui::TextDisabled(r.present ? "%s  (opening)" : "%s  (not connected)", r.label.c_str());
    else if (!wasOn || r.present) ImGui::TextUnformatted(r.label.c_str());
    else ImGui::TextDisabled("%s  (not connected)", r.label.c_str());
    return toggled;
}

// Keeps the order of the devices, so a row's cfgIndex is also valid in the settings list this was
// made from.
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
    // Collects the ticked rows. Unticking a row leaves it out of this list, which is how a device
    // is removed from the settings.
    std::vector<varko::appconfig::Config::MidiOutDev> next;
    int id = 0;
    for (const DevRow& r : buildDevRows(ui.midiOutEndpoints, wantedOf(cfg.midiOut))) {
        ImGui::PushID(id++);
        bool on = r.cfgIndex >= 0;
        // A row that is not configured starts with all 16 bits set, so a newly ticked device
        // receives every channel.
        uint16_t mask = on ? cfg.midiOut[size_t(r.cfgIndex)].channels : 0xFFFF;
        // Name and uid must both agree, so two outputs with the same name are not taken for each
        // other.
        const bool open = std::any_of(ui.midiOutOpen.begin(), ui.midiOutOpen.end(),
                                      [&](const MidiOutHost::Dest& d) { return d.name == r.name && d.uid == r.uid; });
        changed |= devRowHead(r, on, open);
        if (on) {
            ImGui::Indent(24.0f);
            for (int ch = 0; ch < 16; ++ch) {
                if (ch) sameLineIfFits(26.0f, 2.0f);
                // Bit 0 stands for channel 1: a mask of 0x0201 lights buttons 1 and 10. The value
                // is kept in lit because a click flips the bit, and the pop below must still pair
                // with the push.
                const bool lit = mask & (1u << ch);
                if (lit) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.5f, 0.28f, 1.0f));
                if (ImGui::Button(std::to_string(ch + 1).c_str(), ImVec2(26.0f, 0.0f))) mask ^= uint16_t(1u << ch), changed = true;
                if (lit) ImGui::PopStyleColor();
            }
            sameLineIfFits(buttonWidth("all"), 10.0f);
            if (ImGui::SmallButton("all")) mask = 0xFFFF, changed = true;
            sameLineIfFits(buttonWidth("none"), 4.0f);
            if (ImGui::SmallButton("none")) mask = 0, changed = true;
            if (r.name.find("Circuit Tracks") != std::string::npos) {
                sameLineIfFits(buttonWidth("Circuit Tracks: synths + MIDI + drums"));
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
    // The input list is copied from the settings because the flag covers both directions; without
    // the copy, the receiver could find an outdated input list.
    if (changed) ui.midiOutDevices = std::move(next), ui.midiInDevices = cfg.midiIn, ui.midiDevicesChanged = true;
    if (ui.midiOutEndpoints.empty() && cfg.midiOut.empty()) ImGui::TextDisabled("  Nothing plugged in right now.");
    else ImGui::TextDisabled("  System messages (clock, SysEx) always go to all.");
    // Without a port of its own, a virtual MIDI cable stands in for one.
    if (!ui.midiPortOffered) {
        greyLines({"  No virtual MIDI port here: the port of a virtual MIDI cable driver,",
                   "  once installed, shows up in this list and in MIDI IN."});
    }
}

void midiSynths(ConfigUi& ui, const varko::appconfig::Config& cfg) {
    ImGui::Separator();
    settingCheckbox(ui, "Built-in General MIDI synth", &varko::appconfig::Config::midiOutGm);
    ImGui::TextDisabled("  SoundFont: %s  -  %s", cfg.gmSoundfont.c_str(), ui.gmStatus.empty() ? "(off)" : ui.gmStatus.c_str());
    ImGui::Separator();
    if (Mt32Synth::available()) {
        settingCheckbox(ui, "Roland MT-32 / CM-32L (Munt, emulated)", &varko::appconfig::Config::midiOutMt32);
        ImGui::TextDisabled("  Model:");
        const std::string& model = cfg.mt32Model;
        const char* const labels[] = {"Auto", "MT-32", "CM-32L"};
        // Any model name other than the two known ones is shown as Auto, so exactly one button is
        // active.
        const bool active[] = {model != "mt32" && model != "cm32l", model == "mt32", model == "cm32l"};
        for (int i = 0; i < 3; ++i) {
            const ImGuiStyle& style = ImGui::GetStyle();
            // A radio button is as wide as its round mark, one frame high, plus the inner spacing
            // and the text; that sum decides whether it still fits on the line.
            sameLineIfFits(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(labels[i]).x);
            // The request is the index into labels: 0 for Auto, 1 for MT-32, 2 for CM-32L.
            if (wrappedRadioButton(labels[i], active[i])) ui.mt32ModelRequest = i;
        }
        // Why it is off, with the places looked in, runs long: it wraps in a narrow window.
        const std::string roms = "  ROMs: " + cfg.mt32Roms + "  -  " + (ui.mt32Status.empty() ? "(off)" : ui.mt32Status);
        greyLines({roms.c_str()});
        greyLines({"  Auto = CM-32L if its ROMs are there."});
        greyLines({"  Made for the MT-32 patches and LA sounds of late-80s games and sequencer files."});
        ImGui::TextColored(kMidiWarn, "  GM files play WRONG here: LA map != GM map.");
    }
    ImGui::Separator();
    // The slider works on a copy, as the settings are read-only here; a move is passed on as a
    // request.
    int lead = cfg.midiLeadMs;
    if (ImGui::SliderInt(labelBeside("Output lead (ms)", kSliderWidth).c_str(), &lead, 0, 100, "%d")) ui.leadMsRequest = lead;
    if (ui.midiLateBytes)
        ImGui::TextColored(kMidiWarn, "  %s sent late - raise the lead.", countOf(ui.midiLateBytes, "byte").c_str());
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
        // 0 passes the device's channels as they are; 1 to 16 forces that channel. A newly ticked
        // device starts at 0.
        int channel = on ? cfg.midiIn[size_t(r.cfgIndex)].channel : 0;
        const bool open = std::find(ui.midiInOpen.begin(), ui.midiInOpen.end(), r.name) != ui.midiInOpen.end();
        changed |= devRowHead(r, on, open);
        if (on) {
            sameLineIfFits(130.0f);
            ImGui::SetNextItemWidth(std::min(130.0f, ImGui::GetContentRegionAvail().x));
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
    // The mirror of the output table: the output list comes unchanged from the settings, so that
    // both lists are complete when the flag is raised.
    if (changed) ui.midiInDevices = std::move(next), ui.midiOutDevices = cfg.midiOut, ui.midiDevicesChanged = true;
    // Three states in turn: nothing present or configured, nothing open yet, and at least one
    // input open, where the byte count shows whether data arrives.
    if (ui.midiInEndpoints.empty() && cfg.midiIn.empty()) ImGui::TextDisabled("  Nothing plugged in right now.");
    else if (ui.midiInOpen.empty()) ImGui::TextDisabled("  Play them: the ST sees one merged MIDI cable.");
    else
        ImGui::TextDisabled("  %s into the ST so far. Force a channel per device to record them on separate tracks.",
                            countOf(ui.midiInBytes, "byte").c_str());
    ImGui::Spacing();
    settingCheckbox(ui, "Loopback cable OUT->IN", &varko::appconfig::Config::midiLoopback);
    ImGui::TextDisabled("  A real ST has none.");
    sameLineIfFits(textWidth("With a sequencer's MIDI Thru on, it makes a feedback loop."));
    ImGui::TextColored(kMidiWarn, "With a sequencer's MIDI Thru on, it makes a feedback loop.");
    ImGui::Separator();
    if (ImGui::Button("Panic - all notes off")) ui.midiPanicRequest = true;
    noteAfter("(CC 120/121/123 on the 16 channels)");
    ImGui::TextWrapped("A synth never releases a note by itself: stop a program mid-chord and the notes hang until "
                       "told otherwise.");
}

}  // namespace

void midiPage(ConfigUi& ui) {
    // The tables and synthesizer controls all read the settings, so without them the page stays
    // empty.
    if (!ui.cfg) return;
    midiOutTable(ui, *ui.cfg);
    midiSynths(ui, *ui.cfg);
    midiInTable(ui, *ui.cfg);
}

}  // namespace varko::ui::pages
