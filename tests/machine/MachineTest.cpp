/*
 * Checks how a Machine is assembled for its model and RAM size, which model a TOS image leads to,
 * and how disks and adapters come and go. Several tests build a Machine directly and compare its
 * fields and the bus's device pointers with the expected ones, without running any code on the
 * CPU. The write watch depends on an environment switch, which has to be set and reread before the
 * machine is built and removed again so that later tests do not see it. The TOS and disk tests
 * work on small files they write themselves, and capture stderr either to compare it or to keep it
 * off the test's output.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "base/Switches.h"
#include "machine/VarkoRuzar.h"

// The bus holds pointers to parts of its own machine, such as bus.cpu and bus.scc. A copied or
// moved Machine would carry pointers into the old object.
static_assert(!std::is_copy_constructible_v<Machine> && !std::is_move_constructible_v<Machine> &&
              !std::is_copy_assignable_v<Machine> && !std::is_move_assignable_v<Machine>);

TEST(MachineAssembly, MemoryConfigurationFromTheRamSize) {
    struct Case {
        u64 kb;
        u8 config;
    };
    // Sizes with no configuration of their own, here 640 and 128 KB, get the value of 512 KB,
    // 0x04.
    constexpr Case kCases[] = {{256, 0x00}, {512, 0x04}, {1024, 0x05}, {2048, 0x08},
                               {4096, 0x0A}, {640, 0x04}, {128, 0x04}};
    for (const Case& c : kCases) EXPECT_EQ(Machine::mmuConfigFor(c.kb * 1024), c.config) << c.kb << " KB";
    Machine m(2048 * 1024, CpuCore::Ruzar, MachineType::Ste);
    EXPECT_EQ(m.mmuConfig(), 0x08);
    // The MMU reaches the configuration through a pointer, so the value is checked from its side
    // as well.
    EXPECT_EQ(*m.bus.mmu.config, 0x08);
}

TEST(MachineAssembly, OnlyTheMegaSteHasItsSccOnTheBus) {
    Machine mste(512 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    EXPECT_EQ(mste.bus.scc, &mste.scc);
    EXPECT_TRUE(mste.bus.pads.megaStePads);
    Machine ste(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    EXPECT_EQ(ste.bus.scc, nullptr);
    EXPECT_FALSE(ste.bus.pads.megaStePads);
    EXPECT_EQ(ste.scc.intOut, 1);  // reset at construction all the same
    // This chip is reset once more while the STE's has had only its reset at construction; the
    // reserved bytes must come out the same either way.
    mste.scc.reset();
    for (const u8* chan : {mste.scc.chanA, mste.scc.chanB, ste.scc.chanA}) {
        EXPECT_EQ(chan[44], 8);   // the reserved pair of each channel record, saved in snapshots
        EXPECT_EQ(chan[45], 8);
    }
    EXPECT_EQ(ste.bus.machineType, MachineType::Ste);
    EXPECT_EQ(ste.bus.cpu, &ste.cpu);
    EXPECT_FLOAT_EQ(ste.psg.levelFactor, 0.5f);
    EXPECT_TRUE(ste.psg.steClass);
}

TEST(MachineAssembly, WriteWatchCoversSevenHundredSixtyEightBytes) {
    // The value is read as hexadecimal, so the watch covers 0x10000 to 0x102FF. The write to
    // 0x10100 is inside, and 0x10300 is the first address past the 768 bytes.
    setenv("VARKO_WATCH", "10000", 1);
    rereadSwitches();
    auto m = haltedMachine(MachineType::St);
    // The machine built above keeps its watch after the switch is gone, so the writes below are
    // still logged.
    unsetenv("VARKO_WATCH");
    rereadSwitches();
    // The fixture halts the CPU through a fault during reset. The overlay and the fault state are
    // cleared by hand so that the writes below are handled as ordinary ones.
    m->bus.resetOverlay = false;
    m->cpu.state().inFault = false;
    testing::internal::CaptureStderr();
    m->cpu.core().write8(0x10100, 0x5A);
    m->cpu.core().write8(0x10300, 0x5A);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("[WATCH] fc=", 0), 0u) << out;
    EXPECT_NE(out.find("addr=010100 val=5a"), std::string::npos) << out;
    EXPECT_EQ(out.find("addr=010300"), std::string::npos) << out;
}

namespace {
// Writes just the first 8 bytes of a ROM. The version is a big-endian word at offset 2, so 0x0104
// is stored as 01 04.
std::string romWithVersion(const std::string& dir, const char* name, u16 version) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const unsigned char bytes[8] = {0x60, 0x2E, u8(version >> 8), u8(version), 0, 0xFC, 0, 0x30};
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return path;
}
}  // namespace

TEST(MachineAssembly, ModelAdjustedToTheTos) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/varko-tos-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Case {
        MachineType requested;
        u16 version;
        MachineType result;
        const char* line;  // start of the console line, or "" for none
    };
    const Case kCases[] = {
        {MachineType::Ste, 0x0104, MachineType::St,
         "[Varko] TOS 1.04 only runs in ST mode (68000) — switching ste -> ST.\n"
         "        For STE/Mega STE, use EmuTOS 256 KB (etos256*) or TOS 1.62/2.06.\n"},
        {MachineType::MegaSt, 0x0104, MachineType::MegaSt, ""},
        {MachineType::St, 0x0162, MachineType::Ste,
         "[Varko] TOS 1.62 is an STE-only ROM — switching st -> STE.\n"},
        {MachineType::MegaSte, 0x0162, MachineType::Ste, "[Varko] TOS 1.62 is an STE-only ROM — switching megaste"},
        {MachineType::MegaSte, 0x0106, MachineType::Ste, "[Varko] TOS 1.06 is an STE-only ROM — switching megaste"},
        {MachineType::MegaSte, 0x0105, MachineType::Ste,
         "[Varko] TOS 1.05 does not support the Mega STE (cache/SCU/16 MHz) — switching Mega STE -> STE.\n"},
        {MachineType::MegaSte, 0x0206, MachineType::MegaSte, ""},
        {MachineType::Ste, 0x0162, MachineType::Ste, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "version " << std::hex << c.version << " requested " << int(c.requested));
        const std::string rom = romWithVersion(dir, "tos.img", c.version);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Machine::adjustMachineForTos(c.requested, rom), c.result);
        const std::string out = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches only at the start, so a case may give just the beginning
        // of the message. An empty line demands that nothing at all is printed.
        if (*c.line) EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
        else EXPECT_EQ(out, "");
    }
    // With no file to read a version from, the requested model is kept.
    EXPECT_EQ(Machine::adjustMachineForTos(MachineType::MegaSte, dir + "/absent"), MachineType::MegaSte);
    std::system(("rm -rf " + dir).c_str());
}

// Port and device numbers are snapshot bytes.
TEST(MachineAssembly, PortDevicesAreNumberedInTheirTableOrder) {
    EXPECT_EQ(PortDevices::Printer, 0);
    EXPECT_EQ(PortDevices::CartButton, 1);
    // The match is case-sensitive, and an unknown id such as "Prosound" gives 0, the same number
    // as "none".
    const std::pair<const char*, int> kIds[] = {{"none", 0}, {"prosound", 1}, {"multiface", 2}, {"urc", 3}, {"Prosound", 0}};
    for (auto [id, n] : kIds) EXPECT_EQ(int(PortDevices::fromId(id)), n) << id;
}

// A target that holds the image named stays open: the image is not opened again, so it may even
// be gone from the folder. Another image, or one on a target not enabled, is opened.
TEST(MachineMedia, KeepAcsiLeavesATargetHoldingTheImageOpen) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    const std::string dir = testing::TempDir();
    const std::string first = dir + "varko-keep-0.img", second = dir + "varko-keep-1.img";
    for (const std::string& path : {first, second}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string sectors(2 * 512, '\0');
        std::fwrite(sectors.data(), 1, sectors.size(), f);
        std::fclose(f);
    }
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.keepAcsi(0, first));
    // With the file gone, success shows that the open image was kept: the next keepAcsi() passes,
    // while mountAcsi() has to open the file and fails.
    std::remove(first.c_str());
    EXPECT_TRUE(m.keepAcsi(0, first));
    EXPECT_FALSE(m.mountAcsi(0, first));   // a plain mount opens it again
    EXPECT_TRUE(m.keepAcsi(1, second));
    EXPECT_TRUE(m.acsiMounted());
    m.unmountAcsi();
    EXPECT_FALSE(m.acsiMounted());
    // After the unmount no target holds the image any more, so keepAcsi() must open it, and the
    // file was removed above.
    EXPECT_FALSE(m.keepAcsi(0, first));
    testing::internal::GetCapturedStderr();
    std::remove(second.c_str());
}

// Attaching or detaching twice changes nothing the second time; the snapshot's peripheral flags
// and the bus's decoding follow the adapters.
TEST(MachineMedia, AdaptersAttachAndDetachOnce) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
    m.attachUltraSatan();
    // If attachments were counted, one detach would not undo the second attach. The flags must
    // show a single 0x04.
    m.attachUltraSatan();
    EXPECT_TRUE(m.ultraSatanAttached());
    EXPECT_EQ(m.peripheralFlags(), 0x04);
    m.detachUltraSatan();
    m.detachUltraSatan();
    EXPECT_FALSE(m.ultraSatanAttached());
    m.attachNetUsbee(nullptr);
    EXPECT_EQ(m.bus.ne2000, &m.ne2000);
    EXPECT_EQ(m.bus.isp1160, &m.isp1160);
    // 0x0A is 0x02, the bit that the EtherNEC sets alone further down, plus 0x08.
    EXPECT_EQ(m.peripheralFlags(), 0x0A);
    m.detachNetUsbee();
    EXPECT_EQ(m.peripheralFlags(), 0x00);
    EXPECT_EQ(m.bus.ne2000, nullptr);
    m.attachEtherNec(nullptr);
    EXPECT_EQ(m.peripheralFlags(), 0x02);
}
