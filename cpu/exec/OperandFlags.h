// The access flags of an operand read, shared by the handler families.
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

} // namespace ruzar
