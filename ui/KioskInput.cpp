// The kiosk menu's input step: edges, the navigation repeat and each page's moves and choices.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/KioskMenu.h"

namespace fs = std::filesystem;

namespace {

// A held direction steps at once, again after 400 ms, then every 150 ms. Each wait counts from the
// pass that stepped, so a late pass never sets off a burst of catch-up steps.
constexpr long long kFirstRepeatNs = 400'000'000, kRepeatNs = 150'000'000;

// The remainder of a negative number is negative in C++, so n is added before a second remainder:
// wrap(-1, 6) goes -1, 5, 5. An empty list gives 0 instead of dividing by zero.
int wrap(int v, int n) { return n <= 0 ? 0 : ((v % n) + n) % n; }

// The error_code overload keeps an unreadable path from throwing; it counts as no directory.
bool isDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(fs::path(p), ec) && !ec;
}

// Rebuilds the disk list and rests the selection on the disk in drive A. The match is on the exact
// path string; without one, or with an empty list, the selection is 0.
void openMainPage(KioskState& k, const std::string& disksDir, const std::string& driveA, KioskActions& out) {
    if (kioskPruneRomDirs(k)) out.romDirsChanged = true;
    kioskScanDisks(k, disksDir, driveA);
    const auto it = std::find(k.kioskDisks.begin(), k.kioskDisks.end(), driveA);
    k.kioskDiskSel = it == k.kioskDisks.end() ? 0 : int(it - k.kioskDisks.begin());
}

// Focus 0 is the disk list, focus 1 the column of six items. The focus changes before the moves
// and the choice are handled, so a confirm in the same pass acts on the new side.
void mainPage(KioskState& k, KioskEdges& e, const KioskButtons& b, bool step, bool ok, bool cancel,
              const std::string& disksDir, const std::string& driveA, KioskActions& out) {
    const bool swap = b.left || b.right;
    if (swap && !e.pSwap) k.kioskMenuFocus ^= 1;
    // Left and right share one edge, so the focus flips once per press, without the repeat, and
    // rolling from one straight onto the other does not flip it back.
    e.pSwap = swap;
    const int n = int(k.kioskDisks.size());
    if (step && k.kioskMenuFocus == 1) {
        if (b.down) k.kioskMenuItem = wrap(k.kioskMenuItem + 1, 6);
        else if (b.up) k.kioskMenuItem = wrap(k.kioskMenuItem - 1, 6);
    } else if (step && n > 0) {
        if (b.down) k.kioskDiskSel = wrap(k.kioskDiskSel + 1, n);
        else if (b.up) k.kioskDiskSel = wrap(k.kioskDiskSel - 1, n);
        else if (b.r1) k.kioskDiskSel = std::min(k.kioskDiskSel + 10, n - 1);
        else if (b.l1) k.kioskDiskSel = std::max(k.kioskDiskSel - 10, 0);
    }
    if (ok && k.kioskMenuFocus == 0 && n > 0) {
        // The index is brought back into range before use, as the list may have been rebuilt since
        // it was set. Choosing a disk leaves the menu open.
        k.kioskDiskSel = std::clamp(k.kioskDiskSel, 0, n - 1);
        out.diskA = k.kioskDisks[std::size_t(k.kioskDiskSel)];
    } else if (ok && k.kioskMenuFocus == 1) {
        switch (k.kioskMenuItem) {
            case 0:
                k.kioskMenuOpen = false;
                out.coldReset = true;
                break;
            case 1:
                k.kioskMenuState = 1;
                k.kioskKeySel = 0;
                break;
            case 2:
                k.kioskMenuState = 5;
                k.kioskJoySel = 0;
                break;
            case 3:
                // The disk list is rebuilt only when pruning dropped a folder; its old row numbers
                // then mean nothing, so the selection returns to the top.
                if (kioskPruneRomDirs(k)) {
                    out.romDirsChanged = true;
                    kioskScanDisks(k, disksDir, driveA);
                    k.kioskDiskSel = 0;
                }
                k.kioskRomDirSel = 0;
                k.kioskMenuState = 4;
                break;
            case 4:
                out.pendingKioskSwitch = 2;
                k.kioskMenuOpen = false;
                break;
            case 5: k.kioskMenuState = 2; break;
            default: break;
        }
    }
    if (cancel) k.kioskMenuOpen = false;
}

// The keys lie in one flat array, and each KIOSK_KEY_ROWS entry holds a row's first index and the
// index past its last. A move splits the selection into row and column, changes one, and joins
// them again.
void keysPage(KioskState& k, const KioskButtons& b, bool step, bool ok, bool cancel, KioskActions& out) {
    if (step) {
        int r = 0;
        while (r + 1 < KIOSK_KEY_ROWN && k.kioskKeySel >= KIOSK_KEY_ROWS[r][1]) ++r;
        int c = k.kioskKeySel - KIOSK_KEY_ROWS[r][0];
        if (b.up || b.down) {
            r = wrap(r + (b.down ? 1 : -1), KIOSK_KEY_ROWN);
            // A shorter row pulls the column in: from column 12 onto a row of 10 keys lands on
            // column 9. The old column is not remembered on the way back.
            c = std::min(c, KIOSK_KEY_ROWS[r][1] - KIOSK_KEY_ROWS[r][0] - 1);
        } else if (b.right) {
            c = std::min(c + 1, KIOSK_KEY_ROWS[r][1] - KIOSK_KEY_ROWS[r][0] - 1);
        } else {
            c = std::max(c - 1, 0);
        }
        k.kioskKeySel = KIOSK_KEY_ROWS[r][0] + c;
    }
    // Only one release can be pending. A second press before it is sent would overwrite the
    // scancode and leave the first key down, so confirm is ignored until the count is back at 0.
    if (ok && k.keyReleaseFrames == 0) {
        const KioskKey& key = KIOSK_KEYS[k.kioskKeySel];
        if (key.mouseButton == 0) {
            out.keyPress = key.scancode;
            k.pendingKeyRelease = key.scancode;
        } else {
            out.clickButton = key.mouseButton;
            (key.mouseButton == 1 ? k.overlayMouseLeft : k.overlayMouseRight) = true;
        }
        // kioskReleaseStep counts this down whether or not the menu is open, so closing the page
        // does not cancel the release.
        k.keyReleaseFrames = kKioskReleasePasses;
    }
    if (cancel) k.kioskMenuOpen = false;
}

// Row 0 takes the current folder, row 1 goes to its parent, then come the shortcuts, then the
// subentries. With 3 shortcuts, rows 2 to 4 are shortcuts and row 5 is entry 0.
void browserPage(KioskState& k, const KioskButtons& b, bool step, bool ok, bool cancel, const std::string& disksDir,
                 const std::string& driveA, KioskActions& out) {
    const int shortcuts = int(k.kioskShortcuts.size());
    const int rows = 2 + shortcuts + int(k.kioskBrowseEntries.size());
    if (step && (b.up || b.down)) k.kioskBrowseSel = wrap(k.kioskBrowseSel + (b.down ? 1 : -1), rows);
    if (ok) {
        const int sel = k.kioskBrowseSel;
        if (sel == 0) {
            // The folder kept is the one tested: its canonical form.
            const std::string chosen = kioskCanonicalFolder(k.kioskBrowseDir);
            if (kioskFolderTooBroad(chosen)) {
                out.refused = true;
            } else {
                // A folder already listed is not added twice, though the page still returns to the
                // folder list as after an add.
                if (std::find(k.kioskRomDirs.begin(), k.kioskRomDirs.end(), chosen) == k.kioskRomDirs.end())
                    k.kioskRomDirs.push_back(chosen);
                out.romDirsChanged = true;
                kioskScanDisks(k, disksDir, driveA);
                k.kioskRomDirSel = 0;
                k.kioskDiskSel = 0;
                k.kioskMenuState = 4;
            }
        } else if (sel == 1) {
            const fs::path p(k.kioskBrowseDir);
            // A root is its own parent and a bare relative name has none; in both cases the folder
            // stays as it is and is only scanned again.
            if (p.has_parent_path() && p.parent_path() != p) k.kioskBrowseDir = p.parent_path().string();
            kioskScanBrowse(k, k.kioskBrowseDir);
        } else if (sel < 2 + shortcuts) {
            k.kioskBrowseDir = k.kioskShortcuts[std::size_t(sel - 2)];
            kioskScanBrowse(k, k.kioskBrowseDir);
        } else if (sel < rows) {
            k.kioskBrowseDir = k.kioskBrowseEntries[std::size_t(sel - 2 - shortcuts)];
            kioskScanBrowse(k, k.kioskBrowseDir);
        }
    }
    if (cancel) k.kioskMenuState = 4;
}

void romDirsPage(KioskState& k, const KioskButtons& b, bool step, bool ok, bool cancel, const std::string& disksDir,
                 const std::string& driveA, KioskActions& out) {
    const int n = int(k.kioskRomDirs.size());
    if (step && (b.up || b.down)) k.kioskRomDirSel = wrap(k.kioskRomDirSel + (b.down ? 1 : -1), n + 1);
    // Row 0 adds a folder, row i is folder i-1: the selection left at 0 after an add rests on the
    // add row, so a second Enter never removes the folder just added.
    if (ok && k.kioskRomDirSel == 0) {
        // Browsing starts at the last folder in the list if it still exists, otherwise at the
        // disks folder.
        const std::string start = n > 0 && isDir(k.kioskRomDirs.back()) ? k.kioskRomDirs.back() : disksDir;
        std::error_code ec;
        // The path is made absolute and its dot parts are removed so that the parent row can climb
        // from it by cutting off the last name.
        fs::path abs = fs::absolute(fs::path(start), ec);
        if (ec) abs = fs::path(start);
        k.kioskBrowseDir = abs.lexically_normal().string();
        kioskComputeShortcuts(k);
        kioskScanBrowse(k, k.kioskBrowseDir);
        k.kioskMenuState = 3;
    } else if (ok && k.kioskRomDirSel > 0 && k.kioskRomDirSel <= n) {
        k.kioskRomDirs.erase(k.kioskRomDirs.begin() + (k.kioskRomDirSel - 1));
        out.romDirsChanged = true;
        kioskScanDisks(k, disksDir, driveA);
        k.kioskDiskSel = 0;
        // The selection stays on its row, which now shows the next folder. Removing row 3 of 3
        // moves it to row 2, and removing the only folder moves it to the add row.
        k.kioskRomDirSel = std::min(k.kioskRomDirSel, int(k.kioskRomDirs.size()));
    }
    if (cancel) {
        // Focus 1 returns to the item column, where this page was opened from.
        k.kioskMenuState = 0;
        k.kioskMenuFocus = 1;
    }
}

void joysticksPage(KioskState& k, const KioskButtons& b, bool step, bool ok, bool cancel, int pads,
                   KioskActions& out) {
    if (pads > 0) {
        // The number of pads can fall between passes, so the row is pulled back before it is moved
        // or reported.
        if (k.kioskJoySel >= pads) k.kioskJoySel = pads - 1;
        if (step && (b.up || b.down)) k.kioskJoySel = wrap(k.kioskJoySel + (b.down ? 1 : -1), pads);
        if (ok) out.joyCycleRow = k.kioskJoySel;
    }
    if (cancel) {
        k.kioskMenuState = 0;
        k.kioskMenuFocus = 1;
    }
}

}  // namespace

// Runs once per pass: the open and select buttons first, then the shared repeat timer, then one
// page. Previous button states are stored after the page has run, and a page change takes effect
// on the next pass, so one confirm press cannot also act on the page it opens.
void kioskMenuStep(KioskState& k, KioskEdges& e, const KioskButtons& b, long long nowNs, const std::string& disksDir,
                   const std::string& driveA, int padCount, KioskActions& out) {
    const bool wasOpen = k.kioskMenuOpen;
    if (b.open && !e.pOpen) {
        k.kioskMenuState = 0;
        k.kioskMenuFocus = 0;
        k.kioskMenuItem = 0;
        k.kioskMenuOpen = !k.kioskMenuOpen;
        if (k.kioskMenuOpen) openMainPage(k, disksDir, driveA, out);
    }
    e.pOpen = b.open;
    // Select goes straight to the key page from any other page or from the closed menu, and closes
    // the menu when the key page is already up.
    if (b.select && !e.pSelect) {
        if (k.kioskMenuOpen && k.kioskMenuState == 1) {
            k.kioskMenuOpen = false;
        } else {
            k.kioskMenuOpen = true;
            k.kioskMenuState = 1;
            k.kioskKeySel = 0;
        }
    }
    e.pSelect = b.select;
    if (!k.kioskMenuOpen) return;
    // Confirm and back are not watched while the menu is closed: on opening, their edges start
    // from what is held now, so a release missed meanwhile does not swallow the next press.
    if (!wasOpen) {
        e.pOk = b.ok;
        e.pCancel = b.cancel;
    }

    bool step = false;
    // All six direction buttons share one timer, so changing direction without letting go waits
    // for the next repeat.
    if (b.up || b.down || b.left || b.right || b.l1 || b.r1) {
        if (!e.navHeld) {
            e.navHeld = true;
            e.navNext = nowNs + kFirstRepeatNs;
            step = true;
        } else if (nowNs >= e.navNext) {
            e.navNext = nowNs + kRepeatNs;
            step = true;
        }
    } else {
        e.navHeld = false;
    }
    const bool ok = b.ok && !e.pOk, cancel = b.cancel && !e.pCancel;
    switch (k.kioskMenuState) {
        case 0: mainPage(k, e, b, step, ok, cancel, disksDir, driveA, out); break;
        case 1: keysPage(k, b, step, ok, cancel, out); break;
        case 2:
            if (ok) out.quit = true;
            else if (cancel) k.kioskMenuState = 0;
            break;
        case 3: browserPage(k, b, step, ok, cancel, disksDir, driveA, out); break;
        case 4: romDirsPage(k, b, step, ok, cancel, disksDir, driveA, out); break;
        case 5: joysticksPage(k, b, step, ok, cancel, padCount, out); break;
        default: break;
    }
    e.pOk = b.ok;
    e.pCancel = b.cancel;
}

// Returns true on the one pass where the count reaches 0: a count of 3 releases on the third call.
// A scancode of -1 then means there is no key to let go, as after a mouse click.
bool kioskReleaseStep(KioskState& k, int& scancode, bool& mouseUp) {
    scancode = -1;
    mouseUp = false;
    if (k.keyReleaseFrames <= 0) return false;
    if (--k.keyReleaseFrames > 0) return false;
    scancode = k.pendingKeyRelease;
    k.pendingKeyRelease = -1;
    if (k.overlayMouseLeft || k.overlayMouseRight) {
        mouseUp = true;
        k.overlayMouseLeft = k.overlayMouseRight = false;
    }
    return true;
}
