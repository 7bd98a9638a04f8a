// What every disassembly handler shares: the extension-word readers of Ruzar, the mnemonic of
// each 68000 instruction, the availability mark and the lines of undecodable words. Included at
// the end of Ruzar.h.
#pragma once

namespace ruzar {

template <int S> u32 Ruzar::dasmIncRead(u32& addr) const {
    addr += 2;
    u32 v = read16Dasm(addr);
    if constexpr (S == 4) {
        addr += 2;
        v = v << 16 | read16Dasm(addr);
    }
    return v;
}

template <Mode M, int S> Ea<M, S> Ruzar::Op(u16 reg, u32& addr) const {
    Ea<M, S> ea;
    ea.pc = addr;
    ea.reg = reg;
    if constexpr (M == MODE_DI || M == MODE_AW || M == MODE_DIPC) {
        ea.ext1 = dasmIncRead<2>(addr);
    } else if constexpr (M == MODE_AL) {
        ea.ext1 = dasmIncRead<4>(addr);
    } else if constexpr (M == MODE_IM) {
        ea.ext1 = dasmIncRead<S == 4 ? 4 : 2>(addr);
    } else if constexpr (M == MODE_IX || M == MODE_IXPC) {
        const u32 ext = dasmIncRead<2>(addr);
        ea.ext1 = ext;
        if (ext & 0x100) {
            auto size = [](u32 bits) { return u8(bits == 2 ? 1 : bits == 3 ? 2 : 0); };
            ea.dw = size(ext >> 4 & 3);
            ea.ow = size(ext & 3);
            // The reserved index-suppress combinations carry no outer displacement here.
            if (instrStyle.syntax == MotorolaCompat && (ext & 0x40) && (ext & 4)) ea.ow = 0;
            auto disp = [&](u8 words) {
                return words == 1 ? sext<2>(dasmIncRead<2>(addr)) : words == 2 ? dasmIncRead<4>(addr) : 0;
            };
            ea.ext2 = disp(ea.dw);
            ea.ext3 = disp(ea.ow);
        }
    }
    return ea;
}

namespace dasm {

// Lower-case mnemonics of the 68000 instructions, by Instr.
constexpr const char* kNames[UNLK + 1] = {
    "abcd", "add", "adda", "addi", "addq", "addx", "and", "andi", "andi", "andi", "asl", "asr",
    "bcc", "bcs", "beq", "bge", "bgt", "bhi", "ble", "bls", "blt", "bmi", "bne", "bpl", "bvc", "bvs",
    "bchg", "bclr", "bra", "bset", "bsr", "btst", "chk", "clr", "cmp", "cmpa", "cmpi", "cmpm",
    "dbcc", "dbcs", "dbeq", "dbge", "dbgt", "dbhi", "dble", "dbls", "dblt", "dbmi", "dbne", "dbpl",
    "dbvc", "dbvs", "dbf", "dbt",
    "divs", "divu", "eor", "eori", "eori", "eori", "exg", "ext", "illegal", "jmp", "jsr", "lea",
    "dc.w", "dc.w", "link", "lsl", "lsr", "move", "movea", "move", "move", "move", "move", "move",
    "movem", "movep", "moveq", "muls", "mulu", "nbcd", "neg", "negx", "nop", "not", "or", "ori",
    "ori", "ori", "pea", "reset", "rol", "ror", "roxl", "roxr", "rte", "rtr", "rts", "sbcd",
    "scc", "scs", "seq", "sge", "sgt", "shi", "sle", "sls", "slt", "smi", "sne", "spl", "svc", "svs",
    "sf", "st",
    "stop", "sub", "suba", "subi", "subq", "subx", "swap", "tas", "trap", "trapv", "tst", "unlk" };

constexpr const char* name(Instr i) { return i <= UNLK ? kNames[i] : "?"; }

// The models an instruction form exists on (a set of Model bits), as the texts name them.
constexpr const char* modelsText(u16 mask) {
    switch (mask) {
        case 0x1FE: return "(1+)";
        case 0x1FC: return "(2+)";
        case 0x1C0: return "(4+)";
        case 0x00C: return "(2)";
        case 0x03C: return "(2-3)";
        default: return "(?)";
    }
}

// A mnemonic with one operand written by the printer of its mode.
template <Mode M, int S> void unary(const Ruzar& cpu, StrWriter& str, u32& addr, u16 opcode,
                                    const char* mnemonic, bool sized) {
    const auto ea = cpu.Op<M, S>(opcode & 7, addr);
    str << mnemonic;
    if (sized) str << Sz<S>{};
    putEa(str << Tab{ str.tab }, ea);
}

// Writes the opcode word as undecodable data, the comment text in the line.
void dataWord(StrWriter& s, u16 op, const char* note, bool padded);

} // namespace dasm

// The availability mark of a form that only later models have.
template <Instr I, Mode M, int S> struct Av {};

template <Instr I, Mode M, int S> StrWriter& operator<<(StrWriter& s, Av<I, M, S>) {
    if (s.gnu()) return s;
    return s << "; " << dasm::modelsText(Ruzar::availabilityMask(I, M, S));
}

} // namespace ruzar
