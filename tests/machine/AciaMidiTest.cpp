// MIDI ACIA: transmit hook and pacing, loop-back, the polled receive and its interrupt output.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Mfp.h"
#include "machine/MidiAcia.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"

namespace {
constexpr u32 kCtrl = 0xFFFC04, kData = 0xFFFC06;

// The ACIA and the MFP share one clock, and the two callbacks stand in for the machine's event
// wiring: a busy transmitter empties, and a source is polled, only as a test runs the scheduler.
// They capture `this`, so a Rig must stay where it was built.
struct Rig {
    Scheduler s;
    Mfp mfp;
    MidiAcia acia;
    Rig() {
        mfp.scheduler = acia.scheduler = &s;
        mfp.reset();
        acia.mfp = &mfp;
        s.callbacks_[Scheduler::MidiTx] = [this] { acia.onTxEmpty(); };
        s.callbacks_[Scheduler::MidiRxPace] = [this] { acia.onRxPace(); };
    }
};
}  // namespace

// A MIDI byte is 10 bits at 31,250 baud, 320 µs, which is 2,560 cycles at 8 MHz. Starting at 5000
// shows that the hook is given the clock's time, not an elapsed one.
TEST(AciaMidi, WrittenByteLeavesAtOnceAndTheTransmitterIsBusy2560Cycles) {
    Rig r;
    std::vector<std::pair<u8, i64>> out;
    r.acia.onMidiOut = [&](u8 b, i64 t) { out.push_back({b, t}); };
    r.s.now_ = 5000;
    r.acia.write8(kData, 0x90);
    EXPECT_EQ(out, (std::vector<std::pair<u8, i64>>{{0x90, 5000}}));
    EXPECT_EQ(r.acia.read8(kCtrl) & 2, 0);
    r.s.runTo(5000 + 2559);
    EXPECT_EQ(r.acia.read8(kCtrl) & 2, 0);
    r.s.runTo(5000 + 2560);
    EXPECT_EQ(r.acia.read8(kCtrl) & 2, 2);
}

TEST(AciaMidi, LoopBackFeedsTheReceiver) {
    Rig r;
    r.acia.loopBack = true;
    r.acia.write8(kData, 0x3C);
    EXPECT_EQ(r.acia.read8(kCtrl) & 1, 1);
    EXPECT_EQ(r.acia.read8(kData), 0x3C);
    EXPECT_EQ(r.acia.read8(kCtrl) & 1, 0);
    EXPECT_EQ(r.acia.read8(kData), 0x3C) << "an empty register repeats the last byte";
}

TEST(AciaMidi, NothingReceivedReadsOne) {
    Rig r;
    EXPECT_EQ(r.acia.read8(kData), 0x01);
    EXPECT_EQ(r.acia.read8(kCtrl) & 1, 0);
}

TEST(AciaMidi, PolledReceiveKeepsTwoBytes) {
    Rig r;
    u8 next = 0x40;
    r.acia.setRxSource([&](u8& b) {
        b = next++;
        return true;
    });
    EXPECT_EQ(r.s.dueOf(Scheduler::MidiRxPace), 2560);
    // Polls at 2,560, 5,120, 7,680 and 10,240 take 0x40 to 0x43 from the source. Nothing is read
    // meanwhile, so the last two are consumed but dropped.
    for (int i = 1; i <= 4; ++i) r.s.runTo(i * 2560);
    EXPECT_EQ(next, 0x44) << "polled every 2,560 cycles";
    EXPECT_EQ(r.acia.read8(kData), 0x40);
    EXPECT_EQ(r.acia.read8(kData), 0x41);
    EXPECT_EQ(r.acia.read8(kCtrl) & 1, 0);
    r.acia.setRxSource({});
    EXPECT_FALSE(r.s.isArmed(Scheduler::MidiRxPace));
}

TEST(AciaMidi, ReceiveInterruptDrivesGpip4) {
    Rig r;
    // Bit 7 of the control byte enables the receive interrupt. The line is active low, so GPIP bit
    // 4 reads 0 while a byte waits.
    r.acia.write8(kCtrl, 0x95);
    r.acia.pushRx(1);
    r.acia.pushRx(2);
    EXPECT_EQ(r.mfp.gpipInput() & 0x10, 0);
    r.acia.read8(kData);
    EXPECT_EQ(r.mfp.gpipInput() & 0x10, 0) << "one byte still waits";
    r.acia.read8(kData);
    EXPECT_EQ(r.mfp.gpipInput() & 0x10, 0x10);
}

TEST(AciaMidi, TransmitInterruptFallsOncePerByteSent) {
    Rig r;
    r.mfp.ierb = 0x40;
    r.acia.write8(kCtrl, 0x35);   // transmit interrupt on: the empty register asserts at once
    // Enabling the interrupt may already have set the pending bit; clearing it leaves the loop to
    // see only edges from bytes sent.
    r.mfp.iprb = 0;
    for (int i = 0; i < 3; ++i) {
        r.acia.write8(kData, u8(i));
        EXPECT_EQ(r.mfp.gpipInput() & 0x10, 0x10);
        r.s.runTo(r.s.dueOf(Scheduler::MidiTx));
        EXPECT_EQ(r.mfp.iprb, 0x40) << "byte " << i;
        r.mfp.iprb = 0;
    }
}

TEST(AciaMidi, MasterResetKeepsReceivedBytesAndSnapshotRestoresThem) {
    Rig r;
    r.acia.pushRx(7);
    r.acia.write8(kCtrl, 0x03);
    // Master reset clears the receive-full bit, yet the data register still holds 7.
    EXPECT_EQ(r.acia.read8(kCtrl) & 3, 2);
    std::vector<u8> blob;
    StateArchive out = StateArchive::writer(blob);
    r.acia.serialize(out);
    EXPECT_EQ(r.acia.read8(kData), 7);

    // A new ACIA would read 0x01 here, so 7 can only come from the snapshot.
    Rig c;
    StateArchive in = StateArchive::reader(blob.data(), blob.size());
    c.acia.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(c.acia.read8(kData), 7);
}
