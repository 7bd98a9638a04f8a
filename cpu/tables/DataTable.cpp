// Opcode rows of the data handler families.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C> void Ruzar::registerData(bool registerDasm) {
    (void)registerDasm;
}

template void Ruzar::registerData<C68000>(bool);

} // namespace ruzar
