// Data files are found in the current folder, beside the program, in its parent folder, in the
// current folder's parent, or in the folder above the program's parent.
#include <cctype>
#include <fstream>
#include <sys/stat.h>

#include "app/App.h"
#include "config/HostPath.h"

namespace hp = varko::hostpath;

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string resolveData(const std::string& rel, const std::string& base) {
    if (hp::isAbsolute(rel, hp::Style::Windows)) return rel;
    // The build keeps the program one folder deeper (build/app/varko) than an installed copy
    // (bin/varko), so the project's folders beside the build folder come last.
    const std::string candidates[5] = {rel, hp::join(base, rel, hp::kHostStyle),
                                       hp::join(base + "/..", rel, hp::kHostStyle),
                                       hp::join("..", rel, hp::kHostStyle),
                                       hp::join(base + "/../..", rel, hp::kHostStyle)};
    for (const auto& c : candidates)
        if (fileExists(c)) return c;
    return rel;
}

std::string pickTosForMachine(const std::string& machine, const std::string& rom, const std::string& programDir,
                              const std::string& romsDir) {
    if (machine != "megaste") return {};
    std::ifstream f(resolveData(rom, programDir), std::ios::binary);
    if (f) {
        unsigned char b[4] = {};
        f.read(reinterpret_cast<char*>(b), 4);
        const unsigned version = f.gcount() == 4 ? unsigned(b[2]) << 8 | b[3] : 0;
        if (version > 0x01FF) return {};
    }
    // The country suffix is the last two letters of the ROM's file stem.
    std::string stem = rom;
    if (auto slash = stem.find_last_of("/\\"); slash != std::string::npos) stem = stem.substr(slash + 1);
    if (auto dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(0, dot);
    std::string cc;
    if (stem.size() >= 2) {
        cc = stem.substr(stem.size() - 2);
        if (!std::isalpha(static_cast<unsigned char>(cc[0])) || !std::isalpha(static_cast<unsigned char>(cc[1])))
            cc.clear();
    }
    const std::string names[5] = {"tos206" + cc + ".img", "tos206.img", "tos206us.img", "etos256" + cc + ".img",
                                   "etos256us.img"};
    for (const auto& n : names)
        if (fileExists(hp::join(romsDir, n, hp::kHostStyle))) return "roms/" + n;
    return {};
}
