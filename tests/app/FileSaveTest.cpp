// The files the program rewrites (settings, machine state, an MSA disk, the layout) under a kill
// at any moment, a full disk or a file-size limit, a read-only file and a link to a FIFO.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/DockLayout.h"
#include "base/StateArchive.h"
#include "config/HostFile.h"
#include "storage/image/Msa.h"
#include "storage/image/StxImage.h"
#include "tests/FileSizeLimit.h"
#include "tests/HeadlessImGui.h"
#include "tests/UnmakeableFolder.h"
#include "tests/machine/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

struct TempRoot {
    fs::path root = fs::temp_directory_path() / ("varko-saves-" + std::to_string(::getpid()));
    TempRoot() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Settings of generation `gen`, made long enough (some 60 KB) that a save takes many writes.
varko::appconfig::Config settingsOf(int gen) {
    varko::appconfig::Config c;
    c.rom = "gen" + std::to_string(gen) + ".img";
    for (int i = 0; i < 2000; ++i) c.kioskRomDirs.push_back("/roms/folder/number/" + std::to_string(i));
    return c;
}

std::string settingsText(const varko::appconfig::Config& c) {
    std::ostringstream os;
    varko::appconfig::writeConfigKeys(os, c, true);
    return os.str();
}

// A layout of 400 windows; the window "Gen" sits at x = gen + 1 (the library leaves a place of
// 0,0 out of the file).
std::string layoutOf(int gen) {
    std::string ini = "[Window][Gen]\nPos=" + std::to_string(gen + 1) + ",0\nSize=100,100\nCollapsed=0\n\n";
    for (int i = 0; i < 400; ++i)
        ini += "[Window][Tool window " + std::to_string(i) + "]\nPos=10,20\nSize=400,300\nCollapsed=0\n\n";
    return ini;
}

// The text the UI library makes of that layout.
std::string layoutSaved(int gen) {
    HeadlessImGui ui;
    const std::string ini = layoutOf(gen);
    ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    return ImGui::SaveIniSettingsToMemory();
}

// An 80-track 9 x 2 disk of noise, so its MSA form is nearly as big as the disk.
std::vector<u8> noiseDisk() {
    std::vector<u8> img(80 * 18 * 512);
    std::mt19937 rng(7);
    for (u8& b : img) b = u8(rng());
    img[19] = u8(80 * 18), img[20] = u8((80 * 18) >> 8);
    img[24] = 9, img[25] = 0, img[26] = 2, img[27] = 0;
    return img;
}

std::vector<u8> bytesOf(const fs::path& p) {
    const std::string s = slurp(p);
    return std::vector<u8>(s.begin(), s.end());
}

int number(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + after.size());
}

struct Files {
    fs::path dir, cfg, state, msa, layout;
    explicit Files(const fs::path& d)
        : dir(d), cfg(d / "varko.cfg"), state(d / "varko.state"), msa(d / "game.msa"), layout(d / "imgui.ini") {}
    std::vector<fs::path> all() const { return {cfg, state, msa, layout}; }
};

// The saving program: round after round it saves all four files as generation `gen`, and says so
// with one byte on `out` after each round. It ends only when it is killed.
[[noreturn]] void saveForever(const Files& f, int gen, int out) {
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(2);
    if (!m->fdc.loadImage(f.msa.string(), 0)) _exit(2);
    m->psg.regs_[14] = u8(~2);   // drive A selected, side 0
    m->fdc.refreshDriveSide();
    HeadlessImGui ui;
    App a;
    a.layoutFile = f.layout.string();
    // Each save is announced by its letter before it starts; a failed one sends 'F'.
    const auto say = [out](char mark) {
        if (::write(out, &mark, 1) != 1) _exit(3);
    };
    for (;; ++gen) {
        std::string err;
        say('c');
        if (!varko::appconfig::writeConfigAtomic(f.cfg.string(), settingsOf(gen), true, err)) say('F');
        m->bus.write8(0x1000, u8(gen));
        say('s');
        if (!m->saveStateFile(f.state.string())) say('F');
        m->fdc.buffer.assign(512, u8(gen));
        say('m');
        if (m->fdc.writeSectorST(0, 2, 0, 512) != 0) say('F');
        const std::string ini = layoutOf(gen);
        ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
        say('l');
        if (!saveLayoutFile(a)) say('F');
        say('.');
    }
}

// Each file is one whole version: the settings and the layout exactly as some generation wrote
// them, the state one that loads, the disk a complete MSA whose second sector one round wrote.
void expectWhole(const Files& f, const std::vector<u8>& disk) {
    const std::string cfg = slurp(f.cfg);
    const int cfgGen = cfg.rfind("rom=gen", 0) == 0 ? std::atoi(cfg.c_str() + 7) : -1;
    EXPECT_GE(cfgGen, 0) << "settings file of " << cfg.size() << " bytes: " << cfg.substr(0, 300);
    if (cfgGen >= 0) {
        EXPECT_EQ(cfg, settingsText(settingsOf(cfgGen)));
    }

    const std::string layout = slurp(f.layout);
    const int layoutGen = number(layout, "[Window][Gen]\nPos=") - 1;
    EXPECT_GE(layoutGen, 0) << "layout file of " << layout.size() << " bytes";
    if (layoutGen >= 0) {
        EXPECT_EQ(layout, layoutSaved(layoutGen));
    }

    // A whole snapshot carries the CRC-32 of everything after its 26-byte header at offset 22.
    const std::vector<u8> state = bytesOf(f.state);
    ASSERT_GT(state.size(), 26u);
    const u32 stored = u32(state[22]) | u32(state[23]) << 8 | u32(state[24]) << 16 | u32(state[25]) << 24;
    EXPECT_EQ(stateCrc32(state.data() + 26, state.size() - 26), stored) << "state file of " << state.size() << " bytes";

    std::vector<u8> image;
    ASSERT_TRUE(decodeMsa(bytesOf(f.msa), image));
    ASSERT_EQ(image.size(), disk.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, disk.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 512, image.begin() + 1024, [&](u8 b) { return b == image[512]; }));
    EXPECT_TRUE(std::equal(image.begin() + 1024, image.end(), disk.begin() + 1024));
}

// Our temporaries in the folder, per file they belong to.
std::vector<std::string> ourTemporaries(const Files& f) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(f.dir))
        for (const fs::path& target : f.all())
            if (varko::hostfile::isOwnTemporary(e.path().filename().string(), target.filename().string()))
                found.push_back(e.path().filename().string());
    return found;
}

}  // namespace

TEST(FileSaves, KilledAtRandomMomentsEveryFileIsAnOldOrANewWholeVersion) {
    TempRoot t;
    const Files f(t.root);
    const std::vector<u8> disk = noiseDisk();
    std::vector<u8> msa;
    ASSERT_TRUE(encodeMsa(disk, 9, 2, msa));
    spit(f.msa, std::string(msa.begin(), msa.end()));

    std::mt19937 rng(20261216);
    int rounds = 0, kills = 0;
    while (rounds < 100 || kills < 40) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            saveForever(f, rounds, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Let it finish some rounds (its own signal tells), then kill it at a random moment after
        // one of its saves began.
        const int wanted = int(rng() % 3) + 1;
        const char target = "csml"[rng() % 4];
        for (int done = 0; done < wanted;) {
            char mark = 0;
            ASSERT_EQ(::read(pipeFds[0], &mark, 1), 1) << "the saving program ended";
            ASSERT_NE(mark, 'F') << "a save failed";
            if (mark == '.') ++done, ++rounds;
        }
        for (char mark = 0; mark != target;) ASSERT_EQ(::read(pipeFds[0], &mark, 1), 1);
        ::usleep(useconds_t(rng() % 2000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(pipeFds[0]);
        ++kills;
        expectWhole(f, disk);
        // What one killed save left is one temporary per file at the most: the next start or
        // save removes it.
        EXPECT_LE(ourTemporaries(f).size(), f.all().size());
        if (testing::Test::HasFailure()) break;
    }
    for (const fs::path& p : f.all()) varko::hostfile::removeStaleTemporaries(p.string());
    EXPECT_EQ(ourTemporaries(f), std::vector<std::string>{});
}

// Each file the program rewrites, kept in a folder of dotfiles through a link: the save replaces
// the file the link names, and the link stays a link to it.
TEST(FileSaves, ALinkedFileKeepsItsLinkAndItsTargetTakesEachSave) {
    TempRoot t;
    const fs::path home = t.root / "home", dot = t.root / "dotfiles";
    fs::create_directories(home / "profiles");
    fs::create_directories(dot);
    const std::vector<u8> disk = noiseDisk();
    std::vector<u8> msa;
    ASSERT_TRUE(encodeMsa(disk, 9, 2, msa));
    const char* const names[] = {"varko.cfg", "varko.state", "imgui.ini", "fav.cfg", "game.msa", "game.stx.wd1772"};
    for (const char* name : names) {
        const bool profile = std::string(name) == "fav.cfg";
        spit(dot / name, std::string(name) == "game.msa" ? std::string(msa.begin(), msa.end()) : "old");
        fs::create_symlink(fs::path(profile ? "../../dotfiles" : "../dotfiles") / name,
                           (profile ? home / "profiles" : home) / name);
    }
    const std::string layout = layoutSaved(3);

    std::string err;
    ASSERT_TRUE(varko::appconfig::writeConfigAtomic((home / "varko.cfg").string(), settingsOf(3), true, err))
        << err;
    ASSERT_TRUE(varko::appconfig::saveProfile((home / "profiles").string(), "fav", settingsOf(4), err)) << err;
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    ASSERT_TRUE(m->saveStateFile((home / "varko.state").string()));
    ASSERT_TRUE(m->fdc.loadImage((home / "game.msa").string(), 0));
    m->psg.regs_[14] = u8(~2);   // drive A selected, side 0
    m->fdc.refreshDriveSide();
    m->fdc.buffer.assign(512, u8(0x5A));
    ASSERT_EQ(m->fdc.writeSectorST(0, 2, 0, 512), 0);
    {
        HeadlessImGui ui;
        App a;
        a.layoutFile = (home / "imgui.ini").string();
        const std::string ini = layoutOf(3);
        ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
        ASSERT_TRUE(saveLayoutFile(a));
    }
    StxImage stx;
    stx.saveTracks.push_back({0, 1, {1, 2, 3, 4}});
    ASSERT_TRUE(stx.saveWd1772((home / "game.stx.wd1772").string()));

    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path link = (std::string(name) == "fav.cfg" ? home / "profiles" : home) / name;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::canonical(link), fs::canonical(dot / name));
    }
    std::ostringstream profile;
    varko::appconfig::writeConfigKeys(profile, settingsOf(4), false);
    EXPECT_EQ(slurp(dot / "varko.cfg"), settingsText(settingsOf(3)));
    EXPECT_EQ(slurp(dot / "fav.cfg"), profile.str());
    EXPECT_EQ(slurp(dot / "imgui.ini"), layout);
    const std::vector<u8> wd1772 = stx.buildWd1772();
    EXPECT_EQ(bytesOf(dot / "game.stx.wd1772"), wd1772);
    EXPECT_TRUE(m->loadStateFile((dot / "varko.state").string()));
    std::vector<u8> image;
    ASSERT_TRUE(decodeMsa(bytesOf(dot / "game.msa"), image));
    ASSERT_EQ(image.size(), disk.size());
    EXPECT_TRUE(std::all_of(image.begin() + 512, image.begin() + 1024, [](u8 b) { return b == 0x5A; }));
    for (const auto& e : fs::recursive_directory_iterator(t.root))
        EXPECT_EQ(e.path().filename().string().find(".varko~"), std::string::npos) << e.path();
}

// The settings, the layout and the state kept through links to a FIFO (as one throws a program's
// files away with a link to /dev/null): each save is refused and says so, and the FIFO stays.
TEST(FileSaves, ALinkToAFifoIsRefusedAndTheFifoStays) {
    TempRoot t;
    const fs::path fifo = t.root / "sink";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const char* name : {"varko.cfg", "imgui.ini", "varko.state"}) fs::create_symlink("sink", t.root / name);

    std::string err;
    EXPECT_FALSE(varko::appconfig::writeConfigAtomic((t.root / "varko.cfg").string(), settingsOf(1), true, err));
    EXPECT_EQ(err, (t.root / "varko.cfg").string() + " is not a regular file — settings kept in memory");
    {
        HeadlessImGui ui;
        App a;
        a.layoutFile = (t.root / "imgui.ini").string();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(saveLayoutFile(a));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[main] layout NOT saved (" + a.layoutFile + "): not a regular file — previous file kept\n");
    }
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    EXPECT_FALSE(m->saveStateFile((t.root / "varko.state").string()));

    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"imgui.ini", "sink", "varko.cfg", "varko.state"}));
}

// A disk that fills up during the save: the old layout stays whole, and the console says so
// once however often the save is tried.
TEST(LayoutFile, AFullDiskKeepsTheOldLayoutAndSaysSoOnce) {
    TempRoot t;
    const fs::path folder = t.root / "small";
    fs::create_directories(folder);
    // A small file system of its own when the test may mount one, else a file-size limit.
    const bool mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=32k") == 0;
    const std::string old = layoutSaved(1);
    spit(folder / "imgui.ini", old);
    std::unique_ptr<FileSizeLimit> limit;
    if (mounted) {
        std::ofstream fill(folder / "filler", std::ios::binary);
        const std::string block(512, 'x');
        while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {}
    } else {
        limit = std::make_unique<FileSizeLimit>(1024);
        ASSERT_TRUE(limit->active);
    }

    HeadlessImGui ui;
    App a;
    a.layoutFile = (folder / "imgui.ini").string();
    const std::string ini = layoutOf(2);
    ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    testing::internal::CaptureStderr();
    const bool first = saveLayoutFile(a), second = saveLayoutFile(a);
    const std::string log = testing::internal::GetCapturedStderr();
    limit.reset();
    const std::string after = slurp(folder / "imgui.ini");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    if (mounted) ::umount(folder.c_str());

    EXPECT_FALSE(first || second);
    EXPECT_EQ(after, old);
    const std::string line = "[main] layout NOT saved (" + a.layoutFile + "): ";
    EXPECT_EQ(log.find(line), 0u) << log;
    EXPECT_EQ(log.find(line, 1), std::string::npos) << log;
    for (const std::string& n : names) EXPECT_FALSE(varko::hostfile::isOwnTemporary(n, "imgui.ini")) << n;
}

// A settings folder that cannot be made takes the layout with it: the console says once where the
// layout was to go, why, and that it will not be kept; with no layout file there, none is "kept".
TEST(LayoutFile, AFolderThatCannotBeMadeSaysTheLayoutIsNotKept) {
    const std::string unmakeable = unmakeableFolder("varko-layout");
    if (unmakeable.empty()) GTEST_SKIP() << "a folder under /sys could be made here";
    ASSERT_NE(::mkdir(unmakeable.c_str(), 0700), 0);
    const std::string cause = std::strerror(errno);
    HeadlessImGui ui;
    App a;
    a.layoutFile = unmakeable + "/varko/imgui.ini";
    const std::string ini = layoutOf(2);
    ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    testing::internal::CaptureStderr();
    const bool first = saveLayoutFile(a);
    // The window says it too, in red, with what to do; a save that fails again says nothing more.
    EXPECT_EQ(a.statusText, "Window layout NOT saved: the folder " + unmakeable + "/varko cannot be made (" + cause +
                                ") \xE2\x80\x94 make /sys writable");
    EXPECT_TRUE(a.statusFailed);
    a.statusText.clear();
    const bool second = saveLayoutFile(a);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first || second);
    EXPECT_EQ(a.statusText, "");
    EXPECT_EQ(log, "[main] layout NOT saved (" + a.layoutFile + "): its folder could not be made: " + cause +
                       " \xE2\x80\x94 the window layout will not be kept this session\n");
}

// The settings are saved at every change; a file the user made read-only stays as it is, and the
// console says so once.
TEST(SaveConfig, AReadOnlySettingsFileIsKeptAndSaidOnce) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        TempRoot t;
        fs::create_directories(t.root / "bin");
        fs::create_directories(t.root / "home");
        spit(t.root / "varko.cfg", "rom=mine.img\n");
        fs::permissions(t.root / "varko.cfg", fs::perms(0444));
        EXPECT_EQ(runTestInChild("SaveConfig.AReadOnlySettingsFileIsKeptAndSaidOnce",
                                 {{"HOME", (t.root / "home").string()},
                                  {"XDG_CONFIG_HOME", (t.root / "home").string()},
                                  {"VARKO_TEST_ROOT", t.root.string()}}),
                  0);
        EXPECT_EQ(slurp(t.root / "varko.cfg"), "rom=mine.img\n");
        EXPECT_EQ(fs::status(t.root / "varko.cfg").permissions(), fs::perms(0444));
        return;
    }
    App a;
    a.programDir = std::string(std::getenv("VARKO_TEST_ROOT")) + "/bin";
    a.config.rom = "other.img";
    testing::internal::CaptureStderr();
    saveConfig(a, a.programDir, a.config, nullptr, false);
    // The window says so in red, with what to do, once: the saves that fail again say nothing more.
    const std::string file = varko::appconfig::cfgPath(a.programDir);
    EXPECT_EQ(a.statusText, "Settings NOT saved: " + file + " is read-only — make it writable");
    EXPECT_TRUE(a.statusFailed);
    a.statusText.clear();
    for (int i = 0; i < 2; ++i) saveConfig(a, a.programDir, a.config, nullptr, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.statusText, "");
    EXPECT_EQ(log, "[cfg] " + file + " is read-only — settings kept in memory — configuration NOT saved\n");
    EXPECT_EQ(a.config.rom, "other.img");
}

// A user with no settings file of their own and a settings folder that cannot be made: with no
// file read the save says why the folder could not be made; with the settings read from the
// varko.cfg of the folder the program started in, they go back into that file, wherever the
// program has gone since, and into no new file once it is gone.
TEST(SaveConfig, SettingsReadFromTheStartFoldersFileAreSavedBackIntoIt) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        const std::string unmakeable = unmakeableFolder("varko-settings");
        if (unmakeable.empty()) GTEST_SKIP() << "a folder under /sys could be made here";
        TempRoot t;
        fs::create_directories(t.root / "start");
        fs::create_directories(t.root / "elsewhere");
        EXPECT_EQ(runTestInChild("SaveConfig.SettingsReadFromTheStartFoldersFileAreSavedBackIntoIt",
                                 {{"HOME", unmakeable}, {"XDG_CONFIG_HOME", unmakeable},
                                  {"VARKO_TEST_ROOT", t.root.string()}}),
                  0);
        return;
    }
    const fs::path root = std::getenv("VARKO_TEST_ROOT");
    const std::string unmakeable = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(::mkdir(unmakeable.c_str(), 0700), 0);
    const std::string cause = std::strerror(errno);
    App a;
    a.programDir = unmakeable + "/bin";
    const std::string own = varko::appconfig::cfgPath(a.programDir);
    ASSERT_EQ(own, unmakeable + "/varko/varko.cfg");
    ASSERT_EQ(::chdir((root / "start").c_str()), 0);
    const auto save = [&] {
        testing::internal::CaptureStderr();
        saveConfig(a, a.programDir, a.config, nullptr, false);
        return testing::internal::GetCapturedStderr();
    };
    std::string notes;
    a.config = varko::appconfig::loadConfig(a.programDir, &notes, &a.settingsFrom);
    EXPECT_EQ(save(), "[cfg] cannot write (" + own + "): its folder could not be made: " + cause +
                          " — configuration NOT saved\n");
    EXPECT_TRUE(fs::is_empty(root / "start"));
    const std::string folderText =
        "the folder " + unmakeable + "/varko cannot be made (" + cause + ") — make /sys writable";
    EXPECT_EQ(a.statusText, "Settings NOT saved: " + folderText);
    {
        // The layout beside the settings fails for the same cause: the window has said it already.
        HeadlessImGui ui;
        a.layoutFile = unmakeable + "/varko/imgui.ini";
        a.statusText.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(saveLayoutFile(a));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.statusText, "");
    }

    spit(root / "start/varko.cfg", "rom=mine.img\n");
    a.config = varko::appconfig::loadConfig(a.programDir, &notes, &a.settingsFrom);
    ASSERT_EQ(a.config.rom, "mine.img");
    ASSERT_EQ(::chdir((root / "elsewhere").c_str()), 0);
    a.config.rom = "other.img";
    EXPECT_EQ(save(), "");
    EXPECT_EQ(slurp(root / "start/varko.cfg"), settingsText(a.config));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "start"), fs::directory_iterator()), 1);

    fs::remove(root / "start/varko.cfg");
    a.config.rom = "third.img";
    EXPECT_EQ(save(), "[cfg] " + (root / "start/varko.cfg").string() +
                          " is gone — settings kept in memory — configuration NOT saved\n");
    EXPECT_EQ(a.statusText, "Settings NOT saved: " + (root / "start/varko.cfg").string() +
                                " is gone — make it again (an empty file will do) to keep them");
    EXPECT_TRUE(fs::is_empty(root / "start"));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// Under a file-size limit the save at start fails as on a full disk: the program goes on and says
// so, the old file stays whole and no temporary is left.
TEST(SaveConfig, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        TempRoot t;
        fs::create_directories(t.root / "bin");
        fs::create_directories(t.root / "home");
        spit(t.root / "varko.cfg", "rom=mine.img\n");
        EXPECT_EQ(runTestInChild("SaveConfig.AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram",
                                 {{"HOME", (t.root / "home").string()},
                                  {"XDG_CONFIG_HOME", (t.root / "home").string()},
                                  {"VARKO_TEST_ROOT", t.root.string()}}),
                  0);
        EXPECT_EQ(slurp(t.root / "varko.cfg"), "rom=mine.img\n");
        for (const auto& e : fs::directory_iterator(t.root))
            EXPECT_FALSE(varko::hostfile::isOwnTemporary(e.path().filename().string(), "varko.cfg")) << e.path();
        return;
    }
    // As the program starts: the signal's default action, then what main does about it.
    std::signal(SIGXFSZ, SIG_DFL);
    ignoreFileSizeSignal();
    struct rlimit lim {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lim), 0);
    lim.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    App a;
    a.programDir = std::string(std::getenv("VARKO_TEST_ROOT")) + "/bin";
    a.config = settingsOf(1);   // some 60 KB
    testing::internal::CaptureStderr();
    saveConfig(a, a.programDir, a.config, nullptr, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[cfg] incomplete write (" + varko::appconfig::cfgPath(a.programDir) + "): " +
                       std::strerror(EFBIG) + " — previous file kept — configuration NOT saved\n");
}
