/*
 * Exercises the Mega STE's speed and cache control, its cache and its SCU interrupt masks, and the
 * joypad ports of the STE class. Most of the checks use a machine whose CPU is halted: they write
 * registers through the bus or call its cache methods, then compare what reads back and what the
 * CPU state shows. The last test instead runs a short program from a ROM image built here, since
 * its bus error has to go through the vector to a handler. In the SCU test the order counts: an
 * MFP request reaches the CPU side only after the scheduler has moved on, and updateIplNow() then
 * applies the level.
 */
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "MachineFixture.h"

namespace {
// A machine whose ROM at $FC0000 holds the given words after the reset vectors (SSP $8000, PC
// $FC0008) and whose bus-error vector points at $FC0040.
std::unique_ptr<Machine> romMachine(MachineType type, std::initializer_list<u16> code,
                                    std::initializer_list<u16> busErrorHandler = {}) {
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, type);
    std::vector<u8> rom(0x100, 0);
    const u8 head[8] = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08};
    for (int i = 0; i < 8; ++i) rom[size_t(i)] = head[i];
    // The code starts right behind the reset vectors and the handler sits at 0x40, which leaves
    // room for (0x40 - 8) / 2 = 28 words of code before the two overlap.
    size_t at = 8;
    for (u16 w : code) rom[at++] = u8(w >> 8), rom[at++] = u8(w);
    at = 0x40;
    for (u16 w : busErrorHandler) rom[at++] = u8(w >> 8), rom[at++] = u8(w);
    m->bus.rom = rom;
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    // Bus error is vector 2, so its long lies at address 2 * 4 = 8 in RAM and receives $00FC0040.
    m->bus.ram[8] = 0x00, m->bus.ram[9] = 0xFC, m->bus.ram[10] = 0x00, m->bus.ram[11] = 0x40;
    return m;
}

// STOP with $2700 stays in supervisor mode with the interrupt mask at 7, so an interrupt of level
// 6 or lower does not wake the CPU.
constexpr u16 kStop[] = {0x4E72, 0x2700};

TEST(MegaSteControl, SpeedAndCacheBits) {
    struct Case { u8 written; u8 stored; bool mhz16; bool cacheKept; };
    // Bit 1 selects 16 MHz and bit 0 the cache. The cache bit does not stick without 16 MHz, so
    // 0x01 reads back as 0x00, and 0x02 runs fast but drops the cached lines.
    constexpr Case kCases[] = {{0x01, 0x00, false, false}, {0x03, 0x03, true, true}, {0x02, 0x02, true, false}};
    for (const Case& c : kCases) {
        auto m = haltedMachine(MachineType::MegaSte);
        // Marks one line as valid by hand, to see whether the register write throws it away.
        m->bus.mste.msteCacheValid[5] = 1;
        testing::internal::CaptureStderr();
        m->bus.write8(0xFF8E21, c.written);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m->bus.read8(0xFF8E21), c.stored) << int(c.written);
        EXPECT_EQ(m->cpu.megaSte16Mhz(), c.mhz16);
        EXPECT_EQ(m->bus.mste.msteCacheValid[5], c.cacheKept ? 1 : 0);
    }
}

TEST(MegaSteCache, LinesTagsAndCacheableSpace) {
    auto m = haltedMachine(MachineType::MegaSte);
    Bus& b = m->bus;
    u16 v = 0;
    EXPECT_TRUE(b.megaSteCacheUpdate(0x001000, 2, 0xBEEF, false, true));
    EXPECT_TRUE(b.megaSteCacheRead(0x001000, 2, v, true));
    EXPECT_EQ(v, 0xBEEF);
    // $1000 and $5000 are 0x4000 bytes apart and fall on the same line, so only the tag tells them
    // apart.
    EXPECT_FALSE(b.megaSteCacheRead(0x005000, 2, v, true));    // same line, other tag
    EXPECT_TRUE(b.megaSteCacheRead(0x001001, 1, v, true));
    EXPECT_EQ(v, 0xEF);
    EXPECT_TRUE(b.megaSteCacheRead(0x001000, 1, v, true));
    EXPECT_EQ(v, 0xBE);
    EXPECT_FALSE(b.megaSteCacheUpdate(0x005001, 1, 0x12, true, true));   // line holds $1000
    // A byte at an odd address replaces the low half of the cached word, turning 0xBEEF into
    // 0xBE12. The refused write to $5001 before it must leave no trace in the line.
    EXPECT_TRUE(b.megaSteCacheUpdate(0x001001, 1, 0x12, true, true));
    EXPECT_TRUE(b.megaSteCacheRead(0x001000, 2, v, true));
    EXPECT_EQ(v, 0xBE12);
    EXPECT_FALSE(b.megaSteCacheRead(0x001001, 2, v, true));    // odd word access

    struct Case { u32 a; int size; bool write; bool super; bool cacheable; };
    constexpr Case kCases[] = {
        {0x000400, 2, false, false, false}, {0x000400, 2, false, true, true},
        {0x000002, 2, true, true, false},   {0x000004, 2, true, true, true},
        {0xFC0010, 2, false, true, true},   {0xFC0010, 2, true, true, false},
        {0xFF8240, 2, false, true, false},  {0xFA0000, 2, false, true, false},
        {0x080000, 2, false, true, false},  // beyond the 512 KB fitted
    };
    // The table pairs near misses: $400 is cacheable for the supervisor but not for the user, and
    // ROM for reads but not for writes.
    for (const Case& c : kCases)
        EXPECT_EQ(b.megaSteCacheable(c.a, c.size, c.write, c.super), c.cacheable) << std::hex << c.a;
    b.megaSteCacheFlush();
    EXPECT_FALSE(b.megaSteCacheRead(0x001000, 2, v, true));
}

TEST(MegaSteScu, RegistersAndTheInterruptLevel) {
    auto m = haltedMachine(MachineType::MegaSte);
    Bus& b = m->bus;
    EXPECT_EQ(b.read8(0xFF8E09), 0x01);
    EXPECT_EQ(b.read8(0xFF8E02), 0xFF);
    b.write8(0xFF8E0B, 0x5A);
    b.write8(0xFF8E07, 0x33);
    EXPECT_EQ(b.read8(0xFF8E0B), 0x5A);
    EXPECT_EQ(b.read8(0xFF8E07), 0x33);
    b.write8(0xFF8E0F, 0x77);                        // state registers ignore writes
    // Bits 5 and 6 are masked out of the comparison; the others must read 0 despite the 0x77
    // written.
    EXPECT_EQ(b.read8(0xFF8E0F) & 0x9F, 0x00);
    // The software interrupt through mask bit 1 gives level 1.
    b.write8(0xFF8E01, 0x02);
    b.write8(0xFF8E05, 0x01);
    // No update is called in between: the register write itself brings the new level to the CPU.
    EXPECT_EQ(m->cpu.state().iplApplied, 1);
    EXPECT_EQ(b.read8(0xFF8E03) & 0x02, 0x02);
    b.write8(0xFF8E01, 0x00);                        // the mask write clears the state
    EXPECT_EQ(m->cpu.state().iplApplied, 0);
    // An MFP interrupt reaches level 6 only through the VME mask.
    m->mfp.ierb = m->mfp.imrb = 0x08;
    // The interrupt comes from an edge on the line and not from its level, so the line is driven
    // up and down again.
    m->mfp.gpipSetLine(m->mfp.blitterBusy, true);
    m->mfp.gpipSetLine(m->mfp.blitterBusy, false);
    m->scheduler.runTo(m->scheduler.now_ + 8);       // the MFP's output reaches the CPU side
    m->cpu.updateIplNow();
    EXPECT_EQ(m->cpu.state().iplApplied, 0);
    // The request stayed pending while the mask held it back, so opening bit 6 is enough to get
    // level 6 without a new edge.
    b.write8(0xFF8E0D, 0x40);
    m->cpu.updateIplNow();
    EXPECT_EQ(m->cpu.state().iplApplied, 6);
    EXPECT_EQ(b.read8(0xFF8E0F) & 0x40, 0x40);
}

TEST(StePads, DirectionsFireAndPaddles) {
    auto m = haltedMachine(MachineType::Ste);
    Bus& b = m->bus;
    b.write8(0xFF9202, 0xFF);
    b.write8(0xFF9203, 0xFE);                         // row 0 of joypad A
    b.pads.padA = 0x01 | 0x08 | 0x80;                     // up, right, fire
    b.pads.padB = 0x80;
    EXPECT_EQ(b.pads.padSelect, 0xFFFE);
    // Inputs are active low: up (0x01) and right (0x08) clear bits 0 and 3, and 0xFF becomes 0xF6.
    // Fire is read at $FF9201, where pad A clears bit 1 and pad B bit 3.
    EXPECT_EQ(b.read8(0xFF9202), 0xF6);
    EXPECT_EQ(b.read8(0xFF9201), 0xFD);
    // The selection is active low too, and bit 4 is pad B's row 0. Pad B holds only fire, so its
    // directions read 0xFF.
    b.pads.padSelect = 0xFFEF;                            // row 0 of joypad B only
    EXPECT_EQ(b.read8(0xFF9202), 0xFF);
    EXPECT_EQ(b.read8(0xFF9201), 0xF7);
    b.pads.padSelect = 0xFFFF;
    EXPECT_EQ(b.read8(0xFF9202), 0xFF);
    EXPECT_EQ(b.read8(0xFF9201), 0xFF);

    // Digital stand-ins: pad A holds up and right.
    EXPECT_EQ(b.read8(0xFF9211), 67);
    EXPECT_EQ(b.read8(0xFF9213), 4);
    EXPECT_EQ(b.read8(0xFF9215), 36);
    struct Axis { float p; u8 value; };
    // Positions from -1 to 1 map onto 4 to 67 and are clamped outside that: 0.5 gives 4 + 63 *
    // 0.75 = 51.25, read as 51, and 0 gives 35.5, read as 36.
    constexpr Axis kAxes[] = {{0.5f, 51}, {-2.0f, 4}, {2.0f, 67}, {0.0f, 36}, {-1.0f, 4}, {1.0f, 67}};
    b.pads.padAnalogA = true;
    for (const Axis& x : kAxes) {
        b.pads.padAxes[0] = x.p;
        EXPECT_EQ(b.read8(0xFF9211), x.value) << x.p;
    }
    EXPECT_EQ(b.read8(0xFF9219), 0xFF);
    EXPECT_EQ(b.read8(0xFF9203), 0xFF);
}

TEST(StePads, ByteAccessToTheFireWordFaults) {
    for (MachineType t : {MachineType::Ste, MachineType::MegaSte}) {
        // move.w $FF9200,d0 ; move.b $FF9200,d1 ; stop   bus error: moveq #1,d7 ; stop
        auto m = romMachine(t, {0x3039, 0x00FF, 0x9200, 0x1239, 0x00FF, 0x9200, kStop[0], kStop[1]},
                            {0x7E01, kStop[0], kStop[1]});
        m->cpu.run(400);
        // The word read succeeds on both models and differs only in bit 14, which is clear on the
        // Mega STE.
        EXPECT_EQ(m->cpu.reg(0) & 0xFFFF, t == MachineType::MegaSte ? 0xBFFFu : 0xFFFFu);
        // Only the handler's moveq sets d7, so a 1 shows that the byte read went through the
        // bus-error vector.
        EXPECT_EQ(m->cpu.reg(7), 1u);
        EXPECT_EQ(m->cpu.lastFault().address & 0xFFFFFF, 0xFF9200u);
        EXPECT_FALSE(m->cpu.lastFault().write);
    }
}
}  // namespace
