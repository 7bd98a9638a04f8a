/*
 * Checks the path helpers as plain string work, with tables that pair each input with its expected
 * result. Most calls pass the style explicitly, so Windows and Posix rules are both exercised
 * whatever system runs the tests. Only the last test depends on the process, since it reads the
 * current folder.
 */
#include "config/HostPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace varko::hostpath;

namespace {
constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;
}  // namespace

// The prefix is the part that `..` must not climb past. On Windows a share's root takes in server,
// share and the slash after them: "//srv/share/" is 12 characters, while Posix sees just the
// leading slash.
TEST(HostPath, RootPrefixLength) {
    struct Case { const char* p; Style s; std::size_t len; };
    const Case kCases[] = {
        {"", W, 0}, {"/", W, 1}, {"C:", W, 2}, {"C:/x", W, 3}, {"C:x", W, 2},
        {"//srv/share/dir", W, 12}, {"//srv/share", W, 11}, {"//srv", W, 5}, {"x/y", W, 0},
        {"//srv/share/dir", P, 1}, {"C:/x", P, 0}, {"/", P, 1},
    };
    for (const auto& c : kCases) EXPECT_EQ(rootPrefixLen(c.p, c.s), c.len) << c.p;
}

// A drive letter alone makes a Windows path absolute, so "C:x" counts although no slash follows
// the colon; a digit before the colon does not.
TEST(HostPath, AbsoluteAndDriveLetters) {
    struct Case { const char* p; Style s; bool abs; };
    const Case kCases[] = {
        {"C:", W, true}, {"C:x", W, true}, {"\\x", W, true}, {"/x", W, true}, {"x/y", W, false},
        {"", W, false}, {"1:/x", W, false}, {"C:/x", P, false}, {"/x", P, true}, {"", P, false},
    };
    for (const auto& c : kCases) EXPECT_EQ(isAbsolute(c.p, c.s), c.abs) << c.p;
    EXPECT_TRUE(hasDriveLetter("z:"));
    EXPECT_FALSE(hasDriveLetter("C"));
    EXPECT_FALSE(hasDriveLetter(":C"));
}

TEST(HostPath, SeparatorsAndTrailingSlash) {
    EXPECT_EQ(normalizeSeparators("a\\b\\c", W), "a/b/c");
    EXPECT_EQ(normalizeSeparators("a\\b", P), "a\\b");

    struct Case { const char* p; Style s; const char* out; };
    // A root keeps its slash, so "C:/" is unchanged on Windows but becomes "C:" on Posix, where it
    // is an ordinary name. Backslashes aren't stripped here.
    const Case kCases[] = {
        {"C:/", W, "C:/"}, {"C:/x/", W, "C:/x"}, {"ab/", W, "ab"}, {"//", W, "//"}, {"/", W, "/"},
        {"a/b//", W, "a/b"}, {"a\\", W, "a\\"}, {"C:/", P, "C:"}, {"a/", P, "a/"},
    };
    for (const auto& c : kCases) EXPECT_EQ(stripTrailingSep(c.p, c.s), c.out) << c.p;
}

TEST(HostPath, Join) {
    struct Case { const char* base; const char* rel; Style s; const char* out; };
    // An absolute second path replaces the base; "C:/b" is relative on Posix and is appended.
    const Case kCases[] = {
        {"C:\\base", "sub\\file", W, "C:/base/sub/file"},
        {"C:/base/", "f", W, "C:/base/f"},
        {"", "f", W, "f"},
        {"C:/b", "D:/x", W, "D:/x"},
        {"C:\\b", "", W, "C:/b"},
        {"x\\y", "z", P, "x\\y/z"},
        {"/a", "/b", P, "/b"},
        {"/a", "C:/b", P, "/a/C:/b"},
    };
    for (const auto& c : kCases) EXPECT_EQ(join(c.base, c.rel, c.s), c.out) << c.base << " + " << c.rel;
}

TEST(HostPath, LexicalAbsolute) {
    struct Case { const char* p; const char* base; Style s; const char* out; };
    // A `..` at the root is dropped: "../.." from "/x/y" ends at "/".
    const Case kCases[] = {
        {"a/./b/../c", "/x", W, "/x/a/c"},
        {"../..", "/x/y", W, "/"},
        {"/a/b/..", "", W, "/a"},
        {"C:/a/../..", "", W, "C:/"},
        {"/..", "", W, "/"},
        {"C:\\a\\.\\b", "", W, "C:/a/b"},
        {"x/.", "/base", W, "/base/x"},
        {".hidden/f", "/b", W, "/b/.hidden/f"},
        {"../x", "", W, "/x"},
        {"//srv/share/d/../..", "", W, "//srv/share/"},
        {"a\\b/../c", "/x", P, "/x/c"},
        {"/a/b/../../..", "", P, "/"},
    };
    for (const auto& c : kCases) EXPECT_EQ(lexicalAbsolute(c.p, c.base, c.s), c.out) << c.p << " @ " << c.base;
}

TEST(HostPath, MakeAbsoluteUsesTheCurrentFolder) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(currentDir(), cwd);
    EXPECT_EQ(makeAbsolute("a/../b"), cwd + "/b");
    EXPECT_EQ(makeAbsolute("/abs/./x"), "/abs/x");
}
