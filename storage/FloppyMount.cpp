/*
 * Picks a path by precedence without looking whether the file exists; the load that follows, into
 * drive index 0, shows whether it can be used.
 */
#include "storage/FloppyMount.h"

#include <cstdio>

#include "storage/Fdc.h"

std::string driveAImageArgument(const std::vector<std::string>& positional, const std::string& configDisk) {
    if (positional.size() >= 2) return positional[1];
    if (!configDisk.empty()) return configDisk;
    return "disks/diskA.st";
}

bool mountDriveA(Fdc& fdc, const std::string& path) {
    if (fdc.loadImage(path, 0)) return true;
    std::fprintf(stderr, "[main] No floppy mounted (%s).\n", path.c_str());
    return false;
}
