// The host-folder drive on the whole machine: a stand-in TOS boots the cartridge stub and makes
// GEMDOS calls through TRAP #1 against a folder the test builds, and the test reads the answers
// in RAM and the files on the host.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "machine/Machine.h"
#include "tests/FileSizeLimit.h"
#include "tests/storage/FdcRig.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kCalls = 0x20000, kResults = 0x30000, kDone = 0x2FFFC, kPassed = 0x2FFF8;
constexpr u32 kStrings = 0x64000, kBuffers = 0x68000, kChild = 0x40000;
constexpr u32 kHeld = 0x2FFF4, kGo = 0x2FFF0;

u16 word(const Machine& m, u32 a) { return u16(m.bus.ram[a] << 8 | m.bus.ram[a + 1]); }
u32 lng(const Machine& m, u32 a) { return u32(word(m, a)) << 16 | word(m, a + 2); }

// A machine on the stand-in TOS with the folder mounted, and a list of calls to run on it.
struct GemdosRig {
    TempDir dir;
    std::unique_ptr<Machine> m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    std::vector<u8> calls;
    u32 nextString = kStrings;
    int count = 0;

    GemdosRig() {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(m->bus.loadTos(VARKO_GEMDOS_ROM));
        testing::internal::GetCapturedStderr();
    }
    bool mount(const std::string& folder) {
        testing::internal::CaptureStderr();
        const bool ok = m->gemdosHd.setDirectory(folder);
        testing::internal::GetCapturedStderr();
        return ok;
    }
    u32 str(const std::string& s) {
        const u32 a = nextString;
        for (std::size_t i = 0; i <= s.size(); ++i) m->bus.ram[a + i] = i < s.size() ? u8(s[i]) : 0;
        nextString += u32(s.size() + 2) & ~1u;
        return a;
    }
    // One call: the function number, then its arguments as (value, bytes) pairs.
    int call(u16 f, std::initializer_list<std::pair<u32, int>> args) {
        std::vector<u8> block = {u8(f >> 8), u8(f)};
        for (auto [v, n] : args)
            for (int i = n - 1; i >= 0; --i) block.push_back(u8(v >> (8 * i)));
        calls.push_back(u8(block.size() >> 8));
        calls.push_back(u8(block.size()));
        calls.insert(calls.end(), block.begin(), block.end());
        return count++;
    }
    void start() {
        calls.push_back(0), calls.push_back(0);
        std::copy(calls.begin(), calls.end(), m->bus.ram.begin() + kCalls);
        m->cpu.reset();
    }
    bool done() const { return lng(*m, kDone) == 0x600DCA11; }
    // A hold in the list: the machine waits there, between two calls, until `resume`. Where the
    // calls queued after it start.
    std::size_t hold() {
        calls.push_back(0), calls.push_back(1);
        return calls.size();
    }
    // Starts the list and runs it to its first hold (or its end).
    void runToHold() {
        std::vector<u8> list = calls;
        list.push_back(0), list.push_back(0);
        std::copy(list.begin(), list.end(), m->bus.ram.begin() + kCalls);
        m->cpu.reset();
        runOn();
    }
    // The calls queued from `at` on go behind the hold the machine waits at, which lets it go on to
    // the next hold or the end.
    void resume(std::size_t at) {
        std::vector<u8> tail(calls.begin() + std::ptrdiff_t(at), calls.end());
        tail.push_back(0), tail.push_back(0);
        std::copy(tail.begin(), tail.end(), m->bus.ram.begin() + kCalls + at);
        setLong(kHeld, 0);
        setLong(kGo, 1);
        runOn();
    }
    // Forgets the calls queued after `at`; `first` is the index the first of them had.
    void rewind(std::size_t at, int first) {
        calls.resize(at);
        count = first;
    }
    void runOn() {
        for (int frame = 0; frame < 100 && !done() && lng(*m, kHeld) != 1; ++frame) m->runFrame();
        ASSERT_TRUE(done() || lng(*m, kHeld) == 1) << "pc $" << std::hex << m->cpu.pc();
    }
    // This machine, on `from`'s folder, loads a snapshot of `from` waiting at its hold `at`, to go
    // on from there with calls numbered from `branch`, as the program would after the load.
    void restore(const GemdosRig& from, std::size_t at, int branch) {
        std::vector<u8> state;
        from.m->saveState(state);
        ASSERT_TRUE(mount(from.dir.path.string()));
        ASSERT_TRUE(m->loadState(state.data(), state.size()));
        calls.assign(from.calls.begin(), from.calls.begin() + std::ptrdiff_t(at));
        rewind(at, branch);
        nextString = from.nextString;
    }
    void setLong(u32 a, u32 v) {
        for (u32 i = 0; i < 4; ++i) m->bus.ram[a + i] = u8(v >> (24 - 8 * i));
    }
    void run() {
        start();
        for (int frame = 0; frame < 100 && lng(*m, kDone) != 0x600DCA11; ++frame) m->runFrame();
        ASSERT_EQ(lng(*m, kDone), 0x600DCA11u) << "pc $" << std::hex << m->cpu.pc();
    }
    i32 d0(int i) const { return i32(lng(*m, kResults + 20 * u32(i))); }
    std::string dtaName(int i) const { return reinterpret_cast<const char*>(&m->bus.ram[kResults + 20 * u32(i) + 4]); }
    std::string host(const std::string& name) const { return dir.file(name); }
};

std::string fileText(const std::string& p) {
    const std::vector<u8> b = readFile(p);
    return std::string(b.begin(), b.end());
}
}  // namespace

TEST(GemdosStub, SourceAssemblesToTheTableTheDriveMounts) {
    const std::vector<u8> built = readFile(VARKO_GEMDOS_STUB);
    ASSERT_EQ(built.size(), GemdosHd::kStubSize);
    EXPECT_TRUE(std::equal(built.begin(), built.end(), GemdosHd::kCartData));
    const u8* c = GemdosHd::kCartData;
    EXPECT_EQ(u32(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3], 0xABCDEF42u);
    EXPECT_EQ(u32(c[8]) << 24 | c[9] << 16 | c[10] << 8 | c[11], 0x08FA0058u);
    EXPECT_EQ(u16(c[0x2A] << 8 | c[0x2B]), 0x0008);     // the handler starts with the call word
    EXPECT_EQ(c[GemdosHd::kStubSize - 1], 0);
}

TEST(GemdosMapping, FolderLayoutsBecomeDrives) {
    struct Case { std::vector<const char*> dirs, files; u32 bits; int boot; };
    const Case cases[] = {
        {{}, {}, 1u << 2, 2},                              // an empty folder is C:
        {{"C", "E"}, {}, 1u << 2 | 1u << 4, 2},            // one drive per letter, D: left out
        {{"d", "e"}, {}, 1u << 3 | 1u << 4, 0},            // lower case too; no C: boots from A:
        {{"C", "GAMES"}, {}, 1u << 2, 2},                  // any other name: the whole folder is C:
        {{"C"}, {"D"}, 1u << 2, 2},                        // a single-letter file is no drive
    };
    for (const Case& c : cases) {
        GemdosRig r;
        for (const char* d : c.dirs) fs::create_directory(r.host(d));
        for (const char* f : c.files) writeFile(r.host(f), {1});
        ASSERT_TRUE(r.mount(r.dir.path.string() + "/"));
        EXPECT_EQ(r.m->gemdosHd.driveBits(), c.bits);
        EXPECT_EQ(r.m->gemdosHd.bootDrive(), c.boot);
        EXPECT_EQ(r.m->gemdosHd.currentDrive(), c.boot);
        EXPECT_EQ(r.m->bus.gemdos, &r.m->gemdosHd);
        EXPECT_EQ(r.m->peripheralFlags() & 1, 1);
    }
}

TEST(GemdosMapping, RefusesFoldersItCannotOrMustNotServe) {
    GemdosRig r;
    writeFile(r.host(".hidden"), {1});
    EXPECT_FALSE(r.mount(r.dir.path.string()));                   // only dot files
    EXPECT_FALSE(r.mount(r.host("missing")));
    EXPECT_FALSE(r.mount(r.host(".hidden")));                      // a file
    EXPECT_FALSE(r.mount("/"));
    fs::create_directories(r.host("home/user"));
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", r.host("home/user").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.m->gemdosHd.setDirectory(r.host("home")));      // holds the home folder
    EXPECT_FALSE(r.m->gemdosHd.setDirectory(r.host("home/user")));
    const std::string err = testing::internal::GetCapturedStderr();
    if (oldHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_NE(err.find("Folder too broad (root / home)"), std::string::npos) << err;
    EXPECT_FALSE(r.m->gemdosHd.mounted());
    EXPECT_TRUE(r.m->bus.cart.empty());
}

TEST(GemdosBoot, StubHooksTheTrapAndAddsTheDrives) {
    GemdosRig r;
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    r.call(0x19, {});                                              // Dgetdrv: TOS's own
    r.run();
    EXPECT_EQ(lng(*r.m, 0x84), 0xFA002Au);
    const u32 previous = u32(r.m->bus.cart[0x24]) << 24 | r.m->bus.cart[0x25] << 16 | r.m->bus.cart[0x26] << 8 |
                         r.m->bus.cart[0x27];
    EXPECT_GT(previous, 0xFC0000u);
    EXPECT_LT(previous, 0xFD0000u);
    EXPECT_EQ(lng(*r.m, 0x4C2), 1u << 2);
    EXPECT_EQ(r.d0(0), -32);                                       // answered behind the stub
    EXPECT_EQ(lng(*r.m, kPassed), 1u);
}

TEST(GemdosFiles, CreateWriteReadSeekRenameDelete) {
    GemdosRig r;
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 name = r.str("C:\\TEST.TXT"), renamed = r.str("NEW.TXT"), buf = kBuffers, back = kBuffers + 0x100;
    for (int i = 0; i < 10; ++i) r.m->bus.ram[buf + u32(i)] = u8('0' + i);
    const int create = r.call(0x3C, {{name, 4}, {0, 2}});
    const int wr = r.call(0x40, {{64, 2}, {10, 4}, {buf, 4}});
    const int seek0 = r.call(0x42, {{2, 4}, {64, 2}, {0, 2}});
    const int rd = r.call(0x3F, {{64, 2}, {100, 4}, {back, 4}});
    const int seekEnd = r.call(0x42, {{0, 4}, {64, 2}, {2, 2}});
    const int seekPast = r.call(0x42, {{11, 4}, {64, 2}, {0, 2}});
    const int close = r.call(0x3E, {{64, 2}});
    const int ren = r.call(0x56, {{0, 2}, {name, 4}, {renamed, 4}});
    const int open = r.call(0x3D, {{renamed, 4}, {0, 2}});
    const int wrRo = r.call(0x40, {{64, 2}, {1, 4}, {buf, 4}});
    r.call(0x3E, {{64, 2}});
    const int del = r.call(0x41, {{renamed, 4}});
    const int delAgain = r.call(0x41, {{renamed, 4}});
    const int openMissing = r.call(0x3D, {{renamed, 4}, {2, 2}});
    r.run();
    EXPECT_EQ(r.d0(create), 64);
    EXPECT_EQ(r.d0(wr), 10);
    EXPECT_EQ(r.d0(seek0), 2);
    EXPECT_EQ(r.d0(rd), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[back]), 8), "23456789");
    EXPECT_EQ(r.d0(seekEnd), 10);
    EXPECT_EQ(r.d0(seekPast), -64);
    EXPECT_EQ(r.d0(close), 0);
    EXPECT_EQ(r.d0(ren), 0);
    EXPECT_EQ(r.d0(open), 64);
    EXPECT_EQ(r.d0(wrRo), -36);                                    // opened for reading only
    EXPECT_EQ(r.d0(del), 0);
    EXPECT_EQ(r.d0(delAgain), -33);
    EXPECT_EQ(r.d0(openMissing), -33);
    EXPECT_FALSE(fs::exists(r.host("TEST.TXT")));
    EXPECT_FALSE(fs::exists(r.host("NEW.TXT")));
    EXPECT_EQ(lng(*r.m, kPassed), 0u);
}

// An interrupt pending when the stub reaches the call word: the CPU takes it instead of the NOP
// that stands for the served call, and after the RTE fetches the word again. The call is served
// once, so the file holds the bytes of one write.
TEST(GemdosHook, InterruptAtTheCallWordServesTheCallOnce) {
    GemdosRig r;
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 name = r.str("C:\\ONCE.TXT"), buf = kBuffers;
    for (int i = 0; i < 4; ++i) r.m->bus.ram[buf + u32(i)] = u8('a' + i);
    r.call(0x3C, {{name, 4}, {0, 2}});
    const int wr = r.call(0x40, {{64, 2}, {4, 4}, {buf, 4}});
    r.call(0x3E, {{64, 2}});
    // Level 4 (VBL) autovector: count the interrupts in RAM and return.
    constexpr u32 kHandler = 0x50000, kCount = 0x50010;
    const u8 handler[] = {0x52, 0xB9, 0x00, 0x05, 0x00, 0x10, 0x4E, 0x73};   // addq.l #1,kCount; rte
    std::copy(std::begin(handler), std::end(handler), r.m->bus.ram.begin() + kHandler);
    r.m->bus.ram[0x70] = 0, r.m->bus.ram[0x71] = 0x05, r.m->bus.ram[0x72] = 0, r.m->bus.ram[0x73] = 0;
    r.start();
    r.m->cpu.setBreakpoint(0xFA002A);
    int stops = 0;
    for (int frame = 0; frame < 100 && !r.done(); ++frame) {
        r.m->runFrame();
        if (!r.m->cpu.breakpointHit()) continue;
        // The second stop is the write, served already: open the mask to level 3, keeping the
        // flags that carry the drive's verdict to the stub, and raise the VBL line there.
        if (++stops == 2) {
            r.m->cpu.setSr(u16((r.m->cpu.sr() & ~0x0700) | 0x0300));
            r.m->cpu.raiseVbl();
            r.m->cpu.clearBreakpoint(0xFA002A);
        }
        r.m->cpu.clearBreakpointHit();
    }
    ASSERT_TRUE(r.done());
    EXPECT_GE(stops, 2);
    EXPECT_GE(lng(*r.m, kCount), 1u);
    EXPECT_EQ(r.d0(wr), 4);
    EXPECT_EQ(fileText(r.host("ONCE.TXT")), "abcd");
}

TEST(GemdosFiles, SixtyFourOpenFilesAreTheLimit) {
    GemdosRig r;
    writeFile(r.host("a.txt"), {1, 2, 3});
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 name = r.str("A.TXT");
    for (int i = 0; i < 65; ++i) r.call(0x3D, {{name, 4}, {2, 2}});
    r.run();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(r.d0(i), 64 + i);
    EXPECT_EQ(r.d0(64), -35);
}

TEST(GemdosSearch, ListsInHostOrderAsShortNamesAndTheLabel) {
    GemdosRig r;
    for (const char* n : {"readme.txt", "Archive.tar.gz", "VeryLongFileName.Text", ".profile"})
        writeFile(r.host(n), {1});
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int first = r.call(0x4E, {{r.str("*.*"), 4}, {0, 2}});
    r.call(0x4F, {});
    r.call(0x4F, {});
    const int end = r.call(0x4F, {});
    const int label = r.call(0x4E, {{r.str("C:\\*.*"), 4}, {8, 2}});
    const int afterLabel = r.call(0x4F, {});
    const int none = r.call(0x4E, {{r.str("*.DOC"), 4}, {0, 2}});
    const int noFolder = r.call(0x4E, {{r.str("NOPE\\*.*"), 4}, {0, 2}});
    r.run();
    EXPECT_EQ(r.d0(first), 0);
    EXPECT_EQ(r.dtaName(first), "ARCHIVE+.GZ");
    EXPECT_EQ(r.dtaName(first + 1), "VERYLONG.TEX");
    EXPECT_EQ(r.dtaName(first + 2), "README.TXT");
    EXPECT_EQ(r.d0(end), -49);
    EXPECT_EQ(r.d0(label), 0);
    EXPECT_EQ(r.dtaName(label), "EMULATED.002");
    EXPECT_EQ(r.d0(afterLabel), -49);
    EXPECT_EQ(r.d0(none), -33);
    EXPECT_EQ(r.d0(noFolder), -34);
}

TEST(GemdosFolders, DfreeIsCappedByTheTosVersion) {
    struct statvfs vfs;
    TempDir probe;
    ASSERT_EQ(statvfs(probe.path.c_str(), &vfs), 0);
    const u64 totalKb = u64(vfs.f_blocks) * vfs.f_frsize / 1024;
    for (auto [tos, cap] : {std::pair<u16, u64>{0x0104, 262144}, {0x0206, 524288}, {0x0404, 1048576}}) {
        GemdosRig r;
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        r.call(0x36, {{kBuffers, 4}, {3, 2}});
        const int beyond = r.call(0x36, {{0x7FFFF8, 4}, {0, 2}});
        r.m->bus.tosVersion = tos;
        r.run();
        EXPECT_EQ(r.d0(0), 0);
        EXPECT_EQ(lng(*r.m, kBuffers + 4), std::min(totalKb, cap)) << std::hex << tos;
        EXPECT_LE(lng(*r.m, kBuffers), lng(*r.m, kBuffers + 4));
        EXPECT_EQ(lng(*r.m, kBuffers + 8), 512u);
        EXPECT_EQ(lng(*r.m, kBuffers + 12), 2u);
        EXPECT_EQ(r.d0(beyond), -64);
    }
}

TEST(GemdosFolders, CreateChangeAndRemoveFolders) {
    GemdosRig r;
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 sub = r.str("C:\\SUB");
    const int mk = r.call(0x39, {{sub, 4}});
    const int mkAgain = r.call(0x39, {{sub, 4}});
    const int mkDeep = r.call(0x39, {{r.str("NOPE\\X"), 4}});
    const int cd = r.call(0x3B, {{r.str("\\SUB"), 4}});
    const int create = r.call(0x3C, {{r.str("IN.TXT"), 4}, {0, 2}});
    r.call(0x3E, {{64, 2}});
    const int pwd = r.call(0x47, {{kBuffers, 4}, {0, 2}});
    const int rmFull = r.call(0x3A, {{sub, 4}});
    const int attr = r.call(0x43, {{sub, 4}, {0, 2}, {0, 2}});
    r.run();
    EXPECT_EQ(r.d0(mk), 0);
    EXPECT_EQ(r.d0(mkAgain), -36);
    EXPECT_EQ(r.d0(mkDeep), -34);
    EXPECT_EQ(r.d0(cd), 0);
    EXPECT_EQ(r.d0(create), 64);
    EXPECT_TRUE(fs::exists(r.host("SUB/IN.TXT")));
    EXPECT_EQ(r.d0(pwd), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), "\\SUB");
    EXPECT_EQ(r.d0(rmFull), -36);
    EXPECT_EQ(r.d0(attr), 0x10);
}

TEST(GemdosPexec, LoadsRelocatesAndRunsAProgram) {
    GemdosRig r;
    const std::vector<u8> prog = readFile(VARKO_GEMDOS_PROG);
    writeFile(r.host("PROG.PRG"), prog);
    std::vector<u8> stub(prog.begin(), prog.begin() + 29);
    writeFile(r.host("SHORT.PRG"), stub);
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 empty = r.str("");
    const int load = r.call(0x4B, {{3, 2}, {r.str("PROG.PRG"), 4}, {empty, 4}, {empty, 4}});
    const int go = r.call(0x4B, {{0, 2}, {r.str("C:\\PROG.PRG"), 4}, {empty, 4}, {empty, 4}});
    const int bad = r.call(0x4B, {{0, 2}, {r.str("SHORT.PRG"), 4}, {empty, 4}, {empty, 4}});
    const int missing = r.call(0x4B, {{0, 2}, {r.str("NONE.PRG"), 4}, {empty, 4}, {empty, 4}});
    r.run();
    EXPECT_EQ(u32(r.d0(load)), kChild);
    EXPECT_EQ(lng(*r.m, kChild + 8), kChild + 256);                // text base
    EXPECT_EQ(lng(*r.m, kChild + 28), 16u);                        // bss length
    const u32 namePtr = lng(*r.m, kChild + 256 + 4), dataPtr = lng(*r.m, kChild + 256 + 8);  // relocated
    EXPECT_GT(namePtr, kChild + 256);
    EXPECT_LT(namePtr, kChild + 256 + 0x100);
    EXPECT_GT(dataPtr, namePtr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[namePtr])), "OUT.DAT");
    EXPECT_EQ(r.d0(go), 0);
    EXPECT_EQ(fileText(r.host("OUT.DAT")), "written by a relocated program\r\n");
    EXPECT_EQ(r.d0(bad), -66);
    EXPECT_EQ(r.d0(missing), -33);
}

// How a program file may end: right after its text, or after its symbols, with no relocation long
// (the program is loaded as it stands, its symbols never taken for a relocation table); with a
// stray part of a long, or with its text cut short, it is no program.
TEST(GemdosPexec, FileEndingRightAfterItsSegmentsLoadsWithoutRelocation) {
    // Text: the long 0, then the long 4; a symbol table (14 bytes) whose first long, read as a
    // relocation table, would relocate the long at offset 4.
    const std::vector<u8> text = {0, 0, 0, 0, 0, 0, 0, 4};
    const std::vector<u8> symbols = {0, 0, 0, 4, 'S', 'Y', 'M', 0, 0, 0, 0, 0, 0, 0};
    struct Case { const char* what; u32 symbolLength; std::size_t cut; std::vector<u8> tail; int d0; };
    const Case cases[] = {
        {"text only", 0, 0, {}, int(kChild)},
        {"text and symbols", 14, 0, symbols, int(kChild)},
        {"two bytes of a long", 0, 0, {0, 0}, -66},
        {"text cut short", 0, 2, {}, -66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GemdosRig r;
        std::vector<u8> prog = {0x60, 0x1A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(c.symbolLength), 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0};
        prog.insert(prog.end(), text.begin(), text.end() - std::ptrdiff_t(c.cut));
        prog.insert(prog.end(), c.tail.begin(), c.tail.end());
        writeFile(r.host("PROG.PRG"), prog);
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        const u32 empty = r.str("");
        const int load = r.call(0x4B, {{3, 2}, {r.str("PROG.PRG"), 4}, {empty, 4}, {empty, 4}});
        r.run();
        EXPECT_EQ(r.d0(load), c.d0);
        if (c.d0 > 0) {
            EXPECT_EQ(lng(*r.m, kChild + 256), 0u);
            EXPECT_EQ(lng(*r.m, kChild + 260), 4u);
        }
    }
}

TEST(GemdosSandbox, HostilePathsStayInsideTheFolder) {
    GemdosRig r;
    const fs::path deep = r.dir.path / "gem";
    fs::create_directories(deep / "SUB");
    writeFile((deep / "SUB" / "FILE.TXT").string(), {1});
    fs::create_directories(r.dir.path / "gem2");
    writeFile(r.host("X"), {1});
    writeFile(r.host("gem2/secret"), {1});
    fs::create_directory_symlink(r.dir.path / "gem2", deep / "OUT");         // to a sibling folder
    fs::create_symlink(r.dir.path / "gem2" / "new.txt", deep / "DANGLE");    // target not there yet
    fs::create_directory_symlink(deep / "SUB", deep / "INSIDE");
    ASSERT_TRUE(r.mount(deep.string()));
    GemdosHd& g = r.m->gemdosHd;
    const std::string root = fs::canonical(deep).string();
    // Inside means where the kernel resolves the result, not what the string begins with.
    auto inside = [&root](const std::string& host) {
        const std::string k = fs::weakly_canonical(host).string();
        return k == root || k.rfind(root + "/", 0) == 0;
    };
    for (const char* p : {"..\\X", "..\\..\\..\\..\\etc\\passwd", "../../etc/passwd", "C:/../../etc/passwd",
                          "..\\../..\\etc/passwd", "\\..\\..\\X", "C:\\..\\X", "..", "..\\*.*", "SUB\\\\..\\..\\X",
                          "SUB\\NOPE\\..\\..\\..\\X"}) {
        std::string host;
        testing::internal::CaptureStderr();
        const bool ok = g.resolvedPath(2, p, host);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(!ok || inside(host)) << p << " -> " << host;
    }
    std::string host;
    EXPECT_TRUE(g.resolvedPath(2, "sub\\file.txt", host));
    EXPECT_EQ(host, root + "/SUB/FILE.TXT");
    EXPECT_TRUE(g.resolvedPath(2, "C:\\", host));
    EXPECT_EQ(host, root);
    EXPECT_TRUE(g.resolvedPath(2, "INSIDE\\FILE.TXT", host));
    EXPECT_EQ(host, root + "/SUB/FILE.TXT");
    // A name ends at its first NUL: "..\0X" is "..", which stays at the root.
    EXPECT_TRUE(g.resolvedPath(2, std::string("SUB\\..\\..\0\\X", 12), host));
    EXPECT_EQ(host, root);
    for (const char* p : {"OUT\\SECRET", "DANGLE", "OUT\\NEW.TXT"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(g.resolvedPath(2, p, host)) << p << " -> " << host;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("REFUSED"), std::string::npos) << p;
    }

    // Through TRAP #1: a create through the dangling link and a delete through the outside link
    // are refused, and nothing outside the folder changes.
    testing::internal::CaptureStderr();
    const int create = r.call(0x3C, {{r.str("DANGLE"), 4}, {0, 2}});
    const int del = r.call(0x41, {{r.str("OUT\\SECRET"), 4}});
    r.run();
    testing::internal::GetCapturedStderr();
    EXPECT_LT(r.d0(create), 0);
    EXPECT_LT(r.d0(del), 0);
    EXPECT_FALSE(fs::exists(r.host("gem2/new.txt")));
    EXPECT_TRUE(fs::exists(r.host("gem2/secret")));
}

TEST(GemdosSandbox, WildcardsAndShortNames) {
    struct Case { const char* pattern; const char* name; bool match; };
    const Case cases[] = {
        {"*.*", "readme", true}, {"*.*", "prog.prg", true}, {"*", "readme", true}, {"*", "a.b", false},
        {"*.PRG", "Prog.prg", true}, {"A?C", "abc", true}, {"???", "ab", false}, {"*.*", ".profile", false},
        {"README", "readme.txt", false}, {"README.TXT", "readme.txtold", false}, {"NAME.*", "name", true},
    };
    for (const Case& c : cases) EXPECT_EQ(GemdosHd::fsfirst_match(c.pattern, c.name, false), c.match) << c.pattern << " " << c.name;

    GemdosRig r;
    for (const char* n : {"longfilename.txt", "readme.markdown", "Data", "a.b.txt"}) writeFile(r.host(n), {1});
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const std::string root = fs::canonical(r.dir.path).string();
    for (auto [guest, hostName] : {std::pair<const char*, const char*>{"LONGFILE.TXT", "longfilename.txt"},
                                   {"README.MAR", "readme.markdown"}, {"DATA", "Data"}, {"A+B.TXT", "a.b.txt"}}) {
        std::string host;
        EXPECT_TRUE(r.m->gemdosHd.resolvedPath(2, guest, host));
        EXPECT_EQ(host, root + "/" + hostName) << guest;
    }
}

// Calls on a link act on the link: a delete or a rename takes the link itself and leaves the file
// it leads to, a Ddelete of a link to an empty folder removes the link and keeps the folder, and
// opening still follows the link. A link that leads out of the drive stays out of reach.
TEST(GemdosSandbox, CallsOnALinkActOnTheLink) {
    GemdosRig r;
    const fs::path drive = r.dir.path / "gem";
    fs::create_directories(drive / "versions");
    fs::create_directories(drive / "box");
    fs::create_directories(drive / "full");
    fs::create_directories(r.dir.path / "outside");
    writeFile((drive / "versions" / "v3.txt").string(), {'t', 'h', 'r', 'e', 'e'});
    writeFile((drive / "full" / "kept.txt").string(), {1});
    writeFile(r.host("outside/secret.txt"), {2});
    fs::create_symlink("versions/v3.txt", drive / "current.txt");
    fs::create_directory_symlink("box", drive / "boxlink");
    fs::create_directory_symlink(drive / "full", drive / "fulllink");
    fs::create_symlink("../outside/secret.txt", drive / "out.txt");
    writeFile((drive / "versions" / "v1.txt").string(), {1});
    fs::permissions(drive / "versions" / "v1.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("versions/v1.txt", drive / "first.txt");
    ASSERT_TRUE(r.mount(drive.string()));
    const int open = r.call(0x3D, {{r.str("C:\\CURRENT.TXT"), 4}, {0, 2}});
    const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    r.call(0x3E, {{64, 2}});
    const int ren = r.call(0x56, {{0, 2}, {r.str("C:\\CURRENT.TXT"), 4}, {r.str("C:\\LATEST.TXT"), 4}});
    const int del = r.call(0x41, {{r.str("C:\\LATEST.TXT"), 4}});
    const int rmFull = r.call(0x3A, {{r.str("C:\\FULLLINK"), 4}});
    const int rmBox = r.call(0x3A, {{r.str("C:\\BOXLINK"), 4}});
    const int openOut = r.call(0x3D, {{r.str("C:\\OUT.TXT"), 4}, {0, 2}});
    const int delOut = r.call(0x41, {{r.str("C:\\OUT.TXT"), 4}});
    const int delLocked = r.call(0x41, {{r.str("C:\\FIRST.TXT"), 4}});
    testing::internal::CaptureStderr();
    r.run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.d0(open), 64);
    ASSERT_EQ(r.d0(rd), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), 5), "three");
    EXPECT_EQ(r.d0(ren), 0);
    EXPECT_EQ(r.d0(del), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(drive / "current.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(drive / "LATEST.TXT")));
    EXPECT_EQ(fileText((drive / "versions" / "v3.txt").string()), "three");
    EXPECT_EQ(r.d0(rmFull), -36);
    EXPECT_TRUE(fs::is_symlink(drive / "fulllink"));
    EXPECT_EQ(r.d0(rmBox), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(drive / "boxlink")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(drive / "box")));
    EXPECT_LT(r.d0(openOut), 0);
    EXPECT_LT(r.d0(delOut), 0);
    EXPECT_TRUE(fs::is_symlink(drive / "out.txt"));
    EXPECT_TRUE(fs::exists(r.host("outside/secret.txt")));
    EXPECT_EQ(r.d0(delLocked), -36);                               // shown as the read-only file
    EXPECT_TRUE(fs::is_symlink(drive / "first.txt"));
}

// A drive's root is the user's folder: Ddelete never removes it, however the path names it.
TEST(GemdosFolders, DdeleteNeverRemovesTheRoot) {
    for (const char* spelling : {"C:\\", "C:", "\\", "C:\\.", ".", "..", "C:\\..\\."}) {
        GemdosRig r;
        const fs::path drive = r.dir.path / "empty";
        fs::create_directory(drive);
        ASSERT_TRUE(r.mount(drive.string()));
        r.call(0x3A, {{r.str(spelling), 4}});
        r.run();
        EXPECT_EQ(r.d0(0), -36) << spelling;
        EXPECT_TRUE(fs::is_directory(drive)) << spelling;
    }
}

namespace {
// Swaps two host entries in one step, as another process may; false where the host cannot.
bool exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    return false;
#endif
}
}  // namespace

// Another process swaps a folder of the drive for a link that leads out of it, and back, while
// the ST creates, opens and deletes files in that folder: nothing outside the drive is made,
// written or deleted.
TEST(GemdosSandbox, FolderSwappedForALinkNeverLeadsOut) {
    TempDir dir;
    const fs::path drive = dir.path / "gem", outside = dir.path / "outside";
    fs::create_directories(drive / "FLIP");
    fs::create_directories(outside);
    writeFile((outside / "KEY").string(), {'k', 'e', 'y'});
    fs::create_directory_symlink("../outside", drive / ".alt");
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.gemdosHd.setDirectory(drive.string()));
    // One call as the stub hands it over: the caller's frame, the function number, its arguments.
    auto call = [&m](u16 f, std::initializer_list<std::pair<u32, int>> args) {
        std::vector<u8> frame = {0x27, 0x00, 0, 0, 0, 0, u8(f >> 8), u8(f)};
        for (auto [v, n] : args)
            for (int i = n - 1; i >= 0; --i) frame.push_back(u8(v >> (8 * i)));
        std::copy(frame.begin(), frame.end(), m.bus.ram.begin() + 0x10000);
        m.cpu.setSr(0x2700);
        m.cpu.setReg(15, 0x10000);
        m.gemdosHd.handleOpcode(0x0008);
        return i32(m.cpu.reg(0));
    };
    auto name = [&m](u32 at, const std::string& s) {
        for (std::size_t i = 0; i <= s.size(); ++i) m.bus.ram[at + i] = i < s.size() ? u8(s[i]) : 0;
        return at;
    };
    const std::string flip = (drive / "FLIP").string(), alt = (drive / ".alt").string();
    if (!exchange(flip, alt) || !exchange(flip, alt)) {
        testing::internal::GetCapturedStderr();
        GTEST_SKIP() << "the file system cannot exchange two entries";
    }
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        for (long i = 0; i < 50'000'000 && !done; ++i) {
            exchange(flip, alt);
            ++swaps;
        }
    });
    while (swaps == 0) std::this_thread::yield();
    const u32 key = name(0x20000, "C:\\FLIP\\KEY"), buf = name(0x21000, "st");
    char fresh[32];
    for (int round = 0; round < 2000; ++round) {
        std::snprintf(fresh, sizeof fresh, "C:\\FLIP\\N%d", round);
        if (call(0x3C, {{name(0x20100, fresh), 4}, {0, 2}}) == 64) call(0x3E, {{64, 2}});
        if (call(0x3C, {{key, 4}, {0, 2}}) == 64) call(0x3E, {{64, 2}});
        if (call(0x3D, {{key, 4}, {2, 2}}) == 64) {
            call(0x40, {{64, 2}, {2, 4}, {buf, 4}});
            call(0x3E, {{64, 2}});
        }
        call(0x41, {{key, 4}});
    }
    done = true;
    swapper.join();
    testing::internal::GetCapturedStderr();
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(outside)) there.push_back(e.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{"KEY"});
    EXPECT_EQ(fileText((outside / "KEY").string()), "key");
}

namespace {
// Fsfirst *.* and Fsnext past the last of `entries` names; the index of the first call.
int queueListing(GemdosRig& r, int entries) {
    const int first = r.call(0x4E, {{r.str("*.*"), 4}, {0, 2}});
    for (int i = 0; i < entries; ++i) r.call(0x4F, {});
    return first;
}
std::vector<std::string> listing(const GemdosRig& r, int first, int entries) {
    std::vector<std::string> names;
    for (int i = first; i < first + entries; ++i) {
        EXPECT_EQ(r.d0(i), 0) << i;
        names.push_back(r.dtaName(i));
    }
    EXPECT_EQ(r.d0(first + entries), -49);
    return names;
}
}  // namespace

// Host names that shorten to the same 8.3 name each get one of their own: the name a host file
// already has stays with it, the others become NAME~N in byte order, stepping around names that
// real files hold. The names follow from the folder's contents alone.
TEST(GemdosNames, CollidingHostNamesGetDistinctStableShortNames) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"longfilename1.txt", "one"}, {"longfilename2.txt", "two"}, {"LONGFI~1.TXT", "real"},
        {"readme.txt", "lower"},      {"README.TXT", "upper"},
    };
    // In the byte order of the host names.
    const std::vector<std::pair<std::string, std::string>> named = {
        {"LONGFI~1.TXT", "real"}, {"README.TXT", "upper"},  {"LONGFILE.TXT", "one"},
        {"LONGFI~2.TXT", "two"},  {"README~1.TXT", "lower"},
    };
    GemdosRig first;
    for (const auto& [name, text] : files) writeFile(first.host(name), std::vector<u8>(text.begin(), text.end()));
    ASSERT_TRUE(first.mount(first.dir.path.string()));
    const int once = queueListing(first, 5), twice = queueListing(first, 5);
    first.run();
    std::vector<std::string> expected;
    for (const auto& [dos, text] : named) expected.push_back(dos);
    EXPECT_EQ(listing(first, once, 5), expected);
    EXPECT_EQ(listing(first, twice, 5), expected);

    // The drive mounted again on a new machine: each name opens its own file, a name without
    // wildcards finds one file, and creating a file's short name rewrites that file only.
    GemdosRig again;
    ASSERT_TRUE(again.mount(first.dir.path.string()));
    std::vector<int> reads;
    for (std::size_t i = 0; i < named.size(); ++i) {
        again.call(0x3D, {{again.str(named[i].first), 4}, {0, 2}});
        reads.push_back(again.call(0x3F, {{64, 2}, {16, 4}, {kBuffers + 0x20 * u32(i), 4}}));
        again.call(0x3E, {{64, 2}});
    }
    const int exact = again.call(0x4E, {{again.str("README.TXT"), 4}, {0, 2}});
    const int exactEnd = again.call(0x4F, {});
    const u32 text = again.str("new");
    const int create = again.call(0x3C, {{again.str("C:\\LONGFI~2.TXT"), 4}, {0, 2}});
    again.call(0x40, {{64, 2}, {3, 4}, {text, 4}});
    again.call(0x3E, {{64, 2}});
    again.run();
    for (std::size_t i = 0; i < named.size(); ++i) {
        ASSERT_EQ(again.d0(reads[i]), i32(named[i].second.size())) << named[i].first;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&again.m->bus.ram[kBuffers + 0x20 * u32(i)]),
                              named[i].second.size()),
                  named[i].second)
            << named[i].first;
    }
    EXPECT_EQ(again.d0(exact), 0);
    EXPECT_EQ(again.dtaName(exact), "README.TXT");
    EXPECT_EQ(again.d0(exactEnd), -49);
    EXPECT_EQ(again.d0(create), 64);
    EXPECT_EQ(fileText(first.host("longfilename2.txt")), "new");
    EXPECT_EQ(fileText(first.host("longfilename1.txt")), "one");
    EXPECT_EQ(std::distance(fs::directory_iterator(first.dir.path), fs::directory_iterator{}), 5);

    // The same files made in the other order, with an unrelated file and a later colliding one:
    // nothing is renumbered, the newcomer takes the next free number.
    GemdosRig other;
    for (auto f = files.rbegin(); f != files.rend(); ++f)
        writeFile(other.host(f->first), std::vector<u8>(f->second.begin(), f->second.end()));
    writeFile(other.host("unrelated.doc"), {1});
    writeFile(other.host("longfilename9.txt"), {1});
    ASSERT_TRUE(other.mount(other.dir.path.string()));
    const int third = queueListing(other, 7);
    other.run();
    expected.insert(expected.begin() + 4, "LONGFI~3.TXT");
    expected.push_back("UNRELATE.DOC");
    EXPECT_EQ(listing(other, third, 7), expected);
}

// Every name a listing shows is found by a pattern that names it, shortened names included, and
// a pattern finds nothing it does not name.
TEST(GemdosSearch, PatternsMatchTheNamesTheListingShows) {
    GemdosRig r;
    for (const char* n : {"LongFileName1.txt", "LongFileName2.txt", "data.jpeg"}) writeFile(r.host(n), {1});
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    struct Case { const char* pattern; std::vector<std::string> names; };
    const std::vector<Case> cases = {
        {"C:\\*.*", {"LONGFILE.TXT", "LONGFI~1.TXT", "DATA.JPE"}},
        {"C:\\LONGFI~1.*", {"LONGFI~1.TXT"}},
        {"C:\\LONGFI~?.TXT", {"LONGFI~1.TXT"}},
        {"C:\\LONGFILE.*", {"LONGFILE.TXT"}},
        {"C:\\LONG*.TXT", {"LONGFILE.TXT", "LONGFI~1.TXT"}},
        {"C:\\*.JPE", {"DATA.JPE"}},
        {"C:\\*.JPEG", {}},
        {"C:\\LONGFILENAME*.*", {}},
        {"C:\\LONGFI~2.*", {}},
    };
    std::vector<int> firsts;
    for (const Case& c : cases) {
        firsts.push_back(r.call(0x4E, {{r.str(c.pattern), 4}, {0, 2}}));
        for (std::size_t i = 0; i < c.names.size(); ++i) r.call(0x4F, {});
    }
    r.run();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        if (c.names.empty()) {
            EXPECT_EQ(r.d0(firsts[k]), -33) << c.pattern;
            continue;
        }
        std::vector<std::string> got;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(r.d0(firsts[k] + int(i)), 0) << c.pattern;
            got.push_back(r.dtaName(firsts[k] + int(i)));
        }
        EXPECT_EQ(got, c.names) << c.pattern;
        EXPECT_EQ(r.d0(firsts[k] + int(c.names.size())), -49) << c.pattern;
    }
}

// A listing shows only what the drive lets a program open: no link that leads out of the
// folder, no FIFO; a link to a file inside it is shown as that file.
TEST(GemdosSearch, ListsOnlyWhatTheDriveOpens) {
    GemdosRig r;
    const fs::path drive = r.dir.path / "gem";
    fs::create_directories(drive);
    fs::create_directories(r.dir.path / "outside");
    writeFile(r.host("outside/secret.txt"), std::vector<u8>(1000, 1));
    writeFile((drive / "real.txt").string(), std::vector<u8>(7, 1));
    fs::create_symlink(r.dir.path / "outside" / "secret.txt", drive / "link.txt");
    fs::create_directory_symlink(r.dir.path / "outside", drive / "outdir");
    fs::create_symlink(drive / "real.txt", drive / "alias.txt");
    ASSERT_EQ(mkfifo((drive / "pipe.txt").c_str(), 0644), 0);
    ASSERT_TRUE(r.mount(drive.string()));
    const int first = r.call(0x4E, {{r.str("*.*"), 4}, {0x10, 2}});
    r.call(0x4F, {});
    const int end = r.call(0x4F, {});
    const int exact = r.call(0x4E, {{r.str("LINK.TXT"), 4}, {0, 2}});
    testing::internal::CaptureStderr();
    r.run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.d0(first), 0);
    EXPECT_EQ(r.dtaName(first), "ALIAS.TXT");
    EXPECT_EQ(r.d0(first + 1), 0);
    EXPECT_EQ(r.dtaName(first + 1), "REAL.TXT");
    EXPECT_EQ(r.d0(end), -49);
    EXPECT_LT(r.d0(exact), 0);
}

namespace {
// Runs body in a child process that an alarm ends after `seconds`; the values it returns, or
// nothing when it did not finish.
std::optional<std::vector<i32>> runBounded(const std::function<std::vector<i32>()>& body, unsigned seconds) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::vector<i32> out = body();
        const ssize_t n = write(fds[1], out.data(), out.size() * sizeof(i32));
        _exit(n == ssize_t(out.size() * sizeof(i32)) ? 0 : 1);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<i32> out(64);
    const ssize_t n = read(fds[0], out.data(), out.size() * sizeof(i32));
    close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n < 0) return std::nullopt;
    out.resize(std::size_t(n) / sizeof(i32));
    return out;
}
}  // namespace

// A FIFO in the folder is refused as a missing file by every call that would open it, at once:
// none of them may wait for the FIFO's other end and stop the machine.
TEST(GemdosFiles, FifoInTheFolderIsRefusedWithoutWaiting) {
    TempDir dir;
    for (const char* n : {"FIFO.PRG", "PIPE.DAT"}) ASSERT_EQ(mkfifo(dir.file(n).c_str(), 0644), 0);
    const auto results = runBounded(
        [&dir] {
            GemdosRig r;
            r.mount(dir.path.string());
            const u32 empty = r.str(""), pipe = r.str("C:\\PIPE.DAT");
            for (int i = 0; i < 0x1000; ++i) r.m->bus.ram[kBuffers + u32(i)] = u8(i);
            r.call(0x4B, {{0, 2}, {r.str("C:\\FIFO.PRG"), 4}, {empty, 4}, {empty, 4}});
            r.call(0x3D, {{pipe, 4}, {2, 2}});
            r.call(0x3D, {{pipe, 4}, {0, 2}});
            r.call(0x3C, {{pipe, 4}, {0, 2}});
            // Should an open get through, the writes fill the FIFO and wait for a reader.
            for (int i = 0; i < 4; ++i) r.call(0x40, {{64, 2}, {0x10000, 4}, {kBuffers, 4}});
            r.run();
            std::vector<i32> d0;
            for (int i = 0; i < 8; ++i) d0.push_back(r.d0(i));
            return d0;
        },
        30);
    ASSERT_TRUE(results) << "the machine stopped on the FIFO";
    ASSERT_EQ(results->size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*results)[std::size_t(i)], -33) << i;
    EXPECT_TRUE(fs::is_fifo(dir.file("PIPE.DAT")));
}

namespace {
// A folder with no room left: a small tmpfs filled to the brim where the test may mount one,
// else a limit on the size of the files this process writes.
struct FullFolder {
    TempDir dir;
    fs::path path = dir.path / "full";
    bool mounted = false;
    std::unique_ptr<FileSizeLimit> limit;

    FullFolder() {
        fs::create_directory(path);
        mounted = mount("varko-full", path.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) return;
        std::FILE* f = std::fopen((path / "filler").c_str(), "wb");
        const std::vector<char> block(4096, 'x');
        while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
        if (f) std::fclose(f);
    }
    // Called just before the writes, so that only they meet the limit.
    void arm() {
        if (!mounted) limit = std::make_unique<FileSizeLimit>(1536);
    }
    ~FullFolder() {
        limit.reset();
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};
}  // namespace

// Writes the host cannot take are not reported as done: Fwrite returns the bytes the file got,
// or an error once it gets none, and the file holds exactly what Fwrite reported.
TEST(GemdosFiles, FullDiskWritesReportWhatTheFileHolds) {
    FullFolder full;
    GemdosRig r;
    ASSERT_TRUE(r.mount(full.path.string()));
    const u32 name = r.str("C:\\OUT.DAT");
    r.call(0x3C, {{name, 4}, {0, 2}});
    for (int i = 0; i < 3; ++i) r.call(0x40, {{64, 2}, {1024, 4}, {kBuffers, 4}});
    const int close = r.call(0x3E, {{64, 2}});
    full.arm();
    r.run();
    full.limit.reset();
    EXPECT_EQ(r.d0(0), 64);
    i64 reported = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_LE(r.d0(i), 1024);
        if (r.d0(i) > 0) reported += r.d0(i);
    }
    EXPECT_LT(r.d0(3), 0);                                         // nothing more fits
    EXPECT_LT(reported, 3072);
    EXPECT_EQ(r.d0(close), 0);
    EXPECT_EQ(i64(fs::file_size(full.path / "OUT.DAT")), reported);
}

// A folder's names are kept between lookups, yet a file the host adds or removes is seen at the
// next call, even when the folder's modification time does not move.
TEST(GemdosNames, HostChangesReachTheNextLookup) {
    GemdosRig r;
    writeFile(r.host("old.txt"), {1});
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, r.dir.path.c_str(), past, 0), 0);
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    // A folder the host changed moments ago is listed afresh at each lookup; this one has been
    // still for a while, so its first listing is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    auto stage = [&r](const char* fresh) {
        r.calls.clear();
        r.count = 0;
        r.nextString = kStrings;
        std::fill_n(r.m->bus.ram.begin() + kDone, 4, 0);
        r.call(0x3D, {{r.str(fresh), 4}, {0, 2}});
        r.call(0x3E, {{64, 2}});
        r.call(0x4E, {{r.str("LONG*.TXT"), 4}, {0, 2}});
        r.run();
    };
    stage("LONGFILE.TXT");
    EXPECT_EQ(r.d0(0), -33);
    EXPECT_EQ(r.d0(2), -33);
    // The host adds a file, and the folder's time is put back as if in the same tick.
    writeFile(r.host("LongFileName.txt"), {2});
    ASSERT_EQ(utimensat(AT_FDCWD, r.dir.path.c_str(), past, 0), 0);
    stage("LONGFILE.TXT");
    EXPECT_EQ(r.d0(0), 64);
    EXPECT_EQ(r.d0(2), 0);
    EXPECT_EQ(r.dtaName(2), "LONGFILE.TXT");
    fs::remove(r.host("LongFileName.txt"));
    ASSERT_EQ(utimensat(AT_FDCWD, r.dir.path.c_str(), past, 0), 0);
    stage("LONGFILE.TXT");
    EXPECT_EQ(r.d0(0), -33);
    EXPECT_EQ(r.d0(2), -33);
}

namespace {
// Empties the rig's list of calls, so that the same machine runs another list after the host
// has changed the folder.
void nextList(GemdosRig& r) {
    r.calls.clear();
    r.count = 0;
    r.nextString = kStrings;
    std::fill_n(r.m->bus.ram.begin() + kDone, 4, 0);
}
void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<u8>(text.begin(), text.end()));
}
}  // namespace

// A short name the ST has seen stays with its host file: saving the way editors do (rename to
// .BAK, or delete, then create the name again) makes a new host file and leaves the file that
// held the ~N name as it was, under the same name.
TEST(GemdosNames, SavingOverAShortNameNeverWritesAnotherFile) {
    struct Case { const char* older; const char* newer; const char* seen; const char* other; bool viaRename; };
    const Case cases[] = {
        {"report_2024.txt", "report_2025.txt", "REPORT_2.TXT", "REPORT~1.TXT", true},
        {"memo_2024.txt", "memo_2025.txt", "MEMO_202.TXT", "MEMO_2~1.TXT", false},
    };
    for (const Case& c : cases) {
        GemdosRig r;
        writeText(r.host(c.older), "older");
        writeText(r.host(c.newer), "newer");
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        const int before = queueListing(r, 2);
        const u32 seen = r.str(c.seen), text = r.str("saved");
        const std::string bak = std::string(c.seen).substr(0, std::string(c.seen).find('.')) + ".BAK";
        const int away = c.viaRename ? r.call(0x56, {{0, 2}, {seen, 4}, {r.str(bak), 4}}) : r.call(0x41, {{seen, 4}});
        const int create = r.call(0x3C, {{seen, 4}, {0, 2}});
        const int wr = r.call(0x40, {{64, 2}, {5, 4}, {text, 4}});
        r.call(0x3E, {{64, 2}});
        r.call(0x3D, {{r.str(c.other), 4}, {0, 2}});
        const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
        r.call(0x3E, {{64, 2}});
        const int after = queueListing(r, c.viaRename ? 3 : 2);
        r.run();
        EXPECT_EQ(listing(r, before, 2), (std::vector<std::string>{c.seen, c.other}));
        EXPECT_EQ(r.d0(away), 0);
        EXPECT_EQ(r.d0(create), 64);
        EXPECT_EQ(r.d0(wr), 5);
        EXPECT_EQ(fileText(r.host(c.newer)), "newer") << c.newer;
        EXPECT_EQ(fileText(r.host(c.seen)), "saved");
        if (c.viaRename) EXPECT_EQ(fileText(r.host(bak)), "older");
        else EXPECT_FALSE(fs::exists(r.host(c.older)));
        ASSERT_EQ(r.d0(rd), 5);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), 5), "newer");
        std::vector<std::string> names = listing(r, after, c.viaRename ? 3 : 2);
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = {c.seen, c.other};
        if (c.viaRename) want.push_back(bak);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
    }
}

// A file the host adds after a listing takes a name of its own: the names the ST has seen keep
// opening the files they named, whatever the newcomer's place in the byte order.
TEST(GemdosNames, HostFileAddedAfterAListingTakesAFreeName) {
    GemdosRig r;
    writeText(r.host("memo_2024.txt"), "2024");
    writeText(r.host("memo_2025.txt"), "2025");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int before = queueListing(r, 2);
    r.run();
    EXPECT_EQ(listing(r, before, 2), (std::vector<std::string>{"MEMO_202.TXT", "MEMO_2~1.TXT"}));
    writeText(r.host("memo_2023.txt"), "2023");
    nextList(r);
    const u32 text = r.str("ST");
    r.call(0x3D, {{r.str("MEMO_202.TXT"), 4}, {2, 2}});
    const int wr = r.call(0x40, {{64, 2}, {2, 4}, {text, 4}});
    r.call(0x3E, {{64, 2}});
    const int after = queueListing(r, 3);
    r.run();
    EXPECT_EQ(r.d0(wr), 2);
    EXPECT_EQ(fileText(r.host("memo_2023.txt")), "2023");
    EXPECT_EQ(fileText(r.host("memo_2024.txt")), "ST24");
    EXPECT_EQ(fileText(r.host("memo_2025.txt")), "2025");
    EXPECT_EQ(listing(r, after, 3), (std::vector<std::string>{"MEMO_2~2.TXT", "MEMO_202.TXT", "MEMO_2~1.TXT"}));
}

// A host file without a write permission bit is read-only to the ST, root or not: no call
// deletes, replaces or writes it, and it keeps its bytes; reading it still works.
TEST(GemdosFiles, ReadOnlyHostFilesKeepTheirBytes) {
    GemdosRig r;
    writeText(r.host("locked.txt"), "keep");
    writeText(r.host("other.txt"), "x");
    ASSERT_EQ(chmod(r.host("locked.txt").c_str(), 0444), 0);
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const u32 locked = r.str("LOCKED.TXT");
    const int del = r.call(0x41, {{locked, 4}});
    const int create = r.call(0x3C, {{locked, 4}, {0, 2}});
    const int openWrite = r.call(0x3D, {{locked, 4}, {1, 2}});
    const int openBoth = r.call(0x3D, {{locked, 4}, {2, 2}});
    const int onto = r.call(0x56, {{0, 2}, {r.str("OTHER.TXT"), 4}, {locked, 4}});
    const int openRead = r.call(0x3D, {{locked, 4}, {0, 2}});
    const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    const int wr = r.call(0x40, {{64, 2}, {4, 4}, {kBuffers, 4}});
    r.call(0x3E, {{64, 2}});
    r.run();
    for (int i : {del, create, openWrite, openBoth, onto}) EXPECT_EQ(r.d0(i), -36) << i;
    EXPECT_EQ(r.d0(openRead), 64);
    EXPECT_EQ(r.d0(rd), 4);
    EXPECT_EQ(r.d0(wr), -36);
    EXPECT_EQ(fileText(r.host("locked.txt")), "keep");
    EXPECT_EQ(fileText(r.host("other.txt")), "x");
}

// Names TOS never makes do not become host entries, and a rename does not move a file from one
// drive to another.
TEST(GemdosFiles, NamesTosNeverMakesAreRefused) {
    GemdosRig r;
    fs::create_directories(r.host("C"));
    fs::create_directories(r.host("D"));
    writeText(r.host("C/keep.txt"), "c");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    std::vector<int> creates;
    for (const char* n : {"A*B.TXT", "A?.TXT", "C:\\CON:", "C:CON:", "C:\\A:B.TXT", "\\A:B.TXT", "X\x01Y.TXT",
                          "TAB\tX.TXT", "C:\\SUB?\\X.TXT"})
        creates.push_back(r.call(0x3C, {{r.str(n), 4}, {0, 2}}));
    const int mkdir = r.call(0x39, {{r.str("C:\\DIR*"), 4}});
    const u32 keep = r.str("C:\\KEEP.TXT");
    const int wild = r.call(0x56, {{0, 2}, {keep, 4}, {r.str("C:\\K?.TXT"), 4}});
    const int across = r.call(0x56, {{0, 2}, {keep, 4}, {r.str("D:\\KEEP.TXT"), 4}});
    const int toFloppy = r.call(0x56, {{0, 2}, {keep, 4}, {r.str("A:\\KEEP.TXT"), 4}});
    r.run();
    for (int i : creates) EXPECT_EQ(r.d0(i), -34) << i;
    EXPECT_EQ(r.d0(mkdir), -34);
    EXPECT_EQ(r.d0(wild), -34);
    EXPECT_EQ(r.d0(across), -48);
    EXPECT_EQ(r.d0(toFloppy), -48);
    EXPECT_EQ(fileText(r.host("C/keep.txt")), "c");
    EXPECT_EQ(std::distance(fs::directory_iterator(r.host("C")), fs::directory_iterator{}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(r.host("D")), fs::directory_iterator{}), 0);
}

// A folder takes no room on a GEMDOS disk: its DTA size is 0, as TOS gives it, whatever the host
// reports for the directory.
TEST(GemdosSearch, FoldersHaveNoSize) {
    GemdosRig r;
    fs::create_directories(r.host("SUB"));
    for (int i = 0; i < 40; ++i) writeText(r.host("SUB/a_rather_long_name_" + std::to_string(i)), "x");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int first = r.call(0x4E, {{r.str("SUB"), 4}, {0x10, 2}});
    r.run();
    EXPECT_EQ(r.d0(first), 0);
    EXPECT_EQ(r.dtaName(first), "SUB");
    EXPECT_EQ(r.m->bus.ram[0x1300 + 21], 0x10);
    EXPECT_EQ(lng(*r.m, 0x1300 + 26), 0u);
}

// A snapshot keeps the short names the ST knew: loaded on a machine that mounted the folder
// afresh, REPORT~1.TXT still opens the file it named then, and a name whose file has gone since
// is said to be lost.
TEST(GemdosNames, ShortNamesSurviveASnapshotLoad) {
    GemdosRig first;
    writeText(first.host("report_2024.txt"), "older");
    writeText(first.host("report_2025.txt"), "newer");
    writeText(first.host("gone.txt"), "x");
    ASSERT_TRUE(first.mount(first.dir.path.string()));
    const int before = queueListing(first, 3);
    first.call(0x56, {{0, 2}, {first.str("REPORT_2.TXT"), 4}, {first.str("REPORT_2.BAK"), 4}});
    first.run();
    EXPECT_EQ(listing(first, before, 3), (std::vector<std::string>{"GONE.TXT", "REPORT_2.TXT", "REPORT~1.TXT"}));
    std::vector<u8> state;
    first.m->saveState(state);
    fs::remove(first.host("gone.txt"));

    GemdosRig again;
    ASSERT_TRUE(again.mount(first.dir.path.string()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(again.m->loadState(state.data(), state.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[gemdos] state: 1 short name from the snapshot no longer has its host file"),
              std::string::npos)
        << err;
    nextList(again);
    again.call(0x3D, {{again.str("REPORT~1.TXT"), 4}, {0, 2}});
    const int rd = again.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    again.call(0x3E, {{64, 2}});
    const int missing = again.call(0x3D, {{again.str("REPORT_2.TXT"), 4}, {0, 2}});
    again.run();
    ASSERT_EQ(again.d0(rd), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&again.m->bus.ram[kBuffers]), 5), "newer");
    EXPECT_EQ(again.d0(missing), -33);
}

// The host adds a file spelt as a name the ST already knows for another file: it takes a ~N
// name. When the ST later frees that name and creates it again, the new file gets a spelling of
// its own, and the host's file keeps its bytes and its ~N name.
TEST(GemdosNames, NewNameNeverTruncatesAFileThatAnswersToAnother) {
    GemdosRig r;
    writeText(r.host("report_2024.txt"), "2024");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int before = queueListing(r, 1);
    r.run();
    EXPECT_EQ(listing(r, before, 1), (std::vector<std::string>{"REPORT_2.TXT"}));
    writeText(r.host("REPORT_2.TXT"), "host");
    nextList(r);
    const int seen = queueListing(r, 2);
    const u32 name = r.str("REPORT_2.TXT"), text = r.str("ST");
    const int del = r.call(0x41, {{name, 4}});
    const int create = r.call(0x3C, {{name, 4}, {0, 2}});
    r.call(0x40, {{64, 2}, {2, 4}, {text, 4}});
    r.call(0x3E, {{64, 2}});
    r.call(0x3D, {{r.str("REPORT~1.TXT"), 4}, {0, 2}});
    const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    r.call(0x3E, {{64, 2}});
    r.run();
    EXPECT_EQ(listing(r, seen, 2), (std::vector<std::string>{"REPORT~1.TXT", "REPORT_2.TXT"}));
    EXPECT_EQ(r.d0(del), 0);
    EXPECT_EQ(r.d0(create), 64);
    EXPECT_EQ(fileText(r.host("REPORT_2.TXT")), "host");
    EXPECT_EQ(fileText(r.host("report_2.txt")), "ST");
    ASSERT_EQ(r.d0(rd), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), 4), "host");
}

// A snapshot holds the open files and searches by host path: a program restored from it goes
// on writing the file it had open and listing the folder it was listing, whatever the session
// opened and searched between the save and the load. A file gone since, or out of the folder
// mounted now, leaves its handle taken and answering -37, so that no other file gets its number.
TEST(GemdosState, RestoredProgramKeepsItsFilesAndSearches) {
    GemdosRig r;
    writeText(r.host("GAME.SAV"), "game-0000");
    writeText(r.host("LETTER.DOC"), "letter");
    fs::create_directories(r.host("SUB"));
    fs::create_directories(r.host("OTHER"));
    for (const char* n : {"SUB/A.TXT", "SUB/B.TXT", "OTHER/X.TXT", "OTHER/Y.TXT"}) writeText(r.host(n), n);
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int open = r.call(0x3D, {{r.str("GAME.SAV"), 4}, {2, 2}});
    const int seek = r.call(0x42, {{5, 4}, {64, 2}, {0, 2}});
    const int first = r.call(0x4E, {{r.str("\\SUB\\*.*"), 4}, {0, 2}});
    r.call(0x3B, {{r.str("\\SUB"), 4}});
    const int branch = r.count;
    const std::size_t at = r.hold();
    r.runToHold();
    EXPECT_EQ(r.d0(open), 64);
    EXPECT_EQ(r.d0(seek), 5);
    EXPECT_EQ(r.d0(first), 0);
    EXPECT_EQ(r.dtaName(first), "A.TXT");
    std::vector<u8> state;
    r.m->saveState(state);

    // After the save: the handle goes to another file, the search and the current folder elsewhere.
    const int other = r.call(0x3E, {{64, 2}});
    const int letter = r.call(0x3D, {{r.str("\\LETTER.DOC"), 4}, {2, 2}});
    const int elsewhere = r.call(0x4E, {{r.str("\\OTHER\\*.*"), 4}, {0, 2}});
    r.call(0x3B, {{r.str("\\OTHER"), 4}});
    r.hold();
    r.resume(at);
    EXPECT_EQ(r.d0(other), 0);
    EXPECT_EQ(r.d0(letter), 64);
    EXPECT_EQ(r.dtaName(elsewhere), "X.TXT");

    ASSERT_TRUE(r.m->loadState(state.data(), state.size()));
    r.rewind(at, branch);
    const int write = r.call(0x40, {{64, 2}, {4, 4}, {r.str("SAVE"), 4}});
    const int close = r.call(0x3E, {{64, 2}});
    const int next = r.call(0x4F, {});
    const int relative = r.call(0x3D, {{r.str("B.TXT"), 4}, {0, 2}});
    r.hold();
    r.resume(at);
    EXPECT_EQ(r.d0(write), 4);
    EXPECT_EQ(r.d0(close), 0);
    EXPECT_EQ(fileText(r.host("GAME.SAV")), "game-SAVE");
    EXPECT_EQ(fileText(r.host("LETTER.DOC")), "letter");
    EXPECT_EQ(r.d0(next), 0);
    EXPECT_EQ(r.dtaName(next), "B.TXT");
    EXPECT_EQ(r.d0(relative), 64);

    // The save file deleted on the host before the load: its handle answers -37 until closed,
    // and a file opened meanwhile takes another number.
    struct Case { const char* what; std::function<void(GemdosRig&)> before; };
    GemdosRig elsewhereMounted;
    writeText(elsewhereMounted.host("GAME.SAV"), "elsewhere");
    writeText(elsewhereMounted.host("LETTER.DOC"), "letter");
    const Case cases[] = {
        {"deleted", [&](GemdosRig&) { fs::remove(r.host("GAME.SAV")); }},
        {"other folder mounted", [&](GemdosRig& to) { ASSERT_TRUE(to.mount(to.dir.path.string())); }},
    };
    for (const Case& c : cases) {
        GemdosRig& to = std::string(c.what) == "deleted" ? r : elsewhereMounted;
        c.before(to);
        ASSERT_TRUE(to.m->loadState(state.data(), state.size())) << c.what;
        to.calls.assign(r.calls.begin(), r.calls.begin() + std::ptrdiff_t(at));
        to.rewind(at, branch);
        to.nextString = r.nextString;
        const int again = to.call(0x3D, {{to.str("\\LETTER.DOC"), 4}, {0, 2}});
        const int gone = to.call(0x40, {{64, 2}, {4, 4}, {to.str("LOST"), 4}});
        const int seekGone = to.call(0x42, {{0, 4}, {64, 2}, {0, 2}});
        const int closeGone = to.call(0x3E, {{64, 2}});
        to.hold();
        to.resume(at);
        EXPECT_EQ(to.d0(again), 65) << c.what;
        EXPECT_EQ(to.d0(gone), -37) << c.what;
        EXPECT_EQ(to.d0(seekGone), -37) << c.what;
        EXPECT_EQ(to.d0(closeGone), 0) << c.what;
    }
    EXPECT_EQ(fileText(r.host("LETTER.DOC")), "letter");
    EXPECT_FALSE(fs::exists(r.host("GAME.SAV")));
    EXPECT_EQ(fileText(elsewhereMounted.host("GAME.SAV")), "elsewhere");
}

// A short name whose file has gone may still be in a program's hands: a host file of another
// name never takes it, so the ST's create of that name makes a new file instead of truncating
// the host's; a host file of the same name (an editor's save that replaces it) gets it back.
TEST(GemdosNames, FreedShortNameGoesOnlyToItsOwnHostFile) {
    GemdosRig r;
    writeText(r.host("photo_0001.jpg"), "one");
    writeText(r.host("notes_long_a.txt"), "a");
    writeText(r.host("notes_long_b.txt"), "b1");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int before = queueListing(r, 3);
    const int del = r.call(0x41, {{r.str("PHOTO_00.JPG"), 4}});
    r.run();
    EXPECT_EQ(listing(r, before, 3), (std::vector<std::string>{"NOTES_LO.TXT", "NOTES_~1.TXT", "PHOTO_00.JPG"}));
    EXPECT_EQ(r.d0(del), 0);

    writeText(r.host("photo_0002.jpg"), "two");
    fs::remove(r.host("notes_long_b.txt"));
    nextList(r);
    const int between = queueListing(r, 2);
    r.run();
    EXPECT_EQ(listing(r, between, 2), (std::vector<std::string>{"NOTES_LO.TXT", "PHOTO_~1.JPG"}));

    writeText(r.host("notes_long_b.txt"), "b2");
    nextList(r);
    const u32 photo = r.str("PHOTO_00.JPG");
    const int create = r.call(0x3C, {{photo, 4}, {0, 2}});
    r.call(0x40, {{64, 2}, {2, 4}, {r.str("ST"), 4}});
    r.call(0x3E, {{64, 2}});
    r.call(0x3D, {{r.str("NOTES_~1.TXT"), 4}, {0, 2}});
    const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    r.call(0x3E, {{64, 2}});
    const int after = queueListing(r, 4);
    r.run();
    EXPECT_EQ(r.d0(create), 64);
    EXPECT_EQ(fileText(r.host("photo_0002.jpg")), "two");
    EXPECT_EQ(fileText(r.host("PHOTO_00.JPG")), "ST");
    ASSERT_EQ(r.d0(rd), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), 2), "b2");
    EXPECT_EQ(listing(r, after, 4),
              (std::vector<std::string>{"PHOTO_00.JPG", "NOTES_LO.TXT", "NOTES_~1.TXT", "PHOTO_~1.JPG"}));
}

// The same across a snapshot: the names given out before the save stay taken after the load,
// for the host files that come and go in between and for the ~N numbers alike.
TEST(GemdosNames, NamesGivenOutStayTakenAcrossALoad) {
    GemdosRig r;
    writeText(r.host("photo_0001.jpg"), "one");
    writeText(r.host("a_long_name_1.txt"), "1");
    writeText(r.host("a_long_name_2.txt"), "2");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int before = queueListing(r, 3);
    r.call(0x41, {{r.str("A_LONG~1.TXT"), 4}});
    r.run();
    EXPECT_EQ(listing(r, before, 3), (std::vector<std::string>{"A_LONG_N.TXT", "A_LONG~1.TXT", "PHOTO_00.JPG"}));
    std::vector<u8> state;
    r.m->saveState(state);

    fs::remove(r.host("photo_0001.jpg"));
    writeText(r.host("photo_0002.jpg"), "two");
    writeText(r.host("a_long_name_3.txt"), "3");
    GemdosRig again;
    ASSERT_TRUE(again.mount(r.dir.path.string()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(again.m->loadState(state.data(), state.size()));
    testing::internal::GetCapturedStderr();
    nextList(again);
    const int listed = queueListing(again, 3);
    const int freed = again.call(0x3D, {{again.str("A_LONG~1.TXT"), 4}, {0, 2}});
    const int create = again.call(0x3C, {{again.str("PHOTO_00.JPG"), 4}, {0, 2}});
    again.call(0x40, {{64, 2}, {2, 4}, {again.str("ST"), 4}});
    again.call(0x3E, {{64, 2}});
    again.run();
    EXPECT_EQ(listing(again, listed, 3), (std::vector<std::string>{"A_LONG_N.TXT", "A_LONG~2.TXT", "PHOTO_~1.JPG"}));
    EXPECT_EQ(again.d0(freed), -33);
    EXPECT_EQ(again.d0(create), 64);
    EXPECT_EQ(fileText(r.host("photo_0002.jpg")), "two");
    EXPECT_EQ(fileText(r.host("PHOTO_00.JPG")), "ST");
}

namespace {
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The drive's block of a snapshot, field by field as the drive lays it out: one name table, the
// first drive's current folder, handle 64, forced handle 1 and one search. Each part starts good;
// a case spoils one.
struct Block {
    u32 tables = 1;
    std::string tablePath;
    Pairs names = {{"readme.txt", "README.TXT"}}, gone = {{"OLD.TXT", "old.txt"}};
    i32 bootDrive = 2;
    std::string curPath, handlePath, mode = "rb+";
    i64 position = 2;
    i32 forced = -1;
    u32 dtaCount = 256;
    u16 nextDta = 1, index = 0;
    i32 nextName = 0, drive = 2;
    std::string dirPath;
    Pairs found = {{"readme.txt", "README.TXT"}};
    std::vector<std::string> morePaths;  // more tables, with the same names
    std::string folder;                  // the folder mapped

    std::vector<u8> b;
    template <class T> void num(T v) {
        for (std::size_t i = 0; i < sizeof v; ++i) b.push_back(u8(u64(v) >> (8 * i)));
    }
    void text(const std::string& s) {
        num(u32(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    void pairs(const Pairs& v) {
        num(u32(v.size()));
        for (const auto& [x, y] : v) text(x), text(y);
    }
    std::vector<u8> bytes() {
        b.clear();
        num(tables);
        if (tables == 1 + morePaths.size()) {
            text(tablePath), pairs(names), pairs(gone);
            for (const std::string& p : morePaths) text(p), pairs(names), pairs(gone);
        }
        num(u8(1)), num(u32(0x1100)), num(u16(2)), num(bootDrive);
        for (int i = 0; i < 24; ++i) text(i == 0 ? curPath : "");
        text(folder);
        for (int slot = 0; slot < 64; ++slot) {
            num(u8(slot == 0));
            if (slot == 0) text(handlePath), text(mode), num(u8(0)), num(u32(0x1200)), num(position);
        }
        for (int k = 0; k < 5; ++k) num(k == 1 ? forced : -1), num(u32(0x1200));
        num(dtaCount), num(nextDta), num(u32(1));
        num(index), num(u32(0x1300)), num(nextName), num(u8(0)), num(drive);
        text(dirPath);
        pairs(found);
        return b;
    }
};
}  // namespace

// A crafted drive block is refused as a whole, with its line, and the machine runs on as it was:
// paths too long or too deep to be the drive's (no load of them takes long), names no listing
// makes, entries that would take a name from its file, and numbers out of their range.
TEST(GemdosState, CraftedBlocksAreRefused) {
    GemdosRig r;
    writeText(r.host("readme.txt"), "read me");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const std::size_t at = r.hold();
    r.runToHold();
    std::vector<u8> state;
    r.m->saveState(state);
    std::vector<u8> own;
    StateArchive w = StateArchive::writer(own);
    r.m->gemdosHd.serialize(w);
    ASSERT_GT(state.size(), own.size());
    ASSERT_TRUE(std::equal(own.begin(), own.end(), state.end() - std::ptrdiff_t(own.size())));
    const std::vector<u8> prefix(state.begin(), state.end() - std::ptrdiff_t(own.size()));
    const std::string root = fs::canonical(r.dir.path).string();
    auto good = [&root] {
        Block g;
        g.tablePath = g.curPath = g.dirPath = g.folder = root;
        g.handlePath = root + "/readme.txt";
        return g;
    };
    auto load = [&](Block block) {
        std::vector<u8> s = prefix, tail = block.bytes();
        s.insert(s.end(), tail.begin(), tail.end());
        const u32 crc = stateCrc32(s.data() + 26, s.size() - 26);
        std::memcpy(s.data() + 22, &crc, 4);
        testing::internal::CaptureStderr();
        const bool ok = r.m->loadState(s.data(), s.size());
        return std::make_pair(ok, testing::internal::GetCapturedStderr());
    };

    std::string deep;
    for (int i = 0; i < 262144; ++i) deep += "/a";
    std::string slash;
    for (int i = 0; i < 300; ++i) slash += "/b";
    struct Case { const char* what; std::function<void(Block&)> spoil; const char* label; };
    const char* path = "GemdosHd name table path malformed";
    const char* entry = "GemdosHd name table entry malformed";
    const char* handle = "GemdosHd file handle malformed";
    const char* twice = "GemdosHd name table folder named twice";
    const char* search = "GemdosHd search malformed";
    const Case cases[] = {
        {"relative path", [](Block& b) { b.tablePath = "drive/sub"; }, path},
        {"dot-dot", [&](Block& b) { b.tablePath = root + "/../x"; }, path},
        {"long path", [&](Block& b) { b.tablePath = root + "/" + std::string(4097, 'x'); }, path},
        {"deep path", [&](Block& b) { b.tablePath = root + slash; }, path},
        {"262,144 components", [&](Block& b) { b.tablePath = deep; }, path},
        {"name ..", [](Block& b) { b.names = {{"readme.txt", ".."}}; }, entry},
        {"name A/B", [](Block& b) { b.names = {{"readme.txt", "A/B"}}; }, entry},
        {"lower case", [](Block& b) { b.names = {{"readme.txt", "readme.txt"}}; }, entry},
        {"nine letters", [](Block& b) { b.names = {{"readme.txt", "ABCDEFGHI"}}; }, entry},
        {"long extension", [](Block& b) { b.names = {{"readme.txt", "README.TXTX"}}; }, entry},
        {"host path", [](Block& b) { b.names = {{"sub/readme.txt", "README.TXT"}}; }, entry},
        {"dot file", [](Block& b) { b.names = {{".hidden", "HIDDEN"}}; }, entry},
        {"name twice", [](Block& b) { b.names = {{"readme.txt", "README.TXT"}, {"x.txt", "README.TXT"}}; }, entry},
        {"given up and held", [](Block& b) { b.gone = {{"README.TXT", "x.txt"}}; }, entry},
        {"given up nameless", [](Block& b) { b.gone = {{"", "x.txt"}}; }, entry},
        {"table count", [](Block& b) { b.tables = 0xFFFFFFFF; }, "GemdosHd name tables out of bounds"},
        {"folder twice", [&](Block& b) { b.tables = 2, b.morePaths = {root}; }, twice},
        {"boot drive", [](Block& b) { b.bootDrive = 26; }, "GemdosHd boot drive out of bounds"},
        {"current folder", [](Block& b) { b.curPath = "sub"; }, "GemdosHd current folder malformed"},
        {"folder mapped", [&](Block& b) { b.folder = root + "/../x"; }, "GemdosHd folder malformed"},
        {"open mode", [](Block& b) { b.mode = "w"; }, handle},
        {"position", [](Block& b) { b.position = -1; }, handle},
        {"position past 32 bits", [](Block& b) { b.position = i64(1) << 32; }, handle},
        {"handle path", [&](Block& b) { b.handlePath = root + "/../../etc/passwd"; }, handle},
        {"forced", [](Block& b) { b.forced = 64; }, "GemdosHd forced handle out of bounds"},
        {"search count", [](Block& b) { b.dtaCount = 100; }, "GemdosHd search table out of bounds"},
        {"next search", [](Block& b) { b.nextDta = 256; }, "GemdosHd search table out of bounds"},
        {"search index", [](Block& b) { b.index = 256; }, search},
        {"search position", [](Block& b) { b.nextName = 2; }, search},
        {"search drive", [](Block& b) { b.drive = 1; }, search},
        {"search name", [](Block& b) { b.found = {{"readme.txt", "A\\B"}}; }, search},
    };
    for (const Case& c : cases) {
        std::vector<u8> before, after;
        r.m->saveState(before);
        Block b = good();
        c.spoil(b);
        const auto [ok, err] = load(b);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(err.find(std::string("[save-state] invariant rejected: ") + c.label), std::string::npos)
            << c.what << ": " << err;
        EXPECT_NE(err.find("truncated/inconsistent"), std::string::npos) << c.what;
        r.m->saveState(after);
        EXPECT_TRUE(before == after) << c.what;
    }

    // The good block loads: handle 64 reads the file from where the block left it.
    const auto [ok, err] = load(good());
    ASSERT_TRUE(ok) << err;
    r.rewind(at, 0);
    const int rd = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    r.hold();
    r.resume(at);
    ASSERT_EQ(r.d0(rd), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), 5), "ad me");

    // A well-formed path outside the drive loads, but its handle reaches nothing.
    TempDir outside;
    writeText(outside.file("secret.txt"), "secret");
    Block away = good();
    away.handlePath = fs::canonical(outside.path).string() + "/secret.txt";
    ASSERT_TRUE(load(away).first);
    r.rewind(at, 0);
    const int wr = r.call(0x40, {{64, 2}, {4, 4}, {r.str("GONE"), 4}});
    const int rdAway = r.call(0x3F, {{64, 2}, {16, 4}, {kBuffers, 4}});
    r.hold();
    r.resume(at);
    EXPECT_EQ(r.d0(wr), -37);
    EXPECT_EQ(r.d0(rdAway), -37);
    EXPECT_EQ(fileText(outside.file("secret.txt")), "secret");
}

// A file the ST renames while it is open, or whose folder it renames, stays the handle's file:
// for Fdatime, and for a snapshot loaded on a machine that opens it again by path.
TEST(GemdosState, OpenFilesFollowTheirRename) {
    GemdosRig r;
    writeText(r.host("X.TXT"), "x");
    fs::create_directories(r.host("SUB"));
    writeText(r.host("SUB/A.TXT"), "a");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    r.call(0x3D, {{r.str("X.TXT"), 4}, {2, 2}});
    r.call(0x3D, {{r.str("SUB\\A.TXT"), 4}, {2, 2}});
    const int file = r.call(0x56, {{0, 2}, {r.str("X.TXT"), 4}, {r.str("Y.TXT"), 4}});
    const int folder = r.call(0x56, {{0, 2}, {r.str("SUB"), 4}, {r.str("NEW"), 4}});
    const int dated = r.call(0x57, {{kBuffers, 4}, {64, 2}, {0, 2}});
    const int datedIn = r.call(0x57, {{kBuffers, 4}, {65, 2}, {0, 2}});
    const int branch = r.count;
    const std::size_t at = r.hold();
    r.runToHold();
    for (int i : {file, folder, dated, datedIn}) EXPECT_EQ(r.d0(i), 0) << i;

    GemdosRig again;
    again.restore(r, at, branch);
    if (HasFatalFailure()) return;
    const u32 text = again.str("ST");
    const int wr = again.call(0x40, {{64, 2}, {2, 4}, {text, 4}});
    const int wrIn = again.call(0x40, {{65, 2}, {2, 4}, {text, 4}});
    again.hold();
    again.resume(at);
    EXPECT_EQ(again.d0(wr), 2);
    EXPECT_EQ(again.d0(wrIn), 2);
    EXPECT_EQ(fileText(r.host("Y.TXT")), "ST");
    EXPECT_EQ(fileText(r.host("NEW/A.TXT")), "ST");
}

namespace {
// The host side of a call, at the moment the drive makes its rename or delete: a test arms one of
// these, and the next such call of the drive runs it (a rename before it acts, a delete after),
// as another process on the host would. A rename may also be made to find its file system
// without RENAME_NOREPLACE (FUSE, NFS, 9p and shared folders of virtual machines), or without
// hard links too; afterStep then runs after each step the drive takes on the host tree.
std::function<void()> beforeRename, afterUnlink, afterStep;
bool renameWithoutNoReplace = false, withoutHardLinks = false;
// A file system that reports one link for every file and an inode number for each name (sshfs):
// neither tells two names of one file.
bool oneLinkPerName = false;

void stepTaken() {
    // What the host does there is not a step of the drive.
    if (const auto act = std::exchange(afterStep, nullptr)) {
        act();
        afterStep = act;
    }
}

// Keeps a call's errno across the step that runs after it.
int stepped(int rc) {
    const int e = errno;
    stepTaken();
    errno = e;
    return rc;
}
}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    if (const auto act = std::exchange(beforeRename, nullptr)) act();
    if (renameWithoutNoReplace && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return stepped(-1);
    }
    return int(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    return stepped(int(syscall(SYS_renameat2, fromDir, from, toDir, to, 0)));
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    if (withoutHardLinks) {
        errno = EPERM;
        return stepped(-1);
    }
    return stepped(int(syscall(SYS_linkat, fromDir, from, toDir, to, flags)));
}

extern "C" int mkdirat(int dir, const char* path, mode_t mode) noexcept {
    return stepped(int(syscall(SYS_mkdirat, dir, path, mode)));
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    const int fd = int(syscall(SYS_openat, dir, path, flags, mode));
    return flags & O_EXCL ? stepped(fd) : fd;
}

extern "C" int fstatat(int dir, const char* path, struct stat* st, int flags) noexcept {
    const int rc = int(syscall(SYS_newfstatat, dir, path, st, flags));
    if (rc == 0 && oneLinkPerName && S_ISREG(st->st_mode)) {
        st->st_nlink = 1;
        st->st_ino ^= std::hash<std::string>()(path) << 20;
    }
    return rc;
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    const int rc = int(syscall(SYS_unlinkat, dir, path, flags));
    const int e = errno;
    if (const auto act = std::exchange(afterUnlink, nullptr)) act();
    errno = e;
    return stepped(rc);
}

namespace {
// A file system without RENAME_NOREPLACE, and perhaps without hard links, while this lives.
struct NoReplaceFs {
    explicit NoReplaceFs(bool hardLinks, bool oneLink = false) {
        renameWithoutNoReplace = true;
        withoutHardLinks = !hardLinks;
        oneLinkPerName = oneLink;
    }
    ~NoReplaceFs() {
        renameWithoutNoReplace = withoutHardLinks = oneLinkPerName = false;
        beforeRename = afterStep = nullptr;
    }
};

// Every entry below a host folder, dot files too, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).generic_string());
    return out;
}
}  // namespace

// A program that finds nothing in a folder that is not there, on the DTA of an earlier listing,
// leaves a machine whose snapshot loads again.
TEST(GemdosState, SearchThatFindsNothingStillSaves) {
    for (const char* miss : {"NOSUCH\\*.*", "NOSUCH.TXT", "\\..\\NOSUCH\\X"}) {
        GemdosRig r;
        for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) writeText(r.host(n), n);
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        const int first = r.call(0x4E, {{r.str("*.*"), 4}, {0, 2}});
        const int next = r.call(0x4F, {});
        const int none = r.call(0x4E, {{r.str(miss), 4}, {0, 2}});
        r.run();
        EXPECT_EQ(r.d0(first), 0);
        EXPECT_EQ(r.d0(next), 0);
        EXPECT_LT(r.d0(none), 0) << miss;
        std::vector<u8> state;
        r.m->saveState(state);
        testing::internal::CaptureStderr();
        const bool loaded = r.m->loadState(state.data(), state.size());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << miss << ": " << err;
    }
}

// Dgetpath answers each folder by the name its listing gives it: a program that goes back to its
// folder by that answer reaches the same folder, and its save lands there, not in the folder
// whose long name begins alike.
TEST(GemdosFolders, DgetpathLeadsBackToTheSameFolder) {
    GemdosRig r;
    fs::create_directories(r.host("longfolder_a"));
    fs::create_directories(r.host("longfolder_b/Mixed"));
    writeText(r.host("longfolder_a/SAVE.DAT"), "other game");
    writeText(r.host("longfolder_b/file.txt"), "x");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int list = r.call(0x4E, {{r.str("\\*.*"), 4}, {0x10, 2}});
    const int cd = r.call(0x3B, {{r.str("\\LONGFO~1"), 4}});
    const int pwd = r.call(0x47, {{kBuffers, 4}, {0, 2}});
    const int back = r.call(0x3B, {{kBuffers, 4}});
    const int save = r.call(0x3C, {{r.str("SAVE.DAT"), 4}, {0, 2}});
    r.call(0x40, {{64, 2}, {4, 4}, {r.str("MINE"), 4}});
    r.call(0x3E, {{64, 2}});
    const int deeper = r.call(0x3B, {{r.str("\\LONGFO~1\\MIXED"), 4}});
    const int pwdDeeper = r.call(0x47, {{kBuffers + 64, 4}, {0, 2}});
    const int onFile = r.call(0x3B, {{r.str("\\LONGFO~1\\FILE.TXT"), 4}});
    const int pwdAfter = r.call(0x47, {{kBuffers + 128, 4}, {0, 2}});
    r.run();
    EXPECT_EQ(r.d0(list), 0);
    EXPECT_EQ(r.d0(cd), 0);
    EXPECT_EQ(r.d0(pwd), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers]), "\\LONGFO~1");
    EXPECT_EQ(r.d0(back), 0);
    EXPECT_EQ(r.d0(save), 64);
    EXPECT_EQ(fileText(r.host("longfolder_b/SAVE.DAT")), "MINE");
    EXPECT_EQ(fileText(r.host("longfolder_a/SAVE.DAT")), "other game");
    EXPECT_EQ(r.d0(deeper), 0);
    EXPECT_EQ(r.d0(pwdDeeper), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers + 64]), "\\LONGFO~1\\MIXED");
    // Dsetpath onto a file is refused, and the current folder stays.
    EXPECT_EQ(r.d0(onFile), -34);
    EXPECT_EQ(r.d0(pwdAfter), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.m->bus.ram[kBuffers + 128]), "\\LONGFO~1\\MIXED");
}

// Where the file system has no RENAME_NOREPLACE, and perhaps no hard links either, a file or a
// folder is renamed as on a local disk and found under its new name; a new name that a host
// program takes after the drive's own check is never replaced, not even by a folder.
TEST(GemdosFiles, RenameWithoutNoReplaceWorksAsOnALocalDisk) {
    for (const bool folder : {false, true})
        for (const bool hardLinks : {true, false})
            for (const bool taken : {false, true}) {
                SCOPED_TRACE(std::string(folder ? "folder" : "file") + (hardLinks ? "" : ", no hard links") +
                             (taken ? ", new name taken" : ""));
                GemdosRig r;
                writeText(r.host("OLD.TXT"), "old");
                fs::create_directories(r.host("DIR"));
                writeText(r.host("DIR/F.TXT"), "f");
                ASSERT_TRUE(r.mount(r.dir.path.string()));
                const std::string from = folder ? "DIR" : "OLD.TXT", to = folder ? "NEWDIR" : "NEW.TXT";
                NoReplaceFs noReplace(hardLinks);
                if (taken) {
                    beforeRename = [&r, folder] {
                        if (folder) fs::create_directory(r.host("NEWDIR"));
                        else writeText(r.host("NEW.TXT"), "host");
                    };
                }
                const int ren = r.call(0x56, {{0, 2}, {r.str(from), 4}, {r.str(to), 4}});
                const int found = r.call(0x4E, {{r.str(to), 4}, {0x10, 2}});
                const int gone = r.call(0x4E, {{r.str(from), 4}, {0x10, 2}});
                r.run();
                std::set<std::string> want = {"OLD.TXT", "DIR", "DIR/F.TXT"};
                if (taken) {
                    EXPECT_EQ(r.d0(ren), -36);
                    want.insert(to);
                    if (!folder) {
                        EXPECT_EQ(fileText(r.host(to)), "host");
                    }
                } else {
                    EXPECT_EQ(r.d0(ren), 0);
                    EXPECT_EQ(r.d0(found), 0);
                    EXPECT_EQ(r.dtaName(found), to);
                    EXPECT_EQ(r.d0(gone), -33);
                    want = folder ? std::set<std::string>{"OLD.TXT", "NEWDIR", "NEWDIR/F.TXT"}
                                  : std::set<std::string>{"NEW.TXT", "DIR", "DIR/F.TXT"};
                }
                EXPECT_EQ(tree(r.dir.path), want);
                EXPECT_EQ(fileText(r.host(taken || folder ? "OLD.TXT" : "NEW.TXT")), "old");
            }
}

// A host program saves over the old name (a temporary renamed over it, as editors save) after
// each step the drive takes while it renames without RENAME_NOREPLACE: the rename succeeds, the
// host's save is kept under one of the two names, and nothing of the drive's own is left.
TEST(GemdosFiles, HostSaveDuringARenameWithoutNoReplaceIsKept) {
    for (const bool hardLinks : {true, false})
        for (int at = 1;; ++at) {
            SCOPED_TRACE("save after step " + std::to_string(at) + (hardLinks ? "" : ", no hard links"));
            GemdosRig r;
            writeText(r.host("OLD.TXT"), "old");
            ASSERT_TRUE(r.mount(r.dir.path.string()));
            NoReplaceFs noReplace(hardLinks);
            int steps = 0;
            afterStep = [&r, &steps, at] {
                if (++steps != at) return;
                writeText(r.host("save.tmp"), "saved");
                fs::rename(r.host("save.tmp"), r.host("OLD.TXT"));
            };
            const int ren = r.call(0x56, {{0, 2}, {r.str("OLD.TXT"), 4}, {r.str("NEW.TXT"), 4}});
            r.run();
            afterStep = nullptr;
            EXPECT_EQ(r.d0(ren), 0);
            const std::set<std::string> names = tree(r.dir.path);
            if (at > steps) {
                // Past the last step: no save landed, and this was the plain rename.
                EXPECT_GE(steps, 3);
                EXPECT_EQ(names, std::set<std::string>{"NEW.TXT"});
                EXPECT_EQ(fileText(r.host("NEW.TXT")), "old");
                break;
            }
            if (names.count("OLD.TXT")) {
                EXPECT_EQ(names, (std::set<std::string>{"NEW.TXT", "OLD.TXT"}));
                EXPECT_EQ(fileText(r.host("OLD.TXT")), "saved");
                EXPECT_EQ(fileText(r.host("NEW.TXT")), "old");
            } else {
                // Saved before the rename moved the old name: the save is what moved.
                EXPECT_EQ(names, std::set<std::string>{"NEW.TXT"});
                EXPECT_EQ(fileText(r.host("NEW.TXT")), "saved");
            }
        }
}

// A host program changes the entries of a rename without RENAME_NOREPLACE after one of the
// drive's steps: the rename acts on the entries as they are then, as on a local disk, and every
// host entry stays under some name. A new name the host takes meanwhile is never replaced (the
// file goes back to its old name), and a file whose both names the host takes stays under the
// drive's private name, which the next listing leaves alone while that holds. A folder asked to
// move into itself is refused, as on a local disk.
TEST(GemdosFiles, RenameWithoutNoReplaceActsOnTheEntriesAsTheyAreThen) {
    struct Case {
        const char* what;
        bool hardLinks;
        int step;  // 1: the rename refused for its flag; 2: the file held under a private name
        const char* from;
        const char* to;
        std::function<void(const GemdosRig&)> host;
        int answer;
        std::set<std::string> after;
    };
    const auto save = [](const GemdosRig& r, const char* name) {
        writeText(r.host("save.tmp"), "host");
        fs::rename(r.host("save.tmp"), r.host(name));
    };
    const Case cases[] = {
        {"file swapped for a folder", true, 1, "OLD.TXT", "NEW.TXT",
         [](const GemdosRig& r) {
             fs::rename(r.host("OLD.TXT"), r.host("KEPT.TXT"));
             fs::create_directory(r.host("OLD.TXT"));
         },
         0, {"NEW.TXT", "KEPT.TXT", "DIR", "DIR/F.TXT"}},
        {"folder swapped for a file", true, 1, "DIR", "NEWDIR",
         [](const GemdosRig& r) {
             fs::rename(r.host("DIR"), r.host("KEPT"));
             writeText(r.host("DIR"), "host");
         },
         0, {"OLD.TXT", "NEWDIR", "KEPT", "KEPT/F.TXT"}},
        {"host save under the new name", true, 2, "OLD.TXT", "NEW.TXT",
         [&save](const GemdosRig& r) { save(r, "NEW.TXT"); }, -36, {"OLD.TXT", "NEW.TXT", "DIR", "DIR/F.TXT"}},
        {"host save under the new name, no hard links", false, 3, "OLD.TXT", "NEW.TXT",
         [&save](const GemdosRig& r) { save(r, "NEW.TXT"); }, -36, {"OLD.TXT", "NEW.TXT", "DIR", "DIR/F.TXT"}},
        {"host saves under both names", true, 2, "OLD.TXT", "NEW.TXT",
         [&save](const GemdosRig& r) {
             save(r, "NEW.TXT");
             save(r, "OLD.TXT");
         },
         -36, {"OLD.TXT", "NEW.TXT", "DIR", "DIR/F.TXT", "held"}},
        {"folder into itself", true, 0, "DIR", "DIR\\SUB", nullptr, -36, {"OLD.TXT", "DIR", "DIR/F.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GemdosRig r;
        writeText(r.host("OLD.TXT"), "old");
        fs::create_directories(r.host("DIR"));
        writeText(r.host("DIR/F.TXT"), "f");
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        std::optional<NoReplaceFs> noReplace;
        if (c.host) {
            noReplace.emplace(c.hardLinks);
            int steps = 0;
            afterStep = [&r, &c, steps]() mutable {
                if (++steps == c.step) c.host(r);
            };
        }
        const int ren = r.call(0x56, {{0, 2}, {r.str(c.from), 4}, {r.str(c.to), 4}});
        const int list = r.call(0x4E, {{r.str("*.*"), 4}, {0x10, 2}});
        r.run();
        afterStep = nullptr;
        EXPECT_EQ(r.d0(ren), c.answer);
        EXPECT_EQ(r.d0(list), 0);
        // The drive's private name, whatever its number.
        std::set<std::string> names;
        for (const std::string& n : tree(r.dir.path)) names.insert(n[0] == '.' ? "held" : n);
        EXPECT_EQ(names, c.after);
        if (c.after.count("held")) {
            for (const std::string& n : tree(r.dir.path)) {
                if (n[0] == '.') {
                    EXPECT_EQ(fileText(r.host(n)), "old");
                }
            }
        } else if (c.answer != 0 && c.host) {
            EXPECT_EQ(fileText(r.host("OLD.TXT")), "old");
            EXPECT_EQ(fileText(r.host("NEW.TXT")), "host");
        }
    }
}

// A host program opens the new name after one of the drive's steps while it renames without
// RENAME_NOREPLACE, and writes through that handle once the ST's Frename has answered: its write
// is in the file the new name holds, whether the rename went through (it wrote into the renamed
// file) or was refused because the host made the name first.
TEST(GemdosFiles, HostWritingIntoTheNewNameDuringARenameWithoutNoReplaceKeepsItsWrite) {
    for (const bool hardLinks : {true, false})
        for (int at = 1;; ++at) {
            SCOPED_TRACE("opened after step " + std::to_string(at) + (hardLinks ? "" : ", no hard links"));
            GemdosRig r;
            writeText(r.host("OLD.TXT"), "old");
            ASSERT_TRUE(r.mount(r.dir.path.string()));
            NoReplaceFs noReplace(hardLinks);
            int steps = 0, fd = -1;
            afterStep = [&r, &steps, &fd, at] {
                if (++steps == at) fd = ::open(r.host("NEW.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            };
            const int ren = r.call(0x56, {{0, 2}, {r.str("OLD.TXT"), 4}, {r.str("NEW.TXT"), 4}});
            r.run();
            afterStep = nullptr;
            if (at > steps) {
                EXPECT_EQ(r.d0(ren), 0);
                EXPECT_EQ(tree(r.dir.path), std::set<std::string>{"NEW.TXT"});
                break;
            }
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "HOST", 4, 0), 4);
            ::close(fd);
            EXPECT_EQ(fileText(r.host("NEW.TXT")), "HOST");
            if (r.d0(ren) == 0) {
                EXPECT_EQ(tree(r.dir.path), std::set<std::string>{"NEW.TXT"});
            } else {
                EXPECT_EQ(r.d0(ren), -36);
                EXPECT_EQ(tree(r.dir.path), (std::set<std::string>{"NEW.TXT", "OLD.TXT"}));
                EXPECT_EQ(fileText(r.host("OLD.TXT")), "old");
            }
        }
}

// A process renaming without RENAME_NOREPLACE is killed after one of its steps: its folder then
// holds the file under its old name, its new one, or the drive's private name (with or without the
// new name beside it), never an empty file under a name; the next mount's first look at the folder
// leaves the file under its old name or its new one alone, whole. A file that had a link of its own
// elsewhere before (a backup made with links) is told from one that got its new name, and so is
// one on a file system whose link counts and inode numbers tell nothing (sshfs), where a second
// name would have the next save of R.NEW overwrite R.CUR. A host name too long to be carried in
// the private name beside the new one comes back too.
TEST(GemdosFiles, KillDuringARenameWithoutNoReplaceLeavesTheFileUnderOneOfItsNames) {
    struct Case {
        bool hardLinks, linkedBefore, oneLink, longName;
    };
    const std::string longName(240, 'r');
    for (const Case& c : {Case{true, false, false, false}, {false, false, false, false}, {true, true, false, false},
                         {true, false, true, false}, {true, false, false, true}, {false, false, false, true}})
        for (int at = 1; at <= 5; ++at) {
            SCOPED_TRACE("killed after step " + std::to_string(at) + (c.hardLinks ? "" : ", no hard links") +
                         (c.linkedBefore ? ", linked elsewhere before" : "") + (c.oneLink ? ", one link per name" : "") +
                         (c.longName ? ", long host name" : ""));
            GemdosRig r;
            const std::string old = c.longName ? longName : "R.NEW";
            writeText(r.host(old), "saved game");
            TempDir backup;
            if (c.linkedBefore) fs::create_hard_link(r.host(old), backup.path / "R.NEW");
            ASSERT_TRUE(r.mount(r.dir.path.string()));
            const int ren = r.call(0x56, {{0, 2}, {r.str(c.longName ? "RRRRRRRR" : "R.NEW"), 4}, {r.str("R.CUR"), 4}});
            const pid_t pid = fork();
            if (pid == 0) {
                NoReplaceFs noReplace(c.hardLinks, c.oneLink);
                int steps = 0;
                afterStep = [&steps, at] {
                    if (++steps == at) raise(SIGKILL);
                };
                r.run();
                _exit(r.d0(ren) == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const bool killed = WIFSIGNALED(status);
            for (const std::string& n : tree(r.dir.path)) {
                EXPECT_EQ(fileText(r.host(n)), "saved game") << n;
            }
            oneLinkPerName = c.oneLink;
            GemdosRig again;
            ASSERT_TRUE(again.mount(r.dir.path.string()));
            const int list = again.call(0x4E, {{again.str("*.*"), 4}, {0, 2}});
            again.run();
            oneLinkPerName = false;
            EXPECT_EQ(again.d0(list), 0);
            const std::set<std::string> names = tree(r.dir.path);
            EXPECT_TRUE(names == std::set<std::string>{old} || names == std::set<std::string>{"R.CUR"})
                << testing::PrintToString(names);
            for (const std::string& n : names) EXPECT_EQ(fileText(r.host(n)), "saved game") << n;
            if (!killed) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_EQ(names, std::set<std::string>{"R.CUR"});
                break;
            }
        }
}

namespace {
pid_t deadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The private name the drive would hold the file at path under, for a rename from old to R.CUR
// by process pid.
std::string privateNameFor(const fs::path& path, const std::string& pid, const std::string& old) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return ".varko-rename-" + pid + "-1-" + std::to_string(st.st_nlink) + "-" + std::to_string(st.st_size) + "-" +
           std::to_string(st.st_mtim.tv_sec) + "-" + std::to_string(st.st_mtim.tv_nsec) + "-" +
           std::to_string(old.size()) + "-" + old + "R.CUR";
}
}  // namespace

// The host's own entries of the pattern the drive holds files under are not the drive's: entries
// of the older form, of a process that still runs (this one, which did not make them), of a pid
// written another way, or not the regular file the name describes, stay as they are. Beside them
// one that is the drive's, left by a process that is gone, is put back.
TEST(GemdosFiles, OnlyTheDrivesOwnPrivateNamesAreSettled) {
    GemdosRig r;
    const std::string dead = std::to_string(deadPid()), own = std::to_string(getpid());
    auto described = [&r](const std::string& pid, const std::string& old) {
        const fs::path made = r.host("made");
        writeText(made.string(), "user file");
        const std::string name = privateNameFor(made, pid, old);
        fs::rename(made, r.host(name));
        return name;
    };
    std::set<std::string> before;
    for (const std::string& name :
         {".varko-rename-" + dead + "-7-0", ".varko-rename-" + dead + "-1-1-AUTOEXEC.PRG",
          ".varko-rename-" + dead + "-1-1-AUTOEXEC.PRG-R.CUR"}) {
        writeText(r.host(name), "user file");
        before.insert(name);
    }
    for (const std::string& pid : {own, "0" + dead, "+" + dead, std::to_string((1ull << 32) + std::stoull(dead))})
        before.insert(described(pid, "AUTOEXEC.PRG"));
    // A file of another size than the name says.
    const std::string resized = described(dead, "AUTOEXEC.PRG");
    writeText(r.host(resized), "user file, longer");
    before.insert(resized);
    // A FIFO and a link whose names describe them as they are.
    ASSERT_EQ(::mkfifo(r.host("fifo").c_str(), 0600), 0);
    const std::string fifo = privateNameFor(r.host("fifo"), dead, "FIFO");
    fs::rename(r.host("fifo"), r.host(fifo));
    fs::create_symlink("AUTOEXEC.PRG", r.host("link"));
    const std::string link = privateNameFor(r.host("link"), dead, "LINK");
    fs::rename(r.host("link"), r.host(link));
    before.insert({fifo, link});
    const std::string ours = described(dead, "BACK.TXT");

    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int list = r.call(0x4E, {{r.str("*.*"), 4}, {0, 2}});
    r.run();
    EXPECT_EQ(r.d0(list), 0);
    std::set<std::string> after = before;
    after.insert("BACK.TXT");
    EXPECT_EQ(tree(r.dir.path), after);
    EXPECT_EQ(fileText(r.host("BACK.TXT")), "user file");
}

// The ST cannot make, open, rename to or delete an entry of the drive's private pattern.
TEST(GemdosFiles, TheStCannotReachTheDrivesPrivateNames) {
    GemdosRig r;
    const std::string held = ".varko-rename-" + std::to_string(deadPid()) + "-1-1-X";
    writeText(r.host(held), "held");
    writeText(r.host("A.TXT"), "a");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const std::vector<int> calls = {
        r.call(0x3C, {{r.str(".varko-rename-999999-1-1-X"), 4}, {0, 2}}),
        r.call(0x39, {{r.str("\\.VARKO-RENAME-1"), 4}}),
        r.call(0x56, {{0, 2}, {r.str("A.TXT"), 4}, {r.str(".Varko-Rename-2-1-1-A.TXT"), 4}}),
        r.call(0x3D, {{r.str(held), 4}, {2, 2}}),
        r.call(0x41, {{r.str(held), 4}}),
        r.call(0x56, {{0, 2}, {r.str(held), 4}, {r.str("B.TXT"), 4}}),
    };
    testing::internal::CaptureStderr();
    r.run();
    const std::string log = testing::internal::GetCapturedStderr();
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(r.d0(calls[i]), -36) << "call " << i;
    EXPECT_EQ(tree(r.dir.path), (std::set<std::string>{held, "A.TXT"}));
    EXPECT_EQ(fileText(r.host(held)), "held");
    EXPECT_NE(log.find("[gemdos] REFUSED: '.varko-rename-999999-1-1-X' names an entry the drive keeps for itself"),
              std::string::npos)
        << log;
}

// What a kill left under a private name that the listing cannot settle stays where it is, as the
// user's: a file a host program changed since (its size or time no longer as its name records),
// and one under a name of an earlier version's forms. The first listing says which file it is
// and the name it belongs to, once in the run however often the folder is listed or mounted; the
// ST still sees nothing of it, and a folder holding nothing else maps as a drive.
TEST(GemdosFiles, ALeftoverTheListingCannotSettleIsToldOnceAndKept) {
    struct Case {
        const char* kind;
        std::string name;   // empty: the current form, made for the file as it was
        const char* change; // "size" or "time" for the current form
        std::string says;
    };
    const std::string dead = std::to_string(deadPid());
    const std::string older = "' an older version was renaming when the program stopped — rename it yourself\n";
    const std::string noName = " holds a file an older version was renaming when the program stopped — rename it yourself\n";
    const std::string renamed =
        " holds the file renamed to 'R.CUR' when the program stopped; it was changed since — rename it yourself\n";
    const Case cases[] = {
        {"changed size", "", "size", renamed},
        {"changed time", "", "time", renamed},
        {"first form", ".varko-rename-" + dead + "-3-SAVE.DAT", "", " holds the file 'SAVE.DAT" + older},
        {"first form, no name", ".varko-rename-" + dead + "-3", "", noName},
        {"second form", ".varko-rename-" + dead + "-3-1-SAVE.DAT", "", " holds the file 'SAVE.DAT" + older},
        {"second form, no name", ".varko-rename-" + dead + "-3-1", "", noName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GemdosRig r;
        std::string name = c.name;
        if (name.empty()) {
            writeText(r.host("made"), "saved game");
            name = privateNameFor(r.host("made"), dead, "SAVE.DAT");
            fs::rename(r.host("made"), r.host(name));
            if (std::string(c.change) == "size") writeText(r.host(name), "saved game, and more");
            else {
                const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, r.host(name).c_str(), times, 0), 0);
            }
        } else {
            writeText(r.host(name), "saved game, and more");
        }
        struct stat before;
        ASSERT_EQ(::lstat(r.host(name).c_str(), &before), 0);

        GemdosRig next;
        testing::internal::CaptureStderr();
        const bool mapped = r.m->gemdosHd.setDirectory(r.dir.path.string());
        const int list = r.call(0x4E, {{r.str("*.*"), 4}, {0x17, 2}});
        const int again = r.call(0x4E, {{r.str("\\*.*"), 4}, {0x17, 2}});
        r.run();
        EXPECT_TRUE(next.m->gemdosHd.setDirectory(r.dir.path.string()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(mapped) << log;
        EXPECT_EQ(r.d0(list), -33);
        EXPECT_EQ(r.d0(again), -33);
        const std::string line = "[gemdos] left alone: '" + (fs::canonical(r.dir.path) / name).string() + "'" + c.says;
        const std::size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find("left alone", at + line.size()), std::string::npos) << log;

        EXPECT_EQ(tree(r.dir.path), std::set<std::string>{name});
        EXPECT_EQ(fileText(r.host(name)), std::string(c.change) == "size" || c.name.size() ? "saved game, and more"
                                                                                           : "saved game");
        struct stat after;
        ASSERT_EQ(::lstat(r.host(name).c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A host process swaps a folder for a link to another folder of the drive while the ST's call
// acts. The call's notes go to the folder it acted in: a delete leaves the other folder's names
// alone, and a file open while its folder is renamed stays the handle's file in a snapshot.
TEST(GemdosNames, NotesFollowTheFolderTheCallActedIn) {
    GemdosRig r;
    for (const char* n : {"A/longname.data", "B/longname.data", "A/F.TXT", "B/F.TXT"}) {
        fs::create_directories(fs::path(r.host(n)).parent_path());
        writeText(r.host(n), n);
    }
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    auto swapA = [&r] {
        fs::rename(r.host("A"), r.host("A.OLD"));
        fs::create_directory_symlink("B", r.host("A"));
    };
    const int listB = r.call(0x4E, {{r.str("\\B\\*.*"), 4}, {0, 2}});
    const int listA = r.call(0x4E, {{r.str("\\A\\*.*"), 4}, {0, 2}});
    const std::size_t del = r.hold();
    const int gone = r.call(0x41, {{r.str("\\A\\LONGNAME.DAT"), 4}});
    const int stillB = r.call(0x3D, {{r.str("\\B\\LONGNAME.DAT"), 4}, {0, 2}});
    r.call(0x3E, {{64, 2}});
    const std::size_t mid = r.hold();
    r.runToHold();
    EXPECT_EQ(r.d0(listB), 0);
    EXPECT_EQ(r.d0(listA), 0);
    afterUnlink = swapA;
    r.resume(del);
    afterUnlink = nullptr;
    EXPECT_EQ(r.d0(gone), 0);
    EXPECT_EQ(r.d0(stillB), 64);
    EXPECT_TRUE(fs::exists(r.host("B/longname.data")));

    // Back as it was; then a handle on A\F.TXT while the ST renames A and the host swaps it.
    fs::remove(r.host("A"));
    fs::rename(r.host("A.OLD"), r.host("A"));
    const int open = r.call(0x3D, {{r.str("\\A\\F.TXT"), 4}, {2, 2}});
    const std::size_t ren = r.hold();
    const int renamed = r.call(0x56, {{0, 2}, {r.str("\\A"), 4}, {r.str("\\N"), 4}});
    const int branch = r.count;
    const std::size_t saved = r.hold();
    r.resume(mid);
    beforeRename = swapA;
    r.resume(ren);
    beforeRename = nullptr;
    EXPECT_EQ(r.d0(open), 64);
    EXPECT_EQ(r.d0(renamed), 0);

    GemdosRig again;
    again.restore(r, saved, branch);
    if (HasFatalFailure()) return;
    const int wr = again.call(0x40, {{64, 2}, {2, 4}, {again.str("ST"), 4}});
    again.hold();
    again.resume(saved);
    EXPECT_EQ(again.d0(wr), 2);
    EXPECT_EQ(fileText(r.host("B/F.TXT")), "B/F.TXT");
    EXPECT_EQ(fileText(r.host("A.OLD/F.TXT")), "STF.TXT");
}

// A file Fcreate made read-only writes through its handle, and so does the handle restored from a
// snapshot taken while it was open; the file stays read-only.
TEST(GemdosState, ReadOnlyCreateKeepsWritingAfterALoad) {
    GemdosRig r;
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int create = r.call(0x3C, {{r.str("RO.DAT"), 4}, {1, 2}});
    const int first = r.call(0x40, {{64, 2}, {2, 4}, {r.str("AB"), 4}});
    const int branch = r.count;
    const std::size_t at = r.hold();
    r.runToHold();
    EXPECT_EQ(r.d0(create), 64);
    EXPECT_EQ(r.d0(first), 2);

    GemdosRig again;
    again.restore(r, at, branch);
    if (HasFatalFailure()) return;
    const int second = again.call(0x40, {{64, 2}, {2, 4}, {again.str("CD"), 4}});
    const int close = again.call(0x3E, {{64, 2}});
    again.hold();
    again.resume(at);
    EXPECT_EQ(again.d0(second), 2);
    EXPECT_EQ(again.d0(close), 0);
    EXPECT_EQ(fileText(r.host("RO.DAT")), "ABCD");
    EXPECT_EQ(fs::status(r.host("RO.DAT")).permissions() & fs::perms::owner_write, fs::perms::none);
}

namespace {
std::string ramText(const GemdosRig& r, u32 a) { return reinterpret_cast<const char*>(&r.m->bus.ram[a]); }
}  // namespace

// The host renames the ST's current folder, and puts a new folder of the old name in its place:
// the ST's relative names, Dgetpath and Dsetpath of its answer all stay with the folder it chose,
// and its save lands there, never in the folder whose long name begins alike.
TEST(GemdosFolders, CurrentFolderFollowsAHostRename) {
    GemdosRig r;
    fs::create_directories(r.host("longfolder_a"));
    fs::create_directories(r.host("longfolder_b"));
    writeText(r.host("longfolder_a/SAVE.DAT"), "other game");
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int list = r.call(0x4E, {{r.str("\\*.*"), 4}, {0x10, 2}});
    const int next = r.call(0x4F, {});
    const int cd = r.call(0x3B, {{r.str("\\LONGFO~1"), 4}});
    const std::size_t renamed = r.hold();
    const int early = r.call(0x3C, {{r.str("EARLY.DAT"), 4}, {0, 2}});
    r.call(0x3E, {{64, 2}});
    const int pwd = r.call(0x47, {{kBuffers, 4}, {0, 2}});
    const int back = r.call(0x3B, {{kBuffers, 4}});
    const int save = r.call(0x3C, {{r.str("SAVE.DAT"), 4}, {0, 2}});
    r.call(0x40, {{64, 2}, {4, 4}, {r.str("MINE"), 4}});
    r.call(0x3E, {{64, 2}});
    r.runToHold();
    EXPECT_EQ(r.d0(list), 0);
    EXPECT_EQ(r.dtaName(list), "LONGFOLD");
    EXPECT_EQ(r.dtaName(next), "LONGFO~1");
    EXPECT_EQ(r.d0(cd), 0);
    fs::rename(r.host("longfolder_b"), r.host("another_b"));
    fs::create_directories(r.host("longfolder_b"));
    r.resume(renamed);
    EXPECT_EQ(r.d0(early), 64);
    EXPECT_TRUE(fs::exists(r.host("another_b/EARLY.DAT")));
    EXPECT_EQ(r.d0(pwd), 0);
    EXPECT_EQ(ramText(r, kBuffers), "\\ANOTHER_");
    EXPECT_EQ(r.d0(back), 0);
    EXPECT_EQ(r.d0(save), 64);
    EXPECT_EQ(fileText(r.host("another_b/SAVE.DAT")), "MINE");
    EXPECT_EQ(fileText(r.host("longfolder_a/SAVE.DAT")), "other game");
    EXPECT_TRUE(fs::is_empty(r.host("longfolder_b")));
}

// The host moves an ancestor of the ST's current folder and puts a link to it, inside the drive, in
// its place: relative names still reach the folder, and Dgetpath answers a path that leads back
// to it, not one that leads nowhere.
TEST(GemdosFolders, DgetpathLeadsBackThroughAnAncestorReplacedByALink) {
    GemdosRig r;
    fs::create_directories(r.host("GAMES/SAVES"));
    ASSERT_TRUE(r.mount(r.dir.path.string()));
    const int cd = r.call(0x3B, {{r.str("\\GAMES\\SAVES"), 4}});
    const std::size_t linked = r.hold();
    const int pwd = r.call(0x47, {{kBuffers, 4}, {0, 2}});
    const int root = r.call(0x3B, {{r.str("\\"), 4}});
    const int back = r.call(0x3B, {{kBuffers, 4}});
    const int save = r.call(0x3C, {{r.str("SAVE.DAT"), 4}, {0, 2}});
    r.call(0x3E, {{64, 2}});
    r.runToHold();
    EXPECT_EQ(r.d0(cd), 0);
    fs::rename(r.host("GAMES"), r.host("OLDGAMES"));
    fs::create_directory_symlink("OLDGAMES", r.host("GAMES"));
    r.resume(linked);
    EXPECT_EQ(r.d0(pwd), 0);
    EXPECT_EQ(ramText(r, kBuffers), "\\OLDGAMES\\SAVES");
    EXPECT_EQ(r.d0(root), 0);
    EXPECT_EQ(r.d0(back), 0);
    EXPECT_EQ(r.d0(save), 64);
    EXPECT_TRUE(fs::exists(r.host("OLDGAMES/SAVES/SAVE.DAT")));
}

// The host removes the ST's current folder, or moves it out of the drive and makes a folder of
// the same name: the folder is lost. Relative names find nothing (-34), Dgetpath's answer leads
// to no folder, and nothing is made anywhere until the ST chooses a folder again.
TEST(GemdosFolders, LostCurrentFolderLeadsNowhere) {
    const std::function<void(const fs::path&, const fs::path&)> losses[] = {
        [](const fs::path& away, const fs::path&) { fs::remove_all(away); },
        [](const fs::path& away, const fs::path& outside) {
            fs::rename(away, outside / "away");
            fs::create_directories(away);
        },
    };
    for (const auto& lose : losses) {
        GemdosRig r;
        const fs::path drive = r.dir.path / "gem", outside = r.dir.path / "outside";
        fs::create_directories(drive / "away");
        fs::create_directories(outside);
        ASSERT_TRUE(r.mount(drive.string()));
        const int cd = r.call(0x3B, {{r.str("\\AWAY"), 4}});
        const std::size_t gone = r.hold();
        const int create = r.call(0x3C, {{r.str("SAVE.DAT"), 4}, {0, 2}});
        const int mkdir = r.call(0x39, {{r.str("SUB"), 4}});
        const int up = r.call(0x3B, {{r.str(".."), 4}});
        const int pwd = r.call(0x47, {{kBuffers, 4}, {0, 2}});
        const std::size_t answered = r.hold();
        r.runToHold();
        EXPECT_EQ(r.d0(cd), 0);
        lose(drive / "away", outside);
        testing::internal::CaptureStderr();
        r.resume(gone);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[gemdos] C: the current folder "), std::string::npos);
        EXPECT_EQ(r.d0(create), -34);
        EXPECT_EQ(r.d0(mkdir), -34);
        EXPECT_EQ(r.d0(up), -34);
        EXPECT_EQ(r.d0(pwd), 0);
        const std::string answer = ramText(r, kBuffers);
        // Neither the answer nor a name a program builds on it reaches a folder.
        const int back = r.call(0x3B, {{r.str(answer), 4}});
        const int built = r.call(0x3C, {{r.str(answer + "\\SAVE.DAT"), 4}, {0, 2}});
        const int full = r.call(0x3C, {{r.str("C:" + answer + "\\SAVE.DAT"), 4}, {0, 2}});
        const int root = r.call(0x3B, {{r.str("\\"), 4}});
        const int after = r.call(0x3C, {{r.str("ROOT.DAT"), 4}, {0, 2}});
        r.call(0x3E, {{64, 2}});
        r.hold();
        r.resume(answered);
        EXPECT_EQ(r.d0(back), -34) << answer;
        EXPECT_EQ(r.d0(built), -34) << answer;
        EXPECT_EQ(r.d0(full), -34) << answer;
        EXPECT_EQ(r.d0(root), 0);
        EXPECT_EQ(r.d0(after), 64);
        EXPECT_TRUE(fs::exists(drive / "ROOT.DAT"));
        EXPECT_FALSE(fs::exists(drive / "SAVE.DAT"));
        EXPECT_TRUE(!fs::exists(drive / "away") || fs::is_empty(drive / "away"));
        EXPECT_TRUE(!fs::exists(outside / "away") || fs::is_empty(outside / "away"));
    }
}

// A snapshot keeps the current folder where it is at the save: a load reaches the folder the host
// renamed after Dsetpath, and one the host removed, or moved out of the drive and made a new folder
// in its place, stays lost: the loaded machine answers as the saved one did.
TEST(GemdosState, CurrentFolderSurvivesALoad) {
    enum Host { Moved, Removed, ReplacedFromOutside };
    for (const Host host : {Moved, Removed, ReplacedFromOutside}) {
        SCOPED_TRACE(host == Moved ? "moved" : host == Removed ? "removed" : "moved out, a new folder of its name");
        GemdosRig r;
        TempDir away;
        fs::create_directories(r.host("sub"));
        ASSERT_TRUE(r.mount(r.dir.path.string()));
        const int cd = r.call(0x3B, {{r.str("\\SUB"), 4}});
        const int branch = r.count;
        const std::size_t at = r.hold();
        r.runToHold();
        EXPECT_EQ(r.d0(cd), 0);
        if (host == Removed) fs::remove_all(r.host("sub"));
        if (host == Moved) fs::rename(r.host("sub"), r.host("moved"));
        if (host == ReplacedFromOutside) {
            // Out of the drive, and a new folder where it was: not the program's folder.
            fs::rename(r.host("sub"), away.path / "sub");
            fs::create_directories(r.host("sub"));
        }

        GemdosRig again;
        again.restore(r, at, branch);
        if (HasFatalFailure()) return;
        const int create = again.call(0x3C, {{again.str("A.DAT"), 4}, {0, 2}});
        again.call(0x3E, {{64, 2}});
        const int pwd = again.call(0x47, {{kBuffers, 4}, {0, 2}});
        again.hold();
        again.resume(at);
        EXPECT_EQ(again.d0(create), host == Moved ? 64 : -34);
        EXPECT_EQ(fs::exists(r.host("moved/A.DAT")), host == Moved);
        EXPECT_FALSE(fs::exists(r.host("A.DAT")));
        EXPECT_FALSE(fs::exists(r.host("sub/A.DAT")));
        EXPECT_EQ(again.d0(pwd), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(&again.m->bus.ram[kBuffers]), host == Moved ? "\\MOVED" : "\\LOST:");
    }
}

// A name that begins with a dot reaches the host entry of that spelling (as written or cut to 8.3,
// in any case) for every call, and a link among them is acted on only inside the drive; a name
// no entry has is a new one. Nothing outside the drive is read, made or changed.
TEST(GemdosSandbox, DotNamesResolveAlikeForEveryCall) {
    struct Case {
        const char* name;
        // Fattrib, Fopen, Fsfirst, Dsetpath, Pexec, Ddelete, Fcreate, Dcreate, Frename, Fdelete.
        std::array<i32, 10> d0;
        const char* renamedHolds;  // what RENAMED holds afterwards: "" an empty file, nullptr nothing
    };
    const Case cases[] = {
        {".swap", {-33, -33, -34, -34, -33, -34, -34, -34, -33, -33}, nullptr},
        {".SWAP", {-33, -33, -34, -34, -33, -34, -34, -34, -33, -33}, nullptr},
        {".hidden", {0, 64, -33, -34, -66, -34, 64, -36, 0, -33}, ""},
        {".HIDDEN", {0, 64, -33, -34, -66, -34, 64, -36, 0, -33}, ""},
        {".hid", {-33, -33, -33, -34, -33, -34, 64, -36, 0, -33}, ""},
    };
    for (const Case& c : cases) {
        GemdosRig r;
        const fs::path drive = r.dir.path / "gem", outside = r.dir.path / "outside";
        fs::create_directories(drive);
        fs::create_directories(outside);
        writeText(r.host("outside/secret.txt"), "secret");
        fs::create_directory_symlink("../outside", drive / ".swap");
        writeText((drive / ".hidden").string(), "hidden");
        writeText((drive / "keep.txt").string(), "kept");
        ASSERT_TRUE(r.mount(drive.string()));
        const u32 name = r.str(c.name), empty = r.str("");
        // Each call in turn; a handle it opens is closed before the next.
        std::vector<int> calls;
        auto call = [&](u16 f, std::initializer_list<std::pair<u32, int>> args) {
            calls.push_back(r.call(f, args));
            r.call(0x3E, {{64, 2}});
        };
        call(0x43, {{name, 4}, {0, 2}, {0, 2}});
        call(0x3D, {{name, 4}, {0, 2}});
        call(0x4E, {{name, 4}, {0x10, 2}});
        call(0x3B, {{name, 4}});
        call(0x4B, {{0, 2}, {name, 4}, {empty, 4}, {empty, 4}});
        call(0x3A, {{name, 4}});
        call(0x3C, {{name, 4}, {0, 2}});
        call(0x39, {{name, 4}});
        call(0x56, {{0, 2}, {name, 4}, {r.str("RENAMED"), 4}});
        call(0x41, {{name, 4}});
        testing::internal::CaptureStderr();
        r.run();
        testing::internal::GetCapturedStderr();
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(r.d0(calls[i]), c.d0[i]) << c.name << " call " << i;
        // Outside: as it was, the link to it too.
        EXPECT_EQ(fileText(r.host("outside/secret.txt")), "secret") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.name;
        EXPECT_TRUE(fs::is_symlink(drive / ".swap")) << c.name;
        // Inside: the entry the name reached was acted on, and no other spelling was made.
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(drive)) entries.push_back(e.path().filename().string());
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> expected = {".swap", "keep.txt"};
        if (c.renamedHolds) expected.push_back("RENAMED");
        const bool reachesHidden = c.name == std::string(".hidden") || c.name == std::string(".HIDDEN");
        if (!reachesHidden) expected.push_back(".hidden");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected) << c.name;
        if (c.renamedHolds) {
            EXPECT_EQ(fileText((drive / "RENAMED").string()), c.renamedHolds) << c.name;
        }
        if (fs::exists(drive / ".hidden")) {
            EXPECT_EQ(fileText((drive / ".hidden").string()), "hidden") << c.name;
        }
    }
}
