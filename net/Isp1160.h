#pragma once
// The ISP1160 USB host controller of the NetUSBee adapter.
#include "machine/Types.h"

struct StateArchive;

class Isp1160 {
public:
    bool enabled = false;
    bool cartRead(u32, u8&, bool) { return false; }
    void serialize(StateArchive&) {}
};
