// Number printers and the register, list and condition printers of the disassembly writer.
#include "cpu/dasm/StrWriter.h"

namespace ruzar {

namespace {

// Writes the digits of value right to left into a span counted first, in integers only.
void digits(char*& p, u64 value, unsigned radix, bool upper, int minDigits = 1) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Starting at 1 makes zero print as one digit.
    int count = 1;
    for (u64 v = value / radix; v; v /= radix) count++;
    // The extra places become leading zeros, because value has run down to 0 by then: 5 with three
    // digits gives "005".
    if (count < minDigits) count = minDigits;
    for (int i = count - 1; i >= 0; i--) {
        p[i] = set[value % radix];
        value /= radix;
    }
    p += count;
}

void text(char*& p, const char* s) {
    while (*s) *p++ = *s++;
}

// Adding 1 before negating keeps the most negative i64 from overflowing; -5 goes through 4 to 5.
u64 magnitude(i64 v) { return v < 0 ? u64(-(v + 1)) + 1 : u64(v); }

} // namespace

void sprint(char*& p, u64 value, const DasmNumberFormat& fmt) {
    if (fmt.radix == 10) {
        digits(p, value, 10, false);
        return;
    }
    // plainZero turns "$0" into "0"; decimal numbers have returned above and never carry a prefix.
    if (value != 0 || !fmt.plainZero) text(p, fmt.prefix);
    digits(p, value, 16, fmt.upperCase);
}

void sprint_signed(char*& p, i64 value, const DasmNumberFormat& fmt) {
    // The sign goes before the prefix, so -4 becomes "-$4".
    if (value < 0) *p++ = '-';
    sprint(p, magnitude(value), fmt);
}

void sprintd(char*& p, u64 value) { digits(p, value, 10, false); }

void sprintd_signed(char*& p, i64 value) {
    if (value < 0) *p++ = '-';
    digits(p, magnitude(value), 10, false);
}

void StrWriter::setComment(const char* s) {
    std::size_t n = 0;
    // Stops one short of the array to leave room for the NUL, so at most 31 characters are kept.
    while (s[n] && n + 1 < sizeof comment) {
        comment[n] = s[n];
        n++;
    }
    comment[n] = 0;
}

namespace {

// Fixed-width numbers: hexDigits in radix 16 with the prefix, decDigits in radix 10.
void fixed(StrWriter& s, u32 value, int hexDigits, int decDigits) {
    // The digit counts passed in fit the largest value of each width, which keeps columns aligned:
    // the word 0x4E gives "$004e", or "00078" in radix 10.
    const DasmNumberFormat& fmt = s.style.numberFormat;
    if (fmt.radix == 10) {
        digits(s.ptr, value, 10, false, decDigits);
        return;
    }
    if (value != 0 || !fmt.plainZero) text(s.ptr, fmt.prefix);
    digits(s.ptr, value, 16, fmt.upperCase, hexDigits);
}

} // namespace

// The mask drops higher bits that would otherwise widen the field.
StrWriter& StrWriter::operator<<(UInt8 v) { fixed(*this, v.value & 0xFF, 2, 3); return *this; }
StrWriter& StrWriter::operator<<(UInt16 v) { fixed(*this, v.value & 0xFFFF, 4, 5); return *this; }
StrWriter& StrWriter::operator<<(UInt24 v) { fixed(*this, v.value & 0xFFFFFF, 6, 8); return *this; }
StrWriter& StrWriter::operator<<(UInt32 v) { fixed(*this, v.value, 8, 10); return *this; }

// One space is always written, so a mnemonic that already reaches the column still stands apart
// from its operands. The GNU syntaxes stop there; the others pad to the column counted from base.
StrWriter& StrWriter::operator<<(Tab t) {
    *ptr++ = ' ';
    if (gnu()) return *this;
    while (ptr < base + t.column) *ptr++ = ' ';
    return *this;
}

// ptr stays on the NUL, so a caller may go on writing after Finish, as the word dumps do.
StrWriter& StrWriter::operator<<(Finish) {
    char* p = ptr;
    text(p, comment);
    *p = 0;
    return *this;
}

StrWriter& StrWriter::reg(const char* upper, const char* lower) {
    switch (style.syntax) {
        case MotorolaMit: return *this << '%' << upper;
        case Gnu: return *this << lower;
        case GnuMit: return *this << '%' << lower;
        default: return *this << upper;
    }
}

// n must be 0 to 7, since a single character is written for it.
StrWriter& StrWriter::operator<<(Dn r) { return reg("D", "d") << char('0' + r.n); }

StrWriter& StrWriter::operator<<(An r) {
    // GNU names the stack pointer, and its MIT form the frame pointer A6 too.
    if (style.syntax == Gnu && r.n == 7) return *this << "sp";
    if (style.syntax == GnuMit && r.n >= 6) return *this << (r.n == 7 ? "%sp" : "%fp");
    return reg("A", "a") << char('0' + r.n);
}

StrWriter& StrWriter::operator<<(Cn c) {
    static const char* const kLow[8] = { "SFC", "DFC", "CACR", "TC", "ITT0", "ITT1", "DTT0", "DTT1" };
    static const char* const kHigh[8] = { "USP", "VBR", "CAAR", "MSP", "ISP", "MMUSR", "URP", "SRP" };
    static const char* const kLowL[8] = { "sfc", "dfc", "cacr", "tc", "itt0", "itt1", "dtt0", "dtt1" };
    static const char* const kHighL[8] = { "usp", "vbr", "caar", "msp", "isp", "mmusr", "urp", "srp" };
    // Only 0x000 to 0x007 and 0x800 to 0x807 pass; 0x801, for example, takes entry 1 of the high
    // table, VBR. For the rest, two syntaxes write a word and the others the raw number.
    if (c.field & 0xF7F8) {
        if (style.syntax == Motorola || style.syntax == MotorolaMit) return *this << "INVALID";
        sprint(ptr, c.field & 0xFFFF, style.numberFormat);
        return *this;
    }
    const int i = c.field & 7;
    const bool high = c.field & 0x800;
    return reg(high ? kHigh[i] : kLow[i], high ? kHighL[i] : kLowL[i]);
}

StrWriter& StrWriter::operator<<(Fp r) { return reg("FP", "fp") << char('0' + r.n); }

StrWriter& StrWriter::operator<<(Fc f) {
    const u16 v = f.field & 0x1F;
    // The upper two bits of the field choose the form, so 0x0B is D3 and 0x13 is the immediate 3.
    switch (v >> 3) {
        case 0:
            if (v == 0) return *this << Sfc{};
            if (v == 1) return *this << Dfc{};
            *this << '#';
            // Values 2 to 7 name no source, and isValidExtMMU refuses them; here they are shown as
            // plain numbers.
            sprint(ptr, v, style.numberFormat);
            return *this;
        case 1: return *this << Dn{ v & 7 };
        case 2:
            *this << '#';
            sprint(ptr, v & 7, style.numberFormat);
            return *this;
        default:
            *this << '#';
            // Four bits are kept here against three above: 0x1D gives 13.
            sprint(ptr, v & 15, style.numberFormat);
            return *this;
    }
}

namespace {

// Runs of set bits from bit 0 up, each "first" or "first-last", joined by '/'.
template <typename Put> void runs(StrWriter& s, unsigned mask, int bits, Put put) {
    bool first = true;
    // i jumps from run to run: mask 0x87 puts 0 and 2, then 7, which reads "D0-D2/D7" for data
    // registers.
    for (int i = 0; i < bits;) {
        if (!(mask >> i & 1)) { i++; continue; }
        int j = i;
        while (j + 1 < bits && (mask >> (j + 1) & 1)) j++;
        if (!first) s << '/';
        first = false;
        put(i);
        // A run of one register is written without a range.
        if (j > i) { s << '-'; put(j); }
        i = j + 1;
    }
}

} // namespace

StrWriter& StrWriter::operator<<(RegList l) {
    // All 16 bits form one sequence, so a run may cross from data to address registers: 0x0180
    // gives "D7-A0".
    runs(*this, l.mask, 16, [this](int n) { *this << Rn{ n }; });
    return *this;
}

StrWriter& StrWriter::operator<<(RegRegList l) {
    if (gnu()) return l.mask ? *this << RegList{ l.mask } : *this << "#0";
    // Splitting the mask ends a run at D7, so 0x0180 gives "D7/A0" in the Motorola syntaxes.
    const unsigned data = l.mask & 0xFF, addr = l.mask >> 8;
    runs(*this, data, 8, [this](int n) { *this << Dn{ n }; });
    // The slash is needed only when both halves have registers, as runs joins only within its own
    // half.
    if (data && addr) *this << '/';
    runs(*this, addr, 8, [this](int n) { *this << An{ n }; });
    return *this;
}

StrWriter& StrWriter::operator<<(FRegList l) {
    runs(*this, l.mask, 8, [this](int n) { *this << Fp{ n }; });
    return *this;
}

StrWriter& StrWriter::operator<<(Fctrl f) {
    static const char* const kNames[3] = { "fpiar", "fpsr", "fpcr" };
    // An empty set leaves no text in plain Gnu syntax and "{}" in the other four.
    if (!(f.set & 7)) return style.syntax == Gnu ? *this : *this << "{}";
    bool first = true;
    // Bit 0 is written first, so a set of 5 gives "fpiar/fpcr".
    for (int i = 0; i < 3; i++) {
        if (!(f.set >> i & 1)) continue;
        if (!first) *this << '/';
        first = false;
        if (mit()) *this << '%';
        *this << kNames[i];
    }
    return *this;
}

StrWriter& StrWriter::operator<<(Scale s) {
    // Factor 1 is left unwritten; fields 1 to 3 give 2, 4 and 8.
    if (s.field == 0) return *this;
    return *this << (mit() ? ':' : '*') << char('0' + (1 << (s.field & 3)));
}

StrWriter& StrWriter::operator<<(Cc c) {
    static const char* const kNames[16] = { "t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                            "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le" };
    // A condition out of range writes nothing here, unlike Cpcc and Pcc, which write '?'.
    return c.cond >= 0 && c.cond < 16 ? *this << kNames[c.cond] : *this;
}

namespace {
// The position is the predicate number, so the order must not change; Cpcc and Fcc both index this
// table.
const char* const kPredicates[32] = {
    "f", "eq", "ogt", "oge", "olt", "ole", "ogl", "or", "un", "ueq", "ugt", "uge", "ult", "ule",
    "ne", "t", "sf", "seq", "gt", "ge", "lt", "le", "gl", "gle", "ngle", "ngl", "nle", "nlt",
    "nge", "ngt", "sne", "st" };
} // namespace

StrWriter& StrWriter::operator<<(Cpcc c) {
    return c.cond >= 0 && c.cond < 32 ? *this << kPredicates[c.cond] : *this << '?';
}

// The mask keeps the index inside the table, so a cond of 33 reads as 1, "eq".
StrWriter& StrWriter::operator<<(Fcc c) { return *this << kPredicates[c.cond & 31]; }

StrWriter& StrWriter::operator<<(Pcc c) {
    static const char* const kNames[16] = { "bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                            "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc" };
    return c.cond >= 0 && c.cond < 16 ? *this << kNames[c.cond] : *this << '?';
}

StrWriter& StrWriter::operator<<(Ffmt f) {
    if (!gnu()) *this << '.';
    // The format code indexes the letters directly: 0 is 'l', 6 is 'b', and 7 falls to '?'.
    return *this << (f.code >= 0 && f.code < 7 ? "lsxpwdb"[f.code] : '?');
}

} // namespace ruzar
