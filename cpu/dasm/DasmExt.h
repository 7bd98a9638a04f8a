// Disassembly of the instructions the 68010 and 68020 add: BKPT, MOVE from CCR, MOVEC, MOVES,
// RTD, the bit fields, CAS, CAS2, CHK2/CMP2, the long multiply and divide, EXTB, TRAPcc, PACK,
// UNPK, CALLM and RTM; and the pieces the MMU and FPU handlers share with them. Included by
// the file that builds their table entries.
#pragma once

#include "cpu/dasm/DasmFlow.h"

namespace ruzar {

namespace dasm {

// The models a form exists on, written into the line itself in the Motorola syntaxes.
inline void models(StrWriter& s, const char* text) {
    if (!s.gnu()) s << "; " << text;
}

// A word the GNU syntaxes refuse: the opcode word alone, as data.
inline void shortWord(StrWriter& s, u32& addr, u32 start, u16 op) {
    addr = start;
    s << ".short " << Int{ op };
}

// Reads the instruction's first extension word. In the GNU syntaxes a word that refused(word)
// rejects leaves the opcode word alone as data, and the handler stops (false).
template <typename Refused>
bool extensionWord(const Ruzar& cpu, StrWriter& s, u32& addr, u16 op, u16& word, Refused refused) {
    const u32 start = addr;
    word = u16(cpu.dasmIncRead<2>(addr));
    if (!s.gnu() || !refused(word)) return true;
    shortWord(s, addr, start, op);
    return false;
}

// An operand of any mode, "???" for the implied one.
template <Mode M, int S> StrWriter& put(StrWriter& s, const Ea<M, S>& ea) {
    if constexpr (M == MODE_IP) return s << "???";
    else return putEa(s, ea);
}

// Reads and writes the operand of mode M at size S, its register in opcode bits 2-0.
template <Mode M, int S> void operand(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    put(str, cpu.Op<M, S>(opcode & 7, addr));
}

// The register pair of CAS2, DIVL and MULL.
inline StrWriter& pair(StrWriter& s) { return s << (s.gnu() ? ',' : ':'); }

// The models of a MOVEC control register.
inline const char* movecModels(u16 ext) {
    switch (ext & 0xFFF) {
        case 0x000: case 0x001: case 0x800: case 0x801: return "(1+)";
        case 0x002: case 0x803: case 0x804: return "(2+)";
        case 0x802: return "(2,3)";
        case 0x003: case 0x004: case 0x005: case 0x006: case 0x007:
        case 0x805: case 0x806: case 0x807: return "(4+)";
        default: return "(?)";
    }
}

constexpr const char* kBitFieldNames[8] = { "bfchg", "bfclr", "bfexts", "bfextu", "bfffo",
                                            "bfins", "bfset", "bftst" };
// TRAPcc conditions by Instr, alphabetical with F and T last.
constexpr const char* kTrapConditions[16] = { "cc", "cs", "eq", "ge", "gt", "hi", "le", "ls",
                                              "lt", "mi", "ne", "pl", "vc", "vs", "f", "t" };

} // namespace dasm

//
// 68010 additions
//

template <Instr I, Mode M, int S> void Ruzar::dasmBkpt(StrWriter& str, u32&, u16 opcode) const {
    const u32 v = opcode & 7;
    str << "bkpt" << Tab{ str.tab };
    if (str.gnu()) str << Int{ i32(v) };
    else if (str.syntax() == MotorolaCompat) str << '#' << char('0' + v) << "; (1+)";
    else str << '#' << UInt{ v };
}

template <Instr I, Mode M, int S> void Ruzar::dasmRtd(StrWriter& str, u32& addr, u16) const {
    const i16 d = i16(dasmIncRead<2>(addr));
    str << "rtd" << Tab{ str.tab } << '#' << Int{ d };
    dasm::models(str, "(1+)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovecRcRx(StrWriter& str, u32& addr, u16) const {
    const u16 ext = u16(dasmIncRead<2>(addr));
    str << "movec" << Tab{ str.tab } << Cn{ u16(ext & 0xFFF) } << Sep{} << Rn{ ext >> 12 };
    dasm::models(str, dasm::movecModels(ext));
}

template <Instr I, Mode M, int S> void Ruzar::dasmMovecRxRc(StrWriter& str, u32& addr, u16) const {
    const u16 ext = u16(dasmIncRead<2>(addr));
    str << "movec" << Tab{ str.tab } << Rn{ ext >> 12 } << Sep{} << Cn{ u16(ext & 0xFFF) };
    dasm::models(str, dasm::movecModels(ext));
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoves(StrWriter& str, u32& addr, u16 opcode) const {
    const u32 start = addr;
    const u16 ext = u16(dasmIncRead<2>(addr));
    const auto ea = Op<M, S>(opcode & 7, addr);
    // The program's own syntax shows every MOVES word; the others only the defined ones.
    const bool decoded = str.syntax() == MotorolaCompat || (!(ext & 0x7FF) && dasmModel >= M68010);
    if (!decoded) {
        addr = start;
        dasm::dataWord(str, opcode, "; ILLEGAL", true);
        return;
    }
    str << "moves" << Sz<S>{} << Tab{ str.tab };
    if (ext & 0x800) dasm::put(str << Rn{ ext >> 12 } << Sep{}, ea);
    else dasm::put(str, ea) << Sep{} << Rn{ ext >> 12 };
    dasm::models(str, "(1+)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveCcrRg(StrWriter& str, u32&, u16 opcode) const {
    dasm::srMove(str);
    str << Ccr{} << Sep{} << Dn{ opcode & 7 };
    if (str.syntax() == MotorolaCompat) str << "; (1+)";
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveCcrEa(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::srMove(str);
    dasm::put(str << Ccr{} << Sep{}, ea);
    if (str.syntax() == MotorolaCompat) str << "; (1+)";
}

//
// Bit fields
//

template <Instr I, Mode M, int S> void Ruzar::dasmBitFieldDn(StrWriter& str, u32& addr, u16 opcode) const {
    constexpr bool hasReg = I == BFEXTS || I == BFEXTU || I == BFFFO || I == BFINS;
    u16 ext;
    if (!dasm::extensionWord(*this, str, addr, opcode, ext, [](u16 w) { return w & (hasReg ? 0x8000 : 0xF000); }))
        return;
    const auto ea = Op<M, 4>(opcode & 7, addr);
    const Dn reg{ ext >> 12 & 7 };
    str << dasm::kBitFieldNames[I - BFCHG] << Tab{ str.tab };
    if constexpr (I == BFINS) str << reg << Sep{};
    dasm::put(str, ea) << (str.gnu() ? "," : " {");
    if (ext & 0x800) str << Dn{ ext >> 6 & 7 };
    else str << int(ext >> 6 & 31);
    str << (str.gnu() ? ',' : ':');
    if (ext & 0x20) str << Dn{ ext & 7 };
    else str << int((ext & 31) == 0 && !str.gnu() ? 32 : ext & 31);
    if (!str.gnu()) str << '}';
    if constexpr (hasReg && I != BFINS) str << Sep{} << reg;
    dasm::models(str, "(2+)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmBitFieldEa(StrWriter& str, u32& addr, u16 opcode) const {
    dasmBitFieldDn<I, M, S>(str, addr, opcode);
}

//
// Compare and swap, bounds checks
//

template <Instr I, Mode M, int S> void Ruzar::dasmCas(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::extensionWord(*this, str, addr, opcode, ext, [](u16 w) { return w & 0xFE38; })) return;
    const auto ea = Op<M, S>(opcode & 7, addr);
    str << "cas" << Sz<S>{} << Tab{ str.tab } << Dn{ ext & 7 } << Sep{} << Dn{ ext >> 6 & 7 } << Sep{};
    dasm::put(str, ea);
    dasm::models(str, "(2+)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmCas2(StrWriter& str, u32& addr, u16 opcode) const {
    const u32 start = addr;
    const u32 ext = dasmIncRead<4>(addr);
    const u16 w1 = u16(ext >> 16), w2 = u16(ext);
    if (str.gnu() && (w1 & 0x0E38)) {
        dasm::shortWord(str, addr, start, opcode);
        return;
    }
    // The MIT syntaxes write an address register as "a0@" and a data register as "@(d0)".
    auto memory = [&str](int r) {
        if (!str.mit()) str << '(' << Rn{ r } << ')';
        else if (r >= 8) str << An{ r - 8 } << '@';
        else str << "@(" << Dn{ r } << ')';
    };
    str << "cas2" << Sz<S>{} << Tab{ str.tab };
    dasm::pair(str << Dn{ w1 & 7 }) << Dn{ w2 & 7 } << Sep{};
    dasm::pair(str << Dn{ w1 >> 6 & 7 }) << Dn{ w2 >> 6 & 7 } << Sep{};
    memory(w1 >> 12);
    dasm::pair(str);
    memory(w2 >> 12);
    dasm::models(str, "(2+)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmChkCmp2(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::extensionWord(*this, str, addr, opcode, ext, [](u16 w) { return w & 0x07FF; })) return;
    const auto ea = Op<M, S>(opcode & 7, addr);
    str << ((ext & 0x800) ? "chk2" : "cmp2") << Sz<S>{} << Tab{ str.tab };
    dasm::put(str, ea) << Sep{} << Rn{ ext >> 12 };
    dasm::models(str, "(2+)");
}

//
// Long multiply and divide, EXTB
//

namespace dasm {

// DIVL (divide) and MULL: the extension word, the source and the register operands.
template <bool Divide, Mode M> void longMulDiv(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    u16 ext;
    if (!extensionWord(cpu, str, addr, opcode, ext, [](u16 w) { return w & 0x83F8; })) return;
    const auto ea = cpu.Op<M, 4>(opcode & 7, addr);
    const Dn dq{ ext >> 12 & 7 }, dr{ ext & 7 };
    const bool wide = ext & 0x400;
    str << (Divide ? "div" : "mul") << ((ext & 0x800) ? 's' : 'u');
    if (Divide && !wide) {
        // The program's own syntax writes the 32-bit divide without remainder as one register.
        if (str.syntax() == MotorolaCompat && dq.n == dr.n) {
            put(str << Sz<4>{} << Tab{ str.tab }, ea) << Sep{} << dq;
            models(str, "(2+)");
            return;
        }
        str << 'l';
    }
    put(str << Sz<4>{} << Tab{ str.tab }, ea) << Sep{};
    if (Divide || wide) pair(str << dr) << dq;
    else str << dq;
    models(str, "(2+)");
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmDivl(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::longMulDiv<true, M>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMull(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::longMulDiv<false, M>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmExtb(StrWriter& str, u32&, u16 opcode) const {
    str << "extb" << Sz<4>{} << Tab{ str.tab } << Dn{ opcode & 7 };
    dasm::models(str, "(2+)");
}

//
// TRAPcc, PACK, UNPK, CALLM, RTM
//

template <Instr I, Mode M, int S> void Ruzar::dasmTrapcc(StrWriter& str, u32& addr, u16) const {
    u32 v = 0;
    if constexpr (S == 2) v = dasmIncRead<2>(addr);
    if constexpr (S == 4) v = dasmIncRead<4>(addr);
    str << "trap" << dasm::kTrapConditions[I - TRAPCC];
    if (!str.gnu()) {
        str << Tab{ str.tab };
        if constexpr (S != 1) str << '#' << UInt{ v };
        str << "; (2+)";
    } else if constexpr (S != 1) {
        str << Sz<S>{} << Tab{ str.tab } << '#' << Int{ i32(sext<S>(v)) };
    }
}

namespace dasm {

// PACK and UNPK: two data registers or two predecrement operands, then the adjustment.
template <Mode M> void packUnpk(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, const char* name) {
    const u16 adj = u16(cpu.dasmIncRead<2>(addr));
    auto reg = [&str](u16 r) {
        if constexpr (M == MODE_DN) str << Dn{ r };
        else str << Pd<2>{ { .reg = r } };
    };
    str << name << Tab{ str.tab };
    reg(u16(opcode & 7));
    str << Sep{};
    reg(u16(opcode >> 9 & 7));
    str << Sep{} << '#';
    if (str.gnu()) str << Int{ i16(adj) };
    else str << UInt{ adj } << "; (2+)";
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmPackDn(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::packUnpk<M>(*this, str, addr, opcode, "pack");
}
template <Instr I, Mode M, int S> void Ruzar::dasmPackPd(StrWriter& str, u32& addr, u16 opcode) const {
    dasmPackDn<I, M, S>(str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmUnpkDn(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::packUnpk<M>(*this, str, addr, opcode, "unpk");
}
template <Instr I, Mode M, int S> void Ruzar::dasmUnpkPd(StrWriter& str, u32& addr, u16 opcode) const {
    dasmUnpkDn<I, M, S>(str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCallm(StrWriter& str, u32& addr, u16 opcode) const {
    const u16 count = u16(dasmIncRead<2>(addr));
    const auto ea = Op<M, 4>(opcode & 7, addr);
    str << "callm" << Tab{ str.tab } << '#';
    if (str.gnu()) str << Int{ i8(count) };
    else str << UInt{ count & 0xFFu };
    dasm::put(str << Sep{}, ea);
    dasm::models(str, "(2)");
}

template <Instr I, Mode M, int S> void Ruzar::dasmRtm(StrWriter& str, u32&, u16 opcode) const {
    str << "rtm" << Tab{ str.tab } << Rn{ opcode & 15 };
    dasm::models(str, "(2)");
}

} // namespace ruzar
