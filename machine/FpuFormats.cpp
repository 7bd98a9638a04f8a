// The FPU's values: the operand formats the dialogue moves through memory (integers, single,
// double, extended, packed decimal), the constant ROM, condition codes and the rounding state.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/Fpu.h"

namespace {
constexpr u32 kCcN = 0x08000000, kCcZ = 0x04000000, kCcI = 0x02000000, kCcNan = 0x01000000;
constexpr u32 kOperr = 0x2080;   // OPERR and accrued IOP
// Every significand bit except the explicit integer bit. Under exponent $7FFF, zero here means an
// infinity, whatever the integer bit says.
constexpr u64 kFraction = 0x7FFFFFFFFFFFFFFFull;

struct RomEntry {
    u8 offset;
    u16 se;
    u64 mant;
    bool inexact;
    i8 adjust[4];   // added to the low 32 bits of the mantissa under RN, RZ, RM, RP
};

constexpr RomEntry kRom[] = {
    {0x00, 0x4000, 0xC90FDAA22168C235, true, {0, -1, -1, 0}},    // pi
    {0x0B, 0x3FFD, 0x9A209A84FBCFF798, true, {0, 0, 0, 1}},      // log10(2)
    {0x0C, 0x4000, 0xADF85458A2BB4A9A, true, {0, 0, 0, 1}},      // e
    {0x0D, 0x3FFF, 0xB8AA3B295C17F0BC, true, {0, -1, -1, 0}},    // log2(e)
    {0x0E, 0x3FFD, 0xDE5BD8A937287195, false, {0, 0, 0, 0}},     // log10(e)
    {0x0F, 0x0000, 0x0000000000000000, false, {0, 0, 0, 0}},     // 0.0
    {0x30, 0x3FFE, 0xB17217F7D1CF79AC, true, {0, -1, -1, 0}},    // ln(2)
    {0x31, 0x4000, 0x935D8DDDAAA8AC17, true, {0, -1, -1, 0}},    // ln(10)
    {0x32, 0x3FFF, 0x8000000000000000, false, {0, 0, 0, 0}},     // 1
    {0x33, 0x4002, 0xA000000000000000, false, {0, 0, 0, 0}},     // 10
    {0x34, 0x4005, 0xC800000000000000, false, {0, 0, 0, 0}},     // 10^2
    {0x35, 0x400C, 0x9C40000000000000, false, {0, 0, 0, 0}},     // 10^4
    {0x36, 0x4019, 0xBEBC200000000000, false, {0, 0, 0, 0}},     // 10^8
    {0x37, 0x4034, 0x8E1BC9BF04000000, false, {0, 0, 0, 0}},     // 10^16
    {0x38, 0x4069, 0x9DC5ADA82B70B59E, true, {0, -1, -1, 0}},    // 10^32
    {0x39, 0x40D3, 0xC2781F49FFCFA6D5, true, {0, 0, 0, 1}},      // 10^64
    {0x3A, 0x41A8, 0x93BA47C980E98CE0, true, {0, -1, -1, 0}},    // 10^128
    {0x3B, 0x4351, 0xAA7EEBFB9DF9DE8E, true, {0, -1, -1, 0}},    // 10^256
    {0x3C, 0x46A3, 0xE319A0AEA60E91C7, true, {0, -1, -1, 0}},    // 10^512
    {0x3D, 0x4D48, 0xC976758681750C17, true, {0, 0, 0, 1}},      // 10^1024
    {0x3E, 0x5A92, 0x9E8B3B5DC53D5DE5, true, {0, -1, -1, 0}},    // 10^2048
    {0x3F, 0x7525, 0xC46052028A20979B, true, {0, -1, -1, 0}},    // 10^4096
};

// The offsets in the table are distinct, so the first match is the only one; null marks an offset
// the ROM lacks.
const RomEntry* romEntry(int offset) {
    for (const RomEntry& e : kRom)
        if (e.offset == offset) return &e;
    return nullptr;
}

// Takes at most eight bytes; with more, the leading ones would be shifted out.
u64 getBe(const u8* p, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
// Stores the low n bytes and drops the rest, which also truncates two's complement correctly: -2
// in two bytes gives FF FE.
void putBe(u8* p, u64 v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = u8(v);
}

// Single and double inputs, bit by bit: fraction width, exponent width and the rebasing offset.
Fpu::Ext ieeeToExt(u64 bits, int fracBits, int expBits, int rebase) {
    // Relies on the bits above the sign being zero, as getBe leaves them for a four-byte single.
    const bool sign = bits >> (fracBits + expBits);
    const u32 expMax = (1u << expBits) - 1;
    const u32 e = u32(bits >> fracBits) & expMax;
    const u64 frac = bits & ((u64(1) << fracBits) - 1);
    const u16 s = sign ? 0x8000 : 0;
    // For a single this is 40. 1.5 is $3FC00000: exponent 127 + 16256 = $3FFF, and fraction
    // $400000 shifted by 40 under the integer bit gives $C000000000000000.
    const int up = 63 - fracBits;   // places the fraction just below the integer bit
    // A NaN keeps its fraction, so its quiet bit lands on bit 62 and a signalling NaN stays
    // signalling.
    if (e == expMax) return {u16(s | 0x7FFF), frac ? frac << up : 0};
    if (e == 0) {
        if (!frac) return {s, 0};
        u64 m = frac << up;
        // A denormal has the scale of exponent 1, not 0. The smallest single shifts 23 times, so
        // 16257 becomes 16234, which is 2^-149. The fraction is known to be non-zero here, so the
        // loop ends.
        i32 x = 1 + rebase;
        while (!(m >> 63)) m <<= 1, --x;
        return {u16(s | x), m};
    }
    return {u16(s | (e + rebase)), u64(1) << 63 | frac << up};
}

// The chip's packed encoding of an infinity or a NaN: exponent sign, the two bits beside it and
// the three exponent digits all ones; the digits are zero for an infinity and hold the NaN's
// fraction otherwise. Reading that form back gives the infinity or the NaN again rather than
// the digits' nonsense.
bool packedSpecial(const u8* b) { return (b[0] & 0x7F) == 0x7F && b[1] == 0xFF; }

// Spells the digits out as decimal text and lets strtod convert it, so the result carries the
// precision of a host double. Byte 3 gives the digit before the point, bytes 4-11 the sixteen
// after it, and bytes 0-1 the signs and the three exponent digits.
Fpu::Ext decodePacked(const u8* b) {
    if (packedSpecial(b)) {
        const u64 mant = getBe(b + 4, 8);
        return {u16((b[0] & 0x80) << 8 | 0x7FFF), mant};
    }
    // The longest text is 24 characters and the terminator.
    char text[32];
    int n = 0;
    text[n++] = (b[0] & 0x80) ? '-' : '+';
    text[n++] = char('0' + (b[3] & 0x0F));
    text[n++] = '.';
    for (int i = 4; i < 12; ++i) {
        text[n++] = char('0' + (b[i] >> 4));
        text[n++] = char('0' + (b[i] & 0x0F));
    }
    text[n++] = 'e';
    text[n++] = (b[0] & 0x40) ? '-' : '+';
    text[n++] = char('0' + (b[0] & 0x0F));
    text[n++] = char('0' + (b[1] >> 4));
    text[n++] = char('0' + (b[1] & 0x0F));
    text[n] = 0;
    // A nibble above 9 is no digit: the number ends where it stands.
    return Fpu::dToExt(std::strtod(text, nullptr));
}

void encodePacked(Fpu::Ext v, u8* b, int kfactor) {
    std::memset(b, 0, 12);
    // For an infinity the digit bytes stay zero from the memset, and that is how decodePacked gets
    // a zero significand back.
    if ((v.se & 0x7FFF) == 0x7FFF) {
        b[0] = u8((v.se >> 8 & 0x80) | 0x7F);
        b[1] = 0xFF;
        if (v.mant & kFraction) putBe(b + 4, v.mant, 8);
        return;
    }
    // The k-factor is a seven-bit signed number: $7F is -1. Values from 1 to 17 set the number of
    // significant digits; the others give 17.
    const int k = kfactor & 0x40 ? (kfactor & 0x7F) - 0x80 : kfactor & 0x7F;
    const int digits = k >= 1 && k <= 17 ? k : 17;
    char text[40];
    // The plus flag forces a sign character, so the first digit is always text[1]. With k = 3,
    // 1234.5 prints as +1.23e+03 and is stored with byte 3 = $01, byte 4 = $23 and byte 1 = $03.
    std::snprintf(text, sizeof text, "%+.*e", digits - 1, Fpu::extToD(v));
    if (text[0] == '-') b[0] = 0x80;
    b[3] = u8(text[1] - '0');
    const char* p = text + 2;
    if (*p == '.') {
        ++p;
        // Even positions fill the high nibble and odd ones the low nibble; digits that were not
        // printed stay zero.
        for (int d = 0; d < 16 && *p && *p != 'e'; ++d, ++p)
            b[4 + d / 2] |= u8((*p - '0') << (d & 1 ? 0 : 4));
    }
    while (*p && *p != 'e') ++p;
    if (!*p) return;
    const int e = std::atoi(p + 1);
    const int a = e < 0 ? -e : e;
    // An exponent of -12 gives $12 here and sets bit 6 of byte 0 for its sign.
    b[1] = u8(((a / 10) % 10) << 4 | (a % 10));
    b[0] |= u8((a / 100) % 10);
    if (e < 0) b[0] |= 0x40;
}
}  // namespace

// Code 7 has no length of its own: command sends it to fmovecr before asking, and startMoveOut
// uses 12 bytes for it.
int Fpu::fmtLen(int fmt) {
    static constexpr int kLen[8] = {4, 4, 12, 12, 2, 8, 1, 0};
    return kLen[fmt & 7];
}

// Integers are sign-extended by the casts, and even 32-bit ones fit a double exactly. Extended
// values are taken bit for bit, skipping the two unused bytes 2 and 3.
Fpu::Ext Fpu::decodeFmt(int fmt, const u8* b) const {
    switch (fmt & 7) {
    case 0: return dToExt(double(i32(u32(getBe(b, 4)))));
    // The rebasing offset is the difference between the exponent biases: 16383 - 127 here, and
    // 16383 - 1023 = 15360 for a double.
    case 1: return ieeeToExt(getBe(b, 4), 23, 8, 16256);
    case 2: return {u16(b[0] << 8 | b[1]), getBe(b + 4, 8)};
    case 3: return decodePacked(b);
    case 4: return dToExt(double(i16(u16(getBe(b, 2)))));
    case 5: return ieeeToExt(getBe(b, 8), 52, 11, 15360);
    case 6: return dToExt(double(i8(b[0])));
    default: return {};   // code 7 is FMOVECR, never an operand
    }
}

// Exceptions raised by a conversion are ORed into fpsr, so startMoveOut clears the exception byte
// first. The extended format copies the bits and raises nothing, which lets FMOVEM use it.
void Fpu::encodeFmt(int fmt, Ext v, u8* b, int kfactor) {
    fmt &= 7;
    if (fmt == 2) {
        b[0] = u8(v.se >> 8), b[1] = u8(v.se), b[2] = b[3] = 0;
        putBe(b + 4, v.mant, 8);
        return;
    }
    if (fmt == 3 || fmt == 7) {
        encodePacked(v, b, kfactor);
        return;
    }
    // The remaining formats pass through a host double, so a 64-bit significand is first cut to 53
    // bits.
    const double d = extToD(v);
    if (fmt == 1) {
        const float f = float(d);
        // Only a finite value that turns infinite counts as an overflow; an infinity in the
        // register converts without a flag.
        if (std::isfinite(d) && std::isinf(f)) fpsr |= 0x1040;
        u32 bits;
        std::memcpy(&bits, &f, 4);
        putBe(b, bits, 4);
        return;
    }
    if (fmt == 5) {
        u64 bits;
        std::memcpy(&bits, &d, 8);
        putBe(b, bits, 8);
        return;
    }
    // Integers: rounded in the FPCR mode, then saturated.
    const int len = fmtLen(fmt);
    // For a word these are -32768 and 32767; every limit up to 32 bits is exact in a double.
    const double lo = -std::ldexp(1.0, 8 * len - 1), hi = std::ldexp(1.0, 8 * len - 1) - 1;
    // Rounding comes before the range test: to nearest, 32767.4 fits a word, while 32767.6 becomes
    // 32768 and saturates.
    const double r = roundMode(d, (fpcr >> 4) & 3);
    i64 out;
    if (std::isnan(r)) out = 0, fpsr |= kOperr;
    else if (r < lo) out = i64(lo), fpsr |= kOperr;
    else if (r > hi) out = i64(hi), fpsr |= kOperr;
    else out = i64(r);
    putBe(b, u64(out), len);
}

bool Fpu::inRom(int offset) { return romEntry(offset) != nullptr; }

Fpu::Ext Fpu::romConstant(int offset, int roundingMode, bool& inexact) {
    const RomEntry* e = romEntry(offset);
    inexact = false;
    if (!e) return {};
    inexact = e->inexact;
    // Only the low word is adjusted, without a carry into the high one. Toward zero, pi's low word
    // goes from $2168C235 to $2168C234.
    const u32 low = u32(e->mant) + u32(i32(e->adjust[roundingMode & 3]));
    return {e->se, (e->mant & 0xFFFFFFFF00000000ull) | low};
}

// The significand is taken as an integer, so the scale removes the bias and its 63 fraction bits:
// 16383 + 63 = 16446. Values beyond a double's range become infinity or zero, and a NaN loses its
// payload.
double Fpu::extToD(Ext v) {
    const bool sign = v.se & 0x8000;
    const int e = v.se & 0x7FFF;
    double d;
    if (e == 0x7FFF) d = (v.mant & kFraction) ? std::nan("") : HUGE_VAL;
    else d = std::ldexp(double(v.mant), e - 16446);
    return sign ? -std::fabs(d) : std::fabs(d);
}

Fpu::Ext Fpu::dToExt(double d) {
    const u16 s = std::signbit(d) ? 0x8000 : 0;
    if (std::isnan(d)) return {u16(s | 0x7FFF), kDefaultNanMant};
    if (std::isinf(d)) return {u16(s | 0x7FFF), 0};
    if (d == 0) return {s, 0};
    int e = 0;
    // frexp returns a fraction in [0.5, 1), hence a bias of 16382: 1.0 comes back as 0.5 with
    // exponent 1, giving $3FFF and significand 2^63. The 53 bits fit the 64, so nothing is
    // rounded.
    const double m = std::frexp(std::fabs(d), &e);
    return {u16(s | (e + 16382)), u64(std::ldexp(m, 64))};
}

double Fpu::roundMode(double d, int mode) {
    // From 2^52 up a double has no fraction bits left.
    if (!std::isfinite(d) || std::fabs(d) >= 0x1p52) return d;
    double t = std::trunc(d);
    const double frac = d - t;
    switch (mode & 3) {
    case 0:   // nearest, ties to even
        // 2.5 truncates to 2, which is even and stays; 3.5 truncates to 3 and moves to 4.
        if (std::fabs(frac) > 0.5 || (std::fabs(frac) == 0.5 && std::fmod(t, 2.0) != 0))
            t += d < 0 ? -1 : 1;
        break;
    case 2: if (t > d) t -= 1; break;   // toward minus infinity
    case 3: if (t < d) t += 1; break;   // toward plus infinity
    default: break;                     // toward zero
    }
    // Keeps the minus sign when a negative value rounds to zero: -0.3 toward zero gives -0.
    return std::copysign(t, d);
}

// Replaces the whole top byte of fpsr. N goes with any class, so minus infinity sets both N and I.
void Fpu::setCC(Ext v) {
    u32 cc = (v.se & 0x8000) ? kCcN : 0;
    if ((v.se & 0x7FFF) == 0x7FFF) cc |= (v.mant & kFraction) ? kCcNan : kCcI;
    else if (!v.mant) cc |= kCcZ;
    fpsr = (fpsr & 0x00FFFFFF) | cc;
}

// Builds a fresh status for one operation, translating the FPCR's mode and precision fields.
// Precision code 3 is treated as double, like code 2.
sf::Status Fpu::sfStatus() const {
    static constexpr int kMode[4] = {sf::kNearestEven, sf::kToZero, sf::kDown, sf::kUp};
    static constexpr int kPrecision[4] = {80, 32, 64, 64};
    sf::Status st;
    st.roundingMode = kMode[(fpcr >> 4) & 3];
    st.roundingPrecision = kPrecision[(fpcr >> 6) & 3];
    return st;
}

// Only adds bits: the caller clears the exception byte beforehand, while the accrued bits build up
// across operations. An exact underflow sets UNFL alone; together with inexact it also sets INEX2
// and both accrued bits.
void Fpu::sfFold(int flags) {
    if (flags & sf::kSignalling) fpsr |= 0x4080;
    if (flags & sf::kInvalid) fpsr |= 0x2080;
    if (flags & sf::kDivByZero) fpsr |= 0x0410;
    if (flags & sf::kOverflow) fpsr |= 0x1048;
    if (flags & sf::kUnderflow) fpsr |= (flags & sf::kInexact) ? 0x0A28 : 0x0800;
    else if (flags & sf::kInexact) fpsr |= 0x0208;
}
