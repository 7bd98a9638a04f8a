#pragma once
// The NE2000 core of the cartridge-port network adapters.
#include "machine/Types.h"

struct StateArchive;

class Ne2000 {
public:
    bool enabled = false;
    bool cartRead(u32, u8&) { return false; }
    void serialize(StateArchive&) {}
};
