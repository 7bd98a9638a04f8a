// The settings file and the profiles on disk: where the file is, loading it, saving it whole
// through a temporary file, and the profiles folder.
#include "config/AppConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/ConfigPath.h"
#include "config/HostFile.h"
#include "config/HostPath.h"

namespace varko::appconfig {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Loading and saving

namespace {

// The settings of a user with no file of their own that opens.
const char kCwdCfg[] = "varko.cfg";

void say(std::string* notes, const std::string& line) {
    if (notes) *notes += line;
    else std::fputs(line.c_str(), stderr);
}

// Only a regular file holds settings: a folder would open as an empty stream on POSIX hosts, and
// a FIFO or a device would block the start or never end.
bool openSettingsFile(const std::string& path, std::ifstream& in, std::string* notes) {
    if (hostfile::existsButNotRegular(path)) {
        say(notes, "[cfg] " + path + " is not a regular file — not read\n");
        return false;
    }
    in.open(path);
    return in.is_open();
}

void readLines(std::istream& in, Config& cfg, std::string* notes, std::set<std::string, std::less<>>* keysSet) {
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view key = parseConfigLine(cfg, line, notes);
        if (keysSet && !key.empty()) keysSet->emplace(key);
    }
}

}  // namespace

std::string cfgPath(const std::string& base) {
    static const std::string resolved = cfgpath::resolve(base, cfgpath::systemProbe(), hostpath::kHostStyle);
    return resolved;
}

Config loadConfig(const std::string& base, std::string* notes, std::string* from,
                  std::set<std::string, std::less<>>* keysSet) {
    Config cfg;
    const std::string primary = cfgPath(base);
    std::ifstream in;
    // The current folder's file stands in only for a user who has no file of their own that
    // opens: a folder somebody else made never overrides the user's settings.
    std::string read = primary;
    if (!openSettingsFile(primary, in, notes)) {
        if (!openSettingsFile(kCwdCfg, in, notes)) {
            say(notes, "[cfg] no settings file (" + primary + ") — defaults in use\n");
            if (from) from->clear();
            return cfg;
        }
        read = hostpath::join(hostpath::currentDir(), kCwdCfg, hostpath::kHostStyle);
    }
    say(notes, "[cfg] settings loaded from " + read + "\n");
    if (from) *from = read;
    readLines(in, cfg, notes, keysSet);
    return cfg;
}

namespace {

// The text of a save that failed, naming the file the user knows, not the temporary the save
// tried; a folder that is missing because it could not be made is the cause of the file that
// could not be.
std::string whyNotSaved(const std::string& path, const hostfile::Replaced& r, const std::error_code& folder) {
    const std::string why = std::error_code(r.error ? r.error : EIO, std::generic_category()).message();
    switch (r.result) {
    case hostfile::Replace::Ok:
    case hostfile::Replace::Withdrawn: break;   // a settings save is never called off
    case hostfile::Replace::ReadOnly: return path + " is read-only — settings kept in memory";
    case hostfile::Replace::NotRegular: return path + " is not a regular file — settings kept in memory";
    case hostfile::Replace::NoTemporary:
        if (hostfile::folderNotMade(r, folder))
            return "cannot write (" + path + "): its folder could not be made: " + folder.message();
        return "cannot write (" + path + "): " + why;
    case hostfile::Replace::WriteFailed: return "incomplete write (" + path + "): " + why + " — previous file kept";
    case hostfile::Replace::RenameFailed: return "cannot replace (" + path + "): " + why;
    }
    return {};
}

}  // namespace

bool writeConfigAtomic(const std::string& path, const Config& cfg, bool withUi, std::string& err,
                       const std::string& loadedFrom, std::string* mend) {
    std::ostringstream text;
    writeConfigKeys(text, cfg, withUi);
    const std::string data = text.str();
    const auto failed = [&](const std::string& file, const hostfile::Replaced& r, const std::error_code& folder) {
        err = whyNotSaved(file, r, folder);
        if (mend) *mend = hostfile::mendText(file, r, folder);
        return false;
    };

    // Settings read from the current folder's file, for want of a file of the user's own, go back
    // into that file, so that the next start reads them from it and not from a new file elsewhere
    // that would hide it from then on. A file that has gone since is not made again.
    if (!loadedFrom.empty() && loadedFrom != path) {
        std::error_code ec;
        if (!fs::is_regular_file(loadedFrom, ec)) {
            err = loadedFrom + " is gone — settings kept in memory";
            if (mend) *mend = loadedFrom + " is gone — make it again (an empty file will do) to keep them";
            return false;
        }
        const hostfile::Replaced back = hostfile::replaceWhole(loadedFrom, data.data(), data.size());
        if (back.result == hostfile::Replace::Ok) return true;
        return failed(loadedFrom, back, {});
    }

    const std::error_code folder = hostfile::makeFolderOf(path);
    const hostfile::Replaced r = hostfile::replaceWhole(path, data.data(), data.size());
    if (r.result == hostfile::Replace::Ok) return true;
    return failed(path, r, folder);
}

// ---------------------------------------------------------------------------------------------
// Profiles

namespace {

// A profile name is used as a file stem, so only a name that profileFileName could have produced
// may reach the disk. A 64-byte name is also one when it is the cut of a longer clean name, which
// may end in a blank or a dot: cutting it once more with any byte appended gives it back.
bool profileNameUsable(const std::string& name) {
    if (!name.empty() && profileFileName(name) == name) return true;
    if (name.size() == 64 && profileFileName(name + "x") == name) return true;
    std::string shown;
    for (char ch : name) shown += isControlChar(ch) ? '?' : ch;
    std::fprintf(stderr, "[cfg] profile name \"%s\" refused\n", shown.c_str());
    return false;
}

char asciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

}  // namespace

std::string profilesDir(const std::string& base) {
    const std::string candidate = base + "/../profiles";
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
    return cfgpath::profilesDirFor(cfgPath(base), hostpath::kHostStyle);
}

std::string profileFileName(const std::string& name) {
    static const std::string kBanned = "/\\:*?\"<>|";
    std::string out;
    for (char ch : name)
        if (!isControlChar(ch) && kBanned.find(ch) == std::string::npos) out += ch;
    const std::size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of(" .") + 1);
    if (out.size() > 64) out.resize(64);
    return out;
}

bool saveProfile(const std::string& dir, const std::string& name, const Config& cfg, std::string& err) {
    if (!profileNameUsable(name)) {
        err = "invalid profile name";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        err = "cannot create " + dir;
        return false;
    }
    return writeConfigAtomic(dir + "/" + name + ".cfg", cfg, false, err);
}

bool loadProfileInto(const std::string& dir, const std::string& name, Config& cfg) {
    if (!profileNameUsable(name)) return false;
    std::ifstream in;
    if (!openSettingsFile(dir + "/" + name + ".cfg", in, nullptr)) return false;
    readLines(in, cfg, nullptr, nullptr);
    return true;
}

bool deleteProfile(const std::string& dir, const std::string& name) {
    if (!profileNameUsable(name)) return false;
    const fs::path file = fs::path(dir) / (name + ".cfg");
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(file, ec))) return false;  // only a file is a profile
    const bool removed = fs::remove(file, ec);
    return removed && !ec;
}

std::vector<std::string> listProfiles(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code tec;
        if (!it->is_regular_file(tec)) continue;
        const fs::path& p = it->path();
        if (p.extension() != ".cfg") continue;
        const std::u8string stem = p.stem().u8string();
        names.emplace_back(stem.begin(), stem.end());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(asciiLower(static_cast<unsigned char>(x))) <
                   static_cast<unsigned char>(asciiLower(static_cast<unsigned char>(y)));
        });
    });
    return names;
}

}  // namespace varko::appconfig
