/*
 * Gives a test a scratch folder that is emptied on construction and deleted on destruction, while
 * file() and dir() fill it and return full paths.
 */
#pragma once
// A temporary folder of the running test's own, with empty files and folders made inside it.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

struct TempTree {
    // A second tree made in the same test gets this same path, and its constructor clears what the
    // first put there.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("varko-ui-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempTree() {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TempTree() { std::filesystem::remove_all(root); }
    // A copy's destructor would delete the folder while the original still uses it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    std::string file(const std::string& rel) {
        // Without O_TRUNC, a file that already exists keeps its content.
        const std::filesystem::path p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0644));
        return p.string();
    }
    std::string dir(const std::string& rel) {
        std::filesystem::create_directories(root / rel);
        return (root / rel).string();
    }
    std::string str() const { return root.string(); }
};
