// The MC68881 on its own: the interface dialogue, the operand formats and constant ROM, and the
// operations, the exact ones checked against the host's x87 extended arithmetic.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <fpu_control.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/Fpu.h"
#include "base/StateArchive.h"

namespace {
using Ext = Fpu::Ext;

// Condition codes sit in FPSR bits 27-24, so the tests isolate them with the mask 0x0F000000.
constexpr u32 kCcN = 0x08000000, kCcZ = 0x04000000, kCcI = 0x02000000, kCcNan = 0x01000000;
// These bits have the same positions in two registers: in the FPSR they record that an exception
// happened, in the FPCR they enable its trap. That is why a test can assign kInex2 or kOperr
// straight to fpcr.
constexpr u32 kInex2 = 0x0200, kOperr = 0x2000, kOvfl = 0x1000, kUnfl = 0x0800, kDz = 0x0400, kSnan = 0x4000, kBsun = 0x8000;

// FPCR rounding modes (bits 5-4) and precisions (bits 7-6).
constexpr u32 kRn = 0x00, kRz = 0x10, kRm = 0x20, kRp = 0x30;
constexpr u32 kExtended = 0x00, kSingle = 0x40, kDouble = 0x80;

// Writes a 16-bit interface register as the 68000 lays out a word, high byte at the even offset
// first. Offsets are bare here, while the first test also reads through the full address 0xFFFA40,
// so both forms must reach the same register.
void word(Fpu& f, u32 offset, u16 w) {
    f.write8(offset, u8(w >> 8));
    f.write8(offset + 1, u8(w));
}
void command(Fpu& f, u16 cmd) { word(f, 0x0A, cmd); }
// Every byte goes to offset 0x10, yet the operand must arrive in order. The FPU therefore has to
// place bytes by its own transfer count and not by the address.
void feed(Fpu& f, const std::vector<u8>& bytes) {
    for (u8 b : bytes) f.write8(0x10, b);
}
// Reads walk through 0x10-0x13 and wrap, as successive long reads of the operand register would.
// The caller must ask for as many bytes as the command transfers, because nothing here looks at
// the response.
std::vector<u8> drain(Fpu& f, int n) {
    std::vector<u8> out;
    for (int i = 0; i < n; ++i) out.push_back(f.read8(0x10 + (i & 3)));
    return out;
}
// In the transfer answers the low byte is the number of bytes wanted next: 0x960C asks for 12
// bytes in, 0xB104 offers 4 out. 0x0802 is the idle answer that ends a dialogue.
u16 response(Fpu& f) { return u16(f.read8(0) << 8 | f.read8(1)); }

// The x87 keeps the same 80-bit layout: significand, then sign and exponent.
Ext fromHost(long double v) {
    // Copies 8 and then 2 bytes because the host's long double is padded beyond its 10 significant
    // bytes. This relies on a little-endian x87 host.
    Ext e;
    std::memcpy(&e.mant, &v, 8);
    std::memcpy(&e.se, reinterpret_cast<const u8*>(&v) + 8, 2);
    return e;
}
long double toHost(Ext e) {
    // Starting from 0 gives the padding bytes a defined value before the 10 significant bytes are
    // laid over it.
    long double v = 0;
    std::memcpy(&v, &e.mant, 8);
    std::memcpy(reinterpret_cast<u8*>(&v) + 8, &e.se, 2);
    return v;
}

// Runs a register-to-register operation FP1 op FP0 -> FP0 with the given FPCR.
Ext op(Fpu& f, u32 fpcr, u8 opmode, Ext dst, Ext src) {
    // Calls genOp directly, so the interface dialogue plays no part. FPSR is left as it stands,
    // and a test that checks exception flags has to zero it first. The result is read from FP0,
    // which for a compare still holds the destination operand.
    f.fpcr = fpcr;
    f.fp[0] = dst;
    f.fp[1] = src;
    // Bits 12-10 name the source register, bits 9-7 the destination and the low bits the
    // operation: FADD, opmode 0x22, becomes 0x0422.
    f.genOp(u16(1 << 10 | 0 << 7 | opmode), src);
    return f.fp[0];
}

// Comparing this text checks every bit. A floating-point comparison would take -0 for +0 and could
// not match a NaN's payload.
std::string hex(Ext e) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04X:%016llX", e.se, static_cast<unsigned long long>(e.mant));
    return buf;
}

// ---- interface ----

TEST(FpuInterface, ResetStateAndTheExtendedTransferSequence) {
    // A fresh FPU has to be idle and hold the all-ones NaN in its eight registers. A register
    // travels as 12 bytes: sign and exponent, two zero bytes, then the mantissa.
    Fpu f;
    EXPECT_EQ(f.read8(0xFFFA40), 0x08);
    EXPECT_EQ(f.read8(0xFFFA41), 0x02);
    testing::internal::CaptureStderr();
    command(f, 0xF0FF);   // FMOVEM FP0-FP7 out, FP0 first
    EXPECT_EQ(response(f), 0xB20C);
    const std::vector<u8> regs = drain(f, 96);
    for (int r = 0; r < 8; ++r) {
        const std::vector<u8> one(regs.begin() + 12 * r, regs.begin() + 12 * r + 12);
        EXPECT_EQ(one, (std::vector<u8>{0x7F, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_EQ(response(f), 0x0802);

    command(f, 0x4800);   // FMOVE.X <ea>,FP0
    EXPECT_EQ(response(f), 0x960C);
    // Eleven of the twelve bytes are sent, so the answer must still ask for one, 0x9501. The value
    // lands in FP0 once the last byte is in.
    feed(f, {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(response(f), 0x9501);
    feed(f, {0});
    EXPECT_EQ(response(f), 0x0802);
    EXPECT_EQ(hex(f.fp[0]), "3FFF:8000000000000000");

    // FMOVEM to FP0, FP1 and FP7: 36 bytes announced 12 at a time.
    command(f, 0xD0C1);
    // Each pair gives the bytes to send and the answer expected after them. The count announced is
    // the smaller of 12 and what remains: after 12 of 36 bytes 24 remain and 12 are asked for,
    // after 28 bytes 8, after 32 bytes 4, and then the FPU is idle.
    const std::vector<std::pair<int, u16>> steps = {{0, 0x960C}, {12, 0x960C}, {16, 0x9608}, {4, 0x9504}, {4, 0x0802}};
    for (auto [bytes, expected] : steps) {
        feed(f, std::vector<u8>(size_t(bytes), 0x11));
        EXPECT_EQ(response(f), expected) << bytes;
    }
    EXPECT_EQ(hex(f.fp[7]), "1111:1111111111111111");
    testing::internal::GetCapturedStderr();
}

// Bits 12, 11 and 10 of the command select FPCR, FPSR and FPIAR, and the registers travel in that
// order whatever the subset. Bits without a function do not stick: of 32 ones written, FPCR keeps
// bits 15-4 and FPSR bits 27-3.
TEST(FpuInterface, ControlRegistersMoveInAndOut) {
    Fpu f;
    testing::internal::CaptureStderr();
    command(f, 0x9C00);   // FPCR, FPSR, FPIAR in
    EXPECT_EQ(response(f), 0x960C);
    feed(f, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(f.fpcr, 0xFFF0u);
    EXPECT_EQ(f.fpsr, 0x0FFFFFF8u);
    EXPECT_EQ(f.fpiar, 0x12345678u);
    f.fpcr = 0;   // nothing enabled, so the move-out ends idle
    command(f, 0xA000);   // an empty list is FPIAR alone
    EXPECT_EQ(response(f), 0xB104);
    // The empty list is rewritten in the stored command word itself, 0xA000 becoming 0xA400 with
    // the FPIAR bit set.
    EXPECT_EQ(f.cmdWord, 0xA400);
    EXPECT_EQ(drain(f, 4), (std::vector<u8>{0x12, 0x34, 0x56, 0x78}));
    command(f, 0xB800);   // FPCR and FPSR out
    EXPECT_EQ(response(f), 0xB208);
    drain(f, 8);
    EXPECT_EQ(response(f), 0x0802);
    testing::internal::GetCapturedStderr();
}

TEST(FpuInterface, SaveRestoreAbortAndConditions) {
    Fpu f;
    // Reading the high byte of the save register does not start anything, and the answer stays
    // idle. The low byte, the frame size 0x18 or 24, opens the move-out, announced 12 bytes at a
    // time.
    EXPECT_EQ(f.read8(0x04), 0x1F);
    EXPECT_EQ(response(f), 0x0802);
    EXPECT_EQ(f.read8(0x05), 0x18);
    EXPECT_EQ(response(f), 0xB20C);
    EXPECT_EQ(drain(f, 24), std::vector<u8>(24, 0));
    EXPECT_EQ(response(f), 0x0802);

    f.fp[3] = {0x3FFF, 0x8000000000000000};
    f.fpcr = 0x10;
    // Writing the format word of a 24-byte frame opens a move-in. The frame's contents are
    // arbitrary here, because a restore of this size must leave the data registers as they are.
    word(f, 0x06, 0x1F18);
    EXPECT_EQ(response(f), 0x960C);
    feed(f, std::vector<u8>(24, 0xAA));
    EXPECT_EQ(response(f), 0x0802);
    EXPECT_EQ(hex(f.fp[3]), "3FFF:8000000000000000");
    word(f, 0x06, 0x0000);   // the null frame resets the registers
    EXPECT_EQ(hex(f.fp[3]), "7FFF:FFFFFFFFFFFFFFFF");
    EXPECT_EQ(f.fpcr, 0u);
    word(f, 0x06, 0x1F61);   // 97 bytes: no such frame
    EXPECT_EQ(response(f), 0x0802);

    testing::internal::CaptureStderr();
    // Format 0 is a long integer, so four bytes are pending when the control write arrives. The
    // abort must clear the pending length as well as the answer, or later operand bytes would
    // still count towards the old transfer.
    command(f, 0x4000);   // a transfer abandoned by a control write
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(response(f), 0x9504);
    f.write8(0x03, 0);
    EXPECT_EQ(response(f), 0x0802);
    EXPECT_EQ(f.xferLen, 0);

    // The answer is 0x0803 for a true predicate and 0x0802 for a false one. Predicates with bit 4
    // set also raise BSUN when the NaN code is set; if FPCR enables it, the answer becomes 0x7030,
    // whose low byte is vector 48.
    struct Case { u32 cc; u32 fpcr; u16 predicate; u16 answer; bool bsun; };
    const Case kCases[] = {
        {kCcZ, 0, 0x0001, 0x0803, false},   {kCcNan, 0, 0x0011, 0x0802, true},
        {kCcNan, kBsun, 0x0011, 0x7030, true}, {kCcNan, 0, 0x0001, 0x0802, false},
        {kCcN, 0, 0x0004, 0x0803, false},   {kCcN | kCcNan, 0, 0x000C, 0x0803, false},
        {0, 0, 0x0002, 0x0803, false},      {kCcZ, 0, 0x000E, 0x0802, false},
        {0, 0, 0x002F, 0x0803, false},      // bits above bit 4 are ignored
    };
    for (const Case& c : kCases) {
        f.fpsr = c.cc;
        f.fpcr = c.fpcr;
        word(f, 0x0E, c.predicate);
        EXPECT_EQ(response(f), c.answer) << std::hex << c.predicate;
        // BSUN is recorded twice, as exception bit 15 and as accrued bit 7. Both must be set or
        // the case counts as not raised.
        EXPECT_EQ((f.fpsr & 0x8080) == 0x8080, c.bsun) << std::hex << c.predicate;
    }
    // Only the third case raises a trap, and the later predicates that end normally leave its
    // vector in place.
    EXPECT_EQ(f.responseVector, 0x30);
}

TEST(FpuInterface, ConstantRomAndMissingOffsets) {
    Fpu f;
    struct Case { u32 fpcr; u16 offset; const char* value; bool inexact; u32 cc; };
    // Pi is inexact at 64 bits and lies between mantissas ending in C234 and C235, so the rounding
    // mode decides which is read. Offsets 0x0F and 0x10 both give +0 with the Z code.
    const Case kCases[] = {
        {kRn, 0x00, "4000:C90FDAA22168C235", true, 0},
        {kRz, 0x00, "4000:C90FDAA22168C234", true, 0},
        {kRp, 0x00, "4000:C90FDAA22168C235", true, 0},
        {kRp, 0x0C, "4000:ADF85458A2BB4A9B", true, 0},
        {kRn, 0x32, "3FFF:8000000000000000", false, 0},
        {kRn, 0x0F, "0000:0000000000000000", false, kCcZ},
        {kRn, 0x10, "0000:0000000000000000", false, kCcZ},
        {kRm, 0x3F, "7525:C46052028A20979A", true, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : kCases) {
        f.fpcr = c.fpcr;
        f.fpsr = 0x0F00FF00 | 0x00120000;   // stale codes, quotient and exceptions
        // The command loads FP2; offset 0x32, for example, makes 0x5D32. The stale status shows
        // what a load must replace, the condition codes and INEX2, and what it must keep, the
        // quotient byte 0x12.
        command(f, u16(0x5C00 | 2 << 7 | c.offset));
        EXPECT_EQ(hex(f.fp[2]), c.value) << c.offset;
        EXPECT_EQ(f.fpsr & 0x0F000000, c.cc) << c.offset;
        EXPECT_EQ((f.fpsr & kInex2) != 0, c.inexact) << c.offset;
        EXPECT_EQ(f.fpsr & 0x00FF0000, 0x00120000u);
        EXPECT_EQ(response(f), 0x0802);
    }
    f.fpcr = kInex2;   // enabled INEX2 asks for vector 49
    command(f, 0x5C00);
    EXPECT_EQ(response(f), 0x7031);
    testing::internal::GetCapturedStderr();
}

TEST(FpuInterface, TraceStopsAfterThirtyTwoLines) {
    Fpu f;
    testing::internal::CaptureStderr();
    command(f, 0x2000);   // a reserved opclass logs two lines
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fpu] commande $2000\n[fpu] opclass réservé $2000\n");
    testing::internal::CaptureStderr();
    // With the reserved one above, these make 32 commands. The last line logged then carries the
    // closing note, and the next command must print nothing.
    for (int i = 0; i < 31; ++i) command(f, 0x0000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.ends_with("[fpu] commande $0000 (rest of the dialogue not logged)\n")) << log;
    testing::internal::CaptureStderr();
    command(f, 0x0000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Reset starts the log afresh, so the following command is printed again.
    f.reset();
    testing::internal::CaptureStderr();
    command(f, 0x0007);   // an opmode without an implementation
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fpu] commande $0007\n[fpu] opmode non implémenté $0007\n");
}

// ---- formats ----

TEST(FpuFormats, IntegerSingleDoubleAndExtendedOperands) {
    Fpu f;
    struct In { int fmt; std::vector<u8> bytes; const char* value; };
    // Small values are renormalised on the way in: the lowest denormal single, 2^-149, gets the
    // exponent 0x3FFF - 149 = 0x3F6A with the top mantissa bit set. Infinities and NaNs arrive
    // with that top bit clear. In the extended format bytes 2 and 3 are padding, so 0xABCD there
    // must vanish.
    const In kIn[] = {
        {0, {0xFF, 0xFF, 0xFF, 0xFE}, "C000:8000000000000000"},
        {4, {0x80, 0x00}, "C00E:8000000000000000"},
        {6, {0x07}, "4001:E000000000000000"},
        {1, {0x3F, 0xC0, 0, 0}, "3FFF:C000000000000000"},
        {1, {0x00, 0x00, 0x00, 0x01}, "3F6A:8000000000000000"},   // smallest denormal, 2^-149
        {1, {0x7F, 0x80, 0, 0}, "7FFF:0000000000000000"},
        {1, {0x7F, 0xA0, 0, 0}, "7FFF:2000000000000000"},         // signalling NaN stays signalling
        {1, {0x80, 0, 0, 0}, "8000:0000000000000000"},
        {5, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, "4000:C90FDAA22168C000"},
        {5, {0x00, 0, 0, 0, 0, 0, 0, 0x01}, "3BCD:8000000000000000"},   // 2^-1074
        {2, {0x40, 0x00, 0xAB, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 1}, "4000:8000000000000001"},
    };
    for (const In& c : kIn) EXPECT_EQ(hex(f.decodeFmt(c.fmt, c.bytes.data())), c.value) << c.fmt << " " << c.value;

    struct Out { int fmt; Ext value; u32 fpcr; std::vector<u8> bytes; u32 flags; };
    // Integers out of range saturate and raise OPERR: 3e9 gives 0x7FFFFFFF and -40000 as a word
    // 0x8000. The largest negative long still fits and raises nothing. The ±2.5 rows show the mode
    // at work: -2.5 goes to the even -2 under RN but to -3 under RM.
    const Out kOut[] = {
        {0, Fpu::dToExt(3e9), kRn, {0x7F, 0xFF, 0xFF, 0xFF}, kOperr},
        {0, Fpu::dToExt(-2147483648.0), kRn, {0x80, 0, 0, 0}, 0},
        {0, Fpu::dToExt(-2.5), kRn, {0xFF, 0xFF, 0xFF, 0xFE}, 0},
        {0, Fpu::dToExt(-2.5), kRm, {0xFF, 0xFF, 0xFF, 0xFD}, 0},
        {0, Fpu::dToExt(2.5), kRp, {0, 0, 0, 3}, 0},
        {0, Fpu::dToExt(-2.5), kRz, {0xFF, 0xFF, 0xFF, 0xFE}, 0},
        {4, Fpu::dToExt(-40000), kRn, {0x80, 0x00}, kOperr},
        {6, Fpu::dToExt(127.4), kRn, {0x7F}, 0},
        {6, {0x7FFF, 0xC000000000000000}, kRn, {0x00}, kOperr},
        {1, Fpu::dToExt(1e300), kRn, {0x7F, 0x80, 0, 0}, kOvfl},
        {1, Fpu::dToExt(1.5), kRn, {0x3F, 0xC0, 0, 0}, 0},
        {5, {0x7FFF, 0}, kRn, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, 0},
        {5, {0x8000, 0}, kRn, {0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
        {2, {0xC001, 0x8000000000000001}, kRn, {0xC0, 0x01, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}, 0},
    };
    for (const Out& c : kOut) {
        // Cleared for each case so that the flags compared below come from this conversion alone.
        f.fpsr = 0;
        f.fpcr = c.fpcr;
        // Sizing the buffer with fmtLen makes the comparison check the format's length along with
        // its bytes.
        std::vector<u8> bytes(size_t(Fpu::fmtLen(c.fmt)));
        f.encodeFmt(c.fmt, c.value, bytes.data(), 0);
        EXPECT_EQ(bytes, c.bytes) << c.fmt << " " << hex(c.value);
        EXPECT_EQ(f.fpsr & 0xFF00, c.flags) << c.fmt << " " << hex(c.value);
    }
}

// Packed decimal: sign and exponent sign in byte 0, three exponent digits, one integer digit in
// byte 3 and sixteen fraction digits in bytes 4-11. An infinity or a NaN uses the chip's own
// form, an exponent field of all ones; the NaN keeps its fraction there.
TEST(FpuFormats, PackedDecimalInAndOut) {
    Fpu f;
    struct In { std::vector<u8> bytes; double value; };
    // Bit 7 of byte 0 is the number's sign and bit 6 the exponent's. The second row thus reads as
    // -2.5 with exponent -2, which is -0.025.
    const In kIn[] = {
        {{0x00, 0x01, 0, 0x01, 0x50, 0, 0, 0, 0, 0, 0, 0}, 15.0},
        {{0xC0, 0x02, 0, 0x02, 0x50, 0, 0, 0, 0, 0, 0, 0}, -0.025},
        {{0x01, 0x23, 0, 0x09, 0x99, 0, 0, 0, 0, 0, 0, 0}, 9.99e123},
        {{0x00, 0x00, 0, 0x03, 0x1A, 0x99, 0, 0, 0, 0, 0, 0}, 3.1},   // a nibble above 9 ends the number
        {{0x09, 0x99, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, HUGE_VAL},     // beyond the double range
        {{0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, HUGE_VAL},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -HUGE_VAL},
    };
    for (const In& c : kIn) EXPECT_EQ(Fpu::extToD(f.decodeFmt(3, c.bytes.data())), c.value) << c.value;
    const std::vector<u8> nanIn = {0x7F, 0xFF, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x05};
    EXPECT_EQ(hex(f.decodeFmt(3, nanIn.data())), "7FFF:4000000000000005");

    struct Out { Ext value; int kfactor; std::vector<u8> bytes; };
    // The 1/3 row ends in the digit 1 because its value is the double nearest to 1/3, which prints
    // as 0.33333333333333331 at 17 digits.
    const Out kOut[] = {
        {Fpu::dToExt(1.0), 3, {0x00, 0x00, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {Fpu::dToExt(-0.025), 2, {0xC0, 0x02, 0, 0x02, 0x50, 0, 0, 0, 0, 0, 0, 0}},
        {Fpu::dToExt(1234.5), 0x7F, {0x00, 0x03, 0, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0, 0}},   // k = -1: 17 digits
        {Fpu::dToExt(1e-300), 1, {0x43, 0x00, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {Fpu::dToExt(1.0 / 3), 17, {0x40, 0x01, 0, 0x03, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x31}},
        {{0x7FFF, 0}, 17, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0xFFFF, 0}, 17, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x7FFF, 0xC000000000000001}, 17, {0x7F, 0xFF, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x01}},
    };
    for (const Out& c : kOut) {
        std::vector<u8> bytes(12);
        f.encodeFmt(3, c.value, bytes.data(), c.kfactor);
        EXPECT_EQ(bytes, c.bytes) << hex(c.value) << " k " << c.kfactor;
        // What the FPU writes it reads back, within the digits it wrote.
        const double back = Fpu::extToD(f.decodeFmt(3, bytes.data()));
        const double v = Fpu::extToD(c.value);
        // Seventeen digits are enough to identify a double, so those cases and the infinities are
        // compared by value, within the few units EXPECT_DOUBLE_EQ allows. Shorter outputs rest on
        // the byte check above. A NaN equals nothing and needs its own test.
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(back));
        } else if (c.kfactor == 17 || std::isinf(v)) {
            EXPECT_DOUBLE_EQ(back, v);
        }
    }
}

// ---- operations ----

struct HostEnv {
    int mode;        // <cfenv> rounding mode
    u32 fpcrMode;    // the same for the FPU
};
const HostEnv kModes[] = {{FE_TONEAREST, kRn}, {FE_TOWARDZERO, kRz}, {FE_DOWNWARD, kRm}, {FE_UPWARD, kRp}};
struct HostPrecision {
    fpu_control_t pc;
    u32 fpcrPrecision;
};
const HostPrecision kPrecisions[] = {{_FPU_EXTENDED, kExtended}, {_FPU_DOUBLE, kDouble}, {_FPU_SINGLE, kSingle}};

// One host x87 operation in the given mode and precision, and whether it was inexact.
long double hostOp(int opmode, long double a, long double b, const HostEnv& m, const HostPrecision& p, bool& inexact) {
    // Volatile operands keep the compiler from computing the result at build time, when neither
    // the rounding mode nor the precision below would apply.
    volatile long double x = a, y = b;
    long double r = 0;
    std::fesetround(m.mode);
    std::feclearexcept(FE_ALL_EXCEPT);
    fpu_control_t saved;
    // The control word is read after fesetround, so the saved word already holds the wanted
    // rounding mode and the new one inherits it.
    _FPU_GETCW(saved);
    // _FPU_EXTENDED has both bits of the precision field set, so its complement empties the field
    // before the wanted precision goes in.
    const fpu_control_t cw = fpu_control_t((saved & ~_FPU_EXTENDED) | p.pc);
    _FPU_SETCW(cw);
    switch (opmode) {
    case 0x22: r = x + y; break;
    case 0x28: r = x - y; break;
    case 0x23: r = x * y; break;
    case 0x20: r = x / y; break;
    // The square root takes the second operand, as the FPU's one-operand instructions take their
    // source and not their destination.
    case 0x04: r = __builtin_sqrtl(y); break;
    }
    // The volatile store makes the result final while the chosen precision is still in force.
    volatile long double keep = r;
    _FPU_SETCW(saved);
    // The inexact flag is read before anything else can raise it, and the mode goes back to
    // nearest so that the rest of the test computes normally.
    inexact = std::fetestexcept(FE_INEXACT);
    std::fesetround(FE_TONEAREST);
    return keep;
}

TEST(FpuOps, ArithmeticMatchesTheHostInEveryModeAndPrecision) {
    const long double kOperands[] = {
        1.0L, -1.0L, 3.0L, 1.0L / 3, -2.5L, 0.1L, 7.0L, 1e8L, -1.7e-7L, 12345.678901234567L,
        0x1.fffffffffffffffep0L, 0x1.0000000000000002p0L, 0.0L, -0.0L, 2.0L / 3, 6.02214076e7L,
        0x1.37fe8ace5d56126p-65L,   // aligned to 1.0 it lies entirely below the 128-bit pair's top word
    };
    const u8 kOps[] = {0x22, 0x28, 0x23, 0x20, 0x04};
    Fpu f;
    int checked = 0;
    for (const HostEnv& m : kModes) {
        for (const HostPrecision& p : kPrecisions) {
            for (u8 opmode : kOps) {
                for (long double a : kOperands) {
                    for (long double b : kOperands) {
                        if (opmode == 0x20 && b == 0) continue;
                        // Only the second operand matters to the root, so the first is pinned to
                        // 1.0 and each value is tried once. -0 passes the sign test and is checked
                        // too.
                        if (opmode == 0x04 && (a != 1.0L || b < 0)) continue;   // sqrt is unary
                        bool inexact = false;
                        const long double want = hostOp(opmode, a, b, m, p, inexact);
                        const Ext expected = fromHost(want);
                        // The x87 keeps the extended exponent range at every precision; the FPU does not.
                        const int e = expected.se & 0x7FFF;
                        // The limits are the normal exponents of each format in extended bias: for
                        // single 0x3FFF - 126 = 0x3F81 to 0x3FFF + 127 = 0x407E, for double 0x3C01
                        // to 0x43FE. A zero result has exponent 0 but is still compared.
                        if (want != 0 && ((p.fpcrPrecision == kSingle && (e < 0x3F81 || e > 0x407E)) ||
                                          (p.fpcrPrecision == kDouble && (e < 0x3C01 || e > 0x43FE))))
                            continue;
                        f.fpsr = 0;
                        const Ext got = op(f, m.fpcrMode | p.fpcrPrecision, opmode, fromHost(a), fromHost(b));
                        ASSERT_EQ(hex(got), hex(expected))
                            << "op " << int(opmode) << " " << double(a) << ", " << double(b) << " mode "
                            << m.fpcrMode << " precision " << p.fpcrPrecision;
                        EXPECT_EQ((f.fpsr & kInex2) != 0, inexact) << int(opmode) << " " << double(a) << " " << double(b);
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards against skip conditions that would quietly empty the loops. Per mode and precision
    // there are 867 sums, differences and products, 255 quotients and 14 roots, 13632 in all
    // before the range filter.
    EXPECT_GT(checked, 3000);
}

TEST(FpuOps, RemainderAndIntegerRoundingMatchTheHost) {
    const long double kOperands[] = {7.0L, 2.0L, -5.5L, 0.75L, 1e10L, 3.0L, -1.25L, 1.0L / 3, 1e-5L};
    Fpu f;
    for (long double a : kOperands) {
        for (long double b : kOperands) {
            const Ext r = op(f, kRn, 0x25, fromHost(a), fromHost(b));
            // remquol promises only the quotient's sign and at least its low three bits, hence the
            // mask 7 in the check below.
            int q = 0;
            EXPECT_EQ(hex(r), hex(fromHost(remquol(a, b, &q)))) << double(a) << " rem " << double(b);
            // remquo's sign and low bits of the quotient
            EXPECT_EQ(f.fpsr >> 16 & 7, u32(std::abs(q) & 7)) << double(a) << " rem " << double(b);
            // Bit 23 is the quotient's sign and follows the operands' signs even when the quotient
            // itself is 0, as for -1.25 by 1e10.
            EXPECT_EQ((f.fpsr >> 23 & 1) != 0, (a < 0) != (b < 0));
            EXPECT_EQ(hex(op(f, kRn, 0x21, fromHost(a), fromHost(b))), hex(fromHost(fmodl(a, b))))
                << double(a) << " mod " << double(b);
        }
    }
    // The halves tell rounding to even from rounding away: 2.5 goes to 2 and 3.5 to 4 under RN.
    // 1e18 + 0.5 needs the extended mantissa, since a double would lose the half.
    const long double kInts[] = {2.5L, 3.5L, -2.5L, -0.5L, 0.5L, 0.75L, -0.2L, 1e18L + 0.5L, 123456.49L, 7.0L};
    for (const HostEnv& m : kModes) {
        for (long double v : kInts) {
            std::fesetround(m.mode);
            volatile long double x = v;
            const long double want = nearbyintl(x);
            std::fesetround(FE_TONEAREST);
            f.fpsr = 0;
            const Ext got = op(f, m.fpcrMode, 0x01, {}, fromHost(v));
            // The bitwise comparison also covers the sign of zero: -0.2 under RN must become -0.
            EXPECT_EQ(hex(got), hex(fromHost(want))) << double(v) << " mode " << m.fpcrMode;
            EXPECT_EQ((f.fpsr & kInex2) != 0, want != v) << double(v);
            // This opmode truncates whatever FPCR says, so it runs in the four modes against the
            // same truncl.
            const Ext trunc = op(f, m.fpcrMode, 0x03, {}, fromHost(v));
            EXPECT_EQ(hex(trunc), hex(fromHost(truncl(v)))) << double(v);
        }
    }
}

TEST(FpuOps, EdgeCasesOfTheOperations) {
    Fpu f;
    const Ext one = fromHost(1), minusOne = fromHost(-1), two = fromHost(2), seven = fromHost(7);
    const Ext inf{0x7FFF, 0}, zero{}, minusZero{0x8000, 0};
    // Bit 62 of the mantissa separates the two NaNs: clear means signalling, set means quiet. An
    // operation that quiets a NaN sets this bit and keeps the payload.
    const Ext snan{0x7FFF, 0x8000000000000001}, negNan{0xFFFF, 0xC000000000001234};
    struct Case {
        const char* what; u32 fpcr; u8 opmode; Ext dst; Ext src; const char* result; u32 flags; u32 cc;
    };
    // FREM rounds 7/2 = 3.5 to the even 4 and leaves 7 - 8 = -1, while FMOD truncates to 3 and
    // leaves 1. Exponent field 0 weighs half of field 1, so half of 0001:8000000000000000 is
    // exactly 0000:8000000000000000 without underflow, and a quarter loses the top bit and raises
    // UNFL. Below the denormals RN gives 0 and RP the smallest denormal.
    const Case kCases[] = {
        {"1 + -1 under RN", kRn, 0x22, one, minusOne, "0000:0000000000000000", 0, kCcZ},
        {"1 + -1 under RM", kRm, 0x22, one, minusOne, "8000:0000000000000000", 0, kCcZ | kCcN},
        {"inf - inf", kRn, 0x28, inf, inf, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"1 / +0", kRn, 0x20, one, zero, "7FFF:0000000000000000", kDz, kCcI},
        {"0 / 0", kRn, 0x20, zero, zero, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"0 x inf", kRn, 0x23, zero, inf, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"1/3 x 1 in single", kSingle, 0x23, fromHost(1.0L / 3), one, "3FFD:AAAAAB0000000000", kInex2, 0},
        {"FREM 5 by 2", kRn, 0x25, fromHost(5), two, "3FFF:8000000000000000", 0, 0},
        {"FREM 7 by 2", kRn, 0x25, seven, two, "BFFF:8000000000000000", 0, kCcN},
        {"FMOD 7 by 2", kRn, 0x21, seven, two, "3FFF:8000000000000000", 0, 0},
        {"FREM by 0", kRn, 0x25, seven, zero, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"FINT 2.5 RN", kRn, 0x01, zero, fromHost(2.5), "4000:8000000000000000", kInex2, 0},
        {"FINTRZ -2.5", kRn, 0x03, zero, fromHost(-2.5), "C000:8000000000000000", 0, kCcN},
        {"FMOVE sNaN", kRn, 0x00, zero, snan, "7FFF:C000000000000001", kSnan, kCcNan},
        {"FABS -NaN", kRn, 0x18, zero, negNan, "FFFF:C000000000001234", 0, kCcN | kCcNan},
        {"FNEG inf", kRn, 0x1A, zero, inf, "FFFF:0000000000000000", 0, kCcN | kCcI},
        {"FSIN inf", kRn, 0x0E, zero, inf, "", kOperr, kCcNan},
        {"FLOGN 0", kRn, 0x14, zero, zero, "FFFF:0000000000000000", kOvfl | kInex2, kCcN | kCcI},
        {"FSQRT -1", kRn, 0x04, zero, minusOne, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"FSQRT -0", kRn, 0x04, zero, minusZero, "8000:0000000000000000", 0, kCcN | kCcZ},
        {"FSCALE 1 by 3", kRn, 0x26, one, fromHost(3.7), "4002:8000000000000000", 0, 0},
        {"FSCALE by inf", kRn, 0x26, one, inf, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"FGETEXP 10", kRn, 0x1E, zero, fromHost(10), "4000:C000000000000000", 0, 0},
        {"FGETMAN -10", kRn, 0x1F, zero, fromHost(-10), "BFFF:A000000000000000", 0, kCcN},
        {"FGETEXP inf", kRn, 0x1E, zero, inf, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"FADD unnormal", kRn, 0x22, {0x3FFF, 0x4000000000000000}, one, "7FFF:FFFFFFFFFFFFFFFF", kOperr, kCcNan},
        {"FMUL overflow", kRn, 0x23, {0x7FFE, 0x8000000000000000}, two, "7FFF:0000000000000000", kOvfl, kCcI},
        {"FMUL overflow RZ", kRz, 0x23, {0x7FFE, 0x8000000000000000}, two, "7FFE:FFFFFFFFFFFFFFFF", kOvfl, 0},
        {"FDIV overflow in double", kDouble | kRn, 0x20, fromHost(1e300L), fromHost(1e-300L), "7FFF:0000000000000000",
         kOvfl | kInex2, kCcI},
        {"FSGLDIV 1 by 3", kRn, 0x24, one, fromHost(3), "3FFD:AAAAAB0000000000", kInex2, 0},
        {"FMUL exactly into exponent 0", kRn, 0x23, {0x0001, 0x8000000000000000}, fromHost(0.5),
         "0000:8000000000000000", 0, 0},
        {"FMUL exactly to a denormal", kRn, 0x23, {0x0001, 0x8000000000000000}, fromHost(0.25),
         "0000:4000000000000000", kUnfl, 0},
        {"FMUL below the denormals", kRn, 0x23, {0x0001, 0x8000000000000000}, {0x3FFF - 70, 0x8000000000000000},
         "0000:0000000000000000", kUnfl | kInex2, kCcZ},
        {"FMUL below the denormals under RP", kRp, 0x23, {0x0001, 0x8000000000000000},
         {0x3FFF - 70, 0x8000000000000000}, "0000:0000000000000001", kUnfl | kInex2, 0},
        {"FMUL below double's range", kDouble, 0x23, fromHost(1e-300L), fromHost(1e-300L), "3C01:0000000000000000",
         kUnfl | kInex2, kCcZ},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        f.fpsr = 0;
        const Ext r = op(f, c.fpcr, c.opmode, c.dst, c.src);
        EXPECT_EQ(f.fpsr & 0xFF00, c.flags);
        // An empty expected string means the result's bits belong to the host library; only the
        // flags and the codes other than N are compared then.
        if (*c.result) {
            EXPECT_EQ(hex(r), c.result);
            EXPECT_EQ(f.fpsr & 0x0F000000, c.cc);
        } else {
            EXPECT_EQ(f.fpsr & 0x07000000, c.cc);   // the host's NaN carries a sign of its own
        }
    }
    // Quotient bytes of the remainder cases.
    op(f, kRn, 0x25, seven, two);
    EXPECT_EQ(f.fpsr >> 16 & 0xFF, 4u);
    op(f, kRn, 0x21, seven, fromHost(-2));
    // Seven by -2 truncates to -3, stored as magnitude 3 with the sign in bit 7: 0x80 + 3 = 0x83.
    EXPECT_EQ(f.fpsr >> 16 & 0xFF, 0x83u);
    // An enabled OPERR turns the answer into its exception primitive.
    f.fpsr = 0;
    op(f, kOperr, 0x28, inf, inf);
    // The primitive carries the vector in its low byte, 0x34 or 52 for OPERR. The accrued
    // invalid-operation bit checked next is set even though the trap is taken.
    EXPECT_EQ(f.response, 0x7034);
    EXPECT_EQ(f.fpsr & 0xFF, 0x80u);
    // FCMP -0 with +0: Z and N, nothing stored.
    op(f, kRn, 0x38, minusZero, zero);
    EXPECT_EQ(f.fpsr & 0x0F000000, kCcZ | kCcN);
    EXPECT_EQ(hex(f.fp[0]), "8000:0000000000000000");
    struct Cmp { Ext a; Ext b; u32 cc; };
    const Cmp kCmp[] = {{one, two, kCcN}, {two, one, 0}, {minusOne, minusOne, kCcZ}, {one, inf, kCcN},
                        {inf, inf, kCcZ}, {{0xFFFF, 0}, one, kCcN}, {one, negNan, kCcNan}};
    for (const Cmp& c : kCmp) {
        op(f, kRn, 0x38, c.a, c.b);
        EXPECT_EQ(f.fpsr & 0x0F000000, c.cc) << hex(c.a) << " cmp " << hex(c.b);
    }
    // FSINCOS into the same register leaves the sine there.
    f.fp[0] = fromHost(0.5);
    // The low three bits name the cosine's register and bits 9-7 the sine's. Here both are FP0, so
    // the sine has to be the value that survives.
    f.genOp(0x0030, f.fp[0]);
    EXPECT_EQ(Fpu::extToD(f.fp[0]), std::sin(0.5));
    f.fp[0] = fromHost(0.5);
    // With 1 in the low bits the cosine goes to FP1, where it can be checked apart from the sine
    // in FP0.
    f.genOp(0x0031, f.fp[0]);
    EXPECT_EQ(Fpu::extToD(f.fp[1]), std::cos(0.5));
}

TEST(FpuOps, TranscendentalsWithinDoubleAccuracy) {
    struct Fn { u8 opmode; long double (*host)(long double); double arg; };
    const Fn kFns[] = {
        {0x02, sinhl, 0.75}, {0x06, log1pl, 0.001}, {0x08, expm1l, -0.3}, {0x09, tanhl, 0.4},
        {0x0A, atanl, 2.0},  {0x0C, asinl, 0.6},    {0x0D, atanhl, 0.25}, {0x0E, sinl, 1.0},
        {0x0F, tanl, 1.2},   {0x10, expl, 2.5},     {0x11, exp2l, 10.5},  {0x14, logl, 10.0},
        {0x15, log10l, 2.0}, {0x16, log2l, 3.0},    {0x19, coshl, -1.5},  {0x1C, acosl, -0.4},
        {0x1D, cosl, 3.0},
    };
    Fpu f;
    for (const Fn& c : kFns) {
        const long double want = c.host(c.arg);
        const long double got = toHost(op(f, kRn, c.opmode, {}, Fpu::dToExt(c.arg)));
        // The tolerance 2^-51 is twice the spacing of doubles just above 1, relative to the
        // result, so a function computed in double precision passes. Bit-exact extended results
        // are not required here.
        EXPECT_LE(fabsl(got - want), fabsl(want) * 0x1p-51L) << int(c.opmode);
    }
    const long double ten = toHost(op(f, kRn, 0x12, {}, Fpu::dToExt(3.0)));
    // A power of ten with a whole exponent must come out exact, with no tolerance.
    EXPECT_EQ(ten, 1000.0L);
    // Single precision rounds the host result to single.
    const Ext s = op(f, kSingle, 0x0E, {}, Fpu::dToExt(1.0));
    EXPECT_EQ(Fpu::extToD(s), double(float(std::sin(1.0))));
}

TEST(FpuState, RecordTravelsInTheBusBlock) {
    auto m = haltedMachine(MachineType::MegaSte);
    Fpu& f = m->bus.fpu;
    f.present = true;
    testing::internal::CaptureStderr();
    command(f, 0x4800);
    testing::internal::GetCapturedStderr();
    // Four of the twelve operand bytes are in when the state is saved, so the record has to carry
    // the partial buffer and the count, not just the registers.
    feed(f, {0x40, 0x00, 0, 0});
    f.fp[5] = {0x4001, 0x1234567890ABCDEF};
    f.fpcr = 0x00F0, f.fpsr = 0x0A00FF08, f.fpiar = 0xFC0010;
    std::vector<u8> bytes;
    StateArchive w = StateArchive::writer(bytes);
    m->bus.serialize(w);
    // Wiping the FPU and removing it proves that what is checked later came from the record. The
    // reference f stays valid, since the state is read back into the same machine.
    f.reset();
    f.present = false;
    StateArchive r = StateArchive::reader(bytes.data(), bytes.size());
    m->bus.serialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(f.present);
    EXPECT_EQ(hex(f.fp[5]), "4001:1234567890ABCDEF");
    EXPECT_EQ(f.fpsr, 0x0A00FF08u);
    EXPECT_EQ(f.fpiar, 0xFC0010u);
    // Eight bytes are still owed, which is 0x9608. Joined to the saved 0x4000 they complete the
    // value 2.0 in FP0.
    EXPECT_EQ(response(f), 0x9608);
    feed(f, {0x80, 0, 0, 0, 0, 0, 0, 0});   // the transfer carries on where it stopped
    EXPECT_EQ(hex(f.fp[0]), "4000:8000000000000000");

    // The record's offsets: FP5's mantissa at 8 + 16 x 5 + 8, FPSR at 140, the transfer at 280.
    u8 rec[Fpu::kStateBytes];
    // These checks pin the record's layout: a field moved inside it would still survive the round
    // trip above, but states saved earlier would no longer load correctly.
    f.saveState(rec);
    u64 mant;
    std::memcpy(&mant, rec + 96, 8);
    EXPECT_EQ(mant, 0x1234567890ABCDEFull);
    u32 fpsr;
    std::memcpy(&fpsr, rec + 140, 4);
    EXPECT_EQ(fpsr, f.fpsr);
}

}  // namespace
