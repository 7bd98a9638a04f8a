// EmuTOS with a host folder served as drive C: it boots from C:, runs the program in the folder's
// AUTO folder, and that program's file lands in the host folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/Machine.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Boots EmuTOS with the parent as the boot drive's AUTO program and the child (unless empty) as its
// \CHILD.PRG, on a floppy or in a host folder served as C:; `file` then reads a file of that
// drive's root.
void bootParentAndChild(Machine& m, const fs::path& dir, const fs::path& parent, const fs::path& child, bool floppy,
                        std::function<std::string(const char*)>& file) {
    fs::remove_all(dir);
    fs::create_directories(dir / "AUTO");
    ASSERT_TRUE(m.bus.loadTos(kImage.string()));
    const fs::path disk = dir / "a.st";
    if (floppy) {
        emutos_floppy::makeFloppy(disk, parent);
        if (testing::Test::HasFatalFailure()) return;
        if (!child.empty()) {
            ASSERT_EQ(emutos_floppy::quiet("mcopy -i '" + disk.string() + "' '" + child.string() + "' ::CHILD.PRG"), 0);
        }
        ASSERT_TRUE(m.fdc.loadImage(disk.string(), 0));
        file = [disk](const char* name) { return emutos_floppy::floppyFile(disk, name); };
    } else {
        fs::copy_file(parent, dir / "AUTO" / "PARENT.PRG");
        if (!child.empty()) fs::copy_file(child, dir / "CHILD.PRG");
        ASSERT_TRUE(m.gemdosHd.setDirectory(dir.string()));
        file = [dir](const char* name) { return slurp(dir / name); };
    }
    m.cpu.reset();
}

TEST(EmuTosGemdos, AutoProgramOnDriveCWritesIntoTheHostFolder) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-emutos-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "AUTO");
    fs::copy_file(fs::path(VARKO_PROBE_DIR) / "probegemdos.prg", dir / "AUTO" / "PROBE.PRG");

    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.bus.loadTos(kImage.string()));
    ASSERT_TRUE(m.gemdosHd.setDirectory(dir.string()));
    m.cpu.reset();
    for (int f = 0; f < 1000 && !fs::exists(dir / "RESULT.TXT"); ++f) m.runFrame();
    // Let the program close the file.
    for (int f = 0; f < 20; ++f) m.runFrame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.bus.gemdos, &m.gemdosHd);
    // Drives A and B of the floppy controller, and C from the folder.
    EXPECT_EQ(slurp(dir / "RESULT.TXT"), "DRVMAP=00000007\r\n") << log;
    fs::remove_all(dir);
}

// A parent that has given back the memory its stack lies in starts a child, the Pexec call's block
// on that stack: the child's memory then holds the block, and loading the child (which has no
// fast-load flag, so the rest of its memory is cleared) overwrites it. The child runs from the
// host folder as from a floppy. A parent that keeps its stack comes back with the child's exit
// code; where the other comes back to is TOS's affair.
TEST(EmuTosGemdos, ChildStartsWhenTheParentsCallLiesInTheChildsMemory) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    struct Case { const char* parent; bool floppy; const char* parentFile; };
    const Case cases[] = {
        {"pexecparent.prg", false, nullptr},
        {"pexecparent.prg", true, nullptr},
        {"pexeckeeper.prg", false, "CHILD=00000007 SAME=00000001\r\n"},
    };
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parent << (c.floppy ? " on a floppy" : " in the host folder"));
        Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        testing::internal::CaptureStderr();
        std::function<std::string(const char*)> file;
        bootParentAndChild(m, dir, progs / c.parent, progs / "pexecchild.prg", c.floppy, file);
        if (HasFatalFailure()) return;
        const auto done = [&] {
            return file("CHILD.TXT") == "CHILD RAN\r\n" && (!c.parentFile || file("PARENT.TXT") == c.parentFile);
        };
        // The files are the programs' signal; a floppy is read back every 100 frames. EmuTOS
        // reaches the AUTO folder some 600 frames after the reset; 3,000 frames are the watchdog.
        for (int f = 1; f <= 3000; ++f) {
            m.runFrame();
            if ((!c.floppy || f % 100 == 0) && done()) break;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file("CHILD.TXT"), "CHILD RAN\r\n") << log;
        if (c.parentFile) {
            EXPECT_EQ(file("PARENT.TXT"), c.parentFile) << log;
        }
    }
    fs::remove_all(dir);
}

// A parent whose stack, and with it its Pexec block, lies in the memory it gave back, where the
// child's text (1 KB past the parent's text) or bss (24 KB past) is loaded: the child starts with
// its text as in its file and its bss all zero, as TOS itself starts it from a floppy. So too for
// a parent in supervisor mode (after Super), whose supervisor stack lies there; from the host
// folder it comes back with the child's exit code and its supervisor stack at its level (under TOS
// itself it does not come back, its registers kept on that stack).
TEST(EmuTosGemdos, ChildStartsAsItsFileWhenTheParentsCallLiesInItsTextOrBss) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-check-" + std::to_string(::getpid()));
    for (const char* parent : {"pexecnear.prg", "pexecfar.prg", "pexecsupernear.prg", "pexecsuperfar.prg"}) {
        const bool super = std::string(parent).find("super") != std::string::npos;
        for (const bool floppy : {false, true}) {
            SCOPED_TRACE(testing::Message() << parent << (floppy ? " on a floppy" : " in the host folder"));
            Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
            testing::internal::CaptureStderr();
            std::function<std::string(const char*)> file;
            bootParentAndChild(m, dir, progs / parent, progs / "pexeccheck.prg", floppy, file);
            if (HasFatalFailure()) return;
            const bool parentBack = super && !floppy;
            // The programs' files are the signal; a floppy is read back every 100 frames, and
            // 3,000 frames are the watchdog.
            for (int f = 1; f <= 3000; ++f) {
                m.runFrame();
                if ((!floppy || f % 100 == 0) && file("CHILD.TXT").size() >= 28 &&
                    (!parentBack || file("PARENT.TXT").size() >= 30))
                    break;
            }
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(file("CHILD.TXT"), "TEXT=00000000 BSS=00000000\r\n") << log;
            if (parentBack) {
                EXPECT_EQ(file("PARENT.TXT"), "CHILD=00000007 SAME=00000001\r\n") << log;
            }
        }
    }
    fs::remove_all(dir);
}

// A parent that starts 40 children one after the other, its stack in the memory it gave back, in
// user mode and in supervisor mode: every child runs and ends, and after each the supervisor stack
// is back at the level it had before the call.
TEST(EmuTosGemdos, ParentStartsFortyChildrenWithTheSupervisorStackBackAtItsLevelEachTime) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-loop-" + std::to_string(::getpid()));
    for (const char* parent : {"pexecloop.prg", "pexecsuperloop.prg"}) {
        SCOPED_TRACE(parent);
        Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        testing::internal::CaptureStderr();
        std::function<std::string(const char*)> file;
        bootParentAndChild(m, dir, progs / parent, progs / "pexecchild.prg", false, file);
        if (HasFatalFailure()) return;
        // The parent's file is the signal; 6,000 frames are the watchdog.
        for (int f = 0; f < 6000 && file("PARENT.TXT").size() < 30; ++f) m.runFrame();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file("PARENT.TXT"), "CHILD=00000007 SAME=00000028\r\n") << log;
        EXPECT_EQ(file("CHILD.TXT"), "CHILD RAN\r\n") << log;
    }
    fs::remove_all(dir);
}

// Three nested programs from the host folder, each of the two outer ones in supervisor mode with
// its stack in the memory it gave back: the inner call takes room below the room the outer one
// holds, the innermost starts as its file, and each parent comes back with its child's exit code.
// With the outer record overwritten while the innermost runs, the outer parent cannot be returned
// to: it is ended with -1, said on the console, and nothing is loaded for a call nobody made.
TEST(EmuTosGemdos, ThreeNestedParentsInSupervisorModeEachComeBack) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-nest-" + std::to_string(::getpid()));
    for (const bool overwritten : {false, true}) {
        SCOPED_TRACE(overwritten ? "outer record overwritten" : "records kept");
        Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        testing::internal::CaptureStderr();
        std::function<std::string(const char*)> file;
        bootParentAndChild(m, dir, progs / "pexecsupernear.prg", progs / "pexecsupermiddle.prg", false, file);
        if (HasFatalFailure()) return;
        fs::copy_file(progs / "pexeccheck.prg", dir / "GRAND.PRG");
        // The records of calls from the free room that are still held in [low, high), highest first.
        const auto records = [&m](std::size_t low, std::size_t high) {
            std::vector<std::size_t> at;
            const u8 magic[4] = {'V', 'P', 'E', 'X'};
            for (std::size_t a = std::min(high, m.bus.ram.size()) - 4; a >= low; a -= 2)
                if (std::equal(magic, magic + 4, m.bus.ram.begin() + std::ptrdiff_t(a))) at.push_back(a);
            return at;
        };
        bool struck = false;
        // The outer program's file is the signal; 3,000 frames are the watchdog. With the outer
        // record to overwrite, the machine goes on by instructions once the outer call has taken
        // its room, until the middle one has taken its own below it.
        for (int f = 0; f < 3000 && file("PARENT.TXT").size() < 30 && !(struck && file("MIDDLE.TXT").size() >= 30);
             ++f) {
            const std::vector<std::size_t> outer =
                overwritten && !struck ? records(0x800, m.bus.ram.size()) : std::vector<std::size_t>{};
            if (outer.empty()) {
                m.runFrame();
                continue;
            }
            for (int step = 0; step < 2'000'000 && !struck; ++step) {
                m.stepInstruction();
                if (step % 16 == 0 && records(outer.front() - 4096, outer.front()).size() == 1) {
                    m.bus.ram[outer.front()] = 0;
                    struck = true;
                }
            }
        }
        for (int more = 0; struck && more < 100; ++more) m.runFrame();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file("CHILD.TXT"), "TEXT=00000000 BSS=00000000\r\n") << log;
        EXPECT_EQ(file("MIDDLE.TXT"), "CHILD=00000007 SAME=00000001\r\n") << log;
        EXPECT_EQ(log.find("Pexec refused"), std::string::npos) << log;
        if (overwritten) {
            EXPECT_TRUE(struck);
            EXPECT_FALSE(fs::exists(dir / "PARENT.TXT"));
            EXPECT_NE(log.find("[gemdos] Pexec: a program started from the supervisor stack came back, but the "
                               "record of its caller there was overwritten"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(file("PARENT.TXT"), "CHILD=00000008 SAME=00000001\r\n") << log;
        }
    }
    fs::remove_all(dir);
}

// A state saved and loaded while a parent runs in supervisor mode, its stack in the memory it gave
// back: where the supervisor stack stands between calls is not in the snapshot, so its Pexec is
// refused with -39, and the console says that cause and what brings it back.
TEST(EmuTosGemdos, SupervisorModePexecAfterAStateLoadSaysWhyItIsRefused) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-load-" + std::to_string(::getpid()));
    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    std::function<std::string(const char*)> file;
    bootParentAndChild(m, dir, progs / "pexecsupernear.prg", progs / "pexecchild.prg", false, file);
    if (HasFatalFailure()) return;
    // Every GEMDOS call stops at the drive's hook; the parent's Super, from user mode, is the
    // first from RAM. Once the parent is back from it, in supervisor mode, a save and a load.
    constexpr u32 kHook = 0xFA002A;
    m.cpu.setBreakpoint(kHook);
    bool loaded = false;
    for (int f = 0; f < 3000 && file("PARENT.TXT").size() < 30; ++f) {
        m.runFrame();
        if (loaded || !m.cpu.breakpointHit()) continue;
        m.cpu.clearBreakpointHit();
        const auto word = [&m](u32 a) { return u16(m.bus.ram[a] << 8 | m.bus.ram[a + 1]); };
        const u32 ssp = m.cpu.reg(15), usp = m.cpu.usp();
        const u32 callerPc = u32(word(ssp + 2)) << 16 | word(ssp + 4);
        if ((word(ssp) & 0x2000) || callerPc >= 0xFA0000 || word(usp) != 0x20) continue;
        m.cpu.clearBreakpoint(kHook);
        for (int step = 0; step < 100000 && m.cpu.pc() != callerPc; ++step) m.stepInstruction();
        ASSERT_EQ(m.cpu.pc(), callerPc);
        ASSERT_TRUE(m.cpu.sr() & 0x2000);
        std::vector<u8> state;
        m.saveState(state);
        loaded = m.loadState(state.data(), state.size());
        ASSERT_TRUE(loaded);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(file("PARENT.TXT"), "CHILD=FFFFFFD9 SAME=00000001\r\n") << log;
    EXPECT_NE(log.find("[gemdos] Pexec refused: the caller's stack lies in the new program's memory, and where the "
                       "supervisor stack stands between calls is not known yet (a state load forgets it); the next "
                       "GEMDOS call from user mode brings it back"),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

// A parent back in user mode for its Pexec, its call in the memory it gave back and its supervisor
// stack there too, or so low that the room below it would reach the system variables: there is no
// room to start the child from that is safe to write, so the Pexec fails with -39, said on the
// console, without loading the child or writing below $800; the parent comes back as it called.
TEST(EmuTosGemdos, PexecWithNoSafeRoomOnTheSupervisorStackIsRefused) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-pexec-refused-" + std::to_string(::getpid()));
    for (const char* parent : {"pexecdropchild.prg", "pexecdroplow.prg"}) {
        SCOPED_TRACE(parent);
        Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
        // Writes the stub and the host make from the cartridge below $800 (the window reaches
        // from $500 to $7FF).
        int low = 0;
        m.bus.watchBase = 0x500;
        m.bus.writeWatch = [&](u32 a, u8) { low += a < 0x800 && m.cpu.pc() >= 0xFA0000 && m.cpu.pc() < 0xFC0000; };
        testing::internal::CaptureStderr();
        std::function<std::string(const char*)> file;
        bootParentAndChild(m, dir, progs / parent, progs / "pexecchild.prg", false, file);
        if (HasFatalFailure()) return;
        for (int f = 0; f < 3000 && file("PARENT.TXT").size() < 30; ++f) m.runFrame();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file("PARENT.TXT"), "CHILD=FFFFFFD9 SAME=00000001\r\n") << log;
        EXPECT_FALSE(fs::exists(dir / "CHILD.TXT"));
        EXPECT_NE(log.find("[gemdos] Pexec refused"), std::string::npos) << log;
        EXPECT_EQ(low, 0);
    }
    fs::remove_all(dir);
}

// A program that needs no relocation, in a file that ends right after its text (no relocation
// long), or with a relocation long of 0, and one with a long to relocate: each runs from the host
// folder's AUTO folder as from a floppy's.
TEST(EmuTosGemdos, ProgramRunsFromTheHostFolderAsFromAFloppyWhateverItsRelocationTable) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const fs::path progs(VARKO_PROBE_DIR);
    const fs::path dir = fs::temp_directory_path() / ("varko-gemdos-reloc-" + std::to_string(::getpid()));
    const fs::path cut = fs::temp_directory_path() / ("varko-gemdos-noreloc-" + std::to_string(::getpid()) + ".prg");
    {
        std::string bytes = slurp(progs / "pexecchild.prg");
        ASSERT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
        bytes.resize(bytes.size() - 4);
        std::ofstream(cut, std::ios::binary) << bytes;
    }
    struct Case { const char* what; fs::path program; };
    const Case cases[] = {
        {"no relocation long", cut},
        {"relocation long 0", progs / "pexecchild.prg"},
        {"one long to relocate", progs / "pexecfixup.prg"},
    };
    for (const Case& c : cases) {
        for (const bool floppy : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (floppy ? " on a floppy" : " in the host folder"));
            Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
            testing::internal::CaptureStderr();
            std::function<std::string(const char*)> file;
            bootParentAndChild(m, dir, c.program, fs::path(), floppy, file);
            if (HasFatalFailure()) return;
            // The program's file is the signal; a floppy is read back every 100 frames.
            for (int f = 1; f <= 3000; ++f) {
                m.runFrame();
                if ((!floppy || f % 100 == 0) && file("CHILD.TXT") == "CHILD RAN\r\n") break;
            }
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(file("CHILD.TXT"), "CHILD RAN\r\n") << log;
        }
    }
    fs::remove(cut);
    fs::remove_all(dir);
}

// Frename of a file marked read-only, from a program in the AUTO folder: the drive of a host folder
// answers as TOS does on its own floppy, and leaves the file where TOS leaves it.
struct Outcome {
    std::string answer;
    bool oldThere = false, newThere = false;
};

// Boots EmuTOS with the program in the AUTO folder of a floppy or of the host folder, and reads
// back what it recorded and which of the two names the file has.
Outcome run(bool floppy) {
    const fs::path dir = fs::temp_directory_path() / ("varko-ro-rename-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "AUTO");
    const fs::path program = fs::path(VARKO_PROBE_DIR) / "proberename.prg", disk = dir / "a.st";
    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.bus.loadTos(kImage.string()));
    if (floppy) {
        emutos_floppy::makeFloppy(disk, program);
        EXPECT_TRUE(m.fdc.loadImage(disk.string(), 0));
    } else {
        fs::copy_file(program, dir / "AUTO" / "PROBE.PRG");
        EXPECT_TRUE(m.gemdosHd.setDirectory(dir.string()));
    }
    m.cpu.reset();
    const auto file = [&](const char* name) { return floppy ? emutos_floppy::floppyFile(disk, name) : slurp(dir / name); };
    // The result file is the program's signal; a floppy is read back every 100 frames.
    for (int f = 1; f <= 3000; ++f) {
        m.runFrame();
        if ((!floppy || f % 100 == 0) && file("RESULT.TXT").size() == 17) break;
    }
    testing::internal::GetCapturedStderr();
    const std::string made(2, '\0');
    Outcome o{file("RESULT.TXT"), file("RO.TXT") == made, file("NEW.TXT") == made};
    fs::remove_all(dir);
    return o;
}

TEST(EmuTosGemdos, RenameOfAReadOnlyFileAnswersAsOnAFloppy) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const Outcome tos = run(true);
    ASSERT_EQ(tos.answer.substr(0, 7), "RENAME=");
    ASSERT_NE(tos.oldThere, tos.newThere) << tos.answer;
    const Outcome drive = run(false);
    EXPECT_EQ(drive.answer, tos.answer);
    EXPECT_EQ(drive.oldThere, tos.oldThere);
    EXPECT_EQ(drive.newThere, tos.newThere);
}

}  // namespace
