// The disassembly writer: number printers, padding, register and list printers, settings and
// the status-register and dump entry points.
#include "tests/cpu/dasm/DasmRig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace varko::dasmtest {
namespace {

using namespace ruzar;

// The fields are the prefix, the radix, upper-case digits, and a zero printed without its prefix;
// the cases below switch them one at a time.
const DasmNumberFormat kInstr{ "$", 16, false, false };

// The printers take the pointer by reference and advance it past their text without ending the
// string, so the terminator goes where they leave it. Output must stay under 64 characters.
template <typename Print> std::string printed(Print print) {
    char buf[64];
    char* p = buf;
    print(p);
    *p = 0;
    return buf;
}

// Writes through a writer of the given syntax and format, returning the text.
template <typename Value>
std::string written(Value v, Syntax syntax = Motorola, DasmNumberFormat fmt = kInstr, const char* lead = "") {
    // MixedCase keeps each syntax's own spelling, such as D0 in Motorola and d0 in Gnu.
    const DasmStyle style{ syntax, MixedCase, fmt, 8 };
    char buf[kDasmLineMax];
    // Both pointers start at the beginning of the buffer, so the lead text counts towards the
    // column a Tab pads to.
    StrWriter s{ {}, buf, buf, style, 8 };
    s << lead << v;
    *s.ptr = 0;
    return buf;
}

TEST(StrWriter, NumberPrinters) {
    struct Case { u64 value; DasmNumberFormat fmt; const char* text; };
    // The prefix belongs to radix 16 only: 16 with "0x" and radix 10 is a bare "16". The 64-bit
    // value checks that the zeros after the leading digit are kept.
    const Case unsignedCases[] = {
        { 0, kInstr, "$0" },
        { 0, { "$", 16, false, true }, "0" },
        { 0, { "", 16, false, false }, "0" },
        { 0, { "$", 10, false, false }, "0" },
        { 0xffffffff, kInstr, "$ffffffff" },
        { 0xffffffff, { "$", 16, true, false }, "$FFFFFFFF" },
        { 0xffffffff, { "$", 10, false, false }, "4294967295" },
        { 16, { "0x", 10, false, false }, "16" },
        { 0x10, kInstr, "$10" },
        { 0x1000000000000000ull, kInstr, "$1000000000000000" },
    };
    for (const Case& c : unsignedCases) EXPECT_EQ(printed([&](char*& p) { sprint(p, c.value, c.fmt); }), c.text);
    // The sign comes before the prefix.
    EXPECT_EQ(printed([](char*& p) { sprint_signed(p, -1, kInstr); }), "-$1");
    EXPECT_EQ(printed([](char*& p) { sprint_signed(p, -0x80000000ll, kInstr); }), "-$80000000");
    EXPECT_EQ(printed([](char*& p) { sprint_signed(p, -0x80000000ll, { "$", 10, false, false }); }),
              "-2147483648");
    // INT64_MIN has no positive counterpart in 64 signed bits, so its magnitude 0x8000000000000000
    // must be printed as an unsigned value.
    EXPECT_EQ(printed([](char*& p) { sprint_signed(p, INT64_MIN, kInstr); }), "-$8000000000000000");
    EXPECT_EQ(printed([](char*& p) { sprintd(p, 1000); }), "1000");
    EXPECT_EQ(printed([](char*& p) { sprintd_signed(p, -999); }), "-999");
    // A plain int comes out in decimal although kInstr is hexadecimal; Imd on the next line
    // ignores its hexadecimal format as well.
    EXPECT_EQ(written(int(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(written(Imd{ 8 }, Motorola, { "0x", 16, false, false }), "#8");
}

TEST(StrWriter, FixedWidthNumbers) {
    EXPECT_EQ(written(UInt16{ 0x4afc }), "$4afc");
    // The plain-zero flag drops only the prefix here; the four digits stay.
    EXPECT_EQ(written(UInt16{ 0 }, Motorola, { "$", 16, false, true }), "0000");
    EXPECT_EQ(written(UInt16{ 0 }), "$0000");
    // Decimal output is padded to the digits of the type's largest value: 5 for 16 bits (65535),
    // so 0x1234 = 4660 gives 04660, then 3 for 8 bits, 8 for 24 and 10 for 32.
    EXPECT_EQ(written(UInt16{ 0x1234 }, Motorola, { "$", 10, false, false }), "04660");
    // Bits above the type's width are cut off: 0x1234 leaves 0x34.
    EXPECT_EQ(written(UInt8{ 0x1234 }), "$34");
    EXPECT_EQ(written(UInt8{ 10 }, Motorola, { "$", 10, false, false }), "010");
    EXPECT_EQ(written(UInt24{ 0xfc0000 }), "$fc0000");
    EXPECT_EQ(written(UInt24{ 0xfc0000 }, Motorola, { "$", 10, false, false }), "16515072");
    EXPECT_EQ(written(UInt32{ 0xfc0000 }), "$00fc0000");
    EXPECT_EQ(written(UInt32{ 0xfc0000 }, Motorola, { "$", 10, false, false }), "0016515072");
}

TEST(StrWriter, TabPadsToTheColumnAndSepBySyntax) {
    // The column counts from the line start, so "bne" gets five blanks and the seven characters of
    // "movem.l" get one. The Gnu syntaxes write a single blank whatever the length.
    EXPECT_EQ(written(Tab{ 8 }, Motorola, kInstr, "bne"), "bne     ");
    EXPECT_EQ(written(Tab{ 8 }, MotorolaCompat, kInstr, "movem.l"), "movem.l ");
    EXPECT_EQ(written(Tab{ 8 }, MotorolaMit, kInstr, "movea.l"), "movea.l ");
    EXPECT_EQ(written(Tab{ 8 }, Motorola, kInstr, "dc.w"), "dc.w    ");
    EXPECT_EQ(written(Tab{ 8 }, Gnu, kInstr, "bne"), "bne ");
    EXPECT_EQ(written(Tab{ 8 }, GnuMit, kInstr, "bne"), "bne ");
    for (Syntax s : { Motorola, MotorolaMit, MotorolaCompat }) EXPECT_EQ(written(Sep{}, s), ", ");
    for (Syntax s : { Gnu, GnuMit }) EXPECT_EQ(written(Sep{}, s), ",");
}

TEST(StrWriter, RegistersListsAndConditions) {
    EXPECT_EQ(written(An{ 7 }, Gnu), "sp");
    EXPECT_EQ(written(An{ 6 }, Gnu), "a6");
    EXPECT_EQ(written(An{ 6 }, GnuMit), "%fp");
    EXPECT_EQ(written(Rn{ 15 }, GnuMit), "%sp");
    EXPECT_EQ(written(Dn{ 3 }, MotorolaMit), "%D3");
    EXPECT_EQ(written(Usp{}, GnuMit), "%usp");
    // RegList lets a run cross from D7 to A0, while RegRegList breaks it there in Motorola syntax
    // but not in Gnu. Mask 0x0180 has bits 7 and 8 set, which are D7 and A0, and shows both forms.
    EXPECT_EQ(written(RegList{ 0xFFFF }), "D0-A7");
    EXPECT_EQ(written(RegRegList{ 0xFFFF }), "D0-D7/A0-A7");
    EXPECT_EQ(written(RegRegList{ 0xFFFF }, Gnu), "d0-sp");
    EXPECT_EQ(written(RegRegList{ 0x0180 }), "D7/A0");
    EXPECT_EQ(written(RegRegList{ 0x0180 }, Gnu), "d7-a0");
    EXPECT_EQ(written(RegRegList{ 0x5555 }), "D0/D2/D4/D6/A0/A2/A4/A6");
    EXPECT_EQ(written(RegRegList{ 0x5555 }, GnuMit), "%d0/%d2/%d4/%d6/%a0/%a2/%a4/%fp");
    // An empty mask prints nothing in one syntax and an immediate zero in the other.
    EXPECT_EQ(written(RegRegList{ 0 }, MotorolaCompat), "");
    EXPECT_EQ(written(RegRegList{ 0 }, GnuMit), "#0");
    EXPECT_EQ(written(Cn{ 0x808 }), "INVALID");
    EXPECT_EQ(written(Cn{ 0x808 }, MotorolaCompat), "$808");
    EXPECT_EQ(written(Cn{ 0x802 }, GnuMit), "%caar");
    EXPECT_EQ(written(Cn{ 0x801 }, Gnu), "vbr");
    // 9 is 8 + 1 and names D1. With bit 4 set the low four bits are an immediate: 17 is 16 + 1, 25
    // is 16 + 9.
    EXPECT_EQ(written(Fc{ 9 }), "D1");
    EXPECT_EQ(written(Fc{ 17 }), "#$1");
    EXPECT_EQ(written(Fc{ 25 }), "#$9");
    EXPECT_EQ(written(Fc{ 2 }), "#$2");
    EXPECT_EQ(written(Fctrl{ 0 }, GnuMit), "{}");
    EXPECT_EQ(written(Fctrl{ 0 }, Gnu), "");
    EXPECT_EQ(written(Fctrl{ 7 }, GnuMit), "%fpiar/%fpsr/%fpcr");
    EXPECT_EQ(written(FRegList{ 0x0F }, Motorola), "FP0-FP3");
    // Codes past the end of a table differ by printer: Fcc reads 33 (32 + 1) as condition 1, Cpcc
    // and Pcc print "?", and Cc prints nothing.
    EXPECT_EQ(written(Fcc{ 33 }), "eq");
    EXPECT_EQ(written(Cpcc{ 33 }), "?");
    EXPECT_EQ(written(Pcc{ 16 }), "?");
    EXPECT_EQ(written(Cc{ 16 }), "");
    EXPECT_EQ(written(Cc{ 2 }), "hi");
    // The field is a power of two: 1 << 2 is 4.
    EXPECT_EQ(written(Scale{ 2 }), "*4");
    EXPECT_EQ(written(Scale{ 2 }, MotorolaMit), ":4");
    EXPECT_EQ(written(Ffmt{ 2 }, Motorola), ".x");
    EXPECT_EQ(written(Ffmt{ 7 }, GnuMit), "?");
    EXPECT_EQ(written(Sz<4>{}, Motorola), ".l");
    EXPECT_EQ(written(Sz<4>{}, MotorolaMit), "l");
}

TEST(StrWriter, SetNumberFormatChecksAndKeepsTheOldFormat) {
    DasmRig rig;
    // Returns the text of the exception, or an empty string when the format was accepted.
    auto message = [&](DasmNumberFormat f) {
        try {
            rig.host.setNumberFormat(rig.host.instrStyle, f);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Radix 8 is wrong here too, so this also fixes the order of the checks: the prefix comes
    // first.
    EXPECT_EQ(message({ nullptr, 8, false, false }), "prefix must not be NULL");
    EXPECT_EQ(message({ "$", 8, false, false }), "radix must be 10 or 16");
    EXPECT_EQ(message({ "prefix", 16, false, false }), "prefix must be at most 4 characters");
    // The three rejected calls must have left the style as it was.
    EXPECT_STREQ(rig.host.instrStyle.numberFormat.prefix, "$");
    EXPECT_EQ(message({ "0x", 16, true, false }), "");
    EXPECT_EQ(rig.at(0x1000, { 0x4E4F }, MotorolaCompat).text, "trap    #0xF");
}

TEST(StrWriter, LineStylesApplyToTheWholeLine) {
    DasmRig rig;
    rig.host.setDasmLetterCase(LowerCase);
    // The PC base is the extension word's address, so the target is $1002 + $10 = $1012. The
    // letter case reaches registers as well as the mnemonic.
    EXPECT_EQ(rig.at(0x1000, { 0x41FA, 0x0010 }, MotorolaCompat).text, "lea     ($10,pc), a0; ($1012)");
    rig.host.setDasmLetterCase(UpperCase);
    EXPECT_EQ(rig.at(0x1000, { 0x4AFC }, MotorolaCompat).text, "DC.W $4AFC; ILLEGAL");
    rig.host.setDasmLetterCase(MixedCase);
    rig.host.setNumberFormat(rig.host.instrStyle, { "$", 16, false, true });
    EXPECT_EQ(rig.at(0x1000, { 0x0000, 0x0000 }, MotorolaCompat).text, "ori.b   #0, D0");
    rig.host.setNumberFormat(rig.host.instrStyle, { "$", 10, false, false });
    // 0xA123 is 41251 in decimal; the opcode note keeps the top four bits in binary whatever the
    // radix.
    EXPECT_EQ(rig.at(0x1000, { 0xA123 }, Motorola).text, "dc.w    41251; opcode 1010");
    // The displacement byte 0xFE is signed, hence -2; MOVEQ's data byte below is read the same
    // way.
    EXPECT_EQ(rig.at(0x1000, { 0x1033, 0x00FE }, Motorola).text, "move.b  (-2,A3,D0.w), D0");
    EXPECT_EQ(rig.at(0x1000, { 0x70FE }, Motorola).text, "moveq   #-2, D0");
}

TEST(StrWriter, AddressesWrapAtThirtyTwoBits) {
    DasmRig rig;
    rig.host.poke16(0xFFFFFE, 0x6600);   // the test RAM folds the address to 24 bits
    rig.host.poke16(0x000000, 0x0010);
    // BNE with a zero displacement byte takes an extension word, here at 0xFFFFFFFE + 2 = 0. The
    // length must come out as 4 although the end address is below the start.
    EXPECT_EQ(rig.line(0xFFFFFFFE, MotorolaCompat).length, 4);
}

TEST(StrWriter, StatusRegisterAndDumps) {
    DasmRig rig;
    char buf[kDasmLineMax];
    StatusRegister sr;
    sr.s = 1;
    sr.mask = 7;
    rig.host.disassembleSR(buf, sr);
    EXPECT_STREQ(buf, "ttSm-111---xnzvc");
    // Set flags print in upper case and clear ones in lower. The last initialiser is the interrupt
    // mask, 5, printed as binary 101.
    sr = StatusRegister{ 1, 1, 1, 1, 0, 1, 0, 1, 0, 5 };
    rig.host.disassembleSR(buf, sr);
    EXPECT_STREQ(buf, "TTSM-101---xNzVc");
    rig.host.dump8(buf, 0xab);
    EXPECT_STREQ(buf, "ab");
    rig.host.dump24(buf, 0xfc0000);
    EXPECT_STREQ(buf, "fc0000");
    rig.host.dump32(buf, 0xdeadbeef);
    EXPECT_STREQ(buf, "deadbeef");
    const u16 words[] = { 0x4E71, 0x0000, 0xFFFF };
    rig.host.dump16(buf, words, 3);
    EXPECT_STREQ(buf, "4e71 0000 ffff");
    // For dump16 the data style's tab is the number of blanks between words, so 0 runs them
    // together.
    rig.host.dataStyle.tab = 3;
    rig.host.dump16(buf, words, 3);
    EXPECT_STREQ(buf, "4e71   0000   ffff");
    rig.host.dataStyle.tab = 0;
    rig.host.loadWords(0x2000, { 0x4E71, 0x0000, 0xFFFF });
    // This overload takes an address and reads the words from the rig's memory, where the pointer
    // form reads an array.
    rig.host.dump16(buf, u32(0x2000), 3);
    EXPECT_STREQ(buf, "4e710000ffff");
    // A count of zero must leave the buffer untouched, without even writing a terminator.
    std::strcpy(buf, "keep");
    rig.host.dump16(buf, words, 0);
    EXPECT_STREQ(buf, "keep");
}

TEST(StrWriter, AvailabilityStrings) {
    // For MOVEC the answer depends on the control register in the extension word: 0x802 gives
    // "(2-3)" but 0x803 "(2+)". MOVES with 0x0801 gives "(?)", so the word is not read that way
    // for it.
    struct Case { Instr i; u16 ext; const char* text; };
    const Case cases[] = {
        { MOVEC, 0x802, "(2-3)" }, { MOVEC, 0x803, "(2+)" }, { MOVEC, 0x806, "(4+)" },
        { MOVEC, 0x801, "(1+)" }, { MOVEC, 0x808, "(1+)" }, { ADD, 0, "(?)" }, { MOVES, 0x0801, "(?)" },
        { MOVEFCCR, 0, "(1+)" }, { CALLM, 0, "(2)" },
    };
    for (const Case& c : cases) EXPECT_STREQ(Ruzar::availabilityString(c.i, MODE_IP, 0, c.ext), c.text) << c.i;
}

}  // namespace
}  // namespace varko::dasmtest
