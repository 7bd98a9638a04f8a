// The 68010-68040 additions, the MMU and the FPU against binutils' disassembler for the 68020,
// 68030 and 68040: the words each family adds to the 68000 table, with random extension words,
// one objdump run per family. The lengths agree, and the lines agree in meaning in the GNU MIT
// syntax, apart from the differences of design listed with each family.
#include "tests/cpu/dasm/Objdump.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace varko::dasmtest {
namespace {

using ruzar::Model;

// Each sample gets a slot: the opcode, eight extension words, then NOPs that bring binutils
// back to the slot boundary whatever it made of the words before.
constexpr u32 kSlotWords = 16;
constexpr u32 kExtWords = 8;

// Where we differ from binutils by design: an opcode pattern and a pattern of the first
// extension word; either the length too or only the text.
struct Deviation {
    u16 mask, value;
    u16 extMask, extValue;
    bool lengthToo;
    const char* why;
    bool motorolaOnly = false;   // a difference of the Motorola syntaxes alone
};

struct Family {
    const char* name;
    const char* machine;
    Model cpu, dasm;
    u32 first, last;        // the opcode range
    int samples;            // slots per added word
    // The first extension word of sample n; the others are random.
    std::function<u16(std::mt19937&, u16 op, int n)> firstWord;
    std::vector<Deviation> deviations;
};

// Sets the rig to the family's models; returns the words of the range whose table entry the
// models change.
std::vector<u16> addedWords(DasmRig& rig, const Family& f) {
    const std::vector<ruzar::DasmFn> base(rig.host.dasmTable, rig.host.dasmTable + 65536);
    rig.models(f.cpu, f.dasm);
    std::vector<u16> ops;
    for (u32 op = f.first; op <= f.last; op++)
        if (rig.host.dasmTable[op] != base[op]) ops.push_back(u16(op));
    return ops;
}

void checkFamily(const Family& f) {
    DasmRig rig;
    const std::vector<u16> added = addedWords(rig, f);
    ASSERT_FALSE(added.empty()) << f.name;
    std::mt19937 random(0x5eed);
    std::vector<u16> words, ops, exts;
    for (u16 op : added) {
        for (int n = 0; n < f.samples; n++) {
            words.push_back(op);
            const u16 ext = f.firstWord ? f.firstWord(random, op, n) : u16(random());
            words.push_back(ext);
            for (u32 k = 1; k < kExtWords; k++) words.push_back(u16(random()));
            while (words.size() % kSlotWords) words.push_back(0x4E71);
            ops.push_back(op);
            exts.push_back(ext);
        }
    }
    const Listing l = objdump(words, f.machine);
    ASSERT_GT(l.text.size(), ops.size()) << f.name << ": objdump gave no listing";
    rig.load(words);
    // The GNU MIT lines, and our own Motorola lines with MIT operands in binutils' spelling.
    for (ruzar::Syntax syntax : { ruzar::GnuMit, ruzar::MotorolaMit }) {
        SCOPED_TRACE(syntax);
        rig.host.setDasmSyntax(syntax);
        int differ = 0;
        for (std::size_t i = 0; i < ops.size(); i++) {
            const u32 at = u32(i * kSlotWords * 2);
            char text[ruzar::kDasmLineMax];
            const int ours = rig.host.disassemble(text, at);
            const auto t = l.text.find(at);
            const auto n = l.next.find(at);
            ASSERT_TRUE(t != l.text.end() && n != l.next.end()) << f.name << " " << std::hex << ops[i];
            const int theirs = int(n->second - at);
            bool excused = false;
            const bool gnu = syntax == ruzar::GnuMit;
            for (const Deviation& d : f.deviations)
                if ((ops[i] & d.mask) == d.value && (exts[i] & d.extMask) == d.extValue && (d.lengthToo || ours == theirs) &&
                    !(gnu && d.motorolaOnly))
                    excused = true;
            // The Motorola syntaxes list the extension words binutils refuses (as the GNU
            // syntaxes do not): only the words it decodes are compared there.
            if (!gnu && t->second.rfind(".short", 0) == 0) excused = true;
            if (excused) continue;
            if ((ours != theirs || !agrees(syntax, text, t->second, at)) && ++differ < 30)
                ADD_FAILURE() << f.name << ": " << std::hex << ops[i] << " " << exts[i] << ": " << text << " ("
                              << std::dec << ours << ") vs " << t->second << " (" << theirs << ")";
        }
        EXPECT_EQ(differ, 0) << f.name;
    }
}

TEST(DasmExtObjdump, IntegerAdditions) {
    checkFamily({ "68010 and 68020 additions", "m68k:68020", ruzar::M68020, ruzar::M68020, 0x0000, 0xEFFF, 1,
                  nullptr, {} });
}

TEST(DasmExtObjdump, Mmu68030) {
    checkFamily({ "68030 MMU", "m68k:68030", ruzar::M68030, ruzar::M68030, 0xF000, 0xF03F, 24, nullptr,
                  { { 0xFFC0, 0xF000, 0xE000, 0x6000, true,
                      "binutils names the 68851's PMOVE registers of format 011; the 68030 has PSR alone" },
                    { 0xFFC0, 0xF000, 0xE300, 0x2100, false,
                      "the Motorola syntaxes show PFLUSH's mask in the 68030's three bits", true } } });
}

TEST(DasmExtObjdump, CacheBlockMoveAndMmu68040) {
    checkFamily({ "68040 cache, MOVE16 and MMU", "m68k:68040", ruzar::M68040, ruzar::M68040, 0xF400, 0xF6FF, 2,
                  nullptr, {} });
}

TEST(DasmExtObjdump, Fpu) {
    // Every other command word of the general opcode is an operation with a register or memory
    // source, so that the operations come up as often as the other classes.
    auto command = [](std::mt19937& random, u16 op, int n) {
        const u32 r = random();
        if (op > 0xF23F || n % 2 == 0) return u16(r);
        return u16((r & 0x4000) | (r >> 16 & 0x1F80) | (r >> 8) % 0x6D);
    };
    // binutils converts the real immediates, which we skip over.
    const char* real = "single, double, extended and packed immediates are written \"#<fixme>\"";
    checkFamily({ "68040 FPU", "m68k:68040", ruzar::M68040, ruzar::M68040, 0xF200, 0xF3FF, 8, command,
                  { { 0xFFFF, 0xF23C, 0xFC00, 0x4400, false, real },
                    { 0xFFFF, 0xF23C, 0xFC00, 0x4800, false, real },
                    { 0xFFFF, 0xF23C, 0xFC00, 0x4C00, false, real },
                    { 0xFFFF, 0xF23C, 0xFC00, 0x5400, false, real } } });
}

}  // namespace
}  // namespace varko::dasmtest
