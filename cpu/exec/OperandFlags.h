// The access flags of an operand read, shared by the handler families, and the operand steps
// the 68010 and 68020 handlers of the ALU families have in common.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

// They shape only the read's address-error frame: a word -(An) read stacks PC + 2, the
// displacement and index modes PC - 2 (PC has passed their extension word).
template <Mode M, int S> constexpr u32 operandFlags() {
    if constexpr (M == MODE_PD) return S == 4 ? 0 : AE_INC_PC;
    if constexpr (M == MODE_DI || M == MODE_IX || M == MODE_DIPC || M == MODE_IXPC) return AE_DEC_PC;
    return 0;
}

// What a memory operand adds to a 68020 instruction's closing constant over (An): the
// predecrement and the displacement cost one cycle, the index word three.
template <Mode M> constexpr int eaCycles020() {
    if constexpr (M == MODE_PD || M == MODE_DI || M == MODE_DIPC) return 1;
    if constexpr (M == MODE_IX || M == MODE_IXPC) return 3;
    return 0;
}

// The operand read of mode M with its access flags. The 68010 and 68020 keep the address word
// of abs.W in the IRC copy, which a 68010 fault frame shows.
template <Core C, Mode M, int S> inline void readOperand(Ruzar& cpu, int n, u32* ea, u32* val) {
    if constexpr (C != C68000 && M == MODE_AW) cpu.ircCopy = cpu.irc;
    cpu.readOp<C, M, S, operandFlags<M, S>()>(n, ea, val);
}

// The data output buffer before a memory write: the word, or a long's high word.
template <int S> inline void holdDataOutput(Ruzar& cpu, u32 result) {
    cpu.lastWritten = u16(S == 4 ? result >> 16 : result);
}

} // namespace ruzar

// The modes a 68010 loop twin exists for, in the form of the mode sets of Ruzar.h.
#define RUZAR_EA_LOOP(X, ...) X(MODE_AI, __VA_ARGS__) X(MODE_PI, __VA_ARGS__) X(MODE_PD, __VA_ARGS__)
// The 68010 loop twin L of family F in the three sizes.
#define RUZAR_LOOP_SIZES(M, F, L)                                                         \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, L, M, 1)                                     \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, L, M, 2)                                     \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, L, M, 4)
// RUZAR_INSTANCE_CORES with the mode first, for the mode sets.
#define RUZAR_INSTANCE_CORES_M(M, F, I, S) RUZAR_INSTANCE_CORES(F, I, M, S)
// RUZAR_INSTANCE_CORES in the three sizes, mode first.
#define RUZAR_INSTANCE_CORES_BWL(M, F, I)                                                 \
    RUZAR_INSTANCE_CORES(F, I, M, 1) RUZAR_INSTANCE_CORES(F, I, M, 2) RUZAR_INSTANCE_CORES(F, I, M, 4)
