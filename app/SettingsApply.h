#pragma once
// Where each setting takes effect: one row per key of the settings table, with the function that
// applies it, the start-up step that runs the function, when a change takes effect and whether TOS
// must start again. Start-up walks the rows step by step, the restart onto the live settings walks
// the machine's steps, a loaded profile the live rows, and the configuration window's switch the
// row of the flag it switches. Each function applies what the live settings (`App::config`) say.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/AppConfig.h"

class App;
struct PassRequests;

// The board's switches, set before the cold reset at start-up and at every restart: the monitor,
// the floppy timing and the FPU socket, which only a Mega STE has.
void applyMonitor(App& a);
void applyFastFdc(App& a);
void applyFpu(App& a);

// The devices on the ports and on the ACSI bus.
void applyUltraSatan(App& a);
void applyModem(App& a);
void applySlirp(App& a);
void applyNetUsbee(App& a);
void applyEthernec(App& a);
void applyPortDevices(App& a);

// MIDI and sound.
void applyMidiLoopback(App& a);
void applyMidiLead(App& a);
void applyMidiOut(App& a);
void applyMidiIn(App& a);
void applyMixGains(App& a);
void applyVolume(App& a);
// The drive noises sound when wanted and their samples loaded; the wish stays in the settings.
void applyDriveSound(App& a);

// The shell's own copies: framing, CRT look, joysticks, the windows open at the start.
void applyDisplay(App& a);
void applyJoystick(App& a);
void applyShellState(App& a);

// The steps of start-up that apply settings, in the order start-up runs them.
enum class Step : uint8_t {
    Settings,        // the App's own copies, before the command line
    Model,           // the model, RAM and core the machine is built or restarted with
    Media,           // TOS, floppies, cartridge, GEMDOS folder, ACSI and the UltraSatan
    Devices,         // modem, network adapters, port devices, MIDI loop-back
    Midi,            // once the MIDI hosts exist
    BoardSwitches,   // just before the cold reset
    Clock,           // after the cold reset
    DriveNoises,
    Mixer,           // once the audio output exists, before it starts
    Volume,          // once it runs
    Input,
};
// The steps that read their rows' settings themselves, whose rows name no function: the machine
// is built and restarted with the model's, and the media step mounts what the settings name.
// Every other row that anything applies names its function.
constexpr bool stepReadsItsSettings(Step s) { return s == Step::Model || s == Step::Media; }

// When a change of the setting takes effect.
enum class When : uint8_t {
    BeforeColdReset,   // by the restart onto the live settings
    Live,              // at once
    NextStart,         // read at start-up only
    StoredOnly,        // kept and written back; nothing applies it
};

struct SettingApply {
    std::string_view key;
    Step step;
    When when;
    bool tosAgain;   // TOS sees it only at its start: a live change restarts the machine
    void (*apply)(App&, bool atStart);   // null where the step itself reads it, or nothing applies it
};

// Every key of the settings table but those of older files, in the order start-up applies them.
std::span<const SettingApply> settingApplies();
const SettingApply* settingApply(std::string_view key);

// The functions of a step's rows, each once, in the rows' order.
void applyStep(App& a, Step step, bool atStart = false);
// Every live setting, as a loaded profile needs: each function once, in the rows' order.
void applyLiveSettings(App& a);

// A flag switched from the configuration window: set in the live settings, applied as its row
// says, and saved; a live flag TOS sees only at its start restarts the machine from cleared RAM at
// the end of the pass, and a flag the restart applies asks for the restart. False, with a console
// line, for a flag that has no row.
bool switchSetting(App& a, bool varko::appconfig::Config::* flag, bool on, PassRequests& rq);

// The media step that start-up and the restart share: TOS, then (at start-up only) the floppies,
// the cartridge, the GEMDOS folder, the ACSI image and the UltraSatan. A folder or image the drive
// refuses is unmounted and its setting cleared. Start-up passes the ROM as named and drive A's
// image; the restart keeps the floppies and passes none.
struct StartMedia {
    std::string romArg;
    std::string driveA;
};
void mountMedia(App& a, const std::string& romPath, const StartMedia* atStart = nullptr);
