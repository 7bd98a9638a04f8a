#include "net/Isp1160.h"
#include "net/Ne2000.h"
#include "net/PortDevices.h"
#include "net/Scc.h"

#include <cstring>

void Scc::reset() {
    std::memset(chanA, 0, sizeof chanA);
    std::memset(chanB, 0, sizeof chanB);
    // Bytes 44-45 of each channel record are fixed at 8 in the snapshot layout.
    for (u8* chan : {chanA, chanB}) chan[44] = chan[45] = 8;
    intOut = 1;
    ius = 0;
    regPointer = 0;
}

PortDevices::Device PortDevices::fromId(const std::string& id) {
    if (id == "prosound") return ProSound;
    if (id == "multiface") return Multiface;
    if (id == "urc") return Urc;
    return None;
}
