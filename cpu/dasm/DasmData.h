// Disassembly of the data-movement instructions: MOVE by destination, MOVEA, MOVEQ, LEA, PEA,
// MOVEM, MOVEP, EXG, SWAP and EXT. Included by the handler files that instantiate them.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

namespace dasm {

// Every MOVE: the source's words, then the destination's, then the line.
template <Mode D, Mode M, int S> void move(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    // Op moves addr past the extension words it reads, so the two reads stay in separate
    // statements: the source's words come first in the instruction stream, and swapping the calls
    // would give each operand the other's words.
    const auto src = cpu.Op<M, S>(opcode & 7, addr);
    // The destination register sits in bits 11-9, the reverse of the usual mode-register layout;
    // its mode has already been turned into D. For $2200 (move.l d0,d1) the shift and mask give 1.
    const auto dst = cpu.Op<D, S>(opcode >> 9 & 7, addr);
    str << "move" << Sz<S>{} << Tab{ str.tab };
    putEa(putEa(str, src) << Sep{}, dst);
}

} // namespace dasm

// The handlers dasmMove0 to dasmMove8 differ only in the destination mode they fix. There is none
// for an address register, because that form is MOVEA and has its own handler below.
template <Instr I, Mode M, int S> void Ruzar::dasmMove0(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_DN, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove2(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_AI, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove3(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_PI, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove4(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_PD, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove5(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_DI, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove6(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_IX, M, S>(*this, str, addr, opcode);
}
// Both absolute modes share mode field 7 in the opcode, and the register field tells them apart: 0
// for a word address, 1 for a long one. Hence the separate handlers here and in dasmMove8.
template <Instr I, Mode M, int S> void Ruzar::dasmMove7(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_AW, M, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove8(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move<MODE_AL, M, S>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovea(StrWriter& str, u32& addr, u16 opcode) const {
    const auto src = Op<M, S>(opcode & 7, addr);
    str << "movea" << Sz<S>{} << Tab{ str.tab };
    putEa(str, src) << Sep{} << An{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveq(StrWriter& str, u32&, u16 opcode) const {
    // The operand is the opcode's low byte taken as signed, so $70FF loads -1 into D0. No word
    // follows, which is why addr is unnamed.
    str << "moveq" << Tab{ str.tab } << '#' << Int{ i8(opcode) } << Sep{} << Dn{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmLea(StrWriter& str, u32& addr, u16 opcode) const {
    // The operand is decoded with size 4 whatever S is, and no size suffix is written.
    const auto src = Op<M, 4>(opcode & 7, addr);
    str << "lea" << Tab{ str.tab };
    putEa(str, src) << Sep{} << An{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmPea(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, 4>(*this, str, addr, opcode, "pea", false);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovemEaRg(StrWriter& str, u32& addr, u16 opcode) const {
    // The register mask directly follows the opcode, ahead of the operand's own extension words.
    // Decoding the operand first would take the mask for a displacement or address.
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
        // RegRegList expects D0 in bit 0 and A7 in bit 15, so this mask is mirrored first. Saving
        // D0 and D1 is encoded as $C000; bits 15 and 14 move to 0 and 1, giving $0003.
        u16 reversed = 0;
        for (int i = 0; i < 16; i++) reversed |= u16((mask >> i & 1) << (15 - i));
        mask = reversed;
    }
    str << "movem" << Sz<S>{} << Tab{ str.tab } << RegRegList{ mask } << Sep{};
    putEa(str, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovepDxEa(StrWriter& str, u32& addr, u16 opcode) const {
    // MOVEP has a single addressing form, a displacement from an address register, so the mode is
    // fixed here instead of taken from M. S only sets the transfer size.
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
    // In the mixed form the data register is in bits 11-9 and the address register in bits 2-0, so
    // the data register is written first. $C18F gives D0 and A7.
    str << "exg" << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{} << An{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmSwap(StrWriter& str, u32&, u16 opcode) const {
    str << "swap" << Tab{ str.tab } << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmExt(StrWriter& str, u32&, u16 opcode) const {
    str << "ext" << Sz<S>{} << Tab{ str.tab } << Dn{ opcode & 7 };
}

} // namespace ruzar
