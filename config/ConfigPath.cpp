/*
 * Picks the path of the settings file and derives its neighbours from it. Every question about the
 * host goes through the Probe passed in, so the choice depends only on its answers and the path
 * style. The system probe asks the real disk and environment. An empty user folder means the
 * environment names none, and the search then has just the portable place.
 */
#include "config/ConfigPath.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varko::cfgpath {

namespace fs = std::filesystem;
using hostpath::Style;

namespace {

bool systemExistsAsFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::none || st.type() == fs::file_type::not_found) return false;
    // Whatever exists and is not a folder counts, a device or FIFO included; a dangling link does
    // not.
    return !fs::is_directory(path, ec);
}

bool systemDirWritable(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    const std::string probe = dir + "/.varko-write-test";
#ifdef _WIN32
    std::FILE* f = std::fopen(probe.c_str(), "a");
    if (!f) return false;
    std::fclose(f);
#else
    // Opened without truncation and without following a link: a file planted under this
    // name in a shared folder is never emptied or reached through.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
#endif
    std::remove(probe.c_str());
    return true;
}

std::string systemGetEnv(const char* name) {
    const char* v = std::getenv(name);
    // Unset and empty variables look the same to callers, and a null pointer never reaches
    // std::string.
    return v ? std::string(v) : std::string();
}

}  // namespace

Probe systemProbe() { return Probe{systemExistsAsFile, systemDirWritable, systemGetEnv}; }

std::string userConfigDir(const Probe& probe, Style style) {
    if (style == Style::Windows) {
        const std::string v = probe.getEnv("APPDATA");
        return v.empty() ? std::string() : hostpath::join(v, "varko", style);
    }
    const std::string x = probe.getEnv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME decides instead.
    if (!x.empty() && hostpath::isAbsolute(x, style)) return hostpath::join(x, "varko", style);
    const std::string h = probe.getEnv("HOME");
    if (h.empty()) return {};
    return hostpath::join(hostpath::join(h, ".config", style), "varko", style);
}

// An existing file beats a writable folder: portable first, then the user's. Only when neither
// exists is the folder above base tested, since that test creates a file. If it is not writable
// and there is no user folder, the portable path still comes back, so the result is never empty.
std::string resolve(const std::string& base, const Probe& probe, Style style) {
    const std::string dir = hostpath::join(base, "..", style);
    const std::string portable = hostpath::join(dir, "varko.cfg", style);
    if (probe.existsAsFile(portable)) return portable;
    const std::string u = userConfigDir(probe, style);
    std::string user;
    if (!u.empty()) {
        user = hostpath::join(u, "varko.cfg", style);
        if (probe.existsAsFile(user)) return user;
    }
    if (probe.dirWritable(dir)) return portable;
    return user.empty() ? portable : user;
}

std::string besideFile(const std::string& cfgFile, const std::string& name, Style style) {
    // Both separators count in either style: "C:\a/varko.cfg" is cut to "C:\a".
    const std::size_t cut = cfgFile.find_last_of("/\\");
    const std::string d = cut == std::string::npos ? std::string(".") : cfgFile.substr(0, cut);
    return hostpath::join(d, name, style);
}

std::string profilesDirFor(const std::string& cfgFile, Style style) { return besideFile(cfgFile, "profiles", style); }

}  // namespace varko::cfgpath
