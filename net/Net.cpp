/*
 * Maps an exact device name to its value, otherwise `None`.
 */
#include "net/PortDevices.h"

PortDevices::Device PortDevices::fromId(const std::string& id) {
    if (id == "prosound") return ProSound;
    if (id == "multiface") return Multiface;
    if (id == "urc") return Urc;
    return None;
}
