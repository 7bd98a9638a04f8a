// Disassembly of the logic, immediate logic, bit, shift and rotate instructions, Scc and TAS.
// Included by the handler files that instantiate them.
#pragma once

#include "cpu/dasm/DasmArith.h"

namespace ruzar {

template <Instr I, Mode M, int S> void Ruzar::dasmAndEaRg(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}

template <Instr I, Mode M, int S> void Ruzar::dasmAndRgEa(StrWriter& str, u32& addr, u16 opcode) const {
    // The operand is decoded before anything is printed, although it comes last on the line.
    const auto ea = Op<M, S>(opcode & 7, addr);
    putEa(dasm::sized<I, S>(str) << Dn{ opcode >> 9 & 7 } << Sep{}, ea);
}

namespace dasm {

// The immediate of ANDI, ORI and EORI: unsigned in the program's syntax, signed in the others.
template <int S> void logicImmediate(StrWriter& str, u32 value) {
    str << '#';
    // With S = 1 and an immediate word of 0x00F0, the program's syntax gets 240 and the others get
    // -16. The value is cut to S bytes in both branches, so the upper half of a byte immediate's
    // word does not show.
    if (str.syntax() == MotorolaCompat) str << UInt{ clip<S>(value) };
    else str << Int{ i32(sext<S>(value)) };
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmAndiRg(StrWriter& str, u32& addr, u16 opcode) const {
    // A byte immediate still fills a whole extension word, so S = 1 reads two bytes just as S = 2
    // does.
    const u32 imm = dasmIncRead<S == 4 ? 4 : 2>(addr);
    dasm::logicImmediate<S>(dasm::sized<I, S>(str), imm);
    str << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAndiEa(StrWriter& str, u32& addr, u16 opcode) const {
    // The immediate precedes the extension words of the effective address in the instruction
    // stream, so this read has to stay ahead of the operand decode.
    const u32 imm = dasmIncRead<S == 4 ? 4 : 2>(addr);
    const auto ea = Op<M, S>(opcode & 7, addr);
    dasm::logicImmediate<S>(dasm::sized<I, S>(str), imm);
    str << (str.syntax() == MotorolaCompat ? ", " : ",");
    putEa(str, ea);
}

namespace dasm {

// ANDI, ORI and EORI to CCR (S = 1) and SR (S = 2): no size in the program's syntax.
template <Instr I, int S, typename R> void logicToStatus(const Ruzar& cpu, StrWriter& str, u32& addr, R reg) {
    // Both forms carry one full word; for CCR, logicImmediate<1> then uses its low byte.
    const u32 imm = cpu.dasmIncRead<2>(addr);
    str << name(I);
    if (str.syntax() != MotorolaCompat) str << Sz<S>{};
    logicImmediate<S>(str << Tab{ str.tab }, imm);
    str << Sep{} << reg;
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmAndiccr(StrWriter& str, u32& addr, u16) const {
    dasm::logicToStatus<I, 1>(*this, str, addr, Ccr{});
}

template <Instr I, Mode M, int S> void Ruzar::dasmAndisr(StrWriter& str, u32& addr, u16) const {
    dasm::logicToStatus<I, 2>(*this, str, addr, Sr{});
}

template <Instr I, Mode M, int S> void Ruzar::dasmSccRg(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), false);
}
template <Instr I, Mode M, int S> void Ruzar::dasmSccEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), false);
}
template <Instr I, Mode M, int S> void Ruzar::dasmTasRg(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, "tas", false);
}
template <Instr I, Mode M, int S> void Ruzar::dasmTasEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, "tas", false);
}

namespace dasm {

// The bit number of the immediate forms: the low byte of its word.
inline void bitNumber(StrWriter& str, u32 word) {
    str << '#';
    // For a word of 0x00FF the GNU syntaxes show -1 and the others 255. The number is not reduced
    // to the operand's width but shown as encoded.
    if (str.gnu()) str << Int{ i8(word) };
    else str << UInt{ word & 0xFF };
}

} // namespace dasm

// Bits 11-9 name the register that holds the bit number and bits 2-0 the register it is applied
// to. No size suffix is written.
template <Instr I, Mode M, int S> void Ruzar::dasmBitDxDy(StrWriter& str, u32&, u16 opcode) const {
    str << dasm::name(I) << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmBitDxEa(StrWriter& str, u32& addr, u16 opcode) const {
    // Bit instructions access memory as bytes, so the operand is decoded with size 1 whatever S
    // is.
    const auto ea = Op<M, 1>(opcode & 7, addr);
    putEa(str << dasm::name(I) << Tab{ str.tab } << Dn{ opcode >> 9 & 7 } << Sep{}, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmBitImDy(StrWriter& str, u32& addr, u16 opcode) const {
    const u32 bit = dasmIncRead<2>(addr);
    dasm::bitNumber(str << dasm::name(I) << Tab{ str.tab }, bit);
    str << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmBitImEa(StrWriter& str, u32& addr, u16 opcode) const {
    // The word with the bit number comes before the extension words of the effective address, so
    // it is read first.
    const u32 bit = dasmIncRead<2>(addr);
    const auto ea = Op<M, 1>(opcode & 7, addr);
    dasm::bitNumber(str << dasm::name(I) << Tab{ str.tab }, bit);
    putEa(str << Sep{}, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmShiftRg(StrWriter& str, u32&, u16 opcode) const {
    dasm::sized<I, S>(str) << Dn{ opcode >> 9 & 7 } << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmShiftIm(StrWriter& str, u32&, u16 opcode) const {
    // The three-bit count field holds 1 to 7 directly, and 0 stands for 8: opcode 0xE148 has zero
    // in bits 11-9 and shows a count of 8.
    const u32 count = (opcode >> 9 & 7) ? (opcode >> 9 & 7) : 8;
    dasm::sized<I, S>(str) << Imd{ count } << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmShiftEa(StrWriter& str, u32& addr, u16 opcode) const {
    // Memory shifts work on a word and move it by one bit, so the size is fixed at 2 regardless of
    // S and no count is taken from the opcode.
    dasm::unary<M, 2>(*this, str, addr, opcode, dasm::name(I), true);
}

} // namespace ruzar
