// The kiosk menu's input step, pass by pass: the navigation repeat, the pages' moves, typing a
// key, choosing a disk and the ROM-folder choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/ui/TempTree.h"
#include "ui/KioskMenu.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kMs = 1'000'000;

// A menu driven pass by pass with the buttons held in each.
struct Driver {
    KioskState k;
    KioskEdges e;
    std::string disks, driveA;
    int pads = 0;
    long long now = 1'000 * kMs;
    KioskActions pass(const KioskButtons& b, long long advanceMs = 16) {
        now += advanceMs * kMs;
        KioskActions out;
        kioskMenuStep(k, e, b, now, disks, driveA, pads, out);
        return out;
    }
    KioskActions press(bool KioskButtons::*button) {
        KioskButtons b;
        b.*button = true;
        KioskActions out = pass(b);
        pass({});
        return out;
    }
};

}  // namespace

TEST(KioskInput, OpeningScansTheDisksAndChoosingOneAsksForIt) {
    TempTree t;
    Driver d;
    d.disks = t.dir("disks");
    t.file("disks/a.st");
    d.driveA = t.file("disks/b.st");
    t.file("disks/c.st");
    d.press(&KioskButtons::open);
    ASSERT_TRUE(d.k.kioskMenuOpen);
    ASSERT_EQ(d.k.kioskDisks.size(), 3u);
    EXPECT_EQ(d.k.kioskDisks[std::size_t(d.k.kioskDiskSel)], d.driveA);
    KioskButtons down;
    down.down = true;
    d.pass(down);
    d.pass({});
    const KioskActions chosen = d.press(&KioskButtons::ok);
    EXPECT_EQ(chosen.diskA, d.k.kioskDisks[std::size_t(d.k.kioskDiskSel)]);
    EXPECT_NE(chosen.diskA, d.driveA);
    EXPECT_TRUE(d.k.kioskMenuOpen);   // the game resumes when the player closes the menu
    d.press(&KioskButtons::cancel);
    EXPECT_FALSE(d.k.kioskMenuOpen);
}

TEST(KioskInput, HeldDirectionRepeatsAfter400ThenEvery150Ms) {
    Driver d;
    d.k.kioskMenuOpen = true;
    for (int i = 0; i < 20; ++i) d.k.kioskDisks.push_back("/d/" + std::to_string(i) + ".st");
    d.k.kioskDiskSel = 18;
    KioskButtons down;
    down.down = true;
    d.pass(down);
    EXPECT_EQ(d.k.kioskDiskSel, 19);
    d.pass(down, 399);
    EXPECT_EQ(d.k.kioskDiskSel, 19);
    d.pass(down, 1);
    EXPECT_EQ(d.k.kioskDiskSel, 0);   // wrapped
    d.pass(down, 149);
    EXPECT_EQ(d.k.kioskDiskSel, 0);
    d.pass(down, 1);
    EXPECT_EQ(d.k.kioskDiskSel, 1);

    // R1 and L1 jump by ten and stop at the ends.
    d.pass({});
    d.k.kioskDisks.resize(15);
    d.k.kioskDiskSel = 8;
    d.press(&KioskButtons::r1);
    EXPECT_EQ(d.k.kioskDiskSel, 14);
    d.k.kioskDiskSel = 3;
    d.press(&KioskButtons::l1);
    EXPECT_EQ(d.k.kioskDiskSel, 0);

    // Left held switches the focus once.
    KioskButtons left;
    left.left = true;
    d.pass(left);
    d.pass(left, 500);
    d.pass(left, 500);
    EXPECT_EQ(d.k.kioskMenuFocus, 1);
    d.pass({});
    d.pass(left);
    EXPECT_EQ(d.k.kioskMenuFocus, 0);
}

TEST(KioskInput, KeyboardPageMovesAndTypesOneKeyAtATime) {
    Driver d;
    d.press(&KioskButtons::select);
    ASSERT_TRUE(d.k.kioskMenuOpen);
    ASSERT_EQ(d.k.kioskMenuState, 1);
    const struct {
        int from;
        bool KioskButtons::*button;
        int to;
    } moves[] = {{18, &KioskButtons::up, 8},
                 {17, &KioskButtons::down, 25},
                 {7, &KioskButtons::right, 7},
                 {0, &KioskButtons::left, 0},
                 {3, &KioskButtons::r1, 2}};
    for (const auto& m : moves) {
        d.k.kioskKeySel = m.from;
        d.press(m.button);
        EXPECT_EQ(d.k.kioskKeySel, m.to) << m.from;
    }

    d.k.kioskKeySel = 0;
    EXPECT_EQ(d.press(&KioskButtons::ok).keyPress, 0x3B);
    EXPECT_EQ(d.press(&KioskButtons::ok).keyPress, -1);   // still held: nothing
    int scancode = 0;
    bool mouseUp = true;
    // The press pass and the one after it have gone by since: two of the four countdown passes.
    EXPECT_FALSE(kioskReleaseStep(d.k, scancode, mouseUp));
    EXPECT_FALSE(kioskReleaseStep(d.k, scancode, mouseUp));
    EXPECT_FALSE(kioskReleaseStep(d.k, scancode, mouseUp));
    EXPECT_TRUE(kioskReleaseStep(d.k, scancode, mouseUp));
    EXPECT_EQ(scancode, 0x3B);
    EXPECT_FALSE(mouseUp);
    EXPECT_EQ(d.k.pendingKeyRelease, -1);

    d.k.kioskKeySel = 24;
    EXPECT_EQ(d.press(&KioskButtons::ok).clickButton, 1);
    EXPECT_TRUE(d.k.overlayMouseLeft);
    for (int i = 0; i < 3; ++i) kioskReleaseStep(d.k, scancode, mouseUp);
    EXPECT_TRUE(kioskReleaseStep(d.k, scancode, mouseUp));
    EXPECT_EQ(scancode, -1);
    EXPECT_TRUE(mouseUp);
    EXPECT_FALSE(d.k.overlayMouseLeft);

    d.press(&KioskButtons::select);
    EXPECT_FALSE(d.k.kioskMenuOpen);
}

TEST(KioskInput, RestartQuitAndDesktopItems) {
    Driver d;
    d.k.kioskMenuOpen = true;
    d.k.kioskMenuFocus = 1;
    d.k.kioskMenuItem = 0;
    EXPECT_TRUE(d.press(&KioskButtons::ok).coldReset);
    EXPECT_FALSE(d.k.kioskMenuOpen);

    // Reopened: its first confirm counts although the last one was seen only while it closed.
    d.press(&KioskButtons::open);
    ASSERT_TRUE(d.k.kioskMenuOpen);
    d.k.kioskMenuFocus = 1;
    d.k.kioskMenuItem = 4;
    EXPECT_EQ(d.press(&KioskButtons::ok).pendingKioskSwitch, 2);
    EXPECT_FALSE(d.k.kioskMenuOpen);

    d.press(&KioskButtons::open);
    d.k.kioskMenuFocus = 1;
    d.k.kioskMenuItem = 5;
    d.press(&KioskButtons::ok);
    EXPECT_EQ(d.k.kioskMenuState, 2);
    d.press(&KioskButtons::cancel);
    EXPECT_EQ(d.k.kioskMenuState, 0);
    d.k.kioskMenuItem = 5;
    d.press(&KioskButtons::ok);
    EXPECT_TRUE(d.press(&KioskButtons::ok).quit);
}

TEST(KioskInput, RomFoldersAddedThroughTheBrowserAndRemoved) {
    TempTree t;
    const std::string home = t.dir("home");
    const std::string games = t.dir("home/games");
    t.file("home/games/g.st");
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.c_str(), 1);

    Driver d;
    d.disks = t.dir("disks");
    d.k.kioskMenuOpen = true;
    d.k.kioskMenuState = 4;
    d.press(&KioskButtons::ok);   // no folder yet: row 0 adds one, starting at the disks folder
    ASSERT_EQ(d.k.kioskMenuState, 3);
    EXPECT_EQ(d.k.kioskBrowseDir, d.disks);

    d.k.kioskBrowseDir = home;
    kioskScanBrowse(d.k, home);
    EXPECT_TRUE(d.press(&KioskButtons::ok).refused);
    EXPECT_EQ(d.k.kioskMenuState, 3);

    d.k.kioskBrowseDir = games;
    const KioskActions added = d.press(&KioskButtons::ok);
    EXPECT_TRUE(added.romDirsChanged);
    EXPECT_EQ(d.k.kioskRomDirs, std::vector<std::string>{games});
    EXPECT_EQ(d.k.kioskMenuState, 4);
    EXPECT_EQ(d.k.kioskDisks, std::vector<std::string>{games + "/g.st"});
    // The selection rests on the add row: Enter again browses, it does not remove the new folder.
    EXPECT_EQ(d.k.kioskRomDirSel, 0);
    EXPECT_FALSE(d.press(&KioskButtons::ok).romDirsChanged);
    EXPECT_EQ(d.k.kioskMenuState, 3);
    EXPECT_EQ(d.k.kioskRomDirs, std::vector<std::string>{games});
    // The same folder again: the list stays, the settings are still saved.
    d.k.kioskMenuState = 3;
    d.k.kioskBrowseSel = 0;
    EXPECT_TRUE(d.press(&KioskButtons::ok).romDirsChanged);
    EXPECT_EQ(d.k.kioskRomDirs.size(), 1u);

    // A folder is kept in its canonical form, the one that was tested.
    d.k.kioskBrowseDir = games + "/../games/.";
    d.k.kioskMenuState = 3;
    d.k.kioskBrowseSel = 0;
    d.press(&KioskButtons::ok);
    EXPECT_EQ(d.k.kioskRomDirs, std::vector<std::string>{games});

    // Row i is folder i-1; removing the last of three (row 3) leaves the new last row 2 selected.
    d.k.kioskRomDirs = {t.dir("a"), t.dir("b"), t.dir("c")};
    d.k.kioskRomDirSel = 3;
    EXPECT_TRUE(d.press(&KioskButtons::ok).romDirsChanged);
    EXPECT_EQ(d.k.kioskRomDirs, (std::vector<std::string>{t.dir("a"), t.dir("b")}));
    EXPECT_EQ(d.k.kioskRomDirSel, 2);
    d.k.kioskRomDirSel = 1;
    d.press(&KioskButtons::ok);
    EXPECT_EQ(d.k.kioskRomDirs, std::vector<std::string>{t.dir("b")});
    d.k.kioskRomDirSel = 0;
    d.press(&KioskButtons::ok);
    EXPECT_EQ(d.k.kioskMenuState, 3);   // the add row opens the browser at the last folder
    EXPECT_EQ(d.k.kioskBrowseDir, t.dir("b"));
    d.k.kioskMenuState = 4;
    d.press(&KioskButtons::cancel);
    EXPECT_EQ(d.k.kioskMenuState, 0);
    EXPECT_EQ(d.k.kioskMenuFocus, 1);

    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST(KioskInput, JoystickPageCyclesTheSelectedPad) {
    Driver d;
    d.k.kioskMenuOpen = true;
    d.k.kioskMenuState = 5;
    d.k.kioskJoySel = 4;
    EXPECT_EQ(d.press(&KioskButtons::ok).joyCycleRow, -1);   // no pad: only back works
    d.pads = 2;
    EXPECT_EQ(d.press(&KioskButtons::ok).joyCycleRow, 1);
    d.press(&KioskButtons::down);
    EXPECT_EQ(d.k.kioskJoySel, 0);
}
