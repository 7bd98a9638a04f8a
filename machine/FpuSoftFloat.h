#pragma once
// Exact extended-precision soft-float behind the FPU's general operations: rounding to the
// FPCR's precision and mode, significand addition and subtraction, remainder, square root.
#include "base/Types.h"

using u128 = unsigned __int128;

// Extended-precision soft-float: the exact arithmetic behind the FPU's general operations.
namespace sf {

// 80-bit extended: sign and 15-bit biased exponent (bias 16383), 64-bit significand with an
// explicit integer bit 63. Exponent 0 has no special scale.
struct f80 {
    u16 se = 0;
    u64 mant = 0;
};

// Rounding mode codes.
enum : int { kNearestEven = 0, kDown = 1, kUp = 2, kToZero = 3 };
// Exception flags an operation collects.
enum : int { kInvalid = 1, kSignalling = 2, kDivByZero = 4, kOverflow = 8, kUnderflow = 16, kInexact = 32 };

struct Status {
    int roundingMode = kNearestEven;
    int roundingPrecision = 80;   // 80 (extended), 64 (double) or 32 (single)
    int flags = 0;
};

f80 roundAndPack(int precision, bool sign, i32 exponent, u64 sig0, u64 sig1, Status& st);
// Rounds the significand to 24 bits with the extended exponent range (FSGLMUL, FSGLDIV).
f80 roundAndPackSingleSig(bool sign, i32 exponent, u64 sig0, u64 sig1, Status& st);
f80 addSigs(f80 a, f80 b, bool sign, Status& st);
f80 subSigs(f80 a, f80 b, bool sign, Status& st);
f80 rem(f80 a, f80 b, u64& quotient, bool& quotientSign, bool mod, Status& st);
// Shifts hi:lo right by n, ORing every bit shifted out into the lowest bit.
void shiftRightJam128(u64& hi, u64& lo, u32 n);
// Shifts a non-zero significand up to its integer bit; returns the exponent lowered to match.
i32 normalize(u64& mant, i32 exponent);
// The square root of a normalized significand as two 64-bit words, the second with a sticky
// bit; `odd` is set when the unbiased exponent is odd.
void sqrtSig(u64 mant, bool odd, u64& sig0, u64& sig1);

}  // namespace sf
