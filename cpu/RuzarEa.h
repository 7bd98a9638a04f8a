// Effective addresses and operand access for the twelve addressing modes. Included by Ruzar.h.
#pragma once

namespace ruzar {

namespace detail {
// (An)+ and -(An) step: a byte through A7 moves by 2 to keep the stack pointer even.
constexpr u32 anStep(int size, int n) { return (size == 1 && n == 7) ? 2 : u32(size); }
} // namespace detail

// The address of modes 2-10. (An), (An)+ and -(An) give An as it stands: the caller moves An
// and charges the -(An) delay (readOp and writeOp do both).
template <Core C, Mode M, int S, u32 F> inline u32 Ruzar::computeEA(u32 n) {
    // These modes have no address, so the register number comes back instead.
    if constexpr (M == MODE_DN || M == MODE_AN) {
        return n;
    } else if constexpr (M == MODE_AI || M == MODE_PI || M == MODE_PD) {
        return reg.a[n];
    } else if constexpr (M == MODE_DI || M == MODE_DIPC) {
        u32 base = M == MODE_DI ? reg.a[n] : reg.pc;
        // irc already holds the displacement and readExt replaces it, so irc and the PC base are
        // both taken first. A word of 0xFFFE gives base - 2.
        u32 ea = base + sext<2>(irc);
        readExt<C, 2>();
        return ea;
    } else if constexpr (M == MODE_IX || M == MODE_IXPC) {
        u32 base = M == MODE_IX ? reg.a[n] : reg.pc;
        u16 ext = irc;
        if constexpr (C == C68020) {
            // Bit 8 selects the full format. The branch leaves before readExt because
            // computeEAfull takes the same word from irc and consumes it itself.
            if (ext & 0x100) return computeEAfull<C, M, S, F>(base);
        }
        u32 index = readR(ext >> 12);
        // With bit 11 clear only the low word of the index counts, sign-extended: 0x0001FFFF
        // becomes -1.
        if (!(ext & 0x800)) index = sext<2>(index);
        if constexpr (C == C68020) index <<= (ext >> 9) & 3;
        u32 ea = base + sext<1>(ext) + index;
        if constexpr (C != C68020) doSync(2);
        readExt<C, 2>();
        return ea;
    } else if constexpr (M == MODE_AW) {
        // The 68010 and later keep the address word in the IRC copy.
        if constexpr (C != C68000) ircCopy = irc;
        u32 ea = sext<2>(irc);
        readExt<C, 2>();
        return ea;
    } else if constexpr (M == MODE_AL) {
        // The high word must be saved before readExt brings the low one into irc: 0x0012 then
        // 0x8000 gives 0x00128000.
        u32 ea = u32(irc) << 16;
        readExt<C, 2>();
        ea |= irc;
        ircCopy = irc;
        readExt<C, 2>();
        return ea;
    } else {
        return 0;
    }
}

template <Core C, Mode M, int S, u32 F> inline u32 Ruzar::computeEAfull(u32 base) {
    u16 ext = irc;
    readExt<C, 2>();
    u32 bd = 0, od = 0;
    // The base displacement's words precede the outer one's in the instruction stream, so the two
    // switches must keep this order. Sizes 0 and 1 consume no word.
    switch ((ext >> 4) & 3) {
        case 2: bd = sext<2>(readExt<C, 2>()); break;
        case 3: bd = readExt<C, 4>(); break;
        default: break;
    }
    switch (ext & 3) {
        case 2: od = sext<2>(readExt<C, 2>()); break;
        case 3: od = readExt<C, 4>(); break;
        default: break;
    }
    // Bit 7 drops the base register or PC, but the displacement still counts.
    if (ext & 0x80) base = 0;
    base += bd;
    u32 index = 0;
    if (!(ext & 0x40)) {
        index = readR(ext >> 12);
        if (!(ext & 0x800)) index = sext<2>(index);
        index <<= (ext >> 9) & 3;
    }
    constexpr AddrSpace AS = M == MODE_IXPC ? PROG : DATA;
    u32 ea;
    // Bit 2 adds the index after the pointer is fetched, otherwise it goes in before. With base
    // 0x1000, index 8, od 4 and a pointer of 0x2000, the first form reads the pointer at 0x1000
    // and gives 0x200C; the second reads it at 0x1008 and gives 0x2004.
    if (ext & 4) {
        ea = read<C, AS, 4>(base) + index + od;
    } else {
        ea = base + index;
        if (ext & 3) ea = read<C, AS, 4>(ea) + od;
    }
    static constexpr u8 kCycles[64] = {
        0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,
        0, 5, 7, 7, 0, 5, 7, 7,  0, 5, 7, 7, 0, 5, 7, 7,
        2, 7, 9, 9, 0, 7, 9, 9,  0, 7, 9, 9, 0, 7, 9, 9,
        6, 11, 13, 13, 0, 11, 13, 13,  0, 11, 13, 13, 0, 11, 13, 13
    };
    // Bits 5-4, the base displacement size, pick the row of sixteen; the suppress bits 7 and 6 are
    // masked off and do not change the count.
    addrCycles020 += kCycles[ext & 0x3F];
    return ea;
}

// Sets *ea only for memory operands; for Dn, An and immediates it is left as the caller had it.
template <Core C, Mode M, int S, u32 F> inline void Ruzar::readOp(int n, u32* ea, u32* val) {
    if constexpr (M == MODE_DN) {
        *val = readD<S>(n);
    } else if constexpr (M == MODE_AN) {
        *val = readA<S>(n);
    } else if constexpr (M == MODE_IM) {
        *val = readI<C, S>();
    } else if constexpr (M == MODE_PI) {
        *ea = reg.a[n];
        *val = read<C, DATA, S, F>(*ea);
        // An moves only after the read, so a read that throws leaves it unchanged. In the -(An)
        // branch it has already moved by then.
        reg.a[n] += detail::anStep(S, n);
    } else if constexpr (M == MODE_PD) {
        if constexpr (C != C68020 && (F & IMPLICIT_DECR) == 0) doSync(2);
        // A byte through A7 at 0x1000 is read at 0x0FFE, through any other register at 0x0FFF.
        reg.a[n] -= detail::anStep(S, n);
        *ea = reg.a[n];
        *val = read<C, DATA, S, F>(*ea);
    } else if constexpr (M == MODE_DIPC || M == MODE_IXPC) {
        *ea = computeEA<C, M, S, F>(n);
        *val = read<C, PROG, S, F>(*ea);
    } else {
        *ea = computeEA<C, M, S, F>(n);
        *val = read<C, DATA, S, F>(*ea);
    }
}

// Resolves the operand itself, consuming extension words and stepping An, so it suits a
// destination that has not been read through readOp.
template <Core C, Mode M, int S, u32 F> inline void Ruzar::writeOp(int n, u32 val) {
    if constexpr (M == MODE_DN) {
        writeD<S>(n, val);
    } else if constexpr (M == MODE_AN) {
        writeA<S>(n, val);
    } else {
        lastWritten = u16(val);
        if constexpr (M == MODE_PI) {
            write<C, DATA, S, F>(reg.a[n], val);
            reg.a[n] += detail::anStep(S, n);
        } else if constexpr (M == MODE_PD) {
            if constexpr (C != C68020 && (F & IMPLICIT_DECR) == 0) doSync(2);
            reg.a[n] -= detail::anStep(S, n);
            write<C, DATA, S, F>(reg.a[n], val);
        } else {
            write<C, DATA, S, F>(computeEA<C, M, S, F>(n), val);
        }
    }
}

// Writes back to an address already resolved, for instance by readOp. An does not move and no
// extension word is consumed, so a read-modify-write steps An once. lastWritten is not updated
// here.
template <Core C, Mode M, int S, u32 F> inline void Ruzar::writeOp(int n, u32 ea, u32 val) {
    if constexpr (M == MODE_DN) {
        writeD<S>(n, val);
    } else if constexpr (M == MODE_AN) {
        writeA<S>(n, val);
    } else {
        write<C, DATA, S, F>(ea, val);
    }
}

} // namespace ruzar
