// Disassembly of the flow and system instructions: undecodable words, branches and the SR,
// CCR and USP moves.
// Included by the handler files that instantiate them.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

template <Instr I, Mode M, int S> void Ruzar::dasmIllegal(StrWriter& str, u32&, u16 opcode) const {
    dasm::dataWord(str, opcode, "; ILLEGAL", str.syntax() != MotorolaCompat);
}

template <Instr I, Mode M, int S> void Ruzar::dasmLineA(StrWriter& str, u32&, u16 opcode) const {
    dasm::dataWord(str, opcode, "; opcode 1010", true);
}

template <Instr I, Mode M, int S> void Ruzar::dasmLineF(StrWriter& str, u32&, u16 opcode) const {
    dasm::dataWord(str, opcode, "; opcode 1111", true);
}

namespace dasm {

// Bcc, BRA and BSR: the target is counted from the word after the opcode.
template <Instr I, int S> void branch(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    const u32 next = addr + 2;
    u32 disp;
    if constexpr (S == 1) {
        // A byte displacement of $FF announces a long one, which the 68000 does not have.
        if ((opcode & 0xFF) == 0xFF && str.syntax() == MotorolaCompat) {
            dataWord(str, opcode, "; ILLEGAL", false);
            return;
        }
        disp = sext<1>(opcode);
    } else if constexpr (S == 2) {
        disp = sext<2>(cpu.dasmIncRead<2>(addr));
    } else {
        disp = cpu.dasmIncRead<4>(addr);
    }
    str << name(I);
    if (str.gnu()) {
        str << (S == 1 ? 's' : S == 2 ? 'w' : 'l') << ' ' << UInt{ next + disp };
        return;
    }
    str << Tab{ str.tab } << UInt{ next + disp };
    if constexpr (S == 4) str << Av<I, MODE_IP, 4>{};
}

// The mnemonic of the SR and CCR moves: these handlers decide their suffix themselves.
inline void srMove(StrWriter& str) {
    switch (str.syntax()) {
        case MotorolaCompat: str << "move"; break;
        case Motorola: str << "move.w"; break;
        default: str << "movew"; break;
    }
    str << Tab{ str.tab };
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmBcc(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::branch<I, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmBra(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::branch<I, S>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmBsr(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::branch<I, S>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveSrRg(StrWriter& str, u32&, u16 opcode) const {
    dasm::srMove(str);
    str << Sr{} << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveSrEa(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::srMove(str);
    putEa(str << Sr{} << Sep{}, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveToSr(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::srMove(str);
    putEa(str, ea) << Sep{} << Sr{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveToCcr(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::srMove(str);
    if constexpr (M == MODE_IM) {
        // The Motorola syntaxes show the byte that reaches the CCR, the GNU ones the word.
        if (str.gnu()) str << '#' << Int{ i16(ea.ext1) };
        else str << '#' << UInt{ ea.ext1 & 0xFF };
    } else {
        putEa(str, ea);
    }
    str << Sep{} << Ccr{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveUspAn(StrWriter& str, u32&, u16 opcode) const {
    str << (str.gnu() ? "movel" : "move") << Tab{ str.tab } << Usp{} << Sep{} << An{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveAnUsp(StrWriter& str, u32&, u16 opcode) const {
    str << (str.gnu() ? "movel" : "move") << Tab{ str.tab } << An{ opcode & 7 } << Sep{} << Usp{};
}

} // namespace ruzar
