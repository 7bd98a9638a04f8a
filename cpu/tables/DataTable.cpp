// Opcode rows of the data handler families: MOVE to d16(An), d8(An,Xn), abs.W and abs.L,
// MOVEA, MOVEP, LEA, PEA, SWAP, EXT, MOVEM, MOVEQ, EXG, and ADD/SUB between Dn and an operand.
#include "cpu/tables/SizeFields.h"

namespace ruzar {

// Runs after registerDefaults has filled the table with ILLEGAL, so a word no row claims keeps
// that entry. Each row ORs register fields into a fixed base word, and no two rows here share a
// word.
template <Core C> void Ruzar::registerData(bool registerDasm) {
    for (int r = 0; r < 8; r++) {
        const u16 reg9 = u16(r << 9);
        // Bits 8-6 hold the destination mode, 5 here and 6 on the next row; registerFlow binds
        // modes 0 and 2 to 4. Mode 1 is MOVEA, which has no byte form.
        RUZAR_BIND_MOVE(reg9 | 0x0140, Move5);
        RUZAR_BIND_MOVE(reg9 | 0x0180, Move6);
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(moveSizeBits<2> | reg9 | 0x0040), Movea, MOVEA, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(moveSizeBits<4> | reg9 | 0x0040), Movea, MOVEA, 4)
    }
    // Destination mode 7 uses bits 11-9 to pick the form, 0 for abs.W and 1 for abs.L, so no
    // register loop is needed.
    RUZAR_BIND_MOVE(0x01C0, Move7);
    RUZAR_BIND_MOVE(0x03C0, Move8);

    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            const u16 xy = u16(x << 9 | y);
            // These are the mode 1 words that registerLogic leaves free in the register bit
            // instructions. With x = 3 and y = 2 the word is 0x070A, MOVEP.W d16(A2),D3.
            RUZAR_BIND(u16(0x0108 | xy), MovepEaDx, MOVEP, MODE_DI, 2);
            RUZAR_BIND(u16(0x0148 | xy), MovepEaDx, MOVEP, MODE_DI, 4);
            RUZAR_BIND(u16(0x0188 | xy), MovepDxEa, MOVEP, MODE_DI, 2);
            RUZAR_BIND(u16(0x01C8 | xy), MovepDxEa, MOVEP, MODE_DI, 4);
            RUZAR_BIND(u16(0xC140 | xy), ExgDxDy, EXG, MODE_IP, 4);
            RUZAR_BIND(u16(0xC148 | xy), ExgAxAy, EXG, MODE_IP, 4);
            RUZAR_BIND(u16(0xC188 | xy), ExgAxDy, EXG, MODE_IP, 4);
        }
    }

    for (int r = 0; r < 8; r++) {
        RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, u16(0x41C0 | r << 9), Lea, LEA, 4)
        RUZAR_BIND(u16(0x4840 | r), Swap, SWAP, MODE_DN, 2);
        RUZAR_BIND(u16(0x4880 | r), Ext, EXT, MODE_DN, 2);
        RUZAR_BIND(u16(0x48C0 | r), Ext, EXT, MODE_DN, 4);
        for (int d = 0; d < 256; d++) RUZAR_BIND(u16(0x7000 | r << 9 | d), Moveq, MOVEQ, MODE_IM, 4);
    }
    // Control modes leave out mode 0, which is SWAP, and mode 1, where register68010 puts BKPT.
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x4840, Pea, PEA, 4)

    RUZAR_EA_CONTROL_ALT(RUZAR_BIND_EA_M, 0x4880, MovemRgEa, MOVEM, 2)
    RUZAR_BIND_EA(0x4880, MovemRgEa, MOVEM, MODE_PD, 2);
    RUZAR_EA_CONTROL_ALT(RUZAR_BIND_EA_M, 0x48C0, MovemRgEa, MOVEM, 4)
    RUZAR_BIND_EA(0x48C0, MovemRgEa, MOVEM, MODE_PD, 4);
    // Loads add (An)+ where stores add -(An); neither direction takes the other's stepping mode.
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x4C80, MovemEaRg, MOVEM, 2)
    RUZAR_BIND_EA(0x4C80, MovemEaRg, MOVEM, MODE_PI, 2);
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x4CC0, MovemEaRg, MOVEM, 4)
    RUZAR_BIND_EA(0x4CC0, MovemEaRg, MOVEM, MODE_PI, 4);

    // ADD (line D) and SUB (line 9): size bits 7-6 are 00 byte, 01 word, 10 long.
    for (int r = 0; r < 8; r++) {
        const u16 reg9 = u16(r << 9);
        // Byte size excludes An as a source. The Dn,<ea> rows take memory only, because modes 0
        // and 1 there are ADDX and SUBX.
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, u16(0xD000 | reg9), AddEaRg, ADD, 1)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(0xD040 | reg9), AddEaRg, ADD, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(0xD080 | reg9), AddEaRg, ADD, 4)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0xD100 | reg9), AddRgEa, ADD, 1)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0xD140 | reg9), AddRgEa, ADD, 2)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0xD180 | reg9), AddRgEa, ADD, 4)
        RUZAR_EA_DATA(RUZAR_BIND_EA_M, u16(0x9000 | reg9), AddEaRg, SUB, 1)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(0x9040 | reg9), AddEaRg, SUB, 2)
        RUZAR_EA_ALL(RUZAR_BIND_EA_M, u16(0x9080 | reg9), AddEaRg, SUB, 4)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0x9100 | reg9), AddRgEa, SUB, 1)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0x9140 | reg9), AddRgEa, SUB, 2)
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0x9180 | reg9), AddRgEa, SUB, 4)
    }
}

// register68000Map calls this from another source file, so each core needs its instantiation here
// to link.
template void Ruzar::registerData<C68000>(bool);
template void Ruzar::registerData<C68010>(bool);
template void Ruzar::registerData<C68020>(bool);

} // namespace ruzar
