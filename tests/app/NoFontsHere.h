#pragma once
// A tree of its own with no fonts/ folder anywhere the program looks for one: the fonts are looked
// for from the current folder and from the program's folder, each a level or two up, so a test of
// the UI without the icon font works in it whatever folder it was started from (build/ has fonts/).
#include <unistd.h>

#include <filesystem>
#include <string>

namespace varko_test {

struct NoFontsHere {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("varko-no-fonts-" + std::to_string(::getpid()));
    std::filesystem::path before = std::filesystem::current_path();
    // The program's folder to give the App; the current folder is its sibling until this goes.
    std::string programDir = (root / "a" / "b" / "bin").string();

    NoFontsHere() {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(programDir);
        std::filesystem::create_directories(root / "a" / "b" / "cwd");
        std::filesystem::current_path(root / "a" / "b" / "cwd");
    }
    ~NoFontsHere() {
        std::error_code ec;
        std::filesystem::current_path(before, ec);
        std::filesystem::remove_all(root, ec);
    }
    NoFontsHere(const NoFontsHere&) = delete;
    NoFontsHere& operator=(const NoFontsHere&) = delete;
};

}  // namespace varko_test
