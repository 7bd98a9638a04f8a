// Effective-address operands of the disassembler: the record that Ruzar::Op fills with the
// mode's extension words, and the printers that spell it in the writer's syntax.
#pragma once

#include "cpu/dasm/StrWriter.h"

namespace ruzar {

template <Mode M, int S> struct Ea {
    u32 pc = 0;     // address of the word before the operand's first extension word
    u16 reg = 0;    // register field of the opcode
    u8 dw = 0;      // full-format base displacement: 0 none, 1 word, 2 long
    u8 ow = 0;      // full-format outer displacement: 0 none, 1 word, 2 long
    u32 ext1 = 0;   // displacement, address, immediate or index word
    u32 ext2 = 0;   // base displacement (sign-extended)
    u32 ext3 = 0;   // outer displacement (sign-extended)
};

template <int S> struct Ai { Ea<MODE_AI, S> ea; };
template <int S> struct Pi { Ea<MODE_PI, S> ea; };
template <int S> struct Pd { Ea<MODE_PD, S> ea; };
template <int S> struct Di { Ea<MODE_DI, S> ea; };
template <Mode M, int S> struct Ix { Ea<M, S> ea; };
template <int S> struct Aw { Ea<MODE_AW, S> ea; };
template <int S> struct Al { Ea<MODE_AL, S> ea; };
template <int S> struct DiPc { Ea<MODE_DIPC, S> ea; };
template <int S> struct Im { Ea<MODE_IM, S> ea; };

// The indexed operand, brief or full format; pcBase for d8(PC,Xn).
void printIndexed(StrWriter& s, bool pcBase, u16 reg, u32 ext, u32 bd, u32 od);
// The d16(PC) operand; in the Motorola syntaxes the target goes into the comment.
void printPcRelative(StrWriter& s, u32 pc, u16 disp);
// '#' and the immediate of the size: unsigned in the Motorola syntaxes, signed in the GNU ones.
void printImmediate(StrWriter& s, u32 value, int size);
// An absolute address with its size letter (".w"/"w" or ".l"/"l").
void printAbsolute(StrWriter& s, u32 value, char size);
// d16(An).
void printDisplaced(StrWriter& s, u16 reg, u16 disp);
// (An), (An)+ or -(An): post is "" , "+" or "-" in the MIT forms.
void printIndirect(StrWriter& s, u16 reg, const char* before, const char* after, const char* mit);

template <int S> StrWriter& operator<<(StrWriter& s, Ai<S> o) {
    printIndirect(s, o.ea.reg, "(", ")", "@");
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Pi<S> o) {
    printIndirect(s, o.ea.reg, "(", ")+", "@+");
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Pd<S> o) {
    printIndirect(s, o.ea.reg, "-(", ")", "@-");
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Di<S> o) {
    printDisplaced(s, o.ea.reg, u16(o.ea.ext1));
    return s;
}
template <Mode M, int S> StrWriter& operator<<(StrWriter& s, Ix<M, S> o) {
    printIndexed(s, M == MODE_IXPC, o.ea.reg, o.ea.ext1, o.ea.ext2, o.ea.ext3);
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Aw<S> o) {
    printAbsolute(s, o.ea.ext1 & 0xFFFF, 'w');
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Al<S> o) {
    printAbsolute(s, o.ea.ext1, 'l');
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, DiPc<S> o) {
    printPcRelative(s, o.ea.pc, u16(o.ea.ext1));
    return s;
}
template <int S> StrWriter& operator<<(StrWriter& s, Im<S> o) {
    printImmediate(s, o.ea.ext1, S);
    return s;
}

// Writes an operand of mode M through the printer of its mode.
template <Mode M, int S> StrWriter& putEa(StrWriter& s, const Ea<M, S>& ea) {
    if constexpr (M == MODE_DN) return s << Dn{ ea.reg };
    else if constexpr (M == MODE_AN) return s << An{ ea.reg };
    else if constexpr (M == MODE_AI) return s << Ai<S>{ ea };
    else if constexpr (M == MODE_PI) return s << Pi<S>{ ea };
    else if constexpr (M == MODE_PD) return s << Pd<S>{ ea };
    else if constexpr (M == MODE_DI) return s << Di<S>{ ea };
    else if constexpr (M == MODE_IX || M == MODE_IXPC) return s << Ix<M, S>{ ea };
    else if constexpr (M == MODE_AW) return s << Aw<S>{ ea };
    else if constexpr (M == MODE_AL) return s << Al<S>{ ea };
    else if constexpr (M == MODE_DIPC) return s << DiPc<S>{ ea };
    else if constexpr (M == MODE_IM) return s << Im<S>{ ea };
    else return s;
}

} // namespace ruzar
