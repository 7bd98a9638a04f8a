#include <memory>

#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/sound/FakeMidiBackend.h"

// A --joy-at state is joystick 1: the keyboard processor's second stick and the STE's pad A.
TEST(HarnessInputs, ScriptedJoystickIsJoystickOneAndPadA) {
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    Machine& m = *a.machine;
    a.joySchedule.push_back({0, 0x81});
    harnessInputs(a);
    EXPECT_EQ(m.ikbd.joy1, 0x81);
    EXPECT_EQ(m.ikbd.joy0, 0x00);
    EXPECT_EQ(m.bus.pads.padA, 0x81);
    EXPECT_EQ(m.bus.pads.padB, 0x00);
    // Row 0 of both pads selected: pad A's up reads as a 0 in the low nibble, pad B stays idle.
    m.bus.pads.padSelect = 0xFFEE;
    EXPECT_EQ(m.bus.read8(0xFF9202), 0xFE);
}

// The last frame of a run reports what the host MIDI inputs gave the ACIA.
TEST(HarnessCountdown, LastFrameReportsTheMidiInTraffic) {
    auto ins = std::make_shared<FakeMidiBackend>();
    ins->ins = {{"Keys", "k", 0}};
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    a.midiIn = std::make_unique<MidiInHost>(ins);
    a.config.midiIn = {{"Keys", 0, ""}};
    testing::internal::CaptureStderr();
    a.midiInApply();
    ins->play(0, {0x90, 0x40, 0x7F});
    ASSERT_TRUE(ins->waitReaderIdle());
    for (uint8_t b = 0; a.midiIn->tryPop(b);) {
    }
    a.runFramesLeft = 1;
    harnessCountdown(a);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[main] MIDI IN: 3 bytes into the ACIA from \"Keys\" (0 dropped)\n"), std::string::npos) << log;
    a.midiIn.reset();
}
