// The rig of the 68010 and 68020 instruction tests: one instruction run on the model's own
// tables, its loop twin run as the loop table would run it, and a 68010 fault caught as the
// handler throws it.
#pragma once

#include "tests/cpu/InstrRig.h"

#include <initializer_list>
#include <optional>

namespace varko::cputest {

constexpr u16 kCcrX = 0x10, kCcrN = 0x08, kCcrZ = 0x04, kCcrV = 0x02, kCcrC = 0x01;

// One row of a cycle table: an instruction, its 68010 cycles and its 68020 closing sync.
struct CycleCase {
    std::initializer_list<u16> code;
    i64 c010;
    int n020;
};

struct Core12Rig : CpuRig<> {
    explicit Core12Rig(ruzar::Model m) {
        useModel(m);
        prime();
    }
    // Supervisor mode with mask 7, the data registers 0, A0 and A1 at the operands: what every
    // case starts from. A rig is cheaper to prime again than to build again.
    void prime() {
        setSupervisorState(0x2700, kSsp, kUsp);
        for (u32& d : reg.d) d = 0;
        reg.a[0] = kData;
        reg.a[1] = kData + 0x100;
    }
    u16 ccr() const { return getSR() & 0x1F; }
    void setCcr(u16 ccr) { setSR(u16((getSR() & 0xFF00) | ccr)); }

    // Runs the first instruction of code; returns its cycles.
    i64 run(std::initializer_list<u16> code) {
        place(code);
        execute();
        return clock;
    }
    // Primes the rig, sets D0, D1, An and the condition codes, and runs the first instruction
    // of code.
    i64 runFrom(std::initializer_list<u16> code, u32 d0, u32 d1, int an, u32 a, u16 ccr) {
        prime();
        reg.d[0] = d0;
        reg.d[1] = d1;
        reg.a[an] = a;
        setCcr(ccr);
        return run(code);
    }
    // Runs the loop twin of code's one-word instruction with a DBF closing the loop behind it:
    // IRD holds the instruction, IRC the DBF. Returns its cycles.
    i64 runLoop(std::initializer_list<u16> code) {
        place(code);
        poke16(kCode + 2 * u32(code.size()), 0x51C8);
        irc = 0x51C8;
        reg.pc += 2;
        loopTable[ird](*this, ird);
        return clock;
    }
    // Runs the first instruction of code and returns the frame of the address error it raised.
    std::optional<ruzar::StackFrame> runFault(std::initializer_list<u16> code) { return handlerFault(code); }
    // The one closing sync of a 68020 instruction.
    int closingSync() const { return syncLog.size() == 1 ? syncLog[0].cycles : -1; }
};

}  // namespace varko::cputest
