// The MIDI port's host side: configured inputs become the ACIA's receive source, and configured
// devices learn the unique ids of the devices opened under their names.
#include <memory>

#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/sound/FakeMidiBackend.h"

TEST(MidiRouting, InputsFeedTheAciaAndDevicesLearnTheirIds) {
    auto outs = std::make_shared<FakeMidiBackend>(), ins = std::make_shared<FakeMidiBackend>();
    outs->outs = {{"Synth", "uid-A", 0}, {"Synth", "uid-B", 1}, {"Empty", "", 2}};
    ins->ins = {{"Keys", "in-1", 0}};
    App a;
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    a.midiOut = std::make_unique<MidiOutHost>(outs);
    a.midiIn = std::make_unique<MidiInHost>(ins);
    // The first entry holds uid-A already, so the second of the same name learns uid-B.
    a.config.midiOut = {{"Synth", 0xFFFF, "uid-A"}, {"Synth", 0xFFFF, ""}, {"Empty", 0xFFFF, ""}};
    a.config.midiIn = {{"Keys", 0, ""}};
    testing::internal::CaptureStderr();
    a.midiOutApply();
    a.midiInApply();
    EXPECT_TRUE(a.machine->scheduler.isArmed(Scheduler::MidiRxPace));
    EXPECT_TRUE(a.midiLearnUids());
    EXPECT_FALSE(a.midiLearnUids());   // nothing left to learn
    a.config.midiIn.clear();
    a.midiInApply();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.machine->scheduler.isArmed(Scheduler::MidiRxPace));   // no input: no receive poll
    EXPECT_EQ(a.config.midiOut[0].uid, "uid-A");
    EXPECT_EQ(a.config.midiOut[1].uid, "uid-B");
    EXPECT_EQ(a.config.midiOut[2].uid, "");   // a device without an id teaches nothing
    EXPECT_NE(log.find("[midi-out] learned unique id uid-B for \"Synth\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[midi-in] learned unique id in-1 for \"Keys\"\n"), std::string::npos) << log;
    a.midiIn.reset();
    a.machine.reset();
}

// Without its ROM folder the MT-32 says why on the console and in the status line, and is
// switched off; nothing listens to the MIDI port for it.
TEST(MidiRouting, MissingMt32RomsSwitchTheModuleOffWithTheReason) {
    App a;
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    a.midiOut = std::make_unique<MidiOutHost>(std::make_shared<FakeMidiBackend>());
    a.programDir = "/nonexistent/varko/bin";
    a.config.midiOutMt32 = true;
    a.config.mt32Roms = "/nonexistent/mt32";
    testing::internal::CaptureStderr();
    a.midiOutApply();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[mt32] no ROM folder: /nonexistent/mt32\n"), std::string::npos) << log;
    EXPECT_EQ(a.statusText, "MT-32: no ROM folder: /nonexistent/mt32");
    EXPECT_EQ(a.statusFrames, 300);
    EXPECT_FALSE(a.config.midiOutMt32);
    EXPECT_FALSE(a.machine->midiAcia.onMidiOut);
    a.machine.reset();
}
