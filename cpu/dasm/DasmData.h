// Disassembly of the data-movement instructions MOVEM, MOVEP and EXG. Included by the handler files that instantiate them.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

template <Instr I, Mode M, int S> void Ruzar::dasmMovemEaRg(StrWriter& str, u32& addr, u16 opcode) const {
    const u16 mask = u16(dasmIncRead<2>(addr));
    const auto ea = Op<M, S>(opcode & 7, addr);
    str << "movem" << Sz<S>{} << Tab{ str.tab };
    putEa(str, ea) << Sep{} << RegRegList{ mask };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovemRgEa(StrWriter& str, u32& addr, u16 opcode) const {
    u16 mask = u16(dasmIncRead<2>(addr));
    const auto ea = Op<M, S>(opcode & 7, addr);
    // The predecrement form stores its mask from A7 down to D0.
    if constexpr (M == MODE_PD) {
        u16 reversed = 0;
        for (int i = 0; i < 16; i++) reversed |= u16((mask >> i & 1) << (15 - i));
        mask = reversed;
    }
    str << "movem" << Sz<S>{} << Tab{ str.tab } << RegRegList{ mask } << Sep{};
    putEa(str, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovepDxEa(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<MODE_DI, S>(opcode & 7, addr);
    str << "movep" << Sz<S>{} << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{} << Di<S>{ ea };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovepEaDx(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<MODE_DI, S>(opcode & 7, addr);
    str << "movep" << Sz<S>{} << Tab{ str.tab } << Di<S>{ ea } << Sep{} << Dn{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmExgDxDy(StrWriter& str, u32&, u16 opcode) const {
    str << "exg" << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{} << Dn{ opcode & 7 };
}
template <Instr I, Mode M, int S> void Ruzar::dasmExgAxAy(StrWriter& str, u32&, u16 opcode) const {
    str << "exg" << Tab{ str.tab } << An{ opcode >> 9 & 7 } << Sep{} << An{ opcode & 7 };
}
template <Instr I, Mode M, int S> void Ruzar::dasmExgAxDy(StrWriter& str, u32&, u16 opcode) const {
    str << "exg" << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{} << An{ opcode & 7 };
}

} // namespace ruzar
