// Exact extended-precision arithmetic on 64-bit significands: rounding to the three precisions
// in the four modes, addition and subtraction of significands, remainder and square root.
#include <bit>
#include <utility>

#include "machine/FpuSoftFloat.h"

namespace sf {

namespace {
// Aligned significands enter here as two words, sig0 holding the kept bits and sig1 the bits below
// them, with bit 0 of sig1 sticky. addSigs, subSigs and rem bring their exact result into that
// form and hand it to roundAndPack, which picks roundExtended or roundMasked by precision. sqrtSig
// and shiftRightJam128 produce the same two-word form for a caller to round. Modes and precision
// are read from Status, and exception flags are only ORed into it, so they accumulate over calls.
constexpr u64 kTop = u64(1) << 63;

// For kNearestEven a tie also returns true; the caller then clears the lowest kept bit to land on
// the even neighbour.
bool incrementDue(int mode, bool sign, bool roundBitsSet, bool halfOrMore) {
    switch (mode) {
    case kNearestEven: return halfOrMore;
    case kDown: return sign && roundBitsSet;
    case kUp: return !sign && roundBitsSet;
    default: return false;
    }
}

// The exponent is masked, not clamped, so range must be settled before packing.
f80 pack(bool sign, i32 exponent, u64 mant) { return {u16((sign ? 0x8000 : 0) | (exponent & 0x7FFF)), mant}; }

// Overflow: the largest finite number where the mode rounds toward zero, else an infinity.
f80 overflowed(int mode, bool sign, i32 maxExp, u64 maxSig) {
    const bool toFinite = mode == kToZero || (mode == kDown && !sign) || (mode == kUp && sign);
    return toFinite ? pack(sign, maxExp, maxSig) : pack(sign, 0x7FFF, 0);
}

f80 roundExtended(bool sign, i32 exp, u64 sig0, u64 sig1, Status& st) {
    const int mode = st.roundingMode;
    if (exp < 0) {
        st.flags |= kUnderflow;
        // Beyond 64 places only a sticky bit is left.
        if (-exp > 64) sig1 = (sig0 | sig1) != 0, sig0 = 0;
        else shiftRightJam128(sig0, sig1, u32(-exp));
        if (sig1) st.flags |= kInexact;
        // The shift was at least one place, so sig0 is below 2^63 and the increment cannot wrap.
        if (incrementDue(mode, sign, sig1 != 0, sig1 >> 63)) {
            ++sig0;
            // An exact half was rounded up above. Clearing bit 0 makes it even: 2 became 3 and
            // returns to 2, while 3 became 4 and stays.
            if (mode == kNearestEven && sig1 == kTop) sig0 &= ~u64(1);
        }
        return pack(sign, 0, sig0);
    }
    const bool inc = incrementDue(mode, sign, sig1 != 0, sig1 >> 63);
    // At the top exponent, a significand of all ones that is due an increment would carry into
    // 0x7FFF, so it counts as overflow too.
    if (exp > 0x7FFE || (exp == 0x7FFE && sig0 == ~u64(0) && inc)) {
        st.flags |= kOverflow | (sig1 ? kInexact : 0);
        return overflowed(mode, sign, 0x7FFE, ~u64(0));
    }
    if (sig1) st.flags |= kInexact;
    if (inc) {
        // Wrapping to zero means the value reached 2^64, which is kTop one exponent higher.
        if (++sig0 == 0) sig0 = kTop, ++exp;
        if (mode == kNearestEven && sig1 == kTop) sig0 &= ~u64(1);
    }
    return pack(sign, sig0 ? exp : 0, sig0);
}

// Rounding of the significand to the bits above `mask`, within the exponent bounds given.
f80 roundMasked(bool sign, i32 exp, u64 sig0, u64 sig1, u64 mask, i32 minExp, i32 maxExp, Status& st) {
    const int mode = st.roundingMode;
    const u64 half = (mask >> 1) + 1;
    const bool away = (mode == kDown && sign) || (mode == kUp && !sign);
    // Adding the whole mask carries into the kept bits whenever a round bit is set, and adding
    // half does so from the midpoint up. Zero truncates.
    const u64 inc = mode == kNearestEven ? half : away ? mask : 0;
    // Bit 0 lies inside the mask, so it can carry the sticky state of sig1 without reaching the
    // result.
    u64 sig = sig0 | (sig1 != 0);
    u64 roundBits = sig & mask;
    // sig > ~inc is a test for sig + inc passing 64 bits, made without performing the addition.
    if (exp > maxExp || (exp == maxExp && sig > ~inc)) {
        st.flags |= kOverflow | (roundBits ? kInexact : 0);
        return overflowed(mode, sign, maxExp, ~mask);
    }
    if (exp < minExp) {
        const u32 n = u32(minExp - exp);
        // Shifts of 64 or more are undefined in C++, so beyond 63 places only the sticky bit is
        // formed.
        sig = n > 63 ? (sig != 0) : (sig >> n) | ((sig & ((u64(1) << n) - 1)) != 0);
        roundBits = sig & mask;
        st.flags |= kUnderflow | (roundBits ? kInexact : 0);
        sig = (sig + inc) & ~mask;
        // With mask 0x7FF, low bits 0x400 round to 0x800 and are cleared to 0, while 0xC00 rounds
        // to 0x1000 and stays.
        if (mode == kNearestEven && roundBits == half) sig &= ~(mask + 1);
        return pack(sign, minExp, sig);
    }
    if (roundBits) st.flags |= kInexact;
    if (sig > ~inc) sig = kTop, ++exp;
    else sig += inc;
    sig &= ~mask;
    if (mode == kNearestEven && roundBits == half) sig &= ~(mask + 1);
    return pack(sign, sig ? exp : 0, sig);
}

// Three-word unsigned integer for the digit-by-digit square root.
struct U192 {
    u64 w[3] = {};   // least significant first
    void shiftLeft2(unsigned bits) {
        w[2] = w[2] << 2 | w[1] >> 62;
        w[1] = w[1] << 2 | w[0] >> 62;
        w[0] = w[0] << 2 | bits;
    }
    // Equality counts as true, so a trial that fits exactly is subtracted and leaves a zero
    // remainder.
    bool notBelow(const U192& o) const {
        for (int i = 2; i >= 0; --i)
            if (w[i] != o.w[i]) return w[i] > o.w[i];
        return true;
    }
    void subtract(const U192& o) {
        u64 borrow = 0;
        for (int i = 0; i < 3; ++i) {
            const u64 a = w[i], b = o.w[i];
            w[i] = a - b - borrow;
            // The second test catches a borrow passing through equal words: a - b is 0, which is
            // below an incoming borrow of 1.
            borrow = (a < b) || (a - b < borrow);
        }
    }
    bool zero() const { return !(w[0] | w[1] | w[2]); }
};
}  // namespace

void shiftRightJam128(u64& hi, u64& lo, u32 n) {
    if (n == 0) return;
    if (n < 64) {
        const bool sticky = (lo << (64 - n)) != 0;
        lo = hi << (64 - n) | lo >> n | sticky;
        hi >>= n;
    } else if (n == 64) {
        // This case stands apart because either neighbouring formula would shift a word by 64,
        // which is undefined.
        lo = hi | (lo != 0);
        hi = 0;
    } else if (n < 128) {
        lo = hi >> (n - 64) | ((hi << (128 - n) | lo) != 0);
        hi = 0;
    } else {
        lo = (hi | lo) != 0;
        hi = 0;
    }
}

i32 normalize(u64& mant, i32 exponent) {
    // A zero has no leading one to find, and its count of 64 would be an invalid shift.
    if (!mant) return exponent;
    const int n = std::countl_zero(mant);
    mant <<= n;
    // The result may be negative: mant 1 at exponent 0 gives -63.
    return exponent - n;
}

f80 roundAndPack(int precision, bool sign, i32 exponent, u64 sig0, u64 sig1, Status& st) {
    if (!sig0 && !sig1) return pack(sign, 0, 0);   // an exact zero is not tiny
    switch (precision) {
    case 32: return roundMasked(sign, exponent, sig0, sig1, 0xFFFFFFFFFF, 0x3F81, 0x407E, st);
    case 64: return roundMasked(sign, exponent, sig0, sig1, 0x7FF, 0x3C01, 0x43FE, st);
    default: return roundExtended(sign, exponent, sig0, sig1, st);
    }
}

f80 roundAndPackSingleSig(bool sign, i32 exponent, u64 sig0, u64 sig1, Status& st) {
    if (!sig0 && !sig1) return pack(sign, 0, 0);
    return roundMasked(sign, exponent, sig0, sig1, 0xFFFFFFFFFF, 0, 0x7FFE, st);
}

f80 addSigs(f80 a, f80 b, bool sign, Status& st) {
    i32 ea = a.se & 0x7FFF, eb = b.se & 0x7FFF;
    u64 sa = a.mant, sb = b.mant;
    // The larger exponent comes first, otherwise the unsigned shift count below would turn a
    // negative gap into a huge one.
    if (ea < eb) std::swap(ea, eb), std::swap(sa, sb);
    u64 lo = 0;
    shiftRightJam128(sb, lo, u32(ea - eb));
    const u128 sum = u128(sa) + sb;
    u64 hi = u64(sum);
    if (sum >> 64) {
        // The carry moves everything down one place; lo & 1 is ORed back so that the sticky bit
        // survives.
        lo = (hi & 1) << 63 | lo >> 1 | (lo & 1);
        hi = hi >> 1 | kTop;
        ++ea;
    }
    return roundAndPack(st.roundingPrecision, sign, ea, hi, lo, st);
}

f80 subSigs(f80 a, f80 b, bool sign, Status& st) {
    i32 ea = a.se & 0x7FFF, eb = b.se & 0x7FFF;
    u64 sa = a.mant, sb = b.mant;
    // Exact cancellation gives +0, or -0 when rounding down.
    if (ea == eb && sa == sb) return pack(st.roundingMode == kDown, 0, 0);
    // `sign` is meant for a larger than b, so exchanging the operands reverses it.
    if (eb > ea || (eb == ea && sb > sa)) std::swap(ea, eb), std::swap(sa, sb), sign = !sign;
    u64 lo = 0;
    shiftRightJam128(sb, lo, u32(ea - eb));
    const u128 diff = (u128(sa) << 64) - (u128(sb) << 64 | lo);
    u64 hi = u64(diff >> 64);
    lo = u64(diff);
    // Cancellation can empty hi: kTop minus an all-ones significand one exponent lower leaves hi 0
    // and lo kTop, so n is 64 and lo moves up whole.
    const int n = hi ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
    if (n >= 64) hi = lo << (n - 64), lo = 0;
    else if (n) hi = hi << n | lo >> (64 - n), lo <<= n;
    return roundAndPack(st.roundingPrecision, sign, ea - n, hi, lo, st);
}

f80 rem(f80 a, f80 b, u64& quotient, bool& quotientSign, bool mod, Status& st) {
    const bool signA = a.se & 0x8000, signB = b.se & 0x8000;
    quotient = 0;
    quotientSign = signA != signB;
    u64 sa = a.mant, sb = b.mant;
    i32 ea = normalize(sa, a.se & 0x7FFF);
    if (!sa) return a;
    if ((b.se & 0x7FFF) == 0x7FFF) return roundAndPack(st.roundingPrecision, signA, ea, sa, 0, st);
    const i32 eb = normalize(sb, b.se & 0x7FFF);
    const i32 expDiff = ea - eb;
    // With both significands normalized, a gap below -1 puts |a| under half of |b|, so the nearest
    // quotient is 0 and a is already the remainder.
    if (expDiff < -1 || (mod && expDiff < 0)) {
        if (!mod) return a;
        return roundAndPack(st.roundingPrecision, signA, ea, sa, 0, st);
    }
    u128 r = sa, d = sb;
    i32 rexp = eb;
    u64 q = 0;
    if (expDiff < 0) {
        d <<= 1;   // the divisor at the dividend's scale
        rexp = ea;
    } else {
        // One quotient bit per step, with r below d after each. For 7 and 2 the gap is 1, the two
        // steps give q = 3, and the remainder is 1. Gaps over 63 leave only the low 64 quotient
        // bits.
        for (i32 i = 0; i <= expDiff; ++i) {
            if (i) r <<= 1, q <<= 1;
            if (r >= d) r -= d, q |= 1;
        }
    }
    bool sign = signA;
    // The nearest quotient is wanted here, ties going to even. For 7 and 2 the remainder is
    // exactly half the divisor and 3 is odd, so q becomes 4 and the result -1.
    if (!mod && ((r << 1) > d || ((r << 1) == d && (q & 1)))) {
        r = d - r;
        ++q;
        sign = !sign;
    }
    quotient = q;
    if (!r) return pack(signA, 0, 0);
    u64 sig = u64(r);
    const i32 exp = normalize(sig, rexp);
    return roundAndPack(st.roundingPrecision, sign, exp, sig, 0, st);
}

void sqrtSig(u64 mant, bool odd, u64& sig0, u64& sig1) {
    // The root of mant x 2^(191 + odd), 128 bits with the remainder as sticky.
    const u128 top = u128(mant) << (odd ? 64 : 63);
    U192 remainder, root;
    for (int i = 0; i < 128; ++i) {
        const unsigned bits = i < 64 ? unsigned(top >> (126 - 2 * i)) & 3 : 0;
        remainder.shiftLeft2(bits);
        // Appending a one to root r grows its square by 4r + 1, which is the root shifted by two
        // with 1 below. That can need 130 bits, hence three words.
        U192 trial = root;
        trial.shiftLeft2(1);
        // root <<= 1
        root.w[2] = root.w[2] << 1 | root.w[1] >> 63;
        root.w[1] = root.w[1] << 1 | root.w[0] >> 63;
        root.w[0] <<= 1;
        if (remainder.notBelow(trial)) {
            remainder.subtract(trial);
            root.w[0] |= 1;
        }
    }
    sig0 = root.w[1];
    // Any remainder means the root is inexact. Bit 0 is far below the rounding point, so setting
    // it only breaks false ties.
    sig1 = root.w[0] | !remainder.zero();
}

}  // namespace sf
