#pragma once
// What the start-up puts in drive A: the image named on the command line or in the settings.
#include <string>
#include <vector>

class Fdc;

// The drive A image argument: the second positional argument, else the configured disk, else
// the default image.
std::string driveAImageArgument(const std::vector<std::string>& positional, const std::string& configDisk);
// Mounts the resolved drive A path; a failure leaves the drive empty with one console line.
bool mountDriveA(Fdc& fdc, const std::string& path);
