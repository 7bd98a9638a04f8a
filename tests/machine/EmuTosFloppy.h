#pragma once
// Floppies for EmuTOS tests, made as a user would with mtools, and the files that GEMDOS leaves
// on them, read back the same way.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace emutos_floppy {

inline bool haveMtools() { return std::system("command -v mformat mcopy mmd >/dev/null 2>&1") == 0; }

inline int quiet(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()); }

// A 720 KB FAT12 floppy: README.TXT, the folders AUTO and GAMES, and, when a program is named, that
// program as AUTO\PROBE.PRG, which TOS runs at boot.
inline void makeFloppy(const std::filesystem::path& img, const std::filesystem::path& program = {}) {
    ASSERT_TRUE(haveMtools()) << "mtools is not installed (scripts/setup installs it)";
    const std::string i = "'" + img.string() + "'";
    ASSERT_EQ(quiet("mformat -C -i " + i + " -f 720 ::"), 0);
    const auto text = img.parent_path() / "readme.txt";
    std::ofstream(text) << "Files on drive A.\r\n";
    ASSERT_EQ(quiet("mcopy -i " + i + " '" + text.string() + "' ::README.TXT"), 0);
    ASSERT_EQ(quiet("mmd -i " + i + " ::AUTO ::GAMES"), 0);
    if (!program.empty()) {
        ASSERT_EQ(quiet("mcopy -i " + i + " '" + program.string() + "' ::AUTO/PROBE.PRG"), 0);
    }
}

// A file of the floppy's root folder ("" when it is not there).
inline std::string floppyFile(const std::filesystem::path& img, const std::string& name) {
    const auto out = img.parent_path() / "copied.out";
    std::filesystem::remove(out);
    quiet("mcopy -n -i '" + img.string() + "' ::" + name + " '" + out.string() + "'");
    std::ifstream f(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace emutos_floppy
