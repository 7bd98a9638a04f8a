// The application object, the settings save rules and the orderly shutdown.
#include "app/App.h"
#include "app/DockLayout.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cstdio>

App& appOf(GLFWwindow* w) { return *static_cast<App*>(glfwGetWindowUserPointer(w)); }

App::App() = default;

// Owned parts go in reverse order of their making: screen record, audio, the synthesizer and the
// drive noises it mixes, the MIDI inputs whose reader the machine's MIDI ACIA pulls from, the
// modem on the machine's MFP, the machine, the network backends of its adapters, then the MIDI
// output it feeds.
App::~App() {
    screen.reset();
    audio.reset();
    gm.reset();
    mt32.reset();
    driveSound.reset();
    midiIn.reset();
    modem.reset();
    machine.reset();
    slirp.reset();
    netNull.reset();
    midiOut.reset();
}

// In this order: the General MIDI synth, the program's own port, the host outputs, the MT-32,
// then the ACIA's MIDI OUT hook for whatever is open.
void App::midiOutApply() {
    midiOutSeenValid = false;   // the next scan sees the outputs afresh
    if (!config.midiOutGm) {
        midiOut->closeSynth();
        gm->close();
    } else if (midiOut->synthAvailable()) {
        if (!midiOut->openSynth()) config.midiOutGm = false;
    } else if (!gm->isOpen() && !gm->open(resolveData(config.gmSoundfont, programDir), deviceRate)) {
        showFailure(*this, "GM synth: " + gm->error, 300);
        std::fprintf(stderr, "[gm] %s\n", gm->error.c_str());
        config.midiOutGm = false;
    }
    if (!config.midiOutPort) {
        midiOut->closeVirtualPort();
    } else if (!midiOut->openVirtualPort()) {
        config.midiOutPort = false;
        // The port is named as the menu offers it: "ALSA port "Varko MIDI OUT"".
        const std::string port =
            midiOut->portAvailable()
                ? std::string("the ") + midiOut->portKindName() + " port \"" + MidiOutHost::kPortName + "\""
                : std::string("a port of the program's own here");
        // A missing service is said whole; another refusal has its details on the console.
        const std::string& missing = midiOut->portServiceMissing();
        showFailure(*this,
                    "MIDI OUT: cannot create " + port +
                        (missing.empty() ? std::string(" (see console)") : ": " + missing + MidiOutHost::kRunsOnWithout),
                    300);
    }
    std::vector<MidiOutHost::Dest> wanted;
    for (const auto& d : config.midiOut) wanted.push_back({d.name, d.channels, d.uid});
    midiOut->setDestinations(wanted);
    if (!config.midiOutMt32) {
        mt32->close();
    } else if (!mt32->isOpen() && !mt32->open(resolveData(config.mt32Roms, programDir), deviceRate, config.mt32Model)) {
        // On by the default alone, with no ROM folder: the console and the MIDI page tell it, the
        // status line is left to what the user did.
        if (!mt32ByDefault || fileExists(resolveData(config.mt32Roms, programDir)))
            showFailure(*this, "MT-32 off: " + mt32OffReason(*this, false), 300);
        std::fprintf(stderr, "[mt32] MT-32 off: %s\n", mt32OffReason(*this, true).c_str());
        config.midiOutMt32 = false;
    }
    if (!machine) return;
    if (midiOut->active() || mt32->isOpen() || gm->isOpen())
        machine->midiAcia.onMidiOut = [this](u8 b, i64 cycle) {
            if (midiOut->active()) midiOut->byteAt(b, cycle);
            mt32->byteAt(b, cycle);
            gm->byteAt(b, cycle);
        };
    else
        machine->midiAcia.onMidiOut = nullptr;
}

void App::midiInApply() {
    std::vector<MidiInHost::Want> wanted;
    for (const auto& d : config.midiIn) wanted.push_back({d.name, d.channel, d.uid});
    midiIn->setDevices(wanted);
    if (!machine) return;
    // No input open: no receive source, which also stops the ACIA's receive poll.
    if (midiIn->devices.empty())
        machine->midiAcia.setRxSource(nullptr);
    else
        machine->midiAcia.setRxSource([in = midiIn.get()](u8& b) { return in->tryPop(b); });
}

namespace {

// Gives each configured device without a unique id the id of the first open device of exactly
// its name whose id no other entry holds. Returns whether an id was learned.
template <class Entry>
bool learnUids(std::vector<Entry>& entries, const std::vector<varko::midi::Endpoint>& open, const char* tag) {
    std::vector<std::string> taken;
    for (const Entry& e : entries)
        if (!e.uid.empty()) taken.push_back(e.uid);
    bool changed = false;
    for (Entry& e : entries) {
        if (!e.uid.empty()) continue;
        for (const auto& d : open) {
            if (d.name != e.name || d.uid.empty() || std::find(taken.begin(), taken.end(), d.uid) != taken.end())
                continue;
            e.uid = d.uid;
            taken.push_back(d.uid);
            changed = true;
            std::fprintf(stderr, "[%s] learned unique id %s for \"%s\"\n", tag, e.uid.c_str(), e.name.c_str());
            break;
        }
    }
    return changed;
}

}  // namespace

bool App::midiLearnUids() {
    std::vector<varko::midi::Endpoint> outs;
    for (const auto& d : midiOut->openDestinations()) outs.push_back({d.name, d.uid});
    const bool learnedOut = learnUids(config.midiOut, outs, "midi-out");
    const bool learnedIn = midiIn && learnUids(config.midiIn, midiIn->openEndpoints(), "midi-in");
    return learnedOut || learnedIn;
}

void App::modemApply(bool on) {
    if (!machine) return;
    if (on) {
        if (modem) return;
        modem = std::make_unique<HayesModem>(machine->serialPort);
        machine->mfp.onSerialTx = [this](u8 b) { modem->onTx(b); };
        return;
    }
    machine->mfp.onSerialTx = nullptr;
    modem.reset();
}

NetBackend* App::neBackend() {
    if (slirp && slirp->active()) return slirp.get();
    return netNull.get();
}

void App::slirpApply(bool on) {
    if (!on) {
        if (slirp) slirp->close();
    } else if (!SlirpBackend::available()) {
        showFailure(*this, "This build has no libslirp (VARKO_WITH_SLIRP)", 150);
        config.slirp = false;
    } else if (slirp && !slirp->active() && !slirp->open(false)) {
        showFailure(*this, "slirp: " + slirp->error(), 150);
        config.slirp = false;
    }
    if (machine) machine->ne2000.backend = neBackend();
}

// Plugs the configured devices; the Pro Sound DAC on the printer port plays through the PSG. An id
// that names no device, or a device made for the other port, leaves its port empty and is
// cleared from the settings.
void App::portDevicesApply() {
    Machine& m = *machine;
    for (const auto port : {PortDevices::Printer, PortDevices::CartButton}) {
        std::string& setting = port == PortDevices::Printer ? config.printer : config.cartButton;
        PortDevices::Device d = PortDevices::fromId(setting);
        const bool none = setting.empty() || setting == PortDevices::id(PortDevices::None);
        if (!none && (d == PortDevices::None || !PortDevices::fits(port, d))) {
            std::fprintf(stderr, "[main] no device \"%s\" for the %s port — setting cleared\n", setting.c_str(),
                         PortDevices::portId(port));
            setting.clear();
            d = PortDevices::None;
        }
        m.ports.plug(port, d);
    }
    m.syncPrinterDac();
    m.mfp.gpipSetLine(m.mfp.buttonLow, false);
    m.mfp.gpipSetLine(m.mfp.riLow, false);
    m.mfp.gpipSetLine(m.mfp.dcdLow, true);
}

std::string App::resolvePath(const std::string& p) const { return resolveData(p, programDir); }

void saveConfig(App& a, const std::string& programDir, varko::appconfig::Config& cfg, Machine* machine,
                bool force) {
    if (a.runFrames) return;
    const bool kioskSide = a.kiosk || a.startedInKiosk;
    if (kioskSide && !force) return;
    if (machine) snapshotRtc(*machine, cfg);
    varko::appconfig::Config out = cfg;
    if (kioskSide) {
        out = a.kioskConfig;
        out.kioskRomDirs = cfg.kioskRomDirs;
        out.joymap = cfg.joymap;
        out.rtc = cfg.rtc;
        out.rtcSaved = cfg.rtcSaved;
    }
    // An environment override stays out of the file until the user picks another folder or image;
    // from then on the user's choice is what is saved.
    if (a.gemdosFromEnv && a.config.gemdos != a.gemdosEnvLive) a.gemdosFromEnv = false;
    if (a.acsiFromEnv && a.config.acsi != a.acsiEnvLive) a.acsiFromEnv = false;
    if (a.gemdosFromEnv && out.gemdos == a.gemdosEnvLive) out.gemdos = a.gemdosSaved;
    if (a.acsiFromEnv && out.acsi == a.acsiEnvLive) out.acsi = a.acsiSaved;
    std::string err, mend;
    if (varko::appconfig::writeConfigAtomic(varko::appconfig::cfgPath(programDir), out, true, err, a.settingsFrom,
                                            &mend)) {
        a.cfgErrorShown.clear();
        return;
    }
    // Settings change often: a failure that repeats (a read-only file) is said once.
    if (err != a.cfgErrorShown) std::fprintf(stderr, "[cfg] %s — configuration NOT saved\n", err.c_str());
    a.cfgErrorShown = err;
    // Every change made in the window would be lost at the quit: the window says so too.
    showNotSaved(a, "Settings", mend);
}

void showNotSaved(App& a, const std::string& what, const std::string& mend) {
    if (!a.notSavedSaid.insert(mend).second) return;
    showFailure(a, what + " NOT saved: " + mend);
}

void copyRunIntoSettings(App& a) {
    auto& c = a.config;
    if (a.machine) {
        // A disk renamed on the host while it was in is kept under the name it has now.
        const Fdc& fdc = a.machine->fdc;
        c.disk = fdc.currentPath(0);
        if (const std::string b = fdc.currentPath(1); !c.diskB.empty() && b != fdc.drives[1].path) c.diskB = b;
        c.cart = a.machine->cartridgePath();
        c.mono = !a.machine->mfp.colorMonitor;
    }
    c.showHex = a.showHex, c.showCpu = a.showCpu, c.showJoy = a.showJoy;
    c.showKbd = a.showKbd, c.showCfg = a.showCfg, c.showFloppy = a.showFloppy;
}

void appShutdown(App& a) {
    copyRunIntoSettings(a);
    saveConfig(a, a.programDir, a.config, a.machine.get(), false);
    if (!a.runFrames) saveLayoutFile(a);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    if (a.machine) a.machine->midiAcia.onMidiOut = nullptr;
    if (a.audio) a.audio->setSynths(nullptr, nullptr);
    if (a.mt32) a.mt32->close();
    if (a.gm) a.gm->close();
    glfwDestroyWindow(a.window);
    a.window = nullptr;
    glfwTerminate();
}
