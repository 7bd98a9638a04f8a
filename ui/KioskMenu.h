#pragma once
// The kiosk launcher: its state (part of the application object), the lists it shows (disk
// images, ROM folders, browser shortcuts and sub-folders) and the drawing of its six pages.
#include <string>
#include <vector>

// The menu state the application object carries. Pages (kioskMenuState): 0 main, 1 keyboard &
// mouse, 2 quit, 3 folder browser, 4 ROM folders, 5 joysticks.
struct KioskState {
    bool kioskMenuOpen = false;
    int kioskMenuState = 0;
    int kioskDiskSel = 0;
    int kioskMenuFocus = 0;   // main page: 0 the disk list, 1 the menu items
    int kioskMenuItem = 0;
    int kioskKeySel = 0;
    int kioskJoySel = 0;
    std::vector<std::string> kioskDisks;
    int pendingKeyRelease = -1;   // ST scancode to release, -1 none
    bool overlayMouseLeft = false, overlayMouseRight = false;
    int keyReleaseFrames = 0;
    std::vector<std::string> kioskRomDirs;
    int kioskRomDirSel = 0;
    std::string kioskBrowseDir;
    std::vector<std::string> kioskBrowseEntries;
    std::vector<std::string> kioskShortcuts, kioskShortcutLabels;
    int kioskBrowseSel = 0;
};

struct KioskKey {
    const char* label;
    int scancode;
    int mouseButton;   // 0 none, 1 left, 2 right
};
constexpr int KIOSK_KEY_COUNT = 26;
constexpr int KIOSK_KEY_ROWN = 3;
extern const KioskKey KIOSK_KEYS[KIOSK_KEY_COUNT];
extern const int KIOSK_KEY_ROWS[KIOSK_KEY_ROWN][2];   // {first index, index after the last}

// One present game controller as the joystick page shows it.
struct KioskPad {
    int id = 0;
    std::string name;   // empty when the controller has none
    int role = -1;      // -1 automatic, 0 port 0, 1 port 1, 2 not used
    int port = -1;      // the port it drives, -1 none
    bool active = false;   // a direction or button is down
};

// Drops the ROM folders that are no longer directories; true when one went.
bool kioskPruneRomDirs(KioskState& k);
// The disk list: the images under the disks folder and every ROM folder, the reference's set first.
void kioskScanDisks(KioskState& k, const std::string& disksDir, const std::string& reference);
// The browser's shortcuts: the root, the home folder and the mounted volumes.
void kioskComputeShortcuts(KioskState& k);
// The sub-folders of `folder`, sorted by folded name; the selection goes back to row 0.
void kioskScanBrowse(KioskState& k, const std::string& folder);
// A drive root, the home folder or a folder holding it is too broad to be a ROM folder.
bool kioskFolderTooBroad(const std::string& folder);
// The folder as far as it exists in its canonical form, the rest lexically normal.
std::string kioskCanonicalFolder(const std::string& folder);

// Draws the open menu over the screen; changes nothing.
void drawKioskDiskMenu(const KioskState& k, const std::vector<KioskPad>& pads, const std::string& disksDir,
                       const std::string& currentDisk);

// The menu's inputs held in this pass: pads' buttons and sticks and the few keys, already merged.
struct KioskButtons {
    bool open = false, select = false, ok = false, cancel = false;
    bool up = false, down = false, left = false, right = false, l1 = false, r1 = false;
};
// Edge and repeat state kept from pass to pass.
struct KioskEdges {
    bool pOpen = false, pSelect = false, pOk = false, pCancel = false, pSwap = false;
    bool navHeld = false;
    long long navNext = 0;   // steady-clock ns of the next repeat
};
// What one step asks of the shell; the shell carries it out in the same pass.
struct KioskActions {
    std::string diskA;            // the pending drive-A image, loaded at the end of the pass
    bool coldReset = false;       // the machine reset as on power-up at the end of the pass
    bool romDirsChanged = false;  // copy the ROM folders into the settings and save them, forced
    bool refused = false;         // the browsed folder was too broad: the status line says so
    int joyCycleRow = -1;         // the joystick row whose role steps on, saved, forced
    int pendingKioskSwitch = 0;   // 2: to the desktop window
    bool quit = false;            // the main window is asked to close
    int keyPress = -1;            // an ST scancode pressed now, released by kioskReleaseStep
    int clickButton = 0;          // 1 left, 2 right: a mouse button pressed now
};
constexpr const char* kKioskRefusedText = "Folder too broad (root / home) \xE2\x80\x94 refused";
constexpr int kKioskRefusedFrames = 180;
constexpr int kKioskReleasePasses = 4;

// One pass of the menu's input in kiosk mode: opening and closing, the navigation repeat and the
// pages' moves and choices. `padCount` is the number of present pads (the joystick page's rows).
void kioskMenuStep(KioskState& k, KioskEdges& e, const KioskButtons& b, long long nowNs, const std::string& disksDir,
                   const std::string& driveA, int padCount, KioskActions& out);
// Once per pass before the frames: counts down a key or click typed from the menu; true when the
// release is due now (then `scancode` is the key to release, -1 none, and `mouseUp` whether the
// mouse buttons go up).
bool kioskReleaseStep(KioskState& k, int& scancode, bool& mouseUp);
