// The disassembler's line writer: styles, number formats and the operand wrappers that select
// how a value is spelled. Handlers write mnemonic letters and hand typed values to the writer.
#pragma once

#include "cpu/RuzarTypes.h"

namespace ruzar {

// Assembler syntaxes of the disassembly text.
enum Syntax : int {
    Motorola = 0,       // "D0", "(d,An)", ", ", ".l"
    MotorolaMit = 1,    // "%D0", "%A0@(d)"
    Gnu = 2,            // "d0", "d(a0)", ",", "sp"
    GnuMit = 3,         // "%d0", "%a0@(d)", "%fp", "%sp"
    MotorolaCompat = 4  // Motorola with the program's own exceptions
};

// Letter case applied to the finished line.
enum LetterCase : int { MixedCase = 0, LowerCase = 1, UpperCase = 2 };

struct DasmNumberFormat {
    const char* prefix = "$";   // before hexadecimal numbers; never null
    u8 radix = 16;              // 10 or 16
    bool upperCase = false;     // hexadecimal letters A-F
    bool plainZero = false;     // a zero without the prefix
};

struct DasmStyle {
    Syntax syntax = Motorola;
    LetterCase letterCase = MixedCase;
    DasmNumberFormat numberFormat;
    int tab = 8;
};

// The longest prefix setNumberFormat accepts; it bounds every number and so every line.
constexpr int kDasmMaxPrefix = 4;
// Every buffer handed to the disassembler holds at least this many bytes (NUL included).
constexpr int kDasmLineMax = 128;

// Free number printers: write at p and advance it.
void sprint(char*& p, u64 value, const DasmNumberFormat& fmt);
void sprint_signed(char*& p, i64 value, const DasmNumberFormat& fmt);
void sprintd(char*& p, u64 value);
void sprintd_signed(char*& p, i64 value);

// Value wrappers that select an output operation.
struct Int { i32 value; };
struct UInt { u32 value; };
struct UInt8 { u32 value; };
struct UInt16 { u32 value; };
struct UInt24 { u32 value; };
struct UInt32 { u32 value; };
struct Imd { u32 value; };
struct Tab { int column; };
struct Sep {};
struct Finish {};

// Register, list and condition wrappers.
struct Dn { int n; };
struct An { int n; };
struct Rn { int n; };
struct Ccr {};
struct Sr {};
struct Usp {};
struct Pc {};
struct Zpc {};
struct Sfc {};
struct Dfc {};
struct Cn { u16 field; };
struct Fp { int n; };
struct Fc { u16 field; };
struct RegList { u16 mask; };
struct RegRegList { u16 mask; };
struct FRegList { u8 mask; };
struct Fctrl { u8 set; };
struct Scale { int field; };
struct Cc { int cond; };
struct Cpcc { int cond; };
struct Fcc { int cond; };
struct Pcc { int cond; };
template <int S> struct Sz {};
struct Ffmt { int code; };

// One line of disassembly, made on the stack by the entry point; it never checks the end of
// the caller's buffer, which is sized from kDasmLineMax.
struct StrWriter {
    char comment[32];
    char* base;
    char* ptr;
    const DasmStyle& style;
    int tab;

    Syntax syntax() const { return style.syntax; }
    bool mit() const { return style.syntax == MotorolaMit || style.syntax == GnuMit; }
    bool gnu() const { return style.syntax == Gnu || style.syntax == GnuMit; }
    // Replaces the comment, cut to its buffer.
    void setComment(const char* text);

    StrWriter& operator<<(char c) { *ptr++ = c; return *this; }
    StrWriter& operator<<(const char* s) {
        while (*s) *ptr++ = *s++;
        return *this;
    }
    StrWriter& operator<<(int v) { sprintd_signed(ptr, v); return *this; }
    StrWriter& operator<<(unsigned v) { sprintd(ptr, v); return *this; }
    StrWriter& operator<<(Int v) { sprint_signed(ptr, v.value, style.numberFormat); return *this; }
    StrWriter& operator<<(UInt v) { sprint(ptr, v.value, style.numberFormat); return *this; }
    StrWriter& operator<<(UInt8 v);
    StrWriter& operator<<(UInt16 v);
    StrWriter& operator<<(UInt24 v);
    StrWriter& operator<<(UInt32 v);
    StrWriter& operator<<(Imd v) { *ptr++ = '#'; sprintd(ptr, v.value); return *this; }
    StrWriter& operator<<(Tab t);
    StrWriter& operator<<(Sep) { return gnu() ? *this << ',' : *this << ", "; }
    StrWriter& operator<<(Finish);

    StrWriter& operator<<(Dn r);
    StrWriter& operator<<(An r);
    StrWriter& operator<<(Rn r) { return r.n < 8 ? *this << Dn{ r.n } : *this << An{ r.n - 8 }; }
    StrWriter& operator<<(Ccr) { return reg("CCR", "ccr"); }
    StrWriter& operator<<(Sr) { return reg("SR", "sr"); }
    StrWriter& operator<<(Usp) { return reg("USP", "usp"); }
    StrWriter& operator<<(Pc) { return reg("PC", "pc"); }
    StrWriter& operator<<(Zpc) { return reg("ZPC", "zpc"); }
    StrWriter& operator<<(Sfc) { return reg("SFC", "sfc"); }
    StrWriter& operator<<(Dfc) { return reg("DFC", "dfc"); }
    StrWriter& operator<<(Cn c);
    StrWriter& operator<<(Fp r);
    StrWriter& operator<<(Fc f);
    StrWriter& operator<<(RegList l);
    StrWriter& operator<<(RegRegList l);
    StrWriter& operator<<(FRegList l);
    StrWriter& operator<<(Fctrl f);
    StrWriter& operator<<(Scale s);
    StrWriter& operator<<(Cc c);
    StrWriter& operator<<(Cpcc c);
    StrWriter& operator<<(Fcc c);
    StrWriter& operator<<(Pcc c);
    template <int S> StrWriter& operator<<(Sz<S>) {
        if (style.syntax == Motorola || style.syntax == MotorolaCompat) *ptr++ = '.';
        *ptr++ = S == 1 ? 'b' : S == 2 ? 'w' : 'l';
        return *this;
    }
    StrWriter& operator<<(Ffmt f);

private:
    // A named register: upper case in the Motorola syntaxes, '%' in the MIT ones.
    StrWriter& reg(const char* upper, const char* lower);
};

} // namespace ruzar
