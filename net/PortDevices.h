#pragma once
// Devices plugged on the printer and cartridge ports.
#include <string>

#include "machine/Types.h"

class Mfp;
struct StateArchive;

class PortDevices {
public:
    enum Port : u8 { Printer = 0, CartButton = 1 };
    enum Device : u8 { None = 0, ProSound = 1, Multiface = 2, Urc = 3 };

    static Device fromId(const std::string& id);
    void pressButton(Mfp&) {}
    void onVbl(Mfp&) {}
    void serialize(StateArchive&) {}
    // No device keeps transient state yet.
    void reset() {}
};
