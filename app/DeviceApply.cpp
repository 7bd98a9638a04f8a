// The cartridge-port network adapters switched on and off while the machine runs: the EtherNEC
// (an NE2000 alone) and the NetUSBee (the same NE2000 and an ISP1160 USB host controller). The
// port is shared with cartridge images and with the host-folder drive's stub.
#include "app/App.h"

namespace {

bool cartridgeIn(const Machine& m) { return !m.bus.cart.empty(); }

}  // namespace

void App::etherApply(bool on) {
    Machine& m = *machine;
    if (!on) {
        if (m.isp1160.enabled) return;   // the NE2000 belongs to the NetUSBee
        m.bus.ne2000 = nullptr;
        m.ne2000.enabled = false;
        return;
    }
    if (cartridgeIn(m)) {
        statusText = "EtherNEC needs the cartridge port free", statusFrames = 150;
        config.ethernec = false;
        return;
    }
    if (m.isp1160.enabled) return;
    m.ne2000.enabled = true;
    m.bus.ne2000 = &m.ne2000;
}

void App::netUsbeeApply(bool on) {
    Machine& m = *machine;
    if (on) {
        if (cartridgeIn(m)) {
            statusText = "NetUSBee needs the cartridge port free", statusFrames = 150;
            config.netusbee = false;
            return;
        }
        if (m.isp1160.enabled) return;
        m.ne2000.enabled = true;
        m.isp1160.enabled = true;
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
