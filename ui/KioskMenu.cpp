// The kiosk launcher's six pages, drawn over the emulated screen from the state the input step keeps.
#include "ui/KioskMenu.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/MediaScan.h"

namespace {

// Turns a read-only KioskState into one ImGui window per pass, choosing the page from
// kioskMenuState. Each page sets a text size with scale, draws its heading, and opens a child
// window if it has a scrolling list. The size helpers share file-level state that allows a single
// pushed font, so every child or menu window must be entered and left with unscale called first.
// Selected rows are found by comparing a running row number with the selection index in the state,
// so the order in which rows are drawn is part of the meaning of that index.
const ImVec4 kGreen(0.3f, 1.0f, 0.4f, 1.0f), kYellow(1.0f, 0.9f, 0.3f, 1.0f), kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 kLightYellow(1.0f, 0.95f, 0.6f, 1.0f);

constexpr const char* kMarker = "\xE2\x96\xB6";   // ▶
constexpr const char* kDisk = "\xEF\x94\x9F";     // U+F51F
constexpr const char* kFolder = "\xEF\x81\xBC";   // U+F07C

struct MenuItem {
    const char* icon;
    const char* text;
    ImVec4 colour;
};
const MenuItem kItems[6] = {
    {"\xEF\x80\x9E", "RESTART MACHINE", {1.0f, 0.6f, 0.15f, 1.0f}},
    {"\xEF\x84\x9C", "KEYBOARD & MOUSE", {0.55f, 0.8f, 1.0f, 1.0f}},
    {"\xEF\x84\x9B", "JOYSTICKS", {0.8f, 0.7f, 1.0f, 1.0f}},
    {"\xEF\x81\xBC", "ROM FOLDERS", {0.6f, 0.95f, 0.6f, 1.0f}},
    {"\xEF\x89\x8D", "DESKTOP MODE", {0.75f, 0.85f, 1.0f, 1.0f}},
    {"\xEF\x8B\xB5", "QUIT VARKO", {1.0f, 0.5f, 0.4f, 1.0f}},
};

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The text size the page asks for, a multiple of the menu's own; a text too wide for what is left
// of its line is drawn smaller. One size at a time is pushed for the window being drawn (the menu
// or one of its lists) and given back before that window ends (`unscale`).
float s_base = 15.0f;
// The multiple last asked for through scale. fitWidth shrinks the font without touching it, which
// is why scale(s_scale) brings back the asked size after a fitted text.
float s_scale = 1.0f;
bool s_pushed = false;

// Replaces the pushed size instead of stacking another, so one PopFont in unscale is enough
// however often the size changed. The null font keeps the current face, and the floor of 1 keeps a
// tiny window from asking for size 0, which ImGui takes as "leave the size alone".
void pushSize(float size) {
    if (s_pushed) ImGui::PopFont();
    ImGui::PushFont(nullptr, std::max(1.0f, size));
    s_pushed = true;
}

void unscale() {
    if (s_pushed) ImGui::PopFont();
    s_pushed = false;
}

void scale(float s) {
    s_scale = s;
    pushSize(s_base * s);
}

// Sets the size at which a text as wide as `width` at the asked size fits the rest of the line;
// sizes are whole pixels, so the fitted one is rounded down.
void fitWidth(float width) {
    const float room = ImGui::GetContentRegionAvail().x;
    // With a base of 15, a scale of 2, 300 pixels of room and a text 400 wide, this gives 15 * 2 *
    // 300 / 400 * 0.99 = 22.275, so size 22. The one percent is slack for glyph widths that do not
    // shrink in exact proportion.
    if (width > room && width > 0.0f) pushSize(std::floor(s_base * s_scale * room / width * 0.99f));
    else scale(s_scale);
}

// A text drawn at the asked size, or smaller when it would run past the window's edge.
void fitted(const ImVec4* colour, const std::string& text) {
    // CalcTextSize measures with the current font, so the asked size has to be in force first;
    // fitWidth takes the width as measured at that size.
    scale(s_scale);
    fitWidth(ImGui::CalcTextSize(text.c_str()).x);
    // The text goes in as an argument, not as the format, because file and folder names may hold a
    // percent sign.
    if (colour) ImGui::TextColored(*colour, "%s", text.c_str());
    else ImGui::TextUnformatted(text.c_str());
    scale(s_scale);
}
void fittedText(const std::string& text) { fitted(nullptr, text); }
void fittedColored(const ImVec4& colour, const std::string& text) { fitted(&colour, text); }
void fittedDisabled(const std::string& text) { fitted(&ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], text); }

// A list row: the selected one in green and scrolled to the middle of its list.
void row(bool selected, const std::string& text, bool scroll = true) {
    if (selected) fittedColored(kGreen, text);
    else fittedText(text);
    // SetScrollHereY works on the item just drawn, so it must follow the text.
    if (selected && scroll) ImGui::SetScrollHereY(0.5f);
}

std::string mark(bool selected, const char* blanks = "   ") { return selected ? kMarker : blanks; }

void mainPage(const KioskState& k, const std::string& disksDir, const std::string& currentDisk) {
    scale(3.0f);
    ImGui::TextColored(kYellow, "\xEF\x84\x9B MENU");
    ImGui::SameLine();
    scale(1.5f);
    fittedDisabled(
        "  \xE2\x97\x80\xE2\x96\xB6 switch menu   \xC2\xB7   up/down select   \xC2\xB7   L1/R1 fast   \xC2\xB7   FIRE confirm"
        "   \xC2\xB7   (B) resume");
    ImGui::Separator();
    // Lowercased here because the list below passes lowercased names to areSiblingImages; both
    // sides need the same folding.
    const std::string current = currentDisk.empty() ? "(none)" : lower(fileName(currentDisk));
    fittedText(current);

    scale(1.0f);
    const float f = ImGui::GetFontSize(), sp = ImGui::GetStyle().ItemSpacing.y;
    // Height kept free under the list for what is drawn after it: six items at 2.3, the count line
    // at 1.3, and the separator. It must be worked out at scale 1, as f is the unit. With f = 15
    // and sp = 4 it is 231 + 23.5 + 10 = 264.5. Changing an item's size or the number of items
    // below means changing this sum.
    const float reserved = 6 * (2.3f * f + sp) + (1.3f * f + sp) + (sp + 6);
    const bool listFocus = k.kioskMenuFocus == 0;

    scale(1.6f);
    if (listFocus) ImGui::TextColored(kYellow, "%s %s GAMES", kMarker, kDisk);
    else ImGui::TextColored(kGrey, "  %s GAMES", kDisk);

    // In BeginChild a height of 0 means all the remaining room and a negative one is counted from
    // the bottom, so a window too short for the reserve still has to ask for at least 1.
    const float listHeight = std::max(1.0f, ImGui::GetContentRegionAvail().y - reserved);
    // A font pushed in the parent must not be popped inside the child, so the size is given back
    // before the child begins and set anew within it.
    unscale();
    ImGui::BeginChild("##kdlist", ImVec2(0, listHeight), ImGuiChildFlags_Borders);
    scale(2.7f);
    if (k.kioskDisks.empty()) fittedDisabled("(no image in " + disksDir + "/)");
    for (std::size_t i = 0; i < k.kioskDisks.size(); ++i) {
        const std::string& path = k.kioskDisks[i];
        const bool sel = int(i) == k.kioskDiskSel, isCurrent = path == currentDisk;
        const std::string text = mark(sel) + " " + (isCurrent ? std::string(kDisk) + " " : "") + fileName(path);
        // Selection outranks the other colours. When the focus is on the menu items the row stays
        // marked but grey, and the list is not scrolled to it.
        if (sel) {
            fittedColored(listFocus ? kGreen : kGrey, text);
            if (listFocus) ImGui::SetScrollHereY(0.5f);
        } else if (!isCurrent && !currentDisk.empty() && varko::areSiblingImages(lower(fileName(path)), current)) {
            // Other images that areSiblingImages matches with the one in the drive stand out in
            // light yellow, so the next disk of a set is easy to find.
            fittedColored(kLightYellow, text);
        } else {
            fittedText(text);
        }
    }
    unscale();
    ImGui::EndChild();

    scale(2.3f);
    for (int i = 0; i < 6; ++i) {
        const MenuItem& it = kItems[i];
        if (listFocus) ImGui::TextColored(kGrey, "   %s %s", it.icon, it.text);
        else if (i == k.kioskMenuItem) ImGui::TextColored(kGreen, "%s %s %s", kMarker, it.icon, it.text);
        else ImGui::TextColored(it.colour, "   %s %s", it.icon, it.text);
    }
    scale(1.0f);
    ImGui::Separator();
    scale(1.3f);
    ImGui::TextColored(kYellow, "%s Roms found: %d", kDisk, int(k.kioskDisks.size()));
}

void keysPage(const KioskState& k) {
    scale(1.5f);
    ImGui::TextColored(kYellow, "\xEF\x84\x9C KEYBOARD & MOUSE");
    ImGui::SameLine();
    fittedDisabled(" (A) press  \xC2\xB7  (B) close");
    ImGui::Separator();
    scale(2.4f);
    for (const auto& r : KIOSK_KEY_ROWS) {
        // A row of keys that would run past the edge is drawn smaller as a whole.
        const auto keyText = [&k](int i) {
            char buf[24];
            std::snprintf(buf, sizeof buf, i == k.kioskKeySel ? "[%s]" : " %s ", KIOSK_KEYS[i].label);
            return std::string(buf);
        };
        // Starts from the gaps between keys, one fewer than the keys: the first row has 8 keys and
        // 7 gaps. The key texts are then added at the asked size, brackets or blanks included, so
        // that fitWidth can shrink the row as one.
        float width = ImGui::GetStyle().ItemSpacing.x * float(r[1] - r[0] - 1);
        for (int i = r[0]; i < r[1]; ++i) width += ImGui::CalcTextSize(keyText(i).c_str()).x;
        fitWidth(width);
        for (int i = r[0]; i < r[1]; ++i) {
            if (i == k.kioskKeySel) ImGui::TextColored(kGreen, "%s", keyText(i).c_str());
            else ImGui::TextUnformatted(keyText(i).c_str());
            if (i + 1 < r[1]) ImGui::SameLine();
        }
        // Undoes the row's fitted size, so that the next row is again measured at the asked size.
        scale(s_scale);
        ImGui::Dummy(ImVec2(0, 4));
    }
}

void quitPage() {
    scale(3.1f);
    ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.4f, 1.0f), "\xEF\x8B\xB5 QUIT VARKO?");
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 40));
    scale(2.4f);
    ImGui::TextDisabled("The kiosk will close.");
    ImGui::Dummy(ImVec2(0, 40));
    ImGui::Separator();
    scale(2.0f);
    ImGui::TextColored(kGreen, "\xEF\x80\x91 (A) Yes, quit");
    scale(1.8f);
    ImGui::TextDisabled("(B) No, back to menu");
}

void browserPage(const KioskState& k) {
    scale(2.6f);
    ImGui::TextColored(kYellow, "%s SELECT ROM FOLDER", kFolder);
    scale(1.4f);
    fittedDisabled("up/down move   \xC2\xB7   (A) enter / select   \xC2\xB7   (B) cancel");
    ImGui::Separator();
    scale(1.6f);
    fittedColored(ImVec4(0.7f, 0.85f, 1.0f, 1.0f), k.kioskBrowseDir);
    ImGui::Separator();
    unscale();
    ImGui::BeginChild("##kbrowse", ImVec2(0, 0), ImGuiChildFlags_Borders);
    scale(2.2f);
    // Counts rows in the order kioskBrowseSel numbers them: 0 takes the folder, 1 goes up, then
    // come the shortcuts, then the sub-folders. With 3 shortcuts the first sub-folder is row 5. A
    // row added here shifts the meaning of every later index.
    int r = 0;
    row(k.kioskBrowseSel == r, mark(k.kioskBrowseSel == r) + " \xEF\x80\x85 [ USE THIS FOLDER ]");   // U+F005
    ++r;
    row(k.kioskBrowseSel == r, mark(k.kioskBrowseSel == r) + " " + kFolder + " ..");
    ++r;
    for (const std::string& label : k.kioskShortcutLabels) {
        row(k.kioskBrowseSel == r, mark(k.kioskBrowseSel == r) + " " + label);
        ++r;
    }
    for (const std::string& e : k.kioskBrowseEntries) {
        row(k.kioskBrowseSel == r, mark(k.kioskBrowseSel == r) + " " + kFolder + " " + fileName(e));
        ++r;
    }
    unscale();
    ImGui::EndChild();
}

void romDirsPage(const KioskState& k) {
    scale(2.6f);
    ImGui::TextColored(kYellow, "%s ROM FOLDERS", kFolder);
    scale(1.4f);
    fittedDisabled("up/down move   \xC2\xB7   (A) add / remove   \xC2\xB7   (B) back");
    ImGui::Separator();
    unscale();
    ImGui::BeginChild("##kromdirs", ImVec2(0, 0), ImGuiChildFlags_Borders);
    scale(2.2f);
    row(k.kioskRomDirSel == 0, mark(k.kioskRomDirSel == 0) + " \xEF\x81\xA7 [ ADD A FOLDER ]");   // U+F067
    const int n = int(k.kioskRomDirs.size());
    for (int i = 0; i < n; ++i) {
        // Row 0 is the add entry, so folder i sits on row i + 1.
        const bool sel = k.kioskRomDirSel == i + 1;
        ImGui::TextUnformatted(mark(sel).c_str());
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.3f, 1.0f), " \xEF\x80\x8D ");   // U+F00D
        ImGui::SameLine();
        // Only the path passes through the fitting. The marker and the red cross are already on
        // the line, so the room measured is what they leave, and they keep their size on every
        // row.
        row(sel, k.kioskRomDirs[std::size_t(i)]);
    }
    if (k.kioskRomDirs.empty()) {
        scale(1.3f);
        fittedDisabled("   (no extra folder \xE2\x80\x94 only disks/ is scanned)");
    }
    unscale();
    ImGui::EndChild();
}

std::string portText(const KioskPad& p) {
    switch (p.role) {
        case 1: return "PORT 1";
        case 0: return "PORT 0";
        case 2: return "OFF";
        default: break;
    }
    // Reached for the automatic role alone, where the port in use, if there is one, is worth
    // showing too.
    if (p.port < 0) return "AUTO (unused)";
    return "AUTO (PORT " + std::to_string(p.port) + ")";
}

void joysticksPage(const KioskState& k, const std::vector<KioskPad>& pads) {
    scale(2.6f);
    ImGui::TextColored(kYellow, "\xEF\x84\x9B JOYSTICKS");
    scale(1.4f);
    fittedDisabled(
        "up/down move   \xC2\xB7   (A) cycle port   \xC2\xB7   (B) back   \xC2\xB7   move a stick to spot it \xE2\x97\x8F");
    ImGui::Separator();
    // Room for the separator and the button hint under the list. It is measured while the 1.4 size
    // is in force, since the frame height follows the font; passed to BeginChild as a negative
    // height, it is left free at the bottom.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 1.6f;
    unscale();
    ImGui::BeginChild("##kjoy", ImVec2(0, -footer), ImGuiChildFlags_Borders);
    scale(2.2f);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const KioskPad& p = pads[i];
        const bool sel = int(i) == k.kioskJoySel;
        row(sel, mark(sel, "  ") + " " + (p.name.empty() ? "(unnamed)" : p.name) + " \xE2\x80\x94 " + portText(p));
        if (p.active) {
            ImGui::SameLine();
            ImGui::TextColored(kGreen, "\xE2\x97\x8F");
        }
    }
    if (pads.empty()) fittedDisabled("   (no joystick detected \xE2\x80\x94 plug one in, the list is live)");
    unscale();
    ImGui::EndChild();
    scale(1.4f);
    ImGui::Separator();
    fittedDisabled("PORT 1 = games port. Buttons: A/B = fire, X = SPACE, Y = RETURN.");
}

}  // namespace

void drawKioskDiskMenu(const KioskState& k, const std::vector<KioskPad>& pads, const std::string& disksDir,
                       const std::string& currentDisk) {
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    constexpr ImGuiWindowFlags kMenu = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoSavedSettings;
    // The keyboard page gets a low strip and no veil, so the emulated screen stays visible while
    // keys are typed into it. The other pages are centred over a darkened screen.
    if (k.kioskMenuState == 1) {
        // The pivot (0.5, 1.0) places the window by the middle of its bottom edge: at 0.3 of the
        // height it covers the screen from 68% to 98%.
        ImGui::SetNextWindowPos(ImVec2(0.5f * d.x, 0.98f * d.y), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
        ImGui::SetNextWindowSize(ImVec2(0.6f * d.x, 0.3f * d.y), ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.72f);
    } else {
        constexpr ImGuiWindowFlags kVeil =
            ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
            ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
            ImGuiWindowFlags_NoFocusOnAppearing;
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(d, ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.85f);
        // Drawn before the menu and barred from coming to the front on focus, so it stays beneath;
        // it takes no mouse input either.
        ImGui::Begin("##kioskveil", nullptr, kVeil);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0.5f * d.x, 0.5f * d.y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(0.72f * d.x, 0.82f * d.y), ImGuiCond_Always);
    }
    if (ImGui::Begin("##kioskmenu", nullptr, kMenu)) {
        // Read before a page pushes a size. Taken later it would already hold a scaled size, and
        // the scaling would compound.
        s_base = ImGui::GetFontSize();
        switch (k.kioskMenuState) {
            case 0: mainPage(k, disksDir, currentDisk); break;
            case 1: keysPage(k); break;
            case 2: quitPage(); break;
            case 3: browserPage(k); break;
            case 4: romDirsPage(k); break;
            case 5: joysticksPage(k, pads); break;
            default: break;
        }
        // Gives back the size the page pushed last, which has to happen while this window is still
        // the current one.
        unscale();
    }
    // ImGui wants End for each Begin, even when Begin returned false, so this stands outside the
    // if.
    ImGui::End();
}
