// Disassembly of the floating-point instructions of the 68881/68882 set and the 68040: the
// dispatcher of the general FPU opcode and the operations, FMOVE, FMOVEM and FMOVECR behind it,
// and FBcc, FDBcc, FScc, FTRAPcc, FSAVE and FRESTORE. Included by the file that builds their
// table entries.
#pragma once

#include "cpu/dasm/DasmExt.h"

#include <array>
#include <utility>

namespace ruzar {

namespace dasm {

// Instruction numbers of the FPU operations that need special handling. They must stay in step
// with kFpuNames, which is indexed by number minus 186: 203 - 186 = 17, the entry "ftst".
constexpr Instr kFMove = Instr(192);
constexpr Instr kFMovem = Instr(193);
constexpr Instr kFTst = Instr(203);
constexpr Instr kFMovecr = Instr(237);
constexpr Instr kFSincos = Instr(243);

// Mnemonics of the FPU instructions 186 to 248; those without a general-opcode form are empty.
constexpr const char* kFpuNames[63] = {
    "fabs", "fadd", "", "fcmp", "", "fdiv", "fmove", "", "fmul", "fneg", "", "", "", "", "fsqrt",
    "fsub", "", "ftst", "fsabs", "fdabs", "fsadd", "fdadd", "fsdiv", "fddiv", "", "", "fsmul",
    "fdmul", "fsneg", "fdneg", "fssqrt", "fdsqrt", "fssub", "fdsub", "facos", "fasin", "fatan",
    "fatanh", "fcos", "fcosh", "fetox", "fetoxm1", "fgetexp", "fgetman", "fint", "fintrz", "flog10",
    "flog2", "flogn", "flognp1", "fmod", "fmovecr", "frem", "fscale", "fsgldiv", "fsglmul", "fsin",
    "fsincos", "fsinh", "ftan", "ftanh", "ftentox", "ftwotox" };

// There is no range check, so the number has to lie between 186 and 248. An entry without a
// general-opcode form yields an empty string.
constexpr const char* fpuName(Instr i) { return kFpuNames[i - 186]; }
// Spot checks near the middle and at the end of the table: a name dropped or inserted ahead of
// them would shift these letters and stop the build.
static_assert(fpuName(Instr(203))[1] == 't' && fpuName(Instr(212))[2] == 'm' && fpuName(Instr(248))[1] == 't');

// The operation an opmode of the general FPU opcode selects, 0 for none; $40 and above are the
// 68040's own. FMOVE's opmodes are taken before this table.
constexpr int fpuOpmodeInstr(int opmode) {
    // FSINCOS keeps its cosine register in the low three bits of the opmode, so eight opmodes
    // select the same operation. Opmode $33 names FP3, which fpuOperation extracts from the
    // command word.
    if (opmode >= 0x30 && opmode <= 0x37) return 243;
    // The results are instruction numbers, used both as the template argument of the handler and
    // to look up the mnemonic: $22 gives 187, and entry 187 - 186 = 1 is "fadd".
    switch (opmode) {
        case 0x01: return 230; case 0x02: return 244; case 0x03: return 231; case 0x04: return 200;
        case 0x06: return 235; case 0x08: return 227; case 0x09: return 246; case 0x0A: return 222;
        case 0x0C: return 221; case 0x0D: return 223; case 0x0E: return 242; case 0x0F: return 245;
        case 0x10: return 226; case 0x11: return 248; case 0x12: return 247; case 0x14: return 234;
        case 0x15: return 232; case 0x16: return 233; case 0x18: return 186; case 0x19: return 225;
        case 0x1A: return 195; case 0x1C: return 220; case 0x1D: return 224; case 0x1E: return 228;
        case 0x1F: return 229; case 0x20: return 191; case 0x21: return 236; case 0x22: return 187;
        case 0x23: return 194; case 0x24: return 240; case 0x25: return 238; case 0x26: return 239;
        case 0x27: return 241; case 0x28: return 201; case 0x38: return 189; case 0x3A: return 203;
        case 0x41: return 216; case 0x45: return 217; case 0x58: return 204; case 0x5A: return 214;
        case 0x5C: return 205; case 0x5E: return 215; case 0x60: return 208; case 0x62: return 206;
        case 0x63: return 212; case 0x64: return 209; case 0x66: return 207; case 0x67: return 213;
        case 0x68: return 218; case 0x6C: return 219;
        default: return 0;
    }
}

// Resolves an opmode to its handler at compile time. The constexpr branches keep a handler from
// being instantiated for opmodes without an operation; those become null, which the caller has to
// test before calling.
template <Mode M, int Opmode> constexpr DasmFn fpuHandler() {
    constexpr int i = fpuOpmodeInstr(Opmode);
    if constexpr (i == 0) return nullptr;
    else if constexpr (i == kFSincos) return &Ruzar::dasmThunk<&Ruzar::dasmFGeneric2<Instr(i), M, 0>>;
    else if constexpr (i == kFTst) return &Ruzar::dasmThunk<&Ruzar::dasmFGeneric3<Instr(i), M, 0>>;
    else return &Ruzar::dasmThunk<&Ruzar::dasmFGeneric<Instr(i), M, 0>>;
}

// Expands the sequence in order, so the array index is the opmode itself. With 128 entries every
// value of the seven-bit field has a slot.
template <Mode M, std::size_t... O> constexpr std::array<DasmFn, 128> fpuHandlers(std::index_sequence<O...>) {
    return { fpuHandler<M, int(O)>()... };
}

// The operation handlers of mode M by opmode.
template <Mode M> constexpr std::array<DasmFn, 128> kFpuOperations = fpuHandlers<M>(std::make_index_sequence<128>{});

// Immediate source data by format code: integers as numbers, reals skipped over.
inline void fpuImmediate(const Ruzar& cpu, StrWriter& str, u32& addr, int format) {
    // Each case has to consume exactly the words its format occupies, or the next instruction
    // would be decoded from the wrong address. A byte immediate still fills a whole word, of which
    // only the low half counts.
    switch (format) {
        case 0: str << '#' << Int{ i32(cpu.dasmIncRead<4>(addr)) }; return;
        case 4: str << Im<2>{ { .ext1 = cpu.dasmIncRead<2>(addr) } }; return;
        case 6: str << '#' << Int{ i8(cpu.dasmIncRead<2>(addr)) }; return;
        default: {
            // Sizes of the formats not printed as numbers: single takes 2 words, double 4,
            // extended and packed 6 each (96 bits). Format 7 has no data here.
            const int words = format == 1 ? 2 : format == 5 ? 4 : format == 7 ? 0 : 6;
            for (int n = 0; n < words; n++) cpu.dasmIncRead<2>(addr);
            str << "#<fixme>";
        }
    }
}

// The source of an FPU operation: ".x" and FPm, or the format suffix and the operand of mode M.
template <Mode M> void fpuSource(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, u16 command) {
    // Bit 14 clear means the source is a floating-point register, named by bits 12-10. The
    // effective address is then ignored and no further words are read.
    if (!(command & 0x4000)) {
        str << Ffmt{ 2 } << Tab{ str.tab } << Fp{ command >> 10 & 7 };
        return;
    }
    const int format = command >> 10 & 7;
    str << Ffmt{ format } << Tab{ str.tab };
    // The length of an immediate depends on the format code, which is known only at run time,
    // whereas Op has its size fixed at 4. Immediates therefore take their own path.
    if constexpr (M == MODE_IM) fpuImmediate(cpu, str, addr, format);
    else put(str, cpu.Op<M, 4>(opcode & 7, addr));
}

// An FPU operation: its source, then FSINCOS's cosine register, then the destination (not FTST).
template <Instr I, Mode M> void fpuOperation(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode) {
    // The command word precedes the extension words of the source, so it has to be read before
    // fpuSource decodes the operand.
    const u16 command = u16(cpu.dasmIncRead<2>(addr));
    str << fpuName(I);
    fpuSource<M>(cpu, str, addr, opcode, command);
    // The cosine register comes before the sine register: command $0133 writes FP0 as the source,
    // then FP3 and FP2. FTST only sets condition codes and so has no destination to write.
    if constexpr (I == kFSincos) str << Sep{} << Fp{ command & 7 };
    if constexpr (I != kFTst) str << Sep{} << Fp{ command >> 7 & 7 };
}

// The extension word of an FPU instruction, refused in the GNU syntaxes when invalid.
template <Instr I, Mode M> bool fpuWord(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, u16& command) {
    // The validity check is reached only in the GNU syntaxes, as extensionWord accepts every word
    // in the others. On false the line is already complete and addr is back on the opcode, so the
    // caller must return at once.
    return extensionWord(cpu, str, addr, opcode, command,
                         [&](u16 w) { return !cpu.isValidExtFPU(I, M, opcode, w); });
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmFGen(StrWriter& str, u32& addr, u16 opcode) const {
    // The command word is only peeked at. The handlers chosen below read it again with
    // dasmIncRead, so moving addr here would make them skip a word.
    const u16 command = read16Dasm(addr + 2);
    // The top three bits sort the commands: 0 is a register source, 2 a memory source, 3 FMOVE to
    // memory, 4 and 5 control registers, 6 and 7 register lists. Class 1 ends as a line F word in
    // every mode.
    const int opclass = command >> 13;
    auto lineF = [&] { dasmLineF<LINE_F, MODE_IP, 0>(str, addr, opcode); };
    if constexpr (M == MODE_AN) {
        // An address register is never an FPU source, a destination or a list operand.
        if ((command & 0x4000) || opclass == 1) return lineF();
        // Only classes 4 and 5 get here, since 6 and 7 have bit 14 set and were turned away above.
        // An address register can thus take part in control-register moves only.
        if (opclass >= 4) return dasmFMovem<dasm::kFMovem, M, 0>(str, addr, opcode);
    } else if constexpr (M == MODE_IP) {
        if (opclass == 1 || opclass == 2) return lineF();
        if (opclass == 3) return dasmFMove<dasm::kFMove, M, 0>(str, addr, opcode);
        if (opclass >= 4) return dasmFMovem<dasm::kFMovem, M, 0>(str, addr, opcode);
    } else {
        if (opclass == 3) return dasmFMove<dasm::kFMove, M, 0>(str, addr, opcode);
        if (opclass >= 4) return dasmFMovem<dasm::kFMovem, M, 0>(str, addr, opcode);
        if (opclass == 1) return lineF();
        // FMOVECR is class 2 with format 7. It must be recognised before the opmode is examined,
        // because its low seven bits are a constant's offset: $5C00, offset 0, would otherwise
        // pass for an FMOVE.
        if ((command & 0xFC00) == 0x5C00) return dasmFMovecr<dasm::kFMovecr, M, 0>(str, addr, opcode);
    }
    const int opmode = command & 0x7F;
    // Takes opmodes $00, $40 and $44, the plain, single and double forms of FMOVE. They have no
    // entry in the operation table and would fall through to line F below.
    if (!(command & 0x3F) || opmode == 0x44) return dasmFMove<dasm::kFMove, M, 0>(str, addr, opcode);
    // The 68040's own opmodes need a 68040 CPU, whatever model the table was built for.
    const DasmFn handler = dasm::kFpuOperations<M>[opmode];
    // A null entry marks an opmode without an operation, so it is tested before the call.
    if (handler && (opmode < 0x40 || cpuModel == M68040)) handler(*this, str, addr, opcode);
    else lineF();
}

template <Instr I, Mode M, int S> void Ruzar::dasmFGeneric(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::fpuOperation<I, M>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmFGeneric2(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::fpuOperation<I, M>(*this, str, addr, opcode);
}
template <Instr I, Mode M, int S> void Ruzar::dasmFGeneric3(StrWriter& str, u32& addr, u16 opcode) const {
    dasm::fpuOperation<I, M>(*this, str, addr, opcode);
}

template <Instr I, Mode M, int S> void Ruzar::dasmFMove(StrWriter& str, u32& addr, u16 opcode) const {
    u16 command;
    if (!dasm::fpuWord<I, M>(*this, str, addr, opcode, command)) return;
    // Class 3 runs from register to memory, so bits 9-7, the destination everywhere else, name the
    // source here and the operand follows it.
    if ((command >> 13) == 3) {
        // To memory: bits 6-0 are the packed formats' k-factor, not an opmode.
        const int format = command >> 10 & 7;
        // Formats 3 and 7 are both packed decimal and share a suffix. They differ in where the
        // k-factor comes from: the command word itself for 3, a data register for 7.
        str << "fmove" << Ffmt{ format == 7 ? 3 : format } << Tab{ str.tab } << Fp{ command >> 7 & 7 } << Sep{};
        dasm::operand<M, 4>(*this, str, addr, opcode);
        // The fixed k-factor is a seven-bit two's complement number. $7D has bit 6 set and becomes
        // 125 - 128 = -3, while $11 stays 17.
        if (format == 3) str << "{#" << Int{ (command & 0x40) ? int(command & 0x7F) - 128 : int(command & 0x7F) } << '}';
        if (format == 7) str << Sep{} << Dn{ command >> 4 & 7 };
        return;
    }
    const int opmode = command & 0x7F;
    // Opmode $40 rounds to single and $44 to double, giving "fsmove" and "fdmove"; the rest are
    // written as plain "fmove".
    str << 'f' << (opmode == 0x40 ? "s" : opmode == 0x44 ? "d" : "") << "move";
    dasm::fpuSource<M>(*this, str, addr, opcode, command);
    str << Sep{} << Fp{ command >> 7 & 7 };
}

template <Instr I, Mode M, int S> void Ruzar::dasmFMovem(StrWriter& str, u32& addr, u16 opcode) const {
    u16 command;
    if (!dasm::fpuWord<I, M>(*this, str, addr, opcode, command)) return;
    const int opclass = command >> 13;
    auto ea = [&] { dasm::operand<M, 4>(*this, str, addr, opcode); };
    if (opclass == 4 || opclass == 5) {
        // Three bits, one for each control register, so any combination can be selected.
        const int select = command >> 10 & 7;
        // True when no more than one bit is set, the empty set included. Such a transfer is
        // written "fmove", and two or three registers make it "fmovem": select 4 is single, select
        // 6 is not.
        const bool one = select == 0 || select == 1 || select == 2 || select == 4;
        // The GNU syntaxes leave an empty control-register set out altogether.
        auto set = [&] { if (!str.gnu() || select) str << Fctrl{ u8(select) }; };
        str << (one ? "fmove" : "fmovem") << Ffmt{ 0 } << Tab{ str.tab };
        // Class 4 loads the control registers from the operand and class 5 stores them, so the
        // same two pieces are written in opposite order.
        if (opclass == 4) { ea(); str << Sep{}; set(); }
        else { set(); str << Sep{}; ea(); }
        return;
    }
    if (opclass < 6) return;
    // The low bit of this field says that the list is held in a data register, named by bits 6-4.
    // The high bit gives the bit order of a list stored in the command word.
    const int listMode = command >> 11 & 3;
    auto list = [&] {
        if (listMode & 1) {
            str << Dn{ command >> 4 & 7 };
            return;
        }
        u8 mask = u8(command);
        // The postincrement and control order holds FP0 in bit 7.
        if (listMode == 2) {
            // FRegList expects FP0 in bit 0, the order the predecrement form already uses, so only
            // the other order is mirrored. $C0, meaning FP0 and FP1, becomes $03.
            u8 reversed = 0;
            for (int i = 0; i < 8; i++) reversed |= u8((mask >> i & 1) << (7 - i));
            mask = reversed;
        }
        // An empty mask would leave the operand blank, so a zero immediate is written in its
        // place.
        if (mask) str << FRegList{ mask };
        else str << "#0";
    };
    str << "fmovem" << Ffmt{ 2 } << Tab{ str.tab };
    // Class 6 loads the registers from memory and class 7 stores them. The operand's extension
    // words are read inside ea(), which is fine in either order because the list reads no words of
    // its own.
    if (opclass == 6) { ea(); str << Sep{}; list(); }
    else { list(); str << Sep{}; ea(); }
}

template <Instr I, Mode M, int S> void Ruzar::dasmFMovecr(StrWriter& str, u32& addr, u16 opcode) const {
    u16 command;
    // The test looks at the opcode and not at the word just read: FMOVECR has no operand, so the
    // GNU syntaxes want a zero effective-address field. $F200 passes, $F201 is refused.
    if (!dasm::extensionWord(*this, str, addr, opcode, command, [opcode](u16) { return opcode & 0x3F; })) return;
    str << "fmovecr" << Ffmt{ 2 } << Tab{ str.tab } << '#' << UInt{ command & 0x7Fu } << Sep{}
        << Fp{ command >> 7 & 7 };
}

namespace dasm {

// The condition word of FDBcc, FScc and FTRAPcc: above 31 the GNU syntaxes refuse it.
inline bool fpuCondition(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode, u16& cond) {
    // Must be called before any operand or displacement is read, since the condition word comes
    // directly after the opcode.
    return extensionWord(cpu, str, addr, opcode, cond, [](u16 w) { return w > 31; });
}

} // namespace dasm

template <Instr I, Mode M, int S> void Ruzar::dasmFTrapcc(StrWriter& str, u32& addr, u16 opcode) const {
    u16 cond;
    if (!dasm::fpuCondition(*this, str, addr, opcode, cond)) return;
    // Six bits are kept because outside the GNU syntaxes conditions above 31 still arrive here.
    // The same holds for FDBcc and FScc.
    str << "ftrap" << Fcc{ cond & 63 };
    if constexpr (S == 0) {
        str << ' ';
    } else {
        // The trap operand follows the condition word. Its word form is sign-extended, so $FFFF is
        // shown as -1.
        const u32 v = S == 2 ? sext<2>(dasmIncRead<2>(addr)) : dasmIncRead<4>(addr);
        str << Sz<S>{} << Tab{ str.tab } << '#' << Int{ i32(v) };
    }
}

template <Instr I, Mode M, int S> void Ruzar::dasmFBcc(StrWriter& str, u32& addr, u16 opcode) const {
    // As in branch(), the base is the word after the opcode and is saved before the displacement
    // read moves addr.
    const u32 next = addr + 2;
    const u32 disp = S == 2 ? sext<2>(dasmIncRead<2>(addr)) : dasmIncRead<4>(addr);
    // FNOP is encoded as a word branch on the never-true condition with displacement zero: $F280
    // followed by $0000. With another displacement the same opcode is written as a branch.
    if (S == 2 && !(opcode & 0x7F) && disp == 0) {
        str << "fnop";
        if (str.gnu()) str << ' ';
        return;
    }
    str << "fb" << Fcc{ opcode & 31 };
    if constexpr (S == 4) str << Sz<4>{};
    str << Tab{ str.tab } << UInt{ next + disp };
}

template <Instr I, Mode M, int S> void Ruzar::dasmFDbcc(StrWriter& str, u32& addr, u16 opcode) const {
    u16 cond;
    if (!dasm::fpuCondition(*this, str, addr, opcode, cond)) return;
    // Two words have been read by now, so addr is on the displacement word, the base of the
    // target. At $1000 the condition is at $1002 and the displacement at $1004, so $FFFC leads
    // back to $1000.
    const u32 disp = sext<2>(dasmIncRead<2>(addr));
    str << "fdb" << Fcc{ cond & 63 } << Tab{ str.tab } << Dn{ opcode & 7 } << Sep{} << UInt{ addr + disp };
}

template <Instr I, Mode M, int S> void Ruzar::dasmFScc(StrWriter& str, u32& addr, u16 opcode) const {
    u16 cond;
    if (!dasm::fpuCondition(*this, str, addr, opcode, cond)) return;
    // The operand's words follow the condition word, so this comes after fpuCondition. The size is
    // 1 because FScc sets a single byte.
    const auto ea = Op<M, 1>(opcode & 7, addr);
    dasm::put(str << "fs" << Fcc{ cond & 63 } << Tab{ str.tab }, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmFSave(StrWriter& str, u32& addr, u16 opcode) const {
    // FSAVE and FRESTORE have no command word, so the operand's words start directly after the
    // opcode. The state frame varies in length, and no size suffix is written.
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::put(str << "fsave" << Tab{ str.tab }, ea);
}

template <Instr I, Mode M, int S> void Ruzar::dasmFRestore(StrWriter& str, u32& addr, u16 opcode) const {
    const auto ea = Op<M, 2>(opcode & 7, addr);
    dasm::put(str << "frestore" << Tab{ str.tab }, ea);
}

} // namespace ruzar
