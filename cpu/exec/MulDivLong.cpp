// The 68020's 32-bit multiplies and divides (MULU.L, MULS.L, DIVU.L, DIVS.L and their 64-bit
// forms) and EXTB.L. Every quotient and product is decided in 64-bit arithmetic before it is
// stored, so no operand pair can trap or overflow on the host.
#include "cpu/exec/MoveCommon.h"

#include <cstdint>

namespace ruzar {

// Reached only from the 64-bit signed divide in execDivl, once the quotient is known not to fit in
// 32 bits. N and Z come from the two halves of the dividend; V is already set by the caller, and
// the data registers keep their old values.
void Ruzar::setUndefinedDIVSL(i64 dividend, i32 divisor) {
    const u64 bits = u64(dividend);
    const u32 upper = u32(bits >> 32);
    const u32 lower = u32(bits);
    if (upper == 0) {
        reg.sr.n = 0;
        reg.sr.z = 1;
    } else if (dividend < 0 && divisor < 0 && divisor < i32(upper)) {
        reg.sr.n = 0;
        reg.sr.z = 0;
    } else {
        reg.sr.z = lower == 0;
        // N tells whether bit 63 and bit 31 of the dividend differ: 0x00000001_80000000 gives 0 ^
        // 1 = 1.
        reg.sr.n = lower == 0 ? 0 : u8(((bits >> 63) ^ (bits >> 31)) & 1);
    }
    reg.sr.c = 0;
}

namespace {

// MULL's and DIVL's start: the extension word, then the long source operand.
template <Core C, Mode M> inline u32 extensionAndSource(Ruzar& cpu, u16 opcode, u16& ext) {
    cpu.addrCycles020 = 0;
    // The extension word has to be saved first, because readExt replaces irc with the next word of
    // the instruction stream.
    ext = cpu.irc;
    cpu.readExt<C, 2>();
    cpu.ircCopy = cpu.irc;
    return cpu.moveSource<C, M, 4>(opcode);
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMull(u16 opcode) {
    u16 ext;
    const u32 src = extensionAndSource<C, M>(*this, opcode, ext);
    prefetch<C, POLL>();
    const int dl = (ext >> 12) & 7;
    const int dh = ext & 7;
    const bool isSigned = ext & 0x800;
    const u32 m = reg.d[dl];
    // Both factors fit in 32 bits, so the exact product fits in 64.
    const u64 product = isSigned ? u64(i64(i32(src)) * i64(i32(m))) : u64(src) * u64(m);
    const u32 lo = u32(product);
    const u32 hi = u32(product >> 32);
    reg.d[dl] = lo;
    if (ext & 0x400) {
        // Written after Dl, so when both fields name the same register the high half remains. The
        // flags come from the product itself and don't depend on that.
        reg.d[dh] = hi;
        reg.sr.n = u8(product >> 63);
        reg.sr.z = product == 0;
        reg.sr.v = 0;
    } else {
        reg.sr.n = u8(lo >> 31);
        reg.sr.z = lo == 0;
        // V means the 32-bit result lost information. 0x10000 * 0x8000 is 0x80000000: unsigned,
        // the high half is 0 and V is clear; signed, the low half reads back as -2^31, so V is
        // set.
        reg.sr.v = isSigned ? i64(product) != i64(i32(lo)) : hi != 0;
    }
    reg.sr.c = 0;
    closingSync(43 + sourceCycles020<M, 4>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execDivl(u16 opcode) {
    u16 ext;
    const u32 divisor = extensionAndSource<C, M>(*this, opcode, ext);
    const int dq = (ext >> 12) & 7;
    const int dr = ext & 7;
    const bool isSigned = ext & 0x800;
    const bool wide = ext & 0x400;
    // Settled before the prefetch and before any host division. The signed forms leave V as it
    // was, the unsigned ones set it.
    if (divisor == 0) {
        if (isSigned) {
            reg.sr.n = 0;
            reg.sr.z = 1;
        } else {
            reg.sr.n = u8(reg.d[dq] >> 31);
            reg.sr.z = reg.d[dq] == 0;
            reg.sr.v = 1;
        }
        reg.sr.c = 0;
        execException<C>(M68kException::ZeroDivide);
        closingSync(38);
        return;
    }
    prefetch<C, POLL>();
    // The quotient is stored last, so it wins when Dr and Dq are the same register. Both values
    // are computed before the call, from the old register contents.
    auto store = [&](u32 quotient, u32 remainder) {
        reg.d[dr] = remainder;
        reg.d[dq] = quotient;
        reg.sr.n = u8(quotient >> 31);
        reg.sr.z = quotient == 0;
        reg.sr.v = 0;
        reg.sr.c = 0;
    };
    if (!isSigned) {
        const u64 dividend = wide ? (u64(reg.d[dr]) << 32 | reg.d[dq]) : reg.d[dq];
        const u64 quotient = dividend / divisor;
        // Only the 64-bit form can get here: Dr = 1, Dq = 0 and divisor 1 give 0x100000000. Both
        // registers stay, and N and Z describe the old Dq, here N = 0 and Z = 1.
        if (quotient > 0xFFFFFFFFu) {
            reg.sr.v = 1;
            reg.sr.c = 0;
            reg.sr.n = u8(reg.d[dq] >> 31);
            reg.sr.z = reg.d[dq] == 0;
        } else {
            store(u32(quotient), u32(dividend % divisor));
        }
    } else {
        const i32 dv = i32(divisor);
        if (!wide) {
            const i64 dividend = i32(reg.d[dq]);
            // Only INT_MIN / -1 leaves the 32-bit range; the flags but V stay.
            if (dividend == INT32_MIN && dv == -1) {
                reg.sr.v = 1;
            } else {
                // Host division truncates toward zero and the remainder takes the dividend's sign:
                // -7 / 2 stores -3 and -1.
                store(u32(i32(dividend / dv)), u32(i32(dividend % dv)));
            }
        } else {
            const i64 dividend = i64(u64(reg.d[dr]) << 32 | reg.d[dq]);
            // INT64_MIN / -1 has no 64-bit quotient: settle it before dividing.
            const bool overflow = dividend == INT64_MIN && dv == -1;
            // The 0 is never stored, since the overflow flag is tested first below.
            const i64 quotient = overflow ? 0 : dividend / dv;
            if (overflow || quotient < INT32_MIN || quotient > INT32_MAX) {
                reg.sr.v = 1;
                setUndefinedDIVSL(dividend, dv);
            } else {
                store(u32(i32(quotient)), u32(i32(dividend % dv)));
            }
        }
    }
    closingSync(84 + sourceCycles020<M, 4>());
}

// Bit 7 fills the whole upper part of the register: 0x12345680 becomes 0xFFFFFF80 with N set.
template <Core C, Instr I, Mode M, int S> void Ruzar::execExtb(u16 opcode) {
    addrCycles020 = 0;
    const int n = opcode & 7;
    const u32 v = sext<1>(reg.d[n]);
    reg.d[n] = v;
    reg.sr.n = u8(v >> 31);
    reg.sr.z = v == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
    prefetch<C, POLL>();
    closingSync(4);
}

// Instantiated for the 68020 core alone, which is why these bodies use addrCycles020 and
// closingSync without a core check.
#define MULDIVL_INSTANCE(M, F, I) RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, 4)
RUZAR_EA_DATA(MULDIVL_INSTANCE, Mull, MULL)
RUZAR_EA_DATA(MULDIVL_INSTANCE, Divl, DIVL)
RUZAR_INSTANCE_CORE(Extb, ::ruzar::C68020, EXTB, MODE_DN, 4)

} // namespace ruzar
