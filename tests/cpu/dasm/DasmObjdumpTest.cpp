// Every 68000 opcode word against binutils' disassembler: the instruction lengths agree, and a
// sample of lines agrees in meaning once a small table of spelling differences is applied.
#include "tests/cpu/dasm/Objdump.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varko::dasmtest {
namespace {

// Each opcode gets a slot of its own: the opcode, fixed extension words, then NOPs that bring
// binutils back to the slot boundary whatever it made of the words before.
constexpr u32 kSlotWords = 12;
constexpr u32 kSlotBytes = kSlotWords * 2;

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

// Every opcode word in its slot, each slot's extension words from ext(slot).
template <typename Ext> std::vector<u16> everyOpcode(Ext ext) {
    std::vector<u16> words;
    for (u32 op = 0; op < 65536; op++) {
        words.push_back(u16(op));
        for (int k = 0; k < 5; k++) words.push_back(ext());
        while (words.size() % kSlotWords) words.push_back(0x4E71);
    }
    return words;
}

TEST(DasmObjdump, EveryOpcodeHasBinutilsLength) {
    // NOP extension words, then seeded random ones; in the GNU syntax and in our own.
    std::mt19937 random(0x5eed);
    const std::vector<u16> sets[] = { everyOpcode([] { return u16(0x4E71); }),
                                      everyOpcode([&] { return u16(random()); }) };
    for (const std::vector<u16>& words : sets) {
        const Listing l = objdump(words, "m68k:68000");
        ASSERT_GT(l.text.size(), 65536u) << "objdump gave no listing";
        DasmRig rig;
        rig.load(words);
        for (ruzar::Syntax syntax : { ruzar::GnuMit, ruzar::Motorola }) {
            SCOPED_TRACE(syntax);
            rig.host.setDasmSyntax(syntax);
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
                        ADD_FAILURE() << std::hex << i << " " << words[i * kSlotWords + 1] << ": " << text << " ("
                                      << ours << ") vs " << l.text.at(at) << " (" << theirs << ")";
                }
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(DasmObjdump, SampleAgreesInMeaning) {
    // Fixed extension words, then seeded random ones; the GNU MIT lines and our own Motorola
    // lines with MIT operands.
    std::vector<u16> ops;
    for (u32 i = 0; i < 0xF000; i += 11) ops.push_back(u16(i));
    std::mt19937 random(0x5eed);
    std::vector<u16> randomWords;
    for (u16 op : ops) {
        randomWords.push_back(op);
        for (int k = 0; k < 5; k++) randomWords.push_back(u16(random()));
        while (randomWords.size() % kSlotWords) randomWords.push_back(0x4E71);
    }
    const std::vector<u16> sets[] = { slots(ops, { 0x1234, 0x5678, 0x0ABC, 0x0DEF, 0x0246 }), randomWords };
    for (const std::vector<u16>& words : sets) {
        const Listing l = objdump(words, "m68k:68000");
        ASSERT_GT(l.text.size(), ops.size()) << "objdump gave no listing";
        DasmRig rig;
        rig.load(words);
        for (ruzar::Syntax syntax : { ruzar::GnuMit, ruzar::MotorolaMit }) {
            SCOPED_TRACE(syntax);
            rig.host.setDasmSyntax(syntax);
            int differ = 0;
            for (std::size_t i = 0; i < ops.size(); i++) {
                if (deviates(ops[i], kDeviations) || deviates(ops[i], kTextDeviations)) continue;
                const u32 at = u32(i * kSlotBytes);
                char text[ruzar::kDasmLineMax];
                rig.host.disassemble(text, at);
                auto t = l.text.find(at);
                ASSERT_NE(t, l.text.end()) << std::hex << ops[i];
                if (!agrees(syntax, text, t->second, at) && ++differ < 40)
                    ADD_FAILURE() << std::hex << ops[i] << " " << words[i * kSlotWords + 1] << ": " << text
                                  << " vs " << t->second;
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

}  // namespace
}  // namespace varko::dasmtest
