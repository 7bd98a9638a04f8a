// The menu bar, toolbar and status bar: what each entry asks of the shell, checked without a window.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/DockLayout.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/NoFontsHere.h"
#include "ui/ConfigWindow.h"
#include "ui/MediaPages.h"

namespace {

struct ChromeRig {
    App a;
    PassRequests rq;
    ChromeRig() {
        a.runFrames = true;   // nothing is written to a settings file
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    }
};

}  // namespace

TEST(Chrome, EachEntryRaisesItsRequestOrFlag) {
    struct Case {
        ChromeItem item;
        const char* what;
        std::function<bool(const App&, const PassRequests&)> done;
    };
    const Case cases[] = {
        {ChromeItem::Reset, "reset", [](auto&, auto& r) { return r.reset && !r.hardReset; }},
        {ChromeItem::ToolReset, "reset", [](auto&, auto& r) { return r.reset && !r.hardReset; }},
        {ChromeItem::HardReset, "hard reset", [](auto&, auto& r) { return r.hardReset && !r.reset; }},
        {ChromeItem::ToolHardReset, "hard reset", [](auto&, auto& r) { return r.hardReset; }},
        {ChromeItem::Floppies, "floppies", [](auto& a, auto&) { return !a.showFloppy; }},
        {ChromeItem::WinFloppies, "floppies", [](auto& a, auto&) { return !a.showFloppy; }},
        {ChromeItem::ToolFloppies, "floppies", [](auto& a, auto&) { return !a.showFloppy; }},
        {ChromeItem::Configuration, "configuration", [](auto& a, auto&) { return !a.showCfg; }},
        {ChromeItem::ToolConfiguration, "configuration", [](auto& a, auto&) { return !a.showCfg; }},
        {ChromeItem::Profiles, "profiles page", [](auto& a, auto&) { return a.showCfg && a.configPage == 12; }},
        {ChromeItem::KioskMode, "to kiosk", [](auto& a, auto&) { return a.pendingKioskSwitch == 1; }},
        {ChromeItem::ToolKiosk, "to kiosk", [](auto& a, auto&) { return a.pendingKioskSwitch == 1; }},
        {ChromeItem::ColorMonitor, "colour", [](auto&, auto& r) { return r.monitor == 1; }},
        {ChromeItem::MonoMonitor, "mono", [](auto&, auto& r) { return r.monitor == 0; }},
        {ChromeItem::ToolMonitor, "the other monitor", [](auto&, auto& r) { return r.monitor == 0; }},
        {ChromeItem::AutoZoom, "autozoom", [](auto& a, auto&) { return !a.adaptiveZoom && !a.config.autozoom; }},
        {ChromeItem::CrtWindow, "crt window", [](auto& a, auto&) { return a.showCrt; }},
        {ChromeItem::DockedMode, "dock off", [](auto& a, auto&) { return !a.dock && !a.config.dock && !dockingEnabled(); }},
        {ChromeItem::DefaultLayout, "layout", [](auto& a, auto&) { return a.dockResetRequest; }},
        {ChromeItem::WinHex, "hex", [](auto& a, auto&) { return !a.showHex; }},
        {ChromeItem::WinCpu, "cpu", [](auto& a, auto&) { return !a.showCpu; }},
        {ChromeItem::WinJoy, "joystick", [](auto& a, auto&) { return a.showJoy; }},
        {ChromeItem::WinKbd, "keyboard", [](auto& a, auto&) { return a.showKbd; }},
        {ChromeItem::WinDebugger, "debugger", [](auto& a, auto&) { return a.showDebugger; }},
        {ChromeItem::MidiLoopback, "loopback",
         [](auto& a, auto&) { return a.config.midiLoopback && a.machine->midiAcia.loopBack; }},
        {ChromeItem::OpenMachinePage, "page 0", [](auto& a, auto&) { return a.showCfg && a.configPage == 0; }},
        {ChromeItem::OpenMemoryPage, "page 1", [](auto& a, auto&) { return a.showCfg && a.configPage == 1; }},
        {ChromeItem::OpenRomPage, "page 2", [](auto& a, auto&) { return a.showCfg && a.configPage == 2; }},
        {ChromeItem::OpenHardDiskPage, "page 3", [](auto& a, auto&) { return a.showCfg && a.configPage == 3; }},
        {ChromeItem::OpenEmulationPage, "page 11", [](auto& a, auto&) { return a.showCfg && a.configPage == 11; }},
        {ChromeItem::OpenFloppies, "floppies on", [](auto& a, auto&) { return a.showFloppy; }},
    };
    for (const Case& c : cases) {
        ChromeRig r;
        r.a.configPage = 5;
        setDockingEnabled(true);
        chromeAct(r.a, c.item, r.rq);
        EXPECT_TRUE(c.done(r.a, r.rq)) << c.what << " (entry " << int(c.item) << ")";
    }
}

// Mono wins over colour in one pass; the toolbar's button asks for the other type and overrides.
TEST(Chrome, MonitorRequestsOfOnePass) {
    HeadlessImGui ui;
    ChromeRig r;
    chromeAct(r.a, ChromeItem::ColorMonitor, r.rq);
    chromeAct(r.a, ChromeItem::MonoMonitor, r.rq);
    EXPECT_EQ(r.rq.monitor, 0);
    r.a.machine->mfp.colorMonitor = false;
    chromeAct(r.a, ChromeItem::ToolMonitor, r.rq);
    EXPECT_EQ(r.rq.monitor, 1);
    // Docked mode switched on asks for the default layout; "Default layout" is idle while it is off.
    r.a.dock = false;
    chromeAct(r.a, ChromeItem::DefaultLayout, r.rq);
    EXPECT_FALSE(r.a.dockResetRequest);
    chromeAct(r.a, ChromeItem::DockedMode, r.rq);
    EXPECT_TRUE(r.a.dock && r.a.dockResetRequest);
}

TEST(Chrome, MuteRestoresTheVolumeBeforeIt) {
    ChromeRig r;
    r.a.config.volume = 0.3f;
    chromeAct(r.a, ChromeItem::ToolMute, r.rq);
    EXPECT_EQ(r.a.config.volume, 0.0f);
    chromeAct(r.a, ChromeItem::ToolMute, r.rq);
    EXPECT_FLOAT_EQ(r.a.config.volume, 0.3f);
    chromeSetVolumePercent(r.a, 140);
    EXPECT_EQ(r.a.config.volume, 1.0f);
}

// The menu's save and load act at once on the snapshot file above the program's folder.
TEST(Chrome, SaveAndLoadStateReportOnTheStatusLine) {
    ChromeRig r;
    const auto dir = std::filesystem::temp_directory_path() / ("varko-chrome-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    r.a.programDir = (dir / "bin").string();
    chromeAct(r.a, ChromeItem::LoadState, r.rq);
    EXPECT_EQ(r.a.statusText, "No state / failed: no state file yet (F5 saves one)");
    EXPECT_TRUE(r.a.statusFailed);
    chromeAct(r.a, ChromeItem::SaveState, r.rq);
    EXPECT_EQ(r.a.statusText, "\xEF\x83\x87 State saved");
    EXPECT_FALSE(r.a.statusFailed);
    EXPECT_EQ(r.a.statusFrames, statusPasses(r.a.statusText, 120));
    EXPECT_TRUE(std::filesystem::exists(dir / "varko.state"));
    chromeAct(r.a, ChromeItem::LoadState, r.rq);
    EXPECT_EQ(r.a.statusText, "\xEF\x80\x9E State restored");
    std::filesystem::remove_all(dir);
}

TEST(Chrome, StatusBarFieldsNameTheMachineAndItsMedia) {
    ChromeRig r;
    auto& c = r.a.config;
    c.machine = "megaste", c.mem = "2m", c.rom = "roms/etos192us.img";
    auto f = statusBarFields(r.a);
    ASSERT_EQ(f.size(), 8u);
    // The model and the RAM are those the machine runs with, not those the settings ask for.
    EXPECT_EQ(f[0].text, "ST");
    EXPECT_TRUE(f[0].warn);
    EXPECT_EQ(f[1].text, "512 KB");
    // The ROM field names the TOS that is mapped, not the one the settings name.
    EXPECT_EQ(f[2].text, "no TOS");
    EXPECT_EQ(f[4].text, "A: \xE2\x80\x94");
    EXPECT_EQ(f[5].text, "B: \xE2\x80\x94");
    EXPECT_EQ(f[6].text, "C: \xE2\x80\x94");
    EXPECT_EQ(f[7].click, ChromeItem::OpenEmulationPage);
    c.machine = "stfm", c.mem = "16m", c.rom.clear();
    f = statusBarFields(r.a);
    EXPECT_EQ(f[1].text, "512 KB");
    EXPECT_EQ(f[2].text, "no TOS");
    {
        App bare;   // no machine yet: the settings' names
        bare.config.machine = "megaste", bare.config.mem = "2m";
        EXPECT_EQ(statusBarFields(bare)[0].text, "Mega STE");
        EXPECT_EQ(statusBarFields(bare)[1].text, "2 MB");
    }
    // The frame's sync mode says the scan rate; 60 Hz is the one drawn in orange, and its
    // tooltip says why. With no TOS in ROM, none has set it.
    r.a.machine->shifter.frameSyncMode_ = 2;
    f = statusBarFields(r.a);
    EXPECT_EQ(f[3].text, "50 Hz PAL");
    EXPECT_FALSE(f[3].warn);
    EXPECT_EQ(f[3].subject, "Scan rate (no TOS in ROM to set it)");
    r.a.machine->shifter.frameSyncMode_ = 0;
    f = statusBarFields(r.a);
    EXPECT_EQ(f[3].text, "60 Hz NTSC");
    EXPECT_TRUE(f[3].warn);
    EXPECT_EQ(f[3].subject, "Scan rate (no TOS in ROM to set it)\n" + std::string(varko::ui::kSixtyHzNote));
    EXPECT_NE(f[3].subject.find("50 Hz European machines"), std::string::npos);
    // A TOS that loads is named; one that is missing leaves the one before it mapped and named.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varko-chrome-tos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "etos192uk.img", std::ios::binary) << std::string(196608, '\0');
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.a.machine->loadTos((dir / "etos192uk.img").string()));
    c.rom = "roms/tos162uk.img";
    EXPECT_FALSE(r.a.machine->loadTos(c.rom));
    testing::internal::GetCapturedStderr();
    f = statusBarFields(r.a);
    EXPECT_EQ(f[2].text, "etos192uk");
    EXPECT_EQ(f[3].subject, "Scan rate (set by the ROM)\n" + std::string(varko::ui::kSixtyHzNote));
    std::filesystem::remove_all(dir);
    for (const auto& [path, stem] : std::initializer_list<std::pair<const char*, const char*>>{
             {"a/b/tos206.de.img", "tos206.de"}, {".hidden", ".hidden"}, {"noext", "noext"}, {"", ""}})
        EXPECT_EQ(pathStem(path), stem) << path;
}

// A write-protected floppy is marked on the status bar and in the Floppies window for as long as
// it is in the drive, with the reason in the field's tooltip; a writable one is not.
TEST(Chrome, AReadOnlyFloppyIsMarkedForAsLongAsItIsIn) {
    ChromeRig r;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varko-chrome-ro-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        size_t size;
        bool writable;
        const char* why;   // nullptr: no mark
    };
    const Case cases[] = {
        {"plain.st", 737280, true, nullptr},
        {"locked.st", 737280, false, "the file is not writable"},
        {"cut.st", 737280 - 4096, true, "not a floppy's size"},
    };
    HeadlessImGui imgui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / c.name;
        std::ofstream(file, std::ios::binary) << std::string(c.size, '\0');
        if (!c.writable) std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(r.a.machine->mountFloppy(0, file.string()));
        testing::internal::GetCapturedStderr();
        for (int pass = 0; pass < 2; ++pass) {   // the mark stays, pass after pass
            const StatusField f = statusBarFields(r.a)[4];
            EXPECT_EQ(f.text, std::string("A: ") + c.name + (c.why ? " (read-only)" : ""));
            EXPECT_EQ(f.warn, c.why != nullptr);
            EXPECT_EQ(f.subject, c.why ? std::string("Floppy drive A\nRead-only: ") + c.why : "Floppy drive A");
            const Machine& m = *r.a.machine;
            std::string pendingA, pendingB;
            bool ejectA = false, ejectB = false;
            const std::string page = drawnText([&] {
                drawFloppyPage("", m.floppyPath(0), m.floppyPath(1), pendingA, pendingB, ejectA, ejectB,
                               m.floppyReadOnlyWhy(0), m.floppyReadOnlyWhy(1));
            });
            EXPECT_NE(page.find(std::string("A: ") + c.name), std::string::npos) << page;
            EXPECT_EQ(page.find("(read-only)") != std::string::npos, c.why != nullptr) << page;
        }
    }
    testing::internal::CaptureStderr();
    r.a.machine->ejectFloppy(0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(statusBarFields(r.a)[4].text, "A: \xE2\x80\x94");
    EXPECT_FALSE(statusBarFields(r.a)[4].warn);
    std::filesystem::remove_all(dir);
}

// A floppy renamed on the host while it is in the drive goes by the name it has now, on the
// status bar and in the Floppies window, whose list marks it as the disk in drive A however the
// list spells its folder; a read-only disk too, whose file the drive holds open only to follow it.
TEST(Chrome, AFloppyRenamedOnTheHostIsShownUnderItsNameNow) {
    ChromeRig r;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varko-chrome-renamed-" + std::to_string(::getpid()));
    HeadlessImGui imgui;
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::filesystem::path was = dir / "game.st", now = dir / "Game (saved).st";
        std::ofstream(was, std::ios::binary) << std::string(737280, '\0');
        if (!writable) std::filesystem::permissions(was, std::filesystem::perms::owner_read);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(r.a.machine->mountFloppy(0, was.string()));
        testing::internal::GetCapturedStderr();
        std::filesystem::rename(was, now);
        EXPECT_EQ(statusBarFields(r.a)[4].text, std::string("A: Game (saved).st") + (writable ? "" : " (read-only)"));
        const Machine& m = *r.a.machine;
        std::string pendingA, pendingB;
        bool ejectA = false, ejectB = false;
        // The list reaches its folder as the drive does, or the program's way (bin/../disks).
        std::filesystem::create_directories(dir / "bin");
        for (const std::filesystem::path& listed : {dir, dir / "bin" / ".."}) {
            SCOPED_TRACE(listed.string());
            const std::string page = drawnText([&] {
                drawFloppyPage(listed.string(), m.floppyPath(0), m.floppyPath(1), pendingA, pendingB, ejectA,
                               ejectB, m.floppyReadOnlyWhy(0), m.floppyReadOnlyWhy(1));
            });
            EXPECT_NE(page.find("A: Game (saved).st"), std::string::npos) << page;
            EXPECT_EQ(page.find("game.st"), std::string::npos) << page;
            EXPECT_NE(page.find("\xE2\x97\x8F" "A [ B ] Game (saved).st"), std::string::npos) << page;
        }
    }
    testing::internal::CaptureStderr();
    r.a.machine->ejectFloppy(0);
    testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(dir);
}

// Without the icon font a label's pictogram takes no room and draws nothing: the menus read as
// their words, and an icon-only toolbar button shows its tooltip's words instead.
TEST(Chrome, WithoutTheIconFontLabelsAreTheirText) {
    const varko_test::NoFontsHere none;
    App a;
    a.programDir = none.programDir;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 860);
    testing::internal::CaptureStderr();
    loadFonts(a);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[main] icon font "), std::string::npos);
    HeadlessImGui::withoutRenderer();
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::CalcTextSize("\xEF\x83\x87").x, 0.0f);
    EXPECT_EQ(ImGui::CalcTextSize("\xEF\x83\x87 Floppies\xE2\x80\xA6").x, ImGui::CalcTextSize(" Floppies\xE2\x80\xA6").x);
    ImGui::Begin("toolbar");
    IconButton("\xEF\x83\x87", "Floppies");
    EXPECT_GT(ImGui::GetItemRectSize().x, ImGui::CalcTextSize("Floppies").x);
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
}

// Without a TOS the notice sends the user to the configuration's ROM / TOS page: it lies over the
// screen's picture, which has nothing to show, and leaves the configuration window in view; a
// notice too wide for the room beside it goes under it.
TEST(Chrome, NoTosNoticeLeavesTheConfigurationWindowInView) {
    for (const std::string& folder : {std::string("/opt/varko/bin"), "/home/someone/" + std::string(90, 'x')}) {
        SCOPED_TRACE(folder.size());
        HeadlessImGui ui(1280, 860);
        ChromeRig r;
        r.a.tosMissing = tosMissingText("roms/etos192us.img", folder);
        ASSERT_TRUE(r.a.machine->romImage().empty());
        setDockingEnabled(true);
        for (int pass = 0; pass < 3; ++pass) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            PassRequests rq;
            drawDesktopChrome(r.a, rq);
            renderDockSpace(r.a, true);
            for (const char* name : {"Atari ST Screen", "\xEF\x80\x93 Configuration"}) {
                ImGui::Begin(name);
                ImGui::End();
            }
            drawStatusLine(r.a);
            ImGui::Render();
        }
        setDockingEnabled(false);
        auto rect = [](const char* name) {
            const ImGuiWindow* w = ImGui::FindWindowByName(name);
            return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
        };
        const ImRect notice = rect("##haltmsg"), cfg = rect("\xEF\x80\x93 Configuration"), screen = rect("Atari ST Screen");
        ASSERT_GT(notice.GetWidth(), 100.0f);
        ASSERT_GT(cfg.GetWidth(), 100.0f);
        ImRect both = notice;
        both.ClipWithFull(cfg);
        EXPECT_TRUE(both.GetWidth() <= 0.0f || both.GetHeight() <= 0.0f) << "the notice lies over the configuration";
        EXPECT_GE(notice.Min.x, 0.0f);
        EXPECT_LE(notice.Max.x, 1280.0f);
        if (folder.size() < 20) {
            EXPECT_GE(notice.Min.y, screen.Min.y);
            EXPECT_LE(notice.Max.x, screen.Max.x);
        }
    }
}
