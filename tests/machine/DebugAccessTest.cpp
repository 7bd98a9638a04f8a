/*
 * Exercises the debugger's view of the CPU: stops, registers, disassembly and the instruction
 * trace. Each test builds its own machine, whose ROM holds a three-instruction loop that counts in
 * D0 and stores the low word at $1000, so stops and values can be worked out by hand. After a hit
 * the order is to read it, clear it, then run on.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/Tracer.h"
#include "machine/VarkoRuzar.h"

namespace {
// ROM at $FC0000: SSP $8000, PC $FC0008; loop: addq.l #1,d0 ; move.w d0,$1000 ; bra.s loop.
std::unique_ptr<Machine> loopMachine() {
    // The vectors are seeded from the ROM, so image and base come first; the reset is last, as it
    // loads SSP and PC from those vectors. The final byte $F6 is -10, counted from $FC0012, which
    // leads back to $FC0008.
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x52, 0x80, 0x33, 0xC0,
                  0x00, 0x00, 0x10, 0x00, 0x60, 0xF6};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    return m;
}

TEST(DebugAccess, BreakpointListsAre24Bit) {
    auto m = loopMachine();
    Cpu68k& c = m->cpu;
    // Only the low 24 bits count: $12FC0030 and $FC0030 are one address, so three calls leave two
    // entries.
    c.setBreakpoint(0x12FC0030);
    c.setBreakpoint(0xFC0030);
    c.setBreakpoint(0xFC0040);
    EXPECT_EQ(c.breakpointCount(), 2);
    EXPECT_TRUE(c.hasBreakpoint(0xFC0030));
    EXPECT_TRUE(c.hasBreakpoint(0x55FC0030));
    u32 a = 7;
    EXPECT_TRUE(c.breakpointByIndex(0, a));
    EXPECT_EQ(a, 0xFC0030u);
    // Indexes 5 and -1 are out of range; the 7 shows that a failed lookup leaves its output
    // argument untouched.
    a = 7;
    EXPECT_FALSE(c.breakpointByIndex(5, a));
    EXPECT_FALSE(c.breakpointByIndex(-1, a));
    EXPECT_EQ(a, 7u);
    c.clearBreakpoint(0xFC0040);
    EXPECT_EQ(c.breakpointCount(), 1);
    c.clearAllBreakpoints();
    EXPECT_EQ(c.breakpointCount(), 0);

    c.setWatchpoint(0xAB001000);
    c.setWatchpoint(0x1000);
    EXPECT_EQ(c.watchpointCount(), 1);
    EXPECT_TRUE(c.watchpointByIndex(0, a));
    EXPECT_EQ(a, 0x1000u);
    EXPECT_TRUE(c.hasWatchpoint(0x1000));
    c.clearWatchpoint(0x1000);
    EXPECT_EQ(c.watchpointCount(), 0);
    c.setWatchpoint(0x2000);
    c.clearAllWatchpoints();
    EXPECT_FALSE(c.hasWatchpoint(0x2000));
}

TEST(DebugAccess, BreakpointStopsSkipOnceAndStopAgain) {
    auto m = loopMachine();
    Cpu68k& c = m->cpu;
    c.setBreakpoint(0xFC000A);                       // the move
    c.run(1000);
    ASSERT_TRUE(c.breakpointHit());
    EXPECT_EQ(c.breakpointHitAddr(), 0xFC000Au);
    EXPECT_FALSE(c.breakpointHitIsWatch());
    EXPECT_EQ(c.reg(0), 1u);
    // Clearing a breakpoint hit arms a skip for its address; without it the next run would stop at
    // $FC000A again, before the move.
    c.clearBreakpointHit();
    EXPECT_FALSE(c.breakpointHit());
    // A budget of one cycle still runs a whole instruction, here the six bytes from $FC000A to
    // $FC0010.
    c.run(1);
    EXPECT_EQ(c.pc(), 0xFC0010u);                    // the move ran
    c.run(1000);
    EXPECT_TRUE(c.breakpointHit());
    EXPECT_EQ(c.reg(0), 2u);
    c.clearBreakpointHit();
    c.clearAllBreakpoints();

    // A watchpoint stops after the access; clearing it arms no skip.
    c.setWatchpoint(0x1001);
    // The word stored at $1000 also covers $1001, so a watchpoint on the odd byte catches it.
    const i32 skipBefore = c.state().bpSkipAddr;
    c.run(1000);
    ASSERT_TRUE(c.breakpointHit());
    EXPECT_TRUE(c.breakpointHitIsWatch());
    c.clearBreakpointHit();
    EXPECT_EQ(c.state().bpSkipAddr, skipBefore);
}

TEST(DebugAccess, RegistersStackPointersAndDisassembly) {
    auto m = loopMachine();
    Cpu68k& c = m->cpu;
    c.setReg(3, 0x12345678);
    c.setReg(9, 0xCAFE);
    EXPECT_EQ(c.reg(3), 0x12345678u);
    EXPECT_EQ(c.reg(9), 0xCAFEu);
    EXPECT_EQ(c.reg(15), 0x8000u);
    c.core().reg.usp = 0x4000;
    EXPECT_EQ(c.usp(), 0x4000u);                     // supervisor: the saved USP
    // Clearing the S bit moves the saved USP into A7, so usp() now follows register 15 and still
    // gives $4000.
    c.setSr(0x0000);
    EXPECT_EQ(c.usp(), c.reg(15));
    EXPECT_EQ(c.usp(), 0x4000u);
    char text[Cpu68k::kDasmBufferSize];
    text[0] = '\0';
    EXPECT_EQ(c.disassemble(text, 0x55FC0010), 2);   // the BRA.S, through a folded address
    EXPECT_STREQ(text, "bra     $fc0008");
    EXPECT_EQ(c.disassemble(text, 0xFC000A), 6);
    EXPECT_STREQ(text, "move.w  D0, $1000.l");
}

TEST(DebugAccess, TracerWritesOneLinePerInstruction) {
    // A name of its own, as runs in parallel share the temporary folder.
    std::string name = (std::filesystem::temp_directory_path() / "varko-tracer-XXXXXX").string();
    // mkstemp fills in the X's inside the string itself, so the path is taken from it only
    // afterwards.
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::filesystem::path path = name;
    auto m = loopMachine();
    Tracer t;
    ASSERT_TRUE(t.open(path.string()));
    EXPECT_TRUE(t.ownsFile);
    m->cpu.setTracer(&t);
    EXPECT_EQ(t.cpu, &m->cpu);
    m->cpu.run(60);
    t.showRegs = true;
    m->cpu.run(4);
    t.showIrq = true;
    // The count leaves out the interrupt's line, hence n + 1 lines below; vector 0x170 is printed
    // as $70.
    t.onInterrupt(4, 0x170);
    const u64 n = t.count;
    EXPECT_TRUE(t.close());
    m->cpu.setTracer(nullptr);
    std::ifstream in(path);
    std::string line, all;
    int lines = 0;
    while (std::getline(in, line)) ++lines, all += line + "\n";
    std::filesystem::remove(path);
    EXPECT_EQ(u64(lines), n + 1);
    EXPECT_NE(all.find("00FC0008: "), std::string::npos) << all;
    EXPECT_NE(all.find(" D0="), std::string::npos);
    EXPECT_NE(all.find(">>> IRQ niveau 4, vecteur $70"), std::string::npos);

    Tracer out;
    EXPECT_TRUE(out.open("-"));
    EXPECT_EQ(out.file, stdout);
    EXPECT_FALSE(out.ownsFile);
    EXPECT_TRUE(out.close());
    EXPECT_GE(std::fputs("", stdout), 0);            // standard output is still open
    Tracer none;
    // With no file open, an instruction is neither written nor counted.
    none.onInstruction(0x1234);
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(none.close());
}
}  // namespace
