// MOVES on the 68010 and 68020 cores: a data access whose function code comes from SFC (into a
// register) or DFC (out of one), with every other access reporting the ordinary one.
#include "cpu/Ruzar.h"

namespace ruzar {

namespace {

// The 68010's own delays: before the address (-(An) and the index) and before the access.
constexpr int movesAddressDelay(Mode m) { return (m == MODE_PD || m == MODE_IX) ? 2 : 0; }
constexpr int movesDelay(Mode m) {
    return m == MODE_PI ? 8 : (m == MODE_AI || m == MODE_PD || m == MODE_IX) ? 6 : 4;
}
constexpr int movesClosing020(Mode m) {
    return m == MODE_IX ? 12 : (m == MODE_PD || m == MODE_DI) ? 10 : 9;
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoves(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (refusedInUserMode<C>()) return;
    const u16 ext = irc;
    readExt<C, 2>();
    ircCopy = irc;
    const int r = ext >> 12;
    const int n = opcode & 7;
    const u32 step = detail::anStep(S, n);
    const bool toMemory = ext & 0x800;
    const u32 data = clip<S>(readR(r));

    // The address with its extension words and register update, all before the access.
    u32 addr;
    if constexpr (M == MODE_PI) {
        addr = reg.a[n];
        reg.a[n] += step;
    } else if constexpr (M == MODE_PD) {
        if constexpr (C != C68020) doSync(movesAddressDelay(M));
        reg.a[n] -= step;
        addr = reg.a[n];
    } else {
        // The 68010's index has no scale and no full format; computeEA waits its 2 cycles.
        addr = computeEA<C, M, S>(u32(n));
    }
    const bool slowModel = cpuModel == M68EC020 || cpuModel == M68020;

    if (toMemory) {
        u32 v = data;
        // The moved register is the base register itself: it goes out as updated.
        if constexpr (M == MODE_PI) { if (r == 8 + n) v = clip<S>(v + step); }
        if constexpr (M == MODE_PD) { if (r == 8 + n) v = clip<S>(v - step); }
        if constexpr (C != C68020) doSync(movesDelay(M));
        fcSource = 2;
        try {
            write<C, DATA, S, AE_INC_PC>(addr, v);
        } catch (const AddressError&) {
            // The frame's output buffer is the data, its instruction buffer the extension word.
            lastWritten = S == 4 ? u16(v >> 16) : u16(v);
            fcSource = 0;
            irc = ext;
            throw;
        } catch (...) {
            fcSource = 0;
            throw;
        }
        fcSource = 0;
        if constexpr (C == C68020 && S == 4) {
            if (slowModel) addrCycles020 += 2;
        }
    } else {
        fcSource = 1;
        if constexpr (C != C68020) doSync(movesDelay(M));
        u32 v;
        try {
            v = read<C, DATA, S, 0>(addr);
        } catch (...) {
            fcSource = 0;
            throw;
        }
        fcSource = 0;
        if (r < 8) writeD<S>(r, v);
        else reg.a[r - 8] = S == 4 ? v : sext<S>(v);
        if constexpr (C == C68020) {
            if (slowModel) addrCycles020 += 2;
        }
    }
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(movesClosing020(M));
}

#define MOVES_SIZES(M, F, I)                                                        \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, I, M, 1)                                \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, I, M, 2)                                \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, I, M, 4)                                \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, 1)                                \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, 2)                                \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, 4)
RUZAR_EA_MEM_ALT(MOVES_SIZES, Moves, MOVES)

} // namespace ruzar
