#pragma once
// Where the configuration file lives: beside the program (portable) or in the user's folder.

#include <functional>
#include <string>

#include "config/HostPath.h"

namespace varko::cfgpath {

// The host as the locator sees it, so the decision can be exercised without a real disk.
struct Probe {
    std::function<bool(const std::string& path)> existsAsFile;
    std::function<bool(const std::string& dir)> dirWritable;
    std::function<std::string(const char* name)> getEnv;
};

Probe systemProbe();
std::string userConfigDir(const Probe& probe, hostpath::Style style);
std::string resolve(const std::string& base, const Probe& probe, hostpath::Style style);
// A file or folder of that name in the configuration file's folder ("." for a bare file name).
std::string besideFile(const std::string& cfgFile, const std::string& name, hostpath::Style style);
std::string profilesDirFor(const std::string& cfgFile, hostpath::Style style);

}  // namespace varko::cfgpath
