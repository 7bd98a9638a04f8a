// 68000 MULU, MULS (16 x 16 bits) and DIVU, DIVS (32 / 16 bits) with their data-dependent time.
#include <bit>

#include "cpu/dasm/DasmArith.h"
#include "cpu/exec/ArithCore.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// The multiplier spends 2 cycles per one bit of the source (MULU), or per change between
// neighbouring bits with a zero appended below bit 0 (MULS).
template <Instr I> constexpr int mulCycles(u32 src) {
    const u32 bits = I == MULU ? src & 0xFFFF : ((src << 1) ^ src) & 0xFFFF;
    return 34 + 2 * std::popcount(bits);
}

// DIVU time: the divider's 15 shift-and-subtract steps after its overflow test.
constexpr int divuCycles(u32 dividend, u32 divisor) {
    if ((dividend >> 16) >= divisor) return 10;
    int m = 38;
    const u32 h = divisor << 16;
    u32 v = dividend;
    for (int i = 0; i < 15; i++) {
        const bool carry = v >> 31;
        v <<= 1;
        if (carry) {
            v -= h;
        } else {
            m += 2;
            if (v >= h) {
                v -= h;
                m -= 1;
            }
        }
    }
    return 2 * m;
}

// DIVS time. |dividend| wraps as on the chip: 0x80000000 stays negative and never passes the
// overflow test, so its time comes from the quotient bits like any other.
constexpr int divsCycles(u32 dividend, u16 divisor) {
    const i32 s = i32(dividend);
    const i32 t = i16(divisor);
    if (dividend == 0x80000000u && t == -1) return 154;
    const i32 a = i32(s < 0 ? 0u - dividend : dividend);
    const i32 b = t < 0 ? -t : t;
    if ((a >> 16) >= b) return s < 0 ? 18 : 16;
    const int base = s >= 0 ? (t >= 0 ? 60 : 61) : (t < 0 ? 62 : 63);
    // b is 1 to 32768, so this division cannot trap.
    const u32 q = u32(a / b);
    const int zeros = 15 - std::popcount(q & 0xFFFE);
    return 2 * (base + zeros);
}

// Reads the divisor word. An odd address is reported 2 cycles after the read gave up, with a
// frame built anew for the mode.
template <Core C, Mode M> u16 readDivisor(Ruzar& cpu, u16 op) {
    u32 ea, v;
    if constexpr (M == MODE_DN || M == MODE_IM) {
        cpu.readOp<C, M, 2, 0>(op & 7, &ea, &v);
    } else {
        try {
            cpu.readOp<C, M, 2, 0>(op & 7, &ea, &v);
        } catch (const AddressError& e) {
            cpu.doSync(2);
            throw AddressError(cpu.makeFrame<operandFlags<M, 2>()>(e.stackFrame.faultAddress));
        }
    }
    return u16(v);
}

template <Core C, Mode M> void divu(Ruzar& cpu, u16 op, bool* trapped) {
    const u32 divisor = readDivisor<C, M>(cpu, op);
    StatusRegister& sr = cpu.reg.sr;
    const int dn = (op >> 9) & 7;
    const u32 dividend = cpu.reg.d[dn];
    sr.c = 0;
    if (divisor == 0) {
        sr.n = dividend >> 31; sr.z = dividend < 0x10000; sr.v = 0;
        cpu.doSync(8);
        cpu.execException<C>(M68kException::ZeroDivide, 0);
        if (trapped) *trapped = true;
        return;
    }
    const u32 quotient = dividend / divisor;
    if (quotient > 0xFFFF) {
        sr.n = 1; sr.z = 0; sr.v = 1;
    } else {
        sr.n = (quotient >> 15) & 1; sr.z = quotient == 0; sr.v = 0;
        cpu.reg.d[dn] = (dividend % divisor) << 16 | quotient;
    }
    cpu.prefetch<C, POLL>();
    cpu.doSync(divuCycles(dividend, divisor) - 4);
}

// The 68010's DIVU time after the prefetch: the divider's 15 partial remainders, 2 cycles for
// each one that is not negative; 4 when the quotient cannot fit.
constexpr int divuCycles010(u32 dividend, u32 divisor) {
    if ((dividend >> 16) >= divisor) return 4;
    const u32 h = divisor << 16;
    u32 p = dividend;
    int notNegative = 0;
    for (int k = 0; k < 15; k++) {
        const bool negative = p >> 31;
        if (!negative) notNegative++;
        if (k == 14) break;
        const u32 twice = p << 1;
        p = negative || twice >= h ? twice - h : twice;
    }
    return 74 + 2 * notNegative;
}

// The 68010's DIVS time after the prefetch, from the magnitudes of dividend and divisor.
constexpr int divsCycles010(u32 dividend, u16 divisor) {
    // |0x80000000| stays negative and so never takes the short time.
    const i32 a = i32(i32(dividend) < 0 ? 0u - dividend : dividend) >> 16;
    const i32 b = i16(divisor) < 0 ? i32(u16(0u - divisor)) : i32(divisor);
    if (a >= b) return 12;
    return i32(dividend) < 0 ? 116 : 114;
}

// A signed 32 / 16 division that fits: the quotient's and the remainder's low words, or false
// when the quotient leaves 16 bits. 0x80000000 / -1 is settled before dividing: its quotient
// does not fit any host integer of the operands' width.
bool divideSigned(u32 dividend, u16 divisor, u32* result, i32* quotient) {
    if (dividend == 0x80000000u && divisor == 0xFFFF) return false;
    const i64 n = i32(dividend), d = i16(divisor);
    const i64 q = n / d;
    if (q < -32768 || q > 32767) return false;
    *quotient = i32(q);
    *result = u32(n - q * d) << 16 | (u32(q) & 0xFFFF);
    return true;
}

// The closing constants of the 68020's word multiply and DIVU.W over their source's cost.
template <Mode M> constexpr int mulCycles020() {
    return M == MODE_DN ? 27 : M == MODE_IM ? 29 : 31 + eaCycles020<M>();
}
template <Mode M> constexpr int divuCycles020() {
    return M == MODE_DN ? 44 : M == MODE_IM ? 46 : 48 + eaCycles020<M>();
}

// The end of MULU and MULS: the flags, the multiplier's time, the prefetch and Dx. The 68000
// sets the flags after its prefetch, the 68010 and 68020 before it; the 68010 takes a fixed
// time, 2 more for MULS by a negative word.
template <Core C, Instr I, Mode M> void mulEnd(Ruzar& cpu, int dn, u32 product, u32 src) {
    StatusRegister& sr = cpu.reg.sr;
    auto setFlags = [&] { sr.n = product >> 31; sr.z = product == 0; sr.v = 0; sr.c = 0; };
    if constexpr (C == C68000) {
        cpu.prefetch<C, POLL>();
        setFlags();
        cpu.doSync(mulCycles<I>(src));
        cpu.reg.d[dn] = product;
    } else if constexpr (C == C68010) {
        setFlags();
        cpu.doSync(I == MULS && (src & 0x8000) ? 38 : 36);
        cpu.prefetch<C, POLL>();
        cpu.reg.d[dn] = product;
    } else {
        setFlags();
        cpu.prefetch<C, POLL>();
        cpu.reg.d[dn] = product;
        cpu.closingSync(mulCycles020<M>());
    }
}

// DIVU.W on the 68010 (register and immediate divisors) and the 68020. Where the result does
// not fit or the divisor is 0 the two set the flags the published rule leaves open each its
// own way.
template <Core C, Mode M> void divuWord(Ruzar& cpu, u16 op) {
    if constexpr (C == C68020) cpu.addrCycles020 = 0;
    u32 ea, v;
    readOperand<C, M, 2>(cpu, op & 7, &ea, &v);
    const u32 divisor = v & 0xFFFF;
    StatusRegister& sr = cpu.reg.sr;
    const int dn = (op >> 9) & 7;
    const u32 dividend = cpu.reg.d[dn];
    if (divisor == 0) {
        sr.n = dividend >> 31; sr.z = dividend < 0x10000; sr.v = C == C68020; sr.c = 0;
        if constexpr (C == C68010) {
            cpu.doSync(8);
            cpu.execException<C>(M68kException::ZeroDivide, 0);
        } else {
            cpu.execException<C>(M68kException::ZeroDivide);
            cpu.closingSync(38);
        }
        return;
    }
    const u32 quotient = dividend / divisor;
    const bool overflow = quotient > 0xFFFF;
    if (overflow) {
        sr.v = 1;
        if constexpr (C == C68010) {
            sr.n = 1; sr.z = 0; sr.c = 0;
        } else if (dividend >> 31) {
            sr.n = 1;
        }
    } else {
        sr.n = (quotient >> 15) & 1; sr.z = quotient == 0; sr.v = 0; sr.c = 0;
        cpu.reg.d[dn] = (dividend % divisor) << 16 | quotient;
    }
    cpu.prefetch<C, POLL>();
    if constexpr (C == C68010) cpu.doSync(divuCycles010(dividend, divisor));
    else cpu.closingSync(divuCycles020<M>());
}

} // namespace

//
// MULU, MULS
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execMulu(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, src;
    readOperand<C, M, 2>(*this, op & 7, &ea, &src);
    const int dn = (op >> 9) & 7;
    mulEnd<C, MULU, M>(*this, dn, (reg.d[dn] & 0xFFFF) * (src & 0xFFFF), src);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMuls(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea, src;
    readOperand<C, M, 2>(*this, op & 7, &ea, &src);
    const int dn = (op >> 9) & 7;
    mulEnd<C, MULS, M>(*this, dn, u32(i32(i16(reg.d[dn])) * i32(i16(src))), src);
}

//
// DIVU, DIVS
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execDivu(u16 op) {
    if constexpr (C == C68000) {
        if constexpr (M == MODE_DN) {
            divu<C, M>(*this, op, nullptr);
        } else {
            bool trapped = false;
            execDivuRuzar<C, I, M, S>(op, &trapped);
        }
    } else if constexpr (C == C68010 && M != MODE_DN && M != MODE_IM) {
        bool trapped = false;
        execDivuRuzar<C, I, M, S>(op, &trapped);
    } else {
        divuWord<C, M>(*this, op);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execDivuRuzar(u16 op, bool* trapped) {
    if constexpr (C != C68010) {
        divu<C, M>(*this, op, trapped);
    } else {
        const u32 divisor = readCheckedWord010<M>(*this, op);
        StatusRegister& sr = reg.sr;
        const int dn = (op >> 9) & 7;
        const u32 dividend = reg.d[dn];
        sr.v = 0; sr.c = 0;
        if (divisor == 0) {
            sr.n = dividend >> 31;
            sr.z = !sr.n && dividend < 0x10000;
            doSync(8);
            execException<C>(M68kException::ZeroDivide, 0);
            *trapped = true;
            return;
        }
        const u32 quotient = dividend / divisor;
        if (quotient > 0xFFFF) {
            sr.n = 1; sr.z = 0; sr.v = 1;
        } else {
            sr.n = (quotient >> 15) & 1; sr.z = quotient == 0;
            reg.d[dn] = (dividend % divisor) << 16 | quotient;
        }
        prefetch<C, POLL>();
        doSync(divuCycles010(dividend, divisor));
    }
}

template <Core C> u32 Ruzar::divsRuzar(u32 dividend, u32 divisor) {
    StatusRegister& sr = reg.sr;
    sr.c = 0;
    u32 result;
    i32 q;
    if (divideSigned(dividend, u16(divisor), &result, &q)) {
        sr.v = 0; sr.n = (q >> 15) & 1; sr.z = (q & 0xFFFF) == 0;
        return result;
    }
    sr.v = 1; sr.n = 0; sr.z = 0;
    if (dividend == 0x80000000u && u16(divisor) == 0xFFFF) return dividend;
    // The 68020 leaves N and Z of an overflow from its unsigned quotient's low byte.
    const u32 a = i32(dividend) < 0 ? 0u - dividend : dividend;
    const u32 b = i16(divisor) < 0 ? u16(0u - divisor) : u16(divisor);
    if ((a >> 16) < b) {
        const u32 low = (a / b) & 0xFF;
        if (low == 0) sr.z = 1;
        else if (low & 0x80) sr.n = 1;
    }
    return dividend;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execDivs(u16 op) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u16 divisor;
    if constexpr (C == C68000) {
        divisor = readDivisor<C, M>(*this, op);
    } else if constexpr (C == C68010) {
        divisor = u16(readCheckedWord010<M>(*this, op));
    } else {
        u32 ea, v;
        readOp<C, M, 2, 0>(op & 7, &ea, &v);
        divisor = u16(v);
    }
    const int dn = (op >> 9) & 7;
    const u32 dividend = reg.d[dn];
    reg.sr.c = 0;
    if (divisor == 0) {
        reg.sr.n = 0; reg.sr.z = 1; reg.sr.v = 0;
        if constexpr (C != C68020) doSync(8);
        execException<C>(M68kException::ZeroDivide, 0);
        if constexpr (C == C68020) closingSync(38);
        return;
    }
    if constexpr (C == C68020) {
        reg.d[dn] = divsRuzar<C>(dividend, divisor);
        prefetch<C, POLL>();
        closingSync(readCount020<M, 2>() + 54);
        return;
    } else {
        u32 result;
        i32 q;
        if (divideSigned(dividend, divisor, &result, &q)) {
            reg.sr.n = (q >> 15) & 1; reg.sr.z = q == 0; reg.sr.v = 0;
            reg.d[dn] = result;
        } else {
            reg.sr.n = 1; reg.sr.z = 0; reg.sr.v = 1;
        }
        prefetch<C, POLL>();
        doSync(C == C68000 ? divsCycles(dividend, divisor) - 4 : divsCycles010(dividend, divisor));
    }
}

#define MULDIV_W_CORES(M, F, I) RUZAR_INSTANCE_CORES(F, I, M, 2)
RUZAR_EA_DATA(MULDIV_W_CORES, Mulu, MULU)
RUZAR_EA_DATA(MULDIV_W_CORES, Muls, MULS)
RUZAR_EA_DATA(MULDIV_W_CORES, Divu, DIVU)
RUZAR_EA_DATA(MULDIV_W_CORES, Divs, DIVS)
#undef MULDIV_W_CORES
// The 68010's DIVU from memory and PC-relative operands.
#define MULDIV_DIVU_BODY(M) template void Ruzar::execDivuRuzar<C68010, DIVU, M, 2>(u16, bool*);
MULDIV_DIVU_BODY(MODE_AI) MULDIV_DIVU_BODY(MODE_PI) MULDIV_DIVU_BODY(MODE_PD)
MULDIV_DIVU_BODY(MODE_DI) MULDIV_DIVU_BODY(MODE_IX) MULDIV_DIVU_BODY(MODE_AW)
MULDIV_DIVU_BODY(MODE_AL) MULDIV_DIVU_BODY(MODE_DIPC) MULDIV_DIVU_BODY(MODE_IXPC)
#undef MULDIV_DIVU_BODY
template u32 Ruzar::divsRuzar<C68020>(u32, u32);

} // namespace ruzar
