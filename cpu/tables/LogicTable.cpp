// Opcode rows of the logic handler families: AND, OR, EOR and their immediate forms, the bit
// instructions, the shifts and rotates, Scc and TAS.
#include "cpu/tables/SizeFields.h"

#include <utility>

namespace ruzar {

template <Core C> void Ruzar::registerLogic(bool registerDasm) {
    auto forSizes = [](auto row) {
        row.template operator()<1>();
        row.template operator()<2>();
        row.template operator()<4>();
    };

    // ORI, ANDI, EORI to Dn and memory (the CCR and SR words belong to the status family).
    auto immediate = [&]<Instr I>(u16 base) {
        forSizes([&]<int S>() {
            const u16 b = u16(base | sizeBits<S>);
            for (int r = 0; r < 8; r++) RUZAR_BIND(u16(b | r), AndiRg, I, MODE_DN, S);
            RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, b, AndiEa, I, S)
        });
    };
    immediate.template operator()<ORI>(0x0000);
    immediate.template operator()<ANDI>(0x0200);
    immediate.template operator()<EORI>(0x0A00);

    // Bit instructions; the address-register mode field of the register form is MOVEP's.
    auto bitChange = [&]<Instr I>(u16 field) {
        for (int x = 0; x < 8; x++) {
            const u16 b = u16(0x0100 | x << 9 | field);
            for (int r = 0; r < 8; r++) RUZAR_BIND(u16(b | r), BitDxDy, I, MODE_DN, 1);
            if constexpr (I == BTST) {
                RUZAR_EA_MEMORY(RUZAR_BIND_EA_M, b, BitDxEa, I, 1)
            } else {
                RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, b, BitDxEa, I, 1)
            }
        }
        const u16 b = u16(0x0800 | field);
        for (int r = 0; r < 8; r++) RUZAR_BIND(u16(b | r), BitImDy, I, MODE_DN, 1);
        if constexpr (I == BTST) {
            RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, b, BitImEa, I, 1)
            RUZAR_BIND_EA(b, BitImEa, I, MODE_PI, 1);
            RUZAR_BIND_EA(b, BitImEa, I, MODE_PD, 1);
        } else {
            RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, b, BitImEa, I, 1)
        }
    };
    bitChange.template operator()<BTST>(0x00);
    bitChange.template operator()<BCHG>(0x40);
    bitChange.template operator()<BCLR>(0x80);
    bitChange.template operator()<BSET>(0xC0);

    // TAS; mode field 7 with registers 2-7 (0x4AFC among them) stays ILLEGAL.
    for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0x4AC0 | r), TasRg, TAS, MODE_DN, 1);
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x4AC0, TasEa, TAS, 1)

    // Scc; mode field 1 of these words is DBcc.
    auto scc = [&]<int Field>() {
        constexpr Instr I = Instr(SCC + kCondIndex[Field]);
        const u16 b = u16(0x50C0 | Field << 8);
        for (int r = 0; r < 8; r++) RUZAR_BIND(u16(b | r), SccRg, I, MODE_DN, 1);
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, b, SccEa, I, 1)
    };
    [&]<int... F>(std::integer_sequence<int, F...>) {
        (scc.template operator()<F>(), ...);
    }(std::make_integer_sequence<int, 16>{});

    // OR (line 8), EOR (line B), AND (line C). Dn,<ea> has no register destination but EOR's.
    auto logic = [&]<Instr I>(u16 line) {
        for (int n = 0; n < 8; n++) {
            forSizes([&]<int S>() {
                const u16 toReg = u16(line | n << 9 | sizeBits<S>);
                const u16 toEa = u16(toReg | 0x100);
                if constexpr (I == EOR) {
                    RUZAR_EA_DATA_ALT(RUZAR_BIND_EA_M, toEa, AndRgEa, I, S)
                } else {
                    RUZAR_EA_DATA(RUZAR_BIND_EA_M, toReg, AndEaRg, I, S)
                    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, toEa, AndRgEa, I, S)
                }
            });
        }
    };
    logic.template operator()<OR>(0x8000);
    logic.template operator()<EOR>(0xB000);
    logic.template operator()<AND>(0xC000);

    // Shifts and rotates: kind 0 arithmetic, 1 logical, 2 rotate through X, 3 rotate; bit 8 left.
    auto shift = [&]<Instr I>(u16 kind, u16 left) {
        for (int q = 0; q < 8; q++) {
            forSizes([&]<int S>() {
                const u16 b = u16(0xE000 | q << 9 | left << 8 | sizeBits<S> | kind << 3);
                for (int r = 0; r < 8; r++) {
                    RUZAR_BIND(u16(b | r), ShiftIm, I, MODE_IM, S);
                    RUZAR_BIND(u16(b | 0x20 | r), ShiftRg, I, MODE_DN, S);
                }
            });
        }
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0xE0C0 | kind << 9 | left << 8), ShiftEa, I, 2)
    };
    shift.template operator()<ASR>(0, 0);
    shift.template operator()<ASL>(0, 1);
    shift.template operator()<LSR>(1, 0);
    shift.template operator()<LSL>(1, 1);
    shift.template operator()<ROXR>(2, 0);
    shift.template operator()<ROXL>(2, 1);
    shift.template operator()<ROR>(3, 0);
    shift.template operator()<ROL>(3, 1);
}

template void Ruzar::registerLogic<C68000>(bool);
template void Ruzar::registerLogic<C68010>(bool);
template void Ruzar::registerLogic<C68020>(bool);

} // namespace ruzar
