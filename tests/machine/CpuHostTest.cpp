/*
 * Checks how the emulated 68000 and the machine around it share time, interrupts, faults and
 * breakpoints. The wait-state tests place the core's clock at a chosen phase and measure how far
 * one access or wait call moves it. The CpuHost tests put a few opcodes in a small ROM image,
 * reset the CPU so that it starts there, and compare the cycles, registers and messages that a run
 * leaves. Core cycles and bus cycles are separate counts, tied together by cpuMul and clockOffset
 * in the CPU state. Switches read from the environment are tested in a child process that runs the
 * same test again.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MachineFixture.h"
#include "machine/VarkoRuzar.h"

namespace {
// A CPU that runs: every opcode it meets is illegal, and the illegal vector leads back to it.
std::unique_ptr<Machine> runningMachine(MachineType type = MachineType::St, u32 ssp = 0x8000) {
    // The image starts with the two reset longwords, stack pointer then PC $FC0008, followed by
    // two ILLEGAL words. RAM $10 is exception vector 4, illegal instruction, so each trap lands on
    // $FC0008 again and the CPU never runs out of code. The ROM and its base are in place before
    // the vectors are seeded, and the reset comes last because it loads the PC from them.
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, type);
    m->bus.rom = {u8(ssp >> 24), u8(ssp >> 16), u8(ssp >> 8), u8(ssp), 0x00, 0xFC, 0x00, 0x08,
                  0x4A, 0xFC, 0x4A, 0xFC};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->bus.ram[0x10] = 0x00, m->bus.ram[0x11] = 0xFC, m->bus.ram[0x12] = 0x00, m->bus.ram[0x13] = 0x08;
    m->cpu.reset();
    return m;
}

// Solves bus time = (clock + clockOffset) / cpuMul for the core clock. With a multiplier of 2 and
// an offset of 5000, bus time 5000 gives 5000 * 2 - 5000 = 5000. Since it uses the current
// multiplier and offset, call it after a speed switch, not before.
void setBusClock(Machine& m, i64 t) {
    auto& st = m.cpu.state();
    m.cpu.core().clock = t * st.cpuMul - st.clockOffset;
}

// Calls the core's read directly, outside any instruction, so the clock moves by the wait alone:
// an access without a wait measures 0. The start is an absolute core clock, which makes successive
// calls independent of each other.
i64 readDelay(Machine& m, i64 coreClock, u32 addr) {
    auto& core = m.cpu.core();
    core.clock = coreClock;
    core.read16(addr);
    return core.clock - coreClock;
}
}  // namespace

// A RAM read is held until the clock is 2 modulo 4. From 4003 the next such cycle is 4006, hence
// 3; from 4000 it is 4002, hence 2.
TEST(WaitStates, RamSlotAlignmentAt8Mhz) {
    auto m = haltedMachine(MachineType::St);
    EXPECT_EQ(readDelay(*m, 4002, 0x1000), 0);
    EXPECT_EQ(readDelay(*m, 4003, 0x1000), 3);
    EXPECT_EQ(readDelay(*m, 4000, 0x1000), 2);
    EXPECT_EQ(readDelay(*m, 4001, 0x1000), 1);
    EXPECT_EQ(readDelay(*m, 4001, 0xFC0000), 0);  // ROM sits off the RAM slots
}

TEST(WaitStates, RamSlotSwitchedOff) {
    // The parent's pass only starts the child and checks its exit code. The child has
    // VARKO_TEST_CHILD set, so it skips this branch and reaches the real checks with the switch
    // already in its environment at startup.
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("WaitStates.RamSlotSwitchedOff", {{"VARKO_RAM_SLOT", "0"}}), 0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    // The four starts cover each phase of the four-cycle slot, so a wait left over at any phase
    // would show.
    for (i64 c : {4000, 4001, 4002, 4003}) EXPECT_EQ(readDelay(*m, c, 0x1000), 0);
}

TEST(WaitStates, ByteReadFillsBothHalvesOfTheDataBus) {
    auto m = haltedMachine(MachineType::St);
    m->bus.resetOverlay = false;
    m->bus.ram[0x2000] = 0x41;
    EXPECT_EQ(m->cpu.core().read8(0x2000), 0x41);
    EXPECT_EQ(m->bus.lastData, 0x4141);
}

TEST(WaitStates, ChipWaitsPerInstruction) {
    auto m = runningMachine();
    ASSERT_FALSE(m->cpu.halted());
    auto& core = m->cpu.core();
    // Runs to an instruction boundary, because some chip waits are charged once per instruction.
    // Below, two PSG calls add 4 cycles in total, while two MFP calls add 4 each.
    m->cpu.run(1);
    i64 c = core.clock;
    m->cpu.addPsgWaitCycles();
    m->cpu.addPsgWaitCycles();
    EXPECT_EQ(core.clock - c, 4);
    c = core.clock;
    m->cpu.addMfpWaitCycles();
    m->cpu.addMfpWaitCycles();
    EXPECT_EQ(core.clock - c, 8);
    // The ACIA wait is the distance to the next multiple of 10 bus cycles, the E clock period,
    // plus 6. Here that distance is 0, giving 1000006. The second call in the same instruction
    // adds a plain 6; aligning again would have given 1000016 instead of 1000012.
    setBusClock(*m, 1000000);
    m->cpu.addAciaWaitCycles();
    EXPECT_EQ(m->cpu.busClockNow(), 1000006);
    m->cpu.addAciaWaitCycles();
    EXPECT_EQ(m->cpu.busClockNow(), 1000012);
    // Starts a new instruction, so the alignment and the PSG wait are due again. From 1000001 it
    // takes 9 cycles to reach 1000010, then 6 more, which gives 1000016.
    m->cpu.run(1);
    setBusClock(*m, 1000001);
    m->cpu.addAciaWaitCycles();
    EXPECT_EQ(m->cpu.busClockNow(), 1000016);
    c = core.clock;
    m->cpu.addPsgWaitCycles();
    EXPECT_EQ(core.clock - c, 4);
}

TEST(WaitStates, InterruptAcknowledgeWaitsForTheEClock) {
    struct Case {
        bool mhz16;
        i64 bus;
        int level, before, after;
    };
    // Levels 2 and 4 wait for the E clock first: from 1000003 to 1000010 is 7 cycles, and from
    // 1000000 it is 0. Level 6 has no wait before but 20 after, and the remaining levels take a
    // flat 4 and 4. The results are core cycles, so at 16 MHz the 7, 14 and 20 double to 14, 28
    // and 40, while the flat 4s stay.
    constexpr Case kCases[] = {
        {false, 1000003, 2, 7, 14}, {false, 1000000, 2, 0, 14}, {false, 1000003, 4, 7, 14},
        {false, 1000003, 6, 0, 20}, {false, 1000003, 5, 4, 4},  {true, 1000003, 2, 14, 28},
        {true, 1000003, 6, 0, 40},  {true, 1000003, 3, 4, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.bus << (c.mhz16 ? " 16 MHz" : ""));
        auto m = haltedMachine(MachineType::MegaSte);
        testing::internal::CaptureStderr();
        m->cpu.setMegaSteSpeed(c.mhz16);
        testing::internal::GetCapturedStderr();
        // Set after the speed switch, since the conversion depends on the multiplier that the
        // switch changes.
        setBusClock(*m, c.bus);
        EXPECT_EQ(m->cpu.core().iackSyncBefore(u8(c.level)), c.before);
        EXPECT_EQ(m->cpu.core().iackSyncAfter(u8(c.level)), c.after);
    }
}

TEST(WaitStates, SixteenMhzRamSlotsAndAContinuousBusClock) {
    auto m = haltedMachine(MachineType::MegaSte);
    setBusClock(*m, 5000);
    testing::internal::CaptureStderr();
    m->cpu.setMegaSteSpeed(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cpu] Mega STE: 68000 at 16 MHz\n");
    // Bus time must not jump when the multiplier changes; the offset absorbs the difference.
    EXPECT_EQ(m->cpu.busClockNow(), 5000);
    EXPECT_TRUE(m->cpu.megaSte16Mhz());
    // Subtracting the offset makes clock + offset exactly 5600, a known slot phase. At 16 MHz the
    // slots are 8 core cycles apart, at 4 modulo 8: 5600 waits 4 for 5604. From 5601, half a bus
    // cycle later, that slot is missed and the read waits 11, until 5612. The address outside RAM
    // does not wait.
    const i64 off = m->cpu.state().clockOffset;
    EXPECT_EQ(readDelay(*m, 8 * 700 - off, 0x1000), 4);
    EXPECT_EQ(readDelay(*m, 8 * 700 + 1 - off, 0x1000), 11);
    EXPECT_EQ(readDelay(*m, 8 * 700 + 1 - off, 0xFF8240), 0);
    m->cpu.core().clock += 2000;  // 1000 bus cycles at 16 MHz
    const i64 before = m->cpu.busClockNow();
    testing::internal::CaptureStderr();
    m->cpu.setMegaSteSpeed(false);
    // Asking for the speed already set prints nothing, so the captured text holds the message
    // once.
    m->cpu.setMegaSteSpeed(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cpu] Mega STE: 68000 at 8 MHz\n");
    EXPECT_EQ(m->cpu.busClockNow(), before);
    m->cpu.core().clock += 10;
    EXPECT_EQ(m->cpu.busClockNow(), before + 10);
}

TEST(CpuHost, QuantumEndHoldsAcrossASpeedSwitchInsideAnInstruction) {
    // move.b #ctl,$FF8E21.w, then bra.s * : the switch lands in the middle of the move, and the
    // quantum still ends on its bus-cycle bound, the longest instruction past it at most.
    struct Case {
        bool from16;
        u8 ctl;
    };
    // The starting speed is always the opposite of what ctl selects, so the write inside the move
    // really switches: $00 selects 8 MHz and $03 selects 16 MHz.
    constexpr Case kCases[] = {{true, 0x00}, {false, 0x03}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.from16 ? "16 to 8 MHz" : "8 to 16 MHz");
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
        m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x11, 0xFC, 0x00, c.ctl,
                      0x8E, 0x21, 0x60, 0xFE};
        m->bus.tosBase = 0xFC0000;
        m->bus.seedResetVectors();
        m->cpu.reset();
        testing::internal::CaptureStderr();
        m->cpu.setMegaSteSpeed(c.from16);
        const i64 ran = m->cpu.run(400);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m->cpu.megaSte16Mhz(), !c.from16);
        EXPECT_GE(ran, 400);
        EXPECT_LT(ran, 420);
        // The move takes 6 bytes from $FC0008, so the branch to itself sits at $FC000E. Finding
        // the PC there shows that the move completed and the rest of the quantum went into the
        // loop.
        EXPECT_EQ(m->cpu.core().reg.pc, 0xFC000Eu);
    }
}

TEST(CpuHost, HaltedCpuConsumesTheWholeQuantum) {
    auto m = haltedMachine(MachineType::St);
    EXPECT_EQ(m->cpu.cyclesRunInQuantum(), 0);
    const i64 t = m->cpu.busClockNow();
    EXPECT_EQ(m->cpu.run(1234), 1234);
    EXPECT_EQ(m->cpu.busClockNow(), t + 1234);
    EXPECT_EQ(m->cpu.cyclesRunInQuantum(), 0);
}

TEST(CpuHost, RunOneExecutesOneInstruction) {
    auto m = runningMachine();
    const i64 t = m->cpu.busClockNow();
    // A budget of 1 cycle is less than any instruction needs, yet the instruction is finished. The
    // result is therefore the cycles really spent, and the bus clock must have moved by the same
    // amount.
    const int ran = m->cpu.run(1);
    EXPECT_GT(ran, 0);
    EXPECT_EQ(m->cpu.busClockNow(), t + ran);
}

TEST(CpuHost, BreakpointStopsBeforeTheInstructionAndIsPassedOnceAfterClearing) {
    auto m = runningMachine();
    m->cpu.setBreakpoint(0xFC0008);
    // Reset leaves the PC on the breakpoint, so the run stops before anything executes and returns
    // 0.
    EXPECT_EQ(m->cpu.run(1000), 0);
    EXPECT_TRUE(m->cpu.breakpointHit());
    EXPECT_EQ(m->cpu.breakpointHitAddr(), 0xFC0008u);
    m->cpu.clearBreakpointHit();
    EXPECT_FALSE(m->cpu.breakpointHit());
    EXPECT_GT(m->cpu.run(1), 0);
    EXPECT_FALSE(m->cpu.breakpointHit());
    // Back at the same address through the vector: it stops again.
    m->cpu.run(1000);
    EXPECT_TRUE(m->cpu.breakpointHit());
}

// A reserved word of the host-folder drive at the reset PC, then a loop; the drive's service
// counts its calls and answers that it served the word.
struct HostWordRig {
    std::unique_ptr<Machine> m;
    int calls = 0;
    // The address picks the image: $FC0000 and up goes to the ROM, anything lower to the
    // cartridge. The offset is the low 16 bits modulo $2000, so $FA1234 lands at $1234 and $FC0010
    // at $10. The ROM holds only $40 bytes, so a ROM address must leave room for the 4 bytes of
    // code.
    HostWordRig(u32 at, bool driveOn) {
        m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        m->bus.rom.assign(0x40, 0x4A);
        const u8 vectors[] = {0x00, 0x00, 0x80, 0x00, u8(at >> 24), u8(at >> 16), u8(at >> 8), u8(at)};
        std::copy(std::begin(vectors), std::end(vectors), m->bus.rom.begin());
        m->bus.tosBase = 0xFC0000;
        m->bus.cart.assign(0x2000, 0x4A);
        const u8 code[] = {0x00, 0x08, 0x60, 0xFE};   // the reserved word; bra.s *
        auto& image = at >= 0xFC0000 ? m->bus.rom : m->bus.cart;
        std::copy(std::begin(code), std::end(code), image.begin() + (at & 0xFFFF) % 0x2000);
        if (driveOn) m->bus.gemdos = &m->gemdosHd;
        // Installed whether or not the drive is on, so a count of 0 shows that the CPU held the
        // call back rather than that nobody was listening. The lambda keeps this, so the rig must
        // stay where it was built.
        m->cpu.state().hostDriveOpcode = [this](u16 op) { return ++calls, op == 0x0008; };
        m->bus.seedResetVectors();
        m->cpu.reset();
    }
};

TEST(CpuHost, ReservedWordsAreServedOnlyInTheStubAreaWithADrive) {
    struct Case { u32 at; bool driveOn; int calls; };
    constexpr Case kCases[] = {{0xFA1234, true, 1}, {0xFA1234, false, 0}, {0xFC0010, true, 0}};
    for (auto c : kCases) {
        HostWordRig r(c.at, c.driveOn);
        r.m->cpu.run(1);
        EXPECT_EQ(r.calls, c.calls) << std::hex << c.at << " drive " << c.driveOn;
        // Served, the word acts as a NOP; otherwise it is an illegal opcode here.
        EXPECT_EQ(r.m->cpu.pc() == c.at + 2, c.calls == 1) << std::hex << c.at;
    }
}

TEST(CpuHost, BreakpointOnAReservedWordStopsAfterTheDriveServedIt) {
    HostWordRig r(0xFA1234, true);
    r.m->cpu.setBreakpoint(0xFA1234);
    EXPECT_EQ(r.m->cpu.run(1000), 0);
    EXPECT_TRUE(r.m->cpu.breakpointHit());
    // The service has already run although no cycles passed and the PC has not moved. The stop
    // comes between serving the word and executing the NOP, and resuming must not serve it a
    // second time.
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.m->cpu.pc(), 0xFA1234u);
    r.m->cpu.clearBreakpointHit();
    EXPECT_GT(r.m->cpu.run(1), 0);   // the NOP in the word's place
    EXPECT_EQ(r.m->cpu.pc(), 0xFA1236u);
    EXPECT_EQ(r.calls, 1);
    r.m->cpu.run(1000);
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.m->cpu.breakpointHit());
}

TEST(CpuHost, FaultWhileTakingAFaultHaltsWithTheFirstFault) {
    // The supervisor stack starts at 0, so the first push lands in the I/O page and faults.
    auto m = runningMachine(MachineType::St, 0);
    testing::internal::CaptureStderr();
    // The first illegal opcode starts an exception, whose push faults; the bus error this raises
    // has to push on the same stack and faults too, which halts the CPU.
    m->cpu.run(100);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m->cpu.halted());
    EXPECT_EQ(out.rfind("[cpu] 68000 halted: double bus/address error while taking exception vector ", 0), 0u)
        << out;
    // The first fault must be the one reported: a write just below address 0, which wraps to the
    // top of the address space.
    EXPECT_NE(out.find("Last fault: writing at address $00FFFF"), std::string::npos) << out;
    EXPECT_TRUE(m->cpu.lastFault().write);
    // A halted machine only advances time until it is reset.
    EXPECT_EQ(m->cpu.run(500), 500);
}

TEST(CpuHost, TheLowPageFaultsInUserModeOnly) {
    // In supervisor mode a read and a write of $400 pass; then, in user mode, the access at
    // $FC0016 takes the bus error, whose handler stops.
    struct Case {
        u8 op[4];
        bool write;
    };
    for (const Case c : {Case{{0x4A, 0x78, 0x04, 0x00}, false},    // tst.w $400.w
                         Case{{0x31, 0xC0, 0x04, 0x00}, true}}) {  // move.w d0,$400.w
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08,
                      0x4A, 0x78, 0x04, 0x00,                    // tst.w $400.w
                      0x31, 0xFC, 0x12, 0x34, 0x04, 0x02,        // move.w #$1234,$402.w
                      0x46, 0xFC, 0x00, 0x00,                    // move.w #0,sr
                      c.op[0], c.op[1], c.op[2], c.op[3],
                      0x60, 0xFE,                                // bra.s *
                      0x4E, 0x72, 0x27, 0x00};                   // stop #$2700
        m->bus.tosBase = 0xFC0000;
        m->bus.seedResetVectors();
        // Vector 2, the bus error, points to the STOP at $FC001C. Its 4 bytes explain the final PC
        // of $FC0020.
        m->bus.ram[0x8] = 0x00, m->bus.ram[0x9] = 0xFC, m->bus.ram[0xA] = 0x00, m->bus.ram[0xB] = 0x1C;
        m->cpu.reset();
        m->cpu.run(2000);
        // This word was stored before the switch to user mode, so it proves that the supervisor
        // write went through.
        EXPECT_EQ(m->bus.ram[0x402] << 8 | m->bus.ram[0x403], 0x1234);
        const Cpu68k::FaultInfo f = m->cpu.lastFault();
        EXPECT_TRUE(f.valid) << c.write;
        EXPECT_EQ(f.address, 0x400u) << c.write;
        EXPECT_EQ(f.pc, 0xFC0016u) << c.write;
        EXPECT_EQ(f.write, c.write);
        EXPECT_EQ(m->cpu.core().reg.pc, 0xFC0020u) << c.write;
    }
}

TEST(CpuHost, AnInstructionTheCoreRefusesHaltsTheCpuUntilReset) {
    auto m = runningMachine();
    // FTRAPF with the 68040's decoding: the core does not carry out FPU words.
    m->bus.rom[8] = 0xF2, m->bus.rom[9] = 0x7C;
    m->cpu.reset();
    // Switches the decoding only after the reset, so that $F27C at the reset PC is taken as an FPU
    // instruction.
    m->cpu.core().createJumpTable(ruzar::M68040, ruzar::M68040);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m->cpu.run(500), 500);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m->cpu.halted());
    EXPECT_EQ(out, "[cpu] CPU halted at PC=$FC0008: Attempt to execute an unsupported FPU instruction. "
                   "The emulated machine is frozen until reset.\n");
    EXPECT_EQ(m->cpu.core().reg.pc, 0xFC0008u);
    m->cpu.reset();
    EXPECT_FALSE(m->cpu.halted());
}

TEST(CpuHost, ResetInstructionClearsVideoLinesAndResetsPeripherals) {
    auto m = haltedMachine(MachineType::St);
    m->cpu.raiseVbl();
    m->cpu.raiseHbl();
    // Selects PSG register 7 and stores 0 in it, so the $FF found later can only come from the
    // peripheral reset.
    m->bus.write8(0xFF8800, 7);
    m->bus.write8(0xFF8802, 0x00);
    // The machine is halted and executes nothing, so the hook that follows a RESET instruction is
    // called by hand with its opcode, $4E70.
    m->cpu.core().didExecute("execReset", ruzar::RESET, ruzar::MODE_IP, 0, 0x4E70);
    EXPECT_FALSE(m->cpu.state().vblLine);
    EXPECT_FALSE(m->cpu.state().hblLine);
    EXPECT_EQ(m->psg.regs[7], 0xFF);
    EXPECT_EQ(m->cpu.core().iplPin, 0);
}

TEST(CpuHost, VideoInterruptLevelsAndTheirAcknowledge) {
    auto m = haltedMachine(MachineType::St);
    m->cpu.raiseHbl();
    EXPECT_EQ(m->cpu.core().reg.ipl, 2);
    m->cpu.raiseVbl();
    EXPECT_EQ(m->cpu.core().reg.ipl, 4);
    // Autovectors start at 24, so level 4 gives 24 + 4 = 28. The acknowledge also drops the VBL
    // line, leaving only level 2 on the pin.
    EXPECT_EQ(m->cpu.core().readIrqUserVector(4), 28);
    EXPECT_EQ(m->cpu.core().iplPin, 2);  // the HBL still asks
    EXPECT_EQ(m->cpu.core().readIrqUserVector(6), 24);  // the MFP answers with no vector
}

// Every name gives the one core; the two that earlier versions offered, in any case, are told
// to be gone, named as the setting has them.
TEST(CpuHost, CoreNamesAllAnswerRuzar) {
    // The name must match as a whole: "musashi2" passes silently. The escaped bytes are a dash in
    // UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"Musashi", "[cpu] core \"Musashi\" removed \xE2\x80\x94 Varko uses Ruzar (cycle-exact).\n"},
        {"FAME", "[cpu] core \"FAME\" removed \xE2\x80\x94 Varko uses Ruzar (cycle-exact).\n"},
        {"ruzar", ""},
        {"", ""},
        {"musashi2", ""},
    };
    for (const auto& [name, said] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Cpu68k::parseCore(name), CpuCore::Ruzar) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), said) << name;
    }
    EXPECT_STREQ(Cpu68k::coreName(CpuCore::Ruzar), "ruzar");
}

TEST(CpuHost, StopSkipsToTheNextEvent) {
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x4E, 0x72, 0x20, 0x00, 0x4E, 0x71};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    // Makes sure that the ROM words really decode as STOP; otherwise the timing below would say
    // nothing about skipping.
    ASSERT_EQ(m->cpu.core().getInstrInfo(0x4E72).instr, u32(ruzar::STOP));
    Scheduler& s = m->scheduler;
    const i64 start = m->cpu.busClockNow();
    ASSERT_EQ(s.now_, start);
    i64 firedAt = -1;
    s.callbacks_[Scheduler::Spare9] = [&] { firedAt = s.now_; };
    s.schedule(Scheduler::Spare9, start + 5000);
    // The test calls run itself, so it sets by hand the limit up to which a stopped CPU may skip.
    // The event at 5000 lies inside the 8000 and must fire at its exact time, not at the end of
    // the quantum.
    s.quantumEnd_ = start + 8000;
    const int ran = m->cpu.run(8000);
    s.quantumEnd_ = -1;
    EXPECT_EQ(firedAt, start + 5000);
    // The result counts from the last skip, which also moved the scheduler there.
    s.now_ += ran;
    EXPECT_EQ(s.now_, m->cpu.busClockNow());
    EXPECT_EQ(m->cpu.busClockNow(), start + 8000);
}

TEST(CpuHost, HblPinRisesInsideAnInstruction) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("CpuHost.HblPinRisesInsideAnInstruction", {{"VARKO_PIN_ARM", "1"}}), 0);
        return;
    }
    auto m = runningMachine();
    // Ten cycles ahead falls inside the first illegal instruction's exception, which takes longer
    // than that. One instruction is then enough to raise the line, and -1 in both fields shows
    // that no pin is left armed.
    const i64 t = m->cpu.busClockNow() + 10;
    m->cpu.armHblPinAt(t);
    EXPECT_FALSE(m->cpu.state().hblLine);
    m->cpu.run(1);
    EXPECT_GT(m->cpu.busClockNow(), t);
    EXPECT_TRUE(m->cpu.state().hblLine);
    EXPECT_EQ(m->cpu.state().hblPinAt, -1);
    EXPECT_EQ(m->cpu.state().nextPinAt, -1);
}
