// Disassembly of the flow and system instructions: undecodable words, branches, DBcc, jumps,
// LINK/UNLK, TRAP, STOP, the operand-less instructions and the SR, CCR and USP moves.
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

// Also the fallback of dasmFGen for commands it cannot place. Since addr is not touched, only the
// opcode word is consumed and the command word after it is not swallowed.
template <Instr I, Mode M, int S> void Ruzar::dasmLineF(StrWriter& str, u32&, u16 opcode) const {
    dasm::dataWord(str, opcode, "; opcode 1111", true);
}

namespace dasm {

// Bcc, BRA and BSR: the target is counted from the word after the opcode.
template <Instr I, int S> void branch(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    // On entry addr is the address of the opcode, and each read moves it on to the last word
    // consumed. The base must therefore be taken before the displacement is read: a word branch at
    // $1000 with displacement $0010 goes to $1012.
    const u32 next = addr + 2;
    u32 disp;
    if constexpr (S == 1) {
        // A byte displacement of $FF announces a long one, which the 68000 does not have.
        if ((opcode & 0xFF) == 0xFF && str.syntax() == MotorolaCompat) {
            dataWord(str, opcode, "; ILLEGAL", false);
            return;
        }
        // The displacement is the opcode's low byte, sign-extended to 32 bits so that the unsigned
        // addition wraps for backward branches. $60FE at $1000 gives $1002 - 2 = $1000, a branch
        // to itself.
        disp = sext<1>(opcode);
    } else if constexpr (S == 2) {
        disp = sext<2>(cpu.dasmIncRead<2>(addr));
    } else {
        disp = cpu.dasmIncRead<4>(addr);
    }
    str << name(I);
    if (str.gnu()) {
        // The GNU syntaxes carry the size as a letter joined to the mnemonic and use one space
        // instead of the tab column. The Motorola path below writes no size letter.
        str << (S == 1 ? 's' : S == 2 ? 'w' : 'l') << ' ' << UInt{ next + disp };
        return;
    }
    str << Tab{ str.tab } << UInt{ next + disp };
    if constexpr (S == 4) str << Av<I, MODE_IP, 4>{};
}

// The mnemonic of the SR and CCR moves: these handlers decide their suffix themselves.
inline void srMove(StrWriter& str) {
    // The suffix depends on the syntax alone: none for MotorolaCompat, a dotted one for Motorola,
    // and a joined "w" for the rest. The tab is written here too, so callers go straight on with
    // their operands.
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

template <Instr I, Mode M, int S> void Ruzar::dasmDbcc(StrWriter& str, u32& addr, u16 opcode) const {
    // This read has to come before addr is used for the target. It leaves addr on the displacement
    // word, which is exactly the base DBcc counts from: at $1000 with $FFFE the target is $1002 -
    // 2 = $1000.
    const u32 disp = sext<2>(dasmIncRead<2>(addr));
    // DBF, whose condition is never true, is the plain counting loop and goes by a different
    // mnemonic in each syntax family.
    if (I == DBF) str << (str.gnu() ? "dbf" : "dbra");
    else str << dasm::name(I);
    str << Tab{ str.tab } << Dn{ opcode & 7 } << Sep{} << UInt{ addr + disp };
}

template <Instr I, Mode M, int S> void Ruzar::dasmJmp(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, "jmp", false);
}
template <Instr I, Mode M, int S> void Ruzar::dasmJsr(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::unary<M, S>(*this, str, addr, opcode, "jsr", false);
}

template <Instr I, Mode M, int S> void Ruzar::dasmRts(StrWriter& str, u32&, u16) const { str << "rts"; }
template <Instr I, Mode M, int S> void Ruzar::dasmRtr(StrWriter& str, u32&, u16) const { str << "rtr"; }
template <Instr I, Mode M, int S> void Ruzar::dasmRte(StrWriter& str, u32&, u16) const { str << "rte"; }
template <Instr I, Mode M, int S> void Ruzar::dasmNop(StrWriter& str, u32&, u16) const { str << "nop"; }
template <Instr I, Mode M, int S> void Ruzar::dasmReset(StrWriter& str, u32&, u16) const { str << "reset"; }
template <Instr I, Mode M, int S> void Ruzar::dasmTrapv(StrWriter& str, u32&, u16) const { str << "trapv"; }

template <Instr I, Mode M, int S> void Ruzar::dasmLink(StrWriter& str, u32& addr, u16 opcode) const {
    // The long form takes its 32-bit displacement as it is; the word form is sign-extended, so
    // $FFF8 becomes -8, a frame of eight bytes.
    const i32 disp = i32(S == 4 ? dasmIncRead<4>(addr) : sext<2>(dasmIncRead<2>(addr)));
    str << "link";
    if (str.gnu()) str << (S == 4 ? 'l' : 'w');
    str << Tab{ str.tab } << An{ opcode & 7 } << Sep{} << '#' << Int{ disp };
    if constexpr (S == 4) str << Av<I, M, S>{};
}

template <Instr I, Mode M, int S> void Ruzar::dasmUnlk(StrWriter& str, u32&, u16 opcode) const {
    str << "unlk" << Tab{ str.tab } << An{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmTrap(StrWriter& str, u32&, u16 opcode) const {
    // The vector number is the low four bits of the opcode, 0 to 15; $4E4F is trap 15.
    str << "trap" << Tab{ str.tab } << '#' << UInt{ opcode & 15u };
}

template <Instr I, Mode M, int S> void Ruzar::dasmStop(StrWriter& str, u32& addr, u16) const {
    // The word to be loaded into SR is shown as a signed number, so one with the trace bit 15 set
    // comes out negative: $A000 is -24576.
    const u32 word = dasmIncRead<2>(addr);
    str << "stop" << Tab{ str.tab } << '#' << Int{ i16(word) };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveSrRg(StrWriter& str, u32&, u16 opcode) const {
    dasm::srMove(str);
    str << Sr{} << Sep{} << Dn{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveSrEa(StrWriter& str, u32& addr, u16 opcode) const {
    // The operand is decoded as a word because SR is 16 bits wide; S is not consulted.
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
    // MOVE to CCR reads a word operand although only its low byte reaches the register. For an
    // immediate word of $1234 the GNU syntaxes therefore show the value $1234 and the others $34.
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
    // The USP moves are always long and have no size field, so the GNU suffix is part of the
    // literal.
    str << (str.gnu() ? "movel" : "move") << Tab{ str.tab } << Usp{} << Sep{} << An{ opcode & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmMoveAnUsp(StrWriter& str, u32&, u16 opcode) const {
    str << (str.gnu() ? "movel" : "move") << Tab{ str.tab } << An{ opcode & 7 } << Sep{} << Usp{};
}

} // namespace ruzar
