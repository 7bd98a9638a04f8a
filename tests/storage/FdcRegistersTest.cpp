/*
 * Checks the DMA chip's registers and FIFO without a disk, then the interrupt line, reset and
 * snapshots. The mode word decides which register $FF8605 reaches and which way data flows, so it
 * is written before that address is used. Direct FIFO pushes and pulls take the place of a running
 * command and move RAM in bursts of 16 bytes. The snapshot tests save one rig, load into another
 * and patch saved bytes at fixed offsets to provoke a refusal.
 */
#include <cstring>

#include "tests/storage/FdcRig.h"

TEST(DmaChip, ModeWordLatchesEvenByteAndOddByteCompletesIt) {
    Rig r;
    r.fdc.write8(0xFF8606, 0x01);
    r.fdc.write8(0xFF8607, 0x90);
    EXPECT_EQ(r.fdc.dmaMode, 0x190);
    r.fdc.write8(0xFF8607, 0x80);  // combined with the last even byte
    EXPECT_EQ(r.fdc.dmaMode, 0x180);
}

TEST(DmaChip, DirectionToggleClearsSectorCountAndFifo) {
    Rig r;
    r.mode(0x90);
    r.fdc.write8(0xFF8605, 3);
    r.fdc.fifoPush(0x11);
    EXPECT_EQ(r.fdc.sectorCount, 3);
    EXPECT_EQ(r.fdc.fifoCount, 1);
    // Only bit 8, the direction, differs from the earlier mode $90, and that change alone empties
    // the FIFO and the count. Bit 1 of the status then reads 0, for a count of zero.
    r.mode(0x190);
    EXPECT_EQ(r.fdc.sectorCount, 0);
    EXPECT_EQ(r.fdc.fifoCount, 0);
    EXPECT_EQ(r.fdc.read8(0xFF8607) & 2, 0);
}

TEST(DmaChip, SectorCountIsWriteOnlyAndReadsTheLastDataByte) {
    Rig r;
    r.reg(1, 0x42);  // the track register: the data byte goes through $FF8605
    r.mode(0x90);
    r.fdc.write8(0xFF8605, 7);
    EXPECT_EQ(r.fdc.read8(0xFF8605), 0x42);
    EXPECT_EQ(r.fdc.sectorCount, 7);
}

// One sector is 512 / 16 = 32 bursts, billed 32 x 32 = 1024 cycles. The 513th byte finds the count
// at zero: it clears status bit 0, which is 1 while there is no error, and changes neither RAM nor
// the bill.
TEST(DmaChip, FiveHundredTwelvePushesUseUpOneSectorAndTheNextOneFails) {
    Rig r;
    r.dma(0x20000, 1, false);
    for (int i = 0; i < 512; ++i) r.fdc.fifoPush(u8(i));
    EXPECT_EQ(r.fdc.sectorCount, 0);
    EXPECT_EQ(r.fdc.read8(0xFF8607) & 3, 1);  // no error yet, count zero
    for (int i = 0; i < 512; ++i) ASSERT_EQ(r.bus.ram[0x20000 + i], u8(i));
    EXPECT_EQ(r.fdc.dmaAddr, 0x20200u);
    r.fdc.fifoPush(0x99);
    EXPECT_EQ(r.fdc.read8(0xFF8607) & 1, 0);  // DMA error
    EXPECT_EQ(r.bus.ram[0x20200], 0);
    // Each burst of 16 is billed 32 bus cycles.
    EXPECT_EQ(r.fdc.dmaCyclesBilled, 32u * 32);
}

TEST(DmaChip, PullRefillsSixteenBytesFromRam) {
    Rig r;
    for (int i = 0; i < 32; ++i) r.bus.ram[0x30000 + i] = u8(0xA0 + i);
    r.dma(0x30000, 1, true);
    // The 32 pulls use two bursts, so the address moves on by $20. With a count of zero a pull
    // gives 0 and sets the error instead of reading RAM.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(r.fdc.fifoPull(), u8(0xA0 + i)) << i;
    EXPECT_EQ(r.fdc.dmaAddr, 0x30020u);
    r.dma(0x30000, 0, true);
    EXPECT_EQ(r.fdc.fifoPull(), 0);
    EXPECT_TRUE(r.fdc.dmaError);
}

TEST(DmaChip, AddressIsEvenAndWrapsAtFourMegabytes) {
    Rig r;
    r.fdc.write8(0xFF8609, 0xFF);
    r.fdc.write8(0xFF860B, 0xFF);
    r.fdc.write8(0xFF860D, 0xFF);
    const int got = r.fdc.read8(0xFF8609) << 16 | r.fdc.read8(0xFF860B) << 8 | r.fdc.read8(0xFF860D);
    // The address keeps 22 bits and drops bit 0: the top byte $FF reads back as $3F and the low
    // one as $FE.
    EXPECT_EQ(got, 0x3FFFFE);
}

TEST(DmaChip, StatusShowsBitsThreeToSevenOfTheLastDataByte) {
    Rig r;
    r.reg(2, 0xF8);
    EXPECT_EQ(r.fdc.read8(0xFF8607) & 0xF8, 0xF8);
    r.dma(0x20000, 1, false);
    r.fdc.fifoPush(0x08);
    EXPECT_EQ(r.fdc.read8(0xFF8607) & 0xF8, 0x08);
}

TEST(DmaChip, UnmappedOffsetsReadFF) {
    Rig r;
    for (u32 off : {0u, 1u, 2u, 3u, 8u, 10u, 12u}) EXPECT_EQ(r.fdc.read8(0xFF8600 + off), 0xFF) << off;
    r.fdc.write8(0xFF860E, 0x12);
    r.fdc.write8(0xFF860F, 0x03);
    EXPECT_EQ(r.fdc.densityReg, 0x1203);
}

TEST(DmaChip, InterruptLineDrivesGpipFive) {
    Rig r;
    r.reg(0, 0xD8);  // FORCE INTERRUPT, immediate
    EXPECT_TRUE(r.mfp.fdcIrqLine);
    // The GPIP input is active low: bit 5 reads 0 while the interrupt is raised. An immediate
    // interrupt outlasts status reads, but a reset does end it.
    EXPECT_EQ(r.mfp.gpipInput() & 0x20, 0);
    r.fdc.reset(false);
    EXPECT_FALSE(r.mfp.fdcIrqLine);
    EXPECT_EQ(r.mfp.gpipInput() & 0x20, 0x20);
}

TEST(DmaChip, ResetKeepsAddressAndSelectionAndColdResetClearsTrack) {
    Rig r;
    r.fdc.dmaAddr = 0x1234;
    r.reg(1, 40);
    r.fdc.reset(false);
    EXPECT_EQ(r.fdc.trackReg, 40);
    EXPECT_EQ(r.fdc.dmaAddr, 0x1234u);
    EXPECT_EQ(r.fdc.curDrive, 0);
    r.fdc.reset(true);
    EXPECT_EQ(r.fdc.trackReg, 0);
    EXPECT_EQ(r.fdc.sectorReg, 1);
}

TEST(DmaChip, SnapshotRoundTripsAndRefusesAHeadBeyondTrack90) {
    Rig r;
    r.fdc.drives[1].headTrack = 33;
    r.fdc.dmaAddr = 0x4444;
    r.fdc.buffer = {1, 2, 3};
    r.fdc.bufferTiming = {256, 256, 256};
    r.fdc.bufferPos = 2;
    std::vector<uint8_t> out;
    StateArchive save;
    save.out = &out;
    ASSERT_TRUE(r.fdc.serialize(save));

    Rig back;
    StateArchive load;
    load.loading = true;
    load.cur = out.data();
    load.end = out.data() + out.size();
    ASSERT_TRUE(back.fdc.serialize(load));
    // Loading has to use up exactly the bytes that saving wrote.
    EXPECT_EQ(load.cur, load.end);
    EXPECT_EQ(back.fdc.drives[1].headTrack, 33);
    EXPECT_EQ(back.fdc.dmaAddr, 0x4444u);
    EXPECT_EQ(back.fdc.buffer, r.fdc.buffer);
    EXPECT_EQ(back.fdc.bufferPos, 2u);

    // 91 is the first value beyond the head's limit of 90. The offset follows the order and size
    // of the saved fields, so it has to move with any change to what is saved before it.
    out[25] = 91;  // drive B's head track, after drive A's 25 bytes
    StateArchive bad;
    bad.loading = true;
    bad.cur = out.data();
    bad.end = out.data() + out.size();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(back.fdc.serialize(bad));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fdc::headTrack hors [0, 90]"), std::string::npos);
}

// A snapshot's disk-change window is weighed against the clock (at 1,000): one that ended at the
// clock's start or a moment ago is still held while the motor runs, one ending before the clock's
// start or beyond the window's length ahead of the clock is refused.
TEST(DmaChip, SnapshotChangeWindowOffTheClockIsRefused) {
    // `loads` says whether the snapshot is accepted, `forced` whether write protect still shows at
    // clock 1000. The cases stand on both sides of each limit: -1 and 0, then 1000 and 1001 plus
    // the window.
    struct Case {
        i64 changeEnd;
        bool loads, forced;
    };
    constexpr Case kCases[] = {{INT64_MIN, false, false},
                               {-1, false, false},
                               {0, true, true},
                               {1000 + Fdc::kChangeWindow, true, true},
                               {1001 + Fdc::kChangeWindow, false, false},
                               {INT64_MAX, false, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.changeEnd);
        Rig r;
        r.fdc.drives[0].changeState = 1;
        r.fdc.statusReg = 0x80;   // the motor runs
        std::vector<uint8_t> out;
        StateArchive save;
        save.out = &out;
        ASSERT_TRUE(r.fdc.serialize(save));
        std::memcpy(&out[8], &c.changeEnd, sizeof c.changeEnd);   // drive A's window end, little-endian
        Rig back;
        StateArchive load;
        load.loading = true;
        load.cur = out.data();
        load.end = out.data() + out.size();
        testing::internal::CaptureStderr();
        EXPECT_EQ(back.fdc.serialize(load), c.loads);
        const std::string log = testing::internal::GetCapturedStderr();
        // Both sides are booleans: the message must be missing when the load succeeds and present
        // when it is refused.
        EXPECT_EQ(log.find("Fdc::changeEndCycle off the clock") == std::string::npos, c.loads) << log;
        if (!c.loads) continue;
        EXPECT_EQ(back.fdc.transitionForceWprt(0), c.forced);
        // The latest window accepted ends at 1000 + kChangeWindow and so began at 1000. By 1000 +
        // kChangeHold the hold is over for each case that loads, even with the motor running.
        back.sched.now_ = 1000 + Fdc::kChangeHold;
        EXPECT_FALSE(back.fdc.transitionForceWprt(0));
    }
}
