// Table entries of the 68040's FPU on coprocessor id 1.
#include "cpu/dasm/DasmTable.h"
#include "cpu/dasm/DasmFpu.h"

namespace ruzar::dasm {

void registerFpu(const TableWriter& t, bool gate) {
    for (int d = 0; d < 32; d++) {
        DASM_PUT(0xF280 | d, FBcc, Instr(188), MODE_IP, 2);
        DASM_PUT(0xF2C0 | d, FBcc, Instr(188), MODE_IP, 4);
    }
    // The three words whose field names no mode keep the implied-mode dispatcher.
    for (int ea = 0; ea < 64; ea++) DASM_PUT(0xF200 | ea, FGen, CPGEN, MODE_IP, 0);
    RUZAR_EA_ALL(DASM_EA_M, 0xF200, FGen, CPGEN, 0)
    RUZAR_EA_CONTROL(DASM_EA_M, 0xF340, FRestore, Instr(197), 2)
    DASM_EA_M(MODE_PI, 0xF340, FRestore, Instr(197), 2)
    RUZAR_EA_CONTROL_ALT(DASM_EA_M, 0xF300, FSave, Instr(198), 2)
    DASM_EA_M(MODE_PD, 0xF300, FSave, Instr(198), 2)
    DASM_PUT(0xF27A, FTrapcc, Instr(202), MODE_IP, 2);
    DASM_PUT(0xF27B, FTrapcc, Instr(202), MODE_IP, 4);
    DASM_PUT(0xF27C, FTrapcc, Instr(202), MODE_IP, 0);
    // FScc has no An form: mode field 1 is FDBcc's.
    RUZAR_EA_DATA_ALT(DASM_EA_M, 0xF240, FScc, Instr(199), 1)
    for (int r = 0; r < 8; r++) DASM_PUT(0xF248 | r, FDbcc, Instr(190), MODE_IP, 2);
}

} // namespace ruzar::dasm
