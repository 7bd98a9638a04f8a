// Exception entry, the 68000 stack frames, the vector fetch, double faults and halting.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace ruzar;
using varko::cputest::BusAccess;
using varko::cputest::TestHost;

namespace {

constexpr u32 kSsp = 0x1000;
constexpr u32 kUsp = 0x3000;
constexpr u32 kHandlers = 0x800;   // vector n points at kHandlers + 4n
constexpr u16 kIllegal = 0x4AFC;

struct Host : TestHost {
    std::vector<std::pair<M68kException, u16>> willExc, didExc;
    std::vector<std::pair<int, u32>> jumps;
    int halts = 0;
    Host() {
        fillVectors(kHandlers);
        for (u32 a = kHandlers; a < kHandlers + 0x400; a += 2) poke16(a, kIllegal);
    }
    void willExecute(M68kException e, u16 v) override { willExc.push_back({ e, v }); }
    void didExecute(M68kException e, u16 v) override { didExc.push_back({ e, v }); }
    void didJumpToVector(int nr, u32 addr) override { jumps.push_back({ nr, addr }); }
    void cpuDidHalt() override { halts++; }
    // At an instruction boundary at pc, in user mode with the given CCR bits.
    void userAt(u32 pc, u16 sr = 0x0015) {
        setSupervisorState(sr, kSsp, kUsp);
        startAt(pc);
        clearLogs();
    }
};

BusAccess wr(i64 clock, u32 addr, u16 data) { return { clock, addr, data, 5, true, true, false }; }
BusAccess rd(i64 clock, u32 addr, u16 data, u8 fc) { return { clock, addr, data, fc, false, true, false }; }

} // namespace

// ILLEGAL, an undecoded opcode, LINE-A and LINE-F: 34 cycles, the opcode's address stacked.
TEST(Exceptions, IllegalAndLineOpcodesStackTheirAddress) {
    struct Case { u16 op; u16 vector; M68kException code; };
    const Case cases[] = {
        { 0x4AFC, 4, M68kException::IllegalInstruction },
        { 0x4E7B, 4, M68kException::IllegalInstruction },
        { 0xA000, 10, M68kException::LineA },
        { 0xAFFF, 10, M68kException::LineA },
        { 0xF000, 11, M68kException::LineF },
    };
    for (const Case& c : cases) {
        Host cpu;
        cpu.loadWords(0x400, { c.op, 0x1234 });
        cpu.userAt(0x400);
        i64 t = cpu.clock;
        cpu.execute();
        u32 handler = kHandlers + 4 * c.vector;
        SCOPED_TRACE(c.op);
        EXPECT_EQ(cpu.clock - t, 34);
        EXPECT_EQ(cpu.reg.pc, handler);
        EXPECT_EQ(cpu.reg.pc0, handler);
        EXPECT_EQ(cpu.ird, kIllegal);
        EXPECT_EQ(cpu.getSR(), 0x2015);
        EXPECT_EQ(cpu.reg.usp, kUsp);
        EXPECT_EQ(cpu.reg.a[7], kSsp - 6);
        const std::vector<BusAccess> expected = {
            wr(t + 6, kSsp - 2, 0x0400), wr(t + 10, kSsp - 6, 0x0015), wr(t + 14, kSsp - 4, 0x0000),
            rd(t + 18, c.vector * 4u, 0, 5), rd(t + 22, c.vector * 4u + 2, u16(handler), 5),
            rd(t + 26, handler, kIllegal, 6), rd(t + 32, handler + 2, kIllegal, 6),
        };
        EXPECT_EQ(cpu.busLog, expected);
        ASSERT_EQ(cpu.willExc.size(), 1u);
        EXPECT_EQ(cpu.willExc[0], std::make_pair(c.code, c.vector));
        EXPECT_EQ(cpu.didExc, cpu.willExc);
        EXPECT_EQ(cpu.jumps, (std::vector<std::pair<int, u32>>{ { c.vector, handler } }));
    }
}

// Cycle totals, stacked PC and the flag bits each exception code leaves.
TEST(Exceptions, TotalsByCode) {
    using E = M68kException;
    struct Case { E code; int nr; int cycles; u16 vector; u32 stackedPc; bool pendingSurvives; };
    const Case cases[] = {
        { E::IllegalInstruction, 0, 34, 4, 0x400, false },
        { E::PrivilegeViolation, 0, 34, 8, 0x400, false },
        { E::LineA, 0, 34, 10, 0x400, false },
        { E::LineF, 0, 34, 11, 0x400, false },
        { E::Trace, 0, 34, 9, 0x402, false },
        { E::ZeroDivide, 0, 30, 5, 0x402, true },
        { E::ChkInstruction, 0, 30, 6, 0x402, true },
        { E::TrapvInstruction, 0, 30, 7, 0x402, true },
        { E::FormatError, 0, 30, 14, 0x400, false },
        { E::TrapInstruction, 15, 30, 47, 0x402, true },
        { E::Breakpoint, 0, 38, 4, 0x400, false },
    };
    for (const Case& c : cases) {
        Host cpu;
        cpu.userAt(0x400);
        cpu.reg.pc = 0x402;   // as inside a handler
        cpu.flags = CPU_TRACE | CPU_TRACE_PENDING | CPU_STOPPED;
        i64 t = cpu.clock;
        cpu.execException(c.code, c.nr);
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(cpu.clock - t, c.cycles);
        EXPECT_EQ(cpu.reg.pc, kHandlers + 4u * c.vector);
        EXPECT_EQ(cpu.peek32(kSsp - 4), c.stackedPc);
        EXPECT_EQ(cpu.peek16(kSsp - 6), 0x0015);
        EXPECT_EQ(cpu.flags & CPU_TRACE, 0);
        EXPECT_EQ((cpu.flags & CPU_TRACE_PENDING) != 0, c.pendingSurvives);
        EXPECT_EQ((cpu.flags & CPU_STOPPED) != 0, c.code != E::Trace);
    }
}

// The 68020 charges an exception entry in its instruction's closing sync: BKPT's entry, like
// ILLEGAL's, spends nothing of its own and stacks the opcode's address in a format-0 frame.
TEST(Exceptions, The68020EntriesOfBkptAndIllegalChargeNothing) {
    using E = M68kException;
    for (E code : {E::IllegalInstruction, E::Breakpoint}) {
        SCOPED_TRACE(int(code));
        Host cpu;
        ASSERT_TRUE(cpu.setModel(M68020, M68020));
        cpu.userAt(0x400);
        cpu.reg.pc = 0x402;
        const i64 t = cpu.clock;
        cpu.execException(code);
        EXPECT_EQ(cpu.clock - t, 0);
        EXPECT_EQ(cpu.reg.a[7], kSsp - 8);
        EXPECT_EQ(cpu.peek32(kSsp - 6), 0x400u);
        EXPECT_EQ(cpu.peek16(kSsp - 2), 0x0010);   // format 0, vector 4
    }
}

// A bus error taken directly (code 2, not through a caught BusError) pushes the 92-byte
// format-B frame: 84 zero bytes, $B008, the PC of the instruction, SR; then vector 2.
TEST(Exceptions, DirectBusErrorPushesTheFormatBFrame) {
    Host cpu;
    cpu.userAt(0x400);
    cpu.reg.pc = 0x402;   // as inside a handler
    cpu.flags = CPU_TRACE | CPU_TRACE_PENDING;
    for (u32 a = kSsp - 96; a < kSsp; a++) cpu.poke8(a, 0xEE);
    i64 t = cpu.clock;
    cpu.execException(M68kException::BusError);
    // 17 long and 8 word zero writes, the format word, PC0, SR, then the vector fetch.
    EXPECT_EQ(cpu.clock - t, 17 * 8 + 8 * 4 + 4 + 8 + 4 + 18);
    EXPECT_EQ(cpu.reg.pc, kHandlers + 2 * 4);
    EXPECT_EQ(cpu.reg.a[7], kSsp - 92);
    EXPECT_EQ(cpu.peek16(kSsp - 92), 0x0015);
    EXPECT_EQ(cpu.peek32(kSsp - 90), 0x400u);
    EXPECT_EQ(cpu.peek16(kSsp - 86), 0xB008);
    for (u32 a = kSsp - 84; a < kSsp; a++) ASSERT_EQ(cpu.peek8(a), 0) << std::hex << a;
    EXPECT_EQ(cpu.peek8(kSsp - 93), 0xEE);
    ASSERT_EQ(cpu.busLog.size(), 46u + 4u);
    EXPECT_EQ(cpu.busLog.front(), wr(t + 2, kSsp - 4, 0));            // the top long first
    EXPECT_EQ(cpu.busLog[34 + 8 + 3], wr(cpu.busLog[45].clock, kSsp - 92, 0x0015));
    EXPECT_EQ(cpu.flags & CPU_TRACE, 0);
    EXPECT_EQ(cpu.flags & CPU_TRACE_PENDING, CPU_TRACE_PENDING);
    EXPECT_EQ(cpu.willExc, (std::vector<std::pair<M68kException, u16>>{ { M68kException::BusError, 2 } }));
    EXPECT_EQ(cpu.didExc, cpu.willExc);
}

TEST(Exceptions, UnknownCodeOnlyEntersSupervisorMode) {
    Host cpu;
    cpu.userAt(0x400, 0x8000);
    cpu.flags = CPU_TRACE;
    i64 t = cpu.clock;
    cpu.execException(M68kException(12));
    EXPECT_EQ(cpu.clock, t);
    EXPECT_TRUE(cpu.busLog.empty());
    EXPECT_EQ(cpu.getSR(), 0x2000);
    EXPECT_EQ(cpu.flags, 0);
    EXPECT_EQ(cpu.willExc.size(), 1u);
    EXPECT_EQ(cpu.didExc.size(), 1u);
}

// The group-0 sequence: 56 cycles and a 14-byte frame, whether the record comes from the caller
// or from an odd vector found during another exception.
TEST(Exceptions, AddressErrorTakes56CyclesWithItsFrame) {
    Host cpu;
    cpu.userAt(0x400, 0x0004);
    StackFrame f{ 0x3095, 0x00012345, 0x3081, 0x0004, 0x00000402, 1, 1 };
    i64 t = cpu.clock;
    cpu.execAddressError<C68000>(f, 0);
    EXPECT_EQ(cpu.clock - t, 56);
    EXPECT_EQ(cpu.reg.a[7], kSsp - 14);
    EXPECT_EQ(cpu.peek16(kSsp - 14), 0x3095);      // access word
    EXPECT_EQ(cpu.peek32(kSsp - 12), 0x00012345u); // fault address
    EXPECT_EQ(cpu.peek16(kSsp - 8), 0x3081);       // IR
    EXPECT_EQ(cpu.peek16(kSsp - 6), 0x0004);       // SR as recorded
    EXPECT_EQ(cpu.peek32(kSsp - 4), 0x402u);       // PC
    EXPECT_EQ(cpu.reg.pc, kHandlers + 12);
    EXPECT_EQ(cpu.syncLog.front().cycles, 0);      // the delay is a sync call of its own
    EXPECT_EQ(cpu.syncLog[1].cycles, 8);
    // Seven word writes downwards: PC low first, access word last.
    std::vector<u32> writes;
    for (const BusAccess& a : cpu.busLog) if (a.write) writes.push_back(a.addr);
    EXPECT_EQ(writes, (std::vector<u32>{ kSsp - 2, kSsp - 4, kSsp - 6, kSsp - 8, kSsp - 10,
                                         kSsp - 12, kSsp - 14 }));
    EXPECT_EQ(cpu.willExc.front(), std::make_pair(M68kException::AddressError, u16(3)));
}

TEST(Exceptions, OddVectorRaisesAddressErrorWithVectorAsPc) {
    struct Case { int vector; u16 op; u16 accessLow; };
    // The interrupt-style entries (I/N set) report 0x1E, TRAP-style 0x16.
    const Case cases[] = { { 4, 0x4AFC, 0x1E }, { 11, 0xF000, 0x1E } };
    for (const Case& c : cases) {
        Host cpu;
        cpu.setVector(c.vector, 0x00000901);
        cpu.loadWords(0x400, { c.op });
        cpu.userAt(0x400, 0x0000);
        i64 t = cpu.clock;
        cpu.execute();
        EXPECT_EQ(cpu.clock - t, 4 + 12 + 8 + 56);
        u32 sp = kSsp - 6 - 14;
        EXPECT_EQ(cpu.reg.a[7], sp);
        EXPECT_EQ(cpu.peek16(sp), (c.op & 0xFFE0) | c.accessLow);
        EXPECT_EQ(cpu.peek32(sp + 2), 0x901u);
        EXPECT_EQ(cpu.peek16(sp + 6), c.op);
        EXPECT_EQ(cpu.peek16(sp + 8), 0x2000);
        EXPECT_EQ(cpu.peek32(sp + 10), u32(c.vector * 4));
        EXPECT_EQ(cpu.reg.pc, kHandlers + 12);
    }
    // The TRAP-style instance carries no I/N bit.
    Host cpu;
    cpu.setVector(32, 0x901);
    cpu.userAt(0x400);
    cpu.reg.pc = 0x402;
    cpu.ird = 0x4E40;
    try {
        cpu.execException(M68kException::TrapInstruction, 0);
        FAIL();
    } catch (const AddressError& e) {
        EXPECT_EQ(e.stackFrame.accessWord, 0x4E40 | 0x16);
        EXPECT_EQ(e.stackFrame.pc, 0x80u);
    }
}

TEST(Exceptions, OddVectorOnThe68010StacksTheFormat8Frame) {
    // The 68010 reports the PC before the exception (the opcode's address for ILLEGAL and
    // LINE-F, the next instruction's for a TRAP), fetches the target's low word into its
    // prefetch buffers and keeps the vector offset as the last written word.
    struct Case { int vector; u16 op; u32 pc; };
    const Case cases[] = { { 4, 0x4AFC, 0x400 }, { 11, 0xF000, 0x400 }, { 32, 0x4E40, 0x402 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        Host cpu;
        ASSERT_TRUE(cpu.setModel(M68010, M68010));
        cpu.setVector(c.vector, 0x00000901);
        cpu.loadWords(0x400, { c.op });
        cpu.userAt(0x400, 0x0000);
        cpu.execute();
        // Below the format-0 frame of the exception itself, the 58 bytes of format 8.
        const u32 sp = kSsp - 8 - 58;
        ASSERT_EQ(cpu.reg.a[7], sp);
        EXPECT_EQ(cpu.peek16(sp), 0x2000);                    // SR as the address error begins
        EXPECT_EQ(cpu.peek32(sp + 2), c.pc);
        EXPECT_EQ(cpu.peek16(sp + 6), 0x800C);                // format 8, vector 3
        EXPECT_EQ(cpu.peek16(sp + 8), 0x2106);                // supervisor program space
        EXPECT_EQ(cpu.peek32(sp + 10), 0x901u);
        EXPECT_EQ(cpu.peek16(sp + 16), u16(c.vector * 4));    // data output buffer
        EXPECT_EQ(cpu.peek16(sp + 20), 0x0901);               // IRC copy
        EXPECT_EQ(cpu.peek16(sp + 24), 0x0901);               // IRC
        EXPECT_EQ(cpu.reg.pc0, kHandlers + 12);
    }
}

TEST(Exceptions, DoubleFaultsHalt) {
    // Odd address-error vector: halt with PC at the faulting instruction.
    {
        Host cpu;
        cpu.setVector(4, 0x901);
        cpu.setVector(3, 0x903);
        cpu.loadWords(0x400, { kIllegal });
        cpu.userAt(0x400);
        cpu.execute();
        EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
        EXPECT_EQ(cpu.reg.pc, 0x400u);
        EXPECT_EQ(cpu.halts, 1);
    }
    // Odd supervisor stack at an address error: nothing is written.
    {
        Host cpu;
        cpu.setSupervisorState(0x2700, 0x1001);
        cpu.startAt(0x400);
        cpu.clearLogs();
        cpu.processException(AddressError(StackFrame{}));
        EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
        EXPECT_TRUE(cpu.busLog.empty());
    }
    // A bus error while the address-error frame is pushed.
    {
        Host cpu;
        cpu.userAt(0x400);
        cpu.failAccess(1);
        cpu.processException(AddressError(StackFrame{}));
        EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
        EXPECT_EQ(cpu.halts, 1);
    }
}

TEST(Exceptions, BusErrorFromHostTakesVector2) {
    Host cpu;
    cpu.loadWords(0x400, { kIllegal });
    cpu.userAt(0x400);
    cpu.failAccess(4);   // the high word of vector 4
    i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 4 + 12 + 2 + 56);   // the refused access spends its first 2 cycles
    EXPECT_EQ(cpu.reg.pc, kHandlers + 8);
    u32 sp = kSsp - 6 - 14;
    EXPECT_EQ(cpu.peek16(sp), (kIllegal & 0xFFE0) | 0x10 | 5);
    EXPECT_EQ(cpu.peek32(sp + 2), 0x10u);
}

TEST(Exceptions, OddStackGroupOneFrameUsesEvenAddresses) {
    Host cpu;
    cpu.loadWords(0x400, { kIllegal });
    cpu.setSupervisorState(0x2700, 0x1001);
    cpu.startAt(0x400);
    cpu.clearLogs();
    cpu.execute();
    EXPECT_EQ(cpu.flags & CPU_HALTED, 0);
    EXPECT_EQ(cpu.reg.a[7], 0x0FFBu);
    EXPECT_EQ(cpu.busLog[0].addr, 0x0FFEu);
    EXPECT_EQ(cpu.busLog[1].addr, 0x0FFAu);
    EXPECT_EQ(cpu.busLog[2].addr, 0x0FFCu);
}

TEST(Exceptions, TraceFollowsTracedInstruction) {
    Host cpu;
    // A software trap stands in for an instruction that keeps the trace bit.
    cpu.debugger.swTraps.create(0xA000, kIllegal);
    cpu.loadWords(0x400, { 0xA000, 0x1234 });
    cpu.userAt(0x400, 0x8000);
    cpu.flags = CPU_TRACE;
    i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 4);
    EXPECT_EQ(cpu.flags & CPU_TRACE_PENDING, CPU_TRACE_PENDING);
    t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 34);
    EXPECT_EQ(cpu.reg.pc, kHandlers + 36);
    EXPECT_EQ(cpu.peek32(kSsp - 4), 0x400u);
    EXPECT_EQ(cpu.peek16(kSsp - 6), 0x8000);
    EXPECT_EQ(cpu.flags & (CPU_TRACE | CPU_TRACE_PENDING), 0);
}

TEST(Exceptions, StoppedCpu) {
    // Traced while stopped in supervisor mode: no trace exception, 2 cycles a call.
    {
        Host cpu;
        cpu.setSupervisorState(0xA000, kSsp);
        cpu.startAt(0x404);
        cpu.flags = CPU_STOPPED | CPU_TRACE;
        i64 t = cpu.clock;
        cpu.execute();
        cpu.execute();
        EXPECT_EQ(cpu.clock - t, 4);
        EXPECT_EQ(cpu.flags, CPU_STOPPED | CPU_TRACE);
    }
    // Stopped in user mode: 4 cycles, then the privilege violation at the STOP's address.
    {
        Host cpu;
        cpu.userAt(0x404);
        cpu.flags = CPU_STOPPED;
        i64 t = cpu.clock;
        cpu.execute();
        EXPECT_EQ(cpu.clock - t, 4 + 34);
        EXPECT_EQ(cpu.flags & CPU_STOPPED, 0);
        EXPECT_EQ(cpu.reg.pc, kHandlers + 32);
        EXPECT_EQ(cpu.peek32(kSsp - 4), 0x400u);
    }
}
