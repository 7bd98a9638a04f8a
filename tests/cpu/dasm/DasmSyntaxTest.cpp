// The disassembly of each 68000 instruction family in the five syntaxes, line and length.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace varko::dasmtest {
namespace {

using ruzar::Syntax;
constexpr Syntax S0 = ruzar::Motorola, S1 = ruzar::MotorolaMit, S2 = ruzar::Gnu, S3 = ruzar::GnuMit,
                 S4 = ruzar::MotorolaCompat;

struct Case {
    u32 addr;
    std::vector<u16> words;
    Syntax syntax;
    const char* text;
    int length;
};

void check(const std::vector<Case>& cases) {
    DasmRig rig;
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.words.size(); i++) rig.host.poke16(c.addr + u32(2 * i), c.words[i]);
        const Line l = rig.line(c.addr, c.syntax);
        EXPECT_EQ(l.text, c.text) << std::hex << c.words[0] << " syntax " << c.syntax;
        EXPECT_EQ(l.length, c.length) << std::hex << c.words[0] << " syntax " << c.syntax;
    }
}

TEST(DasmSyntax, UndecodableWords) {
    check({
        { 0x1000, { 0x4AFC }, S4, "dc.w $4afc; ILLEGAL", 2 },
        { 0x1000, { 0x4AFB }, S4, "dc.w $4afb; ILLEGAL", 2 },
        { 0x1000, { 0x4AFC }, S0, "dc.w    $4afc; ILLEGAL", 2 },
        { 0x1000, { 0x4AFC }, S2, ".short $4afc", 2 },
        { 0x1000, { 0x1008 }, S4, "dc.w $1008; ILLEGAL", 2 },
        { 0x1000, { 0x7100 }, S4, "dc.w $7100; ILLEGAL", 2 },
        { 0x1000, { 0xFFFF }, S3, ".short $ffff", 2 },
        { 0x1000, { 0xA123 }, S4, "dc.w    $a123; opcode 1010", 2 },
        { 0x1000, { 0xA123 }, S2, ".short $a123", 2 },
        { 0x1000, { 0xF000 }, S0, "dc.w    $f000; opcode 1111", 2 },
        { 0x1000, { 0xF123 }, S1, "dc.w    $f123; opcode 1111", 2 },
    });
}

TEST(DasmSyntax, Branches) {
    check({
        { 0x1000, { 0x6604 }, S4, "bne     $1006", 2 },
        { 0x1000, { 0x66FE }, S4, "bne     $1000", 2 },
        { 0x1000, { 0x6680 }, S4, "bne     $f82", 2 },
        { 0x1000, { 0x6600, 0x0010 }, S4, "bne     $1012", 4 },
        { 0x1000, { 0x6600, 0xFFFE }, S4, "bne     $1000", 4 },
        { 0x1000, { 0x66FF }, S0, "bne     $1001", 2 },
        { 0x1000, { 0x66FF }, S2, "bnes $1001", 2 },
        { 0x1000, { 0x66FF }, S4, "dc.w $66ff; ILLEGAL", 2 },
        { 0x1000, { 0x6604 }, S3, "bnes $1006", 2 },
        { 0x1000, { 0x6600, 0x0010 }, S2, "bnew $1012", 4 },
        { 0x1000, { 0x6000, 0x0010 }, S4, "bra     $1012", 4 },
        { 0x1000, { 0x6104 }, S4, "bsr     $1006", 2 },
        { 0x40, { 0x6080 }, S4, "bra     $ffffffc2", 2 },
        { 0x1000, { 0x6204 }, S1, "bhi     $1006", 2 },
    });
}

TEST(DasmSyntax, MovemAndMovep) {
    check({
        { 0x1000, { 0x4CDF, 0x7FFF }, S4, "movem.l (A7)+, D0-D7/A0-A6", 4 },
        { 0x1000, { 0x4CDF, 0x7FFF }, S1, "moveml  %A7@+, %D0-%D7/%A0-%A6", 4 },
        { 0x1000, { 0x4CDF, 0x7FFF }, S2, "moveml (sp)+,d0-a6", 4 },
        { 0x1000, { 0x4CDF, 0x7FFF }, S3, "moveml %sp@+,%d0-%fp", 4 },
        { 0x1000, { 0x48E7, 0xFFFE }, S4, "movem.l D0-D7/A0-A6, -(A7)", 4 },
        { 0x1000, { 0x48E7, 0xFFFE }, S2, "moveml d0-a6,-(sp)", 4 },
        { 0x1000, { 0x48A4, 0x1234 }, S4, "movem.w D3/D6/A2-A3/A5, -(A4)", 4 },
        { 0x1000, { 0x4894, 0x1234 }, S4, "movem.w D2/D4-D5/A1/A4, (A4)", 4 },
        { 0x1000, { 0x4CBA, 0x1234, 0x5678 }, S4, "movem.w ($5678,PC), D2/D4-D5/A1/A4; ($667c)", 6 },
        { 0x1000, { 0x4CB4, 0x1234, 0x5678 }, S4, "movem.w ($78,A4,D5.w*8), D2/D4-D5/A1/A4", 6 },
        { 0x1000, { 0x4C90, 0x0000 }, S4, "movem.w (A0), ", 4 },
        { 0x1000, { 0x4C90, 0x0000 }, S2, "movemw (a0),#0", 4 },
        { 0x1000, { 0x0988, 0x1234 }, S4, "movep.w D4, ($1234,A0)", 4 },
        { 0x1000, { 0x0948, 0x1234 }, S4, "movep.l ($1234,A0), D4", 4 },
        { 0x1000, { 0x0988, 0x1234 }, S2, "movepw d4,$1234(a0)", 4 },
    });
}

TEST(DasmSyntax, StatusRegisterUspAndExg) {
    check({
        { 0x1000, { 0x40C4 }, S0, "move.w  SR, D4", 2 },
        { 0x1000, { 0x40C4 }, S1, "movew   %SR, %D4", 2 },
        { 0x1000, { 0x40C4 }, S2, "movew sr,d4", 2 },
        { 0x1000, { 0x40C4 }, S4, "move    SR, D4", 2 },
        { 0x1000, { 0x46FC, 0x8000 }, S4, "move    #$8000, SR", 4 },
        { 0x1000, { 0x46FC, 0x8000 }, S2, "movew #-$8000,sr", 4 },
        { 0x1000, { 0x46FA, 0x1234 }, S4, "move    ($1234,PC), SR; ($2236)", 4 },
        { 0x1000, { 0x44FC, 0x80FF }, S4, "move    #$ff, CCR", 4 },
        { 0x1000, { 0x44FC, 0x80FF }, S0, "move.w  #$ff, CCR", 4 },
        { 0x1000, { 0x44FC, 0x80FF }, S2, "movew #-$7f01,ccr", 4 },
        { 0x1000, { 0x44F9, 0x1234, 0x5678 }, S4, "move    $12345678.l, CCR", 6 },
        { 0x1000, { 0x4E64 }, S4, "move    A4, USP", 2 },
        { 0x1000, { 0x4E64 }, S2, "movel a4,usp", 2 },
        { 0x1000, { 0x4E6F }, S4, "move    USP, A7", 2 },
        { 0x1000, { 0x4E6F }, S2, "movel usp,sp", 2 },
        { 0x1000, { 0xC988 }, S4, "exg     D4, A0", 2 },
        { 0x1000, { 0xC948 }, S4, "exg     A4, A0", 2 },
        { 0x1000, { 0xC940 }, S4, "exg     D4, D0", 2 },
        { 0x1000, { 0xC94F }, S3, "exg %a4,%sp", 2 },
    });
}

}  // namespace
}  // namespace varko::dasmtest
