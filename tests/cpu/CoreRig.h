// The rig of the 68010 and 68020 instruction tests: one model's tables, supervisor mode with
// A0 = kData, one instruction per step with the clock and the logs cleared.
#pragma once

#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

namespace varko::cputest {

struct CoreRig : CpuRig<TestHost> {
    explicit CoreRig(ruzar::Model m, u8 ccr = 0) {
        useModel(m);
        setSupervisorState(u16(0x2700 | ccr), kSsp, kUsp);
        reg.a[0] = kData;
    }

    // Runs the first instruction of code; returns its cycles.
    i64 step(std::initializer_list<u16> code) {
        place(code);
        execute();
        return clock;
    }
    // The same through the loop table, as inside a 68010 DBcc loop (code's second word is the
    // DBcc, which IRC holds).
    i64 stepLoop(std::initializer_list<u16> code) {
        place(code);
        flags |= ruzar::CPU_LOOPING;
        execute();
        return clock;
    }
    // Runs the handler of the first instruction of code itself and returns the frame of the
    // address error it throws (a zeroed frame, and a failure, when it throws none).
    ruzar::StackFrame addressErrorOf(std::initializer_list<u16> code) {
        place(code);
        reg.pc += 2;
        try {
            execTable[ird](*this, ird);
        } catch (const ruzar::AddressError& e) {
            return e.stackFrame;
        }
        ADD_FAILURE() << "no address error";
        return {};
    }

    u8 ccr() const { return u8(getSR() & 0x1F); }
    // Core 2 charges an instruction in one sync: true when the log holds exactly that one.
    bool oneSync(int cycles) const { return syncLog.size() == 1 && syncLog[0].cycles == cycles; }
};

inline BusAccess busRead(i64 t, u32 a, u16 d, u8 fc = 5, bool word = true) {
    return { t, a, d, fc, false, word, false };
}
inline BusAccess busWrite(i64 t, u32 a, u16 d, bool word = true) {
    return { t, a, d, 5, true, word, false };
}

}  // namespace varko::cputest
