/*
 * Exercises saving, locating and loading of the emulator-style settings text and of named
 * profiles, on real files in a temporary folder made for each test. Most saving tests compare the
 * bytes on disk with written(), the expected text of a Config, and then list the folder, so that a
 * leftover temporary shows up as an extra name. Cases that change the current folder, the
 * environment or a process limit run through inChild in a process of their own, as do those that
 * need the settings location decided afresh. Inside such a child, results go through Child, whose
 * exit code carries them back to the parent. Files written by a child stay on disk, so the parent
 * can go on checking them afterwards.
 */
#include "config/AppConfig.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A file that cannot be opened gives the same empty string as an empty one. Tests that must tell
// the two apart check the folder listing or fs::exists as well.
std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call looks at it. An existing file is truncated in place and keeps its permissions.
void writeFile(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    // directory_iterator gives entries in no fixed order, hence the sort below. It does not
    // descend into subfolders, and links are listed under their own names without being followed.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Checks inside a child process, which reports through its exit code and stderr.
struct Child {
    bool ok = true;
    // A failed check only clears the flag and goes on, so one run prints every broken expectation.
    // The text on stderr is what the parent shows when the exit code is not the expected 0.
    void check(bool cond, const std::string& what) {
        if (!cond) {
            std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
            ok = false;
        }
    }
    // Must be the last call of a child's body: a body that simply returns counts as a failed death
    // test. std::exit does not unwind the stack, so the child's copy of the test's TempDir is not
    // destroyed while the parent still needs the folder.
    [[noreturn]] void finish() { std::exit(ok ? 0 : 1); }
};

// A program folder whose configuration resolves to <t>/prog/../varko.cfg, with no per-user file.
std::string programIn(const TempDir& t) {
    fs::create_directories(t / "prog");
    // The home folder is only named here, not created. Unsetting XDG_CONFIG_HOME keeps the
    // settings of whoever runs the tests out of the lookup. Both changes last for the rest of the
    // process, so callers do this inside a child.
    setenv("HOME", (t / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    return t / "prog";
}

// Runs body in a death-test process and expects exit code 0. The pattern is a regular expression
// searched for anywhere in the child's stderr, so literal brackets need escaping and an empty
// pattern accepts any output.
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
    // A marker value: a successful save must leave err alone, so callers cannot use its content to
    // tell success from failure.
    std::string err = "untouched";
    ASSERT_TRUE(writeConfigAtomic(path, c, true, err));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(readFile(path), written(c));

    c.machine = "megaste";
    // The folder and file exist by now, so this save takes the replacing path. With false the UI
    // keys are left out, which is why the expected text is written(c, false).
    ASSERT_TRUE(writeConfigAtomic(path, c, false, err));
    EXPECT_EQ(readFile(path), written(c, false));
    EXPECT_EQ(namesIn(t / "a/b/c"), std::vector<std::string>{"varko.cfg"});
}

TEST(AtomicSave, FailedRenameKeepsWhatIsThere) {
    TempDir t;
    const std::string path = t / "target";
    // A folder stands where the file should go. Its parent is writable, so a temporary can be made
    // there, and the save fails only when it renames a file onto a directory, which gives EISDIR.
    fs::create_directories(path);
    writeFile(t / "target/inside", "kept");
    std::string err;
    EXPECT_FALSE(writeConfigAtomic(path, Config{}, true, err));
    EXPECT_EQ(err, "cannot replace (" + path + "): " + std::strerror(EISDIR));
    EXPECT_EQ(readFile(t / "target/inside"), "kept");
    // The listing would also show the temporary if the failed rename had left it behind.
    EXPECT_EQ(namesIn(t.path.string()), std::vector<std::string>{"target"});
}

TEST(AtomicSave, IncompleteWriteKeepsThePreviousFile) {
    TempDir t;
    const std::string path = t / "varko.cfg";
    writeFile(path, "rom=old\n");
    inChild([&] {
        Child ch;
        // The disk fills up after 64 bytes: every longer write fails part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        // Ignoring SIGXFSZ comes first, because its default action would kill the child at the
        // limit instead of letting the write fail with EFBIG. The limit holds for the whole
        // process, which is why this runs in a child.
        rlimit lim{64, 64};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string err;
        ch.check(!writeConfigAtomic(path, Config{}, true, err), "save must fail");
        ch.check(err == "incomplete write (" + path + "): " + std::strerror(EFBIG) + " — previous file kept",
                 "text: " + err);
        ch.check(readFile(path) == "rom=old\n", "old file intact");
        ch.check(namesIn(t.path.string()) == std::vector<std::string>{"varko.cfg"}, "no temporary file");
        ch.finish();
    }, "");
}

// A settings folder that cannot take the file: the save fails, names the settings file and why,
// and writes nothing anywhere else, the current folder included.
TEST(AtomicSave, AnUnwritableFolderKeepsTheSettingsAndWritesNothingElsewhere) {
    TempDir t;
    writeFile(t / "blocker", "mine");
    fs::create_symlink("loop-b", t / "loop-a");
    fs::create_symlink("loop-a", t / "loop-b");
    fs::create_symlink("missing/config", t / "dangling");
    fs::create_directories(t / "cwd");
    struct Case {
        const char* folder;
        int error;
    };
    // One case for each way a folder path can fail: a plain file used as a folder, two links that
    // point at each other, and a link whose target does not exist.
    const Case cases[] = {{"blocker", ENOTDIR}, {"loop-a", ELOOP}, {"dangling", ENOENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string path = t / (std::string(c.folder) + "/varko.cfg");
        inChild([&] {
            Child ch;
            // The child moves to an empty folder first, so a save that fell back to a relative
            // name would leave its file where the check below finds it.
            ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
            std::string err;
            ch.check(!writeConfigAtomic(path, Config{}, true, err), "save fails");
            ch.check(err == "cannot write (" + path + "): " + std::strerror(c.error), err);
            ch.check(fs::is_empty(t / "cwd"), "nothing in the current folder");
            ch.finish();
        }, "");
    }
    EXPECT_EQ(readFile(t / "blocker"), "mine");
    // The list has no "missing" entry either: the save must not create the target of the dangling
    // link to make the path work.
    EXPECT_EQ(namesIn(t.path.string()), (std::vector<std::string>{"blocker", "cwd", "dangling", "loop-a", "loop-b"}));
}

TEST(AtomicSave, BareFileNameGoesToTheCurrentFolder) {
    TempDir t;
    inChild([&] {
        Child ch;
        ch.check(chdir(t.path.c_str()) == 0, "chdir");
        std::string err;
        // A bare name has no folder part, so there is no parent to create and the temporary has to
        // be made in the current folder too.
        ch.check(writeConfigAtomic("plain.cfg", Config{}, false, err), "save: " + err);
        ch.check(readFile(t / "plain.cfg") == written(Config{}, false), "content");
        ch.finish();
    }, "");
}

TEST(AtomicSave, ValuesWithControlCharactersAreNotWritten) {
    TempDir t;
    Config c;
    // Written out as it is, this value would end its line early and put machine=megaste on a line
    // of its own, which the next load would take as a setting. The check on back.machine below
    // would then see megaste.
    c.rom = "x.img\nmachine=megaste";
    c.joymap = "a\tb";
    // In lists only the offending entry is dropped: /ok and Good survive, while /bad and the two
    // other device entries go. A single value such as rom is left out as a whole and reads back as
    // its default.
    c.kioskRomDirs = {"/ok", "/bad\r"};
    c.midiOut = {{"Bad\nName", 0xFFFF, ""}, {"Good", 1, ""}};
    c.midiIn = {{"In", 0, "u\x1b"}};
    testing::internal::CaptureStderr();
    std::string err;
    ASSERT_TRUE(writeConfigAtomic(t / "varko.cfg", c, true, err));
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* key : {"\"rom\"", "\"joymap\"", "\"kiosk_romdir\"", "\"midi_out_devices\"", "\"midi_in_devices\""})
        EXPECT_NE(log.find(std::string("[cfg] value of ") + key + " holds a control character — not saved"),
                  std::string::npos) << key;

    Config back;
    std::ifstream in(t / "varko.cfg");
    // Reading the file back through the parser checks what a later start would see, not just how
    // the text looks.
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
    // The link sits under a predictable temporary name. A save that opened that name for writing
    // would follow the link and overwrite victim.
    fs::create_symlink(t / "victim", t / "varko.cfg.tmp");
    std::string err;
    ASSERT_TRUE(writeConfigAtomic(t / "varko.cfg", Config{}, true, err)) << err;
    EXPECT_EQ(readFile(t / "victim"), "precious");
    // symlink_status does not follow links, so this holds only if varko.cfg itself is a regular
    // file and not the planted link renamed into place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "varko.cfg")));
    EXPECT_EQ(readFile(t / "varko.cfg"), written(Config{}));
}

// A file its owner made read-only stays as it is, and the save says why instead of going
// elsewhere; other permissions are kept by the new file.
TEST(AtomicSave, KeepsTheFilesPermissionsAndNeverReplacesAReadOnlyFile) {
    TempDir t;
    fs::create_directories(t / "cwd");
    const std::string path = t / "varko.cfg";
    writeFile(path, "rom=mine.img\n");
    ::chmod(path.c_str(), 0600);
    std::string err;
    ASSERT_TRUE(writeConfigAtomic(path, Config{}, true, err)) << err;
    // A rename installs a new file with a mode of its own, so the old 0600 survives only if the
    // save carries it over. Losing it could open private settings to other users.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));

    writeFile(path, "rom=mine.img\n");
    ::chmod(path.c_str(), 0444);
    inChild([&] {
        Child ch;
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        std::string e;
        // Renaming over a file needs write permission on the folder, not on the file, so the
        // rename alone would succeed here. The refusal has to come from looking at the file's own
        // mode.
        ch.check(!writeConfigAtomic(path, Config{}, true, e), "save refused");
        ch.check(e == path + " is read-only — settings kept in memory", e);
        ch.check(readFile(path) == "rom=mine.img\n", "file kept");
        ch.check(fs::status(path).permissions() == fs::perms(0444), "still read-only");
        ch.check(fs::is_empty(t / "cwd"), "nothing written in the current folder");
        ch.finish();
    }, "");
    EXPECT_EQ(namesIn(t.path.string()), (std::vector<std::string>{"cwd", "varko.cfg"}));
}

// Settings read from the start folder's varko.cfg, for want of a file of the user's own, go back
// into that file even where the user's own could be made: a new file there would be read first
// from the next start on, and the start folder's file, edits and all, never again. Once that file
// is gone nothing is written anywhere.
TEST(AtomicSave, SettingsReadFromTheStartFoldersFileGoBackIntoItAlone) {
    TempDir t;
    fs::create_directories(t / "start");
    const std::string own = t / "own/varko.cfg", start = t / "start/varko.cfg";
    writeFile(start, "mem=1m\n");
    Config c;
    c.mem = "2m";
    std::string err;
    // The last argument names the file the settings were read from. It differs from own here, so
    // start is rewritten, and not even the folder for own may be created.
    ASSERT_TRUE(writeConfigAtomic(own, c, true, err, start)) << err;
    EXPECT_EQ(readFile(start), written(c));
    EXPECT_FALSE(fs::exists(t / "own"));
    EXPECT_EQ(namesIn(t / "start"), std::vector<std::string>{"varko.cfg"});

    fs::remove(start);
    // With start removed, the same call must fail instead of recreating start or turning to own.
    // The two listings below cover both places.
    EXPECT_FALSE(writeConfigAtomic(own, c, true, err, start));
    EXPECT_EQ(err, start + " is gone — settings kept in memory");
    EXPECT_EQ(namesIn(t.path.string()), std::vector<std::string>{"start"});
    EXPECT_TRUE(fs::is_empty(t / "start"));

    // Read from the user's own file: saved there, as without any file read.
    ASSERT_TRUE(writeConfigAtomic(own, c, true, err, own)) << err;
    EXPECT_EQ(readFile(own), written(c));
}

// A save killed part-way leaves a temporary of ours; the next save removes it, and no other name,
// nor one whose writer still holds it.
TEST(AtomicSave, RemovesOnlyItsOwnStaleTemporaries) {
    TempDir t;
    const std::string path = t / "varko.cfg";
    // Each name misses the form of a temporary in one respect: another suffix, no varko~ part, 4
    // digits instead of 16, capital hex digits, or another file's prefix. The last two have the
    // right form but are protected by a lock and by being a link.
    const std::vector<std::string> kept = {
        "varko.cfg.backup", "varko.cfg.tmp", "varko.cfg.Xy12Ab", "varko.cfg.varko~0123.tmp",
        "varko.cfg.varko~0123456789ABCDEF.tmp", "other.cfg.varko~0123456789abcdef.tmp",
        "varko.cfg.varko~00000000000000ff.tmp",   // held by a writer that is still at work
        "varko.cfg.varko~1111111111111111.tmp",   // a link, never followed
    };
    // The 1111 name is skipped because it is created below as a link; a regular file already there
    // would make create_symlink throw.
    for (const std::string& n : kept) if (n.find("1111") == std::string::npos) writeFile(t / n, "user data");
    writeFile(t / "victim", "precious");
    fs::create_symlink(t / "victim", t / "varko.cfg.varko~1111111111111111.tmp");
    // The one entry that should vanish: 16 lower-case hex digits, a regular file, and no lock on
    // it. It is therefore absent from want.
    writeFile(t / "varko.cfg.varko~0123456789abcdef.tmp", "half a save");
    const int busy = ::open((t / "varko.cfg.varko~00000000000000ff.tmp").c_str(), O_RDONLY);
    // A flock lock belongs to the open file, not to the process, so it also conflicts with a
    // second open made by the save in this same process. It must stay held until the save has
    // returned.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    std::string err;
    ASSERT_TRUE(writeConfigAtomic(path, Config{}, true, err)) << err;
    ::close(busy);
    std::vector<std::string> want = kept;
    want.push_back("varko.cfg");
    want.push_back("victim");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(namesIn(t.path.string()), want);
    EXPECT_EQ(readFile(t / "victim"), "precious");
    EXPECT_EQ(readFile(path), written(Config{}));
}

// Two programs saving at once: each save installs a file its own writer finished, a reader never
// sees a cut or empty file, and no save falls back to the current folder.
TEST(AtomicSave, TwoWritersAtOnceNeverShowACutOrEmptyFile) {
    TempDir t;
    fs::create_directories(t / "cwd");
    const std::string path = t / "varko.cfg";
    Config a, b;
    a.machine = "ste", b.machine = "megaste";
    // The two lists differ in length and content, so a cut file or a mixture of both texts equals
    // neither textA nor textB. Their size also gives a reader more chance to catch a write in
    // progress.
    for (int i = 0; i < 500; ++i) a.kioskRomDirs.push_back("/a/" + std::to_string(i));
    for (int i = 0; i < 800; ++i) b.kioskRomDirs.push_back("/b/" + std::to_string(i));
    const std::string textA = written(a), textB = written(b);
    // The file has to exist before the writers start; otherwise an early read would return an
    // empty string and count as bad.
    writeFile(path, textA);

    std::vector<pid_t> writers;
    for (const Config* c : {&a, &b}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The writers leave through _exit, so they neither return into the test nor run the
            // exit handlers and buffered output inherited from the parent. Code 2 means chdir
            // failed, 1 that a save failed.
            if (chdir((t / "cwd").c_str()) != 0) _exit(2);
            for (int i = 0; i < 300; ++i) {
                std::string err;
                if (!writeConfigAtomic(path, *c, true, err)) _exit(1);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    int reads = 0, bad = 0, running = 2;
    std::vector<int> status(2, 0);
    std::vector<bool> done(2, false);
    while (running > 0) {
        const std::string now = readFile(path);
        ++reads;
        if (now != textA && now != textB) ++bad;
        for (size_t i = 0; i < writers.size(); ++i) {
            int st = 0;
            // With WNOHANG, waitpid returns 0 while the writer still runs, so reading goes on
            // without a pause. The done flag keeps a reaped child from being waited for and
            // counted twice, since running must drop by one for each writer.
            if (!done[i] && waitpid(writers[i], &st, WNOHANG) == writers[i]) done[i] = true, status[i] = st, --running;
        }
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    for (int st : status) EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(fs::is_empty(t / "cwd"));
    // After 600 saves no temporary may remain, including those one writer might have seen while
    // the other was still using them.
    EXPECT_EQ(namesIn(t.path.string()), (std::vector<std::string>{"cwd", "varko.cfg"}));
}

// ---- locating and loading (cfgPath is decided once per process, so each case runs in a child) ----

TEST(LoadConfig, FirstCallerDecidesTheLocation) {
    TempDir t;
    fs::create_directories(t / "a/prog");
    fs::create_directories(t / "b/prog");
    // Only b has a settings file, so the second call has a reason to pick another place and must
    // still return the first answer.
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
        // The current folder's file is read when the user's own does not open, so an empty folder
        // is needed to reach the defaults.
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        // Comparing the written texts covers every setting that is saved, without naming each
        // field.
        ch.check(written(loadConfig(base)) == written(Config{}), "defaults");
        ch.finish();
    }, "\\[cfg\\] no settings file \\(.*/prog/../varko.cfg\\) — defaults in use");
}

TEST(LoadConfig, ReadsTheConfigurationAndSaysWhichFile) {
    TempDir t;
    fs::create_directories(t / "cwd");
    // The first line ends in CR LF, and its value must still be plain ste. The bogus line has no
    // equals sign; it must neither stop the reading nor appear among the keys reported below.
    writeFile(t / "varko.cfg", "machine=ste\r\nmem=1m\nbogus line\n");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        std::set<std::string, std::less<>> set;
        const Config c = loadConfig(base, nullptr, nullptr, &set);
        ch.check(c.machine == "ste" && c.mem == "1m", "keys read");
        ch.check(c.cpu == "ruzar", "others default");
        // The keys the file set, and no other: a default is told from a value the file gave.
        ch.check(set == std::set<std::string, std::less<>>{"machine", "mem"}, "keys the file set");
        ch.finish();
    }, "\\[cfg\\] settings loaded from .*/prog/../varko.cfg\n");
}

// A number out of its key's range takes the nearest allowed value, and the console says once
// which key and what value; a caller that asks for the notes gets them instead of the console.
TEST(LoadConfig, OutOfRangeNumbersSayWhichValueIsUsed) {
    TempDir t;
    fs::create_directories(t / "cwd");
    // Four values lie outside their ranges, while mix_ym=0.5 is allowed and must pass unchanged
    // and unmentioned. For example, crt_mask=9 becomes 3 and audio_latency_ms=1000 becomes 250.
    // The expected messages follow the order of the lines.
    writeFile(t / "varko.cfg", "volume=7\nmix_ym=0.5\ncrt_mask=9\njoydeadzone=2\naudio_latency_ms=1000\n");
    inChild([&] {
        Child ch;
        const std::string base = programIn(t);
        ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
        const Config c = loadConfig(base);
        ch.check(c.volume == 1.0f && c.crtMask == 3 && c.mixYm == 0.5f && c.audioLatencyMs == 250, "nearest values");
        std::string notes;
        loadConfig(base, &notes);
        ch.check(notes.find("[cfg] crt_mask=9 is out of range — 3 used\n") != std::string::npos, notes);
        ch.finish();
    }, "\\[cfg\\] settings loaded from .*/prog/../varko.cfg\n"
       "\\[cfg\\] volume=7 is out of range — 1 used\n"
       "\\[cfg\\] crt_mask=9 is out of range — 3 used\n"
       "\\[cfg\\] joydeadzone=2 is out of range — 0.3 used\n"
       "\\[cfg\\] audio_latency_ms=1000 is out of range — 250 used\n");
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

// A varko.cfg in the folder the program was started from (an unpacked download, say) is read
// only for a user whose own file does not open, however new it is.
TEST(LoadConfig, TheCurrentFoldersFileNeverOverridesTheUsersOwn) {
    TempDir t;
    fs::create_directories(t / "cwd");
    writeFile(t / "varko.cfg", "machine=ste\n");
    writeFile(t / "cwd/varko.cfg", "machine=megast\ngemdos=/home/someone/Documents\n");
    const auto now = fs::file_time_type::clock::now();
    for (bool cwdNewer : {true, false}) {
        // The times are set explicitly because files written moments apart may carry the same
        // stamp. Both orders are tried, so a choice by age would fail in one of the two rounds.
        fs::last_write_time(t / "varko.cfg", cwdNewer ? now - std::chrono::hours(1) : now);
        fs::last_write_time(t / "cwd/varko.cfg", cwdNewer ? now : now - std::chrono::hours(1));
        inChild([&] {
            Child ch;
            const std::string base = programIn(t);
            ch.check(chdir((t / "cwd").c_str()) == 0, "chdir");
            const Config c = loadConfig(base);
            // The empty gemdos shows that the two files are not merged: a key found only in the
            // current folder's file must not slip in.
            ch.check(c.machine == "ste" && c.gemdos.empty(), "the user's own file read");
            ch.finish();
        }, "loaded from .*/prog/../varko.cfg");
    }
}

// ---- profiles ----

TEST(Profiles, FileNameSanitising) {
    struct Case { std::string in; std::string out; };
    // Forbidden characters go before the ends are trimmed: ../../etc/passwd first loses its
    // slashes and then its leading dots, giving etcpasswd. The cut to 64 bytes comes last, so 63
    // x's, a blank and y, 65 bytes together, keep the blank at the end. Bytes of UTF-8 letters
    // pass through.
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
    // blocker is a plain file, so no folder can be made below it. The message names the folder,
    // not the profile file.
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
    // Two output devices and one input against a profile with one output and none: the loaded
    // lists must replace these, not add to them, and an empty list in the profile must clear the
    // live one.
    live.midiOut = {{"Old", 1, ""}, {"Older", 2, ""}};
    live.midiIn = {{"In", 0, ""}};
    const std::string before = written(live);
    // A profile that cannot be read must leave the running settings as they were, not reset them
    // to defaults.
    EXPECT_FALSE(loadProfileInto(t.path.string(), "missing", live));
    EXPECT_EQ(written(live), before);

    ASSERT_TRUE(loadProfileInto(t.path.string(), "p", live));
    EXPECT_EQ(live.machine, "ste");
    // A profile does not hold the UI keys, so these values must come through from the live
    // settings. Starting the load from a fresh Config would lose them.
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
    // Beta between alpha and gamma shows that the order ignores case, as byte order would put the
    // capital first. The extension is matched exactly, so delta.CFG is left out, and so are the
    // nameless .cfg and the folder omega.cfg. A link to a regular file counts as a profile.
    EXPECT_EQ(listProfiles(dir), (std::vector<std::string>{"alpha", "Beta", "gamma", "link"}));
    EXPECT_TRUE(listProfiles(t / "missing").empty());

    EXPECT_FALSE(deleteProfile(dir, "nothere"));
    // An empty folder is the telling case, since the standard remove functions delete one just
    // like a file. Deleting a profile must check the type first.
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
    // The first name would reach victim.cfg one level up. Save, load and delete must each refuse
    // by themselves; a load that went through would turn machine from st into ste.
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
    // The line break is shown as a question mark, so a refused name cannot break the message into
    // two lines.
    EXPECT_NE(log.find("[cfg] profile name \"a?b\" refused"), std::string::npos);
    EXPECT_EQ(readFile(t / "victim.cfg"), "machine=ste\n");
    EXPECT_TRUE(fs::is_empty(t / "profiles"));
}

// The sanitiser's 64-byte cut may leave a trailing blank or dot; such a name is still its own.
TEST(Profiles, CutNamesEndingInABlankOrADotAreAccepted) {
    TempDir t;
    const std::string dir = t.path.string();
    for (const char* tail : {" y", ".y"}) {
        // 63 x's plus two characters make 65 bytes, and the cut to 64 leaves the blank or the dot
        // at the end. A check that trimmed the ends again would refuse a name the sanitiser itself
        // produced.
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
        // No profiles folder stands beside the program yet, so the one next to the user's
        // configuration is chosen.
        ch.check(d == t / "home/.config/varko/profiles", d);
        ch.finish();
    }, "");
    // Once this folder exists it wins, although the configuration under home is still there. A
    // second child is needed because the location is decided once per process.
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
    // Opening a FIFO for reading normally waits until a writer opens it, and there is none here.
    // As this runs in the test process itself, a load that opened it that way would hang the run
    // instead of failing a check.
    ASSERT_EQ(::mkfifo((t / "p.cfg").c_str(), 0600), 0);
    Config c;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProfileInto(t.path.string(), "p", c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cfg] " + t.path.string() + "/p.cfg is not a regular file — not read\n");
}
