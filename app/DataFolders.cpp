// Data files are found in the current folder, beside the program, in its parent folder, in the
// current folder's parent, or in the folder above the program's parent; what a TOS image looks like.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "app/App.h"
#include "config/HostPath.h"
#include "ui/KeyboardWindow.h"

namespace hp = varko::hostpath;

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> dataCandidates(const std::string& rel, const std::string& base) {
    if (hp::isAbsolute(rel, hp::Style::Windows)) return {rel};
    // The build keeps the program one folder deeper (build/app/varko) than an installed copy
    // (bin/varko), so the project's folders beside the build folder come last.
    return {rel, hp::join(base, rel, hp::kHostStyle), hp::join(base + "/..", rel, hp::kHostStyle),
            hp::join("..", rel, hp::kHostStyle), hp::join(base + "/../..", rel, hp::kHostStyle)};
}

std::string resolveData(const std::string& rel, const std::string& base) {
    for (const auto& c : dataCandidates(rel, base))
        if (fileExists(c)) return c;
    return rel;
}

std::string keyboardPicturePath(const std::string& programDir) {
    const std::string photo = resolveData(kKeyboardPhoto, programDir);
    return fileExists(photo) ? photo : resolveData(kKeyboardPicture, programDir);
}

bool looksLikeTos(const std::vector<u8>& rom, u32 base) {
    if (rom.size() < 8 || rom[0] != 0x60) return false;   // a TOS begins with a BRA.S over its header
    const u32 resetPc = u32(rom[4]) << 24 | u32(rom[5]) << 16 | u32(rom[6]) << 8 | rom[7];
    return resetPc - base < rom.size();
}

std::string tosImageWarning(const std::vector<u8>& rom, u32 base, const std::string& path) {
    if (looksLikeTos(rom, base)) return {};
    if (rom.size() < 12 || rom[0] != 0x60)
        return "[main] " + path + " does not look like a TOS image (no TOS header): the machine will likely freeze. "
                                  "Choose a TOS or EmuTOS image.\n";
    const u32 headerBase = u32(rom[9]) << 16 | u32(rom[10]) << 8 | rom[11];
    if (headerBase != (base & 0xFFFFFF)) return {};
    const u32 resetPc = u32(rom[4]) << 24 | u32(rom[5]) << 16 | u32(rom[6]) << 8 | rom[7];
    char text[160];
    std::snprintf(text, sizeof text, "its TOS header's reset address $%06X lies outside the %zu KB image at $%06X",
                  unsigned(resetPc & 0xFFFFFF), rom.size() / 1024, unsigned(base));
    return "[main] " + path + ": " + text + ": the machine will likely freeze. Choose a TOS or EmuTOS image.\n";
}

std::string tosMissingText(const std::string& romArg, const std::string& base) {
    const auto places = dataCandidates(romArg, base);
    std::string text = "No TOS image could be loaded from " + romArg + ".\n";
    if (places.size() > 1) {
        text += "Looked in:\n";
        for (const auto& p : places) text += "    " + p + "\n";
    }
    return text + "Put a TOS or EmuTOS image there (roms/etos192us.img beside the build folder or in the current\n"
                  "folder), name one on the command line (varko <rom.img>) or choose one on the Configuration\n"
                  "window's ROM / TOS page.";
}

std::string mt32OffReason(const App& a, const bool everyPlace) {
    std::string text = a.mt32->error;
    if (fileExists(resolveData(a.config.mt32Roms, a.programDir))) return text;
    // A relative name is looked for in several places; an absolute one only where it says.
    const auto places = dataCandidates(a.config.mt32Roms, a.programDir);
    if (places.size() > 1 && !everyPlace) text += " in the current folder, beside the program or above them";
    if (places.size() > 1 && everyPlace) {
        text += " (looked in " + places[0];
        for (size_t i = 1; i < places.size(); ++i) text += ", " + places[i];
        text += ")";
    }
    return text + "; it takes an MT-32 or CM-32L control ROM and PCM ROM";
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
