// The FPU as software meets it: a 68000 program on a Mega STE runs the coprocessor dialogue
// through $FFFA40-$FFFA5F and logs what it reads; without the FPU the slot raises a bus error.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kLog = 0x1000, kFault = 0x1FF8, kDone = 0x1FFC;

std::unique_ptr<Machine> fpuProgram(bool fpu) {
    std::ifstream in(VARKO_FPU_PROGRAM, std::ios::binary);
    std::vector<u8> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(rom.size(), 8u);
    rom.resize(0x1000, 0);
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    m->bus.rom = rom;
    m->bus.tosBase = 0xFC0000;
    m->bus.fpu.present = fpu;
    m->bus.ioFaultBuilt = false;
    m->bus.fpu.reset();
    m->bus.seedResetVectors();
    m->cpu.reset();
    testing::internal::CaptureStderr();
    for (int f = 0; f < 5 && ramLong(*m, kDone) != 0xB0B0CAFE && ramLong(*m, kFault) != 0x0BADF00D; ++f)
        m->runFrame();
    testing::internal::GetCapturedStderr();
    return m;
}

TEST(FpuCpu, DialogueSequencesThroughTheCpu) {
    auto m = fpuProgram(true);
    ASSERT_EQ(ramLong(*m, kDone), 0xB0B0CAFEu);
    const u16 kExpected[] = {
        0x0802,
        // pi under round-to-zero, out as extended; the move-out left only the accrued INEX
        0x9504, 0x0802, 0x0802, 0xB20C, 0x4000, 0x0000, 0xC90F, 0xDAA2, 0x2168, 0xC234, 0x0802,
        0xB104, 0x0000, 0x0008,
        // FREM 7 by 2: -1, quotient byte 4, N
        0x9504, 0x0802, 0xFFFF, 0xFFFF, 0x0804, 0x0008,
        // FMOVEM of three registers
        0x960C, 0x960C, 0x9608, 0x9504, 0x0802,
        // 2/3 at extended, double and single precision
        0x3FFE, 0x0000, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAB,
        0x3FFE, 0x0000, 0xAAAA, 0xAAAA, 0xAAAA, 0xA800,
        0x3FFE, 0x0000, 0xAAAA, 0xAB00, 0x0000, 0x0000,
        // FINT of 2.5, 3.5, -2.5: FPSR, then the integer
        0x0004, 0x0208, 0x0000, 0x0002, 0x0004, 0x0208, 0x0000, 0x0004, 0x0804, 0x0208, 0xFFFF, 0xFFFE,
        // packed 1.5e+001 in, 15 out, packed with k-factor 3 out
        0x0000, 0x000F, 0xB20C, 0x0001, 0x0001, 0x5000, 0x0000, 0x0000, 0x0000, 0x0802,
        // FCMP with 15, EQ true, OGT false
        0x0802, 0x0803, 0x0802,
        // an infinity in packed form
        0x7FFF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
        // enabled OPERR, then the control write
        0x7034, 0x0802,
    };
    for (size_t i = 0; i < std::size(kExpected); ++i)
        EXPECT_EQ(ramWord(*m, kLog + 2 * u32(i)), kExpected[i]) << "log word " << i;
    EXPECT_EQ(m->bus.fpu.fp[1].se, 0x4000);   // the FMOVEM's 3.0 in FP1
    EXPECT_EQ(m->bus.fpu.fp[7].mant, 0xA000000000000000ull);
}

TEST(FpuCpu, MegaSteWithoutTheFpuFaultsOnTheSlot) {
    auto m = fpuProgram(false);
    EXPECT_EQ(ramLong(*m, kFault), 0x0BADF00Du);
    EXPECT_NE(ramLong(*m, kDone), 0xB0B0CAFEu);
}

}  // namespace
