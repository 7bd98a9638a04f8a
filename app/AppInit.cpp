// Start-up: program folder, settings, command line, window, machine, media, audio and the UI.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/App.h"
#include "app/DockLayout.h"
#include "app/FontFile.h"
#include "app/FramePacing.h"
#include "app/JoyMap.h"
#include "app/SettingsApply.h"
#include "base/Switches.h"
#include "config/ConfigPath.h"
#include "config/HostFile.h"
#include "storage/FloppyMount.h"

varko::CrtParams crtFromConfig(const varko::appconfig::Config& c) {
    return {c.crtBright, c.crtContrast, c.crtSat,  c.crtHue,     c.crtSharp,  c.crtPersist, c.crtScanlines,
            c.crtBarrel, c.crtMask,     c.crtMaskStr, c.crtLumGain, c.crtCenter, c.crtGamma};
}

namespace {

// The executable's folder: the link the kernel keeps for this process, else argv[0] up to its last "/".
std::string findProgramDir(int argc, char** argv) {
    std::vector<char> buf(260);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) break;
        if (size_t(n) < buf.size()) {
            const std::filesystem::path p = std::filesystem::path(std::string(buf.data(), size_t(n))).lexically_normal();
            if (p.has_parent_path()) return p.parent_path().string();
            break;
        }
        if (buf.size() > 32767) break;
        buf.resize(buf.size() * 2);
    }
    const std::string name = argc > 0 && argv[0] ? argv[0] : "";
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash);
}

// The settings' name of a RAM size the machine runs with.
const char* memName(u64 bytes) {
    switch (bytes) {
    case 262144: return "256k";
    case 1048576: return "1m";
    case 2097152: return "2m";
    case 4194304: return "4m";
    default: return "512k";
    }
}

void onDrop(GLFWwindow* w, int count, const char** paths) {
    App& a = appOf(w);
    for (int i = 0; i < count; ++i)
        if (paths[i]) a.pendingDrops.emplace_back(paths[i]);
}

void onWindowSize(GLFWwindow*, int, int) {
    if (ImGui::GetCurrentContext()) ImGui::MarkIniSettingsDirty();
}

GLFWwindow* makeWindow(App& a) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    if (!a.kiosk) return glfwCreateWindow(1280, 860, "Varko 0.6.1 — Atari ST", nullptr, nullptr);
    int count = 0;
    GLFWmonitor** list = glfwGetMonitors(&count);
    GLFWmonitor* mon = (list && a.kioskMonitor >= 0 && a.kioskMonitor < count) ? list[a.kioskMonitor]
                                                                               : glfwGetPrimaryMonitor();
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    if (const GLFWvidmode* mode = mon ? glfwGetVideoMode(mon) : nullptr) {
        glfwWindowHint(GLFW_RED_BITS, mode->redBits);
        glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
        glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
        glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
        return glfwCreateWindow(mode->width, mode->height, "Varko", mon, nullptr);
    }
    return glfwCreateWindow(1280, 860, "Varko", mon, nullptr);
}

}  // namespace

namespace {

// The icon block U+F000 to U+F8FF, which belongs to the icon font.
constexpr ImWchar kIconFirst = 0xF000, kIconLast = 0xF8FF;

// Without the icon font the icon block still belongs to a source of the font: one whose glyphs
// take no room and show nothing, so that a label reads as its text alone.
bool blankHasGlyph(ImFontAtlas*, ImFontConfig*, ImWchar c) { return c >= kIconFirst && c <= kIconLast; }

bool blankGlyph(ImFontAtlas*, ImFontConfig*, ImFontBaked*, void*, ImWchar c, ImFontGlyph* glyph, float* advance) {
    if (c < kIconFirst || c > kIconLast) return false;
    if (advance) *advance = 0.0f;
    if (glyph) {
        glyph->Codepoint = c;
        glyph->AdvanceX = 0.0f;
        glyph->Visible = false;
    }
    return true;
}

const ImFontLoader& blankIconLoader() {
    static const ImFontLoader loader = [] {
        ImFontLoader l;
        l.Name = "blank icons";
        l.FontSrcContainsGlyph = blankHasGlyph;
        l.FontBakedLoadGlyph = blankGlyph;
        return l;
    }();
    return loader;
}

}  // namespace

namespace {

// The console line of a font file that is not there or cannot be used, and what stands in for it.
void tellFontUnusable(const char* what, const std::string& path, const std::string& damage, const char* instead) {
    if (damage == "not found")
        std::fprintf(stderr, "[main] %s %s not found — %s\n", what, path.c_str(), instead);
    else
        std::fprintf(stderr, "[main] %s %s unusable (%s) — %s\n", what, path.c_str(), damage.c_str(), instead);
}

// A copy of the font file's bytes handed to the atlas, which keeps and frees it.
ImFont* addFontBytes(ImFontAtlas* atlas, const std::vector<unsigned char>& bytes, float pixels, ImFontConfig& cfg) {
    void* copy = IM_ALLOC(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    return atlas->AddFontFromMemoryTTF(copy, int(bytes.size()), pixels, &cfg);
}

}  // namespace

void loadFonts(App& a) {
    ImGuiIO& io = ImGui::GetIO();
    // Everything the font has except the icon block.
    static const ImWchar kNotIcons[] = {kIconFirst, kIconLast, 0};
    std::string text = a.resolvePath("fonts/DejaVuSans.ttf");
    // Debian keeps its own copy of the text font when the data folder has none.
    if (!fileExists(text) && fileExists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::vector<unsigned char> bytes;
    const std::string textDamage = fileExists(text) ? readFontFile(text, bytes) : "not found";
    {
        ImFontConfig cfg;
        cfg.GlyphExcludeRanges = kNotIcons;
        if (textDamage.empty()) {
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s", std::filesystem::path(text).filename().string().c_str());
            addFontBytes(io.Fonts, bytes, 15.0f, cfg);
        } else {
            // The stand-in's size is given, as the file's is: the icon font merges into it at a size
            // of its own, which the library allows only into a font of a stated size.
            cfg.SizePixels = 13.0f;
            io.Fonts->AddFontDefault(&cfg);
            tellFontUnusable("font", text, textDamage, "falling back to the default ImGui font.");
        }
    }
    ImFontConfig cfg;
    cfg.MergeMode = true;
    const std::string icons = a.resolvePath("fonts/fa-solid-900.ttf");
    const std::string iconDamage = fileExists(icons) ? readFontFile(icons, bytes) : "not found";
    if (iconDamage.empty()) {
        // Only the icon block: the text font's own glyphs win everywhere else.
        static const ImWchar kOnlyIcons[] = {0x0001, kIconFirst - 1, kIconLast + 1, 0xFFFF, 0};
        cfg.GlyphExcludeRanges = kOnlyIcons;
        cfg.PixelSnapH = true;
        cfg.GlyphOffset.y = 1.0f;
        cfg.GlyphMinAdvanceX = 14.0f;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", "fa-solid-900.ttf");
        addFontBytes(io.Fonts, bytes, 13.0f, cfg);
    } else {
        tellFontUnusable("icon font", icons, iconDamage, "no pictograms.");
        cfg.FontLoader = &blankIconLoader();
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", "no icon font");
        io.Fonts->AddFont(&cfg);
    }
}

namespace {

// The working values of start-up: the ROM as named, the resolved paths and the settings format
// version as loaded.
struct StartPaths {
    std::string romArg, romPath, driveA;
    int loadedUiVersion = 0;
};

// The program folder, the settings and the App's own copies of them. The settings file's console
// lines wait for the options: --help and --version print their text alone.
void loadSettings(App& a, int argc, char** argv, StartPaths& p, std::string& settingsNotes) {
    a.programDir = findProgramDir(argc, argv);
    std::set<std::string, std::less<>> keysSet;
    a.config = varko::appconfig::loadConfig(a.programDir, &settingsNotes, &a.settingsFrom, &keysSet);
    a.mt32ByDefault = a.config.midiOutMt32 && !keysSet.count("midi_out_mt32");
    a.kioskConfig = a.config;
    applyStep(a, Step::Settings, true);
    p.loadedUiVersion = a.config.uiVersion;
    a.config.uiVersion = 4;
    p.romArg = a.config.rom.empty() ? std::string("roms/etos192us.img") : a.config.rom;
}

// The ROM and drive A from the command line or the settings, the data folders, the diagnostics.
void resolvePaths(App& a, const std::vector<std::string>& positional, StartPaths& p) {
    if (!positional.empty()) p.romArg = positional[0];
    p.romPath = resolveData(p.romArg, a.programDir);
    p.driveA = resolveData(driveAImageArgument(positional, a.config.disk), a.programDir);
    a.disksDir = resolveData("disks", a.programDir);
    a.cartsDir = resolveData("carts", a.programDir);
    a.hdDir = resolveData("hd", a.programDir);
    a.gemdosDir = resolveData("gemdos", a.programDir);
    a.romsDir = resolveData("roms", a.programDir);
    a.debugMouse = switches().text(Sw::DebugMouse) != nullptr;
    a.debugJoy = switches().text(Sw::DebugJoy) != nullptr;
}

// GLFW and the window, its context current; null when either fails.
GLFWwindow* openWindow(App& a) {
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) return nullptr;
    GLFWwindow* win = makeWindow(a);
    if (!win) {
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(win);
    if (a.kiosk) {
        a.mouseCaptured = true;
        glfwSetInputMode(win, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        if (glfwRawMouseMotionSupported()) glfwSetInputMode(win, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    }
    glfwSwapInterval(1);
    return win;
}

// The machine built from the model, core and RAM the settings name, the model corrected for the
// TOS found.
void buildMachine(App& a, const StartPaths& p) {
    const MachineType named = modelFor(a.config.machine);
    const MachineType model = Machine::adjustMachineForTos(named, p.romPath);
    const CpuCore core = Cpu68k::parseCore(a.config.cpu);
    const u64 ram = ramFor(a.config.mem);
    // A value the machine could not take is saved as the one in force, so its warning is given once.
    a.config.machine = modelName(named);
    a.config.mem = memName(ram);
    a.config.audioLatencyMs = varko::appconfig::audioLatencyInUse(a.config.audioLatencyMs);
    a.machine = std::make_unique<Machine>(ram, core, model);
    // The size in use, not the text: an unknown value has just been reported and replaced.
    std::fprintf(stderr, "[main] CPU core: %s | machine: %s | RAM: %s\n", Cpu68k::coreName(core), modelName(model),
                 memName(ram));
}

// The environment's folder and image stand in for the settings' in this run; the save writes
// the settings' own back.
void takeMediaFromEnvironment(App& a) {
    if (const char* dir = switches().text(Sw::GemdosDir)) {
        a.gemdosFromEnv = true, a.gemdosSaved = a.config.gemdos;
        a.config.gemdos = dir;
    }
    if (const char* img = switches().text(Sw::AcsiImg)) {
        a.acsiFromEnv = true, a.acsiSaved = a.config.acsi;
        a.config.acsi = img;
    }
}

void startMedia(App& a, const StartPaths& p) {
    takeMediaFromEnvironment(a);
    const StartMedia media{p.romArg, p.driveA};
    mountMedia(a, p.romPath, &media);
    a.gemdosEnvLive = a.config.gemdos, a.acsiEnvLive = a.config.acsi;
}

void startDevices(App& a) {
    a.netNull = std::make_unique<NetBackendNull>();
    a.slirp = std::make_unique<SlirpBackend>();
    applyStep(a, Step::Devices, true);
}

void startMidi(App& a) {
    a.midiOut = std::make_unique<MidiOutHost>(varko::midi::makeAlsaBackend());
    a.midiIn = std::make_unique<MidiInHost>(varko::midi::makeAlsaBackend());
    applyStep(a, Step::Midi, true);
    a.mt32ByDefault = false;   // from now on the MT-32 is on because the user turned it on
    if (a.midiLearnUids()) saveConfig(a, a.programDir, a.config, a.machine.get(), false);
}

// The clock from the settings, and the first save, which makes a ROM named on the command line the
// default of the next start.
void firstSave(App& a, const StartPaths& p) {
    applyStep(a, Step::Clock, true);
    // Only a TOS that loaded is saved as the ROM: a missing one leaves the setting as it was.
    if (!a.machine->romImage().empty()) a.config.rom = a.romInUse = p.romArg;
    saveConfig(a, a.programDir, a.config, a.machine.get(), false);
}

void startAudio(App& a) {
    Machine& m = *a.machine;
    a.driveSound = std::make_unique<DriveSound>();
    const std::string driveSoundDir = resolveData(DriveSound::kFolder, a.programDir);
    const bool driveSoundLoaded = a.driveSound->init(driveSoundDir, a.deviceRate);
    a.driveSoundLoaded = driveSoundLoaded;
    applyStep(a, Step::DriveNoises, true);
    a.audio = std::make_unique<Audio>(m.psg, driveSoundLoaded ? a.driveSound.get() : nullptr, &m.dmaSound);
    Audio& au = *a.audio;
    au.setSynths(a.mt32.get(), a.gm.get());
    applyStep(a, Step::Mixer, true);
    if (au.start()) {
        if (au.rate() != a.deviceRate) {
            std::fprintf(stderr, "[Audio] device negotiated %u Hz (not %u) — realigning MT-32 and drive sounds\n",
                         unsigned(au.rate()), unsigned(a.deviceRate));
            a.deviceRate = au.rate();
            if (driveSoundLoaded) a.driveSound->init(driveSoundDir, a.deviceRate);
            // Closed, the synthesizers are opened again at the device's rate.
            if (a.mt32->isOpen() || a.gm->isOpen()) {
                a.mt32->close();
                a.gm->close();
                applyMidiOut(a);
            }
        }
        // The drive noises sound only when their samples loaded and the device plays.
        if (driveSoundLoaded) m.onDriveSound([&a](FdcSound e) { a.driveSound->onEvent(e); });
    }
    applyStep(a, Step::Volume, true);
    au.setSteMix([&m] { return isSteClass(m.machineType()); });
    m.logSoundEvents();
}

void makeScreenTexture(App& a) {
    a.screen = std::make_unique<GlScreen>();
    glGenTextures(1, &a.screen->texture);
    glBindTexture(GL_TEXTURE_2D, a.screen->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void startInput(App& a) {
    a.ikbd = &a.machine->ikbd;
    a.kbdJoystick = a.kiosk;
    applyStep(a, Step::Input, true);
}

// The window's callbacks, the ImGui context with its layout file, the fonts and the back ends.
void startUi(App& a, GLFWwindow* win, const StartPaths& p) {
    // The GLFW callbacks reach the App through the window's user pointer.
    glfwSetWindowUserPointer(win, &a);
    glfwSetKeyCallback(win, onKey);
    glfwSetMouseButtonCallback(win, onMouseButton);
    glfwSetDropCallback(win, onDrop);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // The layout file lives beside the settings file the settings were read from (the one they
    // are saved back into), whatever the current folder; beside the new one when there was none.
    const std::string settings = a.settingsFrom.empty() ? varko::appconfig::cfgPath(a.programDir) : a.settingsFrom;
    a.layoutFile = varko::cfgpath::besideFile(settings, "imgui.ini", varko::hostpath::kHostStyle);
    // The library keeps no file name: it neither rewrites the file in place nor saves it when the
    // context goes; the program reads and saves the layout itself.
    ImGui::GetIO().IniFilename = nullptr;
    if (a.runFrames) a.layoutFile.clear();
    setDockingEnabled(a.dock);
    a.window = win;
    registerWindowSettings(a);
    // What a save killed in a former run left behind goes now, whether or not this run saves.
    if (!a.runFrames) {
        varko::hostfile::removeStaleTemporaries(a.layoutFile);
        varko::hostfile::removeStaleTemporaries(varko::appconfig::cfgPath(a.programDir));
        if (!a.settingsFrom.empty()) varko::hostfile::removeStaleTemporaries(a.settingsFrom);
        varko::hostfile::removeStaleTemporaries(a.programDir + "/../varko.state");
    }
    loadLayoutFile(a);
    glfwSetWindowSizeCallback(win, onWindowSize);
    loadFonts(a);
    ImGui::StyleColorsDark();
    // Windows are opaque: floating ones laid over each other or over the ST picture show only their own text.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    if (p.loadedUiVersion <= 3) a.dockResetRequest = true;
    ImGui_ImplOpenGL2_Init();
}

void printConsoleHelp(App& a, GLFWwindow* win) {
    // The capture keys do nothing in the kiosk, whose mouse stays captured.
    if (!a.kiosk)
        std::printf("[main] Middle mouse button or Ctrl+Alt+G: capture/release mouse | Reset button in the CPU window | "
                    "close the window: quit\n");
    stjoy::GlfwInput pads(win);
    std::fputs(joystickConsoleLine(a, pads).c_str(), stdout);
    std::fflush(stdout);
}

// The first pass runs a frame at once; the desktop's window place is kept for the kiosk switch.
void startClock(App& a, GLFWwindow* win) {
    a.nextFrame = varko::steadyNowNs();
    if (a.kiosk) {
        glfwGetCursorPos(win, &a.cursorX, &a.cursorY);
    } else {
        glfwGetWindowPos(win, &a.desktopX, &a.desktopY);
        glfwGetWindowSize(win, &a.desktopWidth, &a.desktopHeight);
        a.desktopRectValid = true;
    }
}

}  // namespace

int appInit(App& a, int argc, char** argv) {
    StartPaths p;
    std::string settingsNotes;
    loadSettings(a, argc, argv, p, settingsNotes);
    std::vector<std::string> positional;
    if (const int r = parseCommandLine(a, argc, argv, positional); r != -1) return r;
    std::fputs(settingsNotes.c_str(), stderr);
    resolvePaths(a, positional, p);
    GLFWwindow* win = openWindow(a);
    if (!win) return 1;
    buildMachine(a, p);
    startMedia(a, p);
    startDevices(a);
    startMidi(a);
    applyStep(a, Step::BoardSwitches, true);
    coldReset(a);
    firstSave(a, p);
    startAudio(a);
    makeScreenTexture(a);
    startInput(a);
    startUi(a, win, p);
    printConsoleHelp(a, win);
    startClock(a, win);
    return -1;
}
