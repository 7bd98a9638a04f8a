// What every MOVE shares, whatever its destination: the source fetch and the condition codes.
// MOVEA fetches its source the same way, with every read unadjusted (access flags 0).
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

// Register and immediate sources read nothing from memory, so some destinations set no flag
// before their write.
constexpr bool isMemorySource(Mode m) { return m >= MODE_AI && m <= MODE_IXPC; }

template <Core C, Mode M, int S, bool Movea> inline u32 Ruzar::moveSource(u16 opcode) {
    const int n = opcode & 7;
    // The address-error frame of a displacement or indexed read stacks the PC of the
    // extension word; a -(An) word read stacks the PC after it. MOVEA stacks the PC as it is.
    constexpr u32 kDispFlags = Movea ? 0 : AE_DEC_PC;
    constexpr u32 kPreDecFlags = (Movea || S != 2) ? 0 : AE_INC_PC;
    if constexpr (M == MODE_DN) {
        return readD<S>(n);
    } else if constexpr (M == MODE_AN) {
        return readA<S>(n);
    } else if constexpr (M == MODE_IM) {
        return readI<C, S>();
    } else if constexpr (M == MODE_AI) {
        return read<C, DATA, S, 0>(reg.a[n]);
    } else if constexpr (M == MODE_PI) {
        u32 v = read<C, DATA, S, 0>(reg.a[n]);
        reg.a[n] += detail::anStep(S, n);
        return v;
    } else if constexpr (M == MODE_PD) {
        if constexpr (C != C68020) doSync(2);
        reg.a[n] -= detail::anStep(S, n);
        return read<C, DATA, S, kPreDecFlags>(reg.a[n]);
    } else if constexpr (M == MODE_DI || M == MODE_IX) {
        u32 ea = computeEA<C, M, S>(n);
        return read<C, DATA, S, kDispFlags>(ea);
    } else if constexpr (M == MODE_DIPC || M == MODE_IXPC) {
        u32 ea = computeEA<C, M, S>(n);
        return read<C, PROG, S, kDispFlags>(ea);
    } else if constexpr (M == MODE_AW) {
        ircCopy = irc;
        u32 ea = computeEA<C, M, S>(n);
        return read<C, DATA, S, 0>(ea);
    } else {
        static_assert(M == MODE_AL, "MOVE has no source of this mode");
        u32 ea = computeEA<C, M, S>(n);
        return read<C, DATA, S, 0>(ea);
    }
}

template <int S> inline void Ruzar::moveFlags(u32 v) {
    reg.sr.n = msb<S>(v);
    reg.sr.z = clip<S>(v) == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
}

// The first of two stages: the flags a word move of the low 16 bits would give.
template <int S> inline void Ruzar::moveFlagsFirst(u32 v) {
    reg.sr.n = S == 1 ? 0 : (v >> 15) & 1;
    reg.sr.z = clip<S == 1 ? 1 : 2>(v) == 0;
    reg.sr.v = 0;
    reg.sr.c = 0;
}

template <int S> constexpr u16 Ruzar::moveFirstWord(u32 v) {
    return S == 1 ? u16(v & 0xFF) : S == 2 ? u16(v) : u16(v >> 16);
}

// The 68020's closing cycles of a source operand: what its address and read add to the
// destination's own share.
template <Mode M, int S> constexpr int sourceCycles020() {
    if constexpr (M == MODE_DN || M == MODE_AN) return 0;
    else if constexpr (M == MODE_PD || M == MODE_DI || M == MODE_DIPC) return 5;
    else if constexpr (M == MODE_IX || M == MODE_IXPC) return 7;
    else if constexpr (M == MODE_IM) return S == 4 ? 4 : 2;
    else return 4;
}

// The end of a MOVE: the final prefetch, or a 68010 loop twin's turn of the queue.
template <Core C, Instr I, u32 F> inline void Ruzar::moveEnd() {
    if constexpr (isLoopInstr(I)) loopEnd();
    else prefetch<C, F>();
}

// The instances of a MOVE family: every source mode with every size, but no byte from an
// address register.
#define RUZAR_MOVE_SIZES(M, F)                                                       \
    RUZAR_INSTANCE_CORES(F, MOVE, M, 1) RUZAR_INSTANCE_CORES(F, MOVE, M, 2)            \
    RUZAR_INSTANCE_CORES(F, MOVE, M, 4)
#define RUZAR_MOVE_FAMILY(F)                                                         \
    RUZAR_EA_DATA(RUZAR_MOVE_SIZES, F)                                               \
    RUZAR_INSTANCE_CORES(F, MOVE, MODE_AN, 2) RUZAR_INSTANCE_CORES(F, MOVE, MODE_AN, 4)

// The 68010 loop twins of a MOVE to (An), (An)+ or -(An): sources Dn, An, (An), (An)+, -(An).
#define RUZAR_MOVE_LOOP_SIZES(M, F)                                                  \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, MOVE_LOOP, M, 1)                         \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, MOVE_LOOP, M, 2)                         \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, MOVE_LOOP, M, 4)
#define RUZAR_MOVE_LOOP_TWINS(F)                                                     \
    RUZAR_MOVE_LOOP_SIZES(MODE_DN, F) RUZAR_MOVE_LOOP_SIZES(MODE_AI, F)               \
    RUZAR_MOVE_LOOP_SIZES(MODE_PI, F) RUZAR_MOVE_LOOP_SIZES(MODE_PD, F)               \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, MOVE_LOOP, MODE_AN, 2)                   \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, MOVE_LOOP, MODE_AN, 4)

} // namespace ruzar
