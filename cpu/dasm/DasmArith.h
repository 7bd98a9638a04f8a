// Disassembly of the arithmetic instructions: ADD/SUB in all forms, the CMP family, TST, CLR,
// NEG, NEGX, NOT, CHK, MULU, MULS, DIVU, DIVS and the BCD instructions. Included by the handler
// files that instantiate them.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

namespace dasm {

// mnemonic, size, column: the start of every sized line.
template <Instr I, int S> StrWriter& sized(StrWriter& str) {
    // Returns the stream so that callers can chain the operands onto it.
    return str << name(I) << Sz<S>{} << Tab{ str.tab };
}

// <ea> then a register: ADD and SUB into Dn, ADDA, CMP, CMPA, CHK, MUL and DIV.
template <Instr I, Mode M, int S, typename R>
void eaThenReg(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, R reg) {
    // Op advances addr over the operand's extension words and keeps their values in ea, so
    // decoding is finished before any text is written.
    const auto ea = cpu.Op<M, S>(opcode & 7, addr);
    // The caller picks the register's type, Dn or An, which is all that separates the data and
    // address register forms here.
    putEa(sized<I, S>(str), ea) << Sep{} << reg;
}

// ADDI, SUBI and CMPI: the immediate, signed, read before the destination's words.
template <Instr I, Mode M, int S> void immediateTo(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    // dasmIncRead steps addr before it reads, so addr enters at the opcode word and ends on the
    // last word used. With the opcode at 0x1000, a word immediate comes from 0x1002 and a d16(An)
    // displacement from 0x1004. A byte immediate still takes a whole word, of which sext uses the
    // low byte: 0x00FF prints as -1.
    const Int imm{ i32(sext<S>(cpu.dasmIncRead<S == 4 ? 4 : 2>(addr))) };
    // Must follow the immediate's read, or the two operands would swap their extension words.
    const auto ea = cpu.Op<M, S>(opcode & 7, addr);
    putEa(sized<I, S>(str) << '#' << imm << Sep{}, ea);
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmAddEaRg(StrWriter& str, u32& addr, u16 opcode) const {
    // Bits 11-9 hold the data register and bits 2-0 the register of the effective address, whose
    // mode is already fixed by M.
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddRgEa(StrWriter& str, u32& addr, u16 opcode) const {
    // The memory operand is decoded first although it is printed last; the register needs no
    // extension word, so addr is unaffected by that order.
    const auto ea = Op<M, S>(opcode & 7, addr);
    putEa(dasm::sized<I, S>(str) << Dn{ opcode >> 9 & 7 } << Sep{}, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmAdda(StrWriter& str, u32& addr, u16 opcode) const {
    // S sets the suffix and the width of an immediate source; the destination is an address
    // register.
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, An{ opcode >> 9 & 7 });
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddiRg(StrWriter& str, u32& addr, u16 opcode) const {
    // Shares its printer with dasmAddiEa: for a Dn destination Op reads no words, so only the
    // immediate moves addr.
    dasm::immediateTo<I, M, S>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddiEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::immediateTo<I, M, S>(*this, str, addr, opcode);
}

namespace dasm {

// ADDQ and SUBQ data, 1 to 8: plain decimal in the program's syntax.
inline void quick(StrWriter& str, u16 opcode) {
    // The three-bit field cannot hold 8, so 0 stands for it: field 3 gives 3, field 0 gives 8.
    const u32 q = (opcode >> 9 & 7) ? (opcode >> 9 & 7) : 8;
    if (str.syntax() == MotorolaCompat) str << Imd{ q };
    else str << '#' << Int{ i32(q) };
    // The separator is written here, so callers append just the destination.
    str << Sep{};
}

} // namespace dasm

// The data sits in the opcode itself, so addr is not needed and stays on the opcode word.
template <Instr I, Mode M, int S> void Ruzar::dasmAddqDn(StrWriter& str, u32&, u16 opcode) const {
    // The inner call writes the mnemonic and size before quick adds the data.
    dasm::quick(dasm::sized<I, S>(str), opcode);
    str << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddqAn(StrWriter& str, u32&, u16 opcode) const {
    dasm::quick(dasm::sized<I, S>(str), opcode);
    str << An{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddqEa(StrWriter& str, u32& addr, u16 opcode) const {
    // Only the destination can have extension words here, since the quick data takes none.
    const auto ea = Op<M, S>(opcode & 7, addr);
    dasm::quick(dasm::sized<I, S>(str), opcode);
    putEa(str, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddxRg(StrWriter& str, u32&, u16 opcode) const {
    // The source is in bits 2-0 and the destination in bits 11-9: opcode 0xD541 is ADDX.W from D1
    // to D2.
    dasm::sized<I, S>(str) << Dn{ opcode & 7 } << Sep{} << Dn{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAddxEa(StrWriter& str, u32&, u16 opcode) const {
    // Both operands are -(An), which has no extension words, so they are built from the register
    // numbers alone without Op.
    dasm::sized<I, S>(str) << Pd<S>{ { .reg = u16(opcode & 7) } } << Sep{}
                           << Pd<S>{ { .reg = u16(opcode >> 9 & 7) } };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAbcdRg(StrWriter& str, u32&, u16 opcode) const {
    // The BCD instructions work on bytes only, so the line is built without sized and has no size
    // suffix.
    str << dasm::name(I) << Tab{ str.tab } << Dn{ opcode & 7 } << Sep{} << Dn{ opcode >> 9 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmAbcdEa(StrWriter& str, u32&, u16 opcode) const {
    str << dasm::name(I) << Tab{ str.tab } << Pd<S>{ { .reg = u16(opcode & 7) } } << Sep{}
        << Pd<S>{ { .reg = u16(opcode >> 9 & 7) } };
}

template <Instr I, Mode M, int S> void Ruzar::dasmNbcdRg(StrWriter& str, u32& addr, u16 opcode) const {
    // The false argument leaves out the size suffix, as for the other BCD instructions.
    dasm::unary<M, S>(*this, str, addr, opcode, "nbcd", false);
}

template <Instr I, Mode M, int S> void Ruzar::dasmNbcdEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, "nbcd", false);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCmp(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}

template <Instr I, Mode M, int S> void Ruzar::dasmCmpa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, An{ opcode >> 9 & 7 });
}

template <Instr I, Mode M, int S> void Ruzar::dasmCmpiRg(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::immediateTo<I, M, S>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCmpiEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::immediateTo<I, M, S>(*this, str, addr, opcode);
    // A PC-relative destination exists on later models only, so the line gets the availability
    // mark; Av writes nothing in GNU syntax.
    if constexpr (M == MODE_DIPC || M == MODE_IXPC) str << Av<I, M, S>{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmCmpm(StrWriter& str, u32&, u16 opcode) const {
    // Both operands are (An)+, source first, and are built directly because neither has extension
    // words.
    dasm::sized<I, S>(str) << Pi<S>{ { .reg = u16(opcode & 7) } } << Sep{}
                           << Pi<S>{ { .reg = u16(opcode >> 9 & 7) } };
}

template <Instr I, Mode M, int S> void Ruzar::dasmTst(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), true);
    // The range from MODE_DIPC up takes in the PC-relative and immediate modes, which like An are
    // later additions to TST.
    if constexpr (M == MODE_AN || M >= MODE_DIPC) str << Av<I, M, S>{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmClr(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), true);
}

template <Instr I, Mode M, int S> void Ruzar::dasmNegRg(StrWriter& str, u32& addr, u16 opcode) const {
    // The mnemonic follows I, so NEG, NEGX and NOT can share this printer and the one for memory
    // operands.
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), true);
}

template <Instr I, Mode M, int S> void Ruzar::dasmNegEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, dasm::name(I), true);
}

template <Instr I, Mode M, int S> void Ruzar::dasmChk(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, S>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
    // The long form came with the 68020; the word form is on every model and gets no mark.
    if constexpr (S == 4) str << Av<I, M, S>{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmMulu(StrWriter& str, u32& addr, u16 opcode) const {
    // The size is fixed at 2 whatever S is: the source is a word although the product is long.
    // Passing 4 would print the wrong suffix and take two words for an immediate, leaving addr one
    // word too far.
    dasm::eaThenReg<I, M, 2>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}
template <Instr I, Mode M, int S> void Ruzar::dasmMuls(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, 2>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}
template <Instr I, Mode M, int S> void Ruzar::dasmDivu(StrWriter& str, u32& addr, u16 opcode) const {
    // The divisor is a word too, although the dividend in Dn is long, so the size is again 2 and
    // not S.
    dasm::eaThenReg<I, M, 2>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}
template <Instr I, Mode M, int S> void Ruzar::dasmDivs(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::eaThenReg<I, M, 2>(*this, str, addr, opcode, Dn{ opcode >> 9 & 7 });
}

} // namespace ruzar
