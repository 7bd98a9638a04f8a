// Opcode rows of the arith handler families: ADDI, SUBI, CMPI (line 0), NEGX, CLR, NEG, NOT,
// TST, CHK, NBCD (line 4), ADDQ, SUBQ (line 5), DIVU, DIVS, SBCD (line 8), SUBA, SUBX (line 9),
// CMP, CMPA, CMPM (line B), MULU, MULS, ABCD (line C), ADDA, ADDX (line D).
#include <type_traits>

#include "cpu/tables/SizeFields.h"

namespace ruzar {

namespace {

template <typename Fn> void forBWL(Fn fn) {
    fn(std::integral_constant<int, 1>{});
    fn(std::integral_constant<int, 2>{});
    fn(std::integral_constant<int, 4>{});
}

} // namespace

template <Core C> void Ruzar::registerArith(bool registerDasm) {
    forBWL([&](auto size) {
        constexpr int S = decltype(size)::value;
        constexpr u16 sz = sizeBits<S>;

        // Line 0: immediate operations; mode 1 and the PC-relative and immediate words stay ILLEGAL.
        RUZAR_BIND_EA(0x0400 | sz, AddiRg, SUBI, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0400 | sz, AddiEa, SUBI, S)
        RUZAR_BIND_EA(0x0600 | sz, AddiRg, ADDI, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0600 | sz, AddiEa, ADDI, S)
        RUZAR_BIND_EA(0x0C00 | sz, CmpiRg, CMPI, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x0C00 | sz, CmpiEa, CMPI, S)

        // Line 4: single-operand instructions.
        RUZAR_BIND_EA(0x4000 | sz, NegRg, NEGX, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x4000 | sz, NegEa, NEGX, S)
        RUZAR_EA_DATA_ALT(RUZAR_BIND_EA_M, 0x4200 | sz, Clr, CLR, S)
        RUZAR_BIND_EA(0x4400 | sz, NegRg, NEG, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x4400 | sz, NegEa, NEG, S)
        RUZAR_BIND_EA(0x4600 | sz, NegRg, NOT, MODE_DN, S);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x4600 | sz, NegEa, NOT, S)
        RUZAR_EA_DATA_ALT(RUZAR_BIND_EA_M, 0x4A00 | sz, Tst, TST, S)

        for (u16 r = 0; r < 8; r++) {
            const u16 hi = u16(r << 9);
            // Line 5: quick data in bits 11-9; byte ADDQ/SUBQ to An stays ILLEGAL.
            RUZAR_BIND_EA(0x5000 | hi | sz, AddqDn, ADDQ, MODE_DN, S);
            RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x5000 | hi | sz, AddqEa, ADDQ, S)
            RUZAR_BIND_EA(0x5100 | hi | sz, AddqDn, SUBQ, MODE_DN, S);
            RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x5100 | hi | sz, AddqEa, SUBQ, S)
            if constexpr (S != 1) {
                RUZAR_BIND_EA(0x5000 | hi | sz, AddqAn, ADDQ, MODE_AN, S);
                RUZAR_BIND_EA(0x5100 | hi | sz, AddqAn, SUBQ, MODE_AN, S);
            }

            // Lines 9 and D: the two-register forms of SUBX and ADDX (Ay/Dy in bits 2-0).
            for (u16 y = 0; y < 8; y++) {
                RUZAR_BIND(u16(0x9100 | hi | sz | y), AddxRg, SUBX, MODE_DN, S);
                RUZAR_BIND(u16(0x9108 | hi | sz | y), AddxEa, SUBX, MODE_PD, S);
                RUZAR_BIND(u16(0xD100 | hi | sz | y), AddxRg, ADDX, MODE_DN, S);
                RUZAR_BIND(u16(0xD108 | hi | sz | y), AddxEa, ADDX, MODE_PD, S);
                RUZAR_BIND(u16(0xB108 | hi | sz | y), Cmpm, CMPM, MODE_PI, S);
            }

            // Line B: CMP <ea>,Dn; CMP.B from An stays ILLEGAL.
            RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0xB000 | hi | sz, Cmp, CMP, S)
            if constexpr (S != 1) RUZAR_BIND_EA(0xB000 | hi | sz, Cmp, CMP, MODE_AN, S);
        }
    });

    for (u16 r = 0; r < 8; r++) {
        const u16 hi = u16(r << 9);
        // Word-sized <ea>,Dn instructions of lines 4, 8 and C; mode 1 stays ILLEGAL.
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x4180 | hi, Chk, CHK, 2)
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x80C0 | hi, Divu, DIVU, 2)
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x81C0 | hi, Divs, DIVS, 2)
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0xC0C0 | hi, Mulu, MULU, 2)
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0xC1C0 | hi, Muls, MULS, 2)

        // Address arithmetic and compare: bit 8 selects the long size.
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0x90C0 | hi, Adda, SUBA, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0x91C0 | hi, Adda, SUBA, 4)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xB0C0 | hi, Cmpa, CMPA, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xB1C0 | hi, Cmpa, CMPA, 4)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xD0C0 | hi, Adda, ADDA, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xD1C0 | hi, Adda, ADDA, 4)

        // BCD: Dy,Dx and -(Ay),-(Ax).
        for (u16 y = 0; y < 8; y++) {
            RUZAR_BIND(u16(0x8100 | hi | y), AbcdRg, SBCD, MODE_DN, 1);
            RUZAR_BIND(u16(0x8108 | hi | y), AbcdEa, SBCD, MODE_PD, 1);
            RUZAR_BIND(u16(0xC100 | hi | y), AbcdRg, ABCD, MODE_DN, 1);
            RUZAR_BIND(u16(0xC108 | hi | y), AbcdEa, ABCD, MODE_PD, 1);
        }
    }

    RUZAR_BIND_EA(0x4800, NbcdRg, NBCD, MODE_DN, 1);
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x4800, NbcdEa, NBCD, 1)
}

template void Ruzar::registerArith<C68000>(bool);
template void Ruzar::registerArith<C68010>(bool);
template void Ruzar::registerArith<C68020>(bool);

} // namespace ruzar
