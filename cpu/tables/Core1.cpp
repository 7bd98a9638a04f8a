// The 68010 table builder: the 68000's rows with 68010-core handlers, the words the 68010 adds,
// and the floating-point block of the 68040 model.
#include "cpu/tables/SizeFields.h"

// CMPI from PC-relative operands is a 68010 form of a 68000 family: its disassembly instances
// are made here, beside those of the words the 68010 adds.
#include "cpu/dasm/DasmArith.h"
#include "cpu/dasm/DasmExt.h"

namespace ruzar {

template <Core C> void Ruzar::register68010(bool registerDasm) {
    // MOVES: memory-alterable operands only; size field 11 stays ILLEGAL.
    auto moves = [&]<int S>() {
        RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, u16(0x0E00 | sizeBits<S>), Moves, MOVES, S)
    };
    moves.template operator()<4>();
    moves.template operator()<2>();
    moves.template operator()<1>();

    // MOVE from CCR: the size-11 words of CLR's line.
    for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0x42C0 | r), MoveCcrRg, MOVEFCCR, MODE_DN, 2);
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x42C0, MoveCcrEa, MOVEFCCR, 2)

    // BKPT: PEA's address-register mode field.
    for (int v = 0; v < 8; v++) RUZAR_BIND(u16(0x4848 | v), Bkpt, BKPT, MODE_IP, 4);

    RUZAR_BIND(0x4E74, Rtd, RTD, MODE_IP, 4);
    RUZAR_BIND(0x4E7A, MovecRcRx, MOVEC, MODE_IP, 4);
    RUZAR_BIND(0x4E7B, MovecRxRc, MOVEC, MODE_IP, 4);

    // CMPI reads PC-relative operands from the 68010 on.
    auto cmpiFromPc = [&]<int S>() {
        RUZAR_BIND_EA(u16(0x0C00 | sizeBits<S>), CmpiEa, CMPI, MODE_DIPC, S);
        RUZAR_BIND_EA(u16(0x0C00 | sizeBits<S>), CmpiEa, CMPI, MODE_IXPC, S);
    };
    cmpiFromPc.template operator()<1>();
    cmpiFromPc.template operator()<2>();
    cmpiFromPc.template operator()<4>();
}

template void Ruzar::register68010<C68010>(bool);
template void Ruzar::register68010<C68020>(bool);

template <> void Ruzar::createJumpTable<C68010>(Model model, bool registerDasm) {
    // The 68000's map, then the words only the 68010 decodes: no two of them share a word.
    register68000Map<C68010>(registerDasm);
    register68010<C68010>(registerDasm);

    if (model == M68040) registerFpu<C68010>(registerDasm);
}

} // namespace ruzar
