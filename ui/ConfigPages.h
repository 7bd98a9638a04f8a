#pragma once
// The configuration window's pages, drawn by the window frame (ui/ConfigWindow.cpp); each group of
// pages lives in a file of its own.
#include <imgui.h>

#include "ui/ConfigWindow.h"

namespace varko::ui::pages {

inline const ImVec4 kOrange(1.0f, 0.6f, 0.2f, 1.0f);
inline constexpr float kSliderWidth = 220.0f;

// Machine, Memory, ROM / TOS (ui/ConfigMachinePages.cpp), with the presets above the pages.
void drawPresets(ConfigUi& ui);
void machinePage(ConfigUi& ui);
void memoryPage(ConfigUi& ui);
void romPage(ConfigUi& ui);

// Screen, Sound, Emulation (ui/ConfigScreenSoundPages.cpp).
void screenPage(ConfigWindowHost& host, ConfigUi& ui);
void soundPage(ConfigUi& ui);
void emulationPage(ConfigUi& ui);

// MIDI (ui/ConfigMidiPage.cpp).
void midiPage(ConfigUi& ui);

// Input, Hard disks, Network, Port devices (ui/ConfigDevicePages.cpp).
void inputPage(ConfigWindowHost& host);
void hardDiskPage(ConfigUi& ui);
void networkPage(ConfigUi& ui);
void portDevicesPage(ConfigUi& ui);

// Profiles, Kiosk (ui/ConfigProfilePages.cpp).
void profilesPage(ConfigWindowHost& host, ConfigUi& ui);
void kioskPage(ConfigUi& ui);

}  // namespace varko::ui::pages
