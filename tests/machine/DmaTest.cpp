/*
 * Checks what DMA can reach on the bus and who pays for stolen cycles. DMA reads see RAM and ROM
 * but get 0 from the palette, and DMA writes leave ROM and palette unchanged. Cycles stolen while
 * the CPU is idle advance the scheduler and run its due events; those stolen during a run go on
 * the CPU's bus clock alone.
 */
#include <gtest/gtest.h>

#include "MachineFixture.h"

namespace {
TEST(DmaAccess, SeesMemoryButNoChipRegisters) {
    auto m = haltedMachine(MachineType::Ste);
    Bus& b = m->bus;
    m->shifter.palette_[0] = 0x0777;
    EXPECT_EQ(b.read16(0xFF8240), 0x0777);
    EXPECT_EQ(b.dmaRead8(0xFF8240), 0);
    EXPECT_EQ(b.dmaRead8(0xFF8241), 0);
    b.ram[0x1234] = 0x5A;
    EXPECT_EQ(b.dmaRead8(0x1234), 0x5A);
    EXPECT_EQ(b.dmaRead8(0xFC0002), b.rom[2]);
    EXPECT_EQ(b.dmaRead8(0xFC0100), 0);              // beyond the image
    EXPECT_EQ(b.dmaRead8(0x500000), 0);
    b.lastData = 0xA1B2;
    EXPECT_EQ(b.dmaRead8(0x300001), 0xB2);           // unmapped RAM floats the last data
}

TEST(DmaAccess, WritesDropTheVectorsRomAndIo) {
    auto m = haltedMachine(MachineType::Ste);
    Bus& b = m->bus;
    int watched = 0;
    b.watchBase = 0;
    b.writeWatch = [&](u32, u8) { ++watched; };
    // The reset PC lies at 4 to 7: the write there is dropped without reaching the watcher, while
    // the one at 8, just past it, lands.
    const u8 v4 = b.ram[4];
    b.dmaWrite8(0x000004, 0x99);
    EXPECT_EQ(b.ram[4], v4);
    EXPECT_EQ(watched, 0);
    b.dmaWrite8(0x000008, 0x99);
    EXPECT_EQ(b.ram[8], 0x99);
    EXPECT_EQ(watched, 1);

    b.watchBase = 0xFC0000;
    // The modulo keeps the index inside an image shorter than 17 bytes. Unlike the vector write,
    // the ROM write reaches the watcher, though the byte stays.
    const u8 r = b.rom[0x10 % b.rom.size()];
    b.dmaWrite8(0xFC0010, 0x42);
    EXPECT_EQ(watched, 2);
    EXPECT_EQ(b.rom[0x10 % b.rom.size()], r);
    b.watchBase = 0xFF8200;
    m->shifter.palette_[0] = 0x0123;
    b.dmaWrite8(0xFF8240, 0x07);
    EXPECT_EQ(m->shifter.palette_[0], 0x0123);
    EXPECT_EQ(watched, 2);
}

TEST(BusSharing, StolenCyclesOutsideTheQuantumAreMachineTime) {
    auto m = haltedMachine(MachineType::Ste);
    Scheduler& s = m->scheduler;
    const i64 t = s.now_, c = m->cpu.busClockNow();
    m->bus.stealBusCycles(&s, 0);
    m->bus.stealBusCycles(&s, -3);
    EXPECT_EQ(s.now_, t);
    EXPECT_EQ(m->cpu.busClockNow(), c);

    int fired = 0;
    i64 firedAt = -1;
    s.callbacks_[Scheduler::Spare8] = [&] { ++fired, firedAt = s.now_; };
    // Due at t + 5, the event sees t + 10: the clock takes all ten cycles in one step before due
    // events run.
    s.schedule(Scheduler::Spare8, t + 5);
    m->bus.stealBusCycles(&s, 10);
    EXPECT_EQ(s.now_, t + 10);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedAt, t + 10);
    m->bus.stealBusCycles(nullptr, 6);                 // no scheduler: only the CPU pays
    EXPECT_EQ(s.now_, t + 10);
}

TEST(BusSharing, InsideTheQuantumOnlyTheCpuPays) {
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    // move.w d0,$1000 ; stop #$2700
    m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x33, 0xC0, 0x00, 0x00, 0x10, 0x00, 0x4E, 0x72, 0x27, 0x00};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    Scheduler& s = m->scheduler;
    i64 nowInWrite = -1;
    m->bus.watchBase = 0x1000;
    m->bus.writeWatch = [&](u32 a, u8) {
        // A word store touches $1001 too; stealing for $1000 alone keeps the charge at 100.
        if (a != 0x1000) return;
        nowInWrite = s.now_;
        m->bus.stealBusCycles(&s, 100);
        EXPECT_EQ(s.now_, nowInWrite);
    };
    const i64 start = m->cpu.busClockNow();
    m->cpu.run(16);                                   // the move: 16 cycles, plus the stolen 100
    EXPECT_NE(nowInWrite, -1);
    // Three program words read and one written, at 4 cycles each, make the 16.
    EXPECT_EQ(m->cpu.busClockNow() - start, 16 + 100);
}
}  // namespace
