// MFP GPIP composition, edge detection, the interrupt controller and its output timing.
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MfpRig.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"

// After reset 0xB1 has bits 7, 5, 4 and 0 set: the colour monitor and the idle FDC and ACIA lines
// read 1, while the blitter's bit 3 reads 0.
TEST(MfpGpip, InputByteAfterResetIsB1) {
    MfpRig r;
    EXPECT_EQ(r.mfp.gpipInput(), 0xB1);
    EXPECT_EQ(r.mfp.read8(0xFFFA01), 0xB1);
    r.mfp.colorMonitor = false;
    EXPECT_EQ(r.mfp.gpipInput() & 0x80, 0);
}

TEST(MfpGpip, EachLineDrivesItsBit) {
    struct Case {
        bool Mfp::*line;
        bool level;
        u8 bit;
        bool reads;
    };
    // The FDC, ACIA and ring lines pull their bits low when asserted, whereas the blitter's bit is
    // high while it is busy. Keyboard and MIDI share bit 4, and each case sets one of them alone,
    // so either is enough to pull it down. The button takes bit 7 from the colour monitor's 1 to
    // 0.
    const Case kCases[] = {
        {&Mfp::fdcIrqLine, true, 0x20, false}, {&Mfp::fdcIrqLine, false, 0x20, true},
        {&Mfp::ikbdIrqLine, true, 0x10, false}, {&Mfp::midiIrqLine, true, 0x10, false},
        {&Mfp::blitterBusy, true, 0x08, true},  {&Mfp::blitterBusy, false, 0x08, false},
        {&Mfp::riLow, true, 0x40, false},       {&Mfp::riLow, false, 0x40, true},
        {&Mfp::buttonLow, true, 0x80, false},
    };
    for (const Case& c : kCases) {
        MfpRig r;
        r.mfp.*c.line = c.level;
        EXPECT_EQ((r.mfp.gpipInput() & c.bit) != 0, c.reads) << "bit " << int(c.bit) << " level " << c.level;
    }
}

// The asserted FDC line would read as 0. With bit 5 made an output in the direction register, the
// read returns the 1 stored in the data register instead.
TEST(MfpGpip, OutputBitsReadFromTheDataRegister) {
    MfpRig r;
    r.mfp.fdcIrqLine = true;
    r.mfp.write8(0xFFFA05, 0x20);
    r.mfp.write8(0xFFFA01, 0x20);
    EXPECT_EQ(r.mfp.read8(0xFFFA01) & 0x20, 0x20);
}

TEST(MfpGpip, EdgesFollowTheActiveEdgeRegister) {
    struct Case {
        u8 aer, ddr;
        bool goesTo;
        bool raises;
    };
    // FDC line: set = GPIP 5 falls. Channel 7 = IPRB bit 7.
    constexpr Case kCases[] = {
        {0x00, 0x00, true, true}, {0x00, 0x00, false, false}, {0x20, 0x00, true, false},
        {0x20, 0x00, false, true}, {0x00, 0x20, true, false},
    };
    // With aer 0x00 the detector wants a falling input, so asserting the FDC line (1 to 0) raises
    // channel 7 and releasing it does not. With aer 0x20 the two swap. With ddr 0x20 the bit is an
    // output and the line's change is ignored.
    for (const Case& c : kCases) {
        MfpRig r;
        r.mfp.ierb = 0xFF;
        r.mfp.aer = c.aer;
        r.mfp.ddr = c.ddr;
        // Assigning the field directly only sets the starting level. The edge is detected in
        // gpipSetLine, so the change under test has to go through that call.
        r.mfp.fdcIrqLine = !c.goesTo;
        r.mfp.gpipSetLine(r.mfp.fdcIrqLine, c.goesTo);
        EXPECT_EQ((r.mfp.iprb & 0x80) != 0, c.raises) << "aer " << int(c.aer) << " ddr " << int(c.ddr)
                                                      << " to " << c.goesTo;
    }
}

// Busy reads as 1, so the start is a rising edge and the finish a falling one. The active edge
// register is 0 after reset and selects the falling edge, which sets channel 3, IPRB bit 3.
TEST(MfpGpip, BlitterRaisesOnlyWhenItFinishes) {
    MfpRig r;
    r.mfp.ierb = 0xFF;
    r.mfp.gpipSetLine(r.mfp.blitterBusy, true);
    EXPECT_EQ(r.mfp.iprb, 0);
    r.mfp.gpipSetLine(r.mfp.blitterBusy, false);
    EXPECT_EQ(r.mfp.iprb, 0x08);
}

TEST(MfpGpip, FlippingTheActiveEdgeTowardsTheLineCountsAsAnEdge) {
    // The detector compares the input with its AER bit, so a write to AER can make the same
    // transition as a moving line. Code that changes AER while the channel is enabled must expect
    // a pending bit from it.
    MfpRig r;
    r.mfp.ierb = 0xFF;
    // GPIP 5 reads 1 (FDC idle): an AER bit turned to 1 reaches that level.
    r.mfp.write8(0xFFFA03, 0x20);
    EXPECT_EQ(r.mfp.iprb & 0x80, 0x80);
    r.mfp.iprb = 0;
    r.mfp.write8(0xFFFA03, 0x00);   // away from the level: no edge
    EXPECT_EQ(r.mfp.iprb, 0);
}

TEST(MfpIrq, ChannelWithItsEnableClearIsLost) {
    MfpRig r;
    r.mfp.raise(5);
    EXPECT_EQ(r.mfp.iprb, 0);
    r.mfp.ierb = 0x20;
    // Setting the fields directly puts a pending bit in place without a raise. The clearing is a
    // side effect of the register write, so the next step must use write8 and not the field.
    r.mfp.iprb = 0x20;
    r.mfp.write8(0xFFFA09, 0x00);   // disabling clears what was pending
    EXPECT_EQ(r.mfp.iprb, 0);
}

TEST(MfpIrq, OutputReachesTheCpuFourCyclesAfterItsCause) {
    MfpRig r;
    // The enable bit lets the raise become pending and the mask bit lets it drive the output, so
    // both are needed.
    r.mfp.ierb = r.mfp.imrb = 0x20;
    // Assigning now_ moves the clock without dispatching events, so the scheduled IplUpdate stays
    // armed while irqPending is sampled from 1000 to 1003.
    r.s.now_ = 1000;
    r.mfp.raise(5);
    EXPECT_EQ(r.s.dueOf(Scheduler::IplUpdate), 1004);
    for (i64 t = 1000; t < 1004; ++t) {
        r.s.now_ = t;
        EXPECT_FALSE(r.mfp.irqPending()) << t;
    }
    r.s.now_ = 1004;
    EXPECT_TRUE(r.mfp.irqPending());
}

TEST(MfpIrq, LateRaiseKeepsItsOwnTime) {
    // Bit 1 of VARKO_MFP_EXACT (read before main) hands an output asserted in the past over at once.
    if (!std::getenv("VARKO_TEST_CHILD")) {
        // No return follows, so the body runs twice: in the child with the value 1, and here with
        // this process's own setting. The environment check keeps the child from starting another
        // child.
        EXPECT_EQ(runTestInChild("MfpIrq.LateRaiseKeepsItsOwnTime", {{"VARKO_MFP_EXACT", "1"}}), 0);
    }
    const bool atOnce = (g_mfpExact & 2) != 0;
    MfpRig r;
    r.mfp.ierb = r.mfp.imrb = 0x20;
    r.s.now_ = 2000;
    r.mfp.raiseAt(5, 1990);   // an expiry dispatched late
    EXPECT_EQ(r.mfp.irqAssertTime_, 1990);
    // Asserted at 1990, the output reached the CPU at 1994, which is already past at 2000.
    EXPECT_TRUE(r.mfp.irqPending());
    // The hand-over cannot be scheduled for 1994, so it is either due at the current time, 2000,
    // or not scheduled at all, which shows as -1.
    EXPECT_EQ(r.s.dueOf(Scheduler::IplUpdate), atOnce ? 2000 : -1);
}

TEST(MfpIrq, AcknowledgeByEndOfInterruptMode) {
    for (bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "automatic");
        MfpRig r;
        r.mfp.iera = r.mfp.imra = 0xFF;
        r.mfp.ierb = r.mfp.imrb = 0xFF;
        // The high nibble is the vector base and bit 3 selects software end-of-interrupt. A vector
        // is the base plus the channel: 0x40 + 13 = 0x4D and 0x40 + 5 = 0x45.
        r.mfp.write8(0xFFFA17, software ? 0x48 : 0x40);
        // The lower channel is raised first, so getting channel 13 from the acknowledge shows that
        // priority decides and not the order of arrival.
        r.mfp.raise(5);
        r.mfp.raise(13);
        r.s.now_ = 10;
        EXPECT_EQ(r.mfp.iack(), 0x4D);   // Timer A before Timer C
        EXPECT_EQ(r.mfp.ipra, 0);
        EXPECT_EQ(r.mfp.isra, software ? 0x20 : 0);
        // In service, Timer A holds off the lower channel; otherwise it is next.
        EXPECT_EQ(r.mfp.iack(), software ? -1 : 0x45);
        if (software) {
            // Zeros written to an in-service register clear bits and ones leave them alone. 0xDF
            // has only bit 5 clear, so it ends channel 13's service.
            r.mfp.write8(0xFFFA0F, 0xDF);
            EXPECT_EQ(r.mfp.iack(), 0x45);
            EXPECT_EQ(r.mfp.isrb, 0x20);
            r.mfp.write8(0xFFFA17, 0x40);   // leaving software mode clears both in-service registers
            EXPECT_EQ(r.mfp.isrb, 0);
        }
    }
}

// In the second half IERB lets the raise set the pending bit, but IMRB is still 0, so neither the
// acknowledge nor highestPending picks the channel.
TEST(MfpIrq, AcknowledgeWithNothingPendingAnswersMinusOne) {
    MfpRig r;
    EXPECT_EQ(r.mfp.iack(), -1);
    r.mfp.ierb = 0x20;   // pending but masked
    r.mfp.raise(5);
    EXPECT_EQ(r.mfp.iack(), -1);
    EXPECT_EQ(r.mfp.highestPending(), -1);
}

TEST(MfpIrq, XsintRaisesChannel15OnTheSelectedEdge) {
    MfpRig r;
    r.mfp.iera = 0x80;
    r.mfp.xsintConnected = true;
    r.mfp.setXsintLine(true);   // colour monitor XOR 1 = 0, AER bit 7 = 0: the active level
    EXPECT_EQ(r.mfp.ipra, 0x80);
    r.mfp.ipra = 0;
    // The input returns to 1, away from the level that AER bit 7 selects, so releasing the line
    // raises nothing.
    r.mfp.setXsintLine(false);
    EXPECT_EQ(r.mfp.ipra, 0);
}

TEST(MfpIrq, ResetChipKeepsLinesAndDisarmsNothing) {
    MfpRig r;
    r.mfp.fdcIrqLine = true;
    r.mfp.write8(0xFFFA23, 10);
    r.mfp.write8(0xFFFA1D, 0x10);
    // resetChip stops the timers but leaves their scheduled events armed, so the expiry handler
    // has to cope with a stopped timer. Only the full reset at the end disarms them.
    r.mfp.resetChip();
    EXPECT_TRUE(r.mfp.fdcIrqLine);
    EXPECT_TRUE(r.s.isArmed(Scheduler::MfpTimerC));
    EXPECT_EQ(r.mfp.timerCtrl(2), 0);
    // The channel is enabled so that a wrong raise from the stale expiry would show in IPRB
    // instead of being lost.
    r.mfp.ierb = 0x20;
    r.s.runTo(r.s.dueOf(Scheduler::MfpTimerC));
    EXPECT_EQ(r.mfp.iprb, 0) << "the stale expiry finds the timer stopped";
    r.mfp.reset();
    EXPECT_FALSE(r.s.isArmed(Scheduler::MfpTimerC));
}

namespace {
// Mfp::serialize serves both directions, and the archive's mode decides whether it writes or
// reads. A field added there therefore changes save and load together.
std::vector<u8> save(Mfp& m) {
    std::vector<u8> blob;
    StateArchive out = StateArchive::writer(blob);
    m.serialize(out);
    return blob;
}
bool load(Mfp& m, std::vector<u8>& blob) {
    StateArchive in = StateArchive::reader(blob.data(), blob.size());
    m.serialize(in);
    // Success also requires that the reader stopped exactly at the end, so a blob with bytes left
    // over counts as a failure.
    return in.ok && in.cur == in.end;
}
}  // namespace

TEST(MfpState, SnapshotRestoresTimersInterruptsAndTheSerialQueue) {
    MfpRig r;
    r.mfp.ierb = r.mfp.imrb = 0x20;
    r.mfp.write8(0xFFFA23, 192);
    r.mfp.write8(0xFFFA1D, 0x50);
    r.mfp.raise(5);
    r.mfp.receiveByte(0x31);
    r.mfp.receiveByte(0x32);
    std::vector<u8> blob = save(r.mfp);

    MfpRig c;
    ASSERT_TRUE(load(c.mfp, blob));
    // The range ends before 0xFFFA2B because reading that register clears the overrun flag. Both
    // clocks still stand at the same time, so running counters read alike.
    for (u32 a = 0xFFFA01; a <= 0xFFFA29; a += 2) EXPECT_EQ(c.mfp.read8(a), r.mfp.read8(a)) << std::hex << a;
    // The exact due time and the assertion time cannot be seen through the registers, so they are
    // compared directly.
    EXPECT_EQ(c.mfp.timerDueSub_[2], r.mfp.timerDueSub_[2]);
    EXPECT_EQ(c.mfp.irqAssertTime_, r.mfp.irqAssertTime_);
    EXPECT_EQ(std::vector<u8>(c.mfp.hostRx_.begin(), c.mfp.hostRx_.end()), (std::vector<u8>{0x31, 0x32}));
}

TEST(MfpState, RefusesANegativeDueTimeAndAnOversizedQueueAndLoadsBoolsAsOne) {
    MfpRig r;
    std::vector<u8> blob = save(r.mfp);
    // The sum is 32, where timer A's eight-byte due time starts. Writing 0x80 at kDueA + 7 sets
    // the sign bit in its top byte and makes it negative.
    constexpr std::size_t kDueA = 12 + 1 + 10 + 1 + 2 + 1 + 5;   // timerDueSub_ follows 32 bytes
    struct Case {
        std::size_t at;
        u8 byte;
        const char* line;
    };
    // In a blob with an empty queue the four-byte count is followed by one last byte, hence the
    // size minus 1 minus 4.
    const std::size_t queueCount = blob.size() - 1 - 4;
    const Case kCases[] = {
        {kDueA + 7, 0x80, "[save-state] invariant rejected: Mfp::timerDueSub_ hors bornes\n"},
        {queueCount + 1, 0x10, nullptr},   // 4,097 bytes announced
    };
    for (const Case& c : kCases) {
        std::vector<u8> bad = blob;
        bad[c.at] = c.byte;
        // The table sets the count's second byte to 0x10, and 0x01 in the first makes it 0x1001 =
        // 4097. As many zeros go in before the last byte, so the load is refused for the limit and
        // not for running out of data.
        if (!c.line) {
            bad[queueCount] = 0x01;
            bad.insert(bad.end() - 1, 4097, 0);
        }
        MfpRig d;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(d.mfp, bad));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.line ? c.line : "[save-state] invariant rejected: Mfp::hostRx_ au-delà de kHostRxMax\n");
    }
    std::vector<u8> two = blob;
    two[12] = 2;   // ikbdIrqLine
    MfpRig e;
    ASSERT_TRUE(load(e.mfp, two));
    EXPECT_TRUE(e.mfp.ikbdIrqLine);
    // Any non-zero byte loads as true and is written back as 1, so the same state gives the same
    // bytes when it is saved again.
    EXPECT_EQ(save(e.mfp)[12], 1);
}

TEST(MfpIrq, BackdatedRaiseIsChosenBeforeALaterHigherOne) {
    MfpRig r;
    // Channel 13 is bit 5 of the A registers and channel 5 is bit 5 of the B registers, hence the
    // same 0x20 in both pairs.
    r.mfp.iera = r.mfp.imra = 0x20;
    r.mfp.ierb = r.mfp.imrb = 0x20;
    r.s.now_ = 2000;
    r.mfp.raise(13);
    EXPECT_EQ(r.mfp.irqChannel_, 13);
    // A timer expiry dispatched late carries its due time: it happened before channel 13.
    r.mfp.raiseAt(5, 1990);
    EXPECT_EQ(r.mfp.irqChannel_, 5);
    EXPECT_EQ(r.mfp.irqAssertTime_, 2000) << "the output stays asserted from its first time";
    // The vector register is 0 after reset, so the vector is the bare channel number.
    EXPECT_EQ(r.mfp.iack(), 13) << "at the acknowledge both count again, by priority";
}

// The bus sends the reads Mfp::readIsPlain passes straight to the MFP, past the CPU's note of an
// access that ends timer D's quiet passes (machine/QuickTimers.h). Each such register must then
// read the same at any time and leave the chip as it was, whatever the MFP is doing.
TEST(MfpBus, PlainReadsChangeNothingAndDoNotDependOnTime) {
    struct Write {
        u8 offset, value;
    };
    struct State {
        const char* name;
        std::vector<Write> writes;
        // This runs after the register writes and sets up what they cannot, such as raised
        // channels and line levels. A plain function pointer is enough because the lambdas capture
        // nothing.
        void (*more)(Mfp&);
    };
    const State kStates[] = {
        {"after reset", {}, [](Mfp&) {}},
        // Timer A: 256 counts of 200; B: pulse-width mode on the 64 prescaler; C on 64; D on 4 as
        // the baud clock.
        {"every timer counting down",
         {{0x1F, 0}, {0x19, 0x07}, {0x21, 100}, {0x1B, 0x0D}, {0x23, 192}, {0x25, 2}, {0x1D, 0x51}},
         [](Mfp&) {}},
        {"interrupts pending, in service and asserted",
         {{0x07, 0xFF}, {0x09, 0xFF}, {0x13, 0x21}, {0x15, 0x30}, {0x17, 0x48}, {0x23, 10}, {0x1D, 0x10}},
         [](Mfp& m) {
             // The acknowledge moves channel 13 into service, which holds off the pending 5 and 4.
             // Channel 1 then becomes pending too, but its bit in IMRB (0x30) is clear.
             m.raise(13), m.raise(5), m.raise(4);
             m.iack();
             m.raise(1);
         }},
        {"event count, serial bytes waiting and GPIP lines",
         {{0x21, 3}, {0x1B, 0x08}, {0x1F, 5}, {0x19, 0x08}, {0x29, 0x88}, {0x2B, 0x01}, {0x05, 0x0F}, {0x01, 0x05}},
         [](Mfp& m) {
             m.hblank();
             m.rxData = 0x5A, m.rxFull = true, m.rxOverrun = true;
             m.fdcIrqLine = true, m.riLow = false, m.blitterBusy = true;
         }},
    };
    int plain = 0;
    for (const State& st : kStates) {
        for (u32 off = 0; off < 0x40; ++off) {
            const u32 a = 0xFFFA00 + off;
            if (!Mfp::readIsPlain(a)) continue;
            ++plain;
            // Each register gets a new rig, so a side effect of one read cannot hide in the next
            // register's starting state.
            MfpRig r;
            r.s.now_ = 1000;
            for (const Write& w : st.writes) r.mfp.write8(0xFFFA00 + w.offset, w.value);
            st.more(r.mfp);
            // A raise at 1000 reaches the CPU at 1004, so the first read falls inside that delay
            // and the one at 9000 falls long after it.
            r.s.now_ = 1003;
            const std::vector<u8> before = save(r.mfp);
            // Armed events belong to the scheduler and are not in the MFP's snapshot, so they are
            // compared separately.
            const u32 armed = r.s.armed_;
            const u8 first = r.mfp.read8(a);
            EXPECT_EQ(save(r.mfp), before) << st.name << ": a read of $" << std::hex << a << " changed the MFP";
            // Thousands of cycles on, inside every timer's period, the same register once more.
            r.s.now_ = 9000;
            EXPECT_EQ(r.mfp.read8(a), first) << st.name << ": $" << std::hex << a << " reads another value later";
            EXPECT_EQ(save(r.mfp), before) << st.name << ": $" << std::hex << a;
            EXPECT_EQ(r.s.armed_, armed) << st.name << ": $" << std::hex << a << " armed or disarmed an event";
        }
    }
    // Without this floor the test would pass with nothing checked if readIsPlain refused every
    // address.
    EXPECT_GE(plain, 4 * 15) << "the interrupt controller's registers at least read plain";
}
