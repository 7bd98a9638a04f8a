// binutils' disassembler as the reference of the disassembly tests: one objdump run over a
// block of words, and the comparison of its MIT lines with ours in the GNU MIT syntax.
#pragma once

#include "tests/cpu/dasm/DasmRig.h"

#include <cctype>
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

// Our Motorola syntax with MIT operands (MotorolaMit) in the spelling of GNU MIT, applied before
// normalise: lower case, no size dots or availability notes, the separators and the names
// binutils uses for A6 and A7, no size letter on absolute addresses, bit fields as two operands,
// data as .short.
inline std::string fromMotorolaMit(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (s.rfind("dc.w", 0) == 0) {
        const std::size_t end = s.find(';');
        s = ".short " + s.substr(s.find('$'), end == std::string::npos ? std::string::npos : end - s.find('$'));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static const std::regex note(R"(;.*$)");
    s = std::regex_replace(s, note, "");
    static const std::regex sized(R"(^([a-z0-9]+)\.([bwlsxdp])\b)");
    s = std::regex_replace(s, sized, "$1$2");
    static const std::regex gap(R"(^(\S+)\s+)");
    s = std::regex_replace(s, gap, "$1 ");
    // A bit field's {offset:width} as binutils' two more operands, a width of 32 written 0.
    static const std::regex field(R"(\s*\{([^:}]+):32\})"), fieldAny(R"(\s*\{([^:}]+):([^}]+)\})");
    s = std::regex_replace(std::regex_replace(s, field, ",$1,0"), fieldAny, ",$1,$2");
    static const std::regex comma(R"(,\s+)");
    s = std::regex_replace(s, comma, ",");
    static const std::regex absLong(R"((\$[0-9a-f]+)[wl]\b)");
    s = std::regex_replace(s, absLong, "$1");
    static const std::regex a7(R"(%a7\b)"), a6(R"(%a6\b)");
    s = std::regex_replace(std::regex_replace(s, a7, "%sp"), a6, "%fp");
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A register list as the set it names ("%list" and the 16-bit mask, D0 the lowest bit), so that
// the Motorola runs, which stop between D7 and A0, and binutils' runs read alike.
inline std::string listsAsMasks(std::string s) {
    static const std::regex list(R"(%(?:[da][0-7]|sp|fp)(?:[-/]%(?:[da][0-7]|sp|fp))+)");
    auto index = [](const std::string& r) {
        if (r == "%sp") return 15;
        if (r == "%fp") return 14;
        return (r[1] == 'a' ? 8 : 0) + (r[2] - '0');
    };
    std::string out;
    std::smatch m;
    while (std::regex_search(s, m, list)) {
        unsigned mask = 0;
        std::string text = m[0];
        std::size_t p = 0;
        while (p < text.size()) {
            std::size_t q = text.find('/', p);
            if (q == std::string::npos) q = text.size();
            const std::string piece = text.substr(p, q - p);
            const std::size_t dash = piece.find('-');
            const int lo = index(piece.substr(0, dash));
            const int hi = dash == std::string::npos ? lo : index(piece.substr(dash + 1));
            for (int r = lo; r <= hi; r++) mask |= 1u << r;
            p = q + 1;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%%list%04x", mask);
        out += m.prefix().str() + buf;
        s = m.suffix();
    }
    return out + s;
}

// binutils' line in the spelling of our Motorola mnemonics, before a MotorolaMit line is
// compared: no branch displacement, LINK, TRAPcc or MOVE USP size (the Motorola mnemonics leave
// them implied), BKPT's number as an immediate, an unknown MOVEC register as "invalid".
inline std::string withoutImpliedSizes(std::string s) {
    static const std::regex branch(R"(^(b(?:ra|sr|hi|ls|cc|cs|ne|eq|vc|vs|pl|mi|ge|lt|gt|le))[swl] )");
    s = std::regex_replace(s, branch, "$1 ");
    static const std::regex link(R"(^link[wl] )");
    s = std::regex_replace(s, link, "link ");
    static const std::regex trapcc(R"(^(trap(?:t|f|hi|ls|cc|cs|ne|eq|vc|vs|pl|mi|ge|lt|gt|le))[wl] )");
    s = std::regex_replace(s, trapcc, "$1 ");
    static const std::regex bkpt(R"(^bkpt )");
    s = std::regex_replace(s, bkpt, "bkpt #");
    static const std::regex movec(R"(^(movec (?:.*,)?)0x[0-9a-f]+\b)");
    s = std::regex_replace(s, movec, "$1invalid");
    static const std::regex usp(R"(^movel (%usp,|.*,%usp$))");
    s = std::regex_replace(s, usp, "move $1");
    return s;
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
    // An immediate written unsigned against binutils' signed value of the same bits.
    const bool immediate = !before.empty() && before.back() == '#';
    if (immediate && theirs < 0 && (ours == theirs + 0x100 || ours == theirs + 0x10000 || ours == theirs + 0x100000000LL))
        return true;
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

// Our line and binutils' agree in meaning: in the GNU MIT syntax as they stand, in our Motorola
// syntax with MIT operands once both are spelled alike.
inline bool agrees(ruzar::Syntax syntax, const std::string& ours, const std::string& theirs, u32 at) {
    if (syntax == ruzar::GnuMit) return sameMeaning(normalise(ours), normalise(theirs), at);
    return sameMeaning(normalise(listsAsMasks(fromMotorolaMit(ours))),
                       normalise(listsAsMasks(withoutImpliedSizes(theirs))), at);
}

}  // namespace varko::dasmtest
