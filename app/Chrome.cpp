// The desktop's menu bar, toolbar and status bar, and the status line drawn over every window.
#include "app/Chrome.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/DockLayout.h"
#include "ui/ConfigWindow.h"
#include "ui/MediaPages.h"

namespace {

float volBeforeMute = 1.0f;

void save(App& a) { saveConfig(a, a.programDir, a.config, a.machine.get(), false); }

float masterVolume(const App& a) { return a.audio ? a.audio->volume() : a.config.volume; }

void setMasterVolume(App& a, float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (a.audio) a.audio->setVolume(v);
    else a.config.volume = v;
}

bool colourMonitor(const App& a) { return !a.machine || a.machine->mfp.colorMonitor; }

void openConfigPage(App& a, int page) {
    a.showCfg = true;
    a.configPage = page;
}

// One of the MIDI-out routes switched: the outputs follow at once and the settings are saved.
void toggleMidiOut(App& a, bool& route) {
    route = !route;
    if (a.midiOut) a.midiOutApply();
    save(a);
}

}  // namespace

void chromeAct(App& a, ChromeItem item, PassRequests& rq) {
    auto& c = a.config;
    switch (item) {
    case ChromeItem::MidiLoopback:
        c.midiLoopback = !c.midiLoopback;
        if (a.machine) a.machine->midiAcia.loopBack = c.midiLoopback;
        save(a);
        break;
    case ChromeItem::MidiOutGm: toggleMidiOut(a, c.midiOutGm); break;
    case ChromeItem::MidiOutPort: toggleMidiOut(a, c.midiOutPort); break;
    case ChromeItem::MidiOutMt32: toggleMidiOut(a, c.midiOutMt32); break;
    case ChromeItem::Reset:
    case ChromeItem::ToolReset: rq.reset = true; break;
    case ChromeItem::HardReset:
    case ChromeItem::ToolHardReset: rq.hardReset = true; break;
    case ChromeItem::Floppies:
    case ChromeItem::WinFloppies:
    case ChromeItem::ToolFloppies: a.showFloppy = !a.showFloppy; break;
    case ChromeItem::Configuration:
    case ChromeItem::ToolConfiguration: a.showCfg = !a.showCfg; break;
    case ChromeItem::Profiles: openConfigPage(a, 12); break;
    case ChromeItem::SaveState: {
        const bool ok = a.machine && a.machine->saveStateFile(a.programDir + "/../varko.state");
        if (ok) showStatus(a, "\xEF\x83\x87 State saved");
        else showFailure(a, "Save failed");
        break;
    }
    case ChromeItem::LoadState: {
        const Machine::StateLoad why =
            a.machine ? a.machine->restoreStateFile(a.programDir + "/../varko.state") : Machine::StateLoad::NoFile;
        showStateLoad(a, why, "");
        break;
    }
    case ChromeItem::KioskMode:
    case ChromeItem::ToolKiosk: a.pendingKioskSwitch = 1; break;
    case ChromeItem::Quit:
        if (a.window) glfwSetWindowShouldClose(a.window, 1);
        break;
    case ChromeItem::ColorMonitor: rq.monitor = 1; break;
    case ChromeItem::MonoMonitor: rq.monitor = 0; break;
    case ChromeItem::ToolMonitor: rq.monitor = colourMonitor(a) ? 0 : 1; break;
    case ChromeItem::AutoZoom:
        a.adaptiveZoom = !a.adaptiveZoom;
        c.autozoom = a.adaptiveZoom;
        save(a);
        break;
    case ChromeItem::CrtWindow: a.showCrt = !a.showCrt; break;
    case ChromeItem::DockedMode:
        // The UI's docking flag follows at the start of the next pass (appLoop), not in the
        // middle of this one.
        a.dock = !a.dock;
        if (a.dock) a.dockResetRequest = true;
        c.dock = a.dock;
        save(a);
        break;
    case ChromeItem::DefaultLayout:
        if (a.dock) a.dockResetRequest = true;
        break;
    case ChromeItem::WinHex: a.showHex = !a.showHex; break;
    case ChromeItem::WinCpu: a.showCpu = !a.showCpu; break;
    case ChromeItem::WinJoy: a.showJoy = !a.showJoy; break;
    case ChromeItem::WinKbd: a.showKbd = !a.showKbd; break;
    case ChromeItem::WinDebugger: a.showDebugger = !a.showDebugger; break;
    case ChromeItem::ToolMute:
        if (masterVolume(a) <= 0.0f) {
            setMasterVolume(a, std::min(1.0f, volBeforeMute > 0.0f ? volBeforeMute : 1.0f));
        } else {
            volBeforeMute = masterVolume(a);
            setMasterVolume(a, 0.0f);
        }
        chromeStoreVolume(a);
        break;
    case ChromeItem::OpenMachinePage: openConfigPage(a, 0); break;
    case ChromeItem::OpenMemoryPage: openConfigPage(a, 1); break;
    case ChromeItem::OpenRomPage: openConfigPage(a, 2); break;
    case ChromeItem::OpenFloppies: a.showFloppy = true; break;
    case ChromeItem::OpenHardDiskPage: openConfigPage(a, 3); break;
    case ChromeItem::OpenEmulationPage: openConfigPage(a, 11); break;
    }
}

void chromeSetVolumePercent(App& a, int percent) { setMasterVolume(a, float(percent) / 100.0f); }

void chromeStoreVolume(App& a) {
    a.config.volume = masterVolume(a);
    save(a);
}

std::string pathStem(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<StatusField> statusBarFields(App& a) {
    const auto& c = a.config;
    std::vector<StatusField> f;
    // The model and the RAM the machine runs with: the TOS may run another model than the
    // settings ask for, and an unknown RAM size runs as 512 KB.
    std::string model = c.machine == "megaste" ? "Mega STE"
                        : c.machine == "ste"   ? "STE"
                        : c.machine == "megast" ? "Mega ST"
                                                : "ST";
    std::string why;
    if (a.machine) {
        model = varko::ui::runningModelLabel(*a.machine);
        why = varko::ui::runningModelNote(c.machine, *a.machine);
    }
    f.push_back({model, why.empty() ? "Emulated machine model" : "Emulated machine model\n" + why, "the configuration",
                 ChromeItem::OpenMachinePage, !why.empty()});
    const u64 ram = a.machine ? a.machine->ramBytes() : 0;
    const char* mem = ram ? (ram == 262144 ? "256 KB" : ram == 524288 ? "512 KB" : ram == 1048576 ? "1 MB"
                             : ram == 2097152 ? "2 MB" : "4 MB")
                    : (c.mem == "256k" ? "256 KB" : c.mem == "512k" ? "512 KB" : c.mem == "1m" ? "1 MB"
                       : c.mem == "2m" ? "2 MB" : "4 MB");
    f.push_back({mem, "Installed ST-RAM", "the configuration", ChromeItem::OpenMemoryPage});
    // The TOS mapped now, which a ROM that failed to load has not replaced.
    const bool tosMapped = a.machine && !a.machine->romImage().empty();
    f.push_back({tosMapped ? pathStem(a.machine->tosPath()) : std::string("no TOS"), "TOS image in ROM",
                 "the configuration", ChromeItem::OpenRomPage});
    int hz = 60;
    const char* scan = "NTSC";
    if (a.machine) {
        const Shifter& s = a.machine->shifter;
        if ((s.frameShiftMode_ & 3) == 2) hz = 71, scan = "mono";
        else if (s.frameSyncMode_ & 2) hz = 50, scan = "PAL";
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%d Hz %s", hz, scan);
    // Without a TOS nothing has set the rate: the Shifter shows the one it starts with.
    const std::string scanSubject = tosMapped ? "Scan rate (set by the ROM)" : "Scan rate (no TOS in ROM to set it)";
    f.push_back({rate, hz == 60 ? scanSubject + "\n" + varko::ui::kSixtyHzNote : scanSubject,
                 "the configuration", ChromeItem::OpenRomPage, hz == 60});
    const std::string driveA = a.machine ? a.machine->floppyPath(0) : std::string();
    const std::string driveB = a.machine ? a.machine->floppyPath(1) : std::string();
    // A write-protected disk says so for as long as it is in: the ST's writes to it fail.
    for (int drive = 0; drive < 2; ++drive) {
        const std::string letter(1, char('A' + drive));
        const std::string why = a.machine ? a.machine->floppyReadOnlyWhy(drive) : std::string();
        StatusField field{letter + ": " + mediaDisplayName(drive == 0 ? driveA : driveB), "Floppy drive " + letter,
                          "Floppies", ChromeItem::OpenFloppies};
        if (!why.empty()) {
            field.text += " (read-only)";
            field.subject += "\nRead-only: " + why;
            field.warn = true;
        }
        f.push_back(std::move(field));
    }
    std::string hd = "\xE2\x80\x94";
    if (a.machine && a.machine->gemdosHd.mounted()) hd = mediaDisplayName(c.gemdos) + "/";
    else if (a.machine && a.machine->acsiMounted()) hd = mediaDisplayName(c.acsi);
    f.push_back({"C: " + hd, "Hard disk (GEMDOS or ACSI)", "the configuration", ChromeItem::OpenHardDiskPage});
    // The rate is taken twice a second: read every pass it flickers in its last digit, which is
    // unreadable and makes every pass a redraw.
    if (ImGui::GetCurrentContext()) {
        const double now = ImGui::GetTime();
        if (a.fpsShownAt < 0 || now - a.fpsShownAt >= 0.5 || now < a.fpsShownAt)
            a.fpsShown = ImGui::GetIO().Framerate, a.fpsShownAt = now;
    }
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.1f fps", ImGui::GetCurrentContext() ? a.fpsShown : 0.0f);
    f.push_back({fps, "Host loop frame rate", "the configuration", ChromeItem::OpenEmulationPage});
    return f;
}

namespace {

struct Keys {
    const char* key;
    const char* meaning;
};
constexpr Keys keys[] = {
    {"F5", "save the machine state"},
    {"F7", "reload the state"},
    {"F8", "kiosk mode (toggle) \xE2\x80\x94 also Ctrl+Alt+F"},
    {"F11", "keyboard joystick emulation"},
    {"F12", "kiosk: keyboard & mouse overlay"},
    {"MMB", "capture/release the mouse (middle button)"},
    {"Ctrl+Alt+G", "capture/release the mouse (keyboard fallback)"},
};

// A menu entry bound to an action: `checked` shows the check mark when given.
void item(App& a, PassRequests& rq, ChromeItem it, const char* label, const char* shortcut = nullptr,
          const bool* checked = nullptr, bool enabled = true) {
    if (ImGui::MenuItem(label, shortcut, checked ? *checked : false, enabled)) chromeAct(a, it, rq);
}

void machineMenu(App& a, PassRequests& rq) {
    if (!ImGui::BeginMenu("\xEF\x8B\x9B Machine")) return;
    auto& c = a.config;
    item(a, rq, ChromeItem::MidiLoopback, "MIDI loopback cable (OUT\xE2\x86\x92IN)", nullptr, &c.midiLoopback);
    const bool synth = a.midiOut && a.midiOut->synthAvailable();
    if (GmSynth::available() || synth)
        item(a, rq, ChromeItem::MidiOutGm, "MIDI OUT \xE2\x86\x92 built-in General MIDI synth", nullptr, &c.midiOutGm);
    if (a.midiOut && a.midiOut->portAvailable()) {
        const std::string label = std::string("MIDI OUT \xE2\x86\x92 ") + a.midiOut->portKindName() +
                                  " port \"Varko MIDI OUT\"";
        item(a, rq, ChromeItem::MidiOutPort, label.c_str(), nullptr, &c.midiOutPort);
    }
    if (Mt32Synth::available())
        item(a, rq, ChromeItem::MidiOutMt32, "MIDI OUT \xE2\x86\x92 Roland MT-32 / CM-32L (Munt, roms/mt32/)", nullptr,
             &c.midiOutMt32);
    item(a, rq, ChromeItem::Reset, "\xEF\x80\x9E Reset");
    item(a, rq, ChromeItem::HardReset, "\xEF\x80\x91 Hard Reset");
    ImGui::Separator();
    item(a, rq, ChromeItem::Floppies, "\xEF\x83\x87 Floppies\xE2\x80\xA6", nullptr, &a.showFloppy);
    item(a, rq, ChromeItem::Configuration, "\xEF\x80\x93 Configuration\xE2\x80\xA6", nullptr, &a.showCfg);
    item(a, rq, ChromeItem::Profiles, "\xEF\x80\x85 Settings profiles\xE2\x80\xA6");
    ImGui::Separator();
    item(a, rq, ChromeItem::SaveState, "\xEF\x83\x87 Save state", "F5");
    item(a, rq, ChromeItem::LoadState, "\xEF\x81\xBC Load state", "F7");
    ImGui::Separator();
    item(a, rq, ChromeItem::KioskMode, "\xEF\x84\x88 Kiosk mode", "F8");
    ImGui::Separator();
    item(a, rq, ChromeItem::Quit, "\xEF\x8B\xB5 Quit");
    ImGui::EndMenu();
}

void displayMenu(App& a, PassRequests& rq) {
    if (!ImGui::BeginMenu("\xEF\x84\x88 Display")) return;
    const bool colour = colourMonitor(a), mono = !colour;
    // Colour first, so that mono wins when both are clicked in one pass.
    item(a, rq, ChromeItem::ColorMonitor, "\xEF\x94\xBF Color (low res)", nullptr, &colour);
    item(a, rq, ChromeItem::MonoMonitor, "\xEF\x81\x82 Mono (high res)", nullptr, &mono);
    ImGui::Separator();
    item(a, rq, ChromeItem::AutoZoom, "\xEF\x81\xA5 Auto zoom (adaptive framing)", nullptr, &a.adaptiveZoom);
    item(a, rq, ChromeItem::CrtWindow, "\xEF\x84\x88 CRT effects (window)", nullptr, &a.showCrt);
    ImGui::Separator();
    item(a, rq, ChromeItem::DockedMode, "\xEF\x89\x8D Docked mode", nullptr, &a.dock);
    item(a, rq, ChromeItem::DefaultLayout, "\xEF\x80\x9E Default layout", nullptr, nullptr, a.dock);
    ImGui::EndMenu();
}

void windowsMenu(App& a, PassRequests& rq) {
    if (!ImGui::BeginMenu("\xEF\x89\x8D Windows")) return;
    item(a, rq, ChromeItem::WinFloppies, "\xEF\x83\x87 Floppies", nullptr, &a.showFloppy);
    item(a, rq, ChromeItem::WinHex, "\xEF\x94\xB8 Memory (hex)", nullptr, &a.showHex);
    item(a, rq, ChromeItem::WinCpu, "\xEF\x8B\x9B CPU 68000", nullptr, &a.showCpu);
    item(a, rq, ChromeItem::WinJoy, "\xEF\x84\x9B Joystick", nullptr, &a.showJoy);
    item(a, rq, ChromeItem::WinKbd, "\xEF\x84\x9C Keyboard", nullptr, &a.showKbd);
    item(a, rq, ChromeItem::WinDebugger, "\xEF\x86\x88 Debugger", nullptr, &a.showDebugger);
    ImGui::EndMenu();
}

void helpMenu() {
    if (!ImGui::BeginMenu("Help")) return;
    ImGui::TextDisabled("Keyboard shortcuts");
    ImGui::Separator();
    for (const Keys& k : keys) ImGui::BulletText("%-6s %s", k.key, k.meaning);
    ImGui::Separator();
    ImGui::TextDisabled("Varko 0.6.1 \xE2\x80\x94 Atari ST emulator");
    ImGui::TextDisabled("Drag and drop: folder \xE2\x86\x92 C:, image \xE2\x86\x92 drive A,");
    ImGui::TextDisabled("hard disk image \xE2\x86\x92 ACSI, TOS \xE2\x86\x92 ROM.");
    ImGui::EndMenu();
}

void divider() {
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
}

void toolbar(App& a, PassRequests& rq, float height) {
    if (!beginSideBar("##toolbar", true, height)) {
        endSideBar();
        return;
    }
    auto button = [&](const char* icon, const char* tip, ChromeItem it) {
        if (IconButton(icon, tip)) chromeAct(a, it, rq);
        ImGui::SameLine();
    };
    button("\xEF\x83\x87", "Floppies", ChromeItem::ToolFloppies);
    button("\xEF\x80\x93", "Configuration", ChromeItem::ToolConfiguration);
    button("\xEF\x84\x88", "Switch to kiosk mode (F8)", ChromeItem::ToolKiosk);
    button("\xEF\x80\x9E", "Reset", ChromeItem::ToolReset);
    button("\xEF\x80\x91", "Hard Reset", ChromeItem::ToolHardReset);
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (colourMonitor(a)) button("\xEF\x81\x82", "Switch to Mono", ChromeItem::ToolMonitor);
    else button("\xEF\x94\xBF", "Switch to Color", ChromeItem::ToolMonitor);
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    const float vol = masterVolume(a);
    if (vol <= 0.0f) button("\xEF\x9A\xA9", "Unmute", ChromeItem::ToolMute);
    else button(vol < 0.5f ? "\xEF\x80\xA7" : "\xEF\x80\xA8", "Mute", ChromeItem::ToolMute);
    int percent = int(masterVolume(a) * 100.0f + 0.5f);
    ImGui::SetNextItemWidth(110.0f);
    if (ImGui::SliderInt("##volume", &percent, 0, 100, "%d %%")) chromeSetVolumePercent(a, percent);
    if (ImGui::IsItemDeactivatedAfterEdit()) chromeStoreVolume(a);
    endSideBar();
}

void statusBar(App& a, PassRequests& rq, float height) {
    if (!beginSideBar("##statusbar", false, height)) {
        endSideBar();
        return;
    }
    bool first = true;
    for (const StatusField& f : statusBarFields(a)) {
        if (!first) divider();
        first = false;
        if (f.warn) ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", f.text.c_str());
        else ImGui::TextUnformatted(f.text.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n(click: open %s)", f.subject.c_str(), f.opens);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) chromeAct(a, f.click, rq);
    }
    endSideBar();
}

}  // namespace

float drawDesktopChrome(App& a, PassRequests& rq) {
    float menuHeight = 0.0f;
    if (ImGui::BeginMainMenuBar()) {
        menuHeight = ImGui::GetWindowSize().y;
        machineMenu(a, rq);
        displayMenu(a, rq);
        windowsMenu(a, rq);
        helpMenu();
        ImGui::EndMainMenuBar();
    }
    const float barHeight = ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().WindowPadding.y;
    toolbar(a, rq, barHeight);
    statusBar(a, rq, barHeight);
    return menuHeight + barHeight;
}

namespace {
// An overlay that appears takes no focus and docks nowhere: a text field being typed into keeps the
// keys, and the tab in front of each dock area stays the one the layout put there.
constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoDocking;
// News on the status line is green; a failure or a refusal is red, like the halt notice.
const ImVec4 kNewsColour(0.5f, 1.0f, 0.6f, 1.0f);
const ImVec4 kFailureColour(1.0f, 0.35f, 0.3f, 1.0f);
}  // namespace

namespace {

// Where the halt notice of that size goes: at the top of the window in the kiosk; on the desktop
// over the screen's picture, which has nothing to show, and never over the configuration window,
// whose ROM / TOS page it names: to the left of it where there is room, else under it.
ImVec2 haltNoticePlace(const App& a, ImVec2 size) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImVec2 at(std::max(0.0f, (display.x - size.x) * 0.5f), 8.0f);
    if (a.kiosk) return at;
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    at.y = work.Min.y + 8.0f;
    if (const ImGuiWindow* screen = ImGui::FindWindowByName("Atari ST Screen"); screen && screen->Active) {
        at.x = std::max(work.Min.x, screen->Pos.x + (screen->Size.x - size.x) * 0.5f);
        at.y = screen->Pos.y + screen->TitleBarHeight + ImGui::GetTextLineHeightWithSpacing() + 8.0f;
    }
    const ImGuiWindow* cfg = ImGui::FindWindowByName("\xEF\x80\x93 Configuration");
    if (!cfg || !cfg->Active) return at;
    const ImRect page(cfg->Pos, ImVec2(cfg->Pos.x + cfg->Size.x, cfg->Pos.y + cfg->Size.y));
    auto clear = [&](ImVec2 p) {
        ImRect r(p, ImVec2(p.x + size.x, p.y + size.y));
        r.ClipWithFull(page);
        return r.GetWidth() <= 0.0f || r.GetHeight() <= 0.0f;
    };
    if (clear(at)) return at;
    const ImVec2 left(std::max(work.Min.x, page.Min.x - 8.0f - size.x), at.y);
    if (clear(left)) return left;
    return ImVec2(std::max(work.Min.x, std::min(at.x, display.x - size.x)), page.Max.y + 8.0f);
}

}  // namespace

// Over everything while the CPU stays halted: what froze the machine and how to go on. Without a
// TOS image, or with one that is none, the notice says so first: that is what to mend.
void drawHaltNotice(App& a) {
    if (!a.machine) return;
    const Machine& m = *a.machine;
    const bool noTos = m.romImage().empty() && !a.tosMissing.empty();
    if (!a.machine->cpu.halted() && !noTos) return;
    const Cpu68k::FaultInfo fault = a.machine->cpu.lastFault();
    char faultText[96] = "";
    if (fault.valid)
        std::snprintf(faultText, sizeof faultText, "last fault: %s at $%08X, PC=$%06X", fault.write ? "writing" : "reading",
                      unsigned(fault.address), unsigned(fault.pc));
    const bool notTos = !noTos && !m.romImage().empty() && m.romImage()[0] != 0x60 &&
                        !looksLikeTos(m.romImage(), m.tosBase());
    const char* title = noTos ? "\xEF\x81\xB1 No TOS image - the 68000 has nothing to run"
                              : "\xEF\x81\xB1 Machine frozen - 68000 halted (double bus/address error)";
    const char* notTosText = "The ROM image is not a TOS (no TOS header): choose a TOS or EmuTOS image\n"
                             "on the Configuration window's ROM / TOS page.";
    const char* resetText = "Reset to restart. If a demo does this, check the machine profile first.";
    ImVec2 text = ImGui::CalcTextSize(title);
    for (const char* line : {noTos ? a.tosMissing.c_str() : faultText, noTos ? "" : notTos ? notTosText : "",
                             noTos ? "" : resetText}) {
        const ImVec2 size = ImGui::CalcTextSize(line);
        text.x = std::max(text.x, size.x);
        text.y += size.y + ImGui::GetStyle().ItemSpacing.y;
    }
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const ImVec2 at = haltNoticePlace(a, ImVec2(text.x + 2.0f * pad.x, text.y + 2.0f * pad.y));
    ImGui::SetNextWindowPos(at, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.85f);
    if (ImGui::Begin("##haltmsg", nullptr, kOverlayFlags)) {
        const ImVec4 red(1.0f, 0.35f, 0.3f, 1.0f);
        ImGui::TextColored(red, "%s", title);
        if (noTos) {
            ImGui::TextUnformatted(a.tosMissing.c_str());
        } else {
            if (fault.valid) ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.35f, 1.0f), "%s", faultText);
            if (notTos) ImGui::TextUnformatted(notTosText);
            ImGui::TextDisabled("%s", resetText);
        }
    }
    ImGui::End();
}

void drawStatusLine(App& a) {
    drawHaltNotice(a);
    if (a.statusFrames <= 0) return;
    // The count keeps a 50 Hz cadence: a pass that comes a little late leaves the time it is late
    // by to the next, one a little early (a PAL frame is 19.98 ms) still counts. After a stall, or
    // with a new UI clock that starts below the last count, it starts afresh rather than owing
    // passes it would then rush through.
    const double now = ImGui::GetTime(), k = kStatusPassSeconds;
    const double since = now - a.statusCountedAt;
    const bool fresh = a.statusCountedAt < 0.0 || since < -k || since >= 2.0 * k;
    if (fresh || since >= 0.9 * k) {
        --a.statusFrames;
        a.statusCountedAt = fresh ? now : a.statusCountedAt + k;
    }
    // Above the status bar, whose fields stay readable under it; in the kiosk, which has no bars,
    // at the bottom of the window. A text wider than the work area breaks at its words into more
    // lines, which grow upwards: its end, often what to do, shows however narrow the window.
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    constexpr float kMargin = 12.0f;
    const float wrap = std::max(ImGui::GetFontSize(), work.GetWidth() - 2.0f * kMargin - 2.0f * ImGui::GetStyle().WindowPadding.x);
    ImGui::SetNextWindowPos(ImVec2(work.Min.x + kMargin, work.Max.y - kMargin), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    if (ImGui::Begin("##statemsg", nullptr, kOverlayFlags)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextColored(a.statusFailed ? kFailureColour : kNewsColour, "%s", a.statusText.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}
