// The core object: construction, reset, status register, execute loop, bus access and
// effective addresses.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

using namespace ruzar;
using varko::cputest::BusAccess;
using varko::cputest::DefaultSyncHost;
using varko::cputest::SyncCall;
using varko::cputest::TestHost;

namespace {

// Counts the halt callbacks, so a test can tell one report from none or from several.
struct HaltHost : TestHost {
    int halts = 0;
    void cpuDidHalt() override { halts++; }
};

// A host whose bus callback fails with an exception that is not one of the core's.
struct ForeignHost : TestHost {
    // Until a test sets this, reads are passed on to TestHost, so the setup can load the queue
    // before the failure begins.
    mutable bool fail = false;
    u16 read16(u32 addr) const override {
        if (fail) throw std::runtime_error("host gave up");
        return TestHost::read16(addr);
    }
};

} // namespace

// The exception codes must not mix with the fault classes of the same names.
static_assert(!std::is_convertible_v<M68kException, int>);

TEST(Ruzar, ConstructionLeavesSrAndFlagsZero) {
    TestHost cpu;
    EXPECT_EQ(cpu.getSR(), 0x0000);
    EXPECT_EQ(cpu.flags, 0);
    EXPECT_EQ(cpu.prevIplChangeTime, -1000);
    EXPECT_EQ(cpu.latchedIpl, -1);
    // The line-A and line-F words and ILLEGAL carry no operand, hence mode MODE_IP and size 0.
    EXPECT_EQ(cpu.getInstrInfo(0x4AFC), (InstrInfo{ ILLEGAL, MODE_IP, 0 }));
    EXPECT_EQ(cpu.getInstrInfo(0xA123), (InstrInfo{ LINE_A, MODE_IP, 0 }));
    EXPECT_EQ(cpu.getInstrInfo(0xF200), (InstrInfo{ LINE_F, MODE_IP, 0 }));
    // ABCD -(A0),-(A0) has its 68010 twin, ABCD D0,D0 none.
    EXPECT_NE(cpu.loopTable[0xC108], nullptr);
    EXPECT_EQ(cpu.loopTable[0xC100], nullptr);
}

TEST(Ruzar, ResetTakes40CyclesAndReadsVectorsThenOpcodes) {
    TestHost cpu;
    cpu.setResetVectors(0x00012345, 0x00000401);   // both odd: bit 0 is dropped
    cpu.loadWords(0x400, { 0x4AFC, 0x4E71 });
    // Starting at 100 shows that reset adds its 40 cycles to the clock and does not set it.
    cpu.clock = 100;
    cpu.reset();

    EXPECT_EQ(cpu.clock, 140);
    EXPECT_EQ(cpu.reg.a[7], 0x00012344u);
    // Reset enters supervisor mode, so the stack pointer from the vector lands both in A7 and in
    // isp.
    EXPECT_EQ(cpu.reg.isp, 0x00012344u);
    EXPECT_EQ(cpu.reg.pc, 0x400u);
    EXPECT_EQ(cpu.reg.pc0, 0x400u);
    EXPECT_EQ(cpu.getSR(), 0x2700);
    EXPECT_EQ(cpu.flags, CPU_CHECK_IRQ);
    EXPECT_EQ(cpu.ird, 0x4AFC);
    EXPECT_EQ(cpu.irc, 0x4E71);
    EXPECT_EQ(cpu.ircCopy, 0x4E71);

    // The vector and first-opcode reads go through read16OnReset, which defaults to read16.
    std::vector<u32> addrs;
    for (const BusAccess& a : cpu.busLog) addrs.push_back(a.addr);
    // Four words for the two long vectors, then two for the queue.
    EXPECT_EQ(addrs, (std::vector<u32>{ 0, 2, 4, 6, 0x400, 0x402 }));
    std::vector<int> syncs;
    for (const SyncCall& s : cpu.syncLog) syncs.push_back(s.cycles);
    // The steps add up to the 40 cycles: 16 + 2 + four times 4 + three times 2.
    EXPECT_EQ(syncs, (std::vector<int>{ 16, 2, 4, 4, 4, 4, 2, 2, 2 }));
}

TEST(Ruzar, ResetFollowsTheCoreOfTheModel) {
    // The 68010 charges the 68000's 40 cycles; the 68020 core none, and it cuts the first
    // fetch to 24 bits on the 68EC020 alone.
    struct Case { Model model; i64 cycles; u32 firstFetch; };
    const Case cases[] = { { M68010, 40, 0x400 }, { M68EC020, 0, 0x400 }, { M68020, 0, 0x01000400 },
                           { M68040, 0, 0x01000400 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TestHost cpu;
        ASSERT_TRUE(cpu.setModel(c.model, c.model));
        cpu.setResetVectors(0x8000, 0x01000400);
        cpu.loadWords(0x400, { 0x4E71, 0x4E75 });
        // The log is indexed from the first read of reset: entries 0 to 3 are the vectors, entry 4
        // is the first opcode fetch.
        cpu.clearLogs();
        cpu.reset();
        EXPECT_EQ(cpu.clock, c.cycles);
        ASSERT_GE(cpu.busLog.size(), 6u);
        EXPECT_EQ(cpu.busLog[4].addr, c.firstFetch);
        // Only the address on the bus is cut; PC keeps all 32 bits on each model. The host answers
        // 0x01000400 with the words loaded at 0x400, so the queue looks the same in all four
        // cases.
        EXPECT_EQ(cpu.reg.pc, 0x01000400u);
        EXPECT_EQ(cpu.ird, 0x4E71);
        EXPECT_EQ(cpu.irc, 0x4E75);
    }
}

TEST(Ruzar, HostSyncIsCalledExactlyWhenTheHostOverridesIt) {
    // No opt-in: overriding sync is enough.
    struct Counting : DefaultSyncHost {
        int calls = 0;
        // An overriding sync has to advance the clock itself, otherwise no time passes for the
        // core.
        void sync(int cycles) override { calls++; clock += cycles; }
    };
    Counting counting;
    counting.setResetVectors(0x8000, 0x400);
    counting.reset();
    // One call for each of the nine steps that reset takes on the 68000.
    EXPECT_EQ(counting.calls, 9);
    EXPECT_EQ(counting.clock, 40);
    // A host that keeps the default gets its cycles inline, and the same time.
    DefaultSyncHost plain;
    plain.setResetVectors(0x8000, 0x400);
    plain.reset();
    EXPECT_EQ(plain.clock, 40);
}

TEST(Ruzar, ResetKeepsClockIplTimingAndSoftStopButClearsDebuggerBits) {
    TestHost cpu;
    cpu.setResetVectors(0x1000, 0x400);
    cpu.latchedIpl = 3;
    cpu.iplHoldWindow = 4;
    cpu.debugger.catchpoints.setAt(4);
    cpu.debugger.enableLogging();
    // stepInto leaves a soft stop and the check bit. Reset drops the bit but keeps the stop, so
    // the two can differ afterwards.
    cpu.debugger.stepInto();
    cpu.reset();
    EXPECT_EQ(cpu.flags, CPU_CHECK_IRQ);      // log, catchpoint and step bits all cleared
    EXPECT_TRUE(cpu.debugger.softStop.has_value());
    EXPECT_EQ(cpu.latchedIpl, 3);
    EXPECT_EQ(cpu.iplHoldWindow, 4);

    cpu.debugger.breakpoints.setAt(0x500);
    cpu.debugger.watchpoints.setAt(0x600);
    // The breakpoint and watchpoint bits are set again because their lists are not empty. The
    // catchpoint set above does not bring its bit back, and it needs none, since vector fetches
    // look at the list.
    cpu.reset();
    EXPECT_EQ(cpu.flags, CPU_CHECK_IRQ | CPU_CHECK_BP | CPU_CHECK_WP);
}

TEST(Ruzar, BusErrorDuringResetHalts) {
    HaltHost cpu;
    cpu.setResetVectors(0x1000, 0x400);
    // Accesses 1 and 2 read the stack pointer at 0 and 2; the third is address 4.
    cpu.failAccess(3);   // the read of the reset PC's high word
    cpu.reset();
    EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
    EXPECT_EQ(cpu.reg.pc, 0u);
    EXPECT_EQ(cpu.halts, 1);

    // A halted CPU only lets time pass, 2 cycles a call.
    i64 t = cpu.clock;
    // The argument is a number of cycles, not of instructions: 10 cycles pass in five steps of 2.
    cpu.execute(10);
    EXPECT_EQ(cpu.clock - t, 10);
    EXPECT_EQ(cpu.syncLog.back().cycles, 2);
    EXPECT_EQ(cpu.reg.pc, 0u);
}

TEST(Ruzar, AnyFailureDuringResetHalts) {
    // Not only the core's own faults: whatever a read of the reset sequence throws.
    struct Host : ForeignHost {
        int halts = 0;
        void cpuDidHalt() override { halts++; }
    } cpu;
    cpu.setResetVectors(0x1000, 0x400);
    cpu.fail = true;
    // Reset turns a failure of any type into a halt, whereas execute() lets a host's exception
    // through. The result is the same as after a bus error: halted bit set, PC 0, one callback.
    EXPECT_NO_THROW(cpu.reset());
    EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
    EXPECT_EQ(cpu.reg.pc, 0u);
    EXPECT_EQ(cpu.halts, 1);
}

TEST(Ruzar, SetSrSwitchesStacks) {
    TestHost cpu;
    // The arguments are SR, supervisor stack and user stack.
    cpu.setSupervisorState(0x2700, 0x8000, 0x4000);
    // Clearing S saves A7 in isp and loads the user stack pointer. Setting S again swaps back, so
    // 0x8000 returns.
    cpu.setSR(0x0700);
    EXPECT_EQ(cpu.reg.isp, 0x8000u);
    EXPECT_EQ(cpu.reg.a[7], 0x4000u);
    cpu.setSR(0x2000);
    EXPECT_EQ(cpu.reg.a[7], 0x8000u);
    // The 68000 has no master mode: M stays 0 and A7 stays the interrupt stack.
    cpu.setSR(0x3000);
    EXPECT_EQ(cpu.reg.sr.m, 0);
    EXPECT_EQ(cpu.reg.a[7], 0x8000u);
    EXPECT_EQ(cpu.getSR(), 0x2000);
    // T1 sets the trace bit of the flags word, and every setSR asks for an interrupt check.
    cpu.flags = 0;
    // 0xA71F sets T1, S, interrupt mask 7 and all five condition codes, and reads back unchanged.
    // The later 0x2700 has T1 clear and takes CPU_TRACE away again.
    cpu.setSR(0xA71F);
    EXPECT_EQ(cpu.flags, CPU_TRACE | CPU_CHECK_IRQ);
    EXPECT_EQ(cpu.getSR(), 0xA71F);
    cpu.setSR(0x2700);
    EXPECT_EQ(cpu.flags, CPU_CHECK_IRQ);
}

TEST(Ruzar, ModelQueriesAndAvailability) {
    TestHost cpu;
    EXPECT_EQ(cpu.addrMask(), 0x00FFFFFFu);
    EXPECT_EQ(cpu.cacrMask(), 0xFFFFu);
    EXPECT_EQ(Ruzar::availabilityMask(MOVEC, MODE_IP, 4, 0x802), 0x03C);
    EXPECT_FALSE(Ruzar::isAvailable(M68000, MOVEFCCR));
    EXPECT_TRUE(Ruzar::isAvailable(M68010, MOVEFCCR));
    // 0x1FC covers bits 2 to 8, while the MOVEC above ends at bit 5 with 0x03C. Mode and size
    // count as well as the instruction, so a query must name the form it means.
    EXPECT_EQ(Ruzar::availabilityMask(BRA, MODE_IP, 4), 0x1FC);
    EXPECT_EQ(Ruzar::availabilityMask(TST, MODE_AN, 2), 0x1FC);
    // Same models: nothing is rebuilt and the flags word is untouched.
    cpu.flags = CPU_LOOPING;
    cpu.setModel(M68000, M68000);
    EXPECT_EQ(cpu.flags, CPU_LOOPING);
}

TEST(Ruzar, RefusedModelKeepsCacrAndModelQueriesFollowTheModel) {
    // An unknown model is refused and changes nothing; a 68020 keeps only its CACR bits and
    // leaves loop mode; the model queries follow the model member.
    struct CacrHost : TestHost {
        std::vector<u32> reported;
        void didChangeCACR(u32 v) override { reported.push_back(v); }
    } cpu;
    // All 16 bits are set so that any masking by the new model shows.
    cpu.reg.cacr = 0xFFFF;
    cpu.flags = CPU_LOOPING;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cpu.setModel(Model(9), M68000));
    // Ends the capture and drops the text; only the refusal itself matters here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu.cpuModel, M68000);
    EXPECT_EQ(cpu.reg.cacr, 0xFFFFu);
    EXPECT_EQ(cpu.flags, CPU_LOOPING);
    EXPECT_EQ(cpu.addrMask(), 0x00FFFFFFu);
    EXPECT_TRUE(cpu.setModel(M68020, M68000));
    // The 68020 mask is 3, so 0xFFFF becomes 3.
    EXPECT_EQ(cpu.reg.cacr, 0xFFFFu & 3u);
    EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
    cpu.setModel(M68000, M68000);

    // Writing the member directly goes round setModel and rebuilds nothing. The queries still
    // answer for the new model, so they read the member on each call.
    cpu.cpuModel = M68020;
    EXPECT_EQ(cpu.cacrMask(), 3u);
    cpu.cpuModel = M68030;
    cpu.setCACR(0xFFFFFFFF);
    // The register keeps only the masked bits, while the callback receives the value as written,
    // 0xFFFFFFFF.
    EXPECT_EQ(cpu.reg.cacr, 0x3F13u);
    EXPECT_EQ(cpu.reported, std::vector<u32>{ 0xFFFFFFFF });
    EXPECT_EQ(cpu.addrMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(cpu.hasMMU());
}

TEST(Ruzar, ModelChangeKeepsAHaltedCpuHaltedUntilReset) {
    TestHost cpu;
    cpu.setSupervisorState(0x2700, 0x1000);
    // The two bits are treated differently: a new model ends loop mode but does not wake a halted
    // CPU, which takes a reset.
    cpu.flags = CPU_HALTED | CPU_LOOPING;
    ASSERT_TRUE(cpu.setModel(M68010, M68010));
    EXPECT_EQ(cpu.flags, CPU_HALTED);
    const i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 2);   // only time passes
    EXPECT_EQ(cpu.flags & CPU_HALTED, CPU_HALTED);
}

TEST(Ruzar, ForeignExceptionLeavesExecuteUnchanged) {
    ForeignHost cpu;
    cpu.setSupervisorState(0x2700, 0x1000);
    cpu.setVector(4, 0x800);
    cpu.loadWords(0x400, { 0x4AFC });
    cpu.startAt(0x400);
    // Set after startAt, so the queue already holds the ILLEGAL and the first read to fail is the
    // one for its vector.
    cpu.fail = true;   // the vector fetch of ILLEGAL meets a host failure
    try {
        cpu.execute();
        FAIL() << "the host's exception was swallowed";
    } catch (const std::runtime_error& e) {
        // The text is compared as well as the type, to show that the exception arrives as it was
        // thrown. The CPU must not be halted by it.
        EXPECT_STREQ(e.what(), "host gave up");
    }
    EXPECT_EQ(cpu.flags & CPU_HALTED, 0);
}

TEST(Ruzar, ProcessExceptionThrowsAForeignExceptionOnAsAPlainOne) {
    TestHost cpu;
    cpu.setSupervisorState(0x2700, 0x1000);
    const u32 pc = cpu.reg.pc;
    // EXPECT_THROW also accepts derived classes, so it would pass for a runtime_error. The inner
    // catch rules that out: what leaves processException must be a std::exception that is no
    // longer a runtime_error.
    EXPECT_THROW({
        try {
            cpu.processException(std::runtime_error("host gave up"));
        } catch (const std::runtime_error&) {
            FAIL() << "the host's exception went through unchanged";
        }
    }, std::exception);
    EXPECT_EQ(cpu.flags & CPU_HALTED, 0);
    // A foreign exception starts no exception processing: neither PC nor the halted bit changes.
    EXPECT_EQ(cpu.reg.pc, pc);
}

//
// Bus access
//

TEST(RuzarBus, OddWordReadFaultsAfterTwoCyclesByteReadDoesNot) {
    TestHost cpu;
    cpu.startAt(0x400);
    i64 t = cpu.clock;
    // The inner parentheses keep the commas of the template arguments from splitting the macro's
    // arguments. The access stops half way through its 4 cycles and the host never sees the odd
    // address, hence the empty log.
    EXPECT_THROW((cpu.read<C68000, DATA, 2>(0x1001)), AddressError);
    EXPECT_EQ(cpu.clock - t, 2);
    EXPECT_TRUE(cpu.busLog.empty());
    t = cpu.clock;
    cpu.poke8(0x1001, 0x5A);
    EXPECT_EQ((cpu.read<C68000, DATA, 1>(0x1001)), 0x5Au);
    EXPECT_EQ(cpu.clock - t, 4);
}

TEST(RuzarBus, AddressErrorRecordFollowsAccessFlags) {
    TestHost cpu;
    // The S bit in 0x2715 makes data accesses supervisor accesses, function code 5.
    cpu.setSupervisorState(0x2715, 0x1000);
    cpu.startAt(0x400);
    cpu.ird = 0x3081;
    cpu.reg.pc = 0x402;
    try {
        // AE_INC_PC affects only the recorded PC: 0x402 + 2 = 0x404. The access word takes its
        // upper 11 bits from ird, so 0x3081 gives 0x3080, and with code 5 it is 0x3085.
        cpu.write<C68000, DATA, 2, AE_INC_PC>(0x2001, 0);
        FAIL();
    } catch (const AddressError& e) {
        const StackFrame& f = e.stackFrame;
        EXPECT_EQ(f.accessWord, (0x3081 & 0xFFE0) | 5);   // write, supervisor data
        EXPECT_EQ(f.faultAddress, 0x2001u);
        EXPECT_EQ(f.ird, 0x3081);
        EXPECT_EQ(f.sr, 0x2715);
        EXPECT_EQ(f.pc, 0x404u);
        EXPECT_EQ(f.functionCode, 5);
    }
    try {
        // The flags adjust the record one by one: AE_DEC_PC gives 0x402 - 2 = 0x400, AE_INC_A
        // gives 0x2003 + 2 = 0x2005, AE_PROG selects code 6 and AE_SET_IN adds 0x08. A read adds
        // 0x10, so the word is 0x309E. PC itself was still 0x402 after the first fault.
        cpu.read<C68000, DATA, 4, AE_DEC_PC | AE_INC_A | AE_PROG | AE_SET_IN>(0x2003);
        FAIL();
    } catch (const AddressError& e) {
        EXPECT_EQ(e.stackFrame.accessWord, (0x3081 & 0xFFE0) | 0x10 | 0x08 | 6);
        EXPECT_EQ(e.stackFrame.faultAddress, 0x2005u);
        EXPECT_EQ(e.stackFrame.pc, 0x400u);
    }
}

TEST(RuzarBus, LongAccessesSplitAndOrderTheirWords) {
    TestHost cpu;
    cpu.setSupervisorState(0x2700, 0x1000);
    // The second word lies at 0xFFFFFE + 2 = 0x1000000, which the 24-bit mask turns into address
    // 0.
    cpu.poke16(0xFFFFFE, 0x1234);
    cpu.poke16(0x000000, 0x5678);
    cpu.clearLogs();
    i64 t = cpu.clock;
    EXPECT_EQ((cpu.read<C68000, DATA, 4>(0xFFFFFE)), 0x12345678u);   // both halves masked
    EXPECT_EQ(cpu.clock - t, 8);
    ASSERT_EQ(cpu.busLog.size(), 2u);
    EXPECT_EQ(cpu.busLog[1].addr, 0u);
    EXPECT_EQ(cpu.busLog[1].clock - cpu.busLog[0].clock, 4);

    struct Case { bool reverse; u32 first; u32 second; };
    // REVERSE writes the low word 0xCCDD at 0x2002 first. Memory ends up the same either way; only
    // the order on the bus differs, which counts for hardware that reacts to each write.
    for (Case c : { Case{ false, 0x2000, 0x2002 }, Case{ true, 0x2002, 0x2000 } }) {
        cpu.clearLogs();
        if (c.reverse) cpu.write<C68000, DATA, 4, REVERSE>(0x2000, 0xAABBCCDD);
        else cpu.write<C68000, DATA, 4>(0x2000, 0xAABBCCDD);
        ASSERT_EQ(cpu.busLog.size(), 2u);
        EXPECT_EQ(cpu.busLog[0].addr, c.first);
        EXPECT_EQ(cpu.busLog[1].addr, c.second);
        EXPECT_EQ(cpu.busLog[1].clock - cpu.busLog[0].clock, 4);
        EXPECT_EQ(cpu.peek32(0x2000), 0xAABBCCDDu);
    }
}

TEST(RuzarBus, PollSamplesPinBeforeLastTransfer) {
    TestHost cpu;
    cpu.setSupervisorState(0x2700, 0x1000);
    // The pin moves between the two words of a long read: only a polling access sees it.
    cpu.scheduleIpl(cpu.clock + 6, 5);
    cpu.read<C68000, DATA, 4>(0x2000);
    EXPECT_EQ(cpu.reg.ipl, 0);
    // Lowers the pin again, so that the polling read starts from the same state as the first.
    cpu.setIPL(0);
    cpu.scheduleIpl(cpu.clock + 6, 5);
    cpu.read<C68000, DATA, 4, POLL>(0x2000);
    EXPECT_EQ(cpu.reg.ipl, 5);
}

TEST(RuzarBus, DefaultSyncAdvancesClockInline) {
    DefaultSyncHost cpu;
    // The same 40 cycles as with a host that overrides sync, so timing does not depend on which
    // way the cycles are counted.
    cpu.setResetVectors(0x1000, 0x400);
    cpu.reset();
    EXPECT_EQ(cpu.clock, 40);
    i64 t = cpu.clock;
    cpu.read<C68000, DATA, 4>(0x2000);
    EXPECT_EQ(cpu.clock - t, 8);
}

TEST(RuzarBus, FullPrefetchReloadsQueueAtNewPc) {
    TestHost cpu;
    cpu.loadWords(0x600, { 0x1111, 0x2222 });
    cpu.startAt(0x400);
    // Moving PC alone leaves the queue with the words from 0x400. fullPrefetch loads both words
    // anew in 2 x 4 cycles and sets pc0 to the new address.
    cpu.reg.pc = 0x600;
    i64 t = cpu.clock;
    cpu.fullPrefetch<C68000>();
    EXPECT_EQ(cpu.clock - t, 8);
    EXPECT_EQ(cpu.ird, 0x1111);
    EXPECT_EQ(cpu.irc, 0x2222);
    EXPECT_EQ(cpu.reg.pc0, 0x600u);
    cpu.reg.pc = 0x601;
    EXPECT_THROW(cpu.fullPrefetch<C68000>(), AddressError);
}

//
// Effective addresses
//

TEST(RuzarEa, PostincrementAndPredecrementSteps) {
    // Byte accesses through A7 step by 2 to keep the stack pointer even: 0x2000 - 2 = 0x1FFE.
    // Other registers step by 1 for a byte and otherwise by the operand size.
    struct Case { int n; int size; bool post; u32 after; };
    const Case cases[] = {
        { 7, 1, true, 0x2002 }, { 7, 1, false, 0x1FFE }, { 6, 1, true, 0x2001 },
        { 6, 1, false, 0x1FFF }, { 0, 4, true, 0x2004 }, { 0, 2, false, 0x1FFE },
    };
    for (const Case& c : cases) {
        TestHost cpu;
        cpu.reg.a[c.n] = 0x2000;
        u32 ea, v;
        // Mode and size are template arguments and cannot come from the table, so each combination
        // needs its own call. Sizes 4 and 2 occur in one direction each, which is why they do not
        // look at post.
        if (c.size == 1 && c.post) cpu.readOp<C68000, MODE_PI, 1>(c.n, &ea, &v);
        if (c.size == 1 && !c.post) cpu.readOp<C68000, MODE_PD, 1>(c.n, &ea, &v);
        if (c.size == 4) cpu.readOp<C68000, MODE_PI, 4>(c.n, &ea, &v);
        if (c.size == 2) cpu.readOp<C68000, MODE_PD, 2>(c.n, &ea, &v);
        EXPECT_EQ(cpu.reg.a[c.n], c.after) << "A" << c.n << " size " << c.size;
    }
}

TEST(RuzarEa, FaultingAccessUpdatesOnlyPredecrement) {
    TestHost cpu;
    u32 ea, v;
    cpu.reg.a[0] = 0x2001;
    // With postincrement An is written after the access, so a fault leaves it alone, for reads and
    // writes alike.
    EXPECT_THROW((cpu.readOp<C68000, MODE_PI, 2>(0, &ea, &v)), AddressError);
    EXPECT_EQ(cpu.reg.a[0], 0x2001u);
    EXPECT_THROW((cpu.writeOp<C68000, MODE_PI, 2>(0, 0)), AddressError);
    EXPECT_EQ(cpu.reg.a[0], 0x2001u);
    cpu.reg.a[0] = 0x2003;
    i64 t = cpu.clock;
    EXPECT_THROW((cpu.readOp<C68000, MODE_PD, 2>(0, &ea, &v)), AddressError);
    // Predecrement writes An before the access: 0x2003 - 2 = 0x2001 stays although the access
    // fails.
    EXPECT_EQ(cpu.reg.a[0], 0x2001u);
    EXPECT_EQ(cpu.clock - t, 4);   // the -(An) delay and the first half of the access
    t = cpu.clock;
    cpu.reg.a[0] = 0x2004;
    // IMPLICIT_DECR leaves out the 2-cycle delay, so only the 4 cycles of the transfer remain.
    cpu.readOp<C68000, MODE_PD, 2, IMPLICIT_DECR>(0, &ea, &v);
    EXPECT_EQ(cpu.clock - t, 4);
}

TEST(RuzarEa, AddressesOfExtensionModes) {
    TestHost cpu;
    cpu.reg.a[0] = 0x10000;
    // The low word 0x8000 is negative as a word but not as part of the long, so the two index
    // sizes give different addresses: 0x10000 - 0x8000 - 2 = 0x7FFE for D1.W and 0x10000 + 0x18000
    // - 2 = 0x27FFE for D1.L.
    cpu.reg.d[1] = 0x00018000;
    struct Case { u16 ext; u32 ea; int cycles; };
    // d8(A0,D1.W) with displacement $FE: the index word is sign-extended; scale bits are
    // ignored on the 68000.
    for (Case c : { Case{ 0x10FE, 0x10000u + 0xFFFF8000u + 0xFFFFFFFEu, 6 },
                    Case{ 0x16FE, 0x10000u + 0xFFFF8000u + 0xFFFFFFFEu, 6 },
                    Case{ 0x18FE, 0x10000u + 0x00018000u - 2, 6 } }) {
        cpu.loadWords(0x402, { c.ext, 0x4E71 });
        cpu.startAt(0x400);
        // The extension word is already in irc, but PC must stand on it, as it does inside an
        // instruction, so that the next fetch reads 0x404.
        cpu.reg.pc = 0x402;
        i64 t = cpu.clock;
        EXPECT_EQ((cpu.computeEA<C68000, MODE_IX, 2>(0)), c.ea);
        EXPECT_EQ(cpu.clock - t, c.cycles);
        EXPECT_EQ(cpu.reg.pc, 0x404u);
        EXPECT_EQ(cpu.irc, 0x4E71);
    }
    cpu.loadWords(0x402, { 0x8000 });
    cpu.startAt(0x400);
    cpu.reg.pc = 0x402;
    // An absolute short address is sign-extended, so 0x8000 means the top of the address space,
    // not 32K.
    EXPECT_EQ((cpu.computeEA<C68000, MODE_AW, 2>(0)), 0xFFFF8000u);
    cpu.loadWords(0x402, { 0x0000 });
    cpu.startAt(0x400);
    cpu.reg.pc = 0x402;
    // A displacement of 0 shows the base: PC-relative modes count from the extension word at
    // 0x402, not from the opcode or from the word after it.
    EXPECT_EQ((cpu.computeEA<C68000, MODE_DIPC, 2>(0)), 0x402u);   // the extension word itself
    cpu.loadWords(0x402, { 0x00AB, 0xCDEF, 0x4E71 });
    cpu.startAt(0x400);
    cpu.reg.pc = 0x402;
    EXPECT_EQ((cpu.computeEA<C68000, MODE_AL, 2>(0)), 0x00ABCDEFu);
    // ircCopy keeps the last extension word used, the low half of the address, while irc has moved
    // on to the next opcode.
    EXPECT_EQ(cpu.ircCopy, 0xCDEF);
    EXPECT_EQ(cpu.irc, 0x4E71);
}
