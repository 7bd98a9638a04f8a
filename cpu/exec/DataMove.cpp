// MOVEA, LEA, PEA, MOVEM, MOVEQ, EXG, SWAP, EXT and MOVEP.
#include "cpu/dasm/DasmData.h"
#include "cpu/exec/MoveCommon.h"

#include <utility>

namespace ruzar {

namespace {

constexpr bool isIndexed(Mode m) { return m == MODE_IX || m == MODE_IXPC; }
constexpr bool isPcRelative(Mode m) { return m == MODE_DIPC || m == MODE_IXPC; }

// The 68020's one sync at the end of an instruction; the older cores count as they go.
template <Core C> inline void closeOn020(Ruzar& cpu, int k) {
    if constexpr (C == C68020) cpu.closingSync(k);
}

} // namespace

//
// MOVEA
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovea(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 v = moveSource<C, M, S, true>(opcode);
    prefetch<C, POLL>();
    // Loaded after the prefetch, so the value replaces an (An)+ or -(An) update of the same An.
    reg.a[(opcode >> 9) & 7] = S == 2 ? sext<2>(v) : v;
    closeOn020<C>(*this, 2 + sourceCycles020<M, S>());
}

//
// LEA and PEA
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execLea(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if constexpr (M == MODE_AW) ircCopy = irc;
    reg.a[(opcode >> 9) & 7] = computeEA<C, M, 4>(opcode & 7);
    if constexpr (isIndexed(M) && C != C68020) doSync(2);
    prefetch<C, POLL>();
    closeOn020<C>(*this, 2 + sourceCycles020<M, 4>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execPea(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    constexpr bool kAbsolute = M == MODE_AW || M == MODE_AL;
    if constexpr (M == MODE_AW) ircCopy = irc;
    const u32 ea = computeEA<C, M, 4>(opcode & 7);
    if constexpr (C == C68020) {
        if constexpr (kAbsolute) {
            pollIpl();
            reg.a[7] -= 4;
            write<C, DATA, 4, 0>(reg.a[7], ea);
            prefetch<C, 0>();
        } else {
            prefetch<C, POLL>();
            reg.a[7] -= 4;
            write<C, DATA, 4, 0>(reg.a[7], ea);
        }
        closingSync(5 + sourceCycles020<M, 4>());
        return;
    }
    if constexpr (isIndexed(M)) doSync(2);
    if constexpr (C == C68010) {
        if constexpr (kAbsolute) {
            if (reg.a[7] & 1) {
                // Found before the push: nothing is read, the frame stacks PC - 4.
                reg.a[7] -= 4;
                lastWritten = u16(ea >> 16);
                ircCopy = irc;
                throw AddressError(makeFrame<AE_WRITE | AE_DATA>(reg.a[7], reg.pc - 4));
            }
            pollIpl();
            reg.a[7] -= 4;
            write<C, DATA, 4, 0>(reg.a[7], ea);
            prefetch<C, 0>();
        } else {
            if (reg.a[7] & 1) {
                // The prefetch has run when the odd stack pointer is found.
                const u32 framePc = M == MODE_AI ? reg.pc : reg.pc - 2;
                ird = irc;
                reg.pc0 = reg.pc;
                reg.a[7] -= 4;
                lastWritten = u16(ea >> 16);
                irc = u16(read<C, PROG, 2, 0>(reg.pc + 2));
                ircCopy = irc;
                throw AddressError(makeFrame<AE_WRITE | AE_DATA>(reg.a[7], framePc));
            }
            prefetch<C, POLL>();
            reg.a[7] -= 4;
            write<C, DATA, 4, 0>(reg.a[7], ea);
        }
        return;
    }
    // An odd stack pointer is found before the push; the frame reports the lowered A7.
    constexpr u32 kOddStack = kAbsolute ? (AE_WRITE | AE_DATA) : (AE_WRITE | AE_DATA | AE_INC_PC);
    if (reg.a[7] & 1) {
        reg.a[7] -= 4;
        addressError<kOddStack>(reg.a[7]);
    }
    if constexpr (kAbsolute) {
        reg.a[7] -= 4;
        write<C, DATA, 4, 0>(reg.a[7], ea);
        prefetch<C, POLL>();
    } else {
        if constexpr (isIndexed(M)) {
            // The interrupt level is sampled before the prefetch's bus cycle begins.
            pollIpl();
            prefetch<C, 0>();
        } else {
            prefetch<C, POLL>();
        }
        reg.a[7] -= 4;
        write<C, DATA, 4, 0>(reg.a[7], ea);
    }
}

//
// MOVEM
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovemEaRg(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    const u16 mask = u16(readExt<C>());
    ircCopy = irc;
    u32 addr = computeEA<C, M, S>(n);
    constexpr AddrSpace AS = isPcRelative(M) ? PROG : DATA;
    if constexpr (C != C68020) {
        if (addr & 1) {
            // Checked once for the whole transfer, whether or not the mask selects a register.
            setFC(AS);
            if constexpr (isIndexed(M))
                addressError<AE_SET_RW | AE_SET_IF | AE_DEC_PC>(addr);
            else
                addressError<AE_SET_RW | AE_SET_IF | AE_INC_PC>(addr);
        }
    }
    // A long transfer starts with a discarded word read at the start address.
    if constexpr (S == 4) read<C, DATA, 2, 0>(addr);
    int count = 0;
    for (int k = 0; k < 16; k++) {
        if (!(mask & (1 << k))) continue;
        u32 v = read<C, AS, S, 0>(addr);
        if constexpr (S == 2) v = sext<2>(v);
        if (k < 8) reg.d[k] = v; else reg.a[k - 8] = v;
        addr += S;
        count++;
    }
    if constexpr (M == MODE_PI) reg.a[n] = addr;
    // A word transfer ends with a discarded word read after the last register.
    if constexpr (S == 2) read<C, DATA, 2, 0>(addr);
    prefetch<C, POLL>();
    constexpr int kBase = M == MODE_PI ? 8 : M == MODE_DIPC ? 9 : M == MODE_IXPC ? 11
                                              : 8 + sourceCycles020<M, S>();
    closeOn020<C>(*this, 4 * count + kBase);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovemRgEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    const u16 mask = u16(readExt<C>());
    ircCopy = irc;
    u32 addr = computeEA<C, M, S>(n);
    bool first = true;
    int count = 0;
    if constexpr (M == MODE_PD && C == C68020) {
        // Each slot lowers An at once, so a listed An is stored as decremented so far.
        for (int r = 15; r >= 0; r--) {
            if (!(mask & (1 << (15 - r)))) continue;
            addr -= S;
            reg.a[n] = addr;
            write<C, DATA, S, 0>(addr, readR(r));
            count++;
        }
    } else if constexpr (M == MODE_PD) {
        // Mask bit 0 is A7, bit 15 D0; An itself changes only after the last register.
        for (int r = 15; r >= 0; r--) {
            if (!(mask & (1 << (15 - r)))) continue;
            const u32 v = readR(r);
            if (first) {
                first = false;
                if (addr & 1) {
                    ircCopy = mask;
                    lastWritten = u16(v);
                    addressError<AE_WRITE | AE_DATA | AE_INC_PC>(addr - 2);
                }
            }
            addr -= S;
            write<C, DATA, S, 0>(addr, v);
        }
        reg.a[n] = addr;
    } else {
        for (int k = 0; k < 16; k++) {
            if (!(mask & (1 << k))) continue;
            const u32 v = readR(k);
            if (first && C != C68020) {
                first = false;
                if (addr & 1) {
                    ircCopy = mask;
                    lastWritten = S == 2 ? u16(v) : u16(v >> 16);
                    addressError<AE_WRITE | AE_DATA | AE_INC_PC>(addr);
                }
            }
            write<C, DATA, S, 0>(addr, v);
            addr += S;
            count++;
        }
    }
    prefetch<C, POLL>();
    constexpr int kBase = M == MODE_PD ? 4 : 4 + sourceCycles020<M, S>();
    closeOn020<C>(*this, 4 * count + kBase);
}

//
// MOVEQ, EXG, SWAP, EXT
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveq(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 v = sext<1>(opcode);
    reg.d[(opcode >> 9) & 7] = v;
    reg.sr.n = msb<1>(v);
    reg.sr.z = (opcode & 0xFF) == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
    prefetch<C, POLL>();
    closeOn020<C>(*this, 2);
}

namespace {

// EXG: the swap, the prefetch, then 2 cycles (on the 68020 its closing constant).
template <Core C> inline void exchange(Ruzar& cpu, u32& x, u32& y) {
    if constexpr (C == C68020) cpu.addrCycles020 = 0;
    std::swap(x, y);
    cpu.prefetch<C, POLL>();
    if constexpr (C == C68020) cpu.closingSync(2);
    else cpu.doSync(2);
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execExgDxDy(u16 opcode) {
    exchange<C>(*this, reg.d[(opcode >> 9) & 7], reg.d[opcode & 7]);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execExgAxAy(u16 opcode) {
    exchange<C>(*this, reg.a[(opcode >> 9) & 7], reg.a[opcode & 7]);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execExgAxDy(u16 opcode) {
    exchange<C>(*this, reg.d[(opcode >> 9) & 7], reg.a[opcode & 7]);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execSwap(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    const u32 v = reg.d[n] >> 16 | reg.d[n] << 16;
    prefetch<C, POLL>();
    reg.d[n] = v;
    reg.sr.n = msb<4>(v);
    reg.sr.z = v == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
    closeOn020<C>(*this, 4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execExt(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    // Word: the low byte widened into the low word; long: the low word widened into all 32 bits.
    const u32 v = S == 2 ? sext<1>(reg.d[n]) : sext<2>(reg.d[n]);
    writeD<S>(n, v);
    reg.sr.n = msb<S>(v);
    reg.sr.z = clip<S>(v) == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
    prefetch<C, POLL>();
    closeOn020<C>(*this, 4);
}

//
// MOVEP
//

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovepDxEa(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea = reg.a[opcode & 7] + sext<2>(irc);
    readExt<C>();
    const u32 v = reg.d[(opcode >> 9) & 7];
    // Most significant byte first, on every other byte address (one byte lane of the bus).
    for (int shift = S * 8 - 8; shift >= 0; shift -= 8) {
        write<C, DATA, 1, 0>(ea, v >> shift);
        ea += 2;
    }
    prefetch<C, POLL>();
    closeOn020<C>(*this, S == 2 ? 11 : 17);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovepEaDx(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 ea = reg.a[opcode & 7] + sext<2>(irc);
    readExt<C>();
    u32 v = 0;
    for (int shift = S * 8 - 8; shift >= 0; shift -= 8) {
        if (shift == 0) pollIpl();
        v |= read<C, DATA, 1, 0>(ea) << shift;
        ea += 2;
    }
    // Dx is written only once every byte has arrived.
    writeD<S>((opcode >> 9) & 7, v);
    prefetch<C, 0>();
    closeOn020<C>(*this, S == 2 ? 12 : 18);
}

//
// Placeholder disassembly
//


//
// Instances
//

#define RUZAR_INSTANCE_CORES_M(M, F, I, S) RUZAR_INSTANCE_CORES(F, I, M, S)
#define DATA_MOVEA_SIZES(M, F) RUZAR_INSTANCE_CORES(F, MOVEA, M, 2) RUZAR_INSTANCE_CORES(F, MOVEA, M, 4)
RUZAR_EA_ALL(DATA_MOVEA_SIZES, Movea)

RUZAR_EA_CONTROL(RUZAR_INSTANCE_CORES_M, Lea, LEA, 4)
RUZAR_EA_CONTROL(RUZAR_INSTANCE_CORES_M, Pea, PEA, 4)

#define DATA_MOVEM_SIZES(M, F) RUZAR_INSTANCE_CORES(F, MOVEM, M, 2) RUZAR_INSTANCE_CORES(F, MOVEM, M, 4)
RUZAR_EA_CONTROL(DATA_MOVEM_SIZES, MovemEaRg)
DATA_MOVEM_SIZES(MODE_PI, MovemEaRg)
RUZAR_EA_CONTROL_ALT(DATA_MOVEM_SIZES, MovemRgEa)
DATA_MOVEM_SIZES(MODE_PD, MovemRgEa)

RUZAR_INSTANCE_CORES(Moveq, MOVEQ, MODE_IM, 4)
RUZAR_INSTANCE_CORES(ExgDxDy, EXG, MODE_IP, 4)
RUZAR_INSTANCE_CORES(ExgAxAy, EXG, MODE_IP, 4)
RUZAR_INSTANCE_CORES(ExgAxDy, EXG, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Swap, SWAP, MODE_DN, 2)
RUZAR_INSTANCE_CORES(Ext, EXT, MODE_DN, 2)
RUZAR_INSTANCE_CORES(Ext, EXT, MODE_DN, 4)
RUZAR_INSTANCE_CORES(MovepDxEa, MOVEP, MODE_DI, 2)
RUZAR_INSTANCE_CORES(MovepDxEa, MOVEP, MODE_DI, 4)
RUZAR_INSTANCE_CORES(MovepEaDx, MOVEP, MODE_DI, 2)
RUZAR_INSTANCE_CORES(MovepEaDx, MOVEP, MODE_DI, 4)

} // namespace ruzar
