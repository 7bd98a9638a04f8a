#pragma once
// Devices plugged on the printer and cartridge ports: the Pro Sound Designer DAC on the printer
// port (played by the PSG's printer-port DAC) and the freeze buttons of the Multiface ST and the
// Ultimate Ripper, which pull MFP GPIP lines until the next vertical blank.
#include <functional>
#include <string>

#include "base/Types.h"

struct StateArchive;

class PortDevices {
public:
    enum Port : u8 { Printer = 0, CartButton = 1 };
    enum Device : u8 { None = 0, ProSound = 1, Multiface = 2, Urc = 3 };
    static constexpr int kPorts = 2;

    static const char* portId(Port p);
    static Port portFromId(const char* id, bool* found);
    static const char* id(Device d);
    static const char* label(Device d);
    static Port defaultPort(Device d);
    static Device fromId(const char* id);
    static Device fromId(const std::string& id) { return fromId(id.c_str()); }
    static bool fits(Port p, Device d);

    bool plug(Port p, Device d);
    void unplugAll();
    bool any() const;
    Device at(Port p) const { return plugged_[p]; }
    bool releasePending() const { return pendingRelease_; }
    // Clears a pending button release; the plugged devices stay.
    void reset() { pendingRelease_ = false; }
    void pressButton();
    void onVbl();
    void serialize(StateArchive& ar);

    // The MFP lines the buttons pull, wired by the Machine: GPIP 7 (held low while the argument is
    // true) and GPIP 6, the ring indicator (low while true).
    std::function<void(bool)> buttonLine;
    std::function<void(bool)> ringLine;

private:
    Device plugged_[kPorts] = {None, None};
    bool pendingRelease_ = false;
};
