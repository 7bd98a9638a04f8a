// binutils' disassembler as the reference of the disassembly tests: one objdump run over a
// block of words, and the comparison of its MIT lines with ours in the GNU MIT syntax.
#pragma once

#include "tests/cpu/dasm/DasmRig.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace varko::dasmtest {

struct Listing {
    std::map<u32, std::string> text;   // by address: the instruction text
    std::map<u32, u32> next;           // by address: the address of the following instruction
};

// Runs objdump for the machine (such as "m68k:68000") on the words and reads back its lines.
inline Listing objdump(const std::vector<u16>& words, const std::string& machine) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("varko_dasm_" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary);
        for (u16 w : words) out.put(char(w >> 8)).put(char(w));
    }
    const std::string cmd = std::string(M68K_OBJDUMP) + " -D -b binary -m " + machine + " '" + file.string() + "'";
    Listing l;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return l;
    static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$)");
    char buf[512];
    u32 last = ~0u;
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        std::smatch m;
        if (!std::regex_match(s, m, line)) continue;
        const u32 addr = u32(std::stoul(m[1], nullptr, 16));
        if (last != ~0u) l.next[last] = addr;
        l.text[addr] = m[2];
        last = addr;
    }
    ::pclose(p);
    fs::remove(file);
    return l;
}

// Spelling differences between binutils' MIT text and ours in the GNU MIT syntax, applied to
// both lines before they are compared: numbers become plain decimal values first.
inline std::string normalise(std::string s) {
    // binutils writes index and memory-indirect displacements in bare hexadecimal, negative ones
    // in 64 bits; a lone d16(An) displacement stays decimal.
    static const std::regex bare(R"(^[0-9a-f]+)");
    for (std::size_t p = s.find("@("); p != std::string::npos; p = s.find("@(", p + 2)) {
        std::smatch m;
        const std::string rest = s.substr(p + 2);
        if (!std::regex_search(rest, m, bare)) continue;
        const std::string token = m[0];
        const std::size_t end = p + 2 + token.size();
        const bool indexed = end < s.size() && s[end] == ',';
        const bool indirect = s.compare(end, 3, ")@(") == 0 || (p > 0 && s[p - 1] == ')');
        const bool letters = token.find_first_of("abcdef") != std::string::npos;
        if (!indexed && !indirect && !letters) continue;
        s.replace(p + 2, token.size(), std::to_string((long long)std::stoull(token, nullptr, 16)));
    }
    static const std::regex hex(R"((-?)(?:\$|0x)([0-9a-f]+))");
    std::string out;
    std::smatch m;
    while (std::regex_search(s, m, hex)) {
        out += m.prefix();
        out += (m[1].length() ? "-" : "") + std::to_string(std::stoll(m[2], nullptr, 16));
        s = m.suffix();
    }
    return out + s;
}

// The text before each number, and the number.
inline std::vector<std::pair<std::string, long long>> split(const std::string& s, std::string& tail) {
    static const std::regex number(R"((^|[^a-z0-9%])(-?[0-9]+))");
    std::vector<std::pair<std::string, long long>> parts;
    std::string rest = s;
    std::smatch m;
    while (std::regex_search(rest, m, number)) {
        parts.push_back({ m.prefix().str() + m[1].str(), std::stoll(m[2]) });
        rest = m.suffix();
    }
    tail = rest;
    return parts;
}

// Numbers equal in meaning: the same value; a short absolute address that binutils shows
// sign-extended; or a PC-indexed displacement that binutils shows as the address it reaches
// from one of the instruction's extension words, in 32 bits.
inline bool sameNumber(const std::string& before, long long ours, long long theirs, u32 at) {
    if (ours == theirs) return true;
    if (ours >= 0x8000 && ours <= 0xFFFF && theirs == (ours | 0xFFFF0000LL)) return true;
    const bool pcIndex = before.size() >= 5 && before.compare(before.size() - 5, 5, "%pc@(") == 0;
    const u32 base = u32(theirs - ours - at);
    return pcIndex && (base == 2 || base == 4 || base == 6);
}

inline bool sameMeaning(const std::string& ours, const std::string& theirs, u32 at) {
    std::string tailA, tailB;
    const auto a = split(ours, tailA), b = split(theirs, tailB);
    if (tailA != tailB || a.size() != b.size()) return false;
    std::string line;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].first != b[i].first) return false;
        line += a[i].first;
        if (!sameNumber(line, a[i].second, b[i].second, at)) return false;
    }
    return true;
}

}  // namespace varko::dasmtest
