// Opcode rows of the logic handler families.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C> void Ruzar::registerLogic(bool registerDasm) {
    (void)registerDasm;
}

template void Ruzar::registerLogic<C68000>(bool);

} // namespace ruzar
