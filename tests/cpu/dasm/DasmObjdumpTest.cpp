// Every 68000 opcode word against binutils' disassembler: the instruction lengths agree, and a
// sample of lines agrees in meaning once a small table of spelling differences is applied.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace varko::dasmtest {
namespace {

namespace fs = std::filesystem;

// Each opcode gets a slot of its own: the opcode, fixed extension words, then NOPs that bring
// binutils back to the slot boundary whatever it made of the words before.
constexpr u32 kSlotWords = 12;
constexpr u32 kSlotBytes = kSlotWords * 2;

struct Listing {
    std::map<u32, std::string> text;   // by address: the instruction text
    std::map<u32, u32> next;           // by address: the address of the following instruction
};

// Runs objdump on the words and reads back its instruction lines.
Listing objdump(const std::vector<u16>& words) {
    const fs::path file = fs::temp_directory_path() / ("varko_dasm_" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary);
        for (u16 w : words) out.put(char(w >> 8)).put(char(w));
    }
    const std::string cmd = std::string(M68K_OBJDUMP) + " -D -b binary -m m68k:68000 '" + file.string() + "'";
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

std::vector<u16> slots(const std::vector<u16>& ops, std::initializer_list<u16> ext) {
    std::vector<u16> words;
    for (u16 op : ops) {
        words.push_back(op);
        for (u16 e : ext) words.push_back(e);
        while (words.size() % kSlotWords) words.push_back(0x4E71);
    }
    return words;
}

// Where the lengths differ by design: binutils decodes words for the 68000 that this table
// holds as undecodable, or the reverse. Each entry names the opcode pattern.
struct Deviation {
    u16 mask, value;
    const char* why;
};
const Deviation kDeviations[] = {
    { 0xF000, 0xF000, "the 68000 traps every F-line word; binutils reads PMMU and FPU ones" },
    { 0xFFFF, 0x4AFD, "binutils' swbeg.l is an assembler directive, not an instruction" },
};

// Where only the text differs by design: binutils accepts a byte ADDQ or SUBQ to an address
// register, which the 68000 does not decode.
const Deviation kTextDeviations[] = {
    { 0xF0F8, 0x5008, "ADDQ.B and SUBQ.B to An are undecodable" },
};

template <std::size_t N> bool deviates(u16 op, const Deviation (&table)[N]) {
    for (const Deviation& d : table)
        if ((op & d.mask) == d.value) return true;
    return false;
}

TEST(DasmObjdump, EveryOpcodeHasBinutilsLength) {
    std::vector<u16> ops(65536);
    for (u32 i = 0; i < 65536; i++) ops[i] = u16(i);
    const std::vector<u16> words = slots(ops, { 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71 });
    const Listing l = objdump(words);
    ASSERT_GT(l.text.size(), 65536u) << "objdump gave no listing";
    DasmRig rig;
    rig.host.setDasmSyntax(ruzar::GnuMit);
    for (std::size_t i = 0; i < words.size(); i++) rig.host.poke16(u32(2 * i), words[i]);
    int differ = 0;
    for (u32 i = 0; i < 65536; i++) {
        const u32 at = u32(i * kSlotBytes);
        char text[ruzar::kDasmLineMax];
        const int ours = rig.host.disassemble(text, at);
        auto n = l.next.find(at);
        ASSERT_NE(n, l.next.end()) << std::hex << i;
        const int theirs = int(n->second - at);
        if (ours != theirs && !deviates(u16(i), kDeviations)) {
            if (++differ < 40)
                ADD_FAILURE() << std::hex << i << ": " << text << " (" << ours << ") vs " << l.text.at(at)
                              << " (" << theirs << ")";
        }
    }
    EXPECT_EQ(differ, 0);
}

// Spelling differences between binutils' MIT text and ours in the GNU MIT syntax, applied to
// both lines before they are compared: numbers become plain decimal values first.
std::string normalise(std::string s) {
    // binutils writes a brief index displacement in bare hexadecimal, negative ones in 64 bits.
    static const std::regex index(R"(@\(([0-9a-f]+),)");
    static const std::regex hex(R"((-?)(?:\$|0x)([0-9a-f]+))");
    std::string out;
    std::smatch m;
    while (std::regex_search(s, m, index)) {
        out += m.prefix().str() + "@(" + std::to_string((long long)std::stoull(m[1], nullptr, 16)) + ",";
        s = m.suffix();
    }
    s = out + s;
    out.clear();
    while (std::regex_search(s, m, hex)) {
        out += m.prefix();
        out += (m[1].length() ? "-" : "") + std::to_string(std::stoll(m[2], nullptr, 16));
        s = m.suffix();
    }
    return out + s;
}

// The text before each number, and the number.
std::vector<std::pair<std::string, long long>> split(const std::string& s, std::string& tail) {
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
// from one of the instruction's extension words.
bool sameNumber(const std::string& before, long long ours, long long theirs, u32 at) {
    if (ours == theirs) return true;
    if (ours >= 0x8000 && ours <= 0xFFFF && theirs == (ours | 0xFFFF0000LL)) return true;
    const bool pcIndex = before.size() >= 5 && before.compare(before.size() - 5, 5, "%pc@(") == 0;
    return pcIndex && (theirs - ours == at + 2 || theirs - ours == at + 4);
}

bool sameMeaning(const std::string& ours, const std::string& theirs, u32 at) {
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

TEST(DasmObjdump, SampleAgreesInMeaning) {
    std::vector<u16> ops;
    for (u32 i = 0; i < 0xF000; i += 11) ops.push_back(u16(i));
    const std::vector<u16> words = slots(ops, { 0x1234, 0x5678, 0x0ABC, 0x0DEF, 0x0246 });
    const Listing l = objdump(words);
    ASSERT_GT(l.text.size(), ops.size()) << "objdump gave no listing";
    DasmRig rig;
    rig.host.setDasmSyntax(ruzar::GnuMit);
    for (std::size_t i = 0; i < words.size(); i++) rig.host.poke16(u32(2 * i), words[i]);
    int differ = 0;
    for (std::size_t i = 0; i < ops.size(); i++) {
        if (deviates(ops[i], kDeviations) || deviates(ops[i], kTextDeviations)) continue;
        const u32 at = u32(i * kSlotBytes);
        char text[ruzar::kDasmLineMax];
        rig.host.disassemble(text, at);
        auto t = l.text.find(at);
        ASSERT_NE(t, l.text.end()) << std::hex << ops[i];
        if (!sameMeaning(normalise(text), normalise(t->second), at) && ++differ < 40)
            ADD_FAILURE() << std::hex << ops[i] << ": " << text << " vs " << t->second;
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace varko::dasmtest
