#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/App.h"

namespace fs = std::filesystem;

namespace {
// A temporary tree: program in <root>/bin, data in <root>/roms, started from <root>/elsewhere.
struct Tree {
    fs::path root = fs::temp_directory_path() / ("varko-data-" + std::to_string(::getpid()));
    fs::path oldCwd = fs::current_path();
    Tree() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "roms");
        fs::create_directories(root / "elsewhere" / "sub");
        fs::current_path(root / "elsewhere" / "sub");
    }
    ~Tree() {
        fs::current_path(oldCwd);
        fs::remove_all(root);
    }
    void file(const fs::path& p, std::vector<unsigned char> bytes = {}) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};
}  // namespace

TEST(DataFolders, ResolveDataTriesHereProgramParentOurParentThenProgramGrandparent) {
    Tree t;
    const std::string bin = (t.root / "bin").string();
    EXPECT_EQ(resolveData("roms", bin), bin + "/../roms");
    t.file(t.root / "bin" / "a.img");
    EXPECT_EQ(resolveData("a.img", bin), bin + "/a.img");
    t.file("a.img");
    EXPECT_EQ(resolveData("a.img", bin), "a.img");
    t.file(t.root / "elsewhere" / "b.img");
    EXPECT_EQ(resolveData("b.img", bin), "../b.img");
    // A program in build/app finds the project's folders beside the build folder.
    const std::string app = (t.root / "bin" / "app").string();
    fs::create_directories(app);
    EXPECT_EQ(resolveData("roms", app), app + "/../../roms");
    EXPECT_EQ(resolveData("nowhere.img", bin), "nowhere.img");
    for (const char* abs : {"/no/such", "\\no\\such", "C:/no", "c:x"}) EXPECT_EQ(resolveData(abs, bin), abs);
}

TEST(DataFolders, MegaSteGetsATos206OrEmuTos256) {
    Tree t;
    const std::string bin = (t.root / "bin").string(), roms = (t.root / "roms").string();
    EXPECT_EQ(pickTosForMachine("ste", "roms/nothing.img", bin, roms), "");
    t.file(t.root / "roms" / "tos104de.img", {0x60, 0x2E, 0x01, 0x04});
    t.file(t.root / "roms" / "etos256us.img");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos104de.img", bin, roms), "roms/etos256us.img");
    t.file(t.root / "roms" / "tos206de.img", {0x60, 0x2E, 0x02, 0x06});
    t.file(t.root / "roms" / "tos206us.img");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos104de.img", bin, roms), "roms/tos206de.img");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos206de.img", bin, roms), "");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/missing.img", bin, roms), "roms/tos206us.img");
    t.file(t.root / "roms" / "tos206.img");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/etos1024k.img", bin, roms), "roms/tos206.img");
}

// The keyboard window shows the user's own photograph when the data folders hold one, else the
// picture the build draws; the build puts that where the program in build/app/ finds it.
TEST(DataFolders, KeyboardPictureIsTheUsersPhotographOrTheBuiltPicture) {
    EXPECT_TRUE(fileExists(keyboardPicturePath(VARKO_APP_DIR))) << keyboardPicturePath(VARKO_APP_DIR);
    Tree t;
    const std::string bin = (t.root / "bin").string();
    fs::create_directories(t.root / "pic");
    t.file(t.root / "pic" / "keyboard.png");
    EXPECT_EQ(keyboardPicturePath(bin), bin + "/../pic/keyboard.png");
    t.file(t.root / "pic" / "Black_Keyboaard_AtariST.jpeg");
    EXPECT_EQ(keyboardPicturePath(bin), bin + "/../pic/Black_Keyboaard_AtariST.jpeg");
}
