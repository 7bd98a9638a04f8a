// The kiosk launcher's lists: ROM folders, the disk list, the browser's shortcuts and sub-folders.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ui/KioskMenu.h"
#include "ui/MediaScan.h"

namespace fs = std::filesystem;

// Fills the vectors in KioskState that the launcher's pages draw, and holds the table of keys that
// can be typed from the menu. The scans replace or trim those vectors and report no errors: a
// folder that is missing or cannot be read is left out. The ROM folders in the state feed the disk
// scan, so pruning comes before it if dead folders are to stay out. The too-broad test first
// brings a choice and the home folder to one canonical spelling, because it compares them part by
// part.
const KioskKey KIOSK_KEYS[KIOSK_KEY_COUNT] = {
    {"F1", 0x3B, 0},     {"F2", 0x3C, 0},     {"F3", 0x3D, 0},      {"F4", 0x3E, 0},      {"F5", 0x3F, 0},
    {"F6", 0x40, 0},     {"F7", 0x41, 0},     {"F8", 0x42, 0},      {"1", 0x02, 0},       {"2", 0x03, 0},
    {"3", 0x04, 0},      {"4", 0x05, 0},      {"5", 0x06, 0},       {"6", 0x07, 0},       {"7", 0x08, 0},
    {"8", 0x09, 0},      {"9", 0x0A, 0},      {"0", 0x0B, 0},       {"SPACE", 0x39, 0},   {"RETURN", 0x1C, 0},
    {"ESCAPE", 0x01, 0}, {"T", 0x14, 0},      {"Y", 0x15, 0},       {"N", 0x31, 0},       {"CLICK L", 0, 1},
    {"CLICK R", 0, 2},
};
// Half-open index ranges into KIOSK_KEYS: {8, 18} holds the ten digits at indexes 8 to 17. Adding
// or moving a key there means adjusting these bounds and KIOSK_KEY_COUNT with it.
const int KIOSK_KEY_ROWS[KIOSK_KEY_ROWN][2] = {{0, 8}, {8, 18}, {18, 26}};

namespace {

bool isDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(fs::path(p), ec) && !ec;
}

std::string homeFolder() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    const char* u = std::getenv("USERPROFILE");
    if (u && *u) return u;
    return {};
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool foldedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The unsigned cast sorts bytes above 0x7F after ASCII whether or not char is signed; fold
        // leaves those bytes as they are.
        return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
    });
}

// As far as the path exists its canonical form, the rest lexically normal.
fs::path canonicalForm(const std::string& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::path(p), ec);
    if (ec) c = fs::path(p);
    c = c.lexically_normal();
    // "/games/" and "/games" are one folder.
    if (!c.has_filename() && c != c.root_path()) c = c.parent_path();
    return c;
}

void addShortcut(KioskState& k, const std::string& path, const std::string& label) {
    if (!isDir(path)) return;
    // Paths are compared as plain strings and the first label wins. Both vectors grow together
    // below, so one index names a path and its label; pushing to one alone would shift every later
    // row.
    if (std::find(k.kioskShortcuts.begin(), k.kioskShortcuts.end(), path) != k.kioskShortcuts.end()) return;
    k.kioskShortcuts.push_back(path);
    k.kioskShortcutLabels.push_back(label);
}

}  // namespace

bool kioskPruneRomDirs(KioskState& k) {
    const std::size_t before = k.kioskRomDirs.size();
    std::erase_if(k.kioskRomDirs, [](const std::string& d) { return !isDir(d); });
    return k.kioskRomDirs.size() != before;
}

void kioskScanDisks(KioskState& k, const std::string& disksDir, const std::string& reference) {
    std::vector<std::string> folders{disksDir};
    folders.insert(folders.end(), k.kioskRomDirs.begin(), k.kioskRomDirs.end());
    k.kioskDisks = varko::scanDiskImages(folders, reference);
}

void kioskComputeShortcuts(KioskState& k) {
    k.kioskShortcuts.clear();
    k.kioskShortcutLabels.clear();
    addShortcut(k, "/", "\xEF\x88\xB3 / (filesystem root)");   // U+F233
    const std::string home = homeFolder();
    if (!home.empty()) addShortcut(k, home, "\xEF\x81\xBC Home  (" + home + ")");   // U+F07C
    std::vector<std::string> volumeRoots{"/Volumes"};
    if (const char* user = std::getenv("USER")) {
        volumeRoots.push_back(std::string("/run/media/") + user);
        volumeRoots.push_back(std::string("/media/") + user);
    }
    volumeRoots.push_back("/mnt");
    for (const std::string& root : volumeRoots) {
        if (!isDir(root)) continue;
        std::error_code ec;
        fs::directory_iterator it(fs::path(root), ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // The entry has its own error code: an entry that cannot be examined is skipped, while
            // an error in `ec`, from the iterator itself, ends this root's listing.
            std::error_code dec;
            if (!it->is_directory(dec) || dec) continue;
            addShortcut(k, it->path().string(), "\xEF\x82\xA0 " + it->path().filename().string());   // U+F0A0
        }
    }
}

void kioskScanBrowse(KioskState& k, const std::string& folder) {
    k.kioskBrowseEntries.clear();
    k.kioskBrowseSel = 0;
    if (!isDir(folder)) return;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        if (it->is_directory(dec) && !dec) k.kioskBrowseEntries.push_back(it->path().string());
    }
    std::sort(k.kioskBrowseEntries.begin(), k.kioskBrowseEntries.end(), [](const std::string& a, const std::string& b) {
        return foldedLess(fs::path(a).filename().string(), fs::path(b).filename().string());
    });
}

std::string kioskCanonicalFolder(const std::string& folder) { return canonicalForm(folder).string(); }

bool kioskFolderTooBroad(const std::string& folder) {
    const fs::path c = canonicalForm(folder);
    if (c == c.root_path()) return true;
    const std::string home = homeFolder();
    if (home.empty()) return false;
    const fs::path h = canonicalForm(home);
    if (c == h) return true;
    // The path from the folder to home tells whether home lies inside it. With home /home/u, the
    // folder /home gives "u" and is refused, while /home/u/roms gives ".." and is accepted. An
    // empty result means the two cannot be related, so the folder passes.
    const fs::path rel = h.lexically_relative(c);
    return !rel.empty() && rel.begin()->string() != "..";
}
