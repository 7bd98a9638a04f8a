// The configuration window's page logic without a window: presets, pending hardware, the TOS list,
// the mixer, the network page's adapter rows and the controls that fit a narrow page.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "tests/HeadlessImGui.h"
#include "ui/ConfigPages.h"
#include "ui/ConfigWindow.h"

namespace fs = std::filesystem;
using namespace varko::ui;

namespace {

struct TempDir {
    fs::path root;
    explicit TempDir(const char* tag) : root(fs::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempDir() { fs::remove_all(root); }
    void touch(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
};

}  // namespace

TEST(ConfigPages, PresetPicksTheFirstInstalledTosAndSaysWhenItFallsBack) {
    TempDir d("varko-presets-");
    const std::string roms = d.root.string(), inUse = "/cmdline/etos192us.img";
    const Preset& st = kProfils[0];
    PresetTos from = PresetTos::Original;
    // Nothing installed: the TOS in use is kept, never a name of a file that is not there.
    EXPECT_EQ(presetRom(st, roms, inUse, &from), inUse);
    EXPECT_EQ(from, PresetTos::InUse);
    EXPECT_EQ(presetRom(st, (d.root / "missing").string(), inUse, &from), inUse);
    d.touch("etos192us.img");
    EXPECT_EQ(presetRom(st, roms, inUse, &from), "roms/etos192us.img");
    EXPECT_EQ(from, PresetTos::EmuTos);
    d.touch("etos192fr.img");
    EXPECT_EQ(presetRom(st, roms, inUse, &from), "roms/etos192fr.img");
    d.touch("tos102uk.img");
    EXPECT_EQ(presetRom(st, roms, inUse, &from), "roms/tos102uk.img");
    EXPECT_EQ(from, PresetTos::Original);
}

// The tooltip over a preset says where its TOS comes from: the last button (Mega STE) hovered
// with each kind of folder, its text caught from the pass that draws it.
TEST(ConfigPages, PresetTooltipSaysWhichTosItTakes) {
    TempDir d("varko-preset-tips-");
    varko::appconfig::Config cfg;
    cfg.rom = "/cmdline/etos192us.img";
    HeadlessImGui context;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    static std::string caught;
    ImGui::GetPlatformIO().Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) { caught += text; };
    const auto tooltip = [&](const std::string& roms) {
        ConfigUi ui;
        ui.cfg = &cfg;
        ui.romsDir = roms;
        loadPendingHardware(ui, cfg);
        ImVec2 button;
        std::string text;
        for (int pass = 0; pass < 3; ++pass) {
            ImGui::GetIO().MousePos = button;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 100));
            ImGui::Begin("presets");
            // The tooltip's own window ends the log and hands what it caught to the clipboard.
            caught.clear();
            ImGui::LogToClipboard();
            pages::drawPresets(ui);
            button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                            (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            ImGui::LogFinish();
            text = caught;
            ImGui::End();
            ImGui::Render();
        }
        return text;
    };
    EXPECT_NE(tooltip(d.root.string()).find("megaste, 4m, /cmdline/etos192us.img\n(none of its TOS images installed - "
                                            "keeping the TOS in use)"),
              std::string::npos);
    d.touch("etos256us.img");
    EXPECT_NE(
        tooltip(d.root.string()).find("megaste, 4m, roms/etos256us.img\n(original TOS not installed - using EmuTOS)"),
        std::string::npos);
    d.touch("tos206fr.img");
    const std::string original = tooltip(d.root.string());
    EXPECT_NE(original.find("megaste, 4m, roms/tos206fr.img"), std::string::npos) << original;
    EXPECT_EQ(original.find("installed"), std::string::npos) << original;
}

TEST(ConfigPages, PresetsAndPendingHardwareCompareTosByFileName) {
    varko::appconfig::Config cfg;
    cfg.machine = "st", cfg.mem = "512k", cfg.rom = "/elsewhere/tos102uk.img", cfg.fpu = false;
    ConfigUi ui;
    loadPendingHardware(ui, cfg);
    EXPECT_TRUE(ui.pendingLoaded);
    EXPECT_EQ(pendingHardwareCount(ui, cfg), 0);
    // The live values match the first preset whatever folder the TOS came from.
    EXPECT_TRUE(presetCurrent(kProfils[0], "roms/tos102uk.img", ui));
    EXPECT_FALSE(presetCurrent(kProfils[1], "roms/tos162uk.img", ui));
    ui.pendingFpu = true;
    choosePreset(kProfils[2], "roms/etos256us.img", ui);
    EXPECT_FALSE(ui.pendingFpu);
    EXPECT_EQ(ui.pendingMachine, "megaste");
    EXPECT_EQ(pendingHardwareCount(ui, cfg), 3);   // machine, RAM, TOS
    ui.pendingFpu = true;
    ui.pendingMachine = "ste";   // the FPU box is disabled but still counts
    EXPECT_EQ(pendingHardwareCount(ui, cfg), 4);
    // Loading again keeps the edits until "Cancel" clears the flag.
    loadPendingHardware(ui, cfg);
    EXPECT_EQ(ui.pendingMachine, "ste");
    ui.pendingLoaded = false;
    loadPendingHardware(ui, cfg);
    EXPECT_EQ(pendingHardwareCount(ui, cfg), 0);
}

TEST(ConfigPages, TosListKeepsImagesByExtensionAndTellsNtscFromItsName) {
    struct {
        const char* name;
        bool ntsc;
    } const cases[] = {{"etos192us.img", true}, {"tos102uk.img", false}, {"etos192US.img", false},
                       {"us.img", false},       {"xus", true},           {"s.img", false}};
    for (const auto& c : cases) EXPECT_EQ(romIsNtsc(c.name), c.ntsc) << c.name;

    TempDir d("varko-tos-");
    for (const char* f : {"TOS.IMG", "b.rom", "a.img", "tos.img.bak", "notes.txt"}) d.touch(f);
    fs::create_directories(d.root / "sub.img");
    const auto list = listTosImages(d.root.string());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(fileNameOf(list[0]), "a.img");
    EXPECT_EQ(fileNameOf(list[1]), "b.rom");
    EXPECT_EQ(fileNameOf(list[2]), "TOS.IMG");
    EXPECT_EQ(list[0], (d.root / "a.img").string());
    EXPECT_TRUE(listTosImages((d.root / "missing").string()).empty());
}

TEST(ConfigPages, MixerSlidersAndReset) {
    EXPECT_EQ(sliderPosition(1.0f), 100);
    EXPECT_EQ(sliderPosition(0.005f), 1);
    EXPECT_EQ(sliderPosition(2.0f), 200);
    ConfigUi ui;
    ui.mixDma = 0.2f, ui.mixDac = 1.7f;
    resetMixer(ui);
    EXPECT_EQ(ui.mixDma, 1.0f);
    EXPECT_EQ(ui.mixDac, 1.0f);
    EXPECT_TRUE(ui.mixChanged && ui.mixSave);
}

// The mixer's six sliders stand in one column with each label beside its slider, in a page wide
// enough for the longest label and in one that wraps the longer labels alike.
TEST(ConfigPages, MixerLabelsStandBesideTheirSliders) {
    HeadlessImGui ui;
    const char* const labels[] = {"YM2149", "DMA sound", "Floppy drive", "Roland MT-32", "Built-in GM", "Pro Sound DAC"};
    for (const float width : {290.0f, 340.0f, 600.0f}) {
        SCOPED_TRACE(width);
        ConfigUi cfg;
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 800));
            ImGui::Begin("sound");
            ImGui::LogToBuffer();
            pages::soundPage(cfg);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
            ImGui::Render();
        }
        // The log puts what shares a line on one line: a label's first words share the line of
        // its slider's value.
        const std::size_t mixer = text.find("Mixer (");
        for (const char* label : labels) {
            const std::size_t at = text.find(label, mixer);
            ASSERT_NE(at, std::string::npos) << label << "\n" << text;
            const std::size_t start = text.rfind('\n', at) + 1, end = text.find('\n', at);
            EXPECT_NE(text.substr(start, end - start).find(" %"), std::string::npos) << label << "\n" << text;
        }
    }
}

// In a window narrower than a check box's label the label wraps and a click on its last line
// toggles the box, except while disabled; a slider's label that leaves it too little room goes
// above it; a button that does not fit beside the last one goes on the next line. Wide, all
// stand as usual: one line each.
TEST(ConfigPages, ControlsFitANarrowWindow) {
    HeadlessImGui ui;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    constexpr const char* kLong = "Populate the MC68881 FPU socket";
    for (const float width : {140.0f, 500.0f}) {
        bool on = false, disabled = false;
        float checkHeight = 0, sliderTop = 0, labelTop = 0, loadTop = 0, saveTop = 0;
        std::string sliderLabel;
        ImVec2 lastLine;
        auto pass = [&](ImVec2 mouse, bool down) {
            ImGui::GetIO().MousePos = mouse;
            ImGui::GetIO().MouseDown[0] = down;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 400));
            ImGui::Begin("narrow");
            ImGui::BeginDisabled(disabled);
            wrappedCheckbox(kLong, &on);
            ImGui::EndDisabled();
            checkHeight = ImGui::GetItemRectSize().y;
            lastLine = ImVec2(ImGui::GetItemRectMin().x + 4, ImGui::GetItemRectMax().y - 4);
            labelTop = ImGui::GetCursorScreenPos().y;
            float v = 0;
            sliderLabel = labelBeside("Phosphor gamma", 220.0f);
            ImGui::SliderFloat(sliderLabel.c_str(), &v, 0, 1);
            sliderTop = ImGui::GetItemRectMin().y;
            ImGui::Button("Save state (F5)");
            saveTop = ImGui::GetItemRectMin().y;
            sameLineIfFits(buttonWidth("Load (F7)"));
            ImGui::Button("Load (F7)");
            loadTop = ImGui::GetItemRectMin().y;
            ImGui::End();
            ImGui::Render();
        };
        pass(ImVec2(-1, -1), false);
        const bool narrow = width < 200;
        EXPECT_EQ(checkHeight > 1.5f * ImGui::GetFrameHeight(), narrow) << width;
        EXPECT_EQ(sliderLabel, narrow ? "##Phosphor gamma" : "Phosphor gamma");
        EXPECT_EQ(sliderTop > labelTop + 1, narrow) << width;
        EXPECT_EQ(loadTop > saveTop + 1, narrow) << width;
        for (const bool off : {false, true}) {
            disabled = off;
            on = false;
            pass(lastLine, false);
            pass(lastLine, true);
            pass(lastLine, false);
            EXPECT_EQ(on, !off) << width << (off ? " disabled" : "");
        }
    }
}

TEST(ConfigPages, NetworkAdapterRowsFollowThePort) {
    struct {
        bool ether, usbee, cart;
        AdapterForm form;
    } const cases[] = {
        {false, false, false, AdapterForm::Both},
        {false, false, true, AdapterForm::PortTaken},
        {true, false, true, AdapterForm::Both},   // the EtherNEC can still be switched off
        {false, true, true, AdapterForm::NetUsbeeOn},
        {true, true, false, AdapterForm::NetUsbeeOn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adapterForm(c.ether, c.usbee, c.cart), c.form) << c.ether << c.usbee << c.cart;
}

TEST(ConfigPages, MidiRowsMergePresentAndConfiguredDevices) {
    using varko::midi::Endpoint;
    using varko::midi::Wanted;
    const std::vector<Endpoint> present = {{"UM-ONE", "u1"}, {"Circuit Tracks", ""}, {"UM-ONE", "u2"}};
    // By unique id first: "u2" takes the second UM-ONE; the nameless-id entry takes the first free
    // one of its name; an absent device stays, unticked by nobody.
    const std::vector<Wanted> wanted = {{"UM-ONE", "u2"}, {"UM-ONE", ""}, {"SC-55", "x"}};
    const auto rows = buildDevRows(present, wanted);
    ASSERT_EQ(rows.size(), 4u);
    struct {
        const char* label;
        bool present;
        int cfgIndex;
    } const want[] = {{"UM-ONE #1", true, 1}, {"Circuit Tracks", true, -1}, {"UM-ONE #2", true, 0}, {"SC-55", false, 2}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, want[i].label) << i;
        EXPECT_EQ(rows[i].present, want[i].present) << i;
        EXPECT_EQ(rows[i].cfgIndex, want[i].cfgIndex) << i;
    }
    EXPECT_EQ(rows[2].uid, "u2");
    EXPECT_EQ(kCircuitTracksMask, (1 << 0) | (1 << 1) | (1 << 2) | (1 << 3) | (1 << 9));
}

namespace {
struct JoyRig {
    std::map<std::string, int8_t> roles;
    bool kbd = false, autoAssign = false, changed = false;
    int kbdPort = 1;
    float deadzone = 0.3f;
    JoystickSettings js;
    JoyRig(std::vector<JoystickSettings::Pad> pads) {
        js.roles = &roles, js.kbdJoystick = &kbd, js.kbdJoyPort = &kbdPort, js.autoAssign = &autoAssign;
        js.deadzone = &deadzone, js.changed = &changed;
        js.pads = std::move(pads);
    }
};
}  // namespace

// The MIDI page's ROM line tells why the MT-32 is off, with every place its folder was looked
// for in: at the configuration window's usual 384 pixels it wraps rather than widening the page.
TEST(ConfigPages, MidiPageRomLineTellsWhyTheMt32IsOffWithinThePage) {
    HeadlessImGui imgui;
    varko::appconfig::Config cfg;
    cfg.mt32Roms = "roms/mt32";
    ConfigUi ui;
    ui.cfg = &cfg;
    const auto page = [&](const std::string& status, float& right) {
        ui.mt32Status = status;
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(384, 2000));
            ImGui::Begin("midi");
            ImGui::LogToBuffer();
            pages::midiPage(ui);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            right = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x;
            ImGui::End();
            ImGui::Render();
        }
        return text;
    };
    const std::string why = "off: no ROM folder: roms/mt32 (looked in roms/mt32, /home/user/varko/build-release/app/roms/mt32, "
                            "/home/user/varko/build-release/app/../roms/mt32, ../roms/mt32, "
                            "/home/user/varko/build-release/app/../../roms/mt32); it takes an MT-32 or CM-32L control ROM "
                            "and PCM ROM";
    float plain = 0, told = 0;
    EXPECT_NE(page("", plain).find("ROMs: roms/mt32  -  (off)"), std::string::npos);
    const std::string text = page(why, told);
    EXPECT_NE(text.find("ROMs: roms/mt32  -  off: no ROM folder"), std::string::npos) << text;
    EXPECT_NE(text.find("control ROM and PCM ROM"), std::string::npos) << text;
    EXPECT_LE(told, plain + 0.5f);
}

TEST(ConfigPages, InputPageAssignsPadsAndMovesTheKeyboardJoystick) {
    // Two automatic pads: the first drives port 1, the second port 0 only in "Auto" mode.
    JoyRig r({{0, "pad A", "g0", -1}, {3, "pad B", "g3", -1}});
    EXPECT_EQ(effectivePorts(r.js), (std::vector<int>{1, -1}));
    r.autoAssign = true;
    EXPECT_EQ(effectivePorts(r.js), (std::vector<int>{1, 0}));
    // Pinned pads take their port first; a pad switched off drives nothing.
    r.js.pads = {{0, "pad A", "g0", 2}, {3, "pad B", "g3", 1}, {5, "pad C", "g5", -1}};
    EXPECT_EQ(effectivePorts(r.js), (std::vector<int>{-1, 1, 0}));

    // A pad pinned to port 0 chosen for port 1 moves there; port 0 falls back to automatic.
    r.js.pads = {{0, "pad A", "g0", 0}, {3, "pad B", "g3", -1}};
    r.roles = {{"g0", 0}};
    choosePort(r.js, 1, PortChoice::Pad, 0);
    EXPECT_EQ(r.roles, (std::map<std::string, int8_t>{{"g0", 1}}));
    EXPECT_TRUE(r.changed);

    // The keyboard joystick releases the pads of its port; a pad chosen for the keyboard's port
    // sends the keyboard to the other one.
    r.js.pads = {{0, "pad A", "g0", 1}};
    r.roles = {{"g0", 1}};
    choosePort(r.js, 1, PortChoice::Keyboard);
    EXPECT_TRUE(r.roles.empty());
    EXPECT_TRUE(r.kbd);
    EXPECT_EQ(r.kbdPort, 1);
    r.js.pads = {{0, "pad A", "g0", -1}};
    choosePort(r.js, 1, PortChoice::Pad, 0);
    EXPECT_EQ(r.kbdPort, 0);
    EXPECT_EQ(r.roles["g0"], 1);

    // "Mouse" on port 0 turns automatic assignment off and moves the keyboard away from it.
    r.autoAssign = true;
    r.js.pads.clear();
    choosePort(r.js, 0, PortChoice::Mouse);
    EXPECT_FALSE(r.autoAssign);
    EXPECT_EQ(r.kbdPort, 1);
    choosePort(r.js, 0, PortChoice::Auto);
    EXPECT_TRUE(r.autoAssign);
}

// The Emulation page names the setting behind its Fast FDC box by the settings file's key: the
// program has no --fastfdc option.
TEST(ConfigPages, EmulationPageNamesTheFastFdcSetting) {
    HeadlessImGui imgui;
    ConfigUi ui;
    const std::string text = drawnText([&] { pages::emulationPage(ui); });
    EXPECT_NE(text.find("Same as fastfdc=1 in varko.cfg"), std::string::npos) << text;
    EXPECT_EQ(text.find("--fastfdc"), std::string::npos) << text;
}

// The configuration window where the default layout puts it at 1280 wide (384 pixels): a Profiles
// page long enough to scroll still shows every button and note whole, without sideways
// scrolling.
TEST(ConfigPages, ProfilesPageFitsTheLayoutsWindowOnceItScrolls) {
    TempDir d("varko-profiles-page-");
    for (int i = 0; i < 14; ++i) std::ofstream(d.root / ("profile" + std::to_string(i) + ".cfg")) << "machine=st\n";
    HeadlessImGui imgui;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    varko::appconfig::Config cfg;
    ConfigUi ui;
    ui.cfg = &cfg;
    ui.profilesDir = d.root.string();
    int page = 12;
    bool shown = true, changed = false;
    ConfigWindowHost host;
    host.configPage = &page;
    host.showCfg = &shown;
    host.profilesChanged = &changed;
    const auto pageWindow = [] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("##cfgPage") != std::string::npos) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    for (int pass = 0; pass < 4; ++pass) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(896, 40));
        ImGui::SetWindowSize("\xEF\x80\x93 Configuration", ImVec2(384, 516), ImGuiCond_Always);
        drawConfigWindow(host, ui);
        ImGui::Render();
    }
    const ImGuiWindow* w = pageWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->ScrollMax.y, 0.0f);   // the list is long enough to scroll
    EXPECT_EQ(w->ScrollMax.x, 0.0f) << "the page is " << w->ContentSize.x << " wide in " << w->InnerRect.GetWidth();
}

// With the UltraSatan's second slot holding a partitioned card, the Hard disks page's row of ACSI
// target 0 counts that target's partitions alone: an image without any shows 0, as the status
// line says, not the card's.
TEST(ConfigPages, HardDiskPageCountsThePartitionsOfTargetZeroAlone) {
    TempDir d("varko-hd-page-");
    const auto image = [&](const char* name, int partitions) {
        std::vector<char> sectors(64 * 512, 0);
        if (partitions > 0) {
            sectors[510] = char(0x55), sectors[511] = char(0xAA);
            for (int i = 0; i < partitions; ++i) sectors[size_t(450 + 16 * i)] = 0x06;
        }
        std::ofstream(d.root / name, std::ios::binary).write(sectors.data(), std::streamsize(sectors.size()));
        return (d.root / name).string();
    };
    const std::string plain = image("plain.img", 0), card = image("card.img", 2);
    testing::internal::CaptureStderr();
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    m.attachUltraSatan();
    ASSERT_TRUE(m.mountAcsi(0, plain));
    ASSERT_TRUE(m.mountAcsi(1, card));
    testing::internal::GetCapturedStderr();
    varko::appconfig::Config cfg;
    cfg.ultrasatan = true;
    HeadlessImGui imgui;
    ConfigUi ui;
    ui.cfg = &cfg;
    ui.machine = &m;
    ui.hdDir = (d.root / "hd").string();
    ui.acsiPath = plain;
    ui.sdPath = card;
    const std::string text = drawnText([&] { pages::hardDiskPage(ui); });
    EXPECT_NE(text.find("mounted: plain.img \xE2\x80\x94 0 partitions"), std::string::npos) << text;
    EXPECT_NE(text.find("slot 2: card.img"), std::string::npos) << text;
}
