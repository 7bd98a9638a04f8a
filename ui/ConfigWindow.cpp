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

// Draws the configuration and floppy windows and holds the layout helpers that the pages share. A
// frame of the configuration window loads the pending hardware if needed, draws the presets, then
// the page list beside the selected page, and last the line of pending changes; clicks leave
// requests in ConfigUi for the main loop. The labels here and the cases of drawPage go by the same
// index, so both must change together, along with kPageCount. Helpers that continue a line measure
// from the last item drawn, so they must directly follow it.
const char* const kPageNames[kPageCount] = {
    "\xEF\x8B\x9B Machine",      "\xEF\x94\xB8 Memory",   "\xEF\x83\x87 ROM / TOS", "\xEF\x82\xA0 Hard disks",
    "\xEF\x94\x9F Cartridge",    "\xEF\x87\xAB Network",  "\xEF\x87\xA6 Port devices",
    "\xEF\x84\x88 Screen",       "\xEF\x80\xA8 Sound",    "\xEF\x80\x81 MIDI",      "\xEF\x84\x9B Input",
    "\xEF\x83\xA7 Emulation",    "\xEF\x80\x85 Profiles", "\xEF\x84\x88 Kiosk",
};

// A path that ends in a separator gives an empty name.
std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// The range is tested by hand because std::tolower depends on the locale and is undefined for
// negative char values, which UTF-8 bytes can be.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The plural is a bare "s", so the noun must be one that forms it that way.
std::string countOf(unsigned long long n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

namespace {

// A control shrunk beside its label down to this much of its width; narrower reads worse than above.
constexpr float kLeastBeside = 0.6f;

// The right edge of what shows of the current window, in screen coordinates.
float visibleRight() { return ImGui::GetCurrentWindow()->ContentRegionRect.Max.x; }

// Texts wrap at the right edge of what shows of the window, not at its widest item: a page that
// scrolls sideways would otherwise stretch its help texts to its widest control.
void pushVisibleWrap() {
    // ImGui takes the wrap position in window coordinates that scroll with the content, so the
    // window's position is subtracted and the scroll added. With the window at 100, its inner edge
    // at 500, padding 8 and scroll 30, this gives 422, which lands at 492 on screen. Each call
    // needs its own PopTextWrapPos.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::PushTextWrapPos(w->InnerRect.Max.x - w->WindowPadding.x - w->Pos.x + w->Scroll.x);
}

}  // namespace

// The last argument leaves out what follows "##", which is never drawn.
float textWidth(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }

float buttonWidth(const char* label) { return textWidth(label) + 2.0f * ImGui::GetStyle().FramePadding.x; }

// The cursor is already on the next line after an item, so doing nothing is the other outcome.
// With the last item ending at 200, a gap of 8 and a width of 60, the edge must be at 268 or
// beyond.
void sameLineIfFits(float width, float spacing) {
    const float gap = spacing < 0.0f ? ImGui::GetStyle().ItemSpacing.x : spacing;
    if (ImGui::GetItemRectMax().x + gap + width <= visibleRight()) ImGui::SameLine(0.0f, spacing);
}

namespace {

bool linesFit(std::initializer_list<const char*> lines) {
    const float room = ImGui::GetContentRegionAvail().x;
    return std::all_of(lines.begin(), lines.end(), [room](const char* l) { return textWidth(l) <= room; });
}

std::string runTogether(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) {
        if (!s.empty()) {
            // Indentation matters only while the lines stand apart: "a" and "  b" become "a b".
            s += ' ';
            while (*l == ' ') ++l;
        }
        s += l;
    }
    return s;
}

}  // namespace

void greyLines(std::initializer_list<const char*> lines) {
    if (linesFit(lines)) {
        for (const char* l : lines) ImGui::TextDisabled("%s", l);
        return;
    }
    // The colour is pushed by hand because TextUnformatted, unlike TextDisabled, draws in the
    // normal text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    pushVisibleWrap();
    ImGui::TextUnformatted(runTogether(lines).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

float textLinesHeight(std::initializer_list<const char*> lines) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    if (linesFit(lines)) return float(lines.size()) * ImGui::GetTextLineHeightWithSpacing();
    // CalcTextSize leaves out the gap below the paragraph, which the line height used above
    // already includes.
    return ImGui::CalcTextSize(runTogether(lines).c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y + spacing;
}

void noteAfter(const char* text) {
    const float left = ImGui::GetCurrentWindow()->ContentRegionRect.Min.x;
    const float room = visibleRight() - ImGui::GetItemRectMax().x - ImGui::GetStyle().ItemSpacing.x;
    // With 400 visible, a note too long for its place still starts beside the item when 210 is
    // left, but goes below when 150 is left. The wrapping itself relies on the wrap position
    // pushed around the page.
    if (textWidth(text) <= room || room >= 0.5f * (visibleRight() - left)) ImGui::SameLine();
    ImGui::TextDisabled("%s", text);
}

std::string labelBeside(const char* label, float width) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float room = ImGui::GetContentRegionAvail().x;
    const float labelWidth = end == label ? 0.0f : ImGui::CalcTextSize(label, end).x + ImGui::GetStyle().ItemInnerSpacing.x;
    const float wanted = width > 0.0f ? width : ImGui::CalcItemWidth();
    // For a wanted width of 220 the least is 132. In a room of 250, a label taking 100 leaves 150,
    // so the control shrinks to that; one taking 130 leaves 120, so the label goes above and the
    // control gets its 220. A label with nothing to show never goes above.
    if (room - labelWidth >= wanted * kLeastBeside || end == label) {
        // At least 1, because ImGui reads zero as the default width and a negative one as a
        // distance from the right edge.
        ImGui::SetNextItemWidth(std::max(1.0f, std::min(wanted, room - labelWidth)));
        return label;
    }
    ImGui::TextUnformatted(label, end);
    ImGui::SetNextItemWidth(std::min(wanted, room));
    // The text stays behind "##" so that controls with different labels keep different IDs.
    return std::string("##") + label;
}

SliderColumn sliderColumn(std::initializer_list<const char*> labels, float width) {
    const float room = ImGui::GetContentRegionAvail().x, gap = ImGui::GetStyle().ItemInnerSpacing.x;
    float widest = 0.0f;
    for (const char* label : labels) widest = std::max(widest, textWidth(label));
    // For a width of 220, a gap of 4 and a widest label of 200: a room of 400 gives sliders of
    // 196; a room of 300 gives the least, 132, and labels wrapped in the remaining 164; a room of
    // 180 would leave 44, under four times a font size of 13, so the labels go above and the
    // sliders take 180.
    const float beside = std::max(width * kLeastBeside, std::min(width, room - gap - widest));
    // A label wrapped beside its slider keeps at least a short word to a line.
    if (room - gap - beside >= 4.0f * ImGui::GetFontSize()) return {beside, false};
    return {std::max(1.0f, std::min(width, room)), true};
}

std::string columnSliderLabel(const SliderColumn& column, const char* label) {
    if (column.above) ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    // Set after the label above, since the width holds for the next item only; the slider must
    // come right after this call.
    ImGui::SetNextItemWidth(column.width);
    return std::string("##") + label;
}

void labelAfterSlider(const SliderColumn& column, const char* label) {
    if (column.above) return;
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    pushVisibleWrap();
    ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    ImGui::PopTextWrapPos();
}

namespace {

// Whether a box or a round button with `label` beside it fits what is left of the line.
bool boxLabelFits(const char* label) {
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    return box + textWidth(label) <= ImGui::GetContentRegionAvail().x;
}

// The label beside the box just drawn, wrapped at the visible edge; true when clicked. Hovering
// a disabled item reports nothing, so a disabled control's label does nothing either.
bool wrappedLabelAfter(const char* label) {
    // The label is an item of its own, so the click is tested on it while it is still the last
    // item. It answers when the mouse button goes down.
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    pushVisibleWrap();
    ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    ImGui::PopTextWrapPos();
    return ImGui::IsItemClicked();
}

}  // namespace

bool wrappedCheckbox(const char* label, bool* v) {
    if (boxLabelFits(label)) return ImGui::Checkbox(label, v);
    // "##box" is the same for each wrapped box, so the label is pushed to tell their IDs apart.
    ImGui::PushID(label);
    bool changed = ImGui::Checkbox("##box", v);
    ImGui::PopID();
    if (wrappedLabelAfter(label)) {
        *v = !*v;
        changed = true;
    }
    return changed;
}

void settingCheckbox(ConfigUi& ui, const char* label, bool varko::appconfig::Config::* flag) {
    // The box works on a copy, as the live settings are read only here: a click queues the new
    // value, and the box follows once the main loop has switched it. Without settings it shows
    // unchecked.
    bool v = ui.cfg && ui.cfg->*flag;
    if (wrappedCheckbox(label, &v)) ui.switchFlag(flag, v);
}

bool wrappedRadioButton(const char* label, bool active) {
    if (boxLabelFits(label)) return ImGui::RadioButton(label, active);
    ImGui::PushID(label);
    const bool pressed = ImGui::RadioButton("##round", active);
    ImGui::PopID();
    // The label call must stay on the left: it also draws the label, which would be skipped in the
    // frame of a press if `pressed` came first.
    return wrappedLabelAfter(label) || pressed;
}

bool wrappedButton(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::GetContentRegionAvail().x;
    if (buttonWidth(label) <= room) return ImGui::Button(label);
    const char* end = ImGui::FindRenderedTextEnd(label);
    // Kept at 1 or more, because a wrap width of zero means no wrapping.
    const float wrap = std::max(1.0f, room - 2.0f * style.FramePadding.x);
    const ImVec2 text = ImGui::CalcTextSize(label, end, false, wrap);
    // Read before the button is drawn, which moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::Button((std::string("##") + label).c_str(), ImVec2(room, text.y + 2.0f * style.FramePadding.y));
    // The text is painted over an unlabelled button, as ImGui's own does not wrap. Painting adds
    // no item, so the button remains the last one for whatever continues the line.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                        ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), label, end, wrap);
    return pressed;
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
    // Without a machine the page gets an empty cartridge path.
    case 4: drawCartPage(ui.cartsDir, ui.machine ? ui.machine->cartridgePath() : std::string(), ui.pendingCart, ui.ejectCart); break;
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

// Shared by pendingLineHeight and pendingLine, so that the text measured is the text drawn.
constexpr std::initializer_list<const char*> kUpToDate = {"Machine up to date. Model, RAM, FPU and ROM are applied",
                                                          "together, by a single restart."};

// The room the pending-hardware line takes at the window's width: the up-to-date text or the
// count and the buttons, whichever is taller.
float pendingLineHeight() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float upToDate = textLinesHeight(kUpToDate);
    // The button row is added whether or not anything is pending, so the page list keeps its
    // height when a first setting changes. With two text lines of 17, a button of 19 and a spacing
    // of 4 it reserves 57.
    return std::max(upToDate, ImGui::GetTextLineHeightWithSpacing()) + ImGui::GetFrameHeight() + style.ItemSpacing.y;
}

void pendingLine(ConfigUi& ui) {
    const int n = ui.cfg ? pendingHardwareCount(ui, *ui.cfg) : 0;
    if (n == 0) {
        greyLines(kUpToDate);
        return;
    }
    ImGui::TextColored(kOrange, "\xEF\x80\x9E %d pending hardware setting%s", n, n == 1 ? "" : "s");
    // Clearing the flag is enough: drawConfigWindow then reloads the pending values from the live
    // settings at its next pass.
    if (ImGui::Button("Cancel")) ui.pendingLoaded = false;
    ImGui::SameLine();
    if (ImGui::Button("\xEF\x80\x91 Apply and restart")) ui.applyRestartRequest = true;
}

}  // namespace

void drawConfigWindow(ConfigWindowHost& host, ConfigUi& ui) {
    ImGui::SetNextWindowSize(ImVec2(560.0f, 520.0f), ImGuiCond_FirstUseEver);
    // False when the window is collapsed or hidden; ImGui wants End called even then.
    if (!ImGui::Begin("\xEF\x80\x93 Configuration", host.showCfg)) {
        ImGui::End();
        return;
    }
    // Comes before the presets, the page and the pending line, which work on these values.
    if (ui.cfg) loadPendingHardware(ui, *ui.cfg);
    drawPresets(ui);
    ImGui::Separator();
    // Taken after the presets are drawn, so it shares out only the height below them.
    const float listHeight = ImGui::GetContentRegionAvail().y - pendingLineHeight();
    int fallbackPage = 0;
    // A reference, so that a click in the list writes straight to the host's page; without one the
    // choice falls back to page 0 at each frame.
    int& page = host.configPage ? *host.configPage : fallbackPage;
    ImGui::BeginChild("##cfgNav", ImVec2(165.0f, listHeight), ImGuiChildFlags_Borders);
    for (int i = 0; i < kPageCount; ++i)
        if (ImGui::Selectable(kPageNames[i], page == i)) page = i;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##cfgPage", ImVec2(0.0f, listHeight), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar);
    // Pushed inside the child because the wrap position belongs to the current window.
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
        // Stands in for the paths and the read-only reasons of both drives when there is no
        // machine.
        const std::string none;
        Machine* m = ui.machine;
        pushVisibleWrap();
        drawFloppyPage(ui.disksDir, m ? m->floppyPath(0) : none, m ? m->floppyPath(1) : none,
                       ui.pendingDiskA, ui.pendingDiskB, ui.ejectDiskA, ui.ejectDiskB,
                       m ? m->floppyReadOnlyWhy(0) : none, m ? m->floppyReadOnlyWhy(1) : none);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}
