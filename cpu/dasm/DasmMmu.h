// Disassembly of the 68040 cache and block moves (CINV, CPUSH, MOVE16), the MMU instructions
// of the 68030 (PFLUSH, PFLUSHA, PLOAD, PMOVE, PTEST behind one dispatcher) and of the 68040,
// and the coprocessor interface of the 68020 and 68030. Included by the file that builds their
// table entries.
#pragma once

#include "cpu/dasm/DasmExt.h"

namespace ruzar {

//
// 68040 cache and block moves
//

namespace dasm {

// CINV and CPUSH: scope letter, cache and, for a line or a page, the address register.
inline void cacheLine(StrWriter& str, u16 opcode, const char* name) {
    static const char* const kCaches[4] = { "nc", "dc", "ic", "bc" };
    // Bits 4-3 give the scope: 1 is a line, 2 a page and 3 the whole cache. Scope 0 encodes no
    // instruction and is shown as data.
    const int scope = opcode >> 3 & 3;
    if (scope == 0) {
        dataWord(str, opcode, "; ILLEGAL", str.syntax() != MotorolaCompat);
        return;
    }
    // The blank at index 0 of the string keeps the letters aligned with the scope numbers; scope 0
    // has already returned. Opcode 0xF449 has scope 1, cache 1 and register 1, which gives cinvl
    // on dc through a1.
    str << name << " lpa"[scope] << Tab{ str.tab } << kCaches[opcode >> 6 & 3];
    if (scope != 3) str << Sep{} << Ai<4>{ { .reg = u16(opcode & 7) } };
    models(str, "(4)");
}

// The absolute MOVE16 forms: the register operand and the address long in the given order.
template <bool RegFirst, typename R> void move16(const Ruzar& cpu, StrWriter& str, u32& addr, R reg) {
    // The address long follows the opcode in both directions, so it is read the same way and
    // RegFirst affects just the printed order.
    const u32 address = cpu.dasmIncRead<4>(addr);
    str << "move16" << Tab{ str.tab };
    if (RegFirst) str << reg << Sep{} << UInt{ address };
    else str << UInt{ address } << Sep{} << reg;
    models(str, "(4)");
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmCinv(StrWriter& str, u32&, u16 opcode) const {
    dasm::cacheLine(str, opcode, "cinv");
}
template <Instr I, Mode M, int S> void Ruzar::dasmCpush(StrWriter& str, u32&, u16 opcode) const {
    dasm::cacheLine(str, opcode, "cpush");
}

template <Instr I, Mode M, int S> void Ruzar::dasmMove16PiAl(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move16<true>(*this, str, addr, Pi<4>{ { .reg = u16(opcode & 7) } });
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove16AlPi(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move16<false>(*this, str, addr, Pi<4>{ { .reg = u16(opcode & 7) } });
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove16AiAl(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move16<true>(*this, str, addr, Ai<4>{ { .reg = u16(opcode & 7) } });
}
template <Instr I, Mode M, int S> void Ruzar::dasmMove16AlAi(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::move16<false>(*this, str, addr, Ai<4>{ { .reg = u16(opcode & 7) } });
}

template <Instr I, Mode M, int S> void Ruzar::dasmMove16PiPi(StrWriter& str, u32& addr, u16 opcode) const {
    // The position is kept so that a rejected extension word can be handed back.
    const u32 start = addr;
    const u16 ext = u16(dasmIncRead<2>(addr));
    // A valid word has bit 15 set and bits 11-0 clear, with the second register in bits 14-12. For
    // example, 0xB000 passes and names register 3, while 0xB001 is refused.
    if ((ext & 0x8FFF) != 0x8000) {
        // Stepping back leaves the second word unconsumed, so that only the opcode is shown as
        // data here.
        addr = start;
        dasm::dataWord(str, opcode, "; ILLEGAL", str.syntax() != MotorolaCompat);
        return;
    }
    str << "move16" << Tab{ str.tab } << Pi<4>{ { .reg = u16(opcode & 7) } } << Sep{}
        << Pi<4>{ { .reg = u16(ext >> 12 & 7) } };
    dasm::models(str, "(4)");
}

//
// 68030 MMU
//

template <Instr I, Mode M, int S> void Ruzar::dasmPGen(StrWriter& str, u32& addr, u16 opcode) const {
    // This is a peek: addr still stands at the opcode, and the chosen handler reads the same
    // extension word again through mmuWord, which advances addr.
    const u16 ext = read16Dasm(addr + 2);
    // The order of the tests matters because the PFLUSH pattern also covers words of the two
    // before it. 0x2010 matches PLOAD and PFLUSH, and 0x2400 matches PFLUSHA and PFLUSH, so the
    // narrower patterns must be tried first. PMOVE takes formats 0 and 2 with a clear low byte,
    // and from format 3 the words 0x6000 and 0x6200.
    if ((ext & 0xFDE0) == 0x2000) dasmPLoad<PLOAD, M, 4>(str, addr, opcode);
    else if ((ext & 0xFE00) == 0x2400) dasmPFlusha<PFLUSHA, M, 4>(str, addr, opcode);
    else if ((ext & 0xE200) == 0x2000) dasmPFlush<PFLUSH, M, 4>(str, addr, opcode);
    else if ((ext & 0xE000) == 0x8000) dasmPTest<PTEST, M, 4>(str, addr, opcode);
    else if ((ext & 0xA0FF) == 0 || (ext & 0xFDFF) == 0x6000) dasmPMove<PMOVE, M, 0>(str, addr, opcode);
    else dasm::dataWord(str, opcode, "; ILLEGAL", str.syntax() != MotorolaCompat);
}

namespace dasm {

// The MMU handlers' start: the extension word, refused in the GNU syntaxes when invalid.
template <Instr I, Mode M> bool mmuWord(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, u16& ext) {
    // The predicate passed on reports an invalid word, hence the negation. When the result is
    // false the calling handler returns at once and adds nothing to the line.
    return extensionWord(cpu, str, addr, opcode, ext,
                         [&](u16 w) { return !cpu.isValidExtMMU(I, M, opcode, w); });
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmPLoad(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::mmuWord<I, M>(*this, str, addr, opcode, ext)) return;
    // The operand is decoded after mmuWord because its own extension words follow the MMU word.
    const auto ea = Op<M, 4>(opcode & 7, addr);
    // Bit 9 selects the read or write form: 0x2210 gives ploadr and 0x2010 ploadw.
    str << "pload" << ((ext & 0x200) ? 'r' : 'w') << Tab{ str.tab } << Fc{ ext } << Sep{};
    dasm::put(str, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmPTest(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::mmuWord<I, M>(*this, str, addr, opcode, ext)) return;
    str << "ptest" << ((ext & 0x200) ? 'r' : 'w') << Tab{ str.tab } << Fc{ ext } << Sep{};
    dasm::operand<M, 2>(*this, str, addr, opcode);
    // Bits 12-10 are the search level. Bit 8 asks for an address register as a further operand,
    // named by bits 7-5: extension word 0x9F30 gives ptestr with level 7 and register a1.
    str << Sep{} << int(ext >> 10 & 7);
    if (ext & 0x100) str << Sep{} << An{ ext >> 5 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmPMove(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::mmuWord<I, M>(*this, str, addr, opcode, ext)) return;
    static const char* const kFormat0[8] = { "", "", "tt0", "tt1", "", "", "", "" };
    static const char* const kFormat2[8] = { "tc", "drp", "srp", "crp", "cal", "val", "scc", "ac" };
    static const char* const kFormat3[8] = { "psr", "pcsr", "", "", "bad", "bac", "", "" };
    // The top three bits choose the name table and bits 12-10 the entry. Extension word 0x4E00 has
    // format 2 and entry 3, which is crp; its bit 9 is set, so the register is printed first.
    const int format = ext >> 13, r = ext >> 10 & 7;
    const char* name = "";
    // Size 0 marks an entry with no register behind it. The effective address is then left out and
    // its extension words are not read.
    int size = 0;
    bool numbered = false;
    switch (format) {
        case 0: name = kFormat0[r]; size = (r == 2 || r == 3) ? 4 : 0; break;
        case 2: name = kFormat2[r]; size = 4; break;
        case 3:
            name = kFormat3[r];
            size = (r <= 1 || r == 4 || r == 5) ? 2 : 0;
            // The bad and bac registers come in numbered sets, with the number in bits 4-2:
            // extension word 0x7008 gives bad2.
            numbered = r >= 2;
            break;
        default: break;
    }
    // Register and operand are wrapped in lambdas so that both directions can share them. The
    // percent sign is added by hand because the name is a plain string.
    auto reg = [&] {
        if (str.mit()) str << '%';
        str << name;
        if (numbered) str << Int{ ext >> 2 & 7 };
    };
    auto ea = [&] {
        // The size is a template argument of operand, so the run-time value has to select between
        // two instantiations.
        if (size == 4) dasm::operand<M, 4>(*this, str, addr, opcode);
        else dasm::operand<M, 2>(*this, str, addr, opcode);
    };
    str << "pmove" << ((ext & 0x100) ? "fd" : "") << Tab{ str.tab };
    // Bit 9 set means the register is the source. The separator belongs to the operand and goes
    // away with it when size is 0.
    if (ext & 0x200) {
        reg();
        if (size) { str << Sep{}; ea(); }
    } else {
        if (size) { ea(); str << Sep{}; }
        reg();
    }
}

template <Instr I, Mode M, int S> void Ruzar::dasmPFlush(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    if (!dasm::mmuWord<I, M>(*this, str, addr, opcode, ext)) return;
    // The Motorola syntaxes show the 68030's three-bit mask, the others the 68851's four bits.
    const bool narrow = str.syntax() == Motorola || str.syntax() == MotorolaMit;
    // With extension word 0x31E0, bits 8-5 are all set: the narrow form shows 7 and the wide form
    // 15.
    const u32 mask = ext >> 5 & (narrow ? 7 : 15);
    str << "pflush" << Tab{ str.tab } << Fc{ ext } << Sep{} << '#' << UInt{ mask };
    // Mode 6 is the form that also flushes by address, so the effective address is decoded for it
    // alone.
    if ((ext >> 10 & 7) == 6) {
        str << Sep{};
        dasm::operand<M, 2>(*this, str, addr, opcode);
    }
}

template <Instr I, Mode M, int S> void Ruzar::dasmPFlusha(StrWriter& str, u32& addr, u16 opcode) const {
    u16 ext;
    // Nothing of the extension word is printed, but it must still be read so that addr moves past
    // it.
    if (!dasm::mmuWord<I, M>(*this, str, addr, opcode, ext)) return;
    str << "pflusha";
}

template <Instr I, Mode M, int S> void Ruzar::dasmPFlush40(StrWriter& str, u32&, u16 opcode) const {
    static const char* const kNames[4] = { "pflushn", "pflush", "pflushan", "pflusha" };
    // Bits 4-3 index the names. The first two forms flush a single page and take an address
    // register, the last two flush everything and have no operand: 0xF509 is pflush with a1,
    // 0xF518 is pflusha.
    const int opmode = opcode >> 3 & 3;
    str << kNames[opmode];
    if (opmode < 2) str << Tab{ str.tab } << Ai<4>{ { .reg = u16(opcode & 7) } };
}

template <Instr I, Mode M, int S> void Ruzar::dasmPTest40(StrWriter& str, u32&, u16 opcode) const {
    str << "ptest" << ((opcode & 0x20) ? 'r' : 'w') << Tab{ str.tab } << Ai<4>{ { .reg = u16(opcode & 7) } };
}

//
// Coprocessor interface
//

namespace dasm {

// The GNU syntaxes show every coprocessor-interface word as data; true when this one was.
inline bool cpData(StrWriter& str, u16 opcode) {
    // Callers test this before they read any further word, so in the GNU syntaxes addr stays at
    // the opcode and the words after it are not swallowed.
    if (!str.gnu()) return false;
    str << ".short " << Int{ opcode };
    return true;
}

// The coprocessor id that starts the line, then the type letters.
inline StrWriter& cpName(StrWriter& str, u16 opcode, const char* type) {
    return str << int(opcode >> 9 & 7) << type;
}

inline void cpExtension(StrWriter& str, u16 ext) { str << "(extension = " << Int{ ext } << ") (2-3)"; }

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmCpBcc(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    // The displacement counts from the word after the opcode, so the base is saved before the
    // reads below move addr. With the opcode at 0x1000 and a word displacement of 0xFFFE, the
    // target is 0x1002 - 2 = 0x1000.
    const u32 next = addr + 2;
    const u16 ext = u16(dasmIncRead<2>(addr));
    // A word displacement has to be sign-extended for backward branches; the long form already
    // fills all 32 bits, and the addition wraps.
    const u32 disp = S == 2 ? sext<2>(dasmIncRead<2>(addr)) : dasmIncRead<4>(addr);
    const u16 trailing = u16(dasmIncRead<2>(addr));
    dasm::cpName(str, opcode, "b") << Cpcc{ opcode & 63 } << Tab{ str.tab } << '#' << Int{ i16(trailing) }
                                   << "; " << UInt{ next + disp } << ' ';
    dasm::cpExtension(str, ext);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpDbcc(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    const u32 next = addr + 2;
    // Here the condition sits in the low six bits of the first extension word, unlike cpBcc, which
    // has it in the opcode. The opcode's low bits name the counter register instead.
    const u16 cond = u16(dasmIncRead<2>(addr));
    const u16 ext = u16(dasmIncRead<2>(addr));
    const u32 disp = sext<2>(dasmIncRead<2>(addr));
    const u16 trailing = u16(dasmIncRead<2>(addr));
    dasm::cpName(str, opcode, "db") << Cpcc{ cond & 63 } << Tab{ str.tab } << Dn{ opcode & 7 } << ",#"
                                    << Int{ i16(trailing) } << "; " << UInt{ next + disp } << ' ';
    dasm::cpExtension(str, ext);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpGen(StrWriter& str, u32& addr, u16 opcode) const {
    if (str.gnu()) {
        dasmIllegal<CPGEN, MODE_IP, 0>(str, addr, opcode);
        return;
    }
    // The 32 bits after the opcode are shown as one number, and the effective address in the
    // opcode is not decoded.
    const u32 command = dasmIncRead<4>(addr);
    dasm::cpName(str, opcode, "gen") << Tab{ str.tab } << '#' << UInt{ command } << "; (2-3)";
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpScc(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    // The condition word and the word after it both precede the effective address extensions, so
    // the three steps must keep this order.
    const u16 cond = u16(dasmIncRead<2>(addr));
    const u16 ext = u16(dasmIncRead<2>(addr));
    const auto ea = Op<M, 1>(opcode & 7, addr);
    dasm::put(dasm::cpName(str, opcode, "s") << Cpcc{ cond & 63 } << Tab{ str.tab }, ea) << "; ";
    dasm::cpExtension(str, ext);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpTrapcc(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    const u32 start = addr;
    const u16 cond = u16(dasmIncRead<2>(addr));
    const u16 ext = u16(dasmIncRead<2>(addr));
    const int opmode = opcode & 7;
    // Opmode 2 carries a word operand, 3 a long and 4 none. Other values go back to the opcode,
    // undoing both reads, so that the fallback text stands for the opcode word alone.
    if (opmode < 2 || opmode > 4) {
        addr = start;
        if ((opcode >> 9 & 7) == 0) str << "MMU 001 group";
        else dasmLineF<LINE_F, MODE_IP, 0>(str, addr, opcode);
        return;
    }
    // This instruction uses fixed tab columns, 9 and 10, instead of the writer's own tab setting.
    dasm::cpName(str, opcode, "trap") << Cpcc{ cond & 63 } << Tab{ 9 };
    if (opmode != 4) {
        const u32 v = opmode == 2 ? dasmIncRead<2>(addr) : dasmIncRead<4>(addr);
        str << Tab{ 10 } << '#' << UInt{ v };
    }
    str << "; ";
    dasm::cpExtension(str, ext);
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpSave(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    // No command word follows cpSAVE or cpRESTORE, so the effective address extensions start right
    // after the opcode.
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::put(dasm::cpName(str, opcode, "save") << Tab{ str.tab }, ea) << "; (2-3)";
}

template <Instr I, Mode M, int S> void Ruzar::dasmCpRestore(StrWriter& str, u32& addr, u16 opcode) const {
    if (dasm::cpData(str, opcode)) return;
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::put(dasm::cpName(str, opcode, "restore") << ' ', ea) << "; (2-3)";
}

} // namespace ruzar
