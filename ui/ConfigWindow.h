#pragma once
// The configuration window and the floppy window: their pending state and requests (`ConfigUi`),
// which the main loop carries out, and the plain logic of their pages.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/AppConfig.h"
#include "sound/MidiHost.h"
#include "sound/MidiOutHost.h"

class Machine;

// The pending state of the configuration and floppy windows. The windows write pending choices and
// one-shot requests here; the main loop refreshes the mirrors every pass and carries the requests
// out. An int request is -1, a float request negative, a string request empty and a bool request
// false while nothing is asked.
struct ConfigUi {
    // Folders, pointers and live mirrors, refreshed by the main loop every pass.
    std::string disksDir, cartsDir, romsDir, hdDir, gemdosDir, profilesDir;
    const varko::appconfig::Config* cfg = nullptr;
    Machine* machine = nullptr;   // read only by the windows
    float volume = 1.0f;
    bool colorMonitor = true;
    bool driveSoundOn = false;   // the Sound page edits it; the main loop applies a difference
    bool driveSoundLoaded = false;
    std::string gemdosPath, acsiPath, sdPath;

    // Pending machine hardware, applied together by "Apply and restart".
    std::string pendingMachine, pendingMem, pendingRom;
    bool pendingFpu = false;
    bool pendingLoaded = false;
    std::string pendingFromRom;   // the live TOS when the pending values were loaded

    // Media choices.
    std::string pendingDiskA, pendingDiskB, pendingCart, pendingGemdos, pendingAcsi;
    bool ejectDiskA = false, ejectDiskB = false, ejectCart = false, ejectGemdos = false, ejectAcsi = false;

    // Flags the pages switched, with the value asked for, in the order they were switched; the
    // main loop sets, applies and saves each.
    std::vector<std::pair<bool varko::appconfig::Config::*, bool>> switched;
    void switchFlag(bool varko::appconfig::Config::* flag, bool on) { switched.emplace_back(flag, on); }

    // Requests and tables.
    bool midiPortOffered = false;   // the host's MIDI service has a port of the program's own
    int mt32ModelRequest = -1;   // 0 auto, 1 MT-32, 2 CM-32L
    bool midiPanicRequest = false;
    std::vector<varko::midi::Endpoint> midiOutEndpoints, midiInEndpoints;
    std::vector<MidiOutHost::Dest> midiOutOpen;
    std::vector<std::string> midiInOpen;
    bool midiDevicesChanged = false;
    std::vector<varko::appconfig::Config::MidiOutDev> midiOutDevices;
    std::vector<varko::appconfig::Config::MidiInDev> midiInDevices;
    uint64_t midiInBytes = 0;
    uint64_t midiLateBytes = 0;
    int leadMsRequest = -1;
    int plugPort = -1, plugDevice = -1;
    bool pressButtonRequest = false;
    std::string mt32Status, gmStatus;
    float mixYm = 1.0f, mixDma = 1.0f, mixDrive = 1.0f, mixMt32 = 1.0f, mixDac = 1.0f, mixGm = 1.0f;
    bool mixLoaded = false;
    bool mixChanged = false;
    bool mixSave = false;
    std::string pendingSd;
    bool ejectSd = false;
    bool applyRestartRequest = false;
    bool kioskRequest = false;
    int monitorRequest = -1;
    float volumeRequest = -1.0f;
    bool saveVolumeRequest = false;
    bool saveSettingsRequest = false;
    bool saveStateRequest = false;
    bool loadStateRequest = false;
    std::string profileToSave, profileToLoad, profileToDelete;
};

// The Input page's view of the joystick settings: the App's own members, and the host pads present
// now (in id order) with their roles resolved from the role map.
struct JoystickSettings {
    struct Pad {
        int id = 0;
        std::string name;
        std::string guid;
        int8_t role = -1;   // -1 automatic, 0 port 0, 1 port 1, 2 not used
    };
    std::map<std::string, int8_t>* roles = nullptr;
    bool* kbdJoystick = nullptr;
    int* kbdJoyPort = nullptr;
    bool* autoAssign = nullptr;
    float* deadzone = nullptr;
    bool* changed = nullptr;
    bool padOnPort0 = false;
    std::vector<Pad> pads;
};

// What the configuration window reads and writes of the application besides `ConfigUi`: the
// shell fills it in every pass, so that this library needs nothing of the shell's headers.
struct ConfigWindowHost {
    int* configPage = nullptr;
    bool* showCfg = nullptr;
    bool* showFloppy = nullptr;
    bool* adaptiveZoom = nullptr;
    bool* profilesChanged = nullptr;
    bool frozen = false;   // kiosk mode now or at start: nothing is written
    JoystickSettings* joy = nullptr;
    // The CRT controls shared with the CRT window; true when the user changed one.
    std::function<bool()> crtControls;
};

void drawConfigWindow(ConfigWindowHost& host, ConfigUi& ui);
void drawFloppyWindow(ConfigWindowHost& host, ConfigUi& ui);

namespace varko::ui {

// Controls laid out to what shows of the current window, so that a narrow window needs no
// sideways scrolling. Each keeps its label text; only where the label sits changes.
//
// The label to give the next control whose label sits beside it (a slider, a combo): it gets
// `width` (the window's item width when 0), less where the label beside would pass the visible
// edge; where that leaves it too narrow, the label goes on a line of its own above and the
// control, under its hidden label, takes the line up to that width.
std::string labelBeside(const char* label, float width = 0.0f);
// Sliders one under the other with their labels beside them, all one width so that the labels
// line up: `width`, less where the widest label would pass the visible edge, down to the least
// labelBeside keeps; a label longer than the room then left wraps beside its slider. Where that
// leaves no room for a word, every label stands on a line of its own above its slider.
struct SliderColumn {
    float width;
    bool above;
};
SliderColumn sliderColumn(std::initializer_list<const char*> labels, float width);
// The label to give the next slider of the column (its label is then drawn by labelAfterSlider).
std::string columnSliderLabel(const SliderColumn& column, const char* label);
void labelAfterSlider(const SliderColumn& column, const char* label);
// A check box whose label wraps at the visible edge, the wrapped label toggling it as the plain
// one does.
bool wrappedCheckbox(const char* label, bool* v);
// Such a check box showing a flag of the live settings; a click asks the main loop to switch it.
void settingCheckbox(ConfigUi& ui, const char* label, bool varko::appconfig::Config::* flag);
// A round button whose label wraps at the visible edge, the label choosing it as the plain one
// does; and a button as wide as what is left of the line whose label wraps inside it where the
// plain one would not fit. Both true when pressed.
bool wrappedRadioButton(const char* label, bool active);
bool wrappedButton(const char* label);
// Goes on along the line, `spacing` after the item just drawn (the style's when negative), when an
// item `width` wide still fits what shows of the window there; else on the next line.
void sameLineIfFits(float width, float spacing = -1.0f);
// A greyed note after the item just drawn: beside it where it fits whole there or where at least
// half the visible width is left to wrap it in, else on the next line.
void noteAfter(const char* text);
// Greyed lines of one text, broken as they stand where the widest fits what shows of the window,
// else run together (without the later lines' leading spaces) into one paragraph wrapped at its
// edge. textLinesHeight is the room they take.
void greyLines(std::initializer_list<const char*> lines);
float textLinesHeight(std::initializer_list<const char*> lines);
// The widths of a button and of a line of text as drawn.
float buttonWidth(const char* label);
float textWidth(const char* text);

inline constexpr int kPageCount = 14;
// The page list's labels, by page index.
extern const char* const kPageNames[kPageCount];

// One machine preset: label, machine id, RAM id and three TOS images in order of preference.
struct Preset {
    const char* label;
    const char* machine;
    const char* mem;
    const char* roms[3];
};
extern const Preset kProfils[3];

// Where a preset's TOS image comes from: its original TOS, an EmuTOS in its place, or, with
// neither in the folder, the TOS in use, kept.
enum class PresetTos { Original, EmuTos, InUse };
// The preset's TOS image: the first candidate whose file is in romsDir, else `inUse`, so that a
// preset never names a file that is not there.
std::string presetRom(const Preset& p, const std::string& romsDir, const std::string& inUse,
                      PresetTos* from = nullptr);
// The preset matches the pending machine, RAM and TOS file name.
bool presetCurrent(const Preset& p, const std::string& chosenRom, const ConfigUi& ui);
// Sets the pending hardware to the preset's; the FPU socket is emptied.
void choosePreset(const Preset& p, const std::string& chosenRom, ConfigUi& ui);
// The pending values loaded from the live settings, unless already loaded.
void loadPendingHardware(ConfigUi& ui, const varko::appconfig::Config& cfg);
// Pending hardware settings that differ from the live ones (0 to 4); a TOS image counts by its
// file name only.
int pendingHardwareCount(const ConfigUi& ui, const varko::appconfig::Config& cfg);

// The model a machine runs, by its name on the Machine page ("ST", "Mega ST", "STE", "Mega STE").
const char* runningModelLabel(const Machine& m);
// When the TOS in use runs the machine as another model than the settings' `machine` asks for:
// which model runs, and why, in a sentence or two; empty when it runs the model asked for.
std::string runningModelNote(const std::string& askedMachine, const Machine& m);

// The last path component.
std::string fileNameOf(const std::string& path);
// ASCII letters lowered, other bytes kept.
std::string asciiLower(std::string s);
// A count and its noun, singular for one: "1 image", "0 images", "2 images".
std::string countOf(unsigned long long n, const char* noun);

// TOS images: a stem ending in "us" is an NTSC TOS; the list is sorted by lowered file name.
bool romIsNtsc(const std::string& fileName);
// Why 60 Hz is drawn in orange, for its tooltips.
inline constexpr char kSixtyHzNote[] =
    "Most ST software was made for 50 Hz European machines: at 60 Hz it may run a fifth faster\n"
    "and its demos come out torn, as on a real US machine. A uk, fr, de or es TOS gives 50 Hz PAL.";
bool romNameLess(const std::string& a, const std::string& b);
// The .img and .rom files of the folder (not its sub-folders), sorted; empty when unreadable.
std::vector<std::string> listTosImages(const std::string& dir);

// Mixer slider positions in percent and back.
int sliderPosition(float gain);
// The six gains back to the hardware level, with a change and a save asked for.
void resetMixer(ConfigUi& ui);

// One row of the MIDI page's device tables: a present host device or a configured absent one.
struct DevRow {
    std::string name;
    std::string uid;
    std::string label;   // name, with " #n" when several present devices share it
    bool present = false;
    int cfgIndex = -1;   // the configured device matched to the row, -1 when not configured
};
std::vector<DevRow> buildDevRows(const std::vector<varko::midi::Endpoint>& endpoints,
                                 const std::vector<varko::midi::Wanted>& wanted);
// Channels 1, 2, 3, 4 and 10: the Circuit Tracks' synths, MIDI tracks and drums.
inline constexpr uint16_t kCircuitTracksMask = 527;

// Input page: the port each present pad drives (-1 none), by pad index; and the port combos'
// choices, with the pads pinned to that port released first.
std::vector<int> effectivePorts(const JoystickSettings& js);
enum class PortChoice { Mouse, Auto, Keyboard, Pad };
void choosePort(JoystickSettings& js, int port, PortChoice choice, int padIndex = -1);

// Network page: which form the cartridge-port adapters take.
enum class AdapterForm { NetUsbeeOn, PortTaken, Both };
AdapterForm adapterForm(bool etherOn, bool usbeeOn, bool cartPlugged);

}  // namespace varko::ui
