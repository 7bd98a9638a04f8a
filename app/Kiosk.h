#pragma once
// The kiosk launcher's input: the menu opened by F9 or pad START, the keyboard overlay opened by
// F12 or pad BACK, and the navigation of the menu's pages by pad or keys.
#include <cstdint>

#include "app/App.h"
#include "app/JoyMap.h"

constexpr int kKioskActions = 6;   // restart, keyboard, joysticks, ROM folders, desktop, quit

// One pass of the kiosk menu's input, at steady-clock time `nowNs`; requests for the end of
// the pass go into `rq`.
void kioskMenuInput(App& app, stjoy::Input& in, int64_t nowNs, PassRequests& rq);
// Forgets the edges and the navigation repeat (a new run of the menu's input).
void kioskMenuInputReset();
