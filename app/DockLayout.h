#pragma once
// The dock space over the main viewport that holds the tool windows around the "Atari ST Screen"
// window, its default layout, the program's own section in the UI library's layout file, and the
// bars fixed along the edges of the main viewport.
#include <string>

#include <imgui.h>

#include "app/App.h"

// The docking-enable flag of the UI: set at start-up from `dock`, and between passes whenever the
// Display menu has switched docked mode.
void setDockingEnabled(bool on);
bool dockingEnabled();

// Registers the "Varko" section of the layout file (main window size, whether the layout was seeded).
void registerWindowSettings(App& app);
// The lines of the section as the layout file holds them, and their reading (for the settings handler).
std::string windowSettingsText(App& app);
void windowSettingsLine(App& app, const char* line);

// The layout file (App::layoutFile) read at start-up, and written whole through a temporary and
// a rename, as the settings are: the UI library itself neither reads nor writes it. A file cut
// short or damaged is not read: the console says so and the default layout takes its place. A
// file that lost only the break of its last line is whole.
// Saving says so on the console when it fails, once for a failure that repeats; no file name,
// no saving.
void loadLayoutFile(App& app);
bool saveLayoutFile(App& app);
// Why a layout file's text cannot be read safely ("" when it can): cut short, or a dock tree that
// does not hold together.
std::string layoutFileDamage(const std::string& text);

// Once per frame right after the UI frame begins; `docked` is false in kiosk mode, where the dock
// space is kept alive without being shown.
void renderDockSpace(App& app, bool docked);
// Builds the default layout in the dock space of the last frame.
void applyDockLayout(App& app);

// The least room of the docked screen window: the tool areas beside and under it give up theirs
// first when the main window is made small.
ImVec2 screenLeastSize();

// The default layout's four areas and the windows docked in each, by their titles.
struct DockArea {
    const char* name;
    const char* windows[4];
};
extern const DockArea kDefaultDockAreas[4];

// A fixed window along the top (`top`) or the bottom of the main viewport, `height` tall, that
// takes its room from the work area. Always pair with `endSideBar`.
bool beginSideBar(const char* name, bool top, float height);
void endSideBar();
