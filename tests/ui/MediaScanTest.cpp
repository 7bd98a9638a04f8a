// The disk-image scanner over temporary folder trees: which names count, the per-folder limits,
// the multi-disk sibling rule and the order around a reference image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/ui/TempTree.h"
#include "ui/MediaScan.h"

namespace fs = std::filesystem;
using varko::areSiblingImages;
using varko::scanDiskImages;

namespace {

std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

}  // namespace

TEST(MediaScan, OnlyFilesWithAFloppyExtensionCount) {
    TempTree t;
    for (const char* n : {"GAME.ST", "Game.Msa", "x.DIM", "y.sTx", "a.st.zip", "b.img", ".st", "sub/deep.st"}) t.file(n);
    t.dir("d.st");
    const auto found = scanDiskImages({t.str()}, "");
    EXPECT_EQ(names(found), (std::vector<std::string>{"deep.st", "Game.Msa", "GAME.ST", "x.DIM", "y.sTx"}));
    EXPECT_EQ(found[0], t.str() + "/sub/deep.st");   // the folder string, a separator, the relative path
}

TEST(MediaScan, MissingEmptyAndRepeatedFolders) {
    TempTree t;
    t.file("one.st");
    EXPECT_TRUE(scanDiskImages({}, "").empty());
    EXPECT_TRUE(scanDiskImages({"", (t.root / "absent").string(), t.file("plain.txt")}, "").empty());
    EXPECT_EQ(scanDiskImages({t.str(), t.str()}, "").size(), 1u);
    // The same file under two folder strings is listed under each.
    EXPECT_EQ(scanDiskImages({t.str(), t.str() + "/."}, "").size(), 2u);
}

TEST(MediaScan, DepthLimitFindsSixLevelsDown) {
    TempTree t;
    t.file("1/2/3/4/5/6/six.st");
    t.file("1/2/3/4/5/6/7/seven.st");
    EXPECT_EQ(names(scanDiskImages({t.str()}, "")), std::vector<std::string>{"six.st"});
}

TEST(MediaScan, EntryLimitKeepsTheFirstEntriesOfTheWalk) {
    const varko::ScanLimits standard;
    EXPECT_EQ(standard.maxEntries, 40000);
    EXPECT_EQ(standard.maxNs, 800'000'000);
    // The limit itself on a smaller budget: a folder of forty thousand files takes seconds to make.
    TempTree t;
    varko::ScanLimits limits;
    limits.maxEntries = 1000;
    for (int i = 0; i < 1005; ++i) t.file("d" + std::to_string(i) + ".st");
    // A flat folder's walk lists its entries in the host's own order.
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(t.root)) order.push_back(e.path().string());
    const auto found = scanDiskImages({t.str()}, "", limits);
    ASSERT_EQ(found.size(), 1000u);
    std::vector<std::string> expected(order.begin(), order.begin() + 1000);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = found;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

namespace {
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow += 400'000'000; }
}  // namespace

TEST(MediaScan, TimeLimitIsReadEveryThousandTwentyFourEntries) {
    TempTree t;
    for (int i = 0; i < 4000; ++i) t.file("f" + std::to_string(i) + ".st");
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(t.root)) order.push_back(e.path().string());
    // Each reading is 400 ms on: 400 at entry 1024, 800 at 2048 (not more than the limit), 1200 at
    // 3072, which ends the walk before that entry.
    varko::ScanLimits limits;
    limits.clockNs = fakeClock;
    fakeNow = 0;
    auto found = scanDiskImages({t.str()}, "", limits);
    ASSERT_EQ(found.size(), 3071u);
    std::vector<std::string> expected(order.begin(), order.begin() + 3071);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST(MediaScan, SiblingRule) {
    const struct {
        const char *a, *b;
        bool siblings;
    } cases[] = {
        {"game_disk1.st", "game_disk2.st", true}, {"ab.st", "ac.st", false},
        {"abc", "abcd", true},                    {"ab", "abc", false},
        {"abc", "abcdefghijklmnop", false},       {"", "", true},
        {"zork.st", "zork.st", true},             {"GAME.st", "game.ST", true},
        {"", "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(areSiblingImages(c.a, c.b), c.siblings) << c.a << " / " << c.b;
        EXPECT_EQ(areSiblingImages(c.b, c.a), c.siblings) << c.b << " / " << c.a;
    }
    EXPECT_EQ(varko::commonPrefixLenCI("Game Disk", "game dusk"), 6u);
    EXPECT_EQ(varko::commonPrefixLenCI("", "abc"), 0u);
}

TEST(MediaScan, ReferenceSetFirstThenByName) {
    TempTree t;
    for (const char* n : {"zork.st", "game disk 2.st", "Game Disk 1.st", "abc.st"}) t.file(n);
    EXPECT_EQ(names(scanDiskImages({t.str()}, "/elsewhere/Game Disk 1.st")),
              (std::vector<std::string>{"Game Disk 1.st", "game disk 2.st", "abc.st", "zork.st"}));

    // Without a reference: folded file-name order whatever folder each image lies in.
    TempTree u;
    const std::string a = u.dir("a"), b = u.dir("b");
    u.file("a/Zeta.st");
    u.file("b/alpha.st");
    u.file("a/Beta.st");
    EXPECT_EQ(names(scanDiskImages({a, b}, "")), (std::vector<std::string>{"alpha.st", "Beta.st", "Zeta.st"}));
}
