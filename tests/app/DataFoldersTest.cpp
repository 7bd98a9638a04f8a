/*
 * Checks how the program finds its data files and ROM images, and what it prints about an odd ROM.
 * The tests build a throwaway folder tree and make a folder inside it the process's working
 * directory, because part of the search starts from there. They add files step by step, so a later
 * expectation depends on the files written before it. The last test instead writes whole ROM
 * images, loads them into a machine and reads the captured stderr.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/App.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {
// A temporary tree: program in <root>/bin, data in <root>/roms, started from <root>/elsewhere.
struct Tree {
    fs::path root = fs::temp_directory_path() / ("varko-data-" + std::to_string(::getpid()));
    // Read before the constructor body changes the working directory, so the destructor can go
    // back to it.
    fs::path oldCwd = fs::current_path();
    Tree() {
        // A tree left under the same process id would add files that the tests expect to be
        // absent.
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "roms");
        fs::create_directories(root / "elsewhere" / "sub");
        // Two levels below the root, so "../roms" from here does not exist and roms is reached
        // only through the program's folder.
        fs::current_path(root / "elsewhere" / "sub");
    }
    ~Tree() {
        // Leave the tree before deleting it, or the next Tree would ask for a working directory
        // that is gone.
        fs::current_path(oldCwd);
        fs::remove_all(root);
    }
    // A relative path lands in elsewhere/sub; without bytes the file is created empty.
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
    // Now both bin and the working directory hold a.img, and the working directory wins.
    t.file("a.img");
    EXPECT_EQ(resolveData("a.img", bin), "a.img");
    t.file(t.root / "elsewhere" / "b.img");
    EXPECT_EQ(resolveData("b.img", bin), "../b.img");
    // A program in build/app finds the project's folders beside the build folder.
    const std::string app = (t.root / "bin" / "app").string();
    fs::create_directories(app);
    EXPECT_EQ(resolveData("roms", app), app + "/../../roms");
    // A name found nowhere comes back unchanged.
    EXPECT_EQ(resolveData("nowhere.img", bin), "nowhere.img");
    for (const char* abs : {"/no/such", "\\no\\such", "C:/no", "c:x"}) EXPECT_EQ(resolveData(abs, bin), abs);
}

TEST(DataFolders, MegaSteGetsATos206OrEmuTos256) {
    Tree t;
    const std::string bin = (t.root / "bin").string(), roms = (t.root / "roms").string();
    EXPECT_EQ(pickTosForMachine("ste", "roms/nothing.img", bin, roms), "");
    // Bytes 2 and 3 carry the version, here 1.04, after the 60 2E that opens the header.
    t.file(t.root / "roms" / "tos104de.img", {0x60, 0x2E, 0x01, 0x04});
    t.file(t.root / "roms" / "etos256us.img");
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos104de.img", bin, roms), "roms/etos256us.img");
    t.file(t.root / "roms" / "tos206de.img", {0x60, 0x2E, 0x02, 0x06});
    t.file(t.root / "roms" / "tos206us.img");
    // The German 1.04 leads to the German 2.06, although a US one is there too.
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos104de.img", bin, roms), "roms/tos206de.img");
    // An empty answer means the configured image can stay.
    EXPECT_EQ(pickTosForMachine("megaste", "roms/tos206de.img", bin, roms), "");
    // This name tells no country, and the US image is taken.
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
    // keyboard.png is still there, so this shows the photograph goes first.
    t.file(t.root / "pic" / "Black_Keyboaard_AtariST.jpeg");
    EXPECT_EQ(keyboardPicturePath(bin), bin + "/../pic/Black_Keyboaard_AtariST.jpeg");
}

// What the console says at start-up of a ROM that loaded: the loader's lines and the start-up's
// own, each fault once and in its own words.
TEST(DataFolders, AnOddTosImageIsExplainedOnceAndRightly) {
    Tree t;
    struct Case {
        const char* what;
        size_t size;
        u32 headerBase;     // 0: no TOS header
        u32 resetPc;
        const char* says;   // a text that must be there, once
        const char* never;  // a text that must not be there
    };
    // 204800 is 196608 + 8192. An image of 196608 B (0x30000) at 0xFC0000 ends at 0xFEFFFF, so the
    // reset address 0xFF0000 is the first one outside.
    const Case kCases[] = {
        {"192 KB TOS with 8 KB more", 204800, 0xFC0000, 0xFC0030,
         "the image is 204800 B (over 196608 B = 192 KB), so it maps at $E00000", "no TOS header"},
        {"192 KB TOS", 196608, 0xFC0000, 0xFC0030, nullptr, "[main]"},
        {"no header", 196608, 0, 0, "does not look like a TOS image (no TOS header)", "belongs to"},
        {"reset address past the end", 196608, 0xFC0000, 0xFF0000,
         "its TOS header's reset address $FF0000 lies outside the 192 KB image at $FC0000", "no TOS header"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The filler does not start with 60 2E, so an image left as it is has no header.
        std::vector<unsigned char> image(c.size, 0x4E);
        if (c.headerBase) {
            image[0] = 0x60, image[1] = 0x2E;
            // Big-endian, high byte first: 0xFC0030 becomes 00 FC 00 30 in bytes 4 to 7; the base
            // follows in bytes 8 to 11.
            for (int i = 0; i < 4; ++i) image[4 + i] = u8(c.resetPc >> (24 - 8 * i));
            for (int i = 0; i < 4; ++i) image[8 + i] = u8(c.headerBase >> (24 - 8 * i));
        }
        const std::string path = (t.root / "roms" / "odd.img").string();
        t.file(path, image);
        Machine m(524288, CpuCore::Ruzar, MachineType::St);
        // Capture starts before the load, so a fault told by both the loader and the warning is
        // counted twice.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m.loadTos(path));
        std::fputs(tosImageWarning(m.romImage(), m.tosBase(), path).c_str(), stderr);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.says) {
            EXPECT_NE(log.find(c.says), std::string::npos) << log;
            // First and last match at the same place means the text was printed once.
            EXPECT_EQ(log.find(c.says), log.rfind(c.says)) << log;
        }
        EXPECT_EQ(log.find(c.never), std::string::npos) << log;
    }
}
