// The boot-test ROM's MFP and keyboard set-up run through the CPU: Timer C ticks counted by its
// interrupt handler, and keyboard bytes stored by the ACIA handler.
#include <memory>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/VarkoRuzar.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kTicks = 0x520, kKbCount = 0x524, kKbF1 = 0x526, kKbBuf = 0x530;
constexpr i64 kTimerCPeriodSub = 10267197;   // 64 x 192 MFP clocks in 1/256 bus cycles
}  // namespace

TEST(BootRomMfp, CountsTimerCTicksOverFiftyFrames) {
    auto m = romMachine(VARKO_BOOT_ROM, MachineType::St);
    m->runFrame();
    ASSERT_GT(m->mfp.timerDueSub_[2], 0) << "the ROM did not start Timer C";
    const i64 dueStart = m->mfp.timerDueSub_[2];
    const u32 ticksStart = ramLong(*m, kTicks);
    for (int f = 0; f < 50; ++f) m->runFrame();
    const i64 dueEnd = m->mfp.timerDueSub_[2];
    const u32 ticks = ramLong(*m, kTicks) - ticksStart;
    // Every expiry in between was taken by the handler, exactly one period apart.
    EXPECT_EQ((dueEnd - dueStart) % kTimerCPeriodSub, 0);
    EXPECT_EQ(i64(ticks), (dueEnd - dueStart) / kTimerCPeriodSub);
    EXPECT_TRUE(ticks == 199 || ticks == 200) << ticks;   // 50 frames of 160,256 cycles at 200 Hz
    EXPECT_EQ(ramWord(*m, 0x508), 0) << "unexpected exception";
}

// The key is pressed after 0-7 more idle-loop instructions, so it lands on every boundary of the
// loop: each timing is measured from the moment the line actually changed.
TEST(BootRomMfp, KeyTravelsFromTheKeyboardToTheRamBuffer) {
    for (int steps = 0; steps < 8; ++steps) {
        SCOPED_TRACE(testing::Message() << steps << " instructions before the key");
        auto m = romMachine(VARKO_BOOT_ROM, MachineType::St);
        for (int f = 0; f < 5 && !m->bus.ram[kKbF1]; ++f) m->runFrame();
        ASSERT_EQ(m->bus.ram[kKbF1], 0xFF) << "no $F1 after the keyboard reset";
        ASSERT_EQ(ramWord(*m, kKbCount), 1);
        EXPECT_EQ(m->bus.ram[kKbBuf], 0xF1);
        for (int i = 0; i < steps; ++i) m->cpu.run(1);
        m->cpu.rebaseQuantumAndSync();   // the key goes in at the CPU's own time

        // Follow the byte: ACIA delivery, the MFP output reaching the CPU, the handler's store.
        Scheduler& s = m->scheduler;
        i64 delivered = -1, raisedAt = -1, visible = -1, stored = -1;
        bool lineAtDelivery = false, pendingAtDelivery = false, inServiceAtStore = false;
        auto deliver = s.callbacks_[Scheduler::IkbdRx];
        s.callbacks_[Scheduler::IkbdRx] = [&, deliver] {
            deliver();
            if (delivered < 0) {
                delivered = s.eventTime_;
                raisedAt = s.now_;   // the line changes when the delivery is dispatched
                lineAtDelivery = m->mfp.ikbdIrqLine;
                pendingAtDelivery = (m->mfp.iprb & 0x40) != 0;
            }
        };
        auto ipl = s.callbacks_[Scheduler::IplUpdate];
        s.callbacks_[Scheduler::IplUpdate] = [&, ipl] {
            if (delivered >= 0 && visible < 0) visible = s.eventTime_;
            ipl();
        };
        m->bus.watchBase = kKbBuf + 1;
        m->bus.writeWatch = [&](u32 a, u8) {
            if (a != kKbBuf + 1 || stored >= 0) return;
            stored = s.liveClock_();
            inServiceAtStore = (m->mfp.isrb & 0x40) != 0;   // software end-of-interrupt: set by the acknowledge
        };

        const i64 pressedAt = s.now_;
        m->ikbd.keyEvent(0x1E, true);
        m->ikbd.keyEvent(0x1E, false);
        m->runFrame();
        ASSERT_EQ(ramWord(*m, kKbCount), 3);
        EXPECT_EQ(m->bus.ram[kKbBuf + 1], 0x1E);
        EXPECT_EQ(m->bus.ram[kKbBuf + 2], 0x9E);

        EXPECT_EQ(delivered, pressedAt + 10240);
        EXPECT_TRUE(lineAtDelivery);
        EXPECT_TRUE(pendingAtDelivery);
        EXPECT_GE(raisedAt, delivered);
        EXPECT_LT(raisedAt, delivered + 200) << "dispatched within an instruction or so";
        EXPECT_EQ(visible, raisedAt + 4);
        EXPECT_GT(stored, visible);
        EXPECT_TRUE(inServiceAtStore);
        EXPECT_EQ(m->mfp.isrb & 0x40, 0) << "the handler ends the channel's service";
        EXPECT_FALSE(m->mfp.ikbdIrqLine);
        EXPECT_EQ(ramWord(*m, 0x508), 0) << "unexpected exception";
    }
}

// The ROM tells the models apart; the Mega STE's SCU must be opened to the MFP before the
// keyboard's answer and the timer ticks can reach the CPU.
TEST(BootRomMfp, KeyboardAndTimerInterruptsReachTheCpuOnEveryModel) {
    struct Case { MachineType type; u8 found; };
    for (const Case c : {Case{MachineType::St, 0}, Case{MachineType::Ste, 1}, Case{MachineType::MegaSte, 2}}) {
        SCOPED_TRACE(int(c.type));
        auto m = romMachine(VARKO_BOOT_ROM, c.type);
        testing::internal::CaptureStderr();
        for (int f = 0; f < 5 && !m->bus.ram[kKbF1]; ++f) m->runFrame();
        m->runFrame();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m->bus.ram[0x528], c.found);
        EXPECT_EQ(m->bus.ram[kKbF1], 0xFF) << "no $F1 after the keyboard reset";
        EXPECT_GT(ramLong(*m, kTicks), 0u);
        if (c.type == MachineType::MegaSte) {
            EXPECT_EQ(m->bus.mste.scu[3], 0x40) << "VME mask";
        }
        EXPECT_EQ(ramWord(*m, 0x508), 0) << "unexpected exception";
    }
}
