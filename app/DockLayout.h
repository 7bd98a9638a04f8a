#pragma once
// The tool windows' layout around the "Atari ST Screen" window, the program's own section in the
// UI library's layout file, and the bars fixed along the edges of the main viewport.
//
// This build of the UI library has no docking: the dock space is ours. It keeps four areas of the
// work area (between the toolbar and the status bar) and, when the default layout is applied,
// moves and sizes each named window into its area, at once when the window exists and at its
// first appearance otherwise; the windows under the screen start at its bottom edge, which its
// picture sets. The open windows of one area share it, so none lies over another; while the
// screen stays where it was put, the windows are placed again when the picture changes its shape
// or the debugger opens or closes. A start that restores a layout whose screen lies where the
// default layout puts it takes that layout as the default's and places it for what it shows.
// The windows stay movable afterwards.
#include <functional>
#include <string>
#include <vector>

#include "app/App.h"

// The docking-enable flag of the UI: set at start-up from `dock`, followed by the Display menu.
void setDockingEnabled(bool on);
bool dockingEnabled();

// Registers the "Varko" section of the layout file (main window size, whether the layout was seeded).
void registerWindowSettings(App& app);
// The lines of the section as the layout file holds them, and their reading (for the settings handler).
std::string windowSettingsText(App& app);
void windowSettingsLine(App& app, const char* line);

// The layout file (App::layoutFile) read at start-up, and written whole through a temporary and
// a rename, as the settings are: the UI library itself neither reads nor writes it. Saving says
// so on the console when it fails, once for a failure that repeats; no file name, no saving.
void loadLayoutFile(App& app);
bool saveLayoutFile(App& app);

// Once per frame right after the UI frame begins; `docked` is false in kiosk mode.
void renderDockSpace(App& app, bool docked);
// Places the windows as the default layout says.
void applyDockLayout(App& app);

struct DockPlacement {
    const char* window;
    float x, y, w, h;
    bool belowScreen = false;   // its top moves down to the screen window's bottom once that is drawn
};
// What the default layout knows of the windows' own sizes.
struct DockSizes {
    float screenAspect = 0.0f;     // the screen's picture, width over height; 0 while not known
    float screenLeast = 0.0f;      // the screen window's height that shows its picture at 1:1
    float debuggerHeight = 0.0f;   // the debugger's height for its whole listing
    float cpuWidth = 0.0f;         // the CPU window's width for its lines; 0 for a default
};
// The default layout over a work area at (x, y) of w × h; `shown` tells which windows are open.
std::vector<DockPlacement> defaultDockLayout(float x, float y, float w, float h,
                                             const std::function<bool(const char*)>& shown,
                                             const DockSizes& sizes = {});

// A fixed window along the top (`top`) or the bottom of the main viewport, `height` tall, that
// takes its room from the work area. Always pair with `endSideBar`.
bool beginSideBar(const char* name, bool top, float height);
void endSideBar();
