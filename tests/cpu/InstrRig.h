// Set-ups shared by the CPU instruction tests: one instruction at kCode on the test host, with
// the vectors leading to handlers, its cycles, and the exception frames read back from the stack.
#pragma once

#include "tests/cpu/TestHost.h"

#include <initializer_list>
#include <optional>

namespace varko::cputest {

constexpr u32 kCode = 0x1000;
constexpr u32 kSsp = 0x8000;
constexpr u32 kUsp = 0x6000;
// Where the instruction tests keep their operands (A0 and friends point here).
constexpr u32 kData = 0x2000;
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

    // Builds the tables of a model and runs as it, whatever models the core held.
    void useModel(ruzar::Model m) {
        this->cpuModel = m;
        this->dasmModel = m;
        this->createJumpTable(m, m);
    }

    // Runs the handler of the first instruction of code itself and returns the frame of the
    // address error it throws (nullopt when it throws none).
    std::optional<ruzar::StackFrame> handlerFault(std::initializer_list<u16> code) {
        place(code);
        this->reg.pc += 2;
        try {
            this->execTable[this->ird](*this, this->ird);
        } catch (const ruzar::AddressError& e) {
            return e.stackFrame;
        }
        return std::nullopt;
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

// Vector n of NopRig leads to kNopHandlers + 4n, each handler a NOP.
constexpr u32 kNopHandlers = 0x800;

// The rig of the ALU and data-movement tests: vectors into a page of NOPs, one instruction
// run at kCode with its cycles counted from start.
struct NopRig : TestHost {
    NopRig() {
        fillVectors(kNopHandlers);
        for (u32 a = kNopHandlers; a < kNopHandlers + 0x400; a += 2) poke16(a, 0x4E71);
    }
    // Runs the instruction made of words at kCode with the logs cleared; returns its cycles.
    i64 run1(std::initializer_list<u16> words) {
        loadWords(kCode, words);
        startAt(kCode);
        clearLogs();
        start = clock;
        execute();
        return clock - start;
    }
    u16 ccr() const { return getSR() & 0x1F; }
    // The 68000 address-error frame on the supervisor stack.
    u16 frameAccessWord() const { return peek16(reg.a[7]); }
    u32 frameFault() const { return peek32(reg.a[7] + 2); }
    u16 frameSr() const { return peek16(reg.a[7] + 8); }
    u32 framePc() const { return peek32(reg.a[7] + 10); }
    bool tookAddressError() const { return reg.pc0 == kNopHandlers + 3 * 4; }

    i64 start = 0;   // clock at the start of the last run1
};

// The logic tests' machine: code loaded at kCode in supervisor mode with the given CCR and
// A0 = kData; step() runs one instruction with the logs cleared and returns its cycles.
struct StepRig {
    // vectors: point vector n at 0x4000 + 4n first.
    explicit StepRig(std::initializer_list<u16> code, u8 ccr = 0, bool vectors = true) {
        if (vectors) h.fillVectors(0x4000, 4);
        h.setSupervisorState(u16(0x2700 | ccr), kSsp);
        h.loadWords(kCode, code);
        h.startAt(kCode);
        h.reg.a[0] = kData;
    }
    i64 step() {
        h.clearLogs();
        start = h.clock;
        h.execute();
        return h.clock - start;
    }
    TestHost h;
    i64 start = 0;   // clock at the start of the last step
};

}  // namespace varko::cputest
