// The media pages' folder scans: floppy images at any depth, cartridge images one level, the
// hard-disk page's folders and images, typed paths and the medium in use.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/AppConfig.h"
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

// The Floppies list's row of an image, as drawn: its drive A and B buttons ("[ A ]") or marks
// ("●A"), then its label.
std::string rowOf(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool row = line.rfind("[ A ]", 0) == 0 || line.rfind("\xE2\x97\x8F" "A", 0) == 0;
        const std::string end = " " + label;
        if (row && line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return line;
    }
    return {};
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

// The row of the disk in a drive is marked, and offers no button that would put the same disk in
// again, however the drive's path is spelt: the list reaches the disks folder the program's way
// (bin/../disks), the drive by an absolute path, a path from the working folder, a link, or the
// name a rename on the host gave the file while the list still shows the old one.
TEST(MediaPages, TheDiskInADriveIsMarkedHoweverItsPathIsSpelt) {
    Tree t;
    t.dir("bin");
    t.touch("floppies/game.st");
    t.touch("floppies/other.st");
    t.touch("elsewhere/game.st");   // another disk of the same name
    const fs::path real = fs::canonical(t.root);
    fs::create_symlink(real / "floppies/game.st", t.root / "link.st");
    const std::string disks = (t.root / "bin" / ".." / "floppies").string();
    const fs::path cwd = fs::current_path();
    fs::current_path(t.root);
    HeadlessImGui ui;
    std::string pendingA, pendingB;
    bool ejectA = false, ejectB = false;
    const auto page = [&](const std::string& a, const std::string& b) {
        return drawnText([&] { drawFloppyPage(disks, a, b, pendingA, pendingB, ejectA, ejectB); });
    };
    page("", "");   // the list, scanned under its own spelling
    const struct {
        const char* how;
        std::string driveA;
        bool marked;
    } cases[] = {
        {"as the list", disks + "/game.st", true},
        {"absolute", (real / "floppies/game.st").string(), true},
        {"from the working folder", "floppies/game.st", true},
        {"from the working folder, dotted", "./bin/../floppies/game.st", true},
        {"through a link", (t.root / "link.st").string(), true},
        {"another file of the name", (real / "elsewhere/game.st").string(), false},
        {"gone", (real / "floppies/gone.st").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string text = page(c.driveA, (real / "floppies/other.st").string());
        EXPECT_EQ(rowOf(text, "game.st"), c.marked ? "\xE2\x97\x8F" "A [ B ] game.st" : "[ A ] [ B ] game.st")
            << text;
        EXPECT_EQ(rowOf(text, "other.st"), "[ A ] \xE2\x97\x8F" "B other.st") << text;
    }

    // Renamed on the host: the drive names the file as it is named now; the list, until its next
    // scan, as it was.
    fs::rename(t.root / "floppies/game.st", t.root / "floppies/Game (saved).st");
    const std::string text = page((real / "floppies/Game (saved).st").string(), "");
    EXPECT_EQ(rowOf(text, "game.st"), "\xE2\x97\x8F" "A [ B ] game.st") << text;
    fs::current_path(cwd);
}

TEST(MediaPages, CountsTakeTheSingularForOne) {
    const struct {
        size_t n;
        const char* noun;
        const char* want;
    } cases[] = {{0, "image", "0 images"}, {1, "image", "1 image"}, {2, "image", "2 images"},
                 {1, "partition", "1 partition"}, {4, "partition", "4 partitions"}};
    for (const auto& c : cases) EXPECT_EQ(countOf(c.n, c.noun), c.want);

    // Where the pages show them: the images of the Floppies list (the count of the scan before
    // this pass's), the partitions of the mounted ACSI image.
    Tree t;
    const std::string disks = t.dir("one");
    t.touch("one/game.st");
    HeadlessImGui ui;
    std::string pendingA, pendingB, pendingGemdos, pendingAcsi, pendingSd;
    bool ejectA = false, ejectB = false, ejectGemdos = false, ejectAcsi = false, ejectSd = false;
    int usatan = -1;
    const auto floppies = [&] { drawFloppyPage(disks, "", "", pendingA, pendingB, ejectA, ejectB); };
    drawnText(floppies);
    EXPECT_NE(drawnText(floppies).find("(1 image)"), std::string::npos);
    const std::string hd = drawnText([&] {
        drawHardDiskPage(t.dir("hd"), "", "", false, (t.root / "hd/disk.img").string(), true, 1, false, "",
                         pendingGemdos, ejectGemdos, pendingAcsi, ejectAcsi, usatan, pendingSd, ejectSd);
    });
    EXPECT_NE(hd.find("mounted: disk.img \xE2\x80\x94 1 partition\n"), std::string::npos) << hd;

    // The MIDI page's bytes sent late and bytes come in.
    varko::appconfig::Config cfg;
    ConfigUi config;
    cfg.midiIn.push_back({"keyboard", 0, ""});
    config.cfg = &cfg;
    config.midiLateBytes = 1;
    config.midiInBytes = 1;
    config.midiInOpen = {"keyboard"};
    const std::string midi = drawnText([&] { varko::ui::pages::midiPage(config); });
    EXPECT_NE(midi.find("  1 byte sent late - raise the lead."), std::string::npos) << midi;
    EXPECT_NE(midi.find("  1 byte into the ST so far."), std::string::npos) << midi;
}
