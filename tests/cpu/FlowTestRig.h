// Set-up shared by the flow, system and MOVE tests: one instruction at kCode on the test host,
// every vector pointing at its own handler, and the group-0 frame read back from the stack.
#pragma once

#include "tests/cpu/TestHost.h"

#include <initializer_list>

namespace varko::cputest {

constexpr u32 kCode = 0x1000;
constexpr u32 kSsp = 0x8000;
constexpr u32 kUsp = 0x6000;
// Vector n leads to kHandlers + n * 0x100.
constexpr u32 kHandlers = 0x10000;
constexpr u32 handlerOf(int vector) { return kHandlers + u32(vector) * 0x100; }

// The 14-byte frame of an address or bus error as the 68000 stacks it.
struct GroupZeroFrame {
    u16 accessWord;
    u32 faultAddress;
    u16 ir;
    u16 sr;
    u32 pc;
};

template <typename Host = TestHost> struct CpuRig : Host {
    CpuRig() {
        this->fillVectors(kHandlers, 0x100);
        this->setSupervisorState(0x2700, kSsp, kUsp);
    }

    // Loads code at kCode and puts the CPU there with the clock and the logs cleared.
    void place(std::initializer_list<u16> code) {
        this->loadWords(kCode, code);
        this->startAt(kCode);
        this->clock = 0;
        this->clearLogs();
    }
    // One execute() step of the first instruction of code.
    void runOne(std::initializer_list<u16> code) {
        place(code);
        this->execute();
    }

    GroupZeroFrame frame() const {
        u32 sp = this->reg.a[7];
        return {this->peek16(sp), this->peek32(sp + 2), this->peek16(sp + 6), this->peek16(sp + 8),
                this->peek32(sp + 10)};
    }
    // The short frame of a group-1/2 exception: SR and PC.
    u16 stackedSr() const { return this->peek16(this->reg.a[7]); }
    u32 stackedPc() const { return this->peek32(this->reg.a[7] + 2); }
};

// Runs the instruction in code, followed by a NOP, with mask 0 and the IPL pin rising to 2 at
// cycle at; true when the interrupt is taken before the NOP, i.e. the instruction's own poll
// saw the level.
inline bool interruptBeforeNext(std::initializer_list<u16> code, i64 at, u32 a0 = 0x5000,
                                u32 a6 = 0x7000) {
    CpuRig<> cpu;
    cpu.setSupervisorState(0x2000, kSsp, kUsp);
    cpu.reg.a[0] = a0;
    cpu.reg.a[6] = a6;
    cpu.place(code);
    cpu.poke16(kCode + 2 * u32(code.size()), 0x4E71);
    cpu.scheduleIpl(at, 2);
    cpu.execute();
    cpu.execute();
    return cpu.reg.pc0 == handlerOf(26);
}

}  // namespace varko::cputest
