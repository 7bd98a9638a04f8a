// One function per setting that acts on the running program, and the flags the configuration
// window switches live with the function each runs.
#include "app/SettingsApply.h"

#include <algorithm>

#include "app/App.h"
#include "app/JoyMap.h"

using varko::appconfig::Config;

void applyMonitor(App& a) { a.machine->mfp.colorMonitor = !a.config.mono; }

void applyFastFdc(App& a) { a.machine->setFastFdc(a.config.fastFdc); }

void applyFpu(App& a) { a.machine->fitFpu(a.config.fpu); }

void applyBoardSwitches(App& a) {
    applyMonitor(a);
    applyFastFdc(a);
    applyFpu(a);
}

void applyUltraSatan(App& a) { a.usatanApply(); }

void applyModem(App& a) { a.modemApply(a.config.modem); }

void applySlirp(App& a) { a.slirpApply(a.config.slirp); }

void applyNetUsbee(App& a) { a.netUsbeeApply(a.config.netusbee); }

void applyEthernec(App& a) { a.etherApply(a.config.ethernec); }

void applyNetwork(App& a) {
    applySlirp(a);
    applyNetUsbee(a);
    applyEthernec(a);
}

void applyPortDevices(App& a) { a.portDevicesApply(); }

void applyMidiLoopback(App& a) { a.machine->midiAcia.loopBack = a.config.midiLoopback; }

void applyMidiLead(App& a) {
    if (a.midiOut) a.midiOut->setLeadMs(a.config.midiLeadMs);
}

void applyMidiOut(App& a) { a.midiOutApply(); }

void applyMidiIn(App& a) { a.midiInApply(); }

// The printer-port DAC's gain goes to the PSG, which mixes it; the others to the audio mix.
void applyMixGains(App& a) {
    const Config& c = a.config;
    a.machine->psg.setDacGain(c.mixDac);
    if (Audio* au = a.audio.get()) au->setGains(c.mixYm, c.mixDma, c.mixDrive, c.mixMt32, c.mixGm);
}

void applyVolume(App& a) {
    if (a.audio) a.audio->setVolume(std::clamp(a.config.volume, 0.0f, 1.0f));
}

void applyDriveSound(App& a) {
    a.driveSoundOn = a.driveSoundLoaded && a.config.driveSound;
    if (a.driveSound) a.driveSound->setEnabled(a.driveSoundOn);
}

void applyDisplay(App& a) {
    const Config& c = a.config;
    a.adaptiveZoom = c.autozoom;
    a.crtEnabled = c.crt;
    a.crt = crtFromConfig(c);
}

void applyJoystick(App& a) {
    const Config& c = a.config;
    a.kbdJoyPort = c.joyPort;
    a.joyAutoAssign = c.port0 == "auto";
    a.joyDeadzone = c.joyDeadzone;
    joymapParse(a, c.joymap);
}

namespace {

enum class Tos : bool { SeesItLive, SeesItAtItsStart };

struct LiveFlag {
    bool Config::* flag;
    void (*apply)(App&);
    Tos tos;
};

// The cartridge-port adapters and the ACSI bus appear to TOS only at its start.
constexpr LiveFlag kLiveFlags[] = {
    {&Config::fastFdc, applyFastFdc, Tos::SeesItLive},
    {&Config::modem, applyModem, Tos::SeesItLive},
    {&Config::ethernec, applyEthernec, Tos::SeesItAtItsStart},
    {&Config::netusbee, applyNetUsbee, Tos::SeesItAtItsStart},
    {&Config::slirp, applySlirp, Tos::SeesItLive},
    {&Config::ultrasatan, applyUltraSatan, Tos::SeesItAtItsStart},
    {&Config::midiOutGm, applyMidiOut, Tos::SeesItLive},
    {&Config::midiOutPort, applyMidiOut, Tos::SeesItLive},
    {&Config::midiOutMt32, applyMidiOut, Tos::SeesItLive},
    {&Config::midiLoopback, applyMidiLoopback, Tos::SeesItLive},
};

}  // namespace

bool switchSetting(App& a, bool Config::* flag, bool on, PassRequests& rq) {
    const auto it = std::find_if(std::begin(kLiveFlags), std::end(kLiveFlags),
                                 [flag](const LiveFlag& f) { return f.flag == flag; });
    if (it == std::end(kLiveFlags)) return false;
    a.config.*flag = on;
    it->apply(a);
    saveLiveConfig(a);
    if (it->tos == Tos::SeesItAtItsStart) rq.hardReset = true;
    return true;
}
