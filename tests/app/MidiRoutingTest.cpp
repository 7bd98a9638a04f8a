// The MIDI port's host side: configured inputs become the ACIA's receive source, and configured
// devices learn the unique ids of the devices opened under their names.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/sound/FakeMidiBackend.h"
#include "ui/ConfigWindow.h"
#include "tests/TestPaths.h"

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

// Without usable ROMs, at start as later, the MT-32 is switched off and says so with the reason on
// the console, in the status line and on the MIDI page; a folder found nowhere is told with where
// it was looked for and what goes in it. Nothing listens to the MIDI port for it. A start where it
// is on only by the setting's default, with no ROM folder, leaves the status line alone: nobody
// turned it on; a folder that is there but holds no ROM pair is the user's, and stays red.
TEST(MidiRouting, Mt32WithoutUsableRomsIsSwitchedOffWithTheReason) {
    const auto roms = std::filesystem::temp_directory_path() / ("varko-mt32roms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(roms);
    std::ofstream(roms / "MT32_CONTROL.ROM", std::ios::binary) << std::string(65536, '\x5A');
    const std::string bin = "/nonexistent/varko/bin", rel = "roms/mt32-" + std::to_string(::getpid());
    const std::string takes = "; it takes an MT-32 or CM-32L control ROM and PCM ROM";
    struct Case {
        std::string folder, status, console;   // the reason after "MT-32 off: " on each; no status: none shown
        bool byDefault = false;                 // on only by the setting's default, at a start
    };
    const std::string nowhere = "no ROM folder: /nonexistent/mt32" + takes;
    const std::string noPair = "no complete MT-32/CM-32L ROM pair in " + roms.string();
    const Case cases[] = {
        {rel, "no ROM folder: " + rel + " in the current folder, beside the program or above them" + takes,
         "no ROM folder: " + rel + " (looked in " + rel + ", " + bin + "/" + rel + ", " + bin + "/../" + rel + ", ../" +
             rel + ", " + bin + "/../../" + rel + ")" + takes},
        {"/nonexistent/mt32", nowhere, nowhere},
        {roms.string(), noPair, noPair},
        {"/nonexistent/mt32", "", nowhere, true},
        {roms.string(), noPair, noPair, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        App a;
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
        a.midiOut = std::make_unique<MidiOutHost>(std::make_shared<FakeMidiBackend>());
        a.programDir = bin;
        ASSERT_TRUE(a.config.midiOutMt32);   // on by default
        a.mt32ByDefault = c.byDefault;
        a.config.mt32Roms = c.folder;
        a.config.midiOutGm = false;
        testing::internal::CaptureStderr();
        a.midiOutApply();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[mt32] MT-32 off: " + c.console + "\n"), std::string::npos) << log;
        if (c.status.empty()) {
            EXPECT_EQ(a.statusText, "");
            EXPECT_FALSE(a.statusFailed);
        } else {
            EXPECT_EQ(a.statusText, "MT-32 off: " + c.status);
            EXPECT_TRUE(a.statusFailed);
            EXPECT_EQ(a.statusFrames, statusPasses(a.statusText, 300));
        }
        EXPECT_FALSE(a.config.midiOutMt32);
        EXPECT_FALSE(a.mt32->isOpen());
        EXPECT_FALSE(a.machine->midiAcia.onMidiOut);
        ConfigUi ui;
        refreshConfigUi(a, ui);
        EXPECT_EQ(ui.mt32Status, "off: " + c.console);
        a.machine.reset();
    }
    std::filesystem::remove_all(roms);
}

// One configured output refuses to open, another works: the rescans of ten seconds leave the
// working one alone, so it hears the ST's messages and nothing else, no resets of its channels.
TEST(MidiRouting, RefusingOutputLeavesTheWorkingOneAlone) {
    auto outs = std::make_shared<FakeMidiBackend>();
    outs->outs = {{"Good", "g", 0}, {"Busy", "b", 1}};
    outs->refuse[1] = varko::midi::kBusy;
    App a;
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    ASSERT_TRUE(a.machine->bus.loadTos(VARKO_MIDI_OUT_ROM));
    coldReset(a);
    a.midiOut = std::make_unique<MidiOutHost>(outs);
    a.midiIn = std::make_unique<MidiInHost>(std::make_shared<FakeMidiBackend>());
    a.config.midiOut = {{"Good", 0xFFFF, "g"}, {"Busy", 0xFFFF, "b"}};
    ConfigUi ui;
    testing::internal::CaptureStderr();
    a.midiOutApply();
    auto now = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 500; ++frame, now += std::chrono::milliseconds(20)) {
        midiScan(a, ui, now);
        a.machine->runFrame();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Two notes on, the clock inside the SysEx, the SysEx, a program change, a clock, a note off.
    const auto got = outs->waitSent(7);
    const std::vector<std::vector<uint8_t>> want = {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x00},
                                                   {0xF8},             {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                                   {0xC5, 0x10},       {0xF8},
                                                   {0x80, 0x3C, 0x00}};
    EXPECT_EQ(outs->bytesTo(FakeMidiBackend::handleOf(0)), want);
    EXPECT_EQ(outs->calls(), std::vector<std::string>{"open 0"});
    size_t lines = 0;   // opened, and refused once
    for (size_t at = log.find("[midi-out]"); at != std::string::npos; at = log.find("[midi-out]", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;
    a.midiIn.reset();
    a.machine.reset();
}

// The program's own MIDI port: refused where the service has none, with the setting cleared and
// the status text; opened where it has one, and then it hears the ST.
TEST(MidiRouting, ProgramPortOpensWhereTheServiceHasOne) {
    App a;
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    a.config.midiOutMt32 = a.config.midiOutGm = false;
    a.midiOut = std::make_unique<MidiOutHost>(std::make_shared<FakeMidiBackend>());
    a.config.midiOutPort = true;
    testing::internal::CaptureStderr();
    a.midiOutApply();
    EXPECT_FALSE(a.config.midiOutPort);
    EXPECT_EQ(a.statusText, "MIDI OUT: cannot create a port of the program's own here (see console)");
    EXPECT_EQ(a.statusFrames, statusPasses(a.statusText, 300));
    EXPECT_FALSE(a.machine->midiAcia.onMidiOut);

    // A service that has such ports but cannot make one now (no sequencer) is named with its port.
    auto refusing = std::make_shared<FakeMidiBackend>();
    refusing->offerPort = true;
    refusing->portResult = varko::midi::kNoDriver;
    a.midiOut = std::make_unique<MidiOutHost>(refusing);
    a.config.midiOutPort = true;
    a.midiOutApply();
    EXPECT_FALSE(a.config.midiOutPort);
    EXPECT_EQ(a.statusText, "MIDI OUT: cannot create the fake port \"Varko MIDI OUT\" (see console)");
    EXPECT_FALSE(a.machine->midiAcia.onMidiOut);
    // A service that says what is missing: the status line says it too, and that the rest runs on.
    refusing = std::make_shared<FakeMidiBackend>();
    refusing->offerPort = true;
    refusing->portResult = varko::midi::kNoDriver;
    refusing->missing = "no ALSA sequencer (/dev/snd/seq)";
    a.midiOut = std::make_unique<MidiOutHost>(refusing);
    a.config.midiOutPort = true;
    a.midiOutApply();
    EXPECT_FALSE(a.config.midiOutPort);
    EXPECT_EQ(a.statusText, "MIDI OUT: cannot create the fake port \"Varko MIDI OUT\": no ALSA sequencer "
                            "(/dev/snd/seq); everything else runs on without it");
    EXPECT_TRUE(a.statusFailed);

    auto service = std::make_shared<FakeMidiBackend>();
    service->offerPort = true;
    a.midiOut = std::make_unique<MidiOutHost>(service);
    a.config.midiOutPort = true;
    a.midiOutApply();
    ASSERT_TRUE(a.config.midiOutPort && a.midiOut->portOpen() && a.midiOut->portAvailable());
    ASSERT_TRUE(a.machine->midiAcia.onMidiOut);
    for (const u8 b : {0x90, 0x3C, 0x40}) a.machine->midiAcia.onMidiOut(b, 0);
    service->waitSent(1);
    EXPECT_EQ(service->bytesTo(FakeMidiBackend::kPortHandle), (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x40}}));
    a.config.midiOutPort = false;
    a.midiOutApply();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.midiOut->portOpen());
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"port Varko MIDI OUT", "unport"}));
    EXPECT_NE(log.find("[midi-out] fake has no port of the program's own\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[midi-out] cannot create the port \"Varko MIDI OUT\": no MIDI service (the ALSA sequencer, "
                       "/dev/snd/seq, cannot be opened)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[midi-out] cannot create the port \"Varko MIDI OUT\": no ALSA sequencer (/dev/snd/seq); "
                       "everything else runs on without it\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[midi-out] MIDI OUT -> fake port \"Varko MIDI OUT\" for other programs\n"), std::string::npos)
        << log;
    a.machine.reset();
}
