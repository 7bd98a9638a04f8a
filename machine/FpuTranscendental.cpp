// The FPU's transcendental operations, computed in double precision by the host's C math library.
#include <cmath>

#include "machine/Fpu.h"

// Evaluates an elementary function through the host library and returns it in the FPU's own
// format. transcendental selects the function from the low seven bits of the command and narrows
// the source to double, so results carry double precision at best. hostValue then derives
// exception flags by comparing argument with result, and converts back.
Fpu::Ext Fpu::hostValue(double arg, double value, int* flags) const {
    if (flags) {
        if (std::isnan(value) && !std::isnan(arg)) *flags |= sf::kInvalid;
        // Also the poles of the logarithms and of atanh.
        if (std::isinf(value) && std::isfinite(arg)) *flags |= sf::kOverflow | sf::kInexact;
    }
    // Field value 1 in bits 6-7 narrows the result through float; other values keep the double.
    if (((fpcr >> 6) & 3) == 1) value = double(float(value));
    return dToExt(value);
}

bool Fpu::transcendental(u16 cmd, Ext src, Ext& result, int& flags) {
    const int opmode = cmd & 0x7F;
    const double x = extToD(src);
    // Lambdas without captures convert to plain pointers and settle which overload of each std
    // function is meant.
    double (*fn)(double) = nullptr;
    switch (opmode) {
    case 0x02: fn = [](double v) { return std::sinh(v); }; break;
    case 0x06: fn = [](double v) { return std::log1p(v); }; break;
    case 0x08: fn = [](double v) { return std::expm1(v); }; break;
    case 0x09: fn = [](double v) { return std::tanh(v); }; break;
    case 0x0A: fn = [](double v) { return std::atan(v); }; break;
    case 0x0C: fn = [](double v) { return std::asin(v); }; break;
    case 0x0D: fn = [](double v) { return std::atanh(v); }; break;
    case 0x0E: fn = [](double v) { return std::sin(v); }; break;
    case 0x0F: fn = [](double v) { return std::tan(v); }; break;
    case 0x10: fn = [](double v) { return std::exp(v); }; break;
    case 0x11: fn = [](double v) { return std::exp2(v); }; break;
    case 0x12: fn = [](double v) { return std::pow(10.0, v); }; break;
    case 0x14: fn = [](double v) { return std::log(v); }; break;
    case 0x15: fn = [](double v) { return std::log10(v); }; break;
    case 0x16: fn = [](double v) { return std::log2(v); }; break;
    case 0x19: fn = [](double v) { return std::cosh(v); }; break;
    case 0x1C: fn = [](double v) { return std::acos(v); }; break;
    case 0x1D: fn = [](double v) { return std::cos(v); }; break;
    default: break;
    }
    if (fn) {
        result = hostValue(x, fn(x), &flags);
        return true;
    }
    // The low three bits of these eight opmodes name the cosine's register.
    if (opmode >= 0x30 && opmode <= 0x37) {
        // FSINCOS: the cosine goes to FPc first, so FPc = FPn ends up holding the sine.
        fp[cmd & 7] = hostValue(x, std::cos(x), nullptr);
        // Flags come from the sine alone: an infinite argument makes both results NaN, so one
        // check suffices.
        result = hostValue(x, std::sin(x), &flags);
        return true;
    }
    // result and flags are untouched here, leaving the opmode to the caller.
    return false;
}
