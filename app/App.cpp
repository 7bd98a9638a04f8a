// The application object, the settings save rules and the orderly shutdown.
#include "app/App.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include <cstdio>

App& app() {
    static App instance;
    return instance;
}

App::App() = default;

// Owned parts go in reverse order of their making: screen record, audio, the modem on the
// machine's MFP, the machine, then the MIDI output that the machine's MIDI ACIA feeds.
App::~App() {
    screen.reset();
    audio.reset();
    modem.reset();
    machine.reset();
    slirp.reset();
    netNull.reset();
    midiOut.reset();
}

void App::midiOutApply() {
    std::vector<MidiOutHost::Dest> wanted;
    for (const auto& d : config.midiOut) wanted.push_back({d.name, d.channels, d.uid});
    midiOut->setDestinations(wanted);
    if (!machine) return;
    if (midiOut->active())
        machine->midiAcia.onMidiOut = [this](u8 b, i64 cycle) { midiOut->byteAt(b, cycle); };
    else
        machine->midiAcia.onMidiOut = nullptr;
}

void App::modemApply(bool on) {
    if (!machine) return;
    if (on) {
        if (modem) return;
        modem = std::make_unique<HayesModem>(machine->mfp);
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
        statusText = "This build has no libslirp (VARKO_WITH_SLIRP)";
        statusFrames = 150;
        config.slirp = false;
    } else if (slirp && !slirp->active() && !slirp->open(false)) {
        statusText = "slirp: " + slirp->error();
        statusFrames = 150;
        config.slirp = false;
    }
    if (machine) machine->ne2000.backend = neBackend();
}

// The adapters need the cartridge port: a cartridge image keeps them out and clears the setting.
bool App::cartPortTaken(const char* refusal, bool& setting) {
    if (machine->bus.cartPath.empty()) return false;
    statusText = refusal;
    statusFrames = 150;
    setting = false;
    return true;
}

void App::etherApply(bool on) {
    Machine& m = *machine;
    if (on) {
        if (cartPortTaken("EtherNEC needs the cartridge port free", config.ethernec)) return;
        if (config.netusbee) return;
        m.ne2000.backend = neBackend();
        m.ne2000.enabled = true;
        m.ne2000.reset();
        m.bus.ne2000 = &m.ne2000;
        return;
    }
    if (config.netusbee) return;
    m.bus.ne2000 = nullptr;
    m.ne2000.enabled = false;
}

void App::netUsbeeApply(bool on) {
    Machine& m = *machine;
    if (on) {
        if (cartPortTaken("NetUSBee needs the cartridge port free", config.netusbee)) return;
        if (m.isp1160.enabled) return;
        m.ne2000.backend = neBackend();
        m.ne2000.enabled = true;
        m.ne2000.reset();
        m.isp1160.enabled = true;
        m.isp1160.reset();
        m.bus.ne2000 = &m.ne2000;
        m.bus.isp1160 = &m.isp1160;
        return;
    }
    if (!m.isp1160.enabled) return;
    m.isp1160.enabled = false;
    m.ne2000.enabled = false;
    m.bus.ne2000 = nullptr;
    m.bus.isp1160 = nullptr;
    if (config.ethernec) etherApply(true);
}

// Plugs the configured devices; the Pro Sound DAC on the printer port plays through the PSG.
void App::portDevicesApply() {
    Machine& m = *machine;
    m.ports.plug(PortDevices::Printer, PortDevices::fromId(config.printer));
    m.ports.plug(PortDevices::CartButton, PortDevices::fromId(config.cartButton));
    m.psg.dacOn_ = m.ports.at(PortDevices::Printer) == PortDevices::ProSound;
    m.startPrinterDac();
    m.psg.frameRegs_[15] = m.psg.regs_[15];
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
    (void)machine;   // the emulated clock joins the settings once the clock bridge exists
    varko::appconfig::Config out = cfg;
    if (kioskSide) {
        out = a.kioskConfig;
        out.kioskRomDirs = cfg.kioskRomDirs;
        out.joymap = cfg.joymap;
        out.rtc = cfg.rtc;
        out.rtcSaved = cfg.rtcSaved;
    }
    if (a.gemdosFromEnv && out.gemdos == a.config.gemdos) out.gemdos = a.gemdosSaved;
    if (a.acsiFromEnv && out.acsi == a.config.acsi) out.acsi = a.acsiSaved;
    std::string err;
    if (!varko::appconfig::writeConfigAtomic(varko::appconfig::cfgPath(programDir), out, true, true, err))
        std::fprintf(stderr, "[cfg] %s — configuration NOT saved\n", err.c_str());
}

void appShutdown(App& a) {
    auto& c = a.config;
    if (a.machine) {
        c.disk = a.machine->fdc.drives[0].path;
        c.cart = a.machine->bus.cartPath;
        c.mono = !a.machine->mfp.colorMonitor;
    }
    c.showHex = a.showHex, c.showCpu = a.showCpu, c.showJoy = a.showJoy;
    c.showKbd = a.showKbd, c.showCfg = a.showCfg, c.showFloppy = a.showFloppy;
    saveConfig(a, a.programDir, a.config, a.machine.get(), false);
    if (!a.runFrames && ImGui::GetCurrentContext() && ImGui::GetIO().IniFilename)
        ImGui::SaveIniSettingsToDisk(ImGui::GetIO().IniFilename);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    if (a.audio) a.audio->mt32_ = nullptr, a.audio->gm_ = nullptr;
    glfwDestroyWindow(a.window);
    a.window = nullptr;
    glfwTerminate();
}
