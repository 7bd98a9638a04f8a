#include "tests/storage/FdcRig.h"

namespace {
constexpr i64 kRev = 1604249;

struct DiskRig : Rig {
    TempDir dir;
    std::vector<FdcSound> sounds;
    DiskRig() {
        const std::string path = dir.file("a.st");
        writeFile(path, patternImage(737280));
        EXPECT_TRUE(mount(path));
        fdc.soundHook = [this](FdcSound s) { sounds.push_back(s); };
    }
    int count(FdcSound s) const { return int(std::count(sounds.begin(), sounds.end(), s)); }
};
}  // namespace

TEST(Wd1772, StepRatesGiveTheStepTimes) {
    struct Case {
        u8 rate;
        i64 cycles;
    };
    constexpr Case kCases[] = {{0, 48000}, {1, 96000}, {2, 16000}, {3, 24000}};
    for (const Case& c : kCases) {
        Rig r;
        r.fdc.drives[0].headTrack = 10;
        const i64 t0 = r.sched.now_;
        r.reg(0, u8(0x58 | c.rate));  // STEP IN with track update, no spin-up
        const i64 done = r.runUntilDone();
        EXPECT_EQ(done - t0, 720 + c.cycles + 8) << int(c.rate);
        EXPECT_EQ(r.fdc.drives[0].headTrack, 11);
        EXPECT_EQ(r.fdc.trackReg, 1);
    }
}

TEST(Wd1772, SeekPastTrack90StopsTheHeadThere) {
    Rig r;
    r.fdc.drives[0].headTrack = 89;
    r.reg(1, 89);
    r.reg(3, 95);
    r.reg(0, 0x18);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.drives[0].headTrack, 90);
    EXPECT_EQ(r.fdc.trackReg, 91);
}

TEST(Wd1772, SeekToTheCurrentTrackOnlySetsSpinUpAndCompletes) {
    Rig r;
    r.reg(1, 5);
    r.reg(3, 5);
    const i64 t0 = r.sched.now_;
    r.reg(0, 0x18);
    EXPECT_EQ(r.runUntilDone() - t0, 720 + 8);
    EXPECT_EQ(r.fdc.statusReg & 0x21, 0x20);
    EXPECT_TRUE(r.fdc.intrqLevel());
}

TEST(Wd1772, RestoreFromTrackThreeTakesThreeStepsAndEndsOnTrackZero) {
    Rig r;
    r.fdc.drives[0].headTrack = 3;
    r.reg(1, 3);
    const i64 t0 = r.sched.now_;
    r.reg(0, 0x08);
    EXPECT_EQ(r.runUntilDone() - t0, 720 + 3 * 48000 + 8);
    EXPECT_EQ(r.fdc.drives[0].headTrack, 0);
    EXPECT_EQ(r.status() & 0x04, 0x04);
    r.mode(0x82);
    EXPECT_EQ(r.fdc.read8(0xFF8605), 0);
}

TEST(Wd1772, RestoreWithoutADriveGivesUpWithSeekError) {
    Rig r;
    r.select(-1, 0);
    r.reg(0, 0x0B);
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.statusReg & 0x10, 0x10);
}

TEST(Wd1772, MotorDropsNineIndexPulsesAfterTheCommand) {
    DiskRig r;
    r.reg(0, 0x18);  // SEEK to the current track; motor on without spin-up
    const i64 done = r.runUntilDone();
    ASSERT_GE(done, 0);
    EXPECT_EQ(r.count(FdcSound::MotorOn), 1);
    EXPECT_EQ(r.fdc.statusReg & 0x80, 0x80);
    const i64 off = r.runUntil([&] { return !(r.fdc.statusReg & 0x80); }, 12 * kRev);
    ASSERT_GE(off, 0);
    EXPECT_GT(off - done, 8 * kRev);
    EXPECT_LE(off - done, 9 * kRev);
    EXPECT_EQ(r.count(FdcSound::MotorStop), 1);
    EXPECT_EQ(r.count(FdcSound::IndexPulse), 9);
    EXPECT_FALSE(r.sched.isArmed(Scheduler::Fdc));
    EXPECT_EQ(r.fdc.indexTime, 0);
}

TEST(Wd1772, SpinUpWaitsSixIndexPulses) {
    DiskRig r;
    r.reg(0, 0x10);  // SEEK with spin-up
    const i64 t0 = r.sched.now_;
    const i64 done = r.runUntilDone();
    EXPECT_GT(done - t0, 5 * kRev);
    EXPECT_LE(done - t0, 6 * kRev + 2000);
    EXPECT_EQ(r.count(FdcSound::SeekOrRestore) + r.count(FdcSound::Step), 1);
}

TEST(Wd1772, VerifyOnTheWrongTrackEndsInSeekErrorAfterFiveIndexPulses) {
    DiskRig r;
    r.reg(1, 4);  // the head stands on track 0: no ID carries track 4
    r.reg(3, 4);
    const i64 t0 = r.sched.now_;
    r.reg(0, 0x1C);
    const i64 done = r.runUntilDone();
    EXPECT_EQ(r.fdc.statusReg & 0x10, 0x10);
    EXPECT_GT(done - t0, 4 * kRev);
    EXPECT_LT(done - t0, 6 * kRev);
}

TEST(Wd1772, VerifyFindsTheTrackUnderTheHead) {
    DiskRig r;
    r.reg(3, 2);
    r.reg(0, 0x1C);  // SEEK to 2 with verify
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.drives[0].headTrack, 2);
    EXPECT_EQ(r.fdc.statusReg & 0x10, 0);
}

TEST(Wd1772, SecondSeekReplacesTheFirstOnlyBeforeItsFirstStep) {
    Rig r;
    r.reg(3, 10);
    r.reg(0, 0x18);
    r.reg(3, 3);
    r.reg(0, 0x18);  // during the first delay: taken
    ASSERT_GE(r.runUntil([&] { return r.fdc.drives[0].headTrack == 1; }, 10'000'000), 0);
    r.reg(0, 0x08);  // a RESTORE after the first step: ignored
    ASSERT_GE(r.runUntilDone(), 0);
    EXPECT_EQ(r.fdc.drives[0].headTrack, 3);
}

TEST(Wd1772, ForceInterruptWhileIdleSwitchesToTypeOneStatus) {
    Rig r;
    std::vector<FdcSound> sounds;
    r.fdc.soundHook = [&](FdcSound s) { sounds.push_back(s); };
    r.reg(0, 0xD0);
    EXPECT_EQ(r.fdc.statusReg & 0x80, 0x80);
    EXPECT_TRUE(r.fdc.typeIStatus);
    EXPECT_TRUE(sounds.empty());
    EXPECT_FALSE(r.fdc.intrqLevel());
}

TEST(Wd1772, ImmediateInterruptStaysThroughStatusReadsUntilTheNextCommand) {
    Rig r;
    r.reg(0, 0xD8);
    EXPECT_TRUE(r.fdc.intrqLevel());
    r.status();
    EXPECT_TRUE(r.fdc.intrqLevel());
    r.reg(0, 0xD0);  // clears the I3 condition, keeps the line
    EXPECT_TRUE(r.fdc.intrqLevel());
    r.status();
    EXPECT_FALSE(r.fdc.intrqLevel());
}

TEST(Wd1772, IndexConditionInterruptsAtEachPulse) {
    DiskRig r;
    r.reg(0, 0xD4);
    r.fdc.indexInit();
    r.status();
    int pulses = 0;
    for (int i = 0; i < 4; ++i) {
        r.sched.now_ += kRev;
        r.fdc.indexCheckUpdate();
        if (r.fdc.intrqLevel()) ++pulses;
        r.status();
        EXPECT_FALSE(r.fdc.intrqLevel());
    }
    EXPECT_EQ(pulses, 4);
}

TEST(Wd1772, IndexBitShowsOnlyWithinThePulse) {
    DiskRig r;
    r.reg(0, 0x18);
    r.runUntilDone();
    r.fdc.indexTime = r.sched.now_ - 100;
    EXPECT_EQ(r.status() & 0x02, 0x02);
    r.fdc.indexTime = r.sched.now_ - 29680;
    EXPECT_EQ(r.status() & 0x02, 0);
}

// A disk taken out or swapped shows write protect in the type I status for the change window and
// after it, until a status read with the motor off (TOS's poll between accesses) has seen it:
// that read is the last to show it. Reads with the motor on, after a command, do not end it
// within about a second of the change.
TEST(Wd1772, AChangeShowsWriteProtectUntilAReadWithTheMotorOffSeesIt) {
    DiskRig r;
    const std::string other = r.dir.file("b.st");
    writeFile(other, patternImage(737280));
    r.reg(0, 0x18);   // SEEK to the current track, no spin-up: the motor runs 9 revolutions
    r.runUntilDone();
    ASSERT_GE(r.runUntil([&] { return !(r.fdc.statusReg & 0x80); }, 12 * kRev), 0);
    EXPECT_EQ(r.status() & 0x40, 0);   // the first disk went into an empty drive: nothing forced

    // Swapped with the motor off: shown through the window and by the first read after it.
    ASSERT_TRUE(r.mount(other));
    EXPECT_EQ(r.status() & 0x40, 0x40);
    r.sched.now_ += 641024;
    EXPECT_EQ(r.status() & 0x40, 0x40);
    EXPECT_EQ(r.fdc.drives[0].changeState, 0);
    EXPECT_EQ(r.status() & 0x40, 0);

    // Swapped as the motor runs down, read with the motor on past the window: still shown until
    // the motor has stopped, within 0.4 s of the change.
    r.reg(0, 0x18);
    r.runUntilDone();
    r.runUntil([] { return false; }, 7 * kRev);
    ASSERT_TRUE(r.mount(r.dir.file("a.st")));
    r.runUntil([] { return false; }, 641024);
    EXPECT_EQ(r.status() & 0xC0, 0xC0);
    EXPECT_EQ(r.fdc.drives[0].changeState, 1);
    ASSERT_GE(r.runUntil([&] { return !(r.fdc.statusReg & 0x80); }, 12 * kRev), 0);
    EXPECT_EQ(r.status() & 0x40, 0x40);
    EXPECT_EQ(r.status() & 0x40, 0);

    // Ejected and a disk put in before any look: a replacement still. Ejected and seen empty: the
    // next disk goes into an empty drive.
    testing::internal::CaptureStderr();
    r.fdc.eject(0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status() & 0x40, 0x40);
    ASSERT_TRUE(r.mount(other));
    EXPECT_EQ(r.fdc.drives[0].changeState, 1);
    r.sched.now_ += 641024;
    r.status();
    testing::internal::CaptureStderr();
    r.fdc.eject(0);
    testing::internal::GetCapturedStderr();
    r.sched.now_ += 641024;
    EXPECT_EQ(r.status() & 0x40, 0x40);
    EXPECT_EQ(r.fdc.drives[0].changeState, 0);
    EXPECT_EQ(r.status() & 0x40, 0x40);   // an empty drive reads write-protected
    ASSERT_TRUE(r.mount(other));
    EXPECT_EQ(r.fdc.drives[0].changeState, 2);
    EXPECT_EQ(r.status() & 0x40, 0);
}

namespace {
// A program with its own floppy code, TOS's poll kept out: a SEEK to the track it is on, then the
// type I status after the command, over and over, so that the motor never stops. For `span`
// cycles; the time after `from` of its last read that showed write protect, -1 for none.
i64 lastProtectedRead(DiskRig& r, i64 from, i64 span) {
    i64 last = -1;
    const i64 end = r.sched.now_ + span;
    while (r.sched.now_ < end) {
        r.reg(0, 0x18);
        r.runUntilDone();
        if (r.status() & 0x40) last = r.sched.now_ - from;
        EXPECT_EQ(r.fdc.statusReg & 0x80, 0x80);
        r.runUntil([] { return false; }, 100000);
    }
    return last;
}
}  // namespace

// Such a program sees a swap, then the writable disk as it is, within about a second of the ST's
// time; an eject and then a disk put into the emptied drive too, the change never latched.
TEST(Wd1772, AReaderWithItsMotorOnSeesAChangeThenTheDiskAsItIs) {
    DiskRig r;
    const std::string other = r.dir.file("b.st");
    writeFile(other, patternImage(737280));
    r.reg(0, 0x18);
    r.runUntilDone();
    ASSERT_TRUE(r.mount(other));
    i64 last = lastProtectedRead(r, r.sched.now_, 3 * Fdc::kChangeHold);
    EXPECT_GE(last, 0) << "the swap never showed";
    EXPECT_LT(last, Fdc::kChangeHold);

    testing::internal::CaptureStderr();
    r.fdc.eject(0);
    testing::internal::GetCapturedStderr();
    EXPECT_GE(lastProtectedRead(r, r.sched.now_, Fdc::kChangeHold / 4), 0);   // an empty drive
    ASSERT_TRUE(r.mount(r.dir.file("a.st")));
    last = lastProtectedRead(r, r.sched.now_, 3 * Fdc::kChangeHold);
    EXPECT_GE(last, 0) << "the insertion never showed";
    EXPECT_LT(last, Fdc::kChangeHold);
}

// A disk change waits while the drive writes: from a WRITE SECTOR or WRITE TRACK until the motor
// has stopped. A read, or a write to an empty drive (whose motor never stops), does not count.
TEST(Wd1772, ADriveWritesFromAWriteCommandUntilItsMotorStops) {
    DiskRig r;
    r.readSectorByRegisters(1);
    EXPECT_FALSE(r.fdc.writeRunning(0));
    EXPECT_EQ(r.writeSectorByRegisters(1, 0x55) & 0x5C, 0);
    EXPECT_TRUE(r.fdc.writeRunning(0));
    r.readSectorByRegisters(2);
    EXPECT_TRUE(r.fdc.writeRunning(0));
    ASSERT_GE(r.runUntil([&] { return !(r.fdc.statusReg & 0x80); }, 12 * kRev), 0);
    EXPECT_FALSE(r.fdc.writeRunning(0));

    r.reg(0, 0xF8);   // WRITE TRACK, stopped before the index pulse it waits for
    EXPECT_TRUE(r.fdc.writeRunning(0));
    r.reg(0, 0xD0);
    r.fdc.reset(false);
    EXPECT_FALSE(r.fdc.writeRunning(0));

    r.select(1, 0);
    r.reg(0, 0xA8);
    r.runUntil([] { return false; }, kRev);
    EXPECT_FALSE(r.fdc.writeRunning(1));
}

TEST(Wd1772, FastFdcShortensStepsTenfold) {
    Rig r;
    r.fdc.fastFdc = true;
    r.fdc.drives[0].headTrack = 80;
    r.reg(1, 80);
    const i64 t0 = r.sched.now_;
    r.reg(0, 0x08);
    EXPECT_EQ(r.runUntilDone() - t0, 72 + 80 * 4800 + 8);
}

TEST(Wd1772, PortASelectsDriveAndSideAndADriveChangeRestartsTheSpindlePhase) {
    DiskRig r;
    r.reg(0, 0xD0);  // motor on
    r.fdc.indexInit();
    ASSERT_NE(r.fdc.indexTime, 0);
    r.select(1, 1);
    EXPECT_EQ(r.fdc.curDrive, 1);
    EXPECT_EQ(r.fdc.side, 1);
    EXPECT_EQ(r.fdc.indexTime, 0);  // drive B is empty
    r.select(0, 0);
    EXPECT_NE(r.fdc.indexTime, 0);
    r.psg.regs_[14] = 0xF9;  // both selected: drive A wins
    r.fdc.refreshDriveSide();
    EXPECT_EQ(r.fdc.curDrive, 0);
    r.select(-1, 0);
    EXPECT_EQ(r.fdc.curDrive, -1);
    EXPECT_EQ(r.fdc.indexTime, 0);
}

TEST(Wd1772, SeekSoundsByDistance) {
    Rig r;
    std::vector<FdcSound> sounds;
    r.fdc.soundHook = [&](FdcSound s) { sounds.push_back(s); };
    r.reg(3, 1);
    r.reg(0, 0x18);
    r.runUntilDone();
    r.reg(3, 10);
    r.reg(0, 0x18);
    r.runUntilDone();
    r.reg(0, 0x08);
    r.runUntilDone();
    const std::vector<FdcSound> want = {FdcSound::Step, FdcSound::MotorOn, FdcSound::SeekOrRestore,
                                        FdcSound::SeekOrRestore};
    std::vector<FdcSound> got;
    for (FdcSound s : sounds)
        if (s != FdcSound::IndexPulse) got.push_back(s);
    EXPECT_EQ(got, want);
}
