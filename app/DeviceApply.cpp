// The UltraSatan on the ACSI bus, and the cartridge-port network adapters switched on and off
// while the machine runs: the EtherNEC
// (an NE2000 alone) and the NetUSBee (the same NE2000 and an ISP1160 USB host controller). The
// port is shared with cartridge images and with the host-folder drive's stub.
#include "app/App.h"

namespace {

// A cartridge or the drive's stub on the port refuses the adapter: the status line says so and
// the setting that asked for it is cleared.
bool portTaken(App& a, const char* adapter, bool& setting) {
    if (!a.machine->cartridgePortTaken()) return false;
    showFailure(a, std::string(adapter) + " needs the cartridge port free", 150);
    setting = false;
    return true;
}

}  // namespace

void App::etherApply(bool on) {
    Machine& m = *machine;
    if (!on) {
        if (!m.isp1160.enabled) m.detachEtherNec();   // else the NE2000 belongs to the NetUSBee
        return;
    }
    if (portTaken(*this, "EtherNEC", config.ethernec) || m.isp1160.enabled) return;
    m.attachEtherNec(neBackend());
}

void App::netUsbeeApply(bool on) {
    Machine& m = *machine;
    if (on) {
        if (portTaken(*this, "NetUSBee", config.netusbee) || m.isp1160.enabled) return;
        m.attachNetUsbee(neBackend());
        return;
    }
    if (!m.isp1160.enabled) return;
    m.detachNetUsbee();
    // A configured EtherNEC takes the port back.
    if (config.ethernec) etherApply(true);
}

void App::usatanApply() {
    Machine& m = *machine;
    if (!config.ultrasatan) return m.detachUltraSatan();
    m.attachUltraSatan();
    if (!config.sd2.empty() && !m.keepAcsi(1, resolvePath(config.sd2))) config.sd2.clear();
}
