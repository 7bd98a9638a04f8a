// The media pages' folder scans: floppy images at any depth, cartridge images one level, the
// hard-disk page's folders and images, typed paths and the medium in use.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "storage/image/FloppyImage.h"
#include "tests/HeadlessImGui.h"
#include "ui/ConfigPages.h"
#include "ui/ConfigWindow.h"
#include "ui/MediaPages.h"

namespace fs = std::filesystem;
using namespace varko::ui;

namespace {

struct Tree {
    fs::path root = fs::temp_directory_path() / ("varko-media-" + std::to_string(::getpid()));
    Tree() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    std::string touch(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
        return (root / rel).string();
    }
    std::string dir(const std::string& rel) {
        fs::create_directories(root / rel);
        return (root / rel).string();
    }
};

template <class T, class F>
std::vector<std::string> field(const std::vector<T>& v, F f) {
    std::vector<std::string> out;
    for (const T& e : v) out.push_back(f(e));
    return out;
}

}  // namespace

TEST(MediaPages, FloppyScanFindsImagesAtAnyDepthInCaseFoldedOrder) {
    Tree t;
    const std::string disks = t.dir("disks");
    for (const char* f : {"disks/GAME.ST", "disks/Game.Msa", "disks/x.STX", "disks/C.st", "disks/b.st",
                          "disks/sets/Game/Disk 2.st", "disks/game.st.gz", "disks/game.zip", "disks/disk.st/inner.dim"})
        t.touch(f);
    const auto entries = scanFloppyImages(disks);
    // A folder named like an image is entered like any other.
    const std::vector<std::string> want = {"b.st", "C.st", "disk.st/inner.dim", "Game.Msa", "GAME.ST",
                                           "sets/Game/Disk 2.st", "x.STX"};
    EXPECT_EQ(field(entries, [](const FloppyEntry& e) { return e.label; }), want);
    EXPECT_EQ(entries[5].path, (fs::path(disks) / "sets/Game/Disk 2.st").string());
    EXPECT_TRUE(scanFloppyImages(t.dir("empty")).empty());
    EXPECT_TRUE(scanFloppyImages((t.root / "none").string()).empty());
    // An image of every format the drive reads is listed.
    const std::string every = t.dir("every");
    for (std::string_view ext : floppy::kExtensions) t.touch("every/disk" + std::string(ext));
    EXPECT_EQ(scanFloppyImages(every).size(), floppy::kExtensions.size());
}

TEST(MediaPages, CartListKeepsOneLevelOfCartridgeImages) {
    Tree t;
    const std::string carts = t.dir("carts");
    for (const char* f : {"carts/GAME.ROM", "carts/Diag.Bin", "carts/game.stc", "carts/noext", "carts/sub/deep.rom"})
        t.touch(f);
    t.dir("carts/folder.img");
    auto names = field(listCartImages(carts), [](const std::string& p) { return fileNameOf(p); });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Diag.Bin", "GAME.ROM"}));
}

TEST(MediaPages, HardDiskCandidatesFromTheHdAndGemdosFolders) {
    Tree t;
    const std::string hd = t.dir("hd");
    t.dir("hd/games");
    t.touch("hd/games/Disk.IMG");   // one level only
    t.touch("hd/Disk.IMG");
    t.touch("hd/B.img");
    t.touch("hd/a.img");
    t.touch("hd/c.vhd");
    t.touch("hd/notes.txt");
    std::vector<HdCandidate> gem, acsi;
    scanHardDiskCandidates(hd, (t.root / "gemdos").string(), gem, acsi);
    EXPECT_EQ(field(gem, [](const HdCandidate& c) { return c.label; }), (std::vector<std::string>{"hd/games/"}));
    EXPECT_EQ(field(acsi, [](const HdCandidate& c) { return c.label; }),
              (std::vector<std::string>{"B.img", "Disk.IMG", "a.img", "c.vhd"}));
    EXPECT_EQ(acsi[0].path, (fs::path(hd) / "B.img").string());

    // Only the gemdos data folder: offered itself, labelled with its path.
    const std::string gemdos = t.dir("gemdos");
    scanHardDiskCandidates((t.root / "nohd").string(), gemdos, gem, acsi);
    ASSERT_EQ(gem.size(), 1u);
    EXPECT_EQ(gem[0].path, gemdos);
    EXPECT_EQ(gem[0].label, gemdos + "/");
    EXPECT_TRUE(acsi.empty());
}

TEST(MediaPages, TypedPathsAndTheMediumInUse) {
    Tree t;
    const std::string folder = t.dir("f");
    const std::string file = t.touch("f/disk.img");
    struct {
        std::string text;
        bool folderRow;
        TypedPath want;
    } const cases[] = {
        {"", true, TypedPath::Empty},           {"", false, TypedPath::Empty},
        {folder, true, TypedPath::Ok},          {file, false, TypedPath::Ok},
        {file, true, TypedPath::Missing},       {folder, false, TypedPath::Missing},
        {folder + "/nope", true, TypedPath::Missing},
    };
    for (const auto& c : cases) EXPECT_EQ(checkTypedPath(c.text, c.folderRow), c.want) << c.text << c.folderRow;

    fs::create_symlink(file, t.root / "link.img");
    EXPECT_TRUE(sameMedium(file, file));
    EXPECT_TRUE(sameMedium((t.root / "link.img").string(), file));
    EXPECT_TRUE(sameMedium(t.root.string() + "/f/../f/disk.img", file));
    EXPECT_FALSE(sameMedium("", file));
    EXPECT_FALSE(sameMedium((t.root / "gone.img").string(), file));
}

// The Floppies list and the ROM / TOS page name their folders as they are on the disk, not the
// way the program reached them.
TEST(MediaPages, FolderHeadingsShowTheFolderItself) {
    Tree t;
    t.dir("bin");
    t.touch("disks/game.st");
    t.touch("roms/etos192us.img");
    HeadlessImGui ui;
    std::string pendingA, pendingB;
    bool ejectA = false, ejectB = false;
    ConfigUi config;
    config.romsDir = (t.root / "bin" / ".." / "roms").string();
    const struct {
        const char* heading;
        const char* folder;
        std::function<void()> draw;
    } pages[] = {
        {"Images in ", "disks",
         [&] { drawFloppyPage((t.root / "bin" / ".." / "disks").string(), "", "", pendingA, pendingB, ejectA, ejectB); }},
        {"TOS images in ", "roms", [&] { varko::ui::pages::romPage(config); }},
    };
    for (const auto& p : pages) {
        const std::string text = drawnText(p.draw);
        EXPECT_NE(text.find(p.heading + fs::canonical(t.root / p.folder).string() + "/"), std::string::npos) << text;
        EXPECT_EQ(text.find(".."), std::string::npos) << text;
    }
}
