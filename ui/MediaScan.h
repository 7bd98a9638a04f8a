#pragma once
// The disk-image scanner: the floppy images under a set of host folders, found by name within a
// per-folder budget, with the disks of one multi-disk set as a reference image first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varko {

// The budget of each folder's walk: entries looked at, the time allowed (the clock is read at
// every 1,024th entry) and the deepest level whose folders are still entered (0 = the folder's
// own entries).
struct ScanLimits {
    int maxEntries = 40000;
    int64_t maxNs = 800'000'000;
    int maxDepth = 5;
    int64_t (*clockNs)() = nullptr;   // the steady clock when null
};

std::vector<std::string> scanDiskImages(const std::vector<std::string>& folders, const std::string& reference);
std::vector<std::string> scanDiskImages(const std::vector<std::string>& folders, const std::string& reference,
                                        const ScanLimits& limits);
// Whether the two file names are disks of one set (the first and the second disk of a game).
bool areSiblingImages(const std::string& a, const std::string& b);
// Leading characters equal after ASCII case folding.
std::size_t commonPrefixLenCI(const std::string& a, const std::string& b);

}  // namespace varko
