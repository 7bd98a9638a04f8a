// The 68020's extension words: the displacement words of the full indexed format and the bits
// the additions' command words must leave clear.
#include "cpu/Ruzar.h"

namespace ruzar {

int Ruzar::baseDispWords(u16 ext) const {
    switch ((ext >> 4) & 3) { case 2: return 1; case 3: return 2; default: return 0; }
}

int Ruzar::outerDispWords(u16 ext) const {
    switch (ext & 3) { case 2: return 1; case 3: return 2; default: return 0; }
}

bool Ruzar::isValidExt(Instr i, Mode, u16, u32 ext) const {
    switch (i) {
        case BFCHG: case BFCLR: case BFSET: case BFTST: return (ext & 0xF000) == 0;
        case BFEXTS: case BFEXTU: case BFFFO: case BFINS: return (ext & 0x8000) == 0;
        case CAS: return (ext & 0xFE38) == 0;
        case CAS2: return (ext & 0x0E380E38) == 0;
        case CHK2: return (ext & 0x07FF) == 0;
        case INSTR_146: return (ext & 0x0FFF) == 0;
        default: return (ext & 0x83F8) == 0;
    }
}

} // namespace ruzar
