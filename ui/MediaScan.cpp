// Finding floppy images under folders and ordering them around the disk in drive A.
#include "ui/MediaScan.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <unordered_set>

#include "storage/image/FloppyImage.h"

namespace fs = std::filesystem;

namespace varko {

namespace {

// Gathers the floppy images under several folders and ranks them around a reference image.
// scanDiskImages has walkFolder add each folder's matches to one shared Found, then builds a Key
// from each path's file name and sorts the keys. Names are folded for ASCII letters only, so the
// order does not depend on the host's locale. An unreadable folder or a spent budget shortens the
// list and is not reported to the caller.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string folded(std::string s) {
    for (char& c : s) c = fold(c);
    return s;
}

// The last path component; empty for a path that ends with a separator.
std::string fileNamePart(const std::string& path) {
    // Both separators count on each host, so "a/b\c.st" gives "c.st".
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isImageName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".st" is refused, while "disk.1.st" is judged by ".st".
    if (dot == std::string::npos || dot == 0) return false;
    return floppy::isImageExtension(std::string_view(name).substr(dot));
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every path string is kept once, over all folders.
struct Found {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
};

// The entry count and the start time are local, so each folder gets the whole budget, while out
// carries the paths already seen from one folder to the next.
void walkFolder(const std::string& folder, const ScanLimits& limits, Found& out) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::path(folder), ec) || ec) return;
    // Links to folders are not followed by default, so a link back to a parent cannot make the
    // walk loop.
    fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    int64_t (*clock)() = limits.clockNs ? limits.clockNs : steadyNs;
    const int64_t start = clock();
    int seen = 0;
    for (const fs::recursive_directory_iterator end; it != end;) {
        if (++seen > limits.maxEntries) break;
        // A folder with fewer than 1,024 entries is never stopped by time.
        if (seen % 1024 == 0 && clock() - start > limits.maxNs) break;
        // Must come before the increment, which would otherwise enter the folder. With maxDepth 5
        // a folder at depth 5 is still entered, one at depth 6 is not.
        if (it.depth() > limits.maxDepth) it.disable_recursion_pending();
        // Kept apart from ec, so that one entry whose status cannot be read does not end the walk.
        std::error_code fec;
        if (it->is_regular_file(fec) && !fec) {
            // A name the host cannot give as UTF-8 is skipped, the walk goes on.
            try {
                const fs::path& p = it->path();
                if (isImageName(p.filename().string())) {
                    std::string s = p.string();
                    if (out.seen.insert(s).second) out.paths.push_back(std::move(s));
                }
            } catch (const std::exception&) {
            }
        }
        it.increment(ec);
        if (ec) break;
    }
}

}  // namespace

std::size_t commonPrefixLenCI(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t p = 0;
    while (p < n && fold(a[p]) == fold(b[p])) ++p;
    return p;
}

// Splits the names into a common start, a common end and the differing middles. "game_a.st" and
// "game_b.st" share 5 + 3 characters and differ in one; 2 * 8 >= 9 makes them siblings.
// "sundog.st" and "sunset.msa" share only 3, and 6 < 9 refuses them.
bool areSiblingImages(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::size_t la = a.size(), lb = b.size(), n = std::min(la, lb);
    if (n == 0) return false;
    const std::size_t p = commonPrefixLenCI(a, b);
    std::size_t s = 0;
    // When p equals n the shorter name is wholly the start of the longer one, and no common end is
    // looked for. The end is compared with case, unlike the start; scanDiskImages passes folded
    // names.
    if (p < n) {
        if (p < 3) return false;
        while (s < n - p && a[la - 1 - s] == b[lb - 1 - s]) ++s;
    } else if (n < 3) {
        return false;
    }
    if (la - p - s > 12 || lb - p - s > 12) return false;
    return 2 * (p + s) >= n;
}

std::vector<std::string> scanDiskImages(const std::vector<std::string>& folders, const std::string& reference) {
    return scanDiskImages(folders, reference, ScanLimits{});
}

std::vector<std::string> scanDiskImages(const std::vector<std::string>& folders, const std::string& reference,
                                        const ScanLimits& limits) {
    Found walk;
    for (const std::string& f : folders) walkFolder(f, limits, walk);
    std::vector<std::string>& found = walk.paths;

    // Each image's place follows from its own name against the reference: the siblings of the
    // reference first, then the longer names in common with it, then by folded name.
    const std::string ref = folded(fileNamePart(reference));
    struct Key {
        bool sibling;
        std::size_t common;
        std::string name;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::string name = folded(fileNamePart(found[i]));
        // Without a reference name both ranks are equal for all images, which leaves plain name
        // order.
        const bool sibling = !ref.empty() && areSiblingImages(name, ref);
        const std::size_t common = ref.empty() ? 0 : commonPrefixLenCI(name, ref);
        keys.push_back({sibling, common, std::move(name), i});
    }
    // The reference itself, if found, shares its full length and so leads its siblings.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.sibling != b.sibling) return a.sibling;
        if (a.common != b.common) return a.common > b.common;
        return a.name < b.name;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    // Each index occurs in one key, so each path is moved out once.
    for (const Key& k : keys) out.push_back(std::move(found[k.index]));
    return out;
}

}  // namespace varko
