// The disassembly of the 68010-68040 additions, the MMU, the coprocessor interface and the FPU
// in the five syntaxes, line and length, with the tables of the models that have them.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace varko::dasmtest {
namespace {

using ruzar::Model;
using ruzar::Syntax;
// S0, S1 and S4 pad short mnemonics to eight columns and may append a comment with the models or a
// branch target; S2 and S3 use one space and no comment. S1 and S3 write registers with % and
// memory operands with @.
constexpr Syntax S0 = ruzar::Motorola, S1 = ruzar::MotorolaMit, S2 = ruzar::Gnu, S3 = ruzar::GnuMit,
                 S4 = ruzar::MotorolaCompat;

// One encoding and the line expected of it; syntaxes that print the same line share an entry, the
// others repeat the words.
struct Case {
    std::vector<u16> words;
    std::vector<Syntax> syntaxes;
    const char* text;
    // Bytes consumed, opcode included. A refused opcode counts 2, even when extension words follow
    // it.
    int length;
};

// Every case at $1000 with the given models.
void check(Model cpu, Model dasm, const std::vector<Case>& cases) {
    // A new rig for each call, so the models of one table cannot leak into the next.
    DasmRig rig;
    rig.models(cpu, dasm);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.words.size(); i++) rig.host.poke16(0x1000 + u32(2 * i), c.words[i]);
        for (Syntax s : c.syntaxes) {
            const Line l = rig.line(0x1000, s);
            EXPECT_EQ(l.text, c.text) << std::hex << c.words[0] << " syntax " << s;
            EXPECT_EQ(l.length, c.length) << std::hex << c.words[0] << " syntax " << s;
        }
        // Clears the words again, so that a shorter case after a long one does not find old
        // extension words behind its own.
        for (std::size_t i = 0; i < c.words.size(); i++) rig.host.poke16(0x1000 + u32(2 * i), 0);
    }
}

// MOVEC's extension word holds the general register in the top four bits and the control register
// in the low twelve: $E801 is A6 and $801, hence "%vbr,%fp". An unknown number prints as INVALID
// in S0 but as the number itself in S4. CAAR is listed although the 68010 lacks it, and the (2,3)
// comment tells which models have it.
TEST(DasmExtSyntax, Additions68010) {
    // MOVES takes its direction from bit 11 of the extension word: $0800 stores D0, $9000 loads
    // A1. The bits below must be zero for S0 to S3, so $0801 is refused with length 2, while S4
    // ignores them and accepts $8400. RTD's displacement is signed: $FFFC prints as -$4.
    check(ruzar::M68010, ruzar::M68010, {
        { { 0x484D }, { S0, S1 }, "bkpt    #$5", 2 },
        { { 0x484D }, { S2, S3 }, "bkpt $5", 2 },
        { { 0x484D }, { S4 }, "bkpt    #5; (1+)", 2 },
        { { 0x4E74, 0xFFFC }, { S0, S1, S4 }, "rtd     #-$4; (1+)", 4 },
        { { 0x4E74, 0x8000 }, { S2 }, "rtd #-$8000", 4 },
        { { 0x4E7A, 0x0801 }, { S0, S4 }, "movec   VBR, D0; (1+)", 4 },
        { { 0x4E7A, 0x0801 }, { S1 }, "movec   %VBR, %D0; (1+)", 4 },
        { { 0x4E7A, 0xE801 }, { S3 }, "movec %vbr,%fp", 4 },
        { { 0x4E7B, 0xF000 }, { S2 }, "movec sp,sfc", 4 },
        { { 0x4E7A, 0x0802 }, { S0 }, "movec   CAAR, D0; (2,3)", 4 },
        { { 0x4E7A, 0x0009 }, { S0 }, "movec   INVALID, D0; (?)", 4 },
        { { 0x4E7A, 0x0009 }, { S4 }, "movec   $9, D0; (?)", 4 },
        { { 0x4E7B, 0x0808 }, { S4 }, "movec   D0, $808; (?)", 4 },
        { { 0x42C5 }, { S0 }, "move.w  CCR, D5", 2 },
        { { 0x42C5 }, { S3 }, "movew %ccr,%d5", 2 },
        { { 0x42C5 }, { S4 }, "move    CCR, D5; (1+)", 2 },
        { { 0x42F9, 0x00FF, 0x8000 }, { S4 }, "move    CCR, $ff8000.l; (1+)", 6 },
        { { 0x0E13, 0x0800 }, { S0, S4 }, "moves.b D0, (A3); (1+)", 4 },
        { { 0x0E13, 0x0800 }, { S1 }, "movesb  %D0, %A3@; (1+)", 4 },
        { { 0x0E13, 0x9000 }, { S0 }, "moves.b (A3), A1; (1+)", 4 },
        { { 0x0E13, 0x0801 }, { S0, S1 }, "dc.w    $0e13; ILLEGAL", 2 },
        { { 0x0E13, 0x0801 }, { S2, S3 }, ".short $e13", 2 },
        { { 0x0E13, 0x8400 }, { S4 }, "moves.b (A3), A0; (1+)", 4 },
        { { 0x0EAB, 0x0801, 0x0010 }, { S0 }, "dc.w    $0eab; ILLEGAL", 2 },
        { { 0x0EB9, 0x7800, 0x00FF, 0x8000 }, { S0 }, "moves.l D7, $ff8000.l; (1+)", 8 },
        // The 68010 has no 68020 additions.
        { { 0xEAC5, 0x0123 }, { S4 }, "dc.w $eac5; ILLEGAL", 2 },
    });
}

TEST(DasmExtSyntax, MovesNeedsA68010Disassembler) {
    // The same words decode in the 68010 table above. Here MOVES must give length 2, leaving its
    // extension word to be listed as the next opcode.
    check(ruzar::M68000, ruzar::M68000, {
        { { 0x0E13, 0x0800 }, { S4 }, "dc.w $0e13; ILLEGAL", 2 },
        { { 0x484D }, { S4 }, "dc.w $484d; ILLEGAL", 2 },
    });
}

// In the extension word bits 10-6 are the offset and bits 4-0 the width; bit 11 or bit 5 makes the
// field a data register number instead. $0123 gives offset 4 and, with bit 5 set, width D3. A
// width of 0 means 32, which the Motorola lines spell out, whereas the GNU lines print the raw 0.
TEST(DasmExtSyntax, BitFields) {
    // Bits an instruction does not use are ignored by the Motorola syntaxes and refused by the GNU
    // ones: BFCHG has no result register, so $5123 still prints in S0, but $1000 becomes .short in
    // S2. PC-relative targets count from the displacement word, here at $1004 after the bit-field
    // word: $1004 + $10 = $1014.
    check(ruzar::M68020, ruzar::M68020, {
        { { 0xEAC5, 0x0123 }, { S0, S4 }, "bfchg   D5 {4:D3}; (2+)", 4 },
        { { 0xEAC5, 0x0123 }, { S1 }, "bfchg   %D5 {4:%D3}; (2+)", 4 },
        { { 0xEAC5, 0x0123 }, { S3 }, "bfchg %d5,4,%d3", 4 },
        { { 0xECD1, 0x0000 }, { S0 }, "bfclr   (A1) {0:32}; (2+)", 4 },
        { { 0xECD1, 0x0000 }, { S2 }, "bfclr (a1),0,0", 4 },
        { { 0xEEEE, 0x0905, 0xFFFE }, { S1 }, "bfset   %A6@(-$2) {%D4:5}; (2+)", 6 },
        { { 0xEEEE, 0x0905, 0xFFFE }, { S3 }, "bfset %fp@(-$2),%d4,5", 6 },
        { { 0xE8F9, 0x0B3F, 0x0001, 0x2345 }, { S0 }, "bftst   $12345.l {D4:D7}; (2+)", 8 },
        { { 0xEBFA, 0x5123, 0x0010 }, { S0, S4 }, "bfexts  ($10,PC) {4:D3}, D5; (2+); ($1014)", 6 },
        { { 0xEBFA, 0x5123, 0x0010 }, { S2 }, "bfexts $1014(pc),4,d3,d5", 6 },
        { { 0xEFF8, 0x1888, 0x1234 }, { S0 }, "bfins   D1, $1234.w {D2:8}; (2+)", 6 },
        { { 0xEFC5, 0x7000 }, { S3 }, "bfins %d7,%d5,0,0", 4 },
        { { 0xE9F0, 0x2000, 0x1004 }, { S1 }, "bfextu  %A0@($4,%D1:w) {0:32}, %D2; (2+)", 6 },
        { { 0xEAC5, 0x5123 }, { S0 }, "bfchg   D5 {4:D3}; (2+)", 4 },
        { { 0xEAC5, 0x1000 }, { S2, S3 }, ".short $eac5", 2 },
        { { 0xE9C5, 0x9123 }, { S4 }, "bfextu  D5 {4:D3}, D1; (2+)", 4 },
        { { 0xE9C5, 0x8000 }, { S2 }, ".short $e9c5", 2 },
        { { 0xE8F9, 0x1000, 0x0001, 0x2345 }, { S2 }, ".short $e8f9", 2 },
    });
}

// CAS keeps the compare register in bits 2-0 and the update register in bits 8-6: $0142 gives D2
// and D5. CAS2 has two such words, each with its address register on top, and the line groups them
// by role: $90C2 and $6144 give compare D2:D4, update D3:D5 and addresses (A1):(D6).
TEST(DasmExtSyntax, CompareAndSwapAndBounds) {
    // CHK2 and CMP2 share their opcodes, and bit 11 of the extension word tells them apart: $F800
    // is chk2 with A7, $3000 is cmp2 with D3. Stray bits, as in $0148, $9EC2 and $3FFF, turn the
    // GNU line into .short with length 2.
    check(ruzar::M68020, ruzar::M68020, {
        { { 0x0AD3, 0x0142 }, { S0, S4 }, "cas.b   D2, D5, (A3); (2+)", 4 },
        { { 0x0AD3, 0x0142 }, { S3 }, "casb %d2,%d5,%a3@", 4 },
        { { 0x0AD3, 0x0148 }, { S2 }, ".short $ad3", 2 },
        { { 0x0AD3, 0x0148 }, { S0 }, "cas.b   D0, D5, (A3); (2+)", 4 },
        { { 0x0CFC, 0x90C2, 0x6144 }, { S0 }, "cas2.w  D2:D4, D3:D5, (A1):(D6); (2+)", 6 },
        { { 0x0CFC, 0x90C2, 0x6144 }, { S1 }, "cas2w   %D2:%D4, %D3:%D5, %A1@:@(%D6); (2+)", 6 },
        { { 0x0CFC, 0x90C2, 0x6144 }, { S2 }, "cas2w d2,d4,d3,d5,(a1),(d6)", 6 },
        { { 0x0EFC, 0xE042, 0xF1C7 }, { S3 }, "cas2l %d2,%d7,%d1,%d7,%fp@,%sp@", 6 },
        { { 0x0CFC, 0x9EC2, 0x6144 }, { S2 }, ".short $cfc", 2 },
        { { 0x04D5, 0xF800 }, { S0 }, "chk2.l  (A5), A7; (2+)", 4 },
        { { 0x04D5, 0xF800 }, { S2 }, "chk2l (a5),sp", 4 },
        { { 0x00D3, 0x3FFF }, { S0 }, "chk2.b  (A3), D3; (2+)", 4 },
        { { 0x00D3, 0x3FFF }, { S2 }, ".short $d3", 2 },
        { { 0x02FA, 0x3000, 0x0004 }, { S0 }, "cmp2.w  ($4,PC), D3; (2+); ($1008)", 6 },
    });
}

// Bits 14-12 name the quotient or low register, bits 2-0 the remainder or high one; bit 11 selects
// signed and bit 10 the 64-bit form. $1402 is therefore divu.l on the pair D2:D1, and $1002,
// without bit 10, is divul.l with a 32-bit dividend.
TEST(DasmExtSyntax, LongMultiplyAndDivide) {
    // When both fields name the same register, as in $1001, no remainder is kept: S4 prints the
    // plain divu.l with one register, S0 and S3 keep the pair. A 32-bit multiply has no high
    // register, so $1002 and $1007 give the same line. Immediates are always long here, hence
    // length 8.
    check(ruzar::M68020, ruzar::M68020, {
        { { 0x4C40, 0x1402 }, { S0, S4 }, "divu.l  D0, D2:D1; (2+)", 4 },
        { { 0x4C40, 0x1402 }, { S1 }, "divul   %D0, %D2:%D1; (2+)", 4 },
        { { 0x4C40, 0x1402 }, { S2 }, "divul d0,d2,d1", 4 },
        { { 0x4C40, 0x1002 }, { S0 }, "divul.l D0, D2:D1; (2+)", 4 },
        { { 0x4C40, 0x1002 }, { S1 }, "divull  %D0, %D2:%D1; (2+)", 4 },
        { { 0x4C40, 0x1001 }, { S0 }, "divul.l D0, D1:D1; (2+)", 4 },
        { { 0x4C40, 0x1001 }, { S4 }, "divu.l  D0, D1; (2+)", 4 },
        { { 0x4C40, 0x1001 }, { S3 }, "divull %d0,%d1,%d1", 4 },
        { { 0x4C7A, 0x1002, 0x0010 }, { S4 }, "divul.l ($10,PC), D2:D1; (2+); ($1014)", 6 },
        { { 0x4C7C, 0x1001, 0x0001, 0x0000 }, { S4 }, "divu.l  #$10000, D1; (2+)", 8 },
        { { 0x4C7C, 0x1002, 0xFFFF, 0xFFFF }, { S2 }, "divull #-$1,d2,d1", 8 },
        { { 0x4C40, 0x9002 }, { S3 }, ".short $4c40", 2 },
        { { 0x4C40, 0x9002 }, { S1 }, "divull  %D0, %D2:%D1; (2+)", 4 },
        { { 0x4C00, 0x1002 }, { S0 }, "mulu.l  D0, D1; (2+)", 4 },
        { { 0x4C00, 0x1007 }, { S0 }, "mulu.l  D0, D1; (2+)", 4 },
        { { 0x4C00, 0x1C02 }, { S3 }, "mulsl %d0,%d2,%d1", 4 },
        { { 0x4C3C, 0x0800, 0x0000, 0x0000 }, { S0 }, "muls.l  #$0, D0; (2+)", 8 },
        { { 0x49C3 }, { S0 }, "extb.l  D3; (2+)", 2 },
        { { 0x49C3 }, { S2 }, "extbl d3", 2 },
    });
}

// The low three bits of a TRAPcc opcode give its operand: 2 a word, 3 a long, 4 none, for lengths
// 4, 6 and 2. The GNU syntaxes add a w or l suffix for the size and print the value as signed, so
// $8001 becomes -$7fff; the Motorola lines keep it unsigned.
TEST(DasmExtSyntax, TrapPackAndModules) {
    // For PACK and UNPK bit 3 of the opcode chooses between data registers and predecrement. RTM
    // uses the same bit for data or address register, so $06CF is sp. CALLM's argument count is
    // one byte: S2 shows $80 as -$80, S4 as $80.
    check(ruzar::M68020, ruzar::M68020, {
        { { 0x54FC }, { S4 }, "trapcc  ; (2+)", 2 },
        { { 0x54FC }, { S2 }, "trapcc", 2 },
        { { 0x51FC }, { S4 }, "trapf   ; (2+)", 2 },
        { { 0x54FA, 0x8001 }, { S4 }, "trapcc  #$8001; (2+)", 4 },
        { { 0x54FA, 0x8001 }, { S2 }, "trapccw #-$7fff", 4 },
        { { 0x50FB, 0x8000, 0x0001 }, { S2 }, "traptl #-$7fffffff", 6 },
        { { 0x57FA, 0x1234 }, { S0 }, "trapeq  #$1234; (2+)", 4 },
        { { 0x8340, 0x0030 }, { S4 }, "pack    D0, D1, #$30; (2+)", 4 },
        { { 0x834F, 0x0000 }, { S2 }, "pack -(sp),-(a1),#$0", 4 },
        { { 0x8F8E, 0x8000 }, { S4 }, "unpk    -(A6), -(A7), #$8000; (2+)", 4 },
        { { 0x8F8E, 0x8000 }, { S2 }, "unpk -(a6),-(sp),#-$8000", 4 },
        { { 0x8181, 0x1234 }, { S4 }, "unpk    D1, D0, #$1234; (2+)", 4 },
        { { 0x06D3, 0x0005 }, { S4 }, "callm   #$5, (A3); (2)", 4 },
        { { 0x06EA, 0x0003, 0xFFFE }, { S2 }, "callm #$3,-$2(a2)", 6 },
        { { 0x06F9, 0x0001, 0x0012, 0x3456 }, { S4 }, "callm   #$1, $123456.l; (2)", 8 },
        { { 0x06FA, 0x0080, 0x0010 }, { S4 }, "callm   #$80, ($10,PC); (2); ($1014)", 6 },
        { { 0x06FA, 0x0080, 0x0010 }, { S2 }, "callm #-$80,$1014(pc)", 6 },
        { { 0x06C5 }, { S4 }, "rtm     D5; (2)", 2 },
        { { 0x06CF }, { S2 }, "rtm sp", 2 },
    });
}

// In the cache opcodes bits 7-6 name the cache (nc, dc, ic, bc), bit 5 makes it a push and bits
// 4-3 give the scope. $F46D is dc, push, line with A5, thus "cpushl  dc, (A5)". Scope 0 is refused
// in $F405, and scope 3 means the whole cache, so the register field of $F41D is not printed.
TEST(DasmExtSyntax, CachesAndBlockMoves) {
    // The postincrement pair form of MOVE16 needs bit 15 of its extension word: $B000 gives (A3)+,
    // but $3000 is refused even by S4. The forms with an absolute address take it as a long, so
    // they are 6 bytes, and opcode bits 4-3 choose the direction and whether the register is
    // incremented.
    check(ruzar::M68040, ruzar::M68040, {
        { { 0xF44D }, { S0, S4 }, "cinvl   dc, (A5); (4)", 2 },
        { { 0xF44D }, { S3 }, "cinvl dc,%a5@", 2 },
        { { 0xF48F }, { S2 }, "cinvl ic,(sp)", 2 },
        { { 0xF41D }, { S1 }, "cinva   nc; (4)", 2 },
        { { 0xF405 }, { S0, S1 }, "dc.w    $f405; ILLEGAL", 2 },
        { { 0xF405 }, { S4 }, "dc.w $f405; ILLEGAL", 2 },
        { { 0xF405 }, { S2 }, ".short $f405", 2 },
        { { 0xF4F8 }, { S2 }, "cpusha bc", 2 },
        { { 0xF46D }, { S0 }, "cpushl  dc, (A5); (4)", 2 },
        { { 0xF616, 0x0012, 0x3456 }, { S3 }, "move16 %fp@,$123456", 6 },
        { { 0xF60E, 0x0012, 0x3456 }, { S1 }, "move16  $123456, %A6@+; (4)", 6 },
        { { 0xF600, 0x0000, 0x0000 }, { S0 }, "move16  (A0)+, $0; (4)", 6 },
        { { 0xF61E, 0x0012, 0x3456 }, { S4 }, "move16  $123456, (A6); (4)", 6 },
        { { 0xF622, 0xB000 }, { S0 }, "move16  (A2)+, (A3)+; (4)", 4 },
        { { 0xF627, 0xF000 }, { S2 }, "move16 (sp)+,(sp)+", 4 },
        { { 0xF622, 0x3000 }, { S4 }, "dc.w $f622; ILLEGAL", 2 },
        { { 0xF622, 0x8800 }, { S2 }, ".short $f622", 2 },
        { { 0xF500 }, { S4 }, "pflushn (A0)", 2 },
        { { 0xF517 }, { S2 }, "pflushan", 2 },
        { { 0xF54E }, { S4 }, "ptestw  (A6)", 2 },
        { { 0xF56F }, { S2 }, "ptestr (sp)", 2 },
    });
}

// These instructions share the $F000 opcodes, and the first extension word tells them apart by its
// top bits. In PTEST's $9F7F bits 12-10 are level 7, bit 9 the read form, bits 7-5 the result
// register A3, and the low five bits the function code: $10 marks an immediate, leaving #$f.
TEST(DasmExtSyntax, Mmu68030) {
    check(ruzar::M68030, ruzar::M68030, {
        { { 0xF010, 0x2200 }, { S4 }, "ploadr  SFC, (A0)", 4 },
        { { 0xF010, 0x2200 }, { S1 }, "ploadr  %SFC, %A0@", 4 },
        { { 0xF028, 0x200B, 0x0010 }, { S3 }, "ploadw %d3,%a0@($10)", 6 },
        { { 0xF010, 0x2003 }, { S4 }, "ploadw  #$3, (A0)", 4 },
        { { 0xF010, 0x2003 }, { S2 }, ".short $f010", 2 },
        { { 0xF03C, 0x2200, 0x1234, 0x5678 }, { S4 }, "ploadr  SFC, #$12345678", 8 },
        { { 0xF03D, 0x2200 }, { S4 }, "ploadr  SFC, ???", 4 },
        { { 0xF03A, 0x2200, 0x0010 }, { S4 }, "ploadr  SFC, ($10,PC); ($1014)", 6 },
        { { 0xF013, 0x9F7F }, { S4 }, "ptestr  #$f, (A3), 7, A3", 4 },
        { { 0xF017, 0x93E1 }, { S2 }, "ptestr dfc,(sp),4,sp", 4 },
        { { 0xF010, 0x8060 }, { S2 }, ".short $f010", 2 },
        { { 0xF03C, 0x8200, 0x1234 }, { S4 }, "ptestr  SFC, #$1234, 0", 6 },
        { { 0xF010, 0x4000 }, { S3 }, "pmove %a0@,%tc", 4 },
        { { 0xF010, 0x4300 }, { S4 }, "pmovefd tc, (A0)", 4 },
        { { 0xF010, 0x4300 }, { S2 }, ".short $f010", 2 },
        { { 0xF010, 0x6200 }, { S1 }, "pmove   %psr, %A0@", 4 },
        { { 0xF03C, 0x6000, 0xFFFF }, { S2 }, "pmove #-$1,psr", 6 },
        { { 0xF03A, 0x4C00, 0x0010 }, { S2 }, "pmove $1014(pc),crp", 6 },
        { { 0xF010, 0x0000 }, { S1 }, "pmove   %", 4 },
        { { 0xF028, 0x0000, 0x1234 }, { S4 }, "pmove   ", 4 },
        { { 0xF010, 0x38F5 }, { S2 }, "pflush #$5,#$7,(a0)", 4 },
        { { 0xF000, 0x3101 }, { S4 }, "pflush  DFC, #$8", 4 },
        { { 0xF000, 0x3101 }, { S0 }, "pflush  DFC, #$0", 4 },
        { { 0xF000, 0x3810 }, { S2 }, ".short $f000", 2 },
        { { 0xF03D, 0x3810 }, { S4 }, "pflush  #$0, #$0, ???", 4 },
        { { 0xF000, 0x2030 }, { S4 }, "pflush  #$0, #$1", 4 },
        { { 0xF000, 0x2400 }, { S0, S2 }, "pflusha", 4 },
        { { 0xF008, 0x2400 }, { S2 }, ".short $f008", 2 },
        { { 0xF000, 0x2600 }, { S0 }, "dc.w    $f000; ILLEGAL", 2 },
        { { 0xF03D, 0xC000 }, { S2 }, ".short $f03d", 2 },
    });
}

// With a 68020 there is no built-in unit, so the generic form is listed: the mnemonic starts with
// the coprocessor number from opcode bits 11-9, as 7 in $FEA0. That opcode's condition field is
// $20, which has no name and shows as "?".
TEST(DasmExtSyntax, CoprocessorInterface) {
    // The word after the opcode or condition is shown as the extension, and the displacement comes
    // behind it. The branch targets nevertheless count from $1002: $0010 gives $1012, and $FFFA in
    // the decrement form gives $ffc. For restore the displacement itself lies at $1002, so
    // ($10,PC) is $1012 too.
    check(ruzar::M68020, ruzar::M68020, {
        { { 0xF081, 0x1234, 0x0010, 0x5678 }, { S4 }, "0beq    #$5678; $1012 (extension = $1234) (2-3)", 8 },
        { { 0xF24B, 0x0001, 0x0000, 0xFFFA, 0x0003 }, { S4 }, "1dbeq   D3,#$3; $ffc (extension = $0) (2-3)", 10 },
        { { 0xF400, 0x0012, 0x3456 }, { S4 }, "2gen    #$123456; (2-3)", 6 },
        { { 0xF400, 0x0012, 0x3456 }, { S2 }, ".short $f400", 2 },
        { { 0xF468, 0x0005, 0x0001, 0x0010 }, { S4 }, "2sole   ($10,A0); (extension = $1) (2-3)", 8 },
        { { 0xF07A, 0x000E, 0x0000, 0x1234 }, { S4 }, "0trapne   #$1234; (extension = $0) (2-3)", 8 },
        { { 0xF07C, 0x0001, 0x0002 }, { S4 }, "0trapeq  ; (extension = $2) (2-3)", 6 },
        { { 0xF07F }, { S4 }, "MMU 001 group", 2 },
        { { 0xF67F }, { S4 }, "dc.w    $f67f; opcode 1111", 2 },
        { { 0xF320 }, { S4 }, "1save   -(A0); (2-3)", 2 },
        { { 0xF37A, 0x0010 }, { S4 }, "1restore ($10,PC); (2-3); ($1012)", 4 },
        { { 0xFEA0, 0, 0, 0 }, { S0 }, "7b?     #$0; $1002 (extension = $0) (2-3)", 8 },
    });
    // A word-form cpBcc at $10 whose target wraps.
    DasmRig rig;
    // Set up by hand because check() places its cases at $1000, too high for a small negative
    // displacement to pass zero.
    rig.models(ruzar::M68020, ruzar::M68020);
    rig.host.loadWords(0x10, { 0xF081, 0x0000, 0xFFE0, 0x0000 });
    // $10 + 2 - $20 is -$e, printed as a full 32-bit value and not cut to 24 address bits.
    EXPECT_EQ(rig.line(0x10, S0).text, "0beq    #$0; $fffffff2 (extension = $0) (2-3)");
}

// Bit 14 of the command word decides the source: clear, bits 12-10 are an FP register; set, they
// are the format of the memory operand. Bits 9-7 are the destination and the low seven the
// operation. $0518 is therefore FP1 to FP2 with fabs, and $4122 a long source added to FP2.
TEST(DasmExtSyntax, FpuOperationsAndDispatch) {
    // An immediate's length follows its format: 2 bytes for a word, 4 for a long, 8 for a double,
    // 12 for extended. Single, double and extended values print as a fixed placeholder, but their
    // words must still be skipped or the next line would start inside the data. A byte occupies a
    // whole word and only its low half counts: $00FF is -$1.
    check(ruzar::M68040, ruzar::M68040, {
        { { 0xF200, 0x0518 }, { S0, S4 }, "fabs.x  FP1, FP2", 4 },
        { { 0xF200, 0x0518 }, { S1 }, "fabs.x  %FP1, %FP2", 4 },
        { { 0xF200, 0x0518 }, { S2 }, "fabsx fp1,fp2", 4 },
        { { 0xF200, 0x0E88 }, { S0 }, "fetoxm1.x FP3, FP5", 4 },
        { { 0xF200, 0x0EB2 }, { S3 }, "fsincosx %fp3,%fp2,%fp5", 4 },
        { { 0xF203, 0x4122 }, { S0 }, "fadd.l  D3, FP2", 4 },
        { { 0xF201, 0x5504 }, { S1 }, "fsqrt.d %D1, %FP2", 4 },
        { { 0xF23A, 0x44A2, 0xFFFE }, { S0 }, "fadd.s  (-$2,PC), FP1; ($1002)", 6 },
        { { 0xF23B, 0x5522, 0x12FC }, { S3 }, "faddd %pc@(-$4,%d1:w:2),%fp2", 6 },
        { { 0xF23D, 0x0D28 }, { S4 }, "fsub.x  FP3, FP2", 4 },
        { { 0xF23C, 0x4122, 0x0000, 0x0010 }, { S2 }, "faddl #$10,fp2", 8 },
        { { 0xF23C, 0x4922, 1, 2, 3, 4, 5, 6 }, { S4 }, "fadd.x  #<fixme>, FP2", 16 },
        { { 0xF23C, 0x5122, 0xFFFF }, { S4 }, "fadd.w  #$ffff, FP2", 6 },
        { { 0xF23C, 0x5122, 0xFFFF }, { S2 }, "faddw #-$1,fp2", 6 },
        { { 0xF23C, 0x5522, 1, 2, 3, 4 }, { S2 }, "faddd #<fixme>,fp2", 12 },
        { { 0xF23C, 0x5922, 0x00FF }, { S4 }, "fadd.b  #-$1, FP2", 6 },
        { { 0xF203, 0x0005 }, { S4 }, "dc.w    $f203; opcode 1111", 2 },
        { { 0xF203, 0x0005 }, { S2 }, ".short $f203", 2 },
        { { 0xF200, 0x0062 }, { S4 }, "fsadd.x FP0, FP0", 4 },
        { { 0xF200, 0x143A }, { S0 }, "ftst.x  FP5", 4 },
        { { 0xF23C, 0x403A, 0xFFFF, 0xFFFE }, { S1 }, "ftst.l  #-$2", 8 },
        { { 0xF203, 0x5931 }, { S0 }, "fsincos.b D3, FP1, FP2", 4 },
        { { 0xF208, 0x4822 }, { S4 }, "dc.w    $f208; opcode 1111", 2 },
        { { 0xF208, 0x0822 }, { S4 }, "fadd.x  FP2, FP0", 4 },
        { { 0xF208, 0xC000 }, { S4 }, "dc.w    $f208; opcode 1111", 2 },
        { { 0xF23D, 0x49A2 }, { S4 }, "dc.w    $f23d; opcode 1111", 2 },
        { { 0xF200, 0x2000 }, { S4 }, "dc.w    $f200; opcode 1111", 2 },
        { { 0xF200, 0x003B }, { S4 }, "dc.w    $f200; opcode 1111", 2 },
    });
    // The 68040's own opmodes need a 68040 CPU, whatever the disassembler model.
    check(ruzar::M68030, ruzar::M68040, {
        { { 0xF200, 0x0062 }, { S4 }, "dc.w    $f200; opcode 1111", 2 },
        { { 0xF200, 0x0040 }, { S4 }, "fsmove.x FP0, FP0", 4 },
    });
}

// FMOVEM's register mask is mirrored for predecrement: $E1 with (A5)+ and $87 with -(A5) both mean
// FP0-FP2/FP7. With bit 11 set the list comes from a data register in bits 6-4, so $E870 prints
// d7. An empty static list is written #0.
TEST(DasmExtSyntax, FpuMoves) {
    // A packed store carries a k-factor in the low seven bits, signed: $7E is -$2. Format 7 takes
    // it from a data register instead, as $7DD0 does with D5. For the control registers bit 13
    // gives the direction and bits 12-10 select fpcr, fpsr and fpiar, so $BC00 stores all three.
    check(ruzar::M68040, ruzar::M68040, {
        { { 0xF200, 0x0980 }, { S0 }, "fmove.x FP2, FP3", 4 },
        { { 0xF200, 0x09C4 }, { S3 }, "fdmovex %fp2,%fp3", 4 },
        { { 0xF201, 0x0980 }, { S4 }, "fmove.x FP2, FP3", 4 },
        { { 0xF201, 0x0980 }, { S2 }, ".short $f201", 2 },
        { { 0xF211, 0x09C0 }, { S2 }, "fsmovex fp2,fp3", 4 },
        { { 0xF22A, 0x6580, 0x0010 }, { S1 }, "fmove.s %FP3, %A2@($10)", 6 },
        { { 0xF205, 0x6880 }, { S2 }, ".short $f205", 2 },
        { { 0xF222, 0x6DFE }, { S0 }, "fmove.p FP3, -(A2){#-$2}", 4 },
        { { 0xF212, 0x7DD0 }, { S3 }, "fmovep %fp3,%a2@,%d5", 4 },
        { { 0xF212, 0x7DD3 }, { S2 }, ".short $f212", 2 },
        { { 0xF23C, 0x4400, 0x3F80, 0x0000 }, { S0 }, "fmove.s #<fixme>, FP0", 8 },
        { { 0xF23C, 0x5000, 0xFFFE }, { S2 }, "fmovew #-$2,fp0", 6 },
        { { 0xF23C, 0x5800, 0x12FE }, { S4 }, "fmove.b #-$2, FP0", 6 },
        { { 0xF23C, 0x6000, 0x1234, 0x5678 }, { S4 }, "fmove.l FP0, #$12345678", 8 },
        { { 0xF23D, 0x6880 }, { S4 }, "fmove.x FP1, ???", 4 },
        { { 0xF23A, 0x5480, 0x0010 }, { S2 }, "fmoved $1014(pc),fp1", 6 },
        { { 0xF205, 0xA800 }, { S4 }, "fmove.l fpsr, D5", 4 },
        { { 0xF20D, 0x8400 }, { S3 }, "fmovel %a5,%fpiar", 4 },
        { { 0xF205, 0x8000 }, { S2 }, "fmovel d5,", 4 },
        { { 0xF205, 0xA000 }, { S3 }, "fmovel ,%d5", 4 },
        { { 0xF205, 0x8000 }, { S4 }, "fmove.l D5, {}", 4 },
        { { 0xF22D, 0xBC00, 0x0010 }, { S0 }, "fmovem.l fpiar/fpsr/fpcr, ($10,A5)", 6 },
        { { 0xF23C, 0x9C00, 0x0010, 0x0020 }, { S1 }, "fmovem.l #$100020, %fpiar/%fpsr/%fpcr", 8 },
        { { 0xF21D, 0xD0E1 }, { S3 }, "fmovemx %a5@+,%fp0-%fp2/%fp7", 4 },
        { { 0xF225, 0xE087 }, { S0 }, "fmovem.x FP0-FP2/FP7, -(A5)", 4 },
        { { 0xF225, 0xE870 }, { S2 }, "fmovemx d7,-(a5)", 4 },
        { { 0xF205, 0xD830 }, { S4 }, "fmovem.x D5, D3", 4 },
        { { 0xF205, 0xD830 }, { S2 }, ".short $f205", 2 },
        { { 0xF215, 0xC000 }, { S1 }, "fmovem.x %A5@, #0", 4 },
        { { 0xF23D, 0xC000 }, { S4 }, "fmovem.x ???, #0", 4 },
        { { 0xF200, 0x5DB2 }, { S0 }, "fmovecr.x #$32, FP3", 4 },
        { { 0xF200, 0x5DB2 }, { S3 }, "fmovecrx #$32,%fp3", 4 },
        { { 0xF23C, 0x5DB2 }, { S4 }, "fmovecr.x #$32, FP3", 4 },
        { { 0xF23C, 0x5DB2 }, { S2 }, ".short $f23c", 2 },
    });
}

// The GNU syntaxes refuse a condition word above $1F, such as $0021, while the Motorola ones drop
// the excess and read it as eq. Branches hold the condition in the opcode instead, so their
// displacement is at $1002, and that of FDBcc at $1004: $FFFC there leads back to $1000.
TEST(DasmExtSyntax, FpuConditionsAndStateFrames) {
    // Only the word branch on "false" with displacement 0 is listed as fnop; its long form $F2C0
    // stays fbf.l with target $1002. FSAVE and FRESTORE have no command word, so their address
    // words follow the opcode directly and ($10,PC) resolves to $1012.
    check(ruzar::M68040, ruzar::M68040, {
        { { 0xF27C, 0x0001 }, { S0, S2 }, "ftrapeq ", 4 },
        { { 0xF27A, 0x000E, 0xFFFE }, { S0 }, "ftrapne.w #-$2", 6 },
        { { 0xF27A, 0x000E, 0xFFFE }, { S1 }, "ftrapnew #-$2", 6 },
        { { 0xF27B, 0x0012, 0x0001, 0x0000 }, { S3 }, "ftrapgtl #$10000", 8 },
        { { 0xF27A, 0x0021, 0x0005 }, { S2 }, ".short $f27a", 2 },
        { { 0xF27A, 0x0021, 0x0005 }, { S0 }, "ftrapeq.w #$5", 6 },
        { { 0xF281, 0x0010 }, { S0 }, "fbeq    $1012", 4 },
        { { 0xF280, 0x0000 }, { S0 }, "fnop", 4 },
        { { 0xF280, 0x0000 }, { S2 }, "fnop ", 4 },
        { { 0xF2C1, 0x0000, 0x0100 }, { S1 }, "fbeql   $1102", 6 },
        { { 0xF2C0, 0x0000, 0x0000 }, { S0 }, "fbf.l   $1002", 6 },
        { { 0xF249, 0x0001, 0xFFFC }, { S0 }, "fdbeq   D1, $1000", 6 },
        { { 0xF249, 0x0040, 0xFFFC }, { S2 }, ".short $f249", 2 },
        { { 0xF240, 0x000E }, { S3 }, "fsne %d0", 4 },
        { { 0xF250, 0x0012 }, { S1 }, "fsgt    %A0@", 4 },
        { { 0xF240, 0x0020 }, { S0 }, "fsf     D0", 4 },
        { { 0xF240, 0x0020 }, { S3 }, ".short $f240", 2 },
        { { 0xF311 }, { S0 }, "fsave   (A1)", 2 },
        { { 0xF327 }, { S3 }, "fsave %sp@-", 2 },
        { { 0xF338, 0x8000 }, { S1 }, "fsave   $8000w", 4 },
        { { 0xF339, 0x00FF, 0x0000 }, { S2 }, "fsave $ff0000", 6 },
        { { 0xF35B }, { S0 }, "frestore (A3)+", 2 },
        { { 0xF37A, 0x0010 }, { S4 }, "frestore ($10,PC); ($1012)", 4 },
    });
}

}  // namespace
}  // namespace varko::dasmtest
