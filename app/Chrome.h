#pragma once
// The desktop chrome: the main menu bar, the toolbar and the status bar. Every clickable entry is
// one `ChromeItem`; `chromeAct` carries out what a click on it does, so the bars only draw.
#include <string>
#include <vector>

#include "app/App.h"

enum class ChromeItem {
    // Machine menu.
    MidiLoopback, MidiOutGm, MidiOutPort, MidiOutMt32, Reset, HardReset, Floppies, Configuration, Profiles,
    SaveState, LoadState, KioskMode, Quit,
    // Display menu.
    ColorMonitor, MonoMonitor, AutoZoom, CrtWindow, DockedMode, DefaultLayout,
    // Windows menu.
    WinFloppies, WinHex, WinCpu, WinJoy, WinKbd, WinDebugger,
    // Toolbar (its monitor button asks for the other monitor type; mute flips the sound off and on).
    ToolFloppies, ToolConfiguration, ToolKiosk, ToolReset, ToolHardReset, ToolMonitor, ToolMute,
    // Status bar fields, by the configuration page (or window) they open.
    OpenMachinePage, OpenMemoryPage, OpenRomPage, OpenFloppies, OpenHardDiskPage, OpenEmulationPage,
};

void chromeAct(App& app, ChromeItem item, PassRequests& rq);

// The toolbar's volume slider: the master volume follows at once, the settings on release.
void chromeSetVolumePercent(App& app, int percent);
void chromeStoreVolume(App& app);

// One field of the status bar: its text, the subject of its tooltip, what it opens and which.
struct StatusField {
    std::string text;
    std::string subject;   // with what the text alone cannot say (why a drive is read-only)
    const char* opens;
    ChromeItem click;
    bool warn = false;   // drawn in orange: a 60 Hz scan rate, a model the TOS overrides, a read-only drive
};
std::vector<StatusField> statusBarFields(App& app);
// The stem of a path: its last component without its last extension.
std::string pathStem(const std::string& path);

// Heights of the menu bar and the toolbar, as the screen window's first place.
float drawDesktopChrome(App& app, PassRequests& rq);
