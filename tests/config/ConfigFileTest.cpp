#include "config/AppConfig.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace varko::appconfig;
using varko::cfgtest::TempDir;
using varko::cfgtest::written;
namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

namespace {

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Checks inside a child process, which reports through its exit code and stderr.
struct Child {
    bool ok = true;
    void check(bool cond, const std::string& what) {
        if (!cond) {
            std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
            ok = false;
        }
    }
    [[noreturn]] void finish() { std::exit(ok ? 0 : 1); }
};

// A program folder whose configuration resolves to <t>/prog/../varko.cfg, with no per-user file.
std::string programIn(const TempDir& t) {
    fs::create_directories(t / "prog");
    setenv("HOME", (t / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    return t / "prog";
}

template <class F>
void inChild(F body, const std::string& stderrPattern) {
    EXPECT_EXIT(body(), ExitedWithCode(0), stderrPattern);
}

}  // namespace

// ---- atomic saving ----

TEST(AtomicSave, CreatesTheFolderChainAndReplacesTheFile) {
    TempDir t;
    const std::string path = t / "a/b/c/varko.cfg";
    Config c;
    c.machine = "ste";
    std::string err = "untouched", savedTo;
    ASSERT_TRUE(writeConfigAtomic(path, c, true, false, err, &savedTo));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(savedTo, path);
    EXPECT_EQ(readFile(path), written(c));

    c.machine = "megaste";
    ASSERT_TRUE(writeConfigAtomic(path, c, false, false, err));
    EXPECT_EQ(readFile(path), written(c, false));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(AtomicSave, OpenFailureNamesTheTemporaryFile) {
    TempDir t;
    writeFile(t / "blocker", "mine");
    const std::string path = t / "blocker/varko.cfg";
    std::string err;
    EXPECT_FALSE(writeConfigAtomic(path, Config{}, true, false, err));
    EXPECT_EQ(err, "cannot write (" + path + ".tmp)");
    EXPECT_EQ(readFile(t / "blocker"), "mine");
}

TEST(AtomicSave, FailedRenameKeepsWhatIsThere) {
    TempDir t;
    const std::string path = t / "target";
    fs::create_directories(path);
    writeFile(t / "target/inside", "kept");
    std::string err;
    EXPECT_FALSE(writeConfigAtomic(path, Config{}, true, false, err));
    EXPECT_EQ(err, "cannot replace (" + path + ".tmp → " + path + "): " + std::strerror(EISDIR));
    EXPECT_EQ(readFile(t / "target/inside"), "kept");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(AtomicSave, IncompleteWriteKeepsThePreviousFile) {
    TempDir t;
    const std::string path = t / "varko.cfg";
    writeFile(path, "rom=old\n");
    inChild([&] {
        Child ch;
        // The disk fills up after 64 bytes: every longer write fails part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{64, 64};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string err;
        ch.check(!writeConfigAtomic(path, Config{}, true, false, err), "save must fail");
        ch.check(err == "incomplete write (" + path + ".tmp) — previous file kept", "text: " + err);
        ch.check(readFile(path) == "rom=old\n", "old file intact");
        ch.check(!fs::exists(path + ".tmp"), "no temporary file");
        ch.finish();
    }, "");
}

TEST(AtomicSave, FallsBackToTheCurrentFolderAndSaysWhere) {
    TempDir t;
    writeFile(t / "blocker", "mine");
    fs::create_directories(t / "cwd");
    inChild([&] {
        Child ch;
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        std::string err = "untouched", savedTo;
        Config c;
        c.mem = "2m";
        ch.check(writeConfigAtomic(t / "blocker/varko.cfg", c, true, true, err, &savedTo), "save succeeds");
        ch.check(err == "untouched", "no error text");
        ch.check(savedTo == "varko.cfg", "reported target: " + savedTo);
        ch.check(readFile(t / "cwd/varko.cfg") == written(c), "file in the current folder");
        ch.check(!fs::exists(t / "cwd/varko.cfg.tmp"), "no temporary file");
        ch.check(readFile(t / "blocker") == "mine", "blocker untouched");
        ch.finish();
    }, "\\[cfg\\] cannot write \\(.*blocker/varko.cfg.tmp\\) — settings saved to .*/cwd/varko.cfg");
}

TEST(AtomicSave, FallbackFailureNamesBothFiles) {
    TempDir t;
    writeFile(t / "blocker", "mine");
    fs::create_directories(t / "gone");
    inChild([&] {
        Child ch;
        // A deleted current folder refuses new files even to root.
        ch.check(chdir((t / "gone").c_str()) == 0 && rmdir((t / "gone").c_str()) == 0, "cwd removed");
        std::string err;
        ch.check(!writeConfigAtomic(t / "blocker/varko.cfg", Config{}, true, true, err), "save fails");
        ch.check(err == "cannot write (" + (t / "blocker/varko.cfg.tmp") + ") nor (varko.cfg.tmp)", err);
        ch.finish();
    }, "");
}

TEST(AtomicSave, BareFileNameGoesToTheCurrentFolder) {
    TempDir t;
    inChild([&] {
        Child ch;
        ch.check(chdir(t.path.c_str()) == 0, "chdir");
        std::string err;
        ch.check(writeConfigAtomic("plain.cfg", Config{}, false, false, err), "save: " + err);
        ch.check(readFile(t / "plain.cfg") == written(Config{}, false), "content");
        ch.finish();
    }, "");
}

TEST(AtomicSave, ValuesWithControlCharactersAreNotWritten) {
    TempDir t;
    Config c;
    c.rom = "x.img\nmachine=megaste";
    c.joymap = "a\tb";
    c.kioskRomDirs = {"/ok", "/bad\r"};
    c.midiOut = {{"Bad\nName", 0xFFFF, ""}, {"Good", 1, ""}};
    c.midiIn = {{"In", 0, "u\x1b"}};
    testing::internal::CaptureStderr();
    std::string err;
    ASSERT_TRUE(writeConfigAtomic(t / "varko.cfg", c, true, false, err));
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* key : {"\"rom\"", "\"joymap\"", "\"kiosk_romdir\"", "\"midi_out_devices\"", "\"midi_in_devices\""})
        EXPECT_NE(log.find(std::string("[cfg] value of ") + key + " holds a control character — not saved"),
                  std::string::npos) << key;

    Config back;
    std::ifstream in(t / "varko.cfg");
    for (std::string l; std::getline(in, l);) parseConfigLine(back, l);
    EXPECT_EQ(back.rom, "");
    EXPECT_EQ(back.machine, "st");
    EXPECT_EQ(back.joymap, "");
    EXPECT_EQ(back.kioskRomDirs, std::vector<std::string>{"/ok"});
    ASSERT_EQ(back.midiOut.size(), 1u);
    EXPECT_EQ(back.midiOut[0].name, "Good");
    EXPECT_TRUE(back.midiIn.empty());
}

TEST(AtomicSave, PlantedTemporaryLinkIsNotWrittenThrough) {
    TempDir t;
    writeFile(t / "victim", "precious");
    fs::create_symlink(t / "victim", t / "varko.cfg.tmp");
    std::string err;
    ASSERT_TRUE(writeConfigAtomic(t / "varko.cfg", Config{}, true, false, err)) << err;
    EXPECT_EQ(readFile(t / "victim"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "varko.cfg")));
    EXPECT_EQ(readFile(t / "varko.cfg"), written(Config{}));
}

// ---- locating and loading (cfgPath is decided once per process, so each case runs in a child) ----

TEST(LoadConfig, FirstCallerDecidesTheLocation) {
    TempDir t;
    fs::create_directories(t / "a/prog");
    fs::create_directories(t / "b/prog");
    writeFile(t / "b/varko.cfg", "machine=ste\n");
    inChild([&] {
        Child ch;
        const std::string first = cfgPath(t / "a/prog");
        ch.check(first == t / "a/prog/../varko.cfg", first);
        ch.check(cfgPath(t / "b/prog") == first, "second call");
        ch.finish();
    }, "");
}

TEST(LoadConfig, NoFileAnywhereGivesTheDefaults) {
    TempDir t;
    fs::create_directories(t / "cwd");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        ch.check(written(loadConfig(base)) == written(Config{}), "defaults");
        ch.finish();
    }, "\\[cfg\\] no settings file \\(.*/prog/../varko.cfg\\) — defaults in use");
}

TEST(LoadConfig, ReadsTheConfigurationAndSaysWhichFile) {
    TempDir t;
    fs::create_directories(t / "cwd");
    writeFile(t / "varko.cfg", "machine=ste\r\nmem=1m\nbogus line\n");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        const Config c = loadConfig(base);
        ch.check(c.machine == "ste" && c.mem == "1m", "keys read");
        ch.check(c.cpu == "ruzar", "others default");
        ch.finish();
    }, "\\[cfg\\] settings loaded from .*/prog/../varko.cfg\n");
}

TEST(LoadConfig, UnopenableFileFallsBackToTheCurrentFolder) {
    TempDir t;
    fs::create_directories(t / "varko.cfg");  // a folder where the file should be
    fs::create_directories(t / "cwd");
    writeFile(t / "cwd/varko.cfg", "mem=4m\n");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        ch.check(loadConfig(base).mem == "4m", "current-folder file read");
        ch.finish();
    }, "\\[cfg\\] settings loaded from .*/cwd/varko.cfg\n");
}

TEST(LoadConfig, TheFileSavedLastIsTheOneRead) {
    TempDir t;
    fs::create_directories(t / "cwd");
    writeFile(t / "varko.cfg", "machine=ste\n");
    writeFile(t / "cwd/varko.cfg", "machine=megast\n");
    const auto now = fs::file_time_type::clock::now();
    for (bool cwdNewer : {true, false}) {
        fs::last_write_time(t / "varko.cfg", cwdNewer ? now - std::chrono::hours(1) : now);
        fs::last_write_time(t / "cwd/varko.cfg", cwdNewer ? now : now - std::chrono::hours(1));
        inChild([&] {
            Child ch;
            const std::string base = programIn(t);
            ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
            ch.check(loadConfig(base).machine == (cwdNewer ? "megast" : "ste"), "newest file read");
            ch.finish();
        }, cwdNewer ? "loaded from .*/cwd/varko.cfg" : "loaded from .*/prog/../varko.cfg");
    }
}

// ---- profiles ----

TEST(Profiles, FileNameSanitising) {
    struct Case { std::string in; std::string out; };
    const Case kCases[] = {
        {" . .. ", ""},
        {"a:b*c?d", "abcd"},
        {"tab\there\x7f", "tabhere"},
        {"  name.", "name"},
        {"../../etc/passwd", "etcpasswd"},
        {"<\"|>\\/", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {std::string(63, 'x') + " y", std::string(63, 'x') + " "},
    };
    for (const auto& c : kCases) EXPECT_EQ(profileFileName(c.in), c.out) << c.in;
}

TEST(Profiles, SaveCreatesTheFolderAndLeavesOutUiKeys) {
    TempDir t;
    const std::string dir = t / "p/q";
    Config c;
    c.machine = "megaste";
    c.kioskRomDirs = {"/k"};
    c.rtc = "1,2,3,4,5,6,7";
    std::string err;
    ASSERT_TRUE(saveProfile(dir, "Game 1", c, err)) << err;
    const std::string text = readFile(dir + "/Game 1.cfg");
    EXPECT_EQ(text, written(c, false));
    for (const char* k : {"showHex=", "rtc=", "kiosk_romdir="}) EXPECT_EQ(text.find(k), std::string::npos) << k;

    writeFile(t / "blocker", "mine");
    EXPECT_FALSE(saveProfile(t / "blocker/profiles", "x", c, err));
    EXPECT_EQ(err, "cannot create " + (t / "blocker/profiles"));
}

TEST(Profiles, LoadAppliesOverTheCurrentSettings) {
    TempDir t;
    Config saved;
    saved.machine = "ste";
    saved.midiOut = {{"Synth", 3, "u"}};
    std::string err;
    ASSERT_TRUE(saveProfile(t.path.string(), "p", saved, err));

    Config live;
    live.showHex = false;
    live.uiVersion = 4;
    live.rtc = "9,9,9,9,9,9,9";
    live.rtcSaved = 77;
    live.kioskRomDirs = {"/k"};
    live.midiOut = {{"Old", 1, ""}, {"Older", 2, ""}};
    live.midiIn = {{"In", 0, ""}};
    const std::string before = written(live);
    EXPECT_FALSE(loadProfileInto(t.path.string(), "missing", live));
    EXPECT_EQ(written(live), before);

    ASSERT_TRUE(loadProfileInto(t.path.string(), "p", live));
    EXPECT_EQ(live.machine, "ste");
    EXPECT_FALSE(live.showHex);
    EXPECT_EQ(live.uiVersion, 4);
    EXPECT_EQ(live.rtc, "9,9,9,9,9,9,9");
    EXPECT_EQ(live.rtcSaved, 77);
    EXPECT_EQ(live.kioskRomDirs, std::vector<std::string>{"/k"});
    ASSERT_EQ(live.midiOut.size(), 1u);
    EXPECT_EQ(live.midiOut[0].name, "Synth");
    EXPECT_TRUE(live.midiIn.empty());
}

TEST(Profiles, DeleteAndList) {
    TempDir t;
    const std::string dir = t.path.string();
    for (const char* f : {"gamma.cfg", "alpha.cfg", "Beta.cfg", "delta.CFG", "notes.txt", ".cfg"}) writeFile(t / f, "");
    fs::create_directories(t / "omega.cfg");
    fs::create_symlink(t / "alpha.cfg", t / "link.cfg");
    EXPECT_EQ(listProfiles(dir), (std::vector<std::string>{"alpha", "Beta", "gamma", "link"}));
    EXPECT_TRUE(listProfiles(t / "missing").empty());

    EXPECT_FALSE(deleteProfile(dir, "nothere"));
    fs::create_directories(t / "empty.cfg");
    EXPECT_FALSE(deleteProfile(dir, "empty"));
    EXPECT_TRUE(fs::is_directory(t / "empty.cfg"));
    EXPECT_TRUE(deleteProfile(dir, "gamma"));
    EXPECT_FALSE(fs::exists(t / "gamma.cfg"));
}

TEST(Profiles, NamesThatWouldLeaveTheFolderAreRefused) {
    TempDir t;
    fs::create_directories(t / "profiles");
    writeFile(t / "victim.cfg", "machine=ste\n");
    const std::string dir = t / "profiles";
    testing::internal::CaptureStderr();
    for (const char* name : {"../victim", "sub/x", "", " lead", "x:y", "a\nb", ".."}) {
        std::string err;
        EXPECT_FALSE(saveProfile(dir, name, Config{}, err)) << name;
        EXPECT_EQ(err, "invalid profile name");
        Config c;
        EXPECT_FALSE(loadProfileInto(dir, name, c)) << name;
        EXPECT_EQ(c.machine, "st");
        EXPECT_FALSE(deleteProfile(dir, name)) << name;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[cfg] profile name \"../victim\" refused"), std::string::npos);
    EXPECT_NE(log.find("[cfg] profile name \"a?b\" refused"), std::string::npos);
    EXPECT_EQ(readFile(t / "victim.cfg"), "machine=ste\n");
    EXPECT_TRUE(fs::is_empty(t / "profiles"));
}

// The sanitiser's 64-byte cut may leave a trailing blank or dot; such a name is still its own.
TEST(Profiles, CutNamesEndingInABlankOrADotAreAccepted) {
    TempDir t;
    const std::string dir = t.path.string();
    for (const char* tail : {" y", ".y"}) {
        const std::string name = profileFileName(std::string(63, 'x') + tail);
        ASSERT_EQ(name.size(), 64u);
        std::string err;
        EXPECT_TRUE(saveProfile(dir, name, Config{}, err)) << err;
        Config c;
        EXPECT_TRUE(loadProfileInto(dir, name, c)) << name;
        EXPECT_TRUE(deleteProfile(dir, name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(t.path));
}

TEST(Profiles, FolderBesideTheProgramOrBesideTheConfiguration) {
    TempDir t;
    fs::create_directories(t / "home/.config/varko");
    writeFile(t / "home/.config/varko/varko.cfg", "");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        const std::string d = profilesDir(base);
        ch.check(d == t / "home/.config/varko/profiles", d);
        ch.finish();
    }, "");
    fs::create_directories(t / "profiles");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        const std::string d = profilesDir(base);
        ch.check(d == base + "/../profiles", d);
        ch.finish();
    }, "");
}

// A FIFO under a settings name would block the start: it is not read, and the line says why.
TEST(LoadConfig, OnlyRegularFilesAreRead) {
    TempDir t;
    ASSERT_EQ(::mkfifo((t / "p.cfg").c_str(), 0600), 0);
    Config c;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProfileInto(t.path.string(), "p", c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cfg] " + t.path.string() + "/p.cfg is not a regular file — not read\n");
}
