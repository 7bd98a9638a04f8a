// The table builder of the 68020-and-later core (models 68EC020 to 68040): the 68010's rows
// with core-2 handlers, the 68020 additions, and the line-F groups each model decodes.
#include "cpu/tables/SizeFields.h"

// The 68020 forms of 68000 families (long branches, CHK.L, LINK.L, TST of An, PC and #imm)
// have disassembly instances of their own, made here with those of the 68020's additions, the
// coprocessor interface, the MMUs, the 68040 caches and MOVE16.
#include "cpu/dasm/DasmArith.h"
#include "cpu/dasm/DasmMmu.h"

#include <utility>

namespace ruzar {

void Ruzar::register68020(Model model, bool registerDasm) {
    constexpr Core C = C68020;

    // A displacement byte of $FF announces a 32-bit displacement: the long branch replaces
    // the byte form the 68000's rows left on these words.
    RUZAR_BIND(0x60FF, Bra, BRA, MODE_IP, 4);
    RUZAR_BIND(0x61FF, Bsr, BSR, MODE_IP, 4);
    [&]<int... F>(std::integer_sequence<int, F...>) {
        (RUZAR_BIND(u16(0x60FF | (F + 2) << 8), Bcc, Instr(BCC + kCondIndex[F + 2]), MODE_IP, 4), ...);
    }(std::make_integer_sequence<int, 14>{});

    // TRAPcc: the PC-relative and immediate words of Scc, with a word, a long or no operand.
    [&]<int... F>(std::integer_sequence<int, F...>) {
        (RUZAR_BIND(u16(0x50FC | F << 8), Trapcc, Instr(TRAPCC + kCondIndex[F]), MODE_IP, 1), ...);
        (RUZAR_BIND(u16(0x50FA | F << 8), Trapcc, Instr(TRAPCC + kCondIndex[F]), MODE_IP, 2), ...);
        (RUZAR_BIND(u16(0x50FB | F << 8), Trapcc, Instr(TRAPCC + kCondIndex[F]), MODE_IP, 4), ...);
    }(std::make_integer_sequence<int, 16>{});

    // Bit fields, line E with bit 11 set and size field 11; the reading ones take PC operands.
    auto bitField = [&]<Instr I, bool Reads>(u16 op) {
        for (int r = 0; r < 8; r++) RUZAR_BIND(u16(op | r), BitFieldDn, I, MODE_DN, 4);
        RUZAR_EA_CONTROL_ALT(RUZAR_BIND_EA_M, op, BitFieldEa, I, 4)
        if constexpr (Reads) {
            RUZAR_BIND_EA(op, BitFieldEa, I, MODE_DIPC, 4);
            RUZAR_BIND_EA(op, BitFieldEa, I, MODE_IXPC, 4);
        }
    };
    bitField.template operator()<BFCHG, false>(0xEAC0);
    bitField.template operator()<BFCLR, false>(0xECC0);
    bitField.template operator()<BFINS, false>(0xEFC0);
    bitField.template operator()<BFSET, false>(0xEEC0);
    bitField.template operator()<BFEXTS, true>(0xEBC0);
    bitField.template operator()<BFEXTU, true>(0xE9C0);
    bitField.template operator()<BFFFO, true>(0xEDC0);
    bitField.template operator()<BFTST, true>(0xE8C0);

    // CALLM and RTM: the size-11 words of ADDI, on the 68020 alone.
    if (model == M68EC020 || model == M68020) {
        RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x06C0, Callm, CALLM, 4)
        for (int r = 0; r < 16; r++) RUZAR_BIND(u16(0x06C0 | r), Rtm, RTM, MODE_IP, 4);
    }

    // CAS in the size-11 words of EORI, CMPI and MOVES (size field in bits 10-9), CAS2 on the
    // immediate code of the word and long ones.
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0AC0, Cas, CAS, 1)
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0CC0, Cas, CAS, 2)
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0EC0, Cas, CAS, 4)
    RUZAR_BIND(0x0CFC, Cas2, CAS2, MODE_IM, 2);
    RUZAR_BIND(0x0EFC, Cas2, CAS2, MODE_IM, 4);

    // CHK2 and CMP2 in the size-11 words of ORI, ANDI and SUBI.
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x00C0, ChkCmp2, CHK2, 1)
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x02C0, ChkCmp2, CHK2, 2)
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x04C0, ChkCmp2, CHK2, 4)

    for (int r = 0; r < 8; r++) {
        // CHK.L beside CHK.W (bit 7 clear), PACK and UNPK in the size-01 and size-10 words of
        // SBCD's line.
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, u16(0x4100 | r << 9), Chk, CHK, 4)
        for (int y = 0; y < 8; y++) {
            const u16 xy = u16(r << 9 | y);
            RUZAR_BIND(u16(0x8140 | xy), PackDn, PACK, MODE_DN, 2);
            RUZAR_BIND(u16(0x8148 | xy), PackPd, PACK, MODE_PD, 2);
            RUZAR_BIND(u16(0x8180 | xy), UnpkDn, UNPK, MODE_DN, 2);
            RUZAR_BIND(u16(0x8188 | xy), UnpkPd, UNPK, MODE_PD, 2);
        }
        RUZAR_BIND(u16(0x49C0 | r), Extb, EXTB, MODE_DN, 4);
        RUZAR_BIND(u16(0x4808 | r), Link, LINK, MODE_IP, 4);
    }

    // MULL and DIVL: the size-00 and size-01 words of MOVEM's memory-to-register line.
    RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x4C00, Mull, MULL, 4)
    RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x4C40, Divl, DIVL, 4)

    // TST of an address register (word and long) and of PC-relative and immediate operands.
    auto tst = [&]<int S>() {
        if constexpr (S != 1) RUZAR_BIND_EA(u16(0x4A00 | sizeBits<S>), Tst, TST, MODE_AN, S);
        RUZAR_BIND_EA(u16(0x4A00 | sizeBits<S>), Tst, TST, MODE_DIPC, S);
        RUZAR_BIND_EA(u16(0x4A00 | sizeBits<S>), Tst, TST, MODE_IXPC, S);
        RUZAR_BIND_EA(u16(0x4A00 | sizeBits<S>), Tst, TST, MODE_IM, S);
    };
    tst.template operator()<1>();
    tst.template operator()<2>();
    tst.template operator()<4>();
}

void Ruzar::registerLineF68020(Model model, bool registerDasm) {
    constexpr Core C = C68020;

    // The coprocessor interface follows the CPU model, not the model being built: a 68030
    // disassembler beside a 68000 CPU shows it only where that CPU would decode it.
    if (cpuModel >= M68EC020 && cpuModel <= M68030) {
        for (int id = 0; id < 8; id++) {
            const u16 base = u16(0xF000 | id << 9);
            for (int c = 0; c < 64; c++) RUZAR_BIND(u16(base | 0x80 | c), CpBcc, CPBCC, MODE_IP, 2);
            for (int c = 0; c < 64; c++) RUZAR_BIND(u16(base | 0xC0 | c), CpBcc, CPBCC, MODE_IP, 4);
            for (int ea = 0; ea < 64; ea++) RUZAR_BIND(u16(base | ea), CpGen, CPGEN, MODE_IP, 0);
            RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, u16(base | 0x140), CpRestore, CPRESTORE, 2)
            RUZAR_BIND_EA(u16(base | 0x140), CpRestore, CPRESTORE, MODE_PI, 2);
            RUZAR_EA_CONTROL_ALT(RUZAR_BIND_EA_M, u16(base | 0x100), CpSave, CPSAVE, 2)
            RUZAR_BIND_EA(u16(base | 0x100), CpSave, CPSAVE, MODE_PD, 2);
            // cpScc takes the first two of these words back: abs.W and abs.L.
            for (int w = 0; w < 8; w++) RUZAR_BIND(u16(base | 0x78 | w), CpTrapcc, CPTRAPCC, MODE_IP, 2);
            RUZAR_EA_DATA_ALT(RUZAR_BIND_EA_M, u16(base | 0x40), CpScc, CPSCC, 1)
            for (int r = 0; r < 8; r++) RUZAR_BIND(u16(base | 0x48 | r), CpDbcc, CPDBCC, MODE_IP, 0);
        }
    }

    // The 68030's MMU on coprocessor 0: the implied-mode instance first, then one per mode.
    if (model == M68030) {
        for (int ea = 0; ea < 64; ea++) RUZAR_BIND(u16(0xF000 | ea), PGen, CPGEN, MODE_IP, 0);
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xF000, PGen, CPGEN, 0)
        return;
    }

    if (model == M68LC040 || model == M68040) {
        for (int w = 0; w < 32; w++) RUZAR_BIND(u16(0xF500 | w), PFlush40, PFLUSH, MODE_AI, 0);
        for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0xF548 | r), PTest40, PTEST, MODE_AI, 0);
        for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0xF568 | r), PTest40, PTEST, MODE_AI, 0);
    }

    if (model >= M68EC040) {
        for (int caches = 0; caches < 4; caches++) {
            for (int w = 0; w < 32; w++) {
                const u16 op = u16(0xF400 | caches << 6 | w);   // bit 5 clear: CINV
                RUZAR_BIND(op, Cinv, CINV, MODE_AI, 0);
                RUZAR_BIND(u16(op | 0x20), Cpush, CPUSH, MODE_AI, 0);
            }
        }
        for (int r = 0; r < 8; r++) {
            RUZAR_BIND(u16(0xF620 | r), Move16PiPi, MOVE16, MODE_IP, 0);
            RUZAR_BIND(u16(0xF600 | r), Move16PiAl, MOVE16, MODE_IP, 0);
            RUZAR_BIND(u16(0xF608 | r), Move16AlPi, MOVE16, MODE_IP, 0);
            RUZAR_BIND(u16(0xF610 | r), Move16AiAl, MOVE16, MODE_IP, 0);
            RUZAR_BIND(u16(0xF618 | r), Move16AlAi, MOVE16, MODE_IP, 0);
        }
    }

    if (model == M68040) registerFpu<C68020>(registerDasm);
}

template <> void Ruzar::createJumpTable<C68020>(Model model, bool registerDasm) {
    // The 68010's map, then the 68020's additions: only the long branches replace entries.
    register68000Map<C68020>(registerDasm);
    register68010<C68020>(registerDasm);
    register68020(model, registerDasm);

    registerLineF68020(model, registerDasm);
}

} // namespace ruzar
