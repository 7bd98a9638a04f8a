/*
 * Checks how the location of varko.cfg is chosen, first against a made-up host and then against
 * the real disk. The expected order is a portable file one level above the program folder, then an
 * existing per-user file, then whichever of the two folders can take a new file, the portable one
 * first. FakeHost supplies the answers through the Probe callbacks and logs each question, so the
 * tests can also assert what was not asked. The last two tests use systemProbe() inside a
 * temporary directory, including its write test and what that does when a link is in the way.
 */
#include "config/ConfigPath.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace varko;
using namespace varko::cfgpath;
using hostpath::Style;
namespace fs = std::filesystem;
using varko::cfgtest::TempDir;

namespace {

// A host made of sets, recording every question the locator asks.
struct FakeHost {
    // Matched as exact text, so entries need the spelling the locator builds: forward slashes,
    // with ".." left unresolved.
    std::set<std::string> files;
    std::set<std::string> writable;
    std::map<std::string, std::string> env;
    std::vector<std::string> calls;

    // The callbacks capture this, so the host must outlive the Probe. They read the live sets, and
    // later changes to the host show in the next answer.
    Probe probe() {
        return Probe{
            [this](const std::string& p) { calls.push_back("file " + p); return files.count(p) > 0; },
            [this](const std::string& d) { calls.push_back("dir " + d); return writable.count(d) > 0; },
            [this](const char* n) {
                calls.push_back(std::string("env ") + n);
                auto it = env.find(n);
                // An unset variable reads as an empty string, the same answer the real probe gives
                // after unsetenv below.
                return it == env.end() ? std::string() : it->second;
            }};
    }
    bool asked(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace

TEST(ConfigLocation, PortableFileWinsWithoutReadingTheEnvironment) {
    FakeHost h;
    // Both files exist, so the result shows precedence and not mere availability.
    h.files = {"C:/emu/bin/../varko.cfg", "C:/Users/u/AppData/varko/varko.cfg"};
    h.env["APPDATA"] = "C:\\Users\\u\\AppData";
    EXPECT_EQ(resolve("C:\\emu\\bin", h.probe(), Style::Windows), "C:/emu/bin/../varko.cfg");
    EXPECT_FALSE(h.asked("env"));
}

TEST(ConfigLocation, PerUserFileWhenNoPortableOne) {
    FakeHost h;
    h.env["APPDATA"] = "C:\\Users\\u\\AppData";
    h.files = {"C:/Users/u/AppData/varko/varko.cfg"};
    h.writable = {"C:/emu/bin/.."};
    EXPECT_EQ(resolve("C:/emu/bin", h.probe(), Style::Windows), "C:/Users/u/AppData/varko/varko.cfg");
    // An existing per-user file settles the matter before any folder is tested for writing.
    EXPECT_FALSE(h.asked("dir"));
}

TEST(ConfigLocation, NeitherFileFallsToPortableOrUserFolder) {
    FakeHost h;
    h.env["APPDATA"] = "C:/AD";
    h.writable = {"C:/emu/bin/.."};
    EXPECT_EQ(resolve("C:/emu/bin", h.probe(), Style::Windows), "C:/emu/bin/../varko.cfg");

    // With the portable folder no longer writable, the choice moves to the user folder.
    h.writable.clear();
    EXPECT_EQ(resolve("C:/emu/bin", h.probe(), Style::Windows), "C:/AD/varko/varko.cfg");

    // Without APPDATA there is no user folder, so the portable path is returned even though it is
    // not writable.
    h.env.clear();
    EXPECT_EQ(resolve("C:/emu/bin", h.probe(), Style::Windows), "C:/emu/bin/../varko.cfg");
}

TEST(ConfigLocation, PosixUserFolder) {
    FakeHost h;
    h.env["HOME"] = "/home/u";
    h.env["XDG_CONFIG_HOME"] = "rel/cfg";  // relative: ignored
    EXPECT_EQ(userConfigDir(h.probe(), Style::Posix), "/home/u/.config/varko");
    h.env["XDG_CONFIG_HOME"] = "/xdg";
    EXPECT_EQ(userConfigDir(h.probe(), Style::Posix), "/xdg/varko");
    EXPECT_EQ(resolve("/opt/varko/bin", h.probe(), Style::Posix), "/xdg/varko/varko.cfg");
    h.env.clear();
    EXPECT_EQ(userConfigDir(h.probe(), Style::Posix), "");
    EXPECT_EQ(resolve("/opt/varko/bin", h.probe(), Style::Posix), "/opt/varko/bin/../varko.cfg");
    h.env["APPDATA"] = "C:/AD";  // the Windows variable means nothing to the POSIX style
    EXPECT_EQ(userConfigDir(h.probe(), Style::Posix), "");
}

TEST(ConfigLocation, ProfilesFolderBesideTheFile) {
    EXPECT_EQ(profilesDirFor("varko.cfg", Style::Windows), "./profiles");
    EXPECT_EQ(profilesDirFor("C:\\cfg\\varko.cfg", Style::Windows), "C:/cfg/profiles");
    EXPECT_EQ(profilesDirFor("/varko.cfg", Style::Posix), "profiles");
    EXPECT_EQ(profilesDirFor("/home/u/.config/varko/varko.cfg", Style::Posix), "/home/u/.config/varko/profiles");
}

TEST(SystemProbe, AnswersFromTheRealDisk) {
    TempDir t;
    const std::string dir = t.path.string();
    std::ofstream(t.path / "f.cfg") << "x";
    fs::create_directory(t.path / "sub");
    const Probe p = systemProbe();

    EXPECT_TRUE(p.existsAsFile(dir + "/f.cfg"));
    EXPECT_FALSE(p.existsAsFile(dir + "/sub"));
    EXPECT_FALSE(p.existsAsFile(dir + "/missing"));

    EXPECT_TRUE(p.dirWritable(dir));
    // The write test must leave nothing behind in the folder it tried.
    EXPECT_FALSE(fs::exists(t.path / ".varko-write-test"));
    EXPECT_FALSE(p.dirWritable(dir + "/f.cfg"));
    EXPECT_FALSE(p.dirWritable(dir + "/missing"));

    setenv("VARKO_PROBE_TEST", "value", 1);
    EXPECT_EQ(p.getEnv("VARKO_PROBE_TEST"), "value");
    unsetenv("VARKO_PROBE_TEST");
    EXPECT_EQ(p.getEnv("VARKO_PROBE_TEST"), "");
}

TEST(SystemProbe, WriteTestNeverReachesThroughALink) {
    TempDir t;
    const fs::path victim = t.path / "victim";
    std::ofstream(victim) << "precious";
    fs::create_directory(t.path / "d");
    // The name the write test uses is taken by a link to a file with content. Opening it for
    // writing through the link would truncate the victim.
    fs::create_symlink(victim, t.path / "d" / ".varko-write-test");
    // The answer is ignored on purpose; what counts is the victim's text afterwards.
    systemProbe().dirWritable((t.path / "d").string());
    std::ifstream in(victim);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "precious");
}
