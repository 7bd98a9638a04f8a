// The configuration window's requests carried out by the main loop on an in-process App: each
// request's effect on the settings and the machine, the media handed to the end of the pass.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/SettingsApply.h"
#include "config/Settings.h"
#include "tests/HeadlessImGui.h"
#include "tests/machine/ChildProcess.h"
#include "tests/sound/FakeMidiBackend.h"
#include "ui/ConfigPages.h"
#include "ui/ConfigWindow.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;
using varko::appconfig::Config;
using varko::ui::choosePreset;
using varko::ui::kProfils;
using varko::ui::loadPendingHardware;
using varko::ui::Preset;
using varko::ui::presetRom;
using varko::ui::PresetTos;

namespace {

struct Rig {
    fs::path root = fs::temp_directory_path() / ("varko-winrq-" + std::to_string(::getpid()));
    App a;
    ConfigUi ui;
    PassRequests rq;
    Rig() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        a.programDir = (root / "bin").string();
        a.runFrames = true;   // no settings file is written
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
        a.audio = std::make_unique<Audio>(a.machine->psg, nullptr, &a.machine->dmaSound);
        a.midiOut = std::make_unique<MidiOutHost>(std::make_shared<FakeMidiBackend>());
        a.midiIn = std::make_unique<MidiInHost>(std::make_shared<FakeMidiBackend>());
        refreshConfigUi(a, ui);
        ui.profilesDir = (root / "profiles").string();
    }
    ~Rig() { fs::remove_all(root); }
    Machine& m() { return *a.machine; }
    void pass() {
        testing::internal::CaptureStderr();
        configRequests(a, ui, rq);
        log = testing::internal::GetCapturedStderr();
    }
    std::string log;
};

// The row of a table of what each setting reaches that names `key`; null, with a failure that
// says what the setting needs, when there is none.
template <class Reach, size_t N>
const Reach* reachOf(const Reach (&rows)[N], std::string_view key, const char* what) {
    for (const Reach& r : rows)
        if (r.key == key) return &r;
    ADD_FAILURE() << what << " needs its row here, with what it reaches";
    return nullptr;
}

}  // namespace

TEST(WindowRequests, EachLiveRequestReachesItsSettingAndIsCleared) {
    struct Case {
        const char* what;
        void (*raise)(ConfigUi&);
        bool (*done)(App&);
    };
    const Case cases[] = {
        {"fast FDC", [](ConfigUi& u) { u.switchFlag(&Config::fastFdc, true); },
         [](App& a) { return a.config.fastFdc && a.machine->fdc.fastFdc; }},
        {"modem", [](ConfigUi& u) { u.switchFlag(&Config::modem, true); }, [](App& a) { return a.config.modem && a.modem != nullptr; }},
        {"EtherNEC", [](ConfigUi& u) { u.switchFlag(&Config::ethernec, true); },
         [](App& a) { return a.config.ethernec && a.machine->ne2000.enabled; }},
        {"loopback", [](ConfigUi& u) { u.switchFlag(&Config::midiLoopback, true); },
         [](App& a) { return a.config.midiLoopback && a.machine->midiAcia.loopBack; }},
        {"printer DAC",
         [](ConfigUi& u) { u.plugPort = PortDevices::Printer, u.plugDevice = PortDevices::ProSound; },
         [](App& a) { return a.config.printer == PortDevices::id(PortDevices::ProSound) && a.machine->psg.dacOn_; }},
        {"kiosk", [](ConfigUi& u) { u.kioskRequest = true; }, [](App& a) { return a.pendingKioskSwitch == 1; }},
        {"volume above full", [](ConfigUi& u) { u.volumeRequest = 1.5f; },
         [](App& a) { return a.audio->volumeTarget_ == 1.0f && a.config.volume == 1.0f; }},
        {"mute, not saved", [](ConfigUi& u) { u.volumeRequest = 0.0f; },
         [](App& a) { return a.audio->volumeTarget_ == 0.0f && a.config.volume == 1.0f; }},
        {"mute, saved", [](ConfigUi& u) { u.volumeRequest = 0.0f, u.saveVolumeRequest = true; },
         [](App& a) { return a.config.volume == 0.0f; }},
        {"mixer", [](ConfigUi& u) { u.mixDac = 1.5f, u.mixYm = 0.5f, u.mixChanged = true; },
         [](App& a) { return a.config.mixDac == 1.5f && a.machine->psg.dacGain_ == 1.5f && a.audio->gainPsg_ == 0.5f; }},
        {"UltraSatan", [](ConfigUi& u) { u.switchFlag(&Config::ultrasatan, true); },
         [](App& a) { return a.config.ultrasatan && a.machine->ultraSatanAttached(); }},
    };
    for (const Case& c : cases) {
        Rig r;
        c.raise(r.ui);
        r.pass();
        EXPECT_TRUE(c.done(r.a)) << c.what;
        EXPECT_TRUE(r.ui.switched.empty());
        EXPECT_EQ(r.ui.plugPort, -1);
        EXPECT_LT(r.ui.volumeRequest, 0.0f);
        EXPECT_FALSE(r.ui.mixChanged || r.ui.kioskRequest);
        r.a.modemApply(false);
    }
}

// A flag the restart applies is stored and asks for the restart; the machine takes it then.
TEST(WindowRequests, AFlagTheRestartAppliesWaitsForIt) {
    Rig r;
    r.ui.switchFlag(&Config::mono, true);
    r.pass();
    EXPECT_TRUE(r.a.config.mono);
    EXPECT_TRUE(r.m().mfp.colorMonitor);
    EXPECT_TRUE(r.rq.applyConfig);
    EXPECT_FALSE(r.rq.hardReset);
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.m().mfp.colorMonitor);
}

// Every key of the settings table says where it takes effect, once; a row names the function that
// applies it unless its step reads it or nothing does; a setting the restart applies sits in a step
// the restart runs; and the window's switch reaches every flag.
TEST(SettingsApplyTable, EveryKeyHasItsRowAndEveryFlagSwitches) {
    using varko::appconfig::Section;
    for (const auto& s : varko::appconfig::settings()) {
        if (s.section == Section::Legacy) continue;
        EXPECT_NE(settingApply(s.key), nullptr) << s.key << " has no row in the apply table";
    }
    for (const SettingApply& row : settingApplies()) {
        const auto keys = varko::appconfig::settings();
        EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                                [&](const auto& s) { return s.key == row.key && s.section != Section::Legacy; }),
                  1)
            << row.key;
        EXPECT_EQ(settingApply(row.key), &row) << row.key << " has two rows";
        EXPECT_TRUE(row.apply || row.when == When::StoredOnly || stepReadsItsSettings(row.step))
            << row.key << " names no function, and its step does not read it: the setting would never reach the machine";
        if (row.when == When::BeforeColdReset) {
            EXPECT_TRUE(row.step == Step::Model || row.step == Step::Media || row.step == Step::BoardSwitches) << row.key;
        }
    }
    Rig r;
    for (const auto& s : varko::appconfig::settings()) {
        const auto* flag = std::get_if<varko::appconfig::FlagValue>(&s.value);
        if (!flag || s.section == Section::Legacy) continue;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(switchSetting(r.a, flag->field, true, r.rq)) << s.key;
        testing::internal::GetCapturedStderr();
    }
    r.a.modemApply(false);
}

// Each flag that takes effect at once, switched on and off from the window, reaches the part of
// the machine or the shell it names: a row with no function, or another key's, leaves it as it was.
TEST(SettingsApplyTable, EachLiveFlagReachesWhatItNames) {
    using varko::appconfig::Section;
    struct Reach {
        std::string_view key;
        bool (*state)(App&);
        bool rigCanTurnOn;   // false: the rig has no such device, and the shell must say the flag is off
    };
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const Reach kReaches[] = {
        {"modem", [](App& a) { return a.modem != nullptr && bool(a.machine->mfp.onSerialTx); }, true},
        {"slirp", [](App& a) { return a.slirp && a.slirp->active(); }, false},
        {"netusbee", [](App& a) { return a.machine->isp1160.enabled; }, true},
        {"ethernec", [](App& a) { return a.machine->bus.ne2000 != nullptr; }, true},
        {"ultrasatan", [](App& a) { return a.machine->ultraSatanAttached(); }, true},
        {"fastfdc", [](App& a) { return a.machine->fdc.fastFdc; }, true},
        {"drivesound", [](App& a) { return a.driveSoundOn; }, true},
        {"autozoom", [](App& a) { return a.adaptiveZoom; }, true},
        {"crt", [](App& a) { return a.crtEnabled; }, true},
        {"midi_loopback", [](App& a) { return a.machine->midiAcia.loopBack; }, true},
        {"midi_out_gm", [](App& a) { return a.gm->isOpen(); }, fs::exists(soundFont)},
        {"midi_out_port", [](App& a) { return a.midiOut->portOpen(); }, true},
        {"midi_out_mt32", [](App& a) { return a.mt32->isOpen(); }, false},
    };
    Rig r;
    auto backend = std::make_shared<FakeMidiBackend>();
    backend->offerPort = true;
    r.a.midiOut = std::make_unique<MidiOutHost>(backend);
    r.a.driveSoundLoaded = true;
    r.a.config.gmSoundfont = soundFont.string();
    for (const auto& s : varko::appconfig::settings()) {
        const auto* flag = std::get_if<varko::appconfig::FlagValue>(&s.value);
        const SettingApply* row = settingApply(s.key);
        if (!flag || s.section == Section::Legacy || !row || row->when != When::Live) continue;
        SCOPED_TRACE(s.key);
        const Reach* reach = reachOf(kReaches, s.key, "a flag that takes effect at once");
        if (!reach) continue;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(switchSetting(r.a, flag->field, true, r.rq));
        EXPECT_EQ(reach->state(r.a), reach->rigCanTurnOn) << "switched on";
        EXPECT_EQ(r.a.config.*flag->field, reach->rigCanTurnOn) << "the setting says what the shell did";
        ASSERT_TRUE(switchSetting(r.a, flag->field, false, r.rq));
        EXPECT_FALSE(reach->state(r.a)) << "switched off";
        testing::internal::GetCapturedStderr();
    }
    r.a.modemApply(false);
}

// Each setting the restart applies through its row's function, changed in the live settings,
// reaches the machine across the restart, and changed back leaves it again: a row with no
// function, or another key's, leaves the machine as it was.
TEST(SettingsApplyTable, EachRestartSettingReachesTheMachineAcrossARestart) {
    struct Reach {
        std::string_view key;
        const char* line;   // the setting changed, as varko.cfg says it
        bool (*state)(App&);
    };
    const Reach kReaches[] = {
        {"mono", "mono=1", [](App& a) { return !a.machine->mfp.colorMonitor; }},
        {"fpu", "fpu=1", [](App& a) { return a.machine->bus.fpu.present; }},
    };
    Rig r;
    r.a.config.machine = "megaste";   // the one board with an FPU socket
    const Config asSet = r.a.config;
    const auto restart = [&r] {
        testing::internal::CaptureStderr();
        r.a.applyConfig();
        testing::internal::GetCapturedStderr();
    };
    for (const SettingApply& row : settingApplies()) {
        if (row.when != When::BeforeColdReset || stepReadsItsSettings(row.step)) continue;
        SCOPED_TRACE(row.key);
        const Reach* reach = reachOf(kReaches, row.key, "a setting the restart applies");
        if (!reach) continue;
        r.a.config = asSet;
        varko::appconfig::parseConfigLine(r.a.config, reach->line);
        restart();
        EXPECT_TRUE(reach->state(r.a)) << "changed, then restarted";
        r.a.config = asSet;
        restart();
        EXPECT_FALSE(reach->state(r.a)) << "changed back, then restarted";
    }
}

TEST(WindowRequests, MediaWaitForTheEndOfThePassAndTheGemdosDriveRefusesBroadFolders) {
    Rig r;
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    r.ui.pendingGemdos = home;
    r.ui.ejectCart = true;
    r.ui.pendingDiskA = (r.root / "missing.st").string();
    r.pass();
    floppyRequests(r.ui, r.rq);
    EXPECT_TRUE(r.ui.pendingGemdos.empty() && r.ui.pendingDiskA.empty());
    EXPECT_FALSE(r.ui.ejectCart);
    EXPECT_EQ(r.rq.gemdos, home);
    EXPECT_TRUE(r.rq.ejectCart);
    r.rq.ejectCart = false;
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.m().gemdosHd.mounted());
    EXPECT_TRUE(r.a.config.gemdos.empty());
    EXPECT_NE(log.find("too broad"), std::string::npos) << log;
    EXPECT_EQ(r.a.statusText, "GEMDOS folder too broad (root / home) \xE2\x80\x94 refused");

    // A folder of its own is served.
    fs::create_directories(r.root / "gem");
    r.ui.pendingGemdos = (r.root / "gem").string();
    r.pass();
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.m().gemdosHd.mounted());
    EXPECT_EQ(r.a.config.gemdos, (r.root / "gem").string());
}

TEST(WindowRequests, MonitorSdAndDriveNoise) {
    Rig r;
    // The same monitor type as the machine has: nothing happens at the end of the pass.
    r.m().mfp.colorMonitor = true;
    r.a.config.mono = true;   // marks a save that must not come
    r.ui.monitorRequest = 1;
    r.pass();
    EXPECT_EQ(r.rq.monitor, 1);
    endOfPassRequests(r.a, r.rq);
    EXPECT_TRUE(r.a.config.mono);
    EXPECT_EQ(r.a.statusText, "");
    // Another monitor restarts the machine, and says so.
    r.ui.monitorRequest = 0;
    r.pass();
    endOfPassRequests(r.a, r.rq);
    EXPECT_FALSE(r.m().mfp.colorMonitor);
    EXPECT_EQ(r.a.statusText, "Monochrome monitor, the machine restarted");

    r.a.config.sd2 = "old.img";
    r.ui.pendingSd = (r.root / "none.img").string();
    r.pass();
    EXPECT_EQ(r.a.config.sd2, "old.img");
    EXPECT_EQ(r.a.statusText, "SD image not found");
    EXPECT_TRUE(r.ui.pendingSd.empty());

    r.a.driveSoundLoaded = true;
    r.a.driveSoundOn = false;
    r.ui.driveSoundOn = true;
    r.pass();
    EXPECT_TRUE(r.a.driveSoundOn && r.a.config.driveSound);
}

TEST(WindowRequests, ApplyAndRestartTakesThePendingHardware) {
    Rig r;
    r.ui.pendingMachine = "megaste", r.ui.pendingMem = "4m", r.ui.pendingFpu = true;
    r.ui.pendingRom = "roms/tos206fr.img";
    r.ui.pendingLoaded = true;
    r.ui.applyRestartRequest = true;
    r.pass();
    EXPECT_EQ(r.a.config.machine, "megaste");
    EXPECT_EQ(r.a.config.mem, "4m");
    EXPECT_TRUE(r.a.config.fpu);
    EXPECT_FALSE(r.a.config.rom.empty());
    EXPECT_TRUE(r.rq.applyConfig);
    EXPECT_FALSE(r.ui.pendingLoaded || r.ui.applyRestartRequest);
    EXPECT_EQ(r.a.statusText, "Machine set-up applied, the machine restarted");
    EXPECT_FALSE(r.a.statusFailed);
}

namespace {
// A 192 KB image with a TOS header, in the rig's folder.
std::string tosFile(const fs::path& dir, const std::string& name) {
    std::string image(196608, '\0');
    const char head[] = "\x60\x2E\x01\x04\x00\xFC\x00\x30\x00\xFC\x00\x00";
    image.replace(0, 12, head, 12);
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << image;
    return (dir / name).string();
}

// The end of the pass the main loop runs after the window's requests, with the console caught.
std::string endOfPass(Rig& r) {
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    return testing::internal::GetCapturedStderr();
}
}  // namespace

// With no roms/ folder and EmuTOS named on the command line, a preset that finds no TOS of its own
// keeps the one in use, and no restart ever makes the settings name a file that is not there.
TEST(WindowRequests, APresetWithoutItsTosKeepsTheTosInUse) {
    Rig r;
    r.a.romsDir = r.ui.romsDir = (r.root / "roms").string();
    const std::string emutos = tosFile(r.root / "cmdline", "etos192us.img");
    r.a.config.rom = emutos;
    r.rq.applyConfig = true;
    endOfPass(r);
    ASSERT_EQ(r.m().tosPath(), emutos);
    loadPendingHardware(r.ui, r.a.config);

    const Preset& ste = kProfils[1];
    PresetTos from = PresetTos::Original;
    choosePreset(ste, presetRom(ste, r.ui.romsDir, r.a.config.rom, &from), r.ui);
    EXPECT_EQ(from, PresetTos::InUse);
    r.ui.applyRestartRequest = true;
    r.pass();
    EXPECT_EQ(r.a.config.machine, "ste");
    EXPECT_EQ(r.a.config.mem, "1m");
    EXPECT_EQ(r.a.config.rom, emutos);
    ASSERT_TRUE(r.rq.applyConfig);
    std::string log = endOfPass(r);
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(r.m().tosPath(), emutos);
    EXPECT_EQ(r.m().bus.ram.size(), 1048576u);

    // A TOS that is not there, however it came to be pending, gives way to the one in use.
    refreshConfigUi(r.a, r.ui);
    loadPendingHardware(r.ui, r.a.config);
    r.ui.pendingRom = "roms/tos162uk.img";
    r.ui.applyRestartRequest = true;
    r.pass();
    EXPECT_EQ(r.a.config.rom, emutos);
    EXPECT_NE(r.log.find("[main] TOS not found: roms/tos162uk.img \xE2\x80\x94 keeping " + emutos), std::string::npos)
        << r.log;
    EXPECT_EQ(r.a.statusText, "TOS not found: roms/tos162uk.img \xE2\x80\x94 keeping " + emutos + ", the machine restarted");
    endOfPass(r);
    EXPECT_EQ(r.m().tosPath(), emutos);

    // One that is there but cannot be loaded leaves the settings on the TOS that runs.
    std::ofstream(r.root / "empty.img", std::ios::binary).flush();
    r.a.config.rom = (r.root / "empty.img").string();
    r.rq.applyConfig = true;
    log = endOfPass(r);
    EXPECT_NE(log.find("the previous ROM stays active"), std::string::npos) << log;
    EXPECT_EQ(r.a.config.rom, emutos);
    EXPECT_EQ(r.m().tosPath(), emutos);
}

// With only etos192us.img in roms/, as the README has it, the "1040 STE" preset restarts the
// machine as an ST: the settings keep the STE asked for, the status bar and the Machine page show
// the ST that runs, and the page says why.
TEST(WindowRequests, AModelTheTosOverridesIsShownAsTheOneThatRuns) {
    const fs::path emutos = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";
    if (!fs::exists(emutos)) GTEST_SKIP() << "no " << emutos;
    Rig r;
    r.a.romsDir = r.ui.romsDir = (r.root / "roms").string();
    fs::create_directories(r.root / "roms");
    fs::copy_file(emutos, r.root / "roms" / "etos192us.img");
    r.a.config.rom = "roms/etos192us.img";
    r.rq.applyConfig = true;
    endOfPass(r);
    ASSERT_EQ(r.m().machineType(), MachineType::St);
    loadPendingHardware(r.ui, r.a.config);
    const Preset& ste = kProfils[1];
    choosePreset(ste, presetRom(ste, r.ui.romsDir, r.a.config.rom), r.ui);
    r.ui.applyRestartRequest = true;
    r.pass();
    const std::string log = endOfPass(r);
    EXPECT_NE(log.find("only runs in ST mode (68000) \xE2\x80\x94 switching ste -> ST"), std::string::npos) << log;
    EXPECT_EQ(r.a.config.machine, "ste");
    EXPECT_EQ(r.m().machineType(), MachineType::St);

    const std::string why = "Runs as an ST, not the STE asked for: TOS 1.04 only runs in ST mode (68000).";
    const auto fields = statusBarFields(r.a);
    EXPECT_EQ(fields[0].text, "ST");
    EXPECT_TRUE(fields[0].warn);
    EXPECT_NE(fields[0].subject.find(why), std::string::npos) << fields[0].subject;
    EXPECT_EQ(fields[1].text, "1 MB");
    refreshConfigUi(r.a, r.ui);
    HeadlessImGui imgui;
    EXPECT_NE(drawnText([&] { varko::ui::pages::machinePage(r.ui); }).find(why), std::string::npos);

    // Asked for an ST, it runs as one and nothing is said.
    r.a.config.machine = "st";
    r.rq.applyConfig = true;
    endOfPass(r);
    EXPECT_EQ(statusBarFields(r.a)[0].subject, "Emulated machine model");
    EXPECT_FALSE(statusBarFields(r.a)[0].warn);
    EXPECT_EQ(drawnText([&] { varko::ui::pages::machinePage(r.ui); }).find("Runs as"), std::string::npos);
}

// A TOS dropped on the window runs at once; "Apply and restart" afterwards keeps it.
TEST(WindowRequests, ATosDroppedOnTheWindowIsTheOneApplyKeeps) {
    Rig r;
    const std::string before = tosFile(r.root / "roms", "tos102uk.img");
    const std::string dropped = tosFile(r.root / "drops", "tos104de.img");
    r.a.config.rom = before;
    r.rq.applyConfig = true;
    endOfPass(r);
    refreshConfigUi(r.a, r.ui);
    loadPendingHardware(r.ui, r.a.config);
    r.ui.pendingMem = "1m";

    r.a.pendingDrops = {dropped};
    handleDrops(r.a, r.rq);
    endOfPass(r);
    ASSERT_EQ(r.m().tosPath(), dropped);
    refreshConfigUi(r.a, r.ui);   // the next pass
    EXPECT_EQ(r.ui.pendingRom, dropped);
    EXPECT_EQ(r.ui.pendingMem, "1m");   // the other pending choices stay
    r.ui.applyRestartRequest = true;
    r.pass();
    EXPECT_EQ(r.a.config.rom, dropped);
    endOfPass(r);
    EXPECT_EQ(r.m().tosPath(), dropped);
    EXPECT_EQ(r.m().bus.ram.size(), 1048576u);
}

TEST(WindowRequests, ProfilesSaveLoadDeleteAndTheKioskFreeze) {
    Rig r;
    r.a.config.machine = "ste";
    r.a.adaptiveZoom = false;
    r.ui.profileToSave = "games";
    r.pass();
    EXPECT_EQ(r.a.statusText, "\xEF\x83\x87 Profile saved: games");
    EXPECT_TRUE(r.a.profilesChanged);
    EXPECT_FALSE(r.a.config.autozoom);   // the App's own settings went into the profile

    r.a.config.machine = "st";
    r.a.adaptiveZoom = true;
    r.a.startedInKiosk = true;
    r.ui.profileToSave = "other";
    r.ui.profileToDelete = "games";
    r.ui.profileToLoad = "games";
    r.pass();
    // Frozen: the writes are dropped, the load is carried out and restarts the machine.
    EXPECT_FALSE(fs::exists(r.root / "profiles" / "other.cfg"));
    EXPECT_TRUE(fs::exists(r.root / "profiles" / "games.cfg"));
    EXPECT_EQ(r.a.config.machine, "ste");
    EXPECT_FALSE(r.a.adaptiveZoom);
    EXPECT_TRUE(r.rq.applyConfig);
    EXPECT_EQ(r.a.statusText, "\xEF\x80\x9E Profile loaded: games, the machine restarted");

    r.a.startedInKiosk = false;
    r.ui.profileToSave = "x";
    r.a.startedInKiosk = true;
    r.pass();
    EXPECT_EQ(r.a.statusText, "Kiosk mode: configuration frozen");
    r.a.startedInKiosk = false;

    r.ui.profileToLoad = "nothing";
    const auto before = r.a.config.machine;
    r.pass();
    EXPECT_EQ(r.a.statusText, "Profile not readable");
    EXPECT_EQ(r.a.config.machine, before);

    r.ui.profileToDelete = "games";
    r.pass();
    EXPECT_EQ(r.a.statusText, "Profile deleted: games");
    EXPECT_FALSE(fs::exists(r.root / "profiles" / "games.cfg"));
    r.ui.profileToDelete = "games";
    r.pass();
    EXPECT_EQ(r.a.statusText, "Delete failed");
}

// What changes the disks or the cartridge port under TOS restarts the machine from cleared RAM at
// the end of the pass, and the status line says it did; the modem and user-mode networking do not,
// nor does a switch its device refused, which changed nothing.
TEST(WindowRequests, HardwareUnderTosRaisesTheHardReset) {
    struct Case {
        const char* what;
        void (*raise)(Rig&);
        bool restarts;
        const char* said;   // the status text after the pass; null: whatever the build's device says
    };
    constexpr const char* kRestarted = ", the machine restarted";
    const Case cases[] = {
        {"UltraSatan on", [](Rig& r) { r.ui.switchFlag(&Config::ultrasatan, true); }, true, "UltraSatan on"},
        {"UltraSatan off", [](Rig& r) { r.ui.switchFlag(&Config::ultrasatan, false); }, true, "UltraSatan off"},
        {"SD image", [](Rig& r) { r.ui.pendingSd = (r.root / "sd.img").string(); }, true, "SD slot 2: sd.img"},
        {"SD image removed", [](Rig& r) { r.ui.ejectSd = true; }, true, "SD slot 2 empty"},
        {"EtherNEC", [](Rig& r) { r.ui.switchFlag(&Config::ethernec, true); }, true, "EtherNEC on"},
        {"NetUSBee", [](Rig& r) { r.ui.switchFlag(&Config::netusbee, true); }, true, "NetUSBee on"},
        {"EtherNEC refused: a cartridge holds the port",
         [](Rig& r) {
             ASSERT_TRUE(r.m().loadCartridge((r.root / "cart.img").string()));
             r.ui.switchFlag(&Config::ethernec, true);
         },
         false, "EtherNEC needs the cartridge port free"},
        {"cartridge out",
         [](Rig& r) {
             ASSERT_TRUE(r.m().loadCartridge((r.root / "cart.img").string()));
             r.ui.ejectCart = true;
         },
         true, "Cartridge out"},
        {"GEMDOS drive unmounted",
         [](Rig& r) {
             fs::create_directories(r.root / "gem");
             ASSERT_TRUE(r.m().gemdosHd.setDirectory((r.root / "gem").string()));
             r.ui.ejectGemdos = true;
         },
         true, "GEMDOS drive C: unmounted"},
        {"ACSI disk out",
         [](Rig& r) {
             r.a.config.acsi = (r.root / "sd.img").string();
             ASSERT_TRUE(r.m().mountAcsi(0, r.a.config.acsi));
             r.ui.ejectAcsi = true;
         },
         true, "ACSI 0: sd.img out"},
        {"unreadable SD image", [](Rig& r) { r.ui.pendingSd = (r.root / "no.img").string(); }, false,
         "SD image not found"},
        {"modem", [](Rig& r) { r.ui.switchFlag(&Config::modem, true); }, false, nullptr},
        {"user-mode networking", [](Rig& r) { r.ui.switchFlag(&Config::slirp, true); }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        std::ofstream(r.root / "sd.img", std::ios::binary) << std::string(512 * 64, '\0');
        std::ofstream(r.root / "cart.img", std::ios::binary) << std::string(1024, '\0');
        r.a.config.ultrasatan = true;
        testing::internal::CaptureStderr();
        c.raise(r);
        testing::internal::GetCapturedStderr();
        r.pass();
        floppyRequests(r.ui, r.rq);
        r.m().bus.write8(0x1000, 0x5A);
        testing::internal::CaptureStderr();
        endOfPassRequests(r.a, r.rq);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.m().bus.read8(0x1000), c.restarts ? 0 : 0x5A);
        if (c.said) {
            EXPECT_EQ(r.a.statusText, c.restarts ? c.said + std::string(kRestarted) : c.said);
            EXPECT_EQ(r.a.statusFailed, !c.restarts);
        }
        r.a.modemApply(false);
    }
}

// A profile saved on a running machine with two disks, other gains, the loop-back cable, the
// printer-port DAC and a MIDI lead, then everything changed: loading it brings back the disks, the
// gains in the mix and the PSG, the cable in the MIDI ACIA, the DAC and the lead.
TEST(WindowRequests, ProfileLoadBringsBackDisksGainsAndLoopback) {
    Rig r;
    for (const char* name : {"a.st", "b.st", "c.st"})
        std::ofstream(r.root / name, std::ios::binary) << std::string(737280, '\0');
    auto& c = r.a.config;
    c.disk = (r.root / "a.st").string(), c.diskB = (r.root / "b.st").string();
    c.mixYm = 0.5f, c.mixDma = 0.25f, c.mixDrive = 0.75f, c.mixGm = 0.125f, c.mixDac = 1.5f;
    c.midiLoopback = true;
    c.printer = PortDevices::id(PortDevices::ProSound), c.midiLeadMs = 80;
    r.ui.profileToSave = "two";
    r.pass();

    c = varko::appconfig::Config{};
    c.disk = (r.root / "c.st").string();
    ASSERT_TRUE(r.m().fdc.loadImage(c.disk, 0));
    r.m().psg.dacGain_ = 1.0f;
    r.a.audio->gainPsg_ = r.a.audio->gainGm_ = 1.0f;
    r.m().midiAcia.loopBack = false;
    r.ui.profileToLoad = "two";
    r.pass();
    EXPECT_EQ(r.a.statusText, "\xEF\x80\x9E Profile loaded: two, the machine restarted");
    EXPECT_TRUE(r.rq.applyConfig);
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.m().fdc.drives[0].path, (r.root / "a.st").string());
    EXPECT_EQ(r.m().fdc.drives[1].path, (r.root / "b.st").string());
    EXPECT_EQ(r.a.audio->gainPsg_, 0.5f);
    EXPECT_EQ(r.a.audio->gainDma_, 0.25f);
    EXPECT_EQ(r.a.audio->gainDrive_, 0.75f);
    EXPECT_EQ(r.a.audio->gainGm_, 0.125f);
    EXPECT_EQ(r.m().psg.dacGain_, 1.5f);
    EXPECT_TRUE(r.m().midiAcia.loopBack);
    EXPECT_TRUE(r.m().psg.dacOn_);
    EXPECT_EQ(r.a.midiOut->leadMs, 80);
    EXPECT_FALSE(r.ui.mixLoaded);

    // A profile whose drive A image is gone keeps the disk in the drive and says so; an empty
    // drive B in it ejects drive B.
    c.disk = (r.root / "gone.st").string(), c.diskB.clear();
    r.ui.profileToSave = "gone";
    r.pass();
    c.disk = (r.root / "a.st").string(), c.diskB = (r.root / "b.st").string();
    r.ui.profileToLoad = "gone";
    r.pass();
    EXPECT_EQ(r.a.statusText, "Profile loaded \xE2\x80\x94 missing floppy: gone.st, the machine restarted");
    EXPECT_EQ(c.disk, (r.root / "a.st").string());
    EXPECT_TRUE(r.rq.ejectB && r.rq.diskA.empty() && r.rq.applyConfig);
    testing::internal::CaptureStderr();
    endOfPassRequests(r.a, r.rq);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.m().fdc.drives[0].path, (r.root / "a.st").string());
    EXPECT_TRUE(r.m().fdc.drives[1].path.empty());
}

// A profile whose TOS is gone loads, restarts on the TOS in use and says in red what it kept; with
// a floppy gone as well both are named. Only a profile taken whole is told in green.
TEST(WindowRequests, AProfileLoadThatKeptSomethingSaysWhat) {
    Rig r;
    const std::string inUse = tosFile(r.root / "roms", "tos102uk.img");
    const std::string gone = tosFile(r.root / "roms", "tos206fr.img");
    std::ofstream(r.root / "a.st", std::ios::binary) << std::string(737280, '\0');
    auto& c = r.a.config;
    c.rom = gone, c.machine = "megaste";
    r.ui.profileToSave = "missing";
    r.pass();
    c.disk = (r.root / "gone.st").string();
    r.ui.profileToSave = "both";
    r.pass();
    fs::remove(gone);
    c.rom = inUse, c.machine = "st", c.disk.clear();
    r.rq.applyConfig = true;
    endOfPass(r);
    ASSERT_EQ(r.m().tosPath(), inUse);

    const std::string keptTos = "TOS not found: " + gone + " \xE2\x80\x94 keeping " + inUse;
    r.ui.profileToLoad = "missing";
    r.pass();
    EXPECT_EQ(r.a.statusText, "Profile loaded \xE2\x80\x94 " + keptTos + ", the machine restarted");
    EXPECT_TRUE(r.a.statusFailed);
    EXPECT_EQ(c.rom, inUse);
    EXPECT_EQ(c.machine, "megaste");
    EXPECT_TRUE(r.rq.applyConfig);
    endOfPass(r);
    EXPECT_EQ(r.m().tosPath(), inUse);

    r.ui.profileToLoad = "both";
    r.pass();
    EXPECT_EQ(r.a.statusText, "Profile loaded \xE2\x80\x94 missing floppy: gone.st; " + keptTos + ", the machine restarted");
    EXPECT_TRUE(r.a.statusFailed);
    endOfPass(r);

    c.rom = inUse;
    r.ui.profileToSave = "whole";
    r.pass();
    r.ui.profileToLoad = "whole";
    r.pass();
    EXPECT_EQ(r.a.statusText, "\xEF\x80\x9E Profile loaded: whole, the machine restarted");
    EXPECT_FALSE(r.a.statusFailed);
}

TEST(WindowRequests, RefreshMirrorsTheLiveState) {
    Rig r;
    r.a.config.mixGm = 0.25f;
    r.a.config.gemdos = "gem";
    r.a.config.acsi.clear();
    r.m().mfp.colorMonitor = false;
    r.ui.mixLoaded = false;
    refreshConfigUi(r.a, r.ui);
    EXPECT_EQ(r.ui.mixGm, 0.25f);
    EXPECT_TRUE(r.ui.mixLoaded);
    EXPECT_FALSE(r.ui.colorMonitor);
    EXPECT_EQ(r.ui.gemdosPath, r.a.resolvePath("gem"));
    EXPECT_TRUE(r.ui.acsiPath.empty());
    EXPECT_EQ(r.ui.machine, r.a.machine.get());
    // The edited gains stay until a profile load clears the flag.
    r.a.config.mixGm = 0.5f;
    refreshConfigUi(r.a, r.ui);
    EXPECT_EQ(r.ui.mixGm, 0.25f);
}

// A folder and an image given by the environment for one run stay out of the settings file, also
// when the image was refused; once the user picks another folder, the pick is what is saved.
TEST(SaveConfig, EnvironmentOverridesStayOutUntilTheUserPicksAnother) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        const fs::path root = fs::temp_directory_path() / ("varko-envsave-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "home");
        // The settings file's place is found once per process: the test runs in a child of its own.
        EXPECT_EQ(runTestInChild("SaveConfig.EnvironmentOverridesStayOutUntilTheUserPicksAnother",
                                 {{"HOME", (root / "home").string()},
                                  {"XDG_CONFIG_HOME", (root / "home").string()},
                                  {"VARKO_TEST_ROOT", root.string()}}),
                  0);
        fs::remove_all(root);
        return;
    }
    App a;
    a.programDir = std::string(std::getenv("VARKO_TEST_ROOT")) + "/bin";
    a.gemdosFromEnv = true, a.gemdosSaved = "mine", a.config.gemdos = a.gemdosEnvLive = "/tmp/elsewhere";
    a.acsiFromEnv = true, a.acsiSaved = "my.img", a.config.acsi = a.acsiEnvLive = "";   // refused at start
    const auto saved = [&a] {
        testing::internal::CaptureStderr();
        saveConfig(a, a.programDir, a.config, nullptr, false);
        testing::internal::GetCapturedStderr();
        std::ifstream f(varko::appconfig::cfgPath(a.programDir));
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    std::string cfg = saved();
    EXPECT_NE(cfg.find("\ngemdos=mine\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nacsi=my.img\n"), std::string::npos) << cfg;
    a.config.gemdos = "picked";
    cfg = saved();
    EXPECT_NE(cfg.find("\ngemdos=picked\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nacsi=my.img\n"), std::string::npos) << cfg;
    a.config.gemdos = "/tmp/elsewhere";   // the user's own choice now, though the same folder
    cfg = saved();
    EXPECT_NE(cfg.find("\ngemdos=/tmp/elsewhere\n"), std::string::npos) << cfg;
}
