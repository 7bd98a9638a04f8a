// Opcode rows of the arith handler families.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C> void Ruzar::registerArith(bool registerDasm) {
    (void)registerDasm;
}

template void Ruzar::registerArith<C68000>(bool);

} // namespace ruzar
