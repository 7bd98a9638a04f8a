// The disassembly of each 68000 instruction family in the five syntaxes, line and length.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace varko::dasmtest {
namespace {

using ruzar::Syntax;
// S0 to S4 stand for the five styles the tables below check. In the expected texts S0, S1 and S4
// pad a mnemonic that has operands to an eight-character column, while S2 and S3 put one space
// after it. S1 and S3 use MIT operands with % before register names, as in %A7@+ where S4 has
// (A7)+.
constexpr Syntax S0 = ruzar::Motorola, S1 = ruzar::MotorolaMit, S2 = ruzar::Gnu, S3 = ruzar::GnuMit,
                 S4 = ruzar::MotorolaCompat;

// One expected line: the words go to addr, are disassembled in the given syntax, and both the text
// and the byte count must match. The initializers are positional, so a new field must go at the
// end or every table has to change.
struct Case {
    // Matters wherever a line shows a computed address, since branch and PC-relative targets are
    // worked out from it.
    u32 addr;
    // The opcode, then its extension words. There must be at least one, because the failure
    // messages read words[0].
    std::vector<u16> words;
    Syntax syntax;
    // Compared character for character, so padding, the blank after a comma and the trailing
    // target comment all count.
    const char* text;
    // Bytes the disassembler reports as consumed, opcode included. It can be less than the words
    // supplied: 2030 0176 0010 0020 0030 is ten bytes, yet the S4 line counts eight because it
    // leaves out the outer displacement.
    int length;
};

// Runs a table through one rig. Memory is not cleared between cases, so words left by an earlier
// case stay behind a shorter one at the same address; a case has to list each extension word its
// line depends on. The syntax carries nothing over, because it is set again for each case.
void check(const std::vector<Case>& cases) {
    DasmRig rig;
    for (const Case& c : cases) {
        // Written one by one because the rig's load() starts at address 0 and its at() takes an
        // initializer list, not a vector. The second word of a case at $1000 lands at $1002.
        for (std::size_t i = 0; i < c.words.size(); i++) rig.host.poke16(c.addr + u32(2 * i), c.words[i]);
        // line() selects the syntax before it disassembles, so cases may mix syntaxes in any
        // order.
        const Line l = rig.line(c.addr, c.syntax);
        // EXPECT rather than ASSERT, so one wrong line does not hide the rest of the table. The
        // opcode and syntax in the message identify the case, as the loop gives no index.
        EXPECT_EQ(l.text, c.text) << std::hex << c.words[0] << " syntax " << c.syntax;
        EXPECT_EQ(l.length, c.length) << std::hex << c.words[0] << " syntax " << c.syntax;
    }
}

// Words with no 68000 instruction become data directives of length 2, so a listing resumes at the
// very next word. 1008 would be a byte move from an address register, and 7100 is a MOVEQ with bit
// 8 set.
TEST(DasmSyntax, UndecodableWords) {
    // The spacing differs on purpose between rows: S4 puts one blank after dc.w for an illegal
    // word but pads to the column for words starting with 1010 or 1111, while S0 pads in both
    // cases. The GNU styles give .short with no remark.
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

// A target is the address after the opcode word plus the signed displacement. 6604 at $1000 gives
// $1002 + 4 = $1006, and 6680 gives $1002 - $80 = $f82. A zero low byte means that a displacement
// word follows, still counted from $1002, so 0010 gives $1012.
TEST(DasmSyntax, Branches) {
    // The byte FF is an ordinary -1 on the 68000 and leads to the odd address $1001, which S0 and
    // S2 print but S4 shows as an illegal word. Targets wrap at 32 bits: $42 - $80 comes out as
    // $ffffffc2, not as a 24-bit address.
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

// The register mask is read in opposite directions. With -(An) bit 15 is D0 and bit 0 is A7;
// otherwise bit 0 is D0 and bit 15 is A7. So 1234, with bits 12, 9, 5, 4 and 2 set, is
// D3/D6/A2-A3/A5 for -(A4) but D2/D4-D5/A1/A4 for (A4).
TEST(DasmSyntax, MovemAndMovep) {
    // The mask comes before the address extension, so the PC base of 4CBA is $1004 and the target
    // $1004 + $5678 = $667c. GNU ranges run across D7 into A0 while the Motorola styles break
    // there. An empty mask leaves nothing after the comma in S4 and gives #0 in S2.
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

// An immediate for CCR keeps just its low byte in S0 and S4, so 80FF prints as $ff, whereas S2
// prints the whole signed word, -$7f01. For MOVE USP bit 3 gives the direction: 4E64 writes USP
// and 4E6F reads it. The three EXG opcode patterns cover data with address, address with address,
// and data with data registers.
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

// Bit 8 of an index word separates the brief form from the full one. Brief 1804 is D1, long,
// displacement 4. Full 0176 drops the index, takes a long base displacement, 0010 0020, and then a
// word outer displacement, 0030. S0 prints all of it in ten bytes; S4 stops after the base
// displacement.
TEST(DasmSyntax, EffectiveAddresses) {
    // 1126 and 1122 differ in when the index is added: after the memory fetch,
    // ([$10,A3],D1.w,$20), or before it, ([$10,a3,d1.w],$20). With the base suppressed, as in
    // 01A0, S0 and S3 name ZPC and S4 omits the base. S4 also leaves out a zero brief displacement
    // that S0 prints as $0.
    check({
        { 0x1000, { 0x2030, 0x1804 }, S0, "move.l  ($4,A0,D1.l), D0", 4 },
        { 0x1000, { 0x2030, 0x1804 }, S4, "move.l  ($4,A0,D1.l), D0", 4 },
        { 0x1000, { 0x2030, 0x1804 }, S1, "movel   %A0@($4,%D1:l), %D0", 4 },
        { 0x1000, { 0x2030, 0x1804 }, S2, "movel ($4,a0,d1.l),d0", 4 },
        { 0x1000, { 0x2030, 0x0000 }, S4, "move.l  (A0,D0.w), D0", 4 },
        { 0x1000, { 0x2030, 0x0000 }, S0, "move.l  ($0,A0,D0.w), D0", 4 },
        { 0x1000, { 0x2030, 0x0120, 0x1234 }, S0, "move.l  ($1234, A0, D0.w), D0", 6 },
        { 0x1000, { 0x2030, 0x0120, 0x1234 }, S4, "move.l  ($1234,A0,D0.w), D0", 6 },
        { 0x1000, { 0x2030, 0x0176, 0x0010, 0x0020, 0x0030 }, S0, "move.l  ([$100020, A0], $30), D0", 10 },
        { 0x1000, { 0x2030, 0x0176, 0x0010, 0x0020, 0x0030 }, S4, "move.l  ([$100020,A0]), D0", 8 },
        { 0x1000, { 0x2030, 0x01C0 }, S4, "move.l  0, D0", 4 },
        { 0x1000, { 0x2030, 0x01C0 }, S0, "move.l  ($0), D0", 4 },
        { 0x1000, { 0x203B, 0x0120, 0x1234 }, S0, "move.l  ($1234, PC, D0.w), D0", 6 },
        { 0x1000, { 0x203B, 0x01A0, 0x1234 }, S0, "move.l  ($1234, ZPC, D0.w), D0", 6 },
        { 0x1000, { 0x203B, 0x01A0, 0x1234 }, S4, "move.l  ($1234,D0.w), D0", 6 },
        { 0x1000, { 0x303A, 0xFFFE }, S0, "move.w  (-$2,PC), D0; ($1000)", 4 },
        { 0x1000, { 0x303A, 0xFFFE }, S2, "movew $1000(pc),d0", 4 },
        { 0x1000, { 0x103C, 0x1280 }, S0, "move.b  #$80, D0", 4 },
        { 0x1000, { 0x103C, 0x1280 }, S2, "moveb #-$80,d0", 4 },
        { 0x1000, { 0x2033, 0x1126, 0x0010, 0x0020 }, S3, "movel %a3@($10)@($20,%d1:w),%d0", 8 },
        { 0x1000, { 0x2033, 0x1126, 0x0010, 0x0020 }, S1, "movel   %A3@($10)@($20, %D1:w), %D0", 8 },
        { 0x1000, { 0x2033, 0x1126, 0x0010, 0x0020 }, S0, "move.l  ([$10, A3], D1.w, $20), D0", 8 },
        { 0x1000, { 0x2033, 0x1126, 0x0010, 0x0020 }, S4, "move.l  ([$10,A3],D1.w,$20), D0", 8 },
        { 0x1000, { 0x2033, 0x1122, 0x0010, 0x0020 }, S2, "movel ([$10,a3,d1.w],$20),d0", 8 },
        { 0x1000, { 0x2033, 0x1122, 0x0010, 0x0020 }, S3, "movel %a3@($10,%d1:w)@($20),%d0", 8 },
        { 0x1000, { 0x2033, 0x1395 }, S4, "move.l  ([],D1.w*2), D0", 4 },
        { 0x1000, { 0x2033, 0x01E0, 0x0000 }, S4, "move.l  (), D0", 6 },
        { 0x1000, { 0x203B, 0x01A0, 0x1234 }, S3, "movel %zpc@($1234,%d0:w),%d0", 6 },
    });
}

// MOVE stores the destination with register before mode, the reverse of the source, so 1A03 is D3
// to D5. Extension words of the source come first: in 1BBC 00FE 98C0 the immediate is FE, and 98C0
// then describes the destination, A1.l with -$40.
TEST(DasmSyntax, MoveMoveaMoveq) {
    // S4 prints a MOVE immediate unsigned and a MOVEQ one signed, hence #$f4 beside #-$1; S2 and
    // S3 show signed values in both MOVE and MOVEA. A byte immediate uses the low half of its
    // word, so 12F4 yields F4. Short absolute addresses stay as the 16 bits written, $8000.w,
    // without sign extension.
    check({
        { 0xA000, { 0x1A03 }, S0, "move.b  D3, D5", 2 },
        { 0xA000, { 0x1A03 }, S1, "moveb   %D3, %D5", 2 },
        { 0xA000, { 0x3CE3 }, S3, "movew %a3@-,%fp@+", 2 },
        { 0xA000, { 0x3CE3 }, S2, "movew -(a3),(a6)+", 2 },
        { 0xA000, { 0x1B2F, 0xFFF0 }, S2, "moveb -$10(sp),-(a5)", 4 },
        { 0xA000, { 0x1B2F, 0xFFF0 }, S1, "moveb   %A7@(-$10), %A5@-", 4 },
        { 0xA000, { 0x20B8, 0x8000 }, S4, "move.l  $8000.w, (A0)", 4 },
        { 0xA000, { 0x20B8, 0x8000 }, S1, "movel   $8000w, %A0@", 4 },
        { 0xA000, { 0x2F3A, 0xFFFE }, S4, "move.l  (-$2,PC), -(A7); ($a000)", 4 },
        { 0xA000, { 0x2F3A, 0xFFFE }, S1, "movel   %PC@($a000), %A7@-", 4 },
        { 0xA000, { 0x2F3A, 0xFFFE }, S3, "movel %pc@($a000),%sp@-", 4 },
        { 0xA000, { 0x2E7C, 0x1234, 0x5678 }, S4, "movea.l #$12345678, A7", 6 },
        { 0xA000, { 0x2E7C, 0x1234, 0x5678 }, S1, "moveal  #$12345678, %A7", 6 },
        { 0xA000, { 0x3C7C, 0xFFFE }, S4, "movea.w #$fffe, A6", 4 },
        { 0xA000, { 0x3C7C, 0xFFFE }, S3, "moveaw #-$2,%fp", 4 },
        { 0xA000, { 0x70FF }, S4, "moveq   #-$1, D0", 2 },
        { 0xA000, { 0x7080 }, S4, "moveq   #-$80, D0", 2 },
        { 0xA000, { 0x103C, 0x12F4 }, S4, "move.b  #$f4, D0", 4 },
        { 0xA000, { 0x103C, 0x12F4 }, S2, "moveb #-$c,d0", 4 },
        { 0xA000, { 0x3033, 0x0130, 0x1111, 0x2222 }, S4, "move.w  ($11112222,A3,D0.w), D0", 8 },
        { 0xA000, { 0x1033, 0x0000 }, S4, "move.b  (A3,D0.w), D0", 4 },
        { 0xA000, { 0x3B43, 0xFFF0 }, S0, "move.w  D3, (-$10,A5)", 4 },
        { 0xA000, { 0x3B43, 0xFFF0 }, S2, "movew d3,-$10(a5)", 4 },
        { 0xA000, { 0x1BBC, 0x00FE, 0x98C0 }, S4, "move.b  #$fe, (-$40,A5,A1.l)", 6 },
        { 0xA000, { 0x1BBC, 0x00FE, 0x98C0 }, S1, "moveb   #$fe, %A5@(-$40,%A1:l)", 6 },
        { 0xA000, { 0x1BBC, 0x00FE, 0x98C0 }, S2, "moveb #-$2,(-$40,a5,a1.l)", 6 },
        { 0xA000, { 0x31C3, 0xFFF8 }, S4, "move.w  D3, $fff8.w", 4 },
        { 0xA000, { 0x23FA, 0x00C2, 0x00FF, 0xFA00 }, S4, "move.l  ($c2,PC), $fffa00.l; ($a0c4)", 8 },
        { 0xA000, { 0x23FA, 0x00C2, 0x00FF, 0xFA00 }, S2, "movel $a0c4(pc),$fffa00", 8 },
        { 0xA000, { 0x3B73, 0xA170, 0x12AB, 0xCDEF, 0x00F0 }, S4, "move.w  ($12abcdef,A3), ($f0,A5)", 10 },
        { 0xA000, { 0x3B83, 0xA166, 0x12AB, 0x7ABC }, S4, "move.w  D3, ([$12ab,A5])", 6 },
        { 0xA000, { 0x3B83, 0xA166, 0x12AB, 0x7ABC }, S0, "move.w  D3, ([$12ab, A5], $7abc)", 8 },
    });
}

// PC-relative operands count from the extension word: FFFE at $2000 is $2002 - 2 = $2000. S4
// prints the displacement and adds the target as a remark, whereas the MIT and GNU styles put the
// target in the operand. A zero displacement stays visible in ($0,A5) but is dropped by S4 in the
// indexed (A5,D3.l*2).
TEST(DasmSyntax, LeaPeaJmpJsr) {
    check({
        { 0x2000, { 0x47ED, 0x8000 }, S0, "lea     (-$8000,A5), A3", 4 },
        { 0x2000, { 0x47ED, 0x8000 }, S1, "lea     %A5@(-$8000), %A3", 4 },
        { 0x2000, { 0x47ED, 0x8000 }, S2, "lea -$8000(a5),a3", 4 },
        { 0x2000, { 0x47ED, 0x8000 }, S3, "lea %a5@(-$8000),%a3", 4 },
        { 0x2000, { 0x4EBA, 0xFFFE }, S4, "jsr     (-$2,PC); ($2000)", 4 },
        { 0x2000, { 0x4EBA, 0xFFFE }, S1, "jsr     %PC@($2000)", 4 },
        { 0x2000, { 0x4EBA, 0xFFFE }, S2, "jsr $2000(pc)", 4 },
        { 0x2000, { 0x4EF8, 0xFFF0 }, S4, "jmp     $fff0.w", 4 },
        { 0x2000, { 0x4EF8, 0xFFF0 }, S3, "jmp $fff0", 4 },
        { 0x2000, { 0x4EED, 0x0000 }, S4, "jmp     ($0,A5)", 4 },
        { 0x2000, { 0x487A, 0x0000 }, S4, "pea     ($0,PC); ($2002)", 4 },
        { 0x2000, { 0x47F5, 0x3A00 }, S4, "lea     (A5,D3.l*2), A3", 4 },
        { 0x2000, { 0x47F5, 0x3A00 }, S0, "lea     ($0,A5,D3.l*2), A3", 4 },
        { 0x2000, { 0x47FA, 0xFFFE }, S4, "lea     (-$2,PC), A3; ($2000)", 4 },
        { 0x1000, { 0x41FA, 0x0010 }, S4, "lea     ($10,PC), A0; ($1012)", 4 },
        { 0x2000, { 0x4EF9, 0x00FC, 0x0030 }, S4, "jmp     $fc0030.l", 6 },
    });
}

// DBcc counts from its displacement word, so FFFC at $2000 gives $2002 - 4 = $1ffe, and at address
// 0 it wraps to $fffffffe. The false condition is spelled dbra in S4 and dbf in S2. Mnemonics
// without operands carry no padding behind them, and STOP prints its word signed even in S4.
TEST(DasmSyntax, DbccLinkTrapStopAndOperandless) {
    check({
        { 0x2000, { 0x51CB, 0xFFFC }, S4, "dbra    D3, $1ffe", 4 },
        { 0x2000, { 0x51CB, 0xFFFC }, S2, "dbf d3,$1ffe", 4 },
        { 0x2000, { 0x50CB, 0x0000 }, S4, "dbt     D3, $2002", 4 },
        { 0x0, { 0x56C8, 0xFFFC }, S4, "dbne    D0, $fffffffe", 4 },
        { 0x2000, { 0x4E55, 0xFFF8 }, S4, "link    A5, #-$8", 4 },
        { 0x2000, { 0x4E56, 0xFFF8 }, S3, "linkw %fp,#-$8", 4 },
        { 0x2000, { 0x4E56, 0xFFF8 }, S2, "linkw a6,#-$8", 4 },
        { 0x2000, { 0x4E57, 0x7FFF }, S0, "link    A7, #$7fff", 4 },
        { 0x2000, { 0x4E5E }, S4, "unlk    A6", 2 },
        { 0x2000, { 0x4E5E }, S3, "unlk %fp", 2 },
        { 0x2000, { 0x4E5F }, S2, "unlk sp", 2 },
        { 0x2000, { 0x4E4F }, S4, "trap    #$f", 2 },
        { 0x2000, { 0x4E40 }, S4, "trap    #$0", 2 },
        { 0x2000, { 0x4E72, 0x2700 }, S4, "stop    #$2700", 4 },
        { 0x2000, { 0x4E72, 0x8000 }, S4, "stop    #-$8000", 4 },
        { 0x2000, { 0x4E72, 0xFFFF }, S2, "stop #-$1", 4 },
        { 0x2000, { 0x4E71 }, S4, "nop", 2 },
        { 0x2000, { 0x4E70 }, S2, "reset", 2 },
        { 0x2000, { 0x4E73 }, S4, "rte", 2 },
        { 0x2000, { 0x4E77 }, S1, "rtr", 2 },
        { 0x2000, { 0x4E75 }, S4, "rts", 2 },
        { 0x2000, { 0x4E76 }, S3, "trapv", 2 },
        { 0x2000, { 0x4885 }, S4, "ext.w   D5", 2 },
        { 0x2000, { 0x48C5 }, S4, "ext.l   D5", 2 },
        { 0x2000, { 0x4885 }, S1, "extw    %D5", 2 },
        { 0x2000, { 0x48C5 }, S2, "extl d5", 2 },
        { 0x2000, { 0x4845 }, S4, "swap    D5", 2 },
        { 0x2000, { 0x4845 }, S3, "swap %d5", 2 },
    });
}

// A quick count of 0 in the opcode means 8, as in 5045. S4 prints that count in plain decimal, #8,
// and S0 in hex, #$8.
TEST(DasmSyntax, AddSubAndQuick) {
    // In S4 the immediate form ADDI is signed and ADDA unsigned, so FFFF gives #-$1 but FFFE to A7
    // gives #$fffe. The long 80000000 checks the most negative value, whose magnitude does not fit
    // a signed 32-bit integer. For ADDX, SUBX, ABCD and SBCD bit 3 chooses between two data
    // registers and two predecrements.
    check({
        { 0x1000, { 0xDA5B }, S0, "add.w   (A3)+, D5", 2 },
        { 0x1000, { 0xDA5B }, S1, "addw    %A3@+, %D5", 2 },
        { 0x1000, { 0xDA5B }, S3, "addw %a3@+,%d5", 2 },
        { 0x1000, { 0x9BAB, 0x1234 }, S2, "subl d5,$1234(a3)", 4 },
        { 0x1000, { 0x9BAB, 0x1234 }, S1, "subl    %D5, %A3@($1234)", 4 },
        { 0x1000, { 0xDBFC, 0x1234, 0x5678 }, S4, "adda.l  #$12345678, A5", 6 },
        { 0x1000, { 0xDEFC, 0xFFFE }, S4, "adda.w  #$fffe, A7", 4 },
        { 0x1000, { 0xDEFC, 0xFFFE }, S2, "addaw #-$2,sp", 4 },
        { 0x1000, { 0x9DCF }, S3, "subal %sp,%fp", 2 },
        { 0x1000, { 0xDA7A, 0x1234 }, S4, "add.w   ($1234,PC), D5; ($2236)", 4 },
        { 0x1000, { 0xDA7A, 0x1234 }, S1, "addw    %PC@($2236), %D5", 4 },
        { 0x1000, { 0xDA73, 0x1234 }, S4, "add.w   ($34,A3,D1.w*2), D5", 4 },
        { 0x1000, { 0xDA3C, 0x12FE }, S4, "add.b   #$fe, D5", 4 },
        { 0x1000, { 0xDA3C, 0x12FE }, S2, "addb #-$2,d5", 4 },
        { 0x1000, { 0xDABC, 0xFFFF, 0xFFFF }, S3, "addl #-$1,%d5", 6 },
        { 0x1000, { 0x0645, 0xFFFF }, S4, "addi.w  #-$1, D5", 4 },
        { 0x1000, { 0x0490, 0x8000, 0x0000 }, S4, "subi.l  #-$80000000, (A0)", 6 },
        { 0x1000, { 0x5045 }, S4, "addq.w  #8, D5", 2 },
        { 0x1000, { 0x5045 }, S0, "addq.w  #$8, D5", 2 },
        { 0x1000, { 0x538F }, S2, "subql #$1,sp", 2 },
        { 0x1000, { 0x5A78, 0x8000 }, S4, "addq.w  #5, $8000.w", 4 },
        { 0x1000, { 0xD305 }, S4, "addx.b  D5, D1", 2 },
        { 0x1000, { 0xD38D }, S1, "addxl   %A5@-, %A1@-", 2 },
        { 0x1000, { 0x9D4F }, S3, "subxw %sp@-,%fp@-", 2 },
        { 0x1000, { 0xC305 }, S4, "abcd    D5, D1", 2 },
        { 0x1000, { 0xC305 }, S2, "abcd d5,d1", 2 },
        { 0x1000, { 0x830D }, S4, "sbcd    -(A5), -(A1)", 2 },
        { 0x1000, { 0x4805 }, S4, "nbcd    D5", 2 },
        { 0x1000, { 0x481F }, S2, "nbcd (sp)+", 2 },
        { 0x1000, { 0x4838, 0x8000 }, S1, "nbcd    $8000w", 4 },
    });
}

// S4 keeps CMP unsigned and CMPI signed: FFFE is #$fffe in the first, 00FE is #-$2 in the second.
// CMPI puts its immediate before the address words, so a long compare with a long absolute address
// takes 2 + 4 + 4 = 10 bytes. CMPM names the register in the low opcode bits first.
TEST(DasmSyntax, CompareTestAndUnary) {
    check({
        { 0x1000, { 0xB205 }, S4, "cmp.b   D5, D1", 2 },
        { 0x1000, { 0xB27C, 0xFFFE }, S4, "cmp.w   #$fffe, D1", 4 },
        { 0x1000, { 0xB27C, 0xFFFE }, S2, "cmpw #-$2,d1", 4 },
        { 0x1000, { 0xB04E }, S3, "cmpw %fp,%d0", 2 },
        { 0x1000, { 0xBA7A, 0x1234 }, S0, "cmp.w   ($1234,PC), D5; ($2236)", 4 },
        { 0x1000, { 0xB6FC, 0xFFFE }, S1, "cmpaw   #$fffe, %A3", 4 },
        { 0x1000, { 0xBDCF }, S2, "cmpal sp,a6", 2 },
        { 0x1000, { 0x0C05, 0x00FE }, S4, "cmpi.b  #-$2, D5", 4 },
        { 0x1000, { 0x0C63, 0x8000 }, S1, "cmpiw   #-$8000, %A3@-", 4 },
        { 0x1000, { 0x0CB9, 0xFFFF, 0xFFFF, 0x1234, 0x5678 }, S4, "cmpi.l  #-$1, $12345678.l", 10 },
        { 0x1000, { 0xB78F }, S4, "cmpm.l  (A7)+, (A3)+", 2 },
        { 0x1000, { 0xB78F }, S3, "cmpml %sp@+,%a3@+", 2 },
        { 0x1000, { 0x4000 }, S4, "negx.b  D0", 2 },
        { 0x1000, { 0x4200 }, S4, "clr.b   D0", 2 },
        { 0x1000, { 0x4400 }, S4, "neg.b   D0", 2 },
        { 0x1000, { 0x4600 }, S4, "not.b   D0", 2 },
        { 0x1000, { 0x4A00 }, S4, "tst.b   D0", 2 },
        { 0x1000, { 0x4678, 0xFFFE }, S2, "notw $fffe", 4 },
        { 0x1000, { 0x4A6B, 0x1234 }, S1, "tstw    %A3@($1234)", 4 },
    });
}

// These are the word forms, each with a 16-bit source. The signedness of a printed immediate
// follows the syntax and not the instruction: DIVS with 8000 reads #$8000 in S4 and #-$8000 in S3.
TEST(DasmSyntax, ChkMultiplyDivide) {
    check({
        { 0x1000, { 0xCAC3 }, S4, "mulu.w  D3, D5", 2 },
        { 0x1000, { 0xCAC3 }, S1, "muluw   %D3, %D5", 2 },
        { 0x1000, { 0x8FFC, 0x8000 }, S4, "divs.w  #$8000, D7", 4 },
        { 0x1000, { 0x8FFC, 0x8000 }, S3, "divsw #-$8000,%d7", 4 },
        { 0x1000, { 0x4B97 }, S4, "chk.w   (A7), D5", 2 },
        { 0x1000, { 0x4B97 }, S2, "chkw (sp),d5", 2 },
        { 0x1000, { 0xCBFC, 0xFFFF }, S4, "muls.w  #$ffff, D5", 4 },
        { 0x1000, { 0xCBFC, 0xFFFF }, S2, "mulsw #-$1,d5", 4 },
        { 0x1000, { 0x8AF3, 0x3004 }, S4, "divu.w  ($4,A3,D3.w), D5", 4 },
    });
}

// Bit 8 set in the AND and OR opcodes makes the data register the source, as in C1B0, D0 into
// memory. ANDI to a register shows that S0 and S4 disagree on sign: F0 is #-$10 in S0 and #$f0 in
// S4. The PC target wraps here too, $2 - 6 becoming $fffffffc.
TEST(DasmSyntax, Logic) {
    // S0 and S1 leave no blank after the comma when an immediate goes to memory, as in #$1,(A0),
    // but keep it before D0, CCR and SR. CCR forms use the low byte, so 1204 gives #$4, while SR
    // forms use the full word, F8FF being -$701 in S1.
    check({
        { 0x1000, { 0xC283 }, S4, "and.l   D3, D1", 2 },
        { 0x1000, { 0x8058 }, S4, "or.w    (A0)+, D0", 2 },
        { 0x1000, { 0x8058 }, S1, "orw     %A0@+, %D0", 2 },
        { 0x1000, { 0xB503 }, S4, "eor.b   D2, D3", 2 },
        { 0x1000, { 0xBFAE, 0x0010 }, S3, "eorl %d7,%fp@($10)", 4 },
        { 0x1000, { 0xC03C, 0x12F5 }, S4, "and.b   #$f5, D0", 4 },
        { 0x1000, { 0xC03C, 0x00F5 }, S2, "andb #-$b,d0", 4 },
        { 0x1000, { 0x8ABC, 0x8000, 0x0001 }, S2, "orl #-$7fffffff,d5", 6 },
        { 0x1000, { 0xC0BA, 0xFFFE }, S4, "and.l   (-$2,PC), D0; ($1000)", 4 },
        { 0x0, { 0xC0BA, 0xFFFA }, S4, "and.l   (-$6,PC), D0; ($fffffffc)", 4 },
        { 0x1000, { 0xC1B0, 0x1804 }, S1, "andl    %D0, %A0@($4,%D1:l)", 4 },
        { 0x1000, { 0xC0BB, 0x0000 }, S4, "and.l   (PC,D0.w), D0", 4 },
        { 0x1000, { 0x81B9, 0x00FF, 0x8240 }, S1, "orl     %D0, $ff8240l", 6 },
        { 0x1000, { 0x0200, 0x00F0 }, S4, "andi.b  #$f0, D0", 4 },
        { 0x1000, { 0x0200, 0x00F0 }, S0, "andi.b  #-$10, D0", 4 },
        { 0x1000, { 0x0087, 0xFFFF, 0xFFFF }, S4, "ori.l   #$ffffffff, D7", 6 },
        { 0x1000, { 0x0A41, 0x0000 }, S3, "eoriw #$0,%d1", 4 },
        { 0x1000, { 0x0090, 0x0000, 0x0001 }, S0, "ori.l   #$1,(A0)", 6 },
        { 0x1000, { 0x0090, 0x0000, 0x0001 }, S1, "oril    #$1,%A0@", 6 },
        { 0x1000, { 0x0AAF, 0x0000, 0x0100, 0xFFFC }, S4, "eori.l  #$100, (-$4,A7)", 8 },
        { 0x1000, { 0x0233, 0x0080, 0x2000 }, S0, "andi.b  #-$80,($0,A3,D2.w)", 6 },
        { 0x1000, { 0x0A79, 0x8000, 0x00FF, 0x8240 }, S1, "eoriw   #-$8000,$ff8240l", 8 },
        { 0x1000, { 0x023C, 0x00FE }, S4, "andi    #$fe, CCR", 4 },
        { 0x1000, { 0x023C, 0x00FE }, S1, "andib   #-$2, %CCR", 4 },
        { 0x1000, { 0x0A3C, 0x1204 }, S4, "eori    #$4, CCR", 4 },
        { 0x1000, { 0x007C, 0x0700 }, S0, "ori.w   #$700, SR", 4 },
        { 0x1000, { 0x027C, 0xF8FF }, S4, "andi    #$f8ff, SR", 4 },
        { 0x1000, { 0x027C, 0xF8FF }, S1, "andiw   #-$701, %SR", 4 },
        { 0x1000, { 0x00B9, 0x0001, 0x0000, 0x00FF, 0xFA00 }, S4, "ori.l   #$10000, $fffa00.l", 10 },
    });
}

// An immediate bit number is the low byte of its word, 0105 giving $5, and is printed without
// reduction to the operand's width: 0080 reads -$80 in S2. It precedes the address words, so 083A
// at $1000 has its PC base at $1004 and reaches $1004 - 6 = $ffe.
TEST(DasmSyntax, BitsShiftsSccTas) {
    // Shift counts follow the quick rule, 0 meaning 8 as in E008. With bit 5 set the count comes
    // from a data register, as in E1A2, asl.l D0, D2. Shifts of memory are word-sized by one
    // place, and the line prints no count.
    check({
        { 0x1000, { 0x0141 }, S4, "bchg    D0, D1", 2 },
        { 0x1000, { 0x0850, 0x0003 }, S4, "bchg    #$3, (A0)", 4 },
        { 0x1000, { 0x0800, 0x0105 }, S4, "btst    #$5, D0", 4 },
        { 0x1000, { 0x08C0, 0x0080 }, S2, "bset #-$80,d0", 4 },
        { 0x1000, { 0x0F28, 0x0010 }, S1, "btst    %D7, %A0@($10)", 4 },
        { 0x1000, { 0x013C, 0x00FF }, S4, "btst    D0, #$ff", 4 },
        { 0x1000, { 0x0839, 0x0007, 0x00FF, 0x8240 }, S4, "btst    #$7, $ff8240.l", 8 },
        { 0x1000, { 0x083A, 0x0002, 0xFFFA }, S4, "btst    #$2, (-$6,PC); ($ffe)", 6 },
        { 0x1000, { 0xE348 }, S4, "lsl.w   #1, D0", 2 },
        { 0x1000, { 0xE008 }, S4, "lsr.b   #8, D0", 2 },
        { 0x1000, { 0xE510 }, S4, "roxl.b  #2, D0", 2 },
        { 0x1000, { 0xE1A2 }, S4, "asl.l   D0, D2", 2 },
        { 0x1000, { 0xE9BF }, S1, "roll    %D4, %D7", 2 },
        { 0x1000, { 0xE9BF }, S3, "roll %d4,%d7", 2 },
        { 0x1000, { 0xE0D0 }, S3, "asrw %a0@", 2 },
        { 0x1000, { 0xE4F8, 0x8240 }, S4, "roxr.w  $8240.w", 4 },
        { 0x1000, { 0xE7F9, 0x0001, 0x2000 }, S4, "rol.w   $12000.l", 6 },
        { 0x1000, { 0xE7D7 }, S2, "rolw (sp)", 2 },
        { 0x1000, { 0x57C3 }, S4, "seq     D3", 2 },
        { 0x1000, { 0x50DF }, S4, "st      (A7)+", 2 },
        { 0x1000, { 0x4AF9, 0x0012, 0x3456 }, S4, "tas     $123456.l", 6 },
        { 0x1000, { 0x56E8, 0xFFFC }, S4, "sne     (-$4,A0)", 4 },
        { 0x1000, { 0x51F8, 0x8240 }, S4, "sf      $8240.w", 4 },
        { 0x1000, { 0x51F8, 0x8240 }, S2, "sf $8240", 4 },
    });
}

}  // namespace
}  // namespace varko::dasmtest
