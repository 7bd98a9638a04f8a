#pragma once
// The one application object: owner of the machine, the audio output and the screen texture,
// the live settings and the state that start-up, the main loop and the input callbacks share.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CrtEffectStack.h"
#include "config/AppConfig.h"
#include "machine/Machine.h"
#include "machine/Symbols.h"
#include "net/HayesModem.h"
#include "net/NetBackend.h"
#include "sound/Audio.h"
#include "sound/MidiInHost.h"
#include "sound/DriveSound.h"
#include "sound/GmSynth.h"
#include "sound/Mt32Synth.h"
#include "sound/MidiOutHost.h"
#include "ui/ConfigWindow.h"
#include "ui/DebugWindows.h"
#include "ui/KioskMenu.h"

struct GLFWwindow;
class Ikbd;

// The screen texture, the size of the framebuffer last uploaded into it and that picture's pixels.
struct GlScreen {
    unsigned texture = 0;
    int width = 0;
    int height = 0;
    std::vector<u32> pixels;
};

// The kiosk launcher's menu state is part of the application object.
class App : public KioskState {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::string resolvePath(const std::string& p) const;
    // Opens the configured host MIDI outputs and synthesizers and hooks the MIDI ACIA to them
    // while one is open.
    void midiOutApply();
    // Opens the configured host MIDI inputs and makes them the MIDI ACIA's receive source.
    void midiInApply();
    // Fills in the unique ids of configured MIDI devices from the devices opened under their
    // names; true when one was learned and the settings should be saved.
    bool midiLearnUids();
    // Restarts the same machine as the live settings describe it: model, core, RAM, ROM,
    // cartridge, host folder, monitor, floppy timing and FPU, then the cold reset.
    void applyConfig();
    // Attaches the UltraSatan on ACSI targets 0 and 1 as `ultrasatan` says, with `sd2` on target 1.
    void usatanApply();
    void modemApply(bool on);
    NetBackend* neBackend();
    void slirpApply(bool on);
    void etherApply(bool on);
    void netUsbeeApply(bool on);
    void portDevicesApply();
    // Moves between the desktop window and the full-screen kiosk with the machine's state kept.
    void switchKioskMode(bool toKiosk);

    // Kiosk mode, requests and status line.
    GLFWwindow* window = nullptr;
    bool kiosk = false;
    bool startedInKiosk = false;
    int kioskMonitor = 0;
    int pendingKioskSwitch = 0;
    bool saveStateRequest = false;
    bool loadStateRequest = false;
    std::string statusText;
    int statusFrames = 0;
    bool statusFailed = false;   // the text tells of a failure or a refusal
    double statusCountedAt = -1.0;   // UI time of the status line's last counted pass; < 0: none yet
    bool adaptiveZoom = true;
    varko::appconfig::Config kioskConfig;

    // Harness run.
    struct ScancodeEntry {
        int frame;
        std::vector<uint8_t> scancodes;
    };
    struct JoyEntry {
        int frame;
        uint8_t value;
    };
    struct MouseEntry {
        int frame;
        std::string script;
    };
    bool runFrames = false;
    int runFramesLeft = -1;
    std::string shotPath;
    int frameCount = 0;
    int keyHold = 2;
    std::vector<ScancodeEntry> scancodeSchedule;
    std::vector<JoyEntry> joySchedule;
    std::vector<MouseEntry> mouseSchedule;
    bool shotFailed = false;   // the end-of-run shot could not be written: the process exits 1

    // Main window geometry.
    int desktopX = 0, desktopY = 0, desktopWidth = 1280, desktopHeight = 860;
    bool desktopRectValid = false;

    // Input.
    Ikbd* ikbd = nullptr;
    bool mouseCaptured = false;
    bool captureRequest = false;
    bool debugMouse = false;
    bool debugJoy = false;
    bool kbdJoystick = false;
    int kbdJoyPort = 1;
    bool joyAutoAssign = false;
    bool joyHoldsPort0 = false;
    float joyDeadzone = 0.3f;
    // Set by the configuration window's Input page (through its JoystickSettings); the pass
    // stores the joystick settings and saves them (joySettingsRequests).
    bool joySettingsChanged = false;
    uint8_t stJoy[2] = {0, 0};
    // Set by the Joystick window (app/JoystickWindow.cpp); the pass saves the joystick settings
    // after drawing it (saveJoySettings).
    bool joySettingsDirty = false;
    std::map<std::string, int8_t> joyRoles;   // controller GUID → -1 auto, 0 port 0, 1 port 1, 2 not used

    // Windows and screen view.
    bool showHex = true, showCpu = true, showJoy = false, showKbd = false, showCfg = true, showFloppy = true;
    bool showCrt = false, showDebugger = false;
    int configPage = 0;   // the configuration window's page the menus ask for
    ConfigUi configUi;    // the configuration and floppy windows' pending choices and requests
    SymbolTable symbols;   // the debugger window's
    bool profilesChanged = false;   // a profile was saved, loaded or deleted: list them again
    std::vector<std::string> pendingDrops;
    // A disk change asked for while the ST writes that drive waits, over passes, until the
    // drive's motor has stopped; the newest request for a drive replaces an older one.
    struct WaitingFloppy {
        bool waiting = false;
        bool eject = false;
        std::string path;   // the image to put in
    };
    WaitingFloppy waitingFloppy[2];
    varko::CrtParams crt;
    bool crtEnabled = false;
    varko::CrtEffectStack crtStack;
    bool crtInitTried = false;   // one attempt to build the effect stack per run
    bool debugPaused = false;
    bool stepFrame = false;
    bool stepInstruction = false;
    varko::debugui::StepReport lastStep;   // what the last single step did, for the debugger to say
    bool dock = true;
    bool dockResetRequest = false;
    bool dockSeeded = false;
    unsigned dockSpaceId = 0;
    // The main window's size from the layout file, applied when the file has been read.
    int iniWindowWidth = 0, iniWindowHeight = 0;
    bool iniWindowSizeValid = false;

    // Folders, settings and owned parts.
    std::string programDir;
    std::string layoutFile;   // the UI library's layout file, beside the settings file
    std::string settingsFrom; // the file the settings were read from ("" for the defaults)
    // The MT-32 is on at this start only by its setting's default: no settings file asked for it.
    // Its missing ROM folder is then a note, not a failure: nobody turned it on.
    bool mt32ByDefault = false;
    // A save that keeps failing the same way is reported once: the last text shown, until a save
    // succeeds again.
    std::string layoutErrorShown, cfgErrorShown;
    std::set<std::string> notSavedSaid;   // the causes of failed saves the status line has told
    std::string romInUse;     // the settings' name of the TOS mapped now; empty while none is
    std::string tosMissing;   // start-up's account of a TOS image it could not load, shown while none is in
    std::string disksDir, cartsDir, hdDir, gemdosDir, romsDir;
    varko::appconfig::Config config;
    // The settings file keeps the GEMDOS folder and ACSI image of the user, not those an
    // environment variable chose for one run: the user's values before the override, and the live
    // values the override left after start-up (empty when it was refused).
    bool gemdosFromEnv = false, acsiFromEnv = false;
    std::string gemdosSaved, acsiSaved;
    std::string gemdosEnvLive, acsiEnvLive;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<DriveSound> driveSound;
    bool driveSoundOn = false;      // drive noises wanted
    bool driveSoundLoaded = false;   // their samples were loaded
    std::unique_ptr<Audio> audio;
    std::unique_ptr<MidiOutHost> midiOut;
    std::unique_ptr<MidiInHost> midiIn;
    std::unique_ptr<Mt32Synth> mt32 = std::make_unique<Mt32Synth>();
    std::unique_ptr<GmSynth> gm = std::make_unique<GmSynth>();
    std::unique_ptr<HayesModem> modem;
    std::unique_ptr<NetBackendNull> netNull;
    std::unique_ptr<SlirpBackend> slirp;
    std::unique_ptr<GlScreen> screen;
    uint32_t deviceRate = 48000;
    // The host MIDI devices' scan, at most once a second: when it ran last, and the configured
    // outputs found present then (forgotten by every output apply, which sees them afresh).
    bool midiScanned = false;
    std::chrono::steady_clock::time_point midiScanLast{};
    std::vector<varko::midi::Endpoint> midiOutSeen;
    bool midiOutSeenValid = false;
    int64_t nextFrame = 0;
    // The host loop rate the status bar shows, and when (UI seconds) it was last taken.
    float fpsShown = 0.0f;
    double fpsShownAt = -1.0;
    double cursorX = 0, cursorY = 0;
    bool kbdJoystickBeforeKiosk = false;
};

// The App a window belongs to, for the GLFW callbacks, which carry only the window.
App& appOf(GLFWwindow* w);

// SIGINT and SIGTERM ask the main loop to close the window; nothing else happens in the handler.
void installQuitSignals();
bool quitSignalled();
// A file-size limit (RLIMIT_FSIZE) fails the write that crosses it, as a full disk does, instead
// of ending the program in the middle of a save.
void ignoreFileSizeSignal();

int appInit(App& app, int argc, char** argv);
void appLoop(App& app);
void appShutdown(App& app);
// What a run changed that the settings keep, copied into them before a save: drive A's image (and
// drive B's where it was renamed on the host) under the name its file has now, the cartridge,
// the monitor and the six window flags.
void copyRunIntoSettings(App& app);

// Start-up pieces.
int parseCommandLine(App& app, int argc, char** argv, std::vector<std::string>& positional);
bool applyCrtPreset(const std::string& name, varko::CrtParams& params, bool& enabled);
void copyCrtIntoConfig(const varko::CrtParams& p, varko::appconfig::Config& c);
varko::CrtParams crtFromConfig(const varko::appconfig::Config& c);
bool fileExists(const std::string& path);
std::string resolveData(const std::string& rel, const std::string& base);
// The places `resolveData` tries, in its order.
std::vector<std::string> dataCandidates(const std::string& rel, const std::string& base);
// The keyboard window's picture: the user's own photograph when the data folders hold one, else
// the picture the build draws.
std::string keyboardPicturePath(const std::string& programDir);
// An image whose first instruction branches over a header and whose reset address lies inside it.
bool looksLikeTos(const std::vector<u8>& rom, u32 base);
// The start-up's console line for a ROM the machine cannot start from, or "" when the image looks
// like a TOS or the ROM's loader has already said its header was built for another base.
std::string tosImageWarning(const std::vector<u8>& rom, u32 base, const std::string& path);
// What to tell the user when no TOS image could be loaded: where it was looked for, what to do.
std::string tosMissingText(const std::string& romArg, const std::string& base);
// Why the MT-32 is off after an open that failed: the synthesizer's reason and, for a ROM folder
// found nowhere, where it was looked for (every place, or in a few words) and what goes in it.
std::string mt32OffReason(const App& app, bool everyPlace);
std::string pickTosForMachine(const std::string& machine, const std::string& rom, const std::string& programDir,
                              const std::string& romsDir);
MachineType modelFor(const std::string& name);
const char* modelName(MachineType t);
u64 ramFor(const std::string& mem);
// The text font with the icon font merged in; without the icon font its code points draw as nothing.
void loadFonts(App& app);
void coldReset(App& app);
void hardReset(App& app);

// The clock chip's date and time kept in the settings between runs.
void loadRtcFromConfig(Machine& m, const varko::appconfig::Config& c);
void snapshotRtc(Machine& m, varko::appconfig::Config& c);

// Saving and shutdown.
void saveConfig(App& app, const std::string& programDir, varko::appconfig::Config& cfg, Machine* machine,
                bool force);
// The live settings saved, unless kiosk mode or a harness run forbids it.
void saveLiveConfig(App& app);
// A save of the settings or of the window layout that failed ("Settings", "Window layout"), told
// on the status line in red with what to do about it, once per cause: the two share a folder, and
// a folder that refuses both is told once.
void showNotSaved(App& app, const std::string& what, const std::string& mend);
// A TOS the settings name that cannot be found gives way to the one mapped now, with one line
// on the console and the status line (which tells the restart too when one follows); true when it did.
bool keepTosInUse(App& app, bool restarting = false);
// A text on the status line for a number of passes, and at least as long as it takes to read:
// news, or a failure or refusal in red.
void showStatus(App& app, const std::string& text, int passes = 120);
void showFailure(App& app, const std::string& text, int passes = 120);
// A request's text with the restart it caused: the running program and its unsaved work are gone,
// and the user is told so with the news.
std::string machineRestarted(const std::string& text);
// The status line counts a pass toward its text's time only once about this long has gone since the
// last pass it counted (a 50 Hz frame, the longest the ST's video has): a host loop that runs
// faster than the machine's frames (a paused machine, a fast display) takes no text away sooner.
constexpr double kStatusPassSeconds = 1.0 / 50.0;
// The passes a text is shown for: those asked, or more for a text that takes longer to read.
int statusPasses(const std::string& text, int passes);
// The status text of a refused GEMDOS folder, with the reason; mountKept: a drive mapped before
// stays (a request of the running machine), else the machine runs without one (start-up).
std::string gemdosRefusal(GemdosHd::Refusal why, bool mountKept);
// The status text of a refused state load, with the reason.
std::string stateLoadFailure(Machine::StateLoad why);
// The status line after a state load: restored, restored with a current folder lost, or why not.
// `key` names the key that asked for it (" (F7)"), empty for the menu.
void showStateLoad(App& a, Machine::StateLoad why, const char* key);

// Harness run.
void harnessInputs(App& app);
void harnessCountdown(App& app);
bool writePpmShot(const std::string& path, const Shifter& shifter);

// Input callbacks and pass steps.
void onGlfwError(int code, const char* text);
void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
void onMouseButton(GLFWwindow* w, int button, int action, int mods);
bool mouseReachesSt(const App& app);
// A harness run's ST takes its keys, mouse and joysticks from the script alone, so that the same
// command on the same files gives the same shot whatever the host's devices and window do.
inline bool hostInputReachesSt(const App& app) { return !app.runFrames; }
void inputPassSteps(App& app);
// Carries out the F5 and F7 requests between frames: saves the machine state to varko.state beside
// the program folder, or loads it from there (both in one pass load back the state just saved),
// and tells the result on the status line and in a "[state]" console line.
void stateRequests(App& app);
// A floppy write that did not reach its image file is told on the status line.
void reportLostFloppyWrites(App& app);

// Requests of one main-loop pass that wait for its end, after the picture has been drawn. An
// empty path asks for nothing.
struct PassRequests {
    std::string diskA, diskB, cart, gemdos, acsi;
    std::string tos;            // a TOS image dropped, named the ROM: the restart onto it is said
    bool ejectA = false, ejectB = false, ejectCart = false, unmountGemdos = false, unmountAcsi = false;
    int monitor = -1;           // 0 monochrome, 1 colour
    bool applyConfig = false;   // restart the machine from the live settings
    bool hardReset = false;     // RAM cleared, then the cold reset
    bool reset = false;         // the cold reset, RAM kept
};
namespace stjoy {
class Input;
}
// The kiosk branch of a pass (the menu's input step, its choices and its drawing) and the release
// of a key typed from the menu, counted down before the frames.
void kioskPass(App& app, stjoy::Input& in, PassRequests& rq);
void kioskReleaseTypedKey(App& app);
// Files and folders dropped on the window, turned into requests of the pass.
void handleDrops(App& app, PassRequests& rq);
void endOfPassRequests(App& app, PassRequests& rq);

// The configuration and floppy windows: their record refreshed from the live state, the window
// requests carried out (the media ones handed to the end of the pass), and the two windows drawn.
void refreshConfigUi(App& app, ConfigUi& ui);
void configRequests(App& app, ConfigUi& ui, PassRequests& rq);
void floppyRequests(ConfigUi& ui, PassRequests& rq);
// At most once a second, in both modes: the host MIDI devices listed again for the MIDI page; a
// configured device that came or went is opened or dropped, and unique ids are learned.
void midiScan(App& app, ConfigUi& ui, std::chrono::steady_clock::time_point now);
// The joystick settings edited on the Input page stored in the settings and saved.
void joySettingsRequests(App& app);
void drawConfigWindows(App& app, ConfigUi& ui, PassRequests& rq);
// The name under which a medium is shown: its file name, or "—" for none.
std::string mediaDisplayName(const std::string& path);
// The status line's text for a hard-disk image that would not mount (kind "ACSI" or "SD"): "not
// found" where the path names nothing, as the console says, else unreadable.
std::string imageRefusal(const std::string& kind, const std::string& path);

// The status line over every window (the desktop's bars are in app/Chrome.h).
void drawStatusLine(App& app);

// Screen view.
namespace varko {
void stContentRegion(const Shifter& s, int& top, int& height, int& width);
}
void stContentRegion(Machine& m, int& top, int& height, int& width);
// The picture into the screen texture and the framing; false when the texture held that picture already.
bool uploadScreen(App& app, int& top, int& height, int& width);
// The whole window cleared in the colour of the mode, before a pass draws into it.
void clearWindow(const App& app, int framebufferWidth, int framebufferHeight);
void drawStScreen(App& app, const GlScreen& screen, bool mouseCaptured, float firstUseY, int top, int height,
                  int width);
// The CRT effects applied to the screen texture at an output size; the texture to show.
unsigned crtApply(App& app, const GlScreen& screen, int outWidth, int outHeight);
// The picture over the whole window, under the UI of the kiosk.
void drawStKiosk(App& app, GlScreen& screen, int viewportWidth, int viewportHeight, int top, int height, int width);

// The keyboard processor's mouse input; until the IKBD answers it, mouse events go nowhere.
template <class Kbd>
void sendMouse(Kbd& k, int dx, int dy, bool left, bool right) {
    if constexpr (requires { k.mouseEvent(dx, dy, left, right); }) k.mouseEvent(dx, dy, left, right);
}
