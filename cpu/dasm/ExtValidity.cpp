// The validity rules of MMU extension words, by which the GNU syntaxes refuse words that are
// no instruction.
#include "cpu/Ruzar.h"

namespace ruzar {

bool Ruzar::isValidExtMMU(Instr i, Mode m, u16 op, u32 ext) const {
    const u32 fc = ext & 31;
    const bool fcOk = fc <= 1 || fc >= 8;
    const bool controlAlterable = m == MODE_AI || m == MODE_DI || m == MODE_IX || m == MODE_AW || m == MODE_AL;
    switch (i) {
        case PFLUSH: {
            const u32 flushMode = ext >> 10 & 7;
            return fcOk && (flushMode == 4 || (flushMode == 6 && controlAlterable));
        }
        case PFLUSHA: return !(op & 0xFF) && !(ext & 0x1FF);
        case PLOAD: return controlAlterable && fcOk;
        case PMOVE: {
            const u32 format = ext >> 13 & 7, r = ext >> 10 & 7;
            const bool toOperand = ext & 0x200, fd = ext & 0x100;
            if (m == MODE_IP || (toOperand && m >= MODE_DIPC)) return false;
            switch (format) {
                case 0: return (r == 2 || r == 3) && !(toOperand && fd);
                case 2:
                    if (toOperand) return !fd && !(r != 0 && (m == MODE_DN || m == MODE_AN));
                    return fd || r == 0 ||
                           !(m == MODE_DN || m == MODE_AN || m == MODE_PI || m == MODE_PD || m == MODE_IM);
                case 3: return true;
                default: return false;
            }
        }
        default: return ((ext & 0x100) || !(ext & 0xE0)) && fcOk && controlAlterable;
    }
}

} // namespace ruzar
