// The validity rules of MMU and FPU extension words, by which the GNU syntaxes refuse words
// that are no instruction.
#include "cpu/Ruzar.h"

namespace ruzar {

// Judges an extension word from the instruction, mode, opcode and the word itself, without keeping
// any state; true means the word is acceptable. MMU words are decided in one switch. FPU words are
// passed on by instruction number, and validFMove gives the opclasses it does not handle to
// validFMovem, which is also reached directly.
bool Ruzar::isValidExtMMU(Instr i, Mode m, u16 op, u32 ext) const {
    const u32 fc = ext & 31;
    // 0 and 1 are printed as SFC and DFC, 8 to 15 as a data register and 16 up as an immediate; 2
    // to 7 name nothing.
    const bool fcOk = fc <= 1 || fc >= 8;
    const bool controlAlterable = m == MODE_AI || m == MODE_DI || m == MODE_IX || m == MODE_AW || m == MODE_AL;
    switch (i) {
        case PFLUSH: {
            const u32 flushMode = ext >> 10 & 7;
            // Mode 4 flushes by function code alone and so ignores the operand; mode 6 also needs
            // an address.
            return fcOk && (flushMode == 4 || (flushMode == 6 && controlAlterable));
        }
        case PFLUSHA: return !(op & 0xFF) && !(ext & 0x1FF);
        case PLOAD: return controlAlterable && fcOk;
        case PMOVE: {
            const u32 format = ext >> 13 & 7, r = ext >> 10 & 7;
            const bool toOperand = ext & 0x200, fd = ext & 0x100;
            // Relies on the order of Mode: nothing from MODE_DIPC on can be a destination.
            if (m == MODE_IP || (toOperand && m >= MODE_DIPC)) return false;
            switch (format) {
                case 0: return (r == 2 || r == 3) && !(toOperand && fd);
                case 2:
                    // A root pointer is 64 bits wide and does not fit a register, so only r 0 may
                    // go to Dn or An.
                    if (toOperand) return !fd && !(r != 0 && (m == MODE_DN || m == MODE_AN));
                    return fd || r == 0 ||
                           !(m == MODE_DN || m == MODE_AN || m == MODE_PI || m == MODE_PD || m == MODE_IM);
                case 3: return true;
                default: return false;
            }
        }
        // Bits 5 to 7 may be set only together with bit 8: 0x8120 passes this test, 0x8020 does
        // not.
        default: return ((ext & 0x100) || !(ext & 0xE0)) && fcOk && controlAlterable;
    }
}

namespace {

bool pcRelativeOrNone(Mode m) { return m >= MODE_DIPC; }
bool memoryAlterable(Mode m) { return m >= MODE_AI && m <= MODE_AL; }

// FMOVEM: the control-register moves (opclasses 4, 5) and the data-register lists (6, 7).
bool validFMovem(Mode m, u32 ext) {
    const u32 opclass = ext >> 13 & 7;
    if (opclass == 4) return !(ext & 0x3FF) && m != MODE_IP;
    if (opclass == 5) {
        if (ext & 0x3FF) return false;
        if (m == MODE_DN || m == MODE_AN) {
            const u32 select = ext >> 10 & 7;
            // A single register holds at most one control register: 0xB000 selects 4 and passes,
            // 0xB400 selects 5 and needs memory.
            return select == 0 || select == 1 || select == 2 || select == 4;
        }
        return !pcRelativeOrNone(m);
    }
    if (opclass < 6) return false;
    const u32 listMode = ext >> 11 & 3;
    // This is the upper bit of listMode, so it is set for list modes 2 and 3.
    const bool postOrder = ext & 0x1000;
    if (ext & 0x700) return false;
    // A dynamic list names its data register in bits 4 to 6, so the rest of the low byte must be
    // zero.
    if (listMode == 3 && (ext & 0x8F)) return false;
    if (!memoryAlterable(m)) return false;
    switch (m) {
        case MODE_AI: return postOrder;
        case MODE_PI: return postOrder && opclass == 6;
        // Predecrement only stores, and takes the list modes without postOrder, static 0 or
        // dynamic 1.
        case MODE_PD: return opclass == 7 && (listMode == 0 || (listMode == 1 && !(ext & 0x8F)));
        default: return postOrder;
    }
}

// FMOVE: register source (opclass 0), memory source (2) and register to memory (3).
bool validFMove(Mode m, u16 op, u32 ext) {
    const u32 opclass = ext >> 13 & 7;
    const u32 format = ext >> 10 & 7;
    switch (opclass) {
        case 0: return (ext & 0x7F) != 0 || !(op & 0x3F);
        case 2: return m != MODE_IP;
        case 3:
            if (pcRelativeOrNone(m)) return false;
            if (format == 3) return memoryAlterable(m);
            // The k-factor comes from a data register in bits 4 to 6, which leaves the low four
            // bits zero.
            if (format == 7) return memoryAlterable(m) && !(ext & 0xF);
            if (ext & 0x7F) return false;
            // Dn takes long, single, word and byte; the extended and double formats are too wide.
            return m != MODE_DN || format == 0 || format == 1 || format == 4 || format == 6;
        // Opclass 1 ends here too, and validFMovem refuses it.
        default: return validFMovem(m, ext);
    }
}

} // namespace

bool Ruzar::isValidExtFPU(Instr i, Mode m, u16 op, u32 ext) const {
    switch (int(i)) {
        // The condition fills the low five bits, and nothing else may be set.
        case 190: case 199: case 202: return !(ext & 0xFFE0);
        case 192: return validFMove(m, op, ext);
        case 193: return validFMovem(m, ext);
        default: return !(op & 0x3F);
    }
}

} // namespace ruzar
