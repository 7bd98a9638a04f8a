// The rig of the 68010 and 68020 instruction tests: a model's tables, supervisor mode with the
// data registers 0, A0 and A1 at the operands, one instruction per step with the clock and the
// logs cleared, its loop twin, and the faults a handler throws.
#pragma once

#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace varko::cputest {

constexpr u16 kCcrX = 0x10, kCcrN = 0x08, kCcrZ = 0x04, kCcrV = 0x02, kCcrC = 0x01;

struct ModelRig : CpuRig<TestHost> {
    // The 68000's tables, the registers as CpuRig leaves them; load() picks the model.
    ModelRig() = default;
    explicit ModelRig(ruzar::Model m, u8 ccr = 0) {
        useModel(m);
        prime(ccr);
    }
    // What every case starts from; a rig is cheaper to prime again than to build again.
    void prime(u8 ccr = 0) {
        setSupervisorState(u16(0x2700 | ccr), kSsp, kUsp);
        for (u32& d : reg.d) d = 0;
        reg.a[0] = kData;
        reg.a[1] = kData + 0x100;
    }
    // Builds the model's tables, loads code at kCode and puts the CPU there, logs and clock
    // cleared; the registers stay as they are.
    void load(ruzar::Model model, const std::vector<u16>& code) {
        useModel(model);
        for (std::size_t i = 0; i < code.size(); i++) poke16(kCode + 2 * u32(i), code[i]);
        place({ code[0] });
    }

    u16 ccr() const { return getSR() & 0x1F; }
    void setCcr(u16 ccr) { setSR(u16((getSR() & 0xFF00) | ccr)); }

    // Runs the first instruction of code; returns its cycles.
    i64 step(std::initializer_list<u16> code) {
        place(code);
        execute();
        return clock;
    }
    // Primes the rig, sets D0, D1, An and the condition codes, and runs the first instruction
    // of code.
    i64 stepFrom(std::initializer_list<u16> code, u32 d0, u32 d1, int an, u32 a, u16 ccr) {
        prime();
        reg.d[0] = d0;
        reg.d[1] = d1;
        reg.a[an] = a;
        setCcr(ccr);
        return step(code);
    }
    // The same through the loop table, as inside a 68010 DBcc loop (code's second word is the
    // DBcc, which IRC holds).
    i64 stepLoop(std::initializer_list<u16> code) {
        place(code);
        flags |= ruzar::CPU_LOOPING;
        execute();
        return clock;
    }
    // Runs the loop twin of code's one-word instruction itself with a DBF closing the loop
    // behind it: IRD holds the instruction, IRC the DBF. Returns its cycles.
    i64 runLoopTwin(std::initializer_list<u16> code) {
        place(code);
        poke16(kCode + 2 * u32(code.size()), 0x51C8);
        irc = 0x51C8;
        reg.pc += 2;
        loopTable[ird](*this, ird);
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

    // Core 2 charges an instruction in one sync: its cycles, or -1 for another log.
    int closingSync() const { return syncLog.size() == 1 ? syncLog[0].cycles : -1; }
    bool oneSync(int cycles) const { return closingSync() == cycles; }
};

// One instruction's time on both cores, D0 and D1 given: the 68010's total and the 68020's one
// closing sync.
struct CycleCase {
    const char* what;
    std::initializer_list<u16> code;
    u32 d0, d1;
    i64 core1;
    int core2;
};

// Each case on a fresh 68010 and 68020 rig with A1 at kData; the instruction consumes its words.
template <std::size_t N> void expectCycles(const CycleCase (&cases)[N]) {
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (ruzar::Model model : { ruzar::M68010, ruzar::M68020 }) {
            ModelRig m(model);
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
