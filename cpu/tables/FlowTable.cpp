// Opcode rows of the flow handler families.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C> void Ruzar::registerFlow(bool registerDasm) {
    (void)registerDasm;
}

template void Ruzar::registerFlow<C68000>(bool);

} // namespace ruzar
