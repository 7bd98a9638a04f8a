// The machine restart onto changed settings, on a machine that has run, and the clock chip's date
// carried through the settings file from one run of the program to the next.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

struct TempRoot {
    fs::path root = fs::temp_directory_path() / ("varko-reconf-" + std::to_string(::getpid()));
    TempRoot() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
    }
    ~TempRoot() { fs::remove_all(root); }
};

// An App on the boot-test ROM as start-up leaves it: an ST with 512 KB, reset and run a while.
void startOnBootRom(App& a, const fs::path& programDir) {
    a.programDir = programDir.string();
    a.config.rom = VARKO_BOOT_ROM;
    a.config.machine = "st";
    a.config.mem = "512k";
    a.runFrames = true;   // no settings file is written
    a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    a.ikbd = &a.machine->ikbd;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.machine->bus.loadTos(VARKO_BOOT_ROM));
    testing::internal::GetCapturedStderr();
    coldReset(a);
    for (int f = 0; f < 20; ++f) a.machine->runFrame();
}

std::string apply(App& a) {
    testing::internal::CaptureStderr();
    a.applyConfig();
    return testing::internal::GetCapturedStderr();
}

bool contains(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

}  // namespace

TEST(LiveReconfiguration, ApplyCallsRebuildTheSameMachineFromTheSettings) {
    TempRoot t;
    App a;
    startOnBootRom(a, t.root / "bin");
    if (HasFatalFailure()) return;
    Machine* const m = a.machine.get();
    const u32 resetPc = u32(m->bus.rom[4]) << 24 | m->bus.rom[5] << 16 | m->bus.rom[6] << 8 | m->bus.rom[7];

    struct Step {
        const char* machine;
        const char* mem;
        bool fpu;
        MachineType model;
        u64 ram;
        bool fpuPresent;
        const char* logLine;
        const char* message;   // an extra console line, or ""
    };
    const Step steps[] = {
        {"ste", "1m", false, MachineType::Ste, 1048576, false, "machine ste | RAM 1m", ""},
        {"megaste", "4m", true, MachineType::MegaSte, 4194304, true, "machine megaste | RAM 4m", ""},
        {"ste", "2m", true, MachineType::Ste, 2097152, false, "machine ste | RAM 2m", ""},   // an FPU only on the Mega STE
        // An unknown name, or none, gives the settings' default model, and the line says which.
        {"ST", "512K", false, MachineType::St, 524288, false, "machine st | RAM 512K",
         "[config] unknown machine \"ST\" → st (valid: st, megast, ste, megaste)\n"},
        {"", "", false, MachineType::St, 524288, false, "machine st | RAM \n", ""},
        {"megast", "256k", false, MachineType::MegaSt, 262144, false, "machine megast | RAM 256k", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.machine) + "/" + s.mem);
        a.config.machine = s.machine, a.config.mem = s.mem, a.config.fpu = s.fpu;
        m->bus.ram[0x3000] = 0x77;
        const std::string log = apply(a);
        EXPECT_EQ(a.machine.get(), m);
        EXPECT_EQ(a.ikbd, &m->ikbd);
        EXPECT_EQ(m->machineType(), s.model);
        EXPECT_EQ(m->bus.machineType, s.model);
        EXPECT_EQ(m->bus.ram.size(), s.ram);
        EXPECT_EQ(m->bus.ram[0x3000], 0);   // cleared, whatever the size was
        EXPECT_EQ(m->mmuConfig(), Machine::mmuConfigFor(s.ram));
        EXPECT_EQ(m->bus.scc, s.model == MachineType::MegaSte ? &m->scc : nullptr);
        EXPECT_EQ(m->bus.fpu.present, s.fpuPresent);
        EXPECT_EQ(m->psg.steClass, s.model == MachineType::Ste || s.model == MachineType::MegaSte);
        EXPECT_EQ(m->cpu.pc(), resetPc);
        EXPECT_EQ(a.config.machine, s.machine);   // the settings keep what the user chose
        EXPECT_TRUE(contains(log, std::string("[main] live reconfigure: core ruzar | ") + s.logLine)) << log;
        if (*s.message) {
            EXPECT_TRUE(contains(log, s.message)) << log;
        }
        for (int f = 0; f < 5; ++f) m->runFrame();
    }

    // A missing ROM: the old one stays mapped and the machine restarts onto it.
    const std::vector<u8> rom = m->bus.rom;
    a.config.rom = (t.root / "missing.img").string();
    EXPECT_TRUE(contains(apply(a), "WARNING ROM not found"));
    EXPECT_EQ(m->bus.rom, rom);
    EXPECT_EQ(m->cpu.pc(), resetPc);
    a.config.rom = VARKO_BOOT_ROM;

    // Cartridge and host folder: the folder's stub takes the port; without the folder the
    // cartridge comes back, and without either the port is empty.
    const fs::path cart = t.root / "cart.stc", folder = t.root / "gem";
    std::ofstream(cart, std::ios::binary) << std::string(64, '\x42');
    fs::create_directories(folder);
    a.config.cart = cart.string(), a.config.gemdos = folder.string();
    apply(a);
    EXPECT_TRUE(m->gemdosHd.mounted());
    EXPECT_EQ(m->bus.cart.size(), GemdosHd::kStubSize);
    EXPECT_EQ(m->peripheralFlags() & 1, 1);
    a.config.gemdos.clear();
    apply(a);
    EXPECT_FALSE(m->gemdosHd.mounted());
    EXPECT_EQ(m->bus.cart.size(), 64u);
    a.config.cart.clear(), a.config.gemdos = folder.string();
    apply(a);
    EXPECT_EQ(m->bus.cart.size(), GemdosHd::kStubSize);
    // The folder gone: no drive stays mapped without its stub.
    fs::remove_all(folder);
    apply(a);
    EXPECT_FALSE(m->gemdosHd.mounted());
    EXPECT_TRUE(m->bus.cart.empty());
    EXPECT_EQ(m->bus.gemdos, nullptr);

    // Monitor and floppy timing.
    a.config.gemdos.clear(), a.config.mono = true, a.config.fastFdc = true;
    apply(a);
    EXPECT_FALSE(m->mfp.colorMonitor);
    EXPECT_TRUE(m->fdc.fastFdc);
}

// Set the Mega ST's clock through its registers, quit (the settings are saved with the clock),
// start again from the saved settings: the clock reads what was set.
TEST(RtcBridge, TheClockSetByTheStComesBackAtTheNextStart) {
    TempRoot t;
    const std::string programDir = (t.root / "bin").string();
    {
        App a;
        a.programDir = programDir;
        a.machine = std::make_unique<Machine>(1048576, CpuCore::Ruzar, MachineType::MegaSt);
        // 21:43:05 on weekday 3, 28 February 2017 (BCD digits, units first, registers at odd addresses).
        const u8 digits[13] = {5, 0, 3, 4, 1, 2, 3, 8, 2, 2, 0, 7, 3};
        for (u32 r = 0; r < 13; ++r) a.machine->bus.write8(0xFFFC21 + 2 * r, digits[r]);
        testing::internal::CaptureStderr();
        saveConfig(a, a.programDir, a.config, a.machine.get(), false);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.config.rtc, "5,43,21,3,28,2,37");
        EXPECT_GT(a.config.rtcSaved, 0);
    }
    App b;
    b.programDir = programDir;
    b.config = varko::appconfig::loadConfig(programDir);
    ASSERT_EQ(b.config.rtc, "5,43,21,3,28,2,37");
    b.machine = std::make_unique<Machine>(1048576, CpuCore::Ruzar, MachineType::MegaSt);
    loadRtcFromConfig(*b.machine, b.config);
    auto digit = [&](u32 r) { return b.machine->bus.read8(0xFFFC21 + 2 * r) & 15; };
    EXPECT_EQ(digit(5) * 10 + digit(4), 21);
    EXPECT_EQ(digit(3) * 10 + digit(2), 43);
    EXPECT_LE(digit(1) * 10 + digit(0), 7);   // a second or two may have passed
    EXPECT_EQ(digit(8) * 10 + digit(7), 28);
    EXPECT_EQ(digit(10) * 10 + digit(9), 2);
    EXPECT_EQ(digit(12) * 10 + digit(11), 37);
}

// The time away from the program moves the clock on, by at most 25 hours.
TEST(RtcBridge, TheSavedClockAdvancesByTheTimeAway) {
    // Saved that many seconds ago (0: never, below 0: in the future), and the hour and day read.
    struct Case { int64_t ago; int hours, day; };
    const Case cases[] = {{3600, 13, 15}, {2 * 86400, 13, 16}, {0, 12, 15}, {-500, 12, 15}};
    for (const Case& c : cases) {
        Machine m(524288, CpuCore::Ruzar, MachineType::MegaSt);
        varko::appconfig::Config cfg;
        cfg.rtc = "0,0,12,1,15,6,45";
        cfg.rtcSaved = c.ago == 0 ? 0 : int64_t(std::time(nullptr)) - c.ago;
        loadRtcFromConfig(m, cfg);
        const Rtc::DateTime d = m.rtc.getDateTime();
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(d.hours, c.hours);   // two days away count as 90,000 s: one day and one hour
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.month, 6);
        EXPECT_EQ(d.year, 45);
    }
    Machine m(524288, CpuCore::Ruzar, MachineType::MegaSt);
    const Rtc::DateTime before = m.rtc.getDateTime();
    varko::appconfig::Config cfg;
    cfg.rtc = "1,2,3";   // fewer than seven numbers: the clock is left alone
    loadRtcFromConfig(m, cfg);
    EXPECT_EQ(m.rtc.getDateTime().day, before.day);
    EXPECT_EQ(m.rtc.getDateTime().hours, before.hours);
}
