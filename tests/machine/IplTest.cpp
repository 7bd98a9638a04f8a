// The CPU's interrupt level from the machine's sources: MFP over the video lines, the Mega STE's
// SCU masks, the IPL delay and raise-commit switches, the acknowledge without the IACK model.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MachineFixture.h"
#include "machine/VarkoRuzar.h"

namespace {
// An MFP Timer C request that the CPU side can see (asserted 4 cycles ago).
void mfpRequest(Machine& m) {
    // Bit 5 set in both ierb and imrb lets source 5 through, and with 0x40 in vr the acknowledge
    // answers 0x40 + 5 = 0x45.
    m.mfp.ierb = m.mfp.imrb = 0x20;
    m.mfp.vr = 0x40;
    m.mfp.raise(5);
    // The clock field is moved by hand and no events run, so the deferred IPL update does not fire
    // here. A caller has to call updateIpl() before it looks at the pin.
    m.scheduler.now_ += 4;
}

// Sets the core's own cycle counter only; scheduler.now_ stays where it was.
void setCoreClock(Machine& m, i64 c) { m.cpu.core().clock = c; }

// Splits the switch tests in two: without the variable a test only starts itself again with its
// switches in the environment and expects exit code 0, with it the real body runs.
bool inChild() { return std::getenv("VARKO_TEST_CHILD") != nullptr; }
}  // namespace

TEST(Ipl, MfpOutranksTheVideoLinesAndAnswersItsVector) {
    auto m = haltedMachine(MachineType::St);
    m->cpu.raiseVbl();
    mfpRequest(*m);
    m->cpu.updateIpl();
    EXPECT_EQ(m->cpu.core().iplPin, 6);
    // Reading the vector acknowledges the MFP request, which is why the pin falls from 6 to 4
    // afterwards. The order of these checks matters: a second read at level 6 finds no MFP request
    // and gives 24, the spurious vector.
    EXPECT_EQ(m->cpu.core().readIrqUserVector(6), 0x45);
    EXPECT_EQ(m->cpu.core().iplPin, 4) << "the VBL still asks";
    EXPECT_EQ(m->cpu.core().readIrqUserVector(6), 24) << "nothing left: spurious";
}

TEST(Ipl, MfpBecomesVisibleThroughTheDeferredUpdate) {
    auto m = haltedMachine(MachineType::St);
    m->mfp.ierb = m->mfp.imrb = 0x20;
    const i64 t = m->scheduler.now_;
    m->mfp.raise(5);
    // At time t the request is still too young to be seen, so this call leaves the pin at 0 and
    // books the IplUpdate event for t + 4.
    m->cpu.updateIpl();
    EXPECT_EQ(m->cpu.core().iplPin, 0);
    ASSERT_EQ(m->scheduler.dueOf(Scheduler::IplUpdate), t + 4);
    m->scheduler.runTo(t + 4);
    EXPECT_EQ(m->cpu.core().iplPin, 6);
    EXPECT_EQ(m->cpu.core().reg.ipl, 6) << "committed past the core's pin sampling";
}

TEST(Ipl, MegaSteScuMasks) {
    auto m = haltedMachine(MachineType::MegaSte);
    m->bus.write8(0xFF8E01, 0x00);   // system mask
    // 0x40 is bit 6, the mask bit of level 6. The VBL at level 4 passes neither mask, so the pin
    // stays at 0 until the MFP asks.
    m->bus.write8(0xFF8E0D, 0x40);   // VME mask: MFP only
    m->cpu.raiseVbl();
    EXPECT_EQ(m->cpu.core().iplPin, 0);
    mfpRequest(*m);
    m->cpu.updateIpl();
    EXPECT_EQ(m->cpu.core().iplPin, 6);

    auto n = haltedMachine(MachineType::MegaSte);
    // Bit 1 of the system mask admits level 1, the level that the software interrupt asks for.
    n->bus.write8(0xFF8E01, 0x02);
    n->bus.write8(0xFF8E05, 0x01);   // software interrupt
    n->cpu.updateIpl();
    EXPECT_EQ(n->cpu.core().iplPin, 1);
}

TEST(Ipl, DelayModelFiltersShortPulses) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.DelayModelFiltersShortPulses", {{"VARKO_IPLDELAY", "1"}}), 0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    auto& st = m->cpu.state();
    setCoreClock(*m, 1000);
    st.vblLine = true;
    m->cpu.updateIpl();
    // The line was high from 1000 to 1003, one cycle short of the 4 it needs. The look at 1100
    // shows that the pulse was dropped and not merely late.
    setCoreClock(*m, 1003);
    st.vblLine = false;
    m->cpu.updateIpl();
    setCoreClock(*m, 1100);
    m->cpu.updateIpl();
    EXPECT_EQ(m->cpu.core().iplPin, 0) << "a 3-cycle pulse never reaches the core";
    st.vblLine = true;
    m->cpu.updateIpl();
    EXPECT_EQ(m->cpu.core().iplPin, 0);
    // The line rose at 1100, so 1104 is the first clock at which it has been held for 4 cycles.
    // syncIplDelay applies it without another updateIpl().
    setCoreClock(*m, 1104);
    cpuhost::syncIplDelay(st);
    EXPECT_EQ(m->cpu.core().iplPin, 4) << "held for 4 cycles";
}

TEST(Ipl, UncommittedVblRaiseGoesThroughThePinOnly) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.UncommittedVblRaiseGoesThroughThePinOnly", {{"VARKO_RAISE_COMMIT", "0"}}), 0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    // Starts from a known 0, so that the 0 checked below shows that raiseVbl() moved the pin and
    // left reg.ipl alone.
    m->cpu.core().reg.ipl = 0;
    m->cpu.raiseVbl();
    EXPECT_EQ(m->cpu.core().iplPin, 4);
    EXPECT_EQ(m->cpu.core().reg.ipl, 0) << "the core samples the pin itself";
}

TEST(Ipl, AcknowledgeWithoutTheIackModel) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.AcknowledgeWithoutTheIackModel", {{"VARKO_IACK", "0"}}), 0);
        EXPECT_EQ(runTestInChild("Ipl.AcknowledgeWithoutTheIackModel",
                                 {{"VARKO_IACK", "0"}, {"VARKO_ECLOCK_ON", "1"}}),
                  0);
        return;
    }
    const bool eclock = std::getenv("VARKO_ECLOCK_ON") != nullptr;
    auto m = haltedMachine(MachineType::St);
    auto& core = m->cpu.core();
    for (int level : {2, 4, 6}) {
        EXPECT_EQ(core.iackSyncBefore(u8(level)), 4);
        EXPECT_EQ(core.iackSyncAfter(u8(level)), 4);
        // Taking clockOffset off puts the machine's clock at 1000003. The E clock has a period of
        // 10 cycles, so the next edge is at 1000010, 7 cycles on.
        setCoreClock(*m, 1000003 - m->cpu.state().clockOffset);
        core.willInterrupt(u8(level));
        // The E-clock alignment is the only cost left, for the autovectored levels.
        const i64 spent = core.clock - (1000003 - m->cpu.state().clockOffset);
        EXPECT_EQ(spent, eclock && level != 6 ? 7 : 0) << "level " << level;
    }
}

TEST(Ipl, IackAtStartSpendsEverythingInWillInterrupt) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.IackAtStartSpendsEverythingInWillInterrupt", {{"VARKO_IACK_AT", "0"}}), 0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    auto& core = m->cpu.core();
    // On the machine's clock this is 999986, and 14 cycles later it is 1000000, a multiple of 10.
    // Levels 2 and 4 therefore add no E-clock wait to their 14 cycles.
    const i64 base = 1000000 - 14 - m->cpu.state().clockOffset;   // the vector read lands on an E-clock edge
    struct Case {
        int level;
        i64 spent;
    };
    for (Case c : {Case{2, 14}, Case{4, 14}, Case{6, 16}, Case{5, 0}}) {
        setCoreClock(*m, base);
        core.willInterrupt(u8(c.level));
        EXPECT_EQ(core.clock - base, c.spent) << "level " << c.level;
        EXPECT_EQ(core.iackSyncBefore(u8(c.level)), 4);
    }
}

TEST(Ipl, RaiseWindowDefersARaiseJustAfterItsEvent) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.RaiseWindowDefersARaiseJustAfterItsEvent",
                                 {{"VARKO_RAISE_WINDOW", "8"}, {"VARKO_RAISE_DIAG", "1"}}),
                  0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    Scheduler& s = m->scheduler;
    m->cpu.core().flags &= ~ruzar::CPU_STOPPED;
    m->cpu.core().reg.ipl = 0;
    const i64 t = s.now_ + 100;
    s.callbacks_[Scheduler::Vbl] = [&] { m->cpu.raiseVbl(); };
    s.schedule(Scheduler::Vbl, t);
    testing::internal::CaptureStderr();
    // The event due at t is handled at t + 3, inside the 8-cycle window, hence defer=1 in the log.
    s.runTo(t + 3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[RWD] due=" + std::to_string(t) + " now=" + std::to_string(t + 3) + " stop=0 defer=1\n");
    EXPECT_EQ(m->cpu.core().iplPin, 4);
    EXPECT_EQ(m->cpu.core().reg.ipl, 0) << "deferred: through the pin, not committed";
}

TEST(Ipl, AcknowledgeDispatchStatistics) {
    if (!inChild()) {
        EXPECT_EQ(runTestInChild("Ipl.AcknowledgeDispatchStatistics", {{"VARKO_IACK_DISP", "1"}}), 0);
        return;
    }
    auto m = haltedMachine(MachineType::St);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100000; ++i) {
        // Every fourth call finds an event that is due right now, which makes 25000 of 100000. The
        // comparison covers all of stderr, so the report must come exactly once within these
        // calls.
        if (i % 4 == 0) m->scheduler.schedule(Scheduler::Spare9, m->cpu.busClockNow());
        m->cpu.rebaseQuantumAndSync();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[IACKDISP] 25000/100000 IACK with a due event (25.000 %)\n");
}
