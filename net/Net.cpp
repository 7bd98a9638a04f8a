#include "net/Isp1160.h"
#include "net/Ne2000.h"
#include "net/PortDevices.h"
#include "net/Scc.h"

#include <cstring>

void Scc::reset() {
    std::memset(chanA, 0, sizeof chanA);
    std::memset(chanB, 0, sizeof chanB);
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
