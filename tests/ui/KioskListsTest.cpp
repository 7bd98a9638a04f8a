// The kiosk launcher's lists over temporary folders and environment variables: ROM folders that
// vanished, the disk list, the browser's shortcuts and sub-folders, and the too-broad refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/ui/TempTree.h"
#include "ui/KioskMenu.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the life of the object.
struct EnvVar {
    // The name is copied because the destructor needs it again after the caller's pointer may have
    // gone.
    std::string name;
    std::optional<std::string> old;
    EnvVar(const char* n, const char* value) : name(n) {
        // getenv's pointer can go stale once the variable changes, so the value is copied before
        // setenv. If the variable was unset, old stays empty and the destructor unsets it again
        // instead of leaving an empty string.
        if (const char* o = std::getenv(n)) old = o;
        if (value) ::setenv(n, value, 1);
        else ::unsetenv(n);
    }
    ~EnvVar() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

}  // namespace

TEST(KioskLists, PruneDropsVanishedFoldersInOrder) {
    TempTree t;
    KioskState k;
    // The return value says whether a folder was dropped: false for an empty list, and false again
    // below while all three folders exist.
    EXPECT_FALSE(kioskPruneRomDirs(k));
    const std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
    k.kioskRomDirs = {a, b, c};
    EXPECT_FALSE(kioskPruneRomDirs(k));
    fs::remove_all(b);
    // An empty string and a plain file join the deleted folder, and all three must go while a and
    // c keep their order.
    k.kioskRomDirs.push_back("");
    k.kioskRomDirs.push_back(t.file("plain"));
    EXPECT_TRUE(kioskPruneRomDirs(k));
    EXPECT_EQ(k.kioskRomDirs, (std::vector<std::string>{a, c}));
}

TEST(KioskLists, DiskListCoversTheDisksFolderAndRomFoldersAroundDriveA) {
    TempTree t;
    const std::string disks = t.dir("disks"), extra = t.dir("extra");
    t.file("disks/zork.st");
    t.file("extra/Game Disk 2.st");
    t.file("disks/inner/Game Disk 1.st");
    KioskState k;
    k.kioskRomDirs = {extra, disks + "/inner"};
    // The reference image in drive A comes first, then Game Disk 2, whose name shares the prefix
    // "Game Disk " with it although it lies in another folder, and zork last.
    kioskScanDisks(k, disks, disks + "/inner/Game Disk 1.st");
    // The inner image is reached from two folders under one path string: listed once.
    EXPECT_EQ(k.kioskDisks, (std::vector<std::string>{disks + "/inner/Game Disk 1.st", extra + "/Game Disk 2.st",
                                                      disks + "/zork.st"}));
}

TEST(KioskLists, BrowserListsSubFoldersByFoldedName) {
    TempTree t;
    for (const char* d : {"Beta", "alpha", "Alpha2", ".hidden"}) t.dir(std::string("top/") + d);
    t.file("top/file.st");
    KioskState k;
    // A selection other than 0 beforehand lets the check below show that the scan resets it.
    k.kioskBrowseSel = 3;
    kioskScanBrowse(k, (t.root / "top").string());
    std::vector<std::string> names;
    for (const auto& e : k.kioskBrowseEntries) names.push_back(fs::path(e).filename().string());
    // Plain byte order would put Alpha2 and Beta before alpha; folding gives alpha, Alpha2, Beta.
    // Hidden folders are kept, and file.st is left out.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "alpha", "Alpha2", "Beta"}));
    EXPECT_EQ(k.kioskBrowseSel, 0);

    k.kioskBrowseSel = 2;
    // The file already exists, so this call only returns its path. Scanning a file, like scanning
    // an absent folder, must clear the entries of the scan before.
    kioskScanBrowse(k, t.file("top/file.st"));
    EXPECT_TRUE(k.kioskBrowseEntries.empty());
    EXPECT_EQ(k.kioskBrowseSel, 0);
    kioskScanBrowse(k, (t.root / "absent").string());
    EXPECT_TRUE(k.kioskBrowseEntries.empty());
}

TEST(KioskLists, ShortcutsRootHomeAndVolumes) {
    TempTree t;
    const std::string profile = t.dir("profile");
    {
        // An empty HOME counts as no home, so USERPROFILE supplies the second shortcut. The old
        // values return at the end of the block, before the next one sets its own.
        EnvVar home("HOME", ""), up("USERPROFILE", profile.c_str()), user("USER", nullptr);
        KioskState k;
        kioskComputeShortcuts(k);
        ASSERT_GE(k.kioskShortcuts.size(), 2u);
        ASSERT_EQ(k.kioskShortcuts.size(), k.kioskShortcutLabels.size());
        EXPECT_EQ(k.kioskShortcuts[0], "/");
        EXPECT_EQ(k.kioskShortcutLabels[0], "\xEF\x88\xB3 / (filesystem root)");
        EXPECT_EQ(k.kioskShortcuts[1], profile);
        EXPECT_EQ(k.kioskShortcutLabels[1], "\xEF\x81\xBC Home  (" + profile + ")");
        // Which volumes follow depends on the host, so only their prefixes are checked.
        for (std::size_t i = 2; i < k.kioskShortcuts.size(); ++i)
            EXPECT_EQ(k.kioskShortcuts[i].rfind("/mnt/", 0) == 0 || k.kioskShortcuts[i].rfind("/Volumes/", 0) == 0,
                      true)
                << k.kioskShortcuts[i];
    }
    {
        // With HOME at the root, both shortcuts would name the same folder: it is listed once and
        // keeps the root's label.
        EnvVar home("HOME", "/"), up("USERPROFILE", nullptr);
        KioskState k;
        kioskComputeShortcuts(k);
        EXPECT_EQ(std::count(k.kioskShortcuts.begin(), k.kioskShortcuts.end(), "/"), 1);
        EXPECT_EQ(k.kioskShortcutLabels[0], "\xEF\x88\xB3 / (filesystem root)");
    }
}

TEST(KioskLists, FoldersTooBroadAreRootHomeAndItsParents) {
    TempTree t;
    const std::string home = t.dir("users/me");
    // The games folder has to exist for users/me/games/.. to be followed on disk back to the home
    // folder.
    t.dir("users/me/games/st");
    t.dir("elsewhere");
    // A home inside the tree makes users and the tree's root its parents, which are refused, while
    // elsewhere, beside them, is allowed.
    EnvVar h("HOME", home.c_str());
    const struct {
        std::string folder;
        bool refused;
    } cases[] = {
        {"/", true},
        {home, true},
        {home + "/", true},
        {(t.root / "users").string(), true},
        {(t.root / "users/me/games/..").string(), true},   // the home folder, spelt another way
        {t.root.string(), true},
        {home + "/games/st", false},
        {home + "/not-yet-made", false},
        {(t.root / "elsewhere").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(kioskFolderTooBroad(c.folder), c.refused) << c.folder;

    // Through a link the canonical folder counts.
    fs::create_directory_symlink(home, t.root / "link");
    // The link leads to the home folder itself and is refused; link/games leads to a folder below
    // home and is allowed.
    EXPECT_TRUE(kioskFolderTooBroad((t.root / "link").string()));
    EXPECT_FALSE(kioskFolderTooBroad((t.root / "link/games").string()));
}
