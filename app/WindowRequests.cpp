// The configuration and floppy windows' record kept up to date from the live state, and their
// requests carried out: right after the configuration window is drawn, or handed to the end of
// the pass for the media, the monitor and the machine restart.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/App.h"
#include "app/CrtUi.h"
#include "app/JoyMap.h"
#include "app/SettingsApply.h"
#include "ui/ConfigWindow.h"

namespace {

bool take(bool& request) {
    const bool raised = request;
    request = false;
    return raised;
}

std::string resolvedOrEmpty(const App& a, const std::string& p) { return p.empty() ? std::string() : a.resolvePath(p); }

void displaySettingsIntoConfig(App& a) {
    a.config.autozoom = a.adaptiveZoom;
    a.config.crt = a.crtEnabled;
    copyCrtIntoConfig(a.crt, a.config);
}

void joySettingsIntoConfig(App& a) {
    auto& c = a.config;
    c.port0 = a.joyAutoAssign ? "auto" : "mouse";
    c.joymap = joymapSerialize(a);
    c.joyPort = a.kbdJoyPort;
    c.joyDeadzone = a.joyDeadzone;
}

// The App's own copies of the zoom, CRT, volume, joystick and drive-noise settings into the live
// settings, before they are written as a profile.
void appSettingsIntoConfig(App& a) {
    auto& c = a.config;
    displaySettingsIntoConfig(a);
    if (a.audio) c.volume = a.audio->volume();
    joySettingsIntoConfig(a);
    c.driveSound = a.driveSoundOn;
}

// The pending hardware into the live settings, the TOS picked for the machine, and the restart
// asked for at the end of the pass.
void restartOnSettings(App& a, ConfigUi& ui, PassRequests& rq) {
    auto& c = a.config;
    const std::string rom = pickTosForMachine(c.machine, c.rom, a.programDir, a.romsDir);
    if (!rom.empty()) c.rom = rom;
    if (!keepTosInUse(a, true)) showStatus(a, machineRestarted("Machine set-up applied"));
    saveLiveConfig(a);
    ui.pendingLoaded = false;
    rq.applyConfig = true;
}

void mediaRequests(ConfigUi& ui, PassRequests& rq) {
    if (!ui.pendingCart.empty()) rq.cart = std::move(ui.pendingCart), ui.pendingCart.clear();
    // The drive refuses a missing folder and one too broad to serve (a root, the home folder or
    // a folder holding it) when the request is carried out.
    if (!ui.pendingGemdos.empty()) rq.gemdos = std::move(ui.pendingGemdos), ui.pendingGemdos.clear();
    if (!ui.pendingAcsi.empty()) rq.acsi = std::move(ui.pendingAcsi), ui.pendingAcsi.clear();
    if (take(ui.ejectCart)) rq.ejectCart = true;
    if (take(ui.ejectGemdos)) rq.unmountGemdos = true;
    if (take(ui.ejectAcsi)) rq.unmountAcsi = true;
}

// The hard disks change under TOS: each change restarts the machine from cleared RAM at the end
// of the pass.
void hardDiskRequests(App& a, ConfigUi& ui, PassRequests& rq) {
    Machine& m = *a.machine;
    auto& c = a.config;
    if (!ui.pendingSd.empty()) {
        const std::string chosen = std::move(ui.pendingSd);
        ui.pendingSd.clear();
        const std::string path = a.resolvePath(chosen);
        if (m.mountAcsi(1, path)) {
            c.sd2 = chosen, saveLiveConfig(a), rq.hardReset = true;
            showStatus(a, machineRestarted("SD slot 2: " + mediaDisplayName(chosen)));
        } else {
            showFailure(a, imageRefusal("SD", path));
        }
    }
    if (take(ui.ejectSd)) {
        c.sd2.clear();
        m.unmountAcsi();
        if (!c.acsi.empty()) m.mountAcsi(0, a.resolvePath(c.acsi));
        applyUltraSatan(a);
        saveLiveConfig(a);
        rq.hardReset = true;
        showStatus(a, machineRestarted("SD slot 2 empty"));
    }
}

void midiRequests(App& a, ConfigUi& ui) {
    auto& c = a.config;
    if (ui.leadMsRequest >= 0) {
        c.midiLeadMs = ui.leadMsRequest;
        ui.leadMsRequest = -1;
        applyMidiLead(a);
        saveLiveConfig(a);
    }
    if (take(ui.midiDevicesChanged)) {
        c.midiOut = ui.midiOutDevices;
        c.midiIn = ui.midiInDevices;
        applyMidiOut(a);
        applyMidiIn(a);
        saveLiveConfig(a);
    }
}

void portRequests(App& a, ConfigUi& ui) {
    Machine& m = *a.machine;
    if (ui.plugPort >= 0 && ui.plugPort < PortDevices::kPorts && ui.plugDevice >= 0) {
        const auto port = PortDevices::Port(ui.plugPort);
        const auto device = PortDevices::Device(ui.plugDevice);
        if (m.ports.plug(port, device)) {
            (port == PortDevices::Printer ? a.config.printer : a.config.cartButton) =
                device == PortDevices::None ? "" : PortDevices::id(device);
            applyPortDevices(a);
            saveLiveConfig(a);
        }
    }
    ui.plugPort = ui.plugDevice = -1;
    if (take(ui.pressButtonRequest)) {
        m.ports.pressButton();
        m.cpu.updateIpl();
    }
}

// All Sound Off, Reset All Controllers and All Notes Off on every channel of the host outputs
// and of both synthesizers.
void midiPanic(App& a) {
    if (a.midiOut) a.midiOut->panic();
    for (int ch = 0; ch < 16; ++ch)
        for (const uint8_t controller : {0x78, 0x79, 0x7B})
            for (const uint8_t b : {uint8_t(0xB0 | ch), controller, uint8_t(0)}) {
                if (a.mt32) a.mt32->byteAt(b, 0);
                if (a.gm) a.gm->byteAt(b, 0);
            }
    showStatus(a, "MIDI panic: all notes off");
}

// A drive of a loaded profile: a changed image is asked for at the end of the pass, an empty one
// ejected; a missing image leaves the drive as it is and is named in the status line.
void profileDrive(App& a, std::string& setting, const std::string& before, std::string& image, bool& eject,
                  std::string& missing) {
    if (setting == before) return;
    if (setting.empty()) {
        eject = true;
    } else if (const std::string path = a.resolvePath(setting); fileExists(path)) {
        image = path;
    } else {
        if (missing.empty()) missing = varko::ui::fileNameOf(setting);
        setting = before;
    }
}

void loadProfile(App& a, ConfigUi& ui, PassRequests& rq, const std::string& name) {
    varko::appconfig::Config copy = a.config;
    if (!varko::appconfig::loadProfileInto(ui.profilesDir, name, copy)) {
        showFailure(a, "Profile not readable", 150);
        return;
    }
    const std::string diskA = a.config.disk, diskB = a.config.diskB;
    a.config = copy;
    auto& c = a.config;
    std::string missing;
    profileDrive(a, c.disk, diskA, rq.diskA, rq.ejectA, missing);
    profileDrive(a, c.diskB, diskB, rq.diskB, rq.ejectB, missing);
    // Both synthesizers start again from the profile's folders and model.
    if (a.mt32) a.mt32->close();
    if (a.gm) a.gm->close();
    applyLiveSettings(a);
    ui.mixLoaded = false;
    const std::string profileRom = c.rom;
    const bool keptTos = keepTosInUse(a);
    saveLiveConfig(a);
    ui.pendingLoaded = false;
    // Only a profile taken whole is news; one that left something as it was says what, in red.
    std::string kept;
    if (!missing.empty()) kept = "missing floppy: " + missing;
    if (keptTos) {
        if (!kept.empty()) kept += "; ";
        kept += "TOS not found: " + profileRom + " \xE2\x80\x94 keeping " + c.rom;
    }
    if (!kept.empty()) showFailure(a, machineRestarted("Profile loaded \xE2\x80\x94 " + kept), 150);
    else showStatus(a, machineRestarted("\xEF\x80\x9E Profile loaded: " + name), 150);
    rq.applyConfig = true;   // the settings the restart applies take effect by it
}

void profileRequests(App& a, ConfigUi& ui, PassRequests& rq) {
    if ((a.kiosk || a.startedInKiosk) && (!ui.profileToSave.empty() || !ui.profileToDelete.empty())) {
        ui.profileToSave.clear();
        ui.profileToDelete.clear();
        showFailure(a, "Kiosk mode: configuration frozen", 150);
    }
    if (!ui.profileToSave.empty()) {
        const std::string name = std::move(ui.profileToSave);
        ui.profileToSave.clear();
        appSettingsIntoConfig(a);
        std::string err;
        if (varko::appconfig::saveProfile(ui.profilesDir, name, a.config, err)) {
            showStatus(a, "\xEF\x83\x87 Profile saved: " + name, 150);
        } else {
            std::fprintf(stderr, "[cfg] profile: %s\n", err.c_str());
            showFailure(a, "Profile NOT saved", 150);
        }
        a.profilesChanged = true;
    }
    if (!ui.profileToLoad.empty()) {
        const std::string name = std::move(ui.profileToLoad);
        ui.profileToLoad.clear();
        loadProfile(a, ui, rq, name);
        a.profilesChanged = true;
    }
    if (!ui.profileToDelete.empty()) {
        const std::string name = std::move(ui.profileToDelete);
        ui.profileToDelete.clear();
        if (varko::appconfig::deleteProfile(ui.profilesDir, name)) showStatus(a, "Profile deleted: " + name, 150);
        else showFailure(a, "Delete failed", 150);
        a.profilesChanged = true;
    }
}

// The present devices that the configured ones are matched to, in the order of the settings.
template <class Dev>
std::vector<varko::midi::Endpoint> wantedPresent(const std::vector<Dev>& devices,
                                                 const std::vector<varko::midi::Endpoint>& present) {
    std::vector<varko::midi::Wanted> wanted;
    for (const Dev& d : devices) wanted.push_back({d.name, d.uid});
    std::vector<varko::midi::Endpoint> out;
    for (const int i : varko::midi::matchWanted(wanted, present))
        if (i >= 0) out.push_back(present[size_t(i)]);
    return out;
}

}  // namespace

void refreshConfigUi(App& a, ConfigUi& ui) {
    static const std::string profiles = varko::appconfig::profilesDir(a.programDir);
    ui.disksDir = a.disksDir, ui.cartsDir = a.cartsDir, ui.romsDir = a.romsDir;
    ui.hdDir = a.hdDir, ui.gemdosDir = a.gemdosDir, ui.profilesDir = profiles;
    const auto& c = a.config;
    ui.cfg = &c;
    ui.machine = a.machine.get();
    // A TOS dropped on the window is live at once: the pending TOS follows it, so that "Apply and
    // restart" keeps it.
    if (ui.pendingLoaded && ui.pendingFromRom != c.rom) ui.pendingRom = ui.pendingFromRom = c.rom;
    ui.volume = a.audio ? a.audio->volume() : c.volume;
    ui.colorMonitor = a.machine ? a.machine->mfp.colorMonitor : !c.mono;
    ui.driveSoundOn = a.driveSoundOn;
    ui.driveSoundLoaded = a.driveSoundLoaded;
    ui.gemdosPath = resolvedOrEmpty(a, c.gemdos);
    ui.acsiPath = resolvedOrEmpty(a, c.acsi);
    ui.sdPath = resolvedOrEmpty(a, c.sd2);
    if (a.mt32)
        ui.mt32Status = a.mt32->isOpen()        ? a.mt32->modelName + " running"
                        : a.mt32->error.empty() ? std::string()
                                                : "off: " + mt32OffReason(a, true);
    if (a.gm) ui.gmStatus = a.gm->isOpen() ? a.gm->bankName + " running" : a.gm->error;
    if (a.midiOut) {
        ui.midiPortOffered = a.midiOut->portAvailable();
        ui.midiOutOpen = a.midiOut->openDestinations();
        ui.midiLateBytes = a.midiOut->lateCount.load();
    }
    if (a.midiIn) {
        ui.midiInOpen = a.midiIn->openNames();
        ui.midiInBytes = a.midiIn->delivered.load();
    }
    if (!ui.mixLoaded) {
        ui.mixYm = c.mixYm, ui.mixDma = c.mixDma, ui.mixDrive = c.mixDrive;
        ui.mixMt32 = c.mixMt32, ui.mixDac = c.mixDac, ui.mixGm = c.mixGm;
        ui.mixLoaded = true;
    }
}

void configRequests(App& a, ConfigUi& ui, PassRequests& rq) {
    auto& c = a.config;
    mediaRequests(ui, rq);
    hardDiskRequests(a, ui, rq);
    if (ui.monitorRequest >= 0) rq.monitor = ui.monitorRequest, ui.monitorRequest = -1;
    if (take(ui.kioskRequest)) a.pendingKioskSwitch = 1;
    if (ui.volumeRequest >= 0.0f) {
        if (a.audio) a.audio->setVolume(std::min(ui.volumeRequest, 1.0f));
        ui.volumeRequest = -1.0f;
    }
    if (take(ui.saveVolumeRequest)) {
        if (a.audio) c.volume = a.audio->volume();
        saveLiveConfig(a);
    }
    for (const auto& [flag, on] : ui.switched) switchSetting(a, flag, on, rq);
    ui.switched.clear();
    if (take(ui.mixChanged)) {
        c.mixYm = ui.mixYm, c.mixDma = ui.mixDma, c.mixDrive = ui.mixDrive;
        c.mixMt32 = ui.mixMt32, c.mixGm = ui.mixGm, c.mixDac = ui.mixDac;
        applyMixGains(a);
    }
    if (take(ui.mixSave)) saveLiveConfig(a);
    midiRequests(a, ui);
    portRequests(a, ui);
    if (take(ui.midiPanicRequest)) midiPanic(a);
    if (ui.mt32ModelRequest >= 0) {
        static const char* const kModels[] = {"auto", "mt32", "cm32l"};
        // A running synthesizer keeps its model until it is opened again.
        if (ui.mt32ModelRequest <= 2) {
            c.mt32Model = kModels[ui.mt32ModelRequest];
            if (a.mt32) a.mt32->close();
            applyMidiOut(a);
            saveLiveConfig(a);
        }
        ui.mt32ModelRequest = -1;
    }
    if (ui.driveSoundOn != a.driveSoundOn) c.driveSound = ui.driveSoundOn, applyDriveSound(a);
    if (take(ui.saveStateRequest)) a.saveStateRequest = true;
    if (take(ui.loadStateRequest)) a.loadStateRequest = true;
    if (a.saveStateRequest || a.loadStateRequest) stateRequests(a);
    if (take(ui.applyRestartRequest)) {
        c.machine = ui.pendingMachine, c.mem = ui.pendingMem, c.fpu = ui.pendingFpu, c.rom = ui.pendingRom;
        restartOnSettings(a, ui, rq);
    }
    if (take(ui.saveSettingsRequest)) displaySettingsIntoConfig(a), saveLiveConfig(a);
    profileRequests(a, ui, rq);
}

void midiScan(App& a, ConfigUi& ui, std::chrono::steady_clock::time_point now) {
    if (!a.midiOut || !a.midiIn) return;
    if (a.midiScanned && now - a.midiScanLast <= std::chrono::nanoseconds(999'999'999)) return;
    a.midiScanned = true;
    a.midiScanLast = now;
    ui.midiOutEndpoints = a.midiOut->destinations();
    ui.midiInEndpoints = a.midiIn->sources();
    // Outputs are opened again only when a configured one came or went: reopening closes the
    // working ones too, with a reset of every channel, and one that refuses to open would
    // otherwise cut their notes once a second.
    std::vector<varko::midi::Endpoint> outs = wantedPresent(a.config.midiOut, ui.midiOutEndpoints);
    if (a.midiOutSeenValid && outs != a.midiOutSeen) applyMidiOut(a);
    a.midiOutSeen = std::move(outs);
    a.midiOutSeenValid = true;
    if (wantedPresent(a.config.midiIn, ui.midiInEndpoints).size() != a.midiIn->openNames().size()) applyMidiIn(a);
    if (a.midiLearnUids()) saveLiveConfig(a);
}

void floppyRequests(ConfigUi& ui, PassRequests& rq) {
    if (!ui.pendingDiskA.empty()) rq.diskA = std::move(ui.pendingDiskA), ui.pendingDiskA.clear();
    if (!ui.pendingDiskB.empty()) rq.diskB = std::move(ui.pendingDiskB), ui.pendingDiskB.clear();
    if (take(ui.ejectDiskA)) rq.ejectA = true;
    if (take(ui.ejectDiskB)) rq.ejectB = true;
}

namespace {

// The Input page's view of the App's joystick settings and of the pads present now.
JoystickSettings joystickSettings(App& a) {
    JoystickSettings js;
    js.roles = &a.joyRoles;
    js.kbdJoystick = &a.kbdJoystick;
    js.kbdJoyPort = &a.kbdJoyPort;
    js.autoAssign = &a.joyAutoAssign;
    js.deadzone = &a.joyDeadzone;
    js.changed = &a.joySettingsChanged;
    js.padOnPort0 = a.joyHoldsPort0;
    stjoy::GlfwInput in(a.window);
    int8_t roles[stjoy::kSlots];
    joyResolveRoles(a, in, roles);
    for (int id = 0; id < stjoy::kSlots; ++id) {
        if (!in.present(id)) continue;
        const char* name = glfwGetGamepadName(id);
        if (!name) name = glfwGetJoystickName(id);
        js.pads.push_back({id, name ? name : "?", in.guid(id), roles[id]});
    }
    return js;
}

}  // namespace

void joySettingsRequests(App& a) {
    if (!a.joySettingsChanged) return;
    joySettingsIntoConfig(a);
    saveLiveConfig(a);
    a.joySettingsChanged = false;
}

void drawConfigWindows(App& a, ConfigUi& ui, PassRequests& rq) {
    JoystickSettings joy = joystickSettings(a);
    ConfigWindowHost host;
    host.joy = &joy;
    host.configPage = &a.configPage;
    host.showCfg = &a.showCfg;
    host.showFloppy = &a.showFloppy;
    host.adaptiveZoom = &a.adaptiveZoom;
    host.profilesChanged = &a.profilesChanged;
    host.frozen = a.kiosk || a.startedInKiosk;
    // The Screen page's CRT controls are the shell's.
    host.crtControls = [&a] {
        bool changed = false;
        drawCrtControls(a, changed);
        return changed;
    };
    if (a.showFloppy) drawFloppyWindow(host, ui);
    // The visibility flag is read before drawing: a request raised in the pass in which the
    // window is closed is still carried out.
    if (a.showCfg) {
        drawConfigWindow(host, ui);
        configRequests(a, ui, rq);
    } else {
        ui.ejectCart = ui.ejectGemdos = ui.ejectAcsi = false;
    }
    floppyRequests(ui, rq);
    joySettingsRequests(a);
}
