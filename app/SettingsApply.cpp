// One function per setting that acts on the running program, and the table that says for each
// key of the settings table which function applies it, at which step of start-up and when.
#include "app/SettingsApply.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/App.h"
#include "app/JoyMap.h"
#include "config/Settings.h"

using varko::appconfig::Config;

// The setting says monochrome and the MFP holds a colour flag, so the value is inverted on its
// way. The row is a BeforeColdReset one: a switch in the window reaches this function only through
// the restart.
void applyMonitor(App& a) { a.machine->mfp.colorMonitor = !a.config.mono; }

void applyFastFdc(App& a) { a.machine->setFastFdc(a.config.fastFdc); }

void applyFpu(App& a) { a.machine->fitFpu(a.config.fpu); }

void applyUltraSatan(App& a) { a.usatanApply(); }

void applyModem(App& a) { a.modemApply(a.config.modem); }

void applySlirp(App& a) { a.slirpApply(a.config.slirp); }

void applyNetUsbee(App& a) { a.netUsbeeApply(a.config.netusbee); }

void applyEthernec(App& a) { a.etherApply(a.config.ethernec); }

// Serves the rows of both the printer and the cartridge button, so a change of either setting
// applies the two together.
void applyPortDevices(App& a) { a.portDevicesApply(); }

void applyMidiLoopback(App& a) { a.machine->midiAcia.loopBack = a.config.midiLoopback; }

void applyMidiLead(App& a) {
    // Without a MIDI output object there is nothing to tell. The lead stays in the settings and is
    // applied when this runs again with the object there.
    if (a.midiOut) a.midiOut->setLeadMs(a.config.midiLeadMs);
}

void applyMidiOut(App& a) { a.midiOutApply(); }

void applyMidiIn(App& a) { a.midiInApply(); }

// The printer-port DAC's gain goes to the PSG, which mixes it; the others to the audio mix.
void applyMixGains(App& a) {
    const Config& c = a.config;
    // The PSG belongs to the machine, so its gain is set even when no audio output exists. The six
    // mix rows share this function: a change of one gain sends all six again, and setGains takes
    // its five by position.
    a.machine->psg.setDacGain(c.mixDac);
    if (Audio* au = a.audio.get()) au->setGains(c.mixYm, c.mixDma, c.mixDrive, c.mixMt32, c.mixGm);
}

void applyVolume(App& a) {
    // Only the value handed to the audio output is clamped: a setting of 1.7 plays at 1.0, while
    // the settings keep 1.7.
    if (a.audio) a.audio->setVolume(std::clamp(a.config.volume, 0.0f, 1.0f));
}

void applyDriveSound(App& a) {
    // The App's flag is worked out even when there is no drive sound object, so it is true only
    // when the samples are loaded and the setting asks for them.
    a.driveSoundOn = a.driveSoundLoaded && a.config.driveSound;
    if (a.driveSound) a.driveSound->setEnabled(a.driveSoundOn);
}

void applyDisplay(App& a) {
    const Config& c = a.config;
    a.adaptiveZoom = c.autozoom;
    a.crtEnabled = c.crt;
    // The whole CRT look is rebuilt from the settings, so any one of the crt rows brings all its
    // values up to date. A value changed only in the App's copy is lost here.
    a.crt = crtFromConfig(c);
}

void applyJoystick(App& a) {
    const Config& c = a.config;
    a.kbdJoyPort = c.joyPort;
    // Only the exact word "auto" turns automatic assignment on; any other text in port0, or none,
    // turns it off.
    a.joyAutoAssign = c.port0 == "auto";
    a.joyDeadzone = c.joyDeadzone;
    joymapParse(a, c.joymap);
}

// The rows of this function are NextStart ones, so a profile loaded into the running program does
// not open, close or dock windows through applyLiveSettings.
void applyShellState(App& a) {
    const Config& c = a.config;
    a.showHex = c.showHex, a.showCpu = c.showCpu, a.showJoy = c.showJoy;
    a.showKbd = c.showKbd, a.showCfg = c.showCfg, a.showFloppy = c.showFloppy;
    a.dock = c.dock;
    a.kioskRomDirs = c.kioskRomDirs;
}

namespace {

// The clock chip's date carried over from the last run.
void applyClock(App& a) { loadRtcFromConfig(*a.machine, a.config); }

void applyCushion(App& a) {
    // The latency passes through audioLatencyInUse first, so the cushion may differ from the
    // stored number. The row is read at start-up only, which keeps a loaded profile from changing
    // the cushion of a running output.
    if (a.audio) a.audio->setCushionMs(u32(varko::appconfig::audioLatencyInUse(a.config.audioLatencyMs)));
}

// Gives a plain function of the App the signature of the table, dropping the start-up flag. Every
// F makes one function with one address, and applyRows relies on this to see that several rows
// name the same work.
template <void (*F)(App&)>
void row(App& a, bool) {
    F(a);
}

using enum Step;
using enum When;
// Names for the tosAgain column, so that a row reads as a word and not as a bare true or false.
constexpr bool kTos = true, kLive = false;

// clang-format off
// A row names its function unless its step reads the setting itself (stepReadsItsSettings: the
// model's and the media's) or the setting is only stored. The board switches come last before the cold reset; the UltraSatan follows the ACSI image it
// serves; the NetUSBee comes before the EtherNEC, whose NE2000 it takes when both are asked for.
constexpr SettingApply kApplies[] = {
    {"autozoom",         Settings,      Live,            kLive, row<applyDisplay>},
    {"crt",              Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_bright",       Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_contrast",     Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_sat",          Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_hue",          Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_sharp",        Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_persist",      Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_scanlines",    Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_barrel",       Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_mask",         Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_maskstr",      Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_lumgain",      Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_center",       Settings,      Live,            kLive, row<applyDisplay>},
    {"crt_gamma",        Settings,      Live,            kLive, row<applyDisplay>},
    {"showHex",          Settings,      NextStart,       kLive, row<applyShellState>},
    {"showCpu",          Settings,      NextStart,       kLive, row<applyShellState>},
    {"showJoy",          Settings,      NextStart,       kLive, row<applyShellState>},
    {"showKbd",          Settings,      NextStart,       kLive, row<applyShellState>},
    {"showCfg",          Settings,      NextStart,       kLive, row<applyShellState>},
    {"showFloppy",       Settings,      NextStart,       kLive, row<applyShellState>},
    {"dock",             Settings,      NextStart,       kLive, row<applyShellState>},
    {"kiosk_romdir",     Settings,      NextStart,       kLive, row<applyShellState>},
    {"uiVersion",        Settings,      StoredOnly,      kLive, nullptr},   // start-up reads the loaded number
    // The machine is built, and restarted, with these.
    {"machine",          Model,         BeforeColdReset, kTos,  nullptr},
    {"mem",              Model,         BeforeColdReset, kTos,  nullptr},
    {"cpu",              Model,         BeforeColdReset, kTos,  nullptr},
    // The media step mounts these; the floppies change later through the drives' requests.
    {"rom",              Media,         BeforeColdReset, kTos,  nullptr},
    {"disk",             Media,         Live,            kLive, nullptr},
    {"diskb",            Media,         Live,            kLive, nullptr},
    {"cart",             Media,         BeforeColdReset, kTos,  nullptr},
    {"gemdos",           Media,         BeforeColdReset, kTos,  nullptr},
    {"acsi",             Media,         BeforeColdReset, kTos,  nullptr},
    {"ultrasatan",       Media,         Live,            kTos,  row<applyUltraSatan>},
    {"sd2",              Media,         Live,            kTos,  row<applyUltraSatan>},
    {"modem",            Devices,       Live,            kLive, row<applyModem>},
    {"slirp",            Devices,       Live,            kLive, row<applySlirp>},
    {"netusbee",         Devices,       Live,            kTos,  row<applyNetUsbee>},
    {"ethernec",         Devices,       Live,            kTos,  row<applyEthernec>},
    {"printer",          Devices,       Live,            kLive, row<applyPortDevices>},
    {"cartbutton",       Devices,       Live,            kLive, row<applyPortDevices>},
    {"midi_loopback",    Devices,       Live,            kLive, row<applyMidiLoopback>},
    {"midi_lead_ms",     Midi,          Live,            kLive, row<applyMidiLead>},
    {"midi_out_gm",      Midi,          Live,            kLive, row<applyMidiOut>},
    {"gm_soundfont",     Midi,          Live,            kLive, row<applyMidiOut>},
    {"midi_out_port",    Midi,          Live,            kLive, row<applyMidiOut>},
    {"midi_out_mt32",    Midi,          Live,            kLive, row<applyMidiOut>},
    {"mt32_roms",        Midi,          Live,            kLive, row<applyMidiOut>},
    {"mt32_model",       Midi,          Live,            kLive, row<applyMidiOut>},
    {"midi_out_devices", Midi,          Live,            kLive, row<applyMidiOut>},
    {"midi_in_devices",  Midi,          Live,            kLive, row<applyMidiIn>},
    {"mono",             BoardSwitches, BeforeColdReset, kTos,  row<applyMonitor>},
    {"fastfdc",          BoardSwitches, Live,            kLive, row<applyFastFdc>},
    {"fpu",              BoardSwitches, BeforeColdReset, kTos,  row<applyFpu>},
    {"rtc",              Clock,         NextStart,       kLive, row<applyClock>},
    {"rtc_saved",        Clock,         NextStart,       kLive, row<applyClock>},
    {"drivesound",       DriveNoises,   Live,            kLive, row<applyDriveSound>},
    {"mix_ym",           Mixer,         Live,            kLive, row<applyMixGains>},
    {"mix_dma",          Mixer,         Live,            kLive, row<applyMixGains>},
    {"mix_drive",        Mixer,         Live,            kLive, row<applyMixGains>},
    {"mix_mt32",         Mixer,         Live,            kLive, row<applyMixGains>},
    {"mix_gm",           Mixer,         Live,            kLive, row<applyMixGains>},
    {"mix_dac",          Mixer,         Live,            kLive, row<applyMixGains>},
    {"audio_latency_ms", Mixer,         NextStart,       kLive, row<applyCushion>},
    {"volume",           Volume,        Live,            kLive, row<applyVolume>},
    {"joyport",          Input,         Live,            kLive, row<applyJoystick>},
    {"joymap",           Input,         Live,            kLive, row<applyJoystick>},
    {"port0",            Input,         Live,            kLive, row<applyJoystick>},
    {"joydeadzone",      Input,         Live,            kLive, row<applyJoystick>},
};
// clang-format on

// Runs the function of each row that `take` picks, each function once.
template <class Pick>
void applyRows(App& a, bool atStart, Pick take) {
    // One slot per row: even if every row named a function of its own, the list could not
    // overflow.
    void (*done[std::size(kApplies)])(App&, bool) = {};
    size_t count = 0;
    for (const SettingApply& r : kApplies) {
        // A row is passed over when it names no function, is not picked, or names a function
        // already run. In the Settings step the fifteen display rows make one call of applyDisplay
        // and the eight shell rows one call of applyShellState: two calls for 23 rows. A shared
        // function therefore runs at the place of its first picked row, which matters when rows
        // are moved.
        if (!r.apply || !take(r) || std::find(done, done + count, r.apply) != done + count) continue;
        done[count++] = r.apply;
        r.apply(a, atStart);
    }
}

// The key of the settings table that holds the flag.
std::string_view keyOfFlag(bool Config::* flag) {
    // The flag is found by its pointer to member, so callers name the field of Config and need not
    // know the key's spelling.
    for (const auto& s : varko::appconfig::settings()) {
        // Keys of older files have no row in kApplies. If such a key shared its field with a
        // current one, returning it would make settingApply find nothing.
        if (s.section == varko::appconfig::Section::Legacy) continue;
        // Settings that hold another kind of value give a null pointer here and are passed over
        // before any field is compared.
        if (const auto* f = std::get_if<varko::appconfig::FlagValue>(&s.value); f && f->field == flag) return s.key;
    }
    // No row has an empty key, so settingApply returns null for it and switchSetting refuses the
    // flag.
    return {};
}

}  // namespace

std::span<const SettingApply> settingApplies() { return kApplies; }

// The pointer leads into the constant table and stays valid for the whole run. Null means that the
// key has no row, which callers must check.
const SettingApply* settingApply(std::string_view key) {
    for (const SettingApply& r : kApplies)
        if (r.key == key) return &r;
    return nullptr;
}

// Only rows that name a function do anything here. For the Media step that is the UltraSatan
// alone; the Model step has no such row, so applying it this way does nothing.
void applyStep(App& a, Step step, bool atStart) {
    applyRows(a, atStart, [step](const SettingApply& r) { return r.step == step; });
}

// The floppy rows are Live but name no function, so a loaded profile mounts no disk here. This
// does not look at tosAgain either: whoever calls it must ask for the restart that the UltraSatan
// or a network adapter needs.
void applyLiveSettings(App& a) {
    applyRows(a, false, [](const SettingApply& r) { return r.when == When::Live; });
}

namespace {

// The device a switch that restarts the machine names on the status line.
std::string switchedName(std::string_view key) {
    // Holds the flags whose switch can restart the machine. A key without an entry is shown as it
    // is spelt in the settings, so a new restarting flag needs a line here to get a readable name.
    constexpr std::pair<std::string_view, const char*> kNames[] = {
        {"ultrasatan", "UltraSatan"}, {"netusbee", "NetUSBee"}, {"ethernec", "EtherNEC"},
        {"mono", "Monochrome monitor"}, {"fpu", "FPU"}};
    for (const auto& [k, name] : kNames)
        if (k == key) return name;
    return std::string(key);
}

}  // namespace

bool switchSetting(App& a, bool Config::* flag, bool on, PassRequests& rq) {
    // The row is looked up before anything is written, so a refused flag leaves the settings and
    // the saved file as they were.
    const SettingApply* r = settingApply(keyOfFlag(flag));
    if (!r) {
        std::fprintf(stderr, "[cfg] a switched flag has no row in the settings table — not changed\n");
        return false;
    }
    // The flag must be set before the row's function runs, since that function takes its value
    // from the settings.
    a.config.*flag = on;
    // A BeforeColdReset flag is left to the restart: the running machine keeps its monitor or FPU
    // until then. A NextStart flag is only stored.
    if (r->when == When::Live && r->apply) r->apply(a, false);
    // Saving after the apply keeps the file in step with a refusal: if the function cleared the
    // flag, the cleared value is saved.
    saveLiveConfig(a);
    // A switch its apply refused (and cleared) changed nothing: its refusal stays on the status
    // line, and the running program is not restarted for it.
    const bool restarts = r->when == When::BeforeColdReset || (r->when == When::Live && r->tosAgain);
    // The result is true even when the device was refused; false is kept for a flag without a row.
    if (!restarts || a.config.*flag != on) return true;
    // These are requests only, carried out after this function returns. Switching mono asks for
    // applyConfig, which sets the board switches again. Switching netusbee has already applied the
    // adapter and needs only the hard reset. Switching fastfdc left at the line above, since TOS
    // need not start again for it.
    if (r->when == When::BeforeColdReset) rq.applyConfig = true;
    else rq.hardReset = true;
    showStatus(a, machineRestarted(switchedName(r->key) + (on ? " on" : " off")));
    return true;
}
