// The FPU's general operations: the opmode of a command word applied to a data register, the
// exact ones in extended-precision soft-float, the transcendental ones through the host library.
#include <bit>

#include "machine/Fpu.h"

namespace {
using Ext = Fpu::Ext;

constexpr u64 kTop = u64(1) << 63;
constexpr u64 kQuiet = u64(1) << 62;
constexpr u64 kFraction = kTop - 1;
constexpr u32 kCcN = 0x08000000, kCcZ = 0x04000000, kCcNan = 0x01000000;

int expOf(Ext v) { return v.se & 0x7FFF; }
bool signOf(Ext v) { return v.se & 0x8000; }
bool isNan(Ext v) { return expOf(v) == 0x7FFF && (v.mant & kFraction); }
bool isSignalling(Ext v) { return isNan(v) && !(v.mant & kQuiet); }
bool isInf(Ext v) { return expOf(v) == 0x7FFF && !(v.mant & kFraction); }
// Any exponent but $7FFF with an empty significand counts as zero.
bool isZero(Ext v) { return expOf(v) != 0x7FFF && !v.mant; }
// A non-zero exponent with the integer bit clear. This includes an empty significand, so such a
// value is both a zero and an unnormal.
bool isUnnormal(Ext v) { return expOf(v) != 0 && expOf(v) != 0x7FFF && !(v.mant & kTop); }
Ext quiet(Ext v) { return {v.se, v.mant | kQuiet}; }
Ext withSign(Ext v, bool sign) { return {u16((v.se & 0x7FFF) | (sign ? 0x8000 : 0)), v.mant}; }
Ext signedZero(bool sign) { return {u16(sign ? 0x8000 : 0), 0}; }
Ext signedInf(bool sign) { return {u16(sign ? 0xFFFF : 0x7FFF), 0}; }
constexpr Ext kDefaultNan{Fpu::kDefaultNanSe, Fpu::kDefaultNanMant};

// Raises the flag and hands back the default NaN, so a caller can do both in one assignment.
Ext invalid(int& flags) {
    flags |= sf::kInvalid;
    return kDefaultNan;
}

// A NaN operand quieted and passed on; false when neither operand is a NaN.
bool nanOperand(Ext v, Ext& result, int& flags) {
    // On false, result is left untouched and the caller computes it.
    if (!isNan(v)) return false;
    if (isSignalling(v)) flags |= sf::kSignalling;
    result = quiet(v);
    return true;
}

// Exponent of a finite value after shifting its significand up to the integer bit.
i32 normalized(Ext v, u64& mant) {
    // The callers have already dealt with zeros, infinities and NaNs.
    mant = v.mant;
    return sf::normalize(mant, expOf(v));
}

Ext roundToInteger(Ext v, int mode, bool setsFlags, int& flags) {
    if (isNan(v)) {
        if (setsFlags && isSignalling(v)) flags |= sf::kSignalling;
        return quiet(v);
    }
    const int e = expOf(v);
    const bool neg = signOf(v);
    // $403E is 16383 + 63: from there on the lowest significand bit is worth at least one, so the
    // value is already an integer. Infinities and zeros also return unchanged.
    if (e == 0x7FFF || e >= 0x403E || !v.mant) return v;
    Ext r;
    if (e >= 0x3FFF) {
        // Position of the bit worth one. For 2.5 the exponent is $4000, so it is bit 62 and the
        // bits below it are the fraction.
        const int unitBit = 0x403E - e;
        const u64 unit = u64(1) << unitBit, below = unit - 1;
        // Wider than the significand, because rounding up can carry out of bit 63.
        u128 t = v.mant;
        if (mode == sf::kNearestEven) t += unit >> 1;
        else if ((mode == sf::kDown && neg) || (mode == sf::kUp && !neg)) t += below;
        // After half a unit is added, an empty fraction means the value lay exactly halfway. 2.5
        // has $A000... and becomes $C000...; clearing the unit bit gives $8000..., which is 2. An
        // exact integer is left with the added half in its fraction and is not taken for a tie.
        const bool tie = mode == sf::kNearestEven && !(u64(t) & below);
        t &= ~u128(below);
        if (tie) t &= ~u128(unit);
        // A carry means the next power of two: 3.5 rounds to 4 with the exponent raised by one.
        r = (t >> 64) ? Ext{u16(v.se + 1), kTop} : Ext{v.se, u64(t)};
    } else {
        const Ext one{u16((neg ? 0x8000 : 0) | 0x3FFF), kTop};
        bool toOne = false;
        switch (mode) {
        case sf::kDown: toOne = neg; break;
        case sf::kUp: toOne = !neg; break;
        // Exponent $3FFE covers 0.5 up to 1. Exactly 0.5 is a tie and goes to the even zero;
        // anything above it goes to one.
        case sf::kNearestEven: toOne = e == 0x3FFE && (v.mant & kFraction); break;
        default: break;
        }
        r = toOne ? one : signedZero(neg);
    }
    if (setsFlags && (r.se != v.se || r.mant != v.mant)) flags |= sf::kInexact;
    return r;
}

Ext squareRoot(Ext v, sf::Status& st) {
    Ext r;
    if (nanOperand(v, r, st.flags)) return r;
    // Tested before the sign, so the root of -0 is -0. Minus infinity, by contrast, is caught by
    // the sign test and is invalid.
    if (isZero(v)) return v;
    if (signOf(v)) return invalid(st.flags);
    if (isInf(v)) return v;
    u64 m;
    const i32 e = normalized(v, m);
    // The exponent is halved rounding down, and an odd one is passed to sqrtSig to be made up in
    // the significand. For 8 it is 3: the result has exponent 1 and significand 1.414..., which is
    // 2.828...
    const i32 u = e - 0x3FFF;
    u64 sig0, sig1;
    sf::sqrtSig(m, u & 1, sig0, sig1);
    return sf::roundAndPack(st.roundingPrecision, false, (u >> 1) + 0x3FFF, sig0, sig1, st);
}

u128 product(u64 a, u64 b) { return u128(a) * b; }

// The product or quotient of two finite non-zero values, rounded as the operation asks.
Ext multiply(Ext a, Ext b, bool single, sf::Status& st) {
    u64 ma, mb;
    const i32 ea = normalized(a, ma), eb = normalized(b, mb);
    // The single form looks at the top 24 bits of each significand and ignores the rest before
    // multiplying.
    if (single) ma &= 0xFFFFFF0000000000ull, mb &= 0xFFFFFF0000000000ull;
    u128 p = product(ma, mb);
    // For 1 x 1 the exponent starts at $4000; the product 2^126 has one leading zero, and shifting
    // it out brings the exponent to $3FFF. Both factors have their top bit set, so the shift is 0
    // or 1.
    i32 e = ea + eb - 0x3FFE;
    const int n = std::countl_zero(u64(p >> 64)) < 64 ? std::countl_zero(u64(p >> 64))
                                                        : 64 + std::countl_zero(u64(p));
    p <<= n;
    e -= n;
    const bool sign = signOf(a) != signOf(b);
    if (single) return sf::roundAndPackSingleSig(sign, e, u64(p >> 64), u64(p), st);
    return sf::roundAndPack(st.roundingPrecision, sign, e, u64(p >> 64), u64(p), st);
}

Ext divide(Ext a, Ext b, bool single, sf::Status& st) {
    u64 ma, mb;
    const i32 ea = normalized(a, ma), eb = normalized(b, mb);
    // For 1 / 1 this gives $3FFE, and the adjustment two lines below raises it to $3FFF.
    i32 e = ea - eb + 0x3FFE;
    u128 num = u128(ma) << 64;
    // Halving the numerator keeps the first quotient digit within 64 bits. No bit is lost, as the
    // low half is still empty.
    if (ma >= mb) num >>= 1, ++e;
    // Two 64-bit quotient digits, the remainder kept as a sticky bit.
    const u64 q0 = u64(num / mb);
    const u128 r0 = num % mb;
    const u128 num1 = r0 << 64;
    u64 q1 = u64(num1 / mb);
    // Without this bit an inexact quotient could pass for an exact one or for a tie when it is
    // rounded.
    if (num1 % mb) q1 |= 1;
    const bool sign = signOf(a) != signOf(b);
    if (single) return sf::roundAndPackSingleSig(sign, e, q0, q1, st);
    return sf::roundAndPack(st.roundingPrecision, sign, e, q0, q1, st);
}

Ext scale(Ext dst, Ext src, sf::Status& st) {
    if (isInf(dst) || isZero(dst)) return dst;
    u64 m;
    i32 e = normalized(dst, m);
    const int es = expOf(src);
    // A source below one in magnitude has an integer part of zero: the exponent stays, but the
    // value is still rounded to the current precision.
    if (es >= 0x3FFF && es <= 0x400F) {
        // Takes the integer part, truncated toward zero: for 3.7 the exponent is $4000, the shift
        // is 62 and n is 3.
        const i32 n = i32(src.mant >> (63 - (es - 0x3FFF)));
        e += signOf(src) ? -n : n;
    } else if (es > 0x400F) {
        // Exponents far outside the 15-bit range, which make roundAndPack underflow or overflow as
        // the current mode demands.
        e = signOf(src) ? -24577 : 57344;
    }
    return sf::roundAndPack(st.roundingPrecision, signOf(dst), e, m, 0, st);
}

// Condition codes of dst - src, comparing raw exponents and significands.
u32 compare(Ext a, Ext b) {
    const bool sa = signOf(a), sb = signOf(b);
    // Equal infinities compare as equal, and two negative ones set N along with Z.
    if (isInf(a)) return (sa ? kCcN : 0) | (isInf(b) && sa == sb ? kCcZ : 0);
    if (isInf(b)) return sb ? 0 : kCcN;
    const int ea = expOf(a), eb = expOf(b);
    // The operand of larger magnitude decides by its own sign: for 1 against -2 that is the
    // source, and its minus makes the result positive, so no code is set.
    if (ea > eb || (ea == eb && a.mant > b.mant)) return sa ? kCcN : 0;
    if (eb > ea || b.mant > a.mant) return sb ? 0 : kCcN;
    // Zeros are equal whatever their signs; N follows the destination.
    if (!a.mant) return kCcZ | (sa ? kCcN : 0);
    return sa == sb ? kCcZ : (sa ? kCcN : 0);
}

bool dyadic(int opmode) { return (opmode >= 0x20 && opmode <= 0x28) || opmode == 0x38 || opmode == 0x39; }
// These six answer an unnormal operand with an invalid operation. The single-precision multiply
// and divide, FSCALE and FCMP compute with it.
bool refusesUnnormals(int opmode) {
    return opmode == 0x20 || opmode == 0x21 || opmode == 0x22 || opmode == 0x23 || opmode == 0x25 ||
           opmode == 0x28;
}
}  // namespace

void Fpu::genOp(u16 cmd, Ext src) {
    // The accrued bits in the low byte survive; only the exception byte starts afresh.
    fpsr &= ~u32(0xFF00);
    const int opmode = cmd & 0x7F;
    Ext& dst = fp[(cmd >> 7) & 7];
    sf::Status st = sfStatus();
    Ext result{};
    bool store = true;
    bool haveCc = false;   // FCMP and FTST set computed codes and store nothing
    u32 cc = 0;
    const bool remainder = opmode == 0x21 || opmode == 0x25;
    u64 quotient = 0;
    bool quotientSign = false;

    if (dyadic(opmode)) {
        const Ext a = dst;
        const Ext& b = src;
        const bool cmp = opmode >= 0x38;
        // This test precedes the NaN test, so an unnormal paired with a NaN gives the default NaN
        // and not the operand's.
        if (refusesUnnormals(opmode) && (isUnnormal(a) || isUnnormal(b))) {
            result = invalid(st.flags);
        } else if (isNan(a) || isNan(b)) {
            if (isSignalling(a) || isSignalling(b)) st.flags |= sf::kSignalling;
            // With two NaNs the destination's is passed on. For a comparison only the condition
            // code counts, as the result is not stored.
            result = quiet(isNan(a) ? a : b);
            if (cmp) cc = kCcNan;
        } else if (cmp) {
            cc = compare(a, b);
        } else {
            const bool sx = signOf(a) != signOf(b);
            switch (opmode) {
            case 0x22:   // FADD
            case 0x28: { // FSUB
                // Subtraction is addition with the source's sign flipped: in 5 - (-3) the source
                // counts as positive, the signs agree and the magnitudes are added.
                const bool sb = signOf(b) != (opmode == 0x28);
                if (isInf(a) && isInf(b) && signOf(a) != sb) result = invalid(st.flags);
                else if (isInf(a)) result = a;
                else if (isInf(b)) result = withSign(b, sb);
                else if (signOf(a) == sb) result = sf::addSigs(a, b, signOf(a), st);
                else result = sf::subSigs(a, b, signOf(a), st);
                break;
            }
            case 0x23:   // FMUL
            case 0x27:   // FSGLMUL
                if ((isInf(a) && isZero(b)) || (isZero(a) && isInf(b))) result = invalid(st.flags);
                else if (isInf(a) || isInf(b)) result = signedInf(sx);
                else if (isZero(a) || isZero(b)) result = signedZero(sx);
                else result = multiply(a, b, opmode == 0x27, st);
                break;
            case 0x20:   // FDIV
            case 0x24:   // FSGLDIV
                // The order of the tests matters: infinity over zero is caught on the next line
                // and gives an infinity without raising the divide-by-zero flag.
                if ((isInf(a) && isInf(b)) || (isZero(a) && isZero(b))) result = invalid(st.flags);
                else if (isInf(a)) result = signedInf(sx);
                else if (isZero(b)) result = signedInf(sx), st.flags |= sf::kDivByZero;
                else if (isZero(a) || isInf(b)) result = signedZero(sx);
                else result = divide(a, b, opmode == 0x24, st);
                break;
            case 0x21:   // FMOD
            case 0x25:   // FREM
                if (isInf(a) || isZero(b)) result = invalid(st.flags);
                else result = sf::rem(a, b, quotient, quotientSign, opmode == 0x21, st);
                break;
            case 0x26:   // FSCALE
                if (isInf(b)) result = invalid(st.flags);
                else result = scale(a, b, st);
                break;
            }
        }
        store = !cmp;
        haveCc = cmp;
    } else {
        switch (opmode) {
        case 0x00:   // FMOVE
        case 0x18:   // FABS
        case 0x1A:   // FNEG
            // A NaN leaves here with its sign unchanged, even under FABS and FNEG.
            if (nanOperand(src, result, st.flags)) break;
            result = opmode == 0x00 ? src : withSign(src, opmode == 0x1A && !signOf(src));
            break;
        case 0x01: result = roundToInteger(src, st.roundingMode, true, st.flags); break;     // FINT
        case 0x03: result = roundToInteger(src, sf::kToZero, false, st.flags); break;        // FINTRZ
        case 0x04:
        case 0x05: result = squareRoot(src, st); break;                                       // FSQRT
        case 0x1E:   // FGETEXP
        case 0x1F: { // FGETMAN
            if (nanOperand(src, result, st.flags)) break;
            if (isInf(src)) { result = invalid(st.flags); break; }
            if (isZero(src)) { result = signedZero(signOf(src)); break; }
            u64 m = src.mant;
            // Denormals are normalized first; an unnormal keeps its leading zeros.
            const i32 e = expOf(src) == 0 ? sf::normalize(m, 0) : expOf(src);
            // 12 has exponent $4002 and significand $C000...: FGETMAN gives 1.5 and FGETEXP gives
            // 3.
            if (opmode == 0x1F) result = {u16((src.se & 0x8000) | 0x3FFF), m};
            else result = dToExt(double(e - 16383));
            break;
        }
        case 0x3A:
        case 0x3B:   // FTST
            if (isSignalling(src)) st.flags |= sf::kSignalling;
            // Used to work out the codes, which are read back so that the shared ending can write
            // them again.
            setCC(src);
            cc = fpsr & 0xFF000000;
            store = false;
            haveCc = true;
            break;
        default:
            // On false the command is logged and ends without a result: the destination and the
            // condition codes stay as they were.
            if (!transcendental(cmd, src, result, st.flags)) {
                trace("opmode non implémenté", cmd);
                setIdle();
                checkException();
                return;
            }
            break;
        }
    }

    // The codes describe the stored result, after rounding.
    if (store) {
        dst = result;
        setCC(result);
    } else if (haveCc) {
        fpsr = (fpsr & 0x00FFFFFF) | cc;
    }
    // The quotient byte holds the low seven bits and the sign: -10 gives $8A. When the operands
    // were a NaN or invalid, the quotient is still zero and the byte is cleared.
    if (remainder)
        fpsr = (fpsr & ~u32(0x00FF0000)) | u32(quotient & 0x7F) << 16 | (quotientSign ? 0x00800000 : 0);
    // The flags must reach the FPSR before checkException looks at it, and setIdle must run in
    // between so that it does not erase the exception primitive.
    sfFold(st.flags);
    setIdle();
    checkException();
}
