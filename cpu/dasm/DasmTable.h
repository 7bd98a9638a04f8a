// The disassembler-table entries of the 68010-68040 additions, the MMU, the coprocessor
// interface and the FPU, written by groups behind the models' gates.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar::dasm {

// Writes one group's words: in the reset pass every word gets the undecodable entry of the
// 68000 table back, in the second pass the words of an open gate get their handler.
struct TableWriter {
    Ruzar& cpu;
    bool reset;

    void put(u16 op, DasmFn handler, bool gate) const {
        if (reset) {
            cpu.dasmTable[op] = (op >> 12) == 0xF ? &Ruzar::dasmThunk<&Ruzar::dasmLineF<LINE_F, MODE_IP, 0>>
                                                  : &Ruzar::dasmThunk<&Ruzar::dasmIllegal<ILLEGAL, MODE_IP, 0>>;
        } else if (gate) {
            cpu.dasmTable[op] = handler;
        }
    }
};

// The FPU of the 68040 on coprocessor id 1 ($F200-$F3FF).
void registerFpu(const TableWriter& t, bool gate);

} // namespace ruzar::dasm

// The table entry of handler family F, and the same for every word of mode M (for the mode sets
// of Ruzar.h); both need a TableWriter t and a bool gate in scope.
#define DASM_THUNK(F, I, M, S) &::ruzar::Ruzar::dasmThunk<&::ruzar::Ruzar::dasm##F<I, M, S>>
#define DASM_PUT(op, F, I, M, S) t.put(u16(op), DASM_THUNK(F, I, M, S), gate)
#define DASM_EA_M(M, base, F, I, S) \
    ::ruzar::Ruzar::forEaWords(u16(base), M, [&](u16 op_) { DASM_PUT(op_, F, I, M, S); });
