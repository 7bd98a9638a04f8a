// Port devices: the id and label tables, plugging, and the freeze buttons on GPIP 6 and 7.
#include "net/PortDevices.h"

#include <cstring>

#include "base/StateArchive.h"

namespace {
// Describes the pluggable devices in tables and keeps at most one on each port. `plug` accepts a
// device only on the port its table row names. A button press drives a line through a callback and
// sets `pendingRelease_`, and the next `onVbl` undoes it.
constexpr const char* kPortId[PortDevices::kPorts] = {"printer", "cartbutton"};

struct DevRow {
    const char* id;
    const char* label;
    PortDevices::Port port;
};
// Indexed by the `Device` value, so the rows must stay in the order of that enum, with `None`
// first.
constexpr DevRow kDev[] = {
    {"none", "None", PortDevices::Printer},
    {"prosound", "Pro Sound Designer 8-bit DAC", PortDevices::Printer},
    {"multiface", "Multiface ST (freeze button)", PortDevices::CartButton},
    {"urc", "Ultimate Ripper (button)", PortDevices::CartButton},
};
constexpr int kDevices = int(sizeof kDev / sizeof kDev[0]);
}  // namespace

// A port out of range gets the first name.
const char* PortDevices::portId(Port p) { return kPortId[p < kPorts ? p : 0]; }

// An unknown or null name returns `Printer`, so `found`, which may be null, is what tells failure
// from a real match.
PortDevices::Port PortDevices::portFromId(const char* id, bool* found) {
    for (int p = 0; id && p < kPorts; ++p)
        if (std::strcmp(id, kPortId[p]) == 0) {
            if (found) *found = true;
            return Port(p);
        }
    if (found) *found = false;
    return Printer;
}

const char* PortDevices::id(Device d) { return kDev[d < kDevices ? d : 0].id; }
const char* PortDevices::label(Device d) { return kDev[d < kDevices ? d : 0].label; }
PortDevices::Port PortDevices::defaultPort(Device d) { return kDev[d < kDevices ? d : 0].port; }

PortDevices::Device PortDevices::fromId(const char* id) {
    // Starts past "none", as that name and a failed search both give `None`.
    for (int d = 1; id && d < kDevices; ++d)
        if (std::strcmp(id, kDev[d].id) == 0) return Device(d);
    return None;
}

bool PortDevices::fits(Port p, Device d) {
    // An empty port is valid anywhere, although the table lists `None` under the printer.
    if (d == None) return true;
    return d < kDevices && defaultPort(d) == p;
}

bool PortDevices::plug(Port p, Device d) {
    if (p >= kPorts || !fits(p, d)) return false;
    plugged_[p] = d;
    // A change on either port cancels a release still due, without touching the lines.
    pendingRelease_ = false;
    return true;
}

void PortDevices::unplugAll() {
    plugged_[Printer] = plugged_[CartButton] = None;
    pendingRelease_ = false;
}

bool PortDevices::any() const { return plugged_[Printer] != None || plugged_[CartButton] != None; }

// The Multiface holds GPIP 7 low until the next vertical blank; the Ultimate Ripper lets GPIP 6
// rise until then and leaves it low afterwards.
void PortDevices::pressButton() {
    const Device d = plugged_[CartButton];
    if (d == None) return;
    // Set even when the device's callback is empty; `onVbl` then just clears it.
    pendingRelease_ = true;
    // The two callbacks work in opposite senses: a press passes true to one and false to the
    // other.
    if (d == Multiface && buttonLine) buttonLine(true);
    if (d == Urc && ringLine) ringLine(false);
}

void PortDevices::onVbl() {
    if (!pendingRelease_) return;
    // Cleared first, so one press gives one release.
    pendingRelease_ = false;
    const Device d = plugged_[CartButton];
    if (d == Multiface && buttonLine) buttonLine(false);
    if (d == Urc && ringLine) ringLine(true);
}

void PortDevices::serialize(StateArchive& ar) {
    for (int p = 0; p < kPorts; ++p) {
        // Goes through a byte, so a loaded value can be checked before it becomes a `Device`. An
        // unknown one leaves the port as it was.
        u8 v = plugged_[p];
        ar.value(v);
        if (!ar.loading) continue;
        // Only a device this machine knows, on the port it plugs into.
        const bool known = v < kDevices && fits(Port(p), Device(v));
        ar.check(known, "PortDevices::plugged_ unknown device");
        if (known) plugged_[p] = Device(v);
    }
    ar.flag(pendingRelease_);
}
