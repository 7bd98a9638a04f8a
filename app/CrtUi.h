#pragma once
// The CRT controls, shown in the "CRT Effects" window and on the configuration's Screen page.
#include "app/App.h"

extern const char* const kMaskNames[4];

// Draws the controls into the current window; sets `changed` when the user changed anything.
void drawCrtControls(App& app, bool& changed);
// The "CRT Effects" window, closed through App::showCrt.
void drawCrtSettings(App& app, bool& changed);
