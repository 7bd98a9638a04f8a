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
        if (auto frame = handlerFault(code)) return *frame;
        ADD_FAILURE() << "no address error";
        return {};
    }

    // Runs the handler of the first instruction of code itself with its n-th bus access
    // refused; true when the bus error left the handler.
    bool busErrorAt(std::initializer_list<u16> code, u64 n) {
        place(code);
        failAccess(n);
        reg.pc += 2;
        try {
            execTable[ird](*this, ird);
        } catch (const ruzar::BusError&) {
            return true;
        }
        return false;
    }

    u8 ccr() const { return u8(getSR() & 0x1F); }
    // Core 2 charges an instruction in one sync: true when the log holds exactly that one.
    bool oneSync(int cycles) const { return syncLog.size() == 1 && syncLog[0].cycles == cycles; }
};

// One instruction's time on both cores, D0 and D1 given, A0 and A1 at kData: the 68010's total
// and the 68020's one closing sync.
struct CycleCase {
    const char* what;
    std::initializer_list<u16> code;
    u32 d0, d1;
    i64 core1;
    int core2;
};

template <std::size_t N> void expectCycles(const CycleCase (&cases)[N]) {
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (ruzar::Model model : { ruzar::M68010, ruzar::M68020 }) {
            CoreRig m(model);
            m.reg.d[0] = c.d0;
            m.reg.d[1] = c.d1;
            m.reg.a[1] = kData;
            const i64 cycles = m.step(c.code);
            if (model == ruzar::M68010) EXPECT_EQ(cycles, c.core1);
            else EXPECT_TRUE(m.oneSync(c.core2)) << "68020 clock " << cycles;
            EXPECT_EQ(m.reg.pc0, kCode + 2 * u32(c.code.size())) << "words consumed";
        }
    }
}

inline BusAccess busRead(i64 t, u32 a, u16 d, u8 fc = 5, bool word = true) {
    return { t, a, d, fc, false, word, false };
}
inline BusAccess busWrite(i64 t, u32 a, u16 d, bool word = true) {
    return { t, a, d, 5, true, word, false };
}

}  // namespace varko::cputest
