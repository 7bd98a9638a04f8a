// Breakpoints, watchpoints, catchpoints, software traps, stepping and the instruction log.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

using namespace ruzar;
using varko::cputest::TestHost;

namespace {

// Stacks in these tests grow down from here and end well above kLoop: 300 exceptions of 6 bytes
// take 1800 bytes, so the frames do not reach the code at 0x800.
constexpr u32 kSsp = 0x10000;
constexpr u32 kLoop = 0x800;       // an ILLEGAL whose vector points back at itself
constexpr u16 kIllegal = 0x4AFC;

// Each override appends its argument, so a test can check how many reports came, in which order
// and with which value.
struct Host : TestHost {
    std::vector<u32> breakpoints, softstops, watchpoints, traps;
    std::vector<u8> catchpoints;
    Host() {
        // Vector 4 is the illegal instruction vector. Since it leads back to the faulting
        // instruction, each execute() takes one exception and ends at kLoop again, with only A7
        // and the clock moved on.
        setVector(4, kLoop);
        // Two words are needed because the prefetch queue holds the opcode and the word after it.
        // They must be in memory before startAt fills the queue.
        loadWords(kLoop, { kIllegal, kIllegal });
        setSupervisorState(0x2700, kSsp);
        startAt(kLoop);
    }
    void didReachBreakpoint(u32 pc) override { breakpoints.push_back(pc); }
    void didReachSoftstop(u32 pc) override { softstops.push_back(pc); }
    void didReachWatchpoint(u32 addr) override { watchpoints.push_back(addr); }
    void didReachCatchpoint(u8 nr) override { catchpoints.push_back(nr); }
    void didReachSoftwareTrap(u32 addr) override { traps.push_back(addr); }
};

} // namespace

TEST(Guards, IgnoreCountLetsMatchesPass) {
    Host cpu;
    // With a count of 2 the first two matches only count down, 2 to 1 to 0. Passes three and four
    // are reported, so four runs give two entries.
    cpu.debugger.breakpoints.setAt(kLoop, 2);
    EXPECT_EQ(cpu.flags & CPU_CHECK_BP, CPU_CHECK_BP);
    cpu.run(4);
    EXPECT_EQ(cpu.breakpoints, (std::vector<u32>{ kLoop, kLoop }));
    EXPECT_EQ(cpu.debugger.breakpoints.guardNr(0)->ignoreCount, 0);
}

TEST(Guards, WatchpointIgnoreMovesToNextGuardInRange) {
    Host cpu;
    Watchpoints& w = cpu.debugger.watchpoints;
    w.setAt(0x2000, 1);
    w.setAt(0x2001);
    w.setAt(0x2002);   // outside a word access at 0x2000
    // The word covers 0x2000 and 0x2001. The first guard uses up its ignore count without a
    // report, and the search goes on to the guard at 0x2001. The report carries the address of the
    // access, 0x2000, not that of the guard that fired.
    cpu.read<C68000, DATA, 2>(0x2000);
    EXPECT_EQ(cpu.watchpoints, std::vector<u32>{ 0x2000 });
    EXPECT_EQ(w.guardNr(0)->ignoreCount, 0);
    // A long access is tested once, with its first address and size 4: the guard on its
    // second word is found.
    cpu.watchpoints.clear();
    // With these two off, the guard at 0x2002 is the only one that can answer the long read, which
    // covers 0x2000 to 0x2003.
    w.setEnableAt(0x2000, false);
    w.setEnableAt(0x2001, false);
    cpu.read<C68000, DATA, 4>(0x2000);
    EXPECT_EQ(cpu.watchpoints, std::vector<u32>{ 0x2000 });
}

TEST(Guards, ListOperations) {
    Host cpu;
    Breakpoints& b = cpu.debugger.breakpoints;
    for (u32 a : { 0x10u, 0x20u, 0x30u, 0x40u, 0x50u }) b.setAt(a);
    EXPECT_EQ(b.elements(), 5);
    // Adding an existing address changes nothing and does not touch the flags word.
    cpu.flags = 0;
    // The new ignore count is dropped along with the duplicate: the guard keeps its 0, not 7.
    b.setAt(0x20, 7);
    EXPECT_EQ(cpu.flags, 0);
    EXPECT_EQ(b.guardAt(0x20)->ignoreCount, 0);
    EXPECT_EQ(b.elements(), 5);

    // Later guards move down one place: 10 20 30 40 50 becomes 10 30 40 50, so index 3 is now the
    // last. Removal also rewrites the check bit, which was cleared above and returns because
    // guards are left.
    b.remove(1);
    EXPECT_EQ(*b.guardAddr(1), 0x30u);
    EXPECT_EQ(*b.guardAddr(3), 0x50u);
    EXPECT_EQ(cpu.flags, CPU_CHECK_BP);
    b.replace(0, 0x30);   // refused: 0x30 exists
    EXPECT_EQ(*b.guardAddr(0), 0x10u);
    b.replace(0, 0x11);
    EXPECT_EQ(*b.guardAddr(0), 0x11u);

    // Indices outside 0 .. count - 1 are refused.
    EXPECT_EQ(b.guardNr(-1), nullptr);
    EXPECT_EQ(b.guardNr(4), nullptr);
    EXPECT_FALSE(b.guardAddr(4).has_value());
    // An index that does not exist is neither enabled nor disabled, so both queries answer false
    // and one is not the negation of the other.
    EXPECT_FALSE(b.isEnabled(4));
    EXPECT_FALSE(b.isDisabled(-1));
    b.setEnable(9, false);
    b.remove(9);
    EXPECT_EQ(b.elements(), 4);

    b.setEnable(0, false);
    EXPECT_TRUE(b.isDisabled(0));
    EXPECT_TRUE(b.isDisabledAt(0x11));
    b.setEnableAll(true);
    EXPECT_TRUE(b.isEnabledAt(0x11));

    // Counting down keeps the remaining indices valid, because a removal shifts the guards behind
    // it. The check bit goes off with the last guard, and removing an unknown address from the
    // empty list leaves it off.
    for (long n = b.elements() - 1; n >= 0; n--) b.remove(n);
    EXPECT_EQ(cpu.flags & CPU_CHECK_BP, 0);
    b.removeAt(0x1234);
    EXPECT_EQ(cpu.flags & CPU_CHECK_BP, 0);
}

TEST(Guards, CatchpointsAreTestedOnEveryVectorFetch) {
    Host cpu;
    cpu.debugger.catchpoints.setAt(4);
    EXPECT_EQ(cpu.flags & CPU_CATCHPOINTS, CPU_CATCHPOINTS);
    cpu.flags = 0;   // the bit only records that the list is not empty
    // ILLEGAL fetches vector 4. The report comes although the flag is 0, so the fetch looks at the
    // list itself.
    cpu.execute();
    EXPECT_EQ(cpu.catchpoints, std::vector<u8>{ 4 });
}

TEST(Stepping, StepIntoStopsAfterNextInstruction) {
    Host cpu;
    cpu.debugger.stepInto();
    EXPECT_EQ(cpu.flags, CPU_CHECK_BP);
    // The stop is reported at the end of this call with the address of the instruction to run
    // next, which is kLoop again because the handler is the same instruction.
    cpu.execute();
    EXPECT_EQ(cpu.softstops, std::vector<u32>{ kLoop });
    // A soft stop works once. Reaching it empties softStop and, with no breakpoint in the list,
    // drops the check bit, so the second execute() adds no report.
    EXPECT_FALSE(cpu.debugger.softStop.has_value());
    EXPECT_EQ(cpu.flags & CPU_CHECK_BP, 0);
    cpu.execute();
    EXPECT_EQ(cpu.softstops.size(), 1u);
}

TEST(Stepping, StepOverStopsAfterInstructionLength) {
    struct Case { const char* what; std::vector<u16> words; int length; };
    // The length is the opcode word plus its extension words. MOVE.L #imm,d16(A0) has 2 + 4 for
    // the immediate + 2 for the displacement = 8, and the two absolute long operands of MOVE.W
    // make 2 + 4 + 4 = 10.
    const Case kCases[] = {
        {"ILLEGAL", {kIllegal}, 2},
        {"JSR abs.L", {0x4EB9, 0x0000, 0x0A00}, 6},
        {"BSR.W", {0x6100, 0x0100}, 4},
        {"BNE.S", {0x6604}, 2},
        {"DBF D0", {0x51C8, 0xFFFE}, 4},
        {"MOVE.W #imm,D0", {0x303C, 0x1234}, 4},
        {"MOVE.L #imm,d16(A0)", {0x217C, 0x1234, 0x5678, 0x0010}, 8},
        {"MOVE.W abs.L,abs.L", {0x33F9, 0x0000, 0x1000, 0x0000, 0x2000}, 10},
        {"ORI.L #imm,abs.W", {0x00B8, 0x0000, 0x0001, 0x1000}, 8},
        {"BTST #3,d8(A0,D0)", {0x0830, 0x0003, 0x0002}, 6},
        {"BTST D1,D0", {0x0300}, 2},
        {"MOVEM.L regs,-(A7)", {0x48E7, 0xFFFE}, 4},
        {"ORI #imm,SR", {0x007C, 0x0700}, 4},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Host cpu;
        // Word k goes to 0x900 + 2k. All words are stored before startAt, which loads the queue
        // from memory.
        for (std::size_t k = 0; k < c.words.size(); k++) cpu.loadWords(u32(0x900 + 2 * k), {c.words[k]});
        cpu.startAt(0x900);
        cpu.debugger.stepOver();
        ASSERT_TRUE(cpu.debugger.softStop.has_value());
        // For JSR abs.L the stop lies at 0x900 + 6 = 0x906, the return address. Nothing has been
        // executed yet: stepOver works the address out from the instruction in place.
        EXPECT_EQ(*cpu.debugger.softStop, i64(0x900) + c.length);
    }
}

TEST(Stepping, StepOverAJsrRunsTheSubroutineAndStopsAfterTheCall) {
    Host cpu;
    cpu.loadWords(0x900, {0x4EB9, 0x0000, 0x0A00, kIllegal});   // JSR $A00
    cpu.loadWords(0xA00, {0x4E71, 0x4E75});                     // NOP, RTS
    cpu.startAt(0x900);
    cpu.debugger.stepOver();
    // JSR, NOP and RTS bring the CPU to 0x906, where the stop is reported. The fourth instruction
    // is the ILLEGAL there and adds no second report.
    cpu.run(4);
    EXPECT_EQ(cpu.softstops, std::vector<u32>{0x906});
}

TEST(Stepping, DisassemblyStaysInsideItsBuffer) {
    Host cpu;
    char buf[16];
    // The filler shows any write behind the size that is passed in.
    std::memset(buf, '#', sizeof buf);
    int length = cpu.disassemble(buf, 4, kLoop);
    // The return value is the instruction's length in bytes, not the length of the text. It stays
    // 2 when the text is cut.
    EXPECT_EQ(length, 2);
    // Size 4 leaves room for three characters and the terminating zero, which takes index 3. The
    // bytes from index 4 on must still be filler.
    EXPECT_STREQ(buf, "dc.");
    for (std::size_t i = 4; i < sizeof buf; i++) EXPECT_EQ(buf[i], '#');
    std::memset(buf, '#', sizeof buf);
    cpu.loadWords(0x900, { 0xA00F });
    cpu.disassemble(buf, sizeof buf, 0x900);
    // Fifteen characters and the zero fill the 16 bytes exactly.
    EXPECT_STREQ(buf, "dc.w    $a00f; ");   // cut to the buffer
}

TEST(InstructionLog, KeepsLast256Entries) {
    Host cpu;
    cpu.debugger.enableLogging();
    EXPECT_EQ(cpu.flags, CPU_LOG);
    EXPECT_FALSE(cpu.debugger.logEntryRel(0).has_value());
    // 300 runs overwrite the 44 oldest entries, so entries 45 to 300 remain.
    cpu.run(300);
    const Debugger& d = cpu.debugger;
    static_assert(std::is_same_v<decltype(d.logCount()), u64>);
    // logCount goes on counting past the capacity, while loggedInstructions stops at 256.
    EXPECT_EQ(d.logCount(), 300u);
    EXPECT_EQ(d.loggedInstructions(), 256);
    // Each ILLEGAL lowers A7 by 6, so entry k (from 1) saw A7 = kSsp - 6 (k - 1).
    EXPECT_EQ(d.logEntryAbs(0)->a[7], kSsp - 6 * 44);
    // logEntryRel counts back from the newest entry and logEntryAbs forward from the oldest.
    // Rel(0) and Abs(255) are therefore both entry 300, and Rel(255) and Abs(0) both entry 45.
    EXPECT_EQ(d.logEntryRel(0)->a[7], kSsp - 6 * 299);
    EXPECT_EQ(d.logEntryAbs(255)->a[7], kSsp - 6 * 299);
    EXPECT_EQ(d.logEntryRel(255)->a[7], kSsp - 6 * 44);
    EXPECT_EQ(d.logEntryRel(0)->pc, kLoop);
    // 1 << 30 is a multiple of 256: an index merely wrapped to the buffer size would turn it into
    // entry 0 instead of refusing it.
    for (int n : { -1, 256, 1 << 30 }) {
        EXPECT_FALSE(d.logEntryRel(n).has_value()) << n;
        EXPECT_FALSE(d.logEntryAbs(n).has_value()) << n;
    }
    cpu.debugger.disableLogging();
    EXPECT_EQ(cpu.flags & CPU_LOG, 0);
}

TEST(SoftwareTraps, CreateAndResolve) {
    SoftwareTraps traps;
    // Without a key, create takes the lowest free word from 0xA000 upwards and returns it.
    EXPECT_EQ(traps.create(0x4E71), 0xA000);
    EXPECT_EQ(traps.create(0x4E75), 0xA001);
    EXPECT_EQ(traps.create(0x4E73), 0xA002);
    // An explicit key replaces the entry already stored there.
    EXPECT_EQ(traps.create(0xA001, 0x4AFC), 0xA001);
    EXPECT_EQ(traps.resolve(0xA001), 0x4AFC);
    // A word that is not registered resolves to itself, so callers can resolve without a lookup
    // first.
    EXPECT_EQ(traps.resolve(0xA123), 0xA123);
}

TEST(SoftwareTraps, CreateRefusesWhenEveryLineAWordIsTaken) {
    SoftwareTraps traps;
    for (u32 key = 0xA000; key <= 0xAFFF; key++) traps.create(u16(key), 0x4E71);
    testing::internal::CaptureStderr();
    // The result 0 means refusal. The checks below make sure that no entry was stored under that 0
    // and that the 4096 existing ones are still there.
    EXPECT_EQ(traps.create(0x4E75), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cpu] software trap refused: every LINE-A word $A000-$AFFF is taken\n");
    EXPECT_EQ(traps.traps.size(), 4096u);
    EXPECT_EQ(traps.traps.count(0), 0u);
}

TEST(SoftwareTraps, TrapRunsStoredInstructionAtItsAddress) {
    Host cpu;
    cpu.debugger.swTraps.create(0xA000, kIllegal);
    cpu.debugger.swTraps.create(0xA010, 0xA011);   // stands for an unregistered line-A word
    cpu.setVector(10, 0xA00);
    cpu.loadWords(0xA00, { kIllegal, kIllegal });
    cpu.loadWords(0x400, { 0xA000, 0x5555, 0xA010, 0x6666 });
    cpu.startAt(0x400);
    i64 t = cpu.clock;
    // This call only swaps the opcode: 4 cycles pass, ird receives the stored word, and PC and irc
    // stay as they were. The stored instruction runs in the next call.
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 4);
    EXPECT_EQ(cpu.traps, std::vector<u32>{ 0x400 });
    EXPECT_EQ(cpu.ird, kIllegal);
    EXPECT_EQ(cpu.irc, 0x5555);
    EXPECT_EQ(cpu.reg.pc, 0x400u);
    cpu.execute();   // the stored ILLEGAL, stacking the trap's address
    // The frame is SR at A7 and PC at A7 + 2.
    EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), 0x400u);

    // 0x404 holds 0xA010, the third word loaded above. The first call replaces it with 0xA011, the
    // second takes vector 10.
    cpu.startAt(0x404);
    cpu.execute();
    cpu.execute();   // A011 is no trap: the line-A exception
    EXPECT_EQ(cpu.reg.pc, 0xA00u);
    EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), 0x404u);
}

TEST(Debugger, VectorNames) {
    struct Case { u8 nr; const char* name; };
    // The numbers sit at the borders of the ranges. Level n interrupts use vector 24 + n, so level
    // 7 is 31, and TRAP #n uses 32 + n, so #15 is 47 and 48 already lies behind the traps.
    const Case cases[] = {
        { 0, "Reset SP" }, { 3, "Address error" }, { 11, "Line F instruction" },
        { 12, "Reserved" }, { 15, "Uninitialized IRQ vector" }, { 24, "Spurious interrupt" },
        { 28, "Level 4 interrupt" }, { 31, "Level 7 interrupt" }, { 47, "Trap #15" },
        { 48, "Reserved" }, { 200, "User interrupt vector" },
    };
    for (const Case& c : cases) EXPECT_EQ(Debugger::vectorName(c.nr), c.name);
}

TEST(Debugger, JumpClearsBitZeroAndRefillsQueue) {
    Host cpu;
    cpu.loadWords(0x600, { 0x1111, 0x2222 });
    i64 t = cpu.clock;
    cpu.debugger.jump(0x601);
    // Two word fetches of 4 cycles each.
    EXPECT_EQ(cpu.clock - t, 8);
    EXPECT_EQ(cpu.reg.pc, 0x600u);
    EXPECT_EQ(cpu.ird, 0x1111);
    EXPECT_EQ(cpu.irc, 0x2222);
}

TEST(Guards, BreakpointReportedBeforeTargetRuns) {
    Host cpu;
    // The branch target is the opcode address + 2 + displacement: 0x400 + 2 + 4 = 0x406.
    cpu.loadWords(0x400, { 0x6004, kIllegal, kIllegal, kIllegal });   // BRA.S to 0x406
    cpu.debugger.breakpoints.setAt(0x406);
    cpu.startAt(0x400);
    cpu.flags |= CPU_CHECK_BP;
    cpu.execute();
    // The report comes in the call that ran the branch, with pc0 already at the target and the
    // ILLEGAL there not yet run.
    EXPECT_EQ(cpu.breakpoints, std::vector<u32>{ 0x406 });
    EXPECT_EQ(cpu.reg.pc0, 0x406u);

    // With a trace exception pending after the branch, that call reports nothing.
    cpu.breakpoints.clear();
    // 0xA700 is supervisor mode with T1 set, which makes the branch leave a trace exception
    // pending.
    cpu.setSupervisorState(0xA700, kSsp);
    cpu.startAt(0x400);
    cpu.flags |= CPU_CHECK_BP | CPU_TRACE;
    cpu.execute();
    EXPECT_TRUE(cpu.breakpoints.empty());
    EXPECT_EQ(cpu.flags & CPU_TRACE_PENDING, CPU_TRACE_PENDING);
}

TEST(Guards, BreakpointAfterFaultTestsTheHandlerAddress) {
    Host cpu;
    cpu.setVector(3, 0x900);
    cpu.loadWords(0x900, { kIllegal, kIllegal });
    cpu.loadWords(0x400, { 0x3280, kIllegal });   // MOVE.W D0,(A1)
    // The odd address makes the word write fail with an address error, which goes through vector
    // 3. The breakpoint test at the end of the same call then sees 0x900, not the address after
    // the MOVE.
    cpu.reg.a[1] = 0x2001;
    cpu.debugger.breakpoints.setAt(0x900);
    cpu.startAt(0x400);
    cpu.flags |= CPU_CHECK_BP;
    cpu.execute();
    EXPECT_EQ(cpu.breakpoints, std::vector<u32>{ 0x900 });
    // An address error frame on the 68000 is longer than the usual one and starts with the access
    // word, so offset 2 holds the fault address where other frames have the PC.
    EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), 0x2001u);   // the fault address in the frame
}
