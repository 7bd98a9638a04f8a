// Printers of the effective-address operands in the five syntaxes.
#include "cpu/dasm/Operands.h"

namespace ruzar {

// Spells effective addresses into a StrWriter from values already decoded, so nothing here reads
// memory. Simple modes take one call each. printIndexed wraps the index word in IndexParts and
// sends it to brief, or to one of three full-format printers chosen by syntax. Besides the written
// text, the only effect is the comment that printPcRelative leaves in the writer, which appears
// when the line is finished.
void printIndirect(StrWriter& s, u16 reg, const char* before, const char* after, const char* mit) {
    if (s.mit()) s << An{ reg } << mit;
    else s << before << An{ reg } << after;
}

void printDisplaced(StrWriter& s, u16 reg, u16 disp) {
    // The word is signed: 0xFFFC is -4, giving "(-$4,A0)" in Motorola and "-$4(a0)" in Gnu syntax
    // with the default prefix.
    const Int d{ i16(disp) };
    if (s.mit()) s << An{ reg } << "@(" << d << ')';
    else if (s.syntax() == Gnu) s << d << '(' << An{ reg } << ')';
    else s << '(' << d << ',' << An{ reg } << ')';
}

void printAbsolute(StrWriter& s, u32 value, char size) {
    s << UInt{ value };
    // The two GNU syntaxes add no size letter, so short and long addresses look alike there.
    if (s.syntax() == Motorola || s.syntax() == MotorolaCompat) s << '.' << size;
    else if (s.syntax() == MotorolaMit) s << size;
}

void printPcRelative(StrWriter& s, u32 pc, u16 disp) {
    // The displacement counts from its own word, 2 past pc: with pc 0x1000, 0x0010 gives 0x1012
    // and 0xFFFE gives 0x1000.
    const u32 target = pc + 2 + u32(i32(i16(disp)));
    switch (s.syntax()) {
        case Motorola:
        case MotorolaCompat: {
            s << '(' << Int{ i16(disp) } << ",PC)";
            // Large enough for the longest case, since sprint does not check: 3 characters, a
            // prefix of 4, 8 digits, the bracket and the NUL.
            char text[32] = "; (";
            char* p = text + 3;
            sprint(p, target, s.style.numberFormat);
            *p++ = ')';
            *p = 0;
            s.setComment(text);
            break;
        }
        case Gnu: s << UInt{ target } << "(pc)"; break;
        case MotorolaMit: s << "%PC@(" << UInt{ target } << ')'; break;
        case GnuMit: s << "%pc@(" << UInt{ target } << ')'; break;
    }
}

void printImmediate(StrWriter& s, u32 value, int size) {
    s << '#';
    // Cut to the operand size first: a byte 0xFF becomes 255 in the Motorola syntaxes and -1 in
    // the GNU ones.
    const u32 v = size == 1 ? value & 0xFF : size == 2 ? value & 0xFFFF : value;
    if (s.gnu()) s << Int{ i32(size == 1 ? sext<1>(v) : size == 2 ? sext<2>(v) : v) };
    else s << UInt{ v };
}

namespace {

// A view of one index word together with the writer it prints to; it lives only for the duration
// of a printIndexed call.
struct IndexParts {
    StrWriter& s;
    bool pcBase;
    u16 reg;
    u32 ext;

    // Base and index suppress exist only in the full format; bit 7 of a brief word is d8's.
    bool bs() const { return (ext & 0x180) == 0x180; }
    bool is() const { return (ext & 0x140) == 0x140; }
    void index() const {
        // Register numbers 8 to 15 are address registers. For example, 0x0C00 gives D0, long,
        // scale field 2, so "D0.l*4" in Motorola syntax.
        s << Rn{ int(ext >> 12 & 15) } << (s.mit() ? ':' : '.') << ((ext & 0x800) ? 'l' : 'w')
          << Scale{ int(ext >> 9 & 3) };
    }
    // The base register, or ZPC for a suppressed PC; false when nothing is written.
    bool base(bool zpc) const {
        if (!bs()) {
            if (pcBase) s << Pc{};
            else s << An{ reg };
            return true;
        }
        if (pcBase && zpc) {
            s << Zpc{};
            return true;
        }
        return false;
    }
};

void brief(const IndexParts& x) {
    StrWriter& s = x.s;
    const Int d{ i8(x.ext) };
    if (s.mit()) {
        // Bit 8 is clear in a brief word, so bs() is false and the base is always written.
        x.base(false);
        s << "@(" << d << ',';
        x.index();
        s << ')';
        return;
    }
    s << '(';
    // MotorolaCompat drops a zero displacement: "(A0,D0.w)" instead of "($0,A0,D0.w)".
    if (s.syntax() != MotorolaCompat || i8(x.ext) != 0) s << d << ',';
    x.base(false);
    s << ',';
    x.index();
    s << ')';
}

// Motorola and GNU forms of the full format: parts joined by Sep, bd and od always written.
void fullMotorola(const IndexParts& x, i32 bd, i32 od) {
    StrWriter& s = x.s;
    const int iis = x.ext & 7;
    const bool memory = iis != 0;
    s << (memory ? "([" : "(") << Int{ bd };
    auto sepBase = [&] {
        // A suppressed address register vanishes along with its separator, while a suppressed PC
        // still appears as ZPC.
        if (x.bs() && !x.pcBase) return;
        s << Sep{};
        x.base(true);
    };
    sepBase();
    const bool post = iis >= 4;
    // With bd $10 and od $4, iis 2 gives "([$10,A0,D0.w],$4)" and iis 6 gives
    // "([$10,A0],D0.w,$4)".
    if (!post && !x.is()) { s << Sep{}; x.index(); }
    if (memory) {
        s << ']';
        if (post && !x.is()) { s << Sep{}; x.index(); }
        s << Sep{} << Int{ od };
    }
    s << ')';
}

void fullMit(const IndexParts& x, i32 bd, i32 od) {
    StrWriter& s = x.s;
    const int iis = x.ext & 7;
    auto indexPart = [&] {
        if (x.is()) return;
        s << ',';
        if (s.syntax() == MotorolaMit) s << ' ';
        x.index();
    };
    x.base(true);
    s << "@(" << Int{ bd };
    // Postindexed: the index belongs to the second bracket, as in "%a0@($10)@($4,%d0:w)";
    // preindexed it stays in the first.
    if (iis >= 4) {
        s << ")@(" << Int{ od };
        indexPart();
        s << ')';
        return;
    }
    indexPart();
    s << ')';
    if (iis != 0) s << "@(" << Int{ od } << ')';
}

void fullCompat(const IndexParts& x, i32 bd, i32 od) {
    StrWriter& s = x.s;
    const int iis = x.ext & 7;
    if (x.bs() && x.is() && !(x.ext & 0x20) && ((iis & 4) || !(iis & 2))) {
        s << '0';
        return;
    }
    bool any = false;
    // Any part can be missing, so the comma depends on whether something was written before it.
    auto item = [&](auto put) {
        if (any) s << ',';
        any = true;
        put();
    };
    auto bdItem = [&] { if (bd) item([&] { s << Int{ bd }; }); };
    auto baseItem = [&] { if (!x.bs()) item([&] { x.base(false); }); };
    auto indexItem = [&] { if (!x.is()) item([&] { x.index(); }); };
    // Value 4 is grouped with 0 here and gets no square brackets.
    if (iis == 0 || iis == 4) {
        s << '(';
        bdItem(); baseItem(); indexItem();
        if (od) item([&] { s << Int{ od }; });
        s << ')';
        return;
    }
    s << "([";
    bdItem(); baseItem();
    if (iis <= 3) indexItem();
    s << ']';
    // The closing bracket always comes before this, so the comma needs no check through item.
    if (iis >= 5 && !x.is()) { s << ','; x.index(); }
    if (od) s << ',' << Int{ od };
    s << ')';
}

} // namespace

void printIndexed(StrWriter& s, bool pcBase, u16 reg, u32 ext, u32 bd, u32 od) {
    const IndexParts x{ s, pcBase, reg, ext };
    // Bit 8 tells the full format from the brief one; bd and od are not used for a brief word.
    if (!(ext & 0x100)) {
        brief(x);
        return;
    }
    switch (s.syntax()) {
        case MotorolaCompat: fullCompat(x, i32(bd), i32(od)); break;
        case MotorolaMit:
        case GnuMit: fullMit(x, i32(bd), i32(od)); break;
        default: fullMotorola(x, i32(bd), i32(od)); break;
    }
}

} // namespace ruzar
