// The size fields of the opcode words, shared by the table builders.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

// Size field in bits 7-6: 00 byte, 01 word, 10 long.
template <int S> constexpr u16 sizeBits = S == 1 ? 0x00 : S == 2 ? 0x40 : 0x80;

// MOVE's size field, bits 13-12: 01 byte, 11 word, 10 long.
template <int S> constexpr u16 moveSizeBits = S == 1 ? 0x1000 : S == 2 ? 0x3000 : 0x2000;

// One MOVE family to one destination field dest (register in bits 11-9, mode in bits 8-6):
// every source mode at every size, an address-register source only for word and long. Use
// inside a registration function template whose parameters are named C and registerDasm.
#define RUZAR_BIND_MOVE(dest, F)                                                     \
    do {                                                                             \
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, u16(moveSizeBits<1> | (dest)), F, MOVE, 1)    \
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(moveSizeBits<2> | (dest)), F, MOVE, 2)     \
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(moveSizeBits<4> | (dest)), F, MOVE, 4)     \
    } while (0)

} // namespace ruzar
