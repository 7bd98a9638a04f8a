/*
 * Runs the boot ROM on machines of several types and RAM sizes and reads back the results it
 * leaves in RAM from kResult on. Before each test the fixture relies on a decode scan, so an
 * opcode the CPU core lacks fails with its name and address instead of a puzzling wrong result.
 * One test then compares the reported memory size and configuration over several frames, and the
 * other stops a frame at a breakpoint and resumes it.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/VarkoRuzar.h"
#include "tests/TestPaths.h"

namespace {
constexpr u64 kK = 1024;
constexpr u32 kResult = 0x500;

// Walks the ROM instruction by instruction up to its idle loop and names the first opcode the
// CPU core cannot decode yet, if any.
std::string missingInstruction() {
    auto m = romMachine(VARKO_BOOT_ROM, MachineType::St, 512 * kK);
    auto& core = m->cpu.core();
    for (int step = 0; step < 5000 && ramLong(*m, kResult + 0x18) != 0xB007B007; ++step) {
        const u16 op = core.ird;
        // $4AFC is the 68000's own ILLEGAL instruction, so it decodes as ILLEGAL by right and must
        // not be reported as missing.
        if (op != 0x4AFC && core.getInstrInfo(op).instr == u32(ruzar::ILLEGAL)) {
            char text[64];
            std::snprintf(text, sizeof text, "opcode $%04X at $%06X", op, core.reg.pc & 0xFFFFFF);
            return text;
        }
        m->cpu.run(1);
    }
    return "";
}

struct SizeCase {
    MachineType type;
    u64 ram;
    u8 config;
};
constexpr SizeCase kSizes[] = {
    {MachineType::St, 512 * kK, 0x04},  {MachineType::St, 4096 * kK, 0x0A},
    {MachineType::Ste, 512 * kK, 0x04}, {MachineType::Ste, 4096 * kK, 0x0A},
    {MachineType::St, 256 * kK, 0x00},  {MachineType::St, 1024 * kK, 0x05},
    {MachineType::St, 2048 * kK, 0x08}, {MachineType::Ste, 1024 * kK, 0x05},
};

class BootRom : public testing::Test {
protected:
    void SetUp() override {
        // The static local makes the scan run once for all tests of the fixture. A failed ASSERT
        // here keeps the test body from running.
        static const std::string missing = missingInstruction();
        ASSERT_EQ(missing, "") << "the CPU core does not decode the boot ROM's " << missing;
    }
};
}  // namespace

TEST_F(BootRom, SizesMemoryAndSettlesInItsIdleLoop) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " ram " << c.ram / kK << "K");
        auto m = romMachine(VARKO_BOOT_ROM, c.type, c.ram);
        const i64 first = m->scheduler.now_;
        u32 loops = 0;
        for (int f = 0; f < 10; ++f) {
            m->runFrame();
            EXPECT_EQ(m->scheduler.now_, m->cpu.busClockNow());
            // Frames start on a fixed grid of 160256 cycles, even if the last instruction of the
            // frame before ran past its end.
            EXPECT_EQ(m->frameStart(), first + f * 160256);
            const u32 now = ramLong(*m, kResult + 12);
            if (f > 0) {
                EXPECT_GT(now, loops);
            }
            loops = now;
        }
        EXPECT_FALSE(m->cpu.halted());
        EXPECT_EQ(ramWord(*m, kResult + 8), 0) << "unexpected exception";
        EXPECT_EQ(ramLong(*m, kResult + 0x18), 0xB007B007u);
        EXPECT_EQ(ramLong(*m, kResult), u32(c.ram));
        EXPECT_EQ(m->bus.ram[kResult + 4], c.config);
        EXPECT_EQ(m->mmuConfig(), c.config);
        EXPECT_EQ(ramWord(*m, kResult + 6), 2) << "both probes must end in a bus error";
    }
}

TEST_F(BootRom, BreakpointLeavesTheFrameOpenAndItEndsWhereItWould) {
    auto m = romMachine(VARKO_BOOT_ROM, MachineType::St, 512 * kK);
    m->runFrame();
    const u32 idle = m->cpu.pc();
    m->cpu.setBreakpoint(idle);
    m->runFrame();
    ASSERT_TRUE(m->cpu.breakpointHit());
    EXPECT_TRUE(m->frameOpen());
    const i64 end = m->frameEnd();
    m->cpu.clearBreakpoint(idle);
    m->cpu.clearBreakpointHit();
    m->runFrame();
    EXPECT_FALSE(m->frameOpen());
    EXPECT_EQ(m->frameEnd(), end);
    EXPECT_GE(m->scheduler.now_, end);
}
