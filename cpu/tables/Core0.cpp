// The 68000 table builder: default fill, LINE-A and LINE-F, then the families' opcode rows.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C> void Ruzar::createJumpTable(Model, bool registerDasm) {
    for (u32 op = 0; op <= 0xFFFF; op++) {
        RUZAR_BIND(u16(op), Illegal, ILLEGAL, MODE_IP, 0);
        loopTable[op] = nullptr;
    }
    for (u32 op = 0xA000; op <= 0xAFFF; op++) RUZAR_BIND(u16(op), LineA, LINE_A, MODE_IP, 0);
    for (u32 op = 0xF000; op <= 0xFFFF; op++) RUZAR_BIND(u16(op), LineF, LINE_F, MODE_IP, 0);

    // The families claim disjoint opcode words, so their order changes nothing.
    registerFlow<C>(registerDasm);
    registerData<C>(registerDasm);
    registerArith<C>(registerDasm);
    registerLogic<C>(registerDasm);
}

template void Ruzar::createJumpTable<C68000>(Model, bool);

} // namespace ruzar
