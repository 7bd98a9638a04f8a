#pragma once
// Devices plugged on the printer and cartridge ports.
#include <string>

#include "machine/Types.h"

class Mfp;
struct StateArchive;

class PortDevices {
public:
    enum Port : u8 { Printer = 3, CartButton = 4 };
    enum Device : u8 { None = 0, ProSound = 9, Multiface = 10, Urc = 11 };

    static Device fromId(const std::string& id);
    void pressButton(Mfp&) {}
    void onVbl(Mfp&) {}
    void serialize(StateArchive&) {}
    // No device keeps transient state yet.
    void reset() {}
};
