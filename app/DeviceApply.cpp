// The UltraSatan on the ACSI bus, and the cartridge-port network adapters switched on and off
// while the machine runs: the EtherNEC
// (an NE2000 alone) and the NetUSBee (the same NE2000 and an ISP1160 USB host controller). The
// port is shared with cartridge images and with the host-folder drive's stub.
#include "app/App.h"

namespace {

// A cartridge or the drive's stub on the port refuses the adapter: the status line says so and
// the setting that asked for it is cleared.
bool portTaken(App& a, const char* adapter, bool& setting) {
    if (a.machine->bus.cart.empty()) return false;
    a.statusText = std::string(adapter) + " needs the cartridge port free";
    a.statusFrames = 150;
    setting = false;
    return true;
}

}  // namespace

void App::etherApply(bool on) {
    Machine& m = *machine;
    if (!on) {
        if (m.isp1160.enabled) return;   // the NE2000 belongs to the NetUSBee
        m.bus.ne2000 = nullptr;
        m.ne2000.enabled = false;
        return;
    }
    if (portTaken(*this, "EtherNEC", config.ethernec) || m.isp1160.enabled) return;
    m.ne2000.backend = neBackend();
    m.ne2000.enabled = true;
    m.ne2000.reset();
    m.bus.ne2000 = &m.ne2000;
}

void App::netUsbeeApply(bool on) {
    Machine& m = *machine;
    if (on) {
        if (portTaken(*this, "NetUSBee", config.netusbee) || m.isp1160.enabled) return;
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
    m.isp1160.enabled = m.ne2000.enabled = false;
    m.bus.ne2000 = nullptr;
    m.bus.isp1160 = nullptr;
    // A configured EtherNEC takes the port back.
    if (config.ethernec) etherApply(true);
}

void App::usatanApply() {
    Machine& m = *machine;
    Acsi& acsi = m.fdc.acsi;
    if (config.ultrasatan) {
        if (!m.ultraSatanAttached_) {
            acsi.attachUltraSatan(0, &m.ultraSatan);
            m.ultraSatanAttached_ = true;
        }
        if (config.sd2.empty()) return;
        const std::string path = resolvePath(config.sd2);
        if (acsi.mountedPath(1) != path && !acsi.mount(1, path)) config.sd2.clear();
        return;
    }
    if (m.ultraSatanAttached_) {
        acsi.detachUltraSatan();
        m.ultraSatanAttached_ = false;
    }
}
