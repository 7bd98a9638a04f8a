/*
 * Checks how the Bus turns addresses into RAM, ROM, cartridge, chip registers or bus errors, both
 * on a bare Bus and inside a halted machine driven through its CPU core. Tables of cases give the
 * expected translation, fault or wait for each machine type. Several of the answers rest on state
 * the bus builds ahead, namely the RAM limit and the I/O fault map, so many tests change a
 * configuration byte, ROM or FPU flag and then look at the next access. The last tests cover the
 * sound chip's ports, DMA access and cycles taken from the CPU.
 */
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/VarkoRuzar.h"

namespace {
constexpr u64 kK = 1024;

struct MmuCase {
    MachineType type;
    u64 ram;
    u8 config;
    u32 addr;
    i64 offset;  // -1: open bus
};
// In the first row the address bits from 11 up move down by one and bits 0-9 stay: 0x1234 gives
// 0x1000 >> 1 = 0x800, plus 0x234, so 0xA34. The rows with configuration 0x00 on 1 MB differ by
// type: bank 1 starts at 0x080000, and 0x020000 is doubled to 0x040000 on the ST but added
// unchanged on the STE.
constexpr MmuCase kMmu[] = {
    {MachineType::St, 512 * kK, 0x0A, 0x001234, 0x000A34},
    {MachineType::St, 512 * kK, 0x0A, 0x012345, 0x009345},
    {MachineType::St, 512 * kK, 0x04, 0x001234, 0x001234},
    {MachineType::St, 512 * kK, 0x04, 0x012345, 0x012345},
    {MachineType::St, 4096 * kK, 0x02, 0x040000, -1},
    {MachineType::St, 4096 * kK, 0x02, 0x020000, 0x220000},
    {MachineType::St, 1024 * kK, 0x00, 0x020000, 0x0C0000},
    {MachineType::Ste, 1024 * kK, 0x00, 0x020000, 0x0A0000},
    {MachineType::St, 256 * kK, 0x04, 0x080000, 0x020000},
    {MachineType::Ste, 256 * kK, 0x08, 0x300000, 0x020000},
    {MachineType::Ste, 2048 * kK, 0x05, 0x090000, -1},
};
}  // namespace

TEST(MemoryMap, MmuTranslationAndCpuReadPath) {
    for (const MmuCase& c : kMmu) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " ram " << c.ram / kK << "K config "
                                        << int(c.config) << " addr " << std::hex << c.addr);
        Bus bus(c.ram);
        u8 config = c.config;
        bus.machineType = c.type;
        // The MMU keeps a pointer to the configuration byte, so the local must live as long as the
        // bus is used.
        bus.mmu.config = &config;
        bus.resetOverlay = false;
        EXPECT_EQ(bus.mmuTranslate(c.addr), c.offset);
        // The two halves differ, so an open-bus read shows which half of the last word it took.
        bus.lastData = 0x1234;
        if (c.offset >= 0) {
            bus.ram[c.offset] = 0xA7;
            EXPECT_EQ(bus.read8(c.addr), 0xA7);
            // The test addresses are even, so addr + 1 is in the same word and must land right
            // behind the translated offset; the word read then joins 0xA7 and 0x5C.
            bus.write8(c.addr + 1, 0x5C);
            EXPECT_EQ(bus.read16(c.addr), 0xA75C);
        } else {
            // Unmapped RAM floats: bytes give the low half of the last data word, words all of it.
            EXPECT_EQ(bus.read8(c.addr), 0x34);
            EXPECT_EQ(bus.read8(c.addr + 1), 0x34);
            EXPECT_EQ(bus.read16(c.addr), 0x1234);
            // A write to unmapped RAM is dropped and must leave lastData alone too, or the next
            // word read would no longer give 0x1234.
            bus.write8(c.addr, 0x99);
            EXPECT_EQ(bus.read16(c.addr), 0x1234);
        }
    }
}

TEST(MemoryMap, ConfigurationWriteTakesEffectAtTheNextAccess) {
    Bus bus(1024 * kK);
    u8 config = Mmu::defaultConfig(1024 * kK);
    EXPECT_EQ(config, 0x05);
    bus.machineType = MachineType::St;
    bus.mmu.config = &config;
    bus.resetOverlay = false;
    // The first access makes the bus work out its RAM limit. With both banks set to 512 KB all of
    // the 1 MB is reached directly, hence 0x100000.
    bus.read8(0);
    EXPECT_EQ(bus.mmu.ramLimit, 0x100000u);
    bus.write8Slow(0xFF8001, 0x04);
    EXPECT_EQ(config, 0x04);
    // Under 0x04 the second bank is laid out as 128 KB, so its offset 0x800 is doubled to 0x1000
    // and the read of 0x080800 comes from 0x081000. The limit is checked after that read, since
    // the access is what must pick up the new byte.
    bus.ram[0x081000] = 0x42;
    EXPECT_EQ(bus.read8(0x080800), 0x42);
    EXPECT_EQ(bus.mmu.ramLimit, 0x80000u);
}

TEST(MemoryMap, ResetOverlayAndPeek) {
    Bus bus(512 * kK);
    // Nine bytes make the image end in the middle of a word: at 0xFC0008 the high byte is the last
    // 0x99 and the low byte lies past the image and reads 0.
    bus.rom = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    bus.tosBase = 0xFC0000;
    bus.ram[2] = 0xEE;
    EXPECT_EQ(bus.read8(2), 0x33);          // overlay on: the ROM answers
    EXPECT_EQ(bus.peek8(2), 0xEE);          // the debugger always sees RAM
    EXPECT_EQ(bus.read16(0xFC0008), 0x9900);  // beyond the image the window reads 0
    bus.resetOverlay = false;
    EXPECT_EQ(bus.read8(2), 0xEE);
    EXPECT_EQ(bus.peek8(0xFC0001), 0x22);
    EXPECT_EQ(bus.peek8(0xFEFFFF), 0);
    // Peeking at registers or unmapped space gives -1, which no byte can equal, so a debugger can
    // tell "nothing to show" from a real 0 or 0xFF.
    EXPECT_EQ(bus.peek8(0xFF8240), -1);
    EXPECT_EQ(bus.peek8(0x400000), -1);
}

TEST(MemoryMap, HostRamPointer) {
    Bus bus(512 * kK);
    EXPECT_EQ(bus.hostRamPtr(0x100, 0), bus.ram.data() + 0x100);
    EXPECT_EQ(bus.hostRamPtr(0x100, 16), bus.ram.data() + 0x100);
    // The whole range has to fit, not just its start: 0x3FFFF0 + 0x20 ends at 0x400010, past the 4
    // MB of RAM address space. A length of 0, as above, still gives a pointer.
    EXPECT_EQ(bus.hostRamPtr(0x3FFFF0, 0x20), nullptr);
    EXPECT_EQ(bus.hostRamPtr(0x400000, 1), nullptr);
    EXPECT_EQ(bus.hostRamPtr(0x7FFF0, 0x20), nullptr);  // runs off the 512 KB bank
}

namespace {
struct FaultCase {
    const char* what;
    MachineType type;
    u32 romSize;
    bool super;
    u32 addr;
    int size;
    bool write;
    bool faults;
};
// A word access faults only if both of its bytes do. On the ST 0xFF8000 faults as a byte, yet the
// word there goes through because 0xFF8001 answers, while at 0xFF8100 neither byte answers and the
// word faults.
constexpr FaultCase kFaults[] = {
    {"E00000 with 192K ROM", MachineType::St, 0x30000, true, 0xE00000, 2, false, true},
    {"400000", MachineType::St, 0x30000, true, 0x400000, 1, false, true},
    {"FF0000", MachineType::St, 0x30000, true, 0xFF0000, 2, false, true},
    {"FEFFFF in a 128K ROM's window", MachineType::St, 0x20000, true, 0xFEFFFF, 1, false, false},
    {"ROM write", MachineType::St, 0x30000, true, 0xFC0000, 2, true, true},
    {"cartridge read", MachineType::St, 0x30000, false, 0xFA0000, 2, false, false},
    {"cartridge write", MachineType::St, 0x30000, true, 0xFA1000, 1, true, true},
    {"write 0-7 supervisor", MachineType::St, 0x30000, true, 0x000004, 2, true, true},
    {"read 0-7 supervisor", MachineType::St, 0x30000, true, 0x000004, 2, false, false},
    {"user low page", MachineType::St, 0x30000, false, 0x000400, 2, false, true},
    {"user RAM", MachineType::St, 0x30000, false, 0x000800, 2, true, false},
    {"supervisor palette byte", MachineType::St, 0x30000, true, 0xFF8240, 1, false, false},
    {"supervisor palette word", MachineType::St, 0x30000, true, 0xFF8240, 2, false, false},
    {"user palette", MachineType::St, 0x30000, false, 0xFF8240, 1, false, true},
    {"word of two faulting bytes", MachineType::St, 0x30000, true, 0xFF8100, 2, false, true},
    {"word with one answering byte", MachineType::St, 0x30000, true, 0xFF8000, 2, false, false},
    {"ST MMU even byte", MachineType::St, 0x30000, true, 0xFF8000, 1, false, true},
    {"ST blitter", MachineType::St, 0x30000, true, 0xFF8A00, 1, false, true},
    {"Mega ST blitter", MachineType::MegaSt, 0x30000, true, 0xFF8A00, 1, false, false},
    {"STE DMA sound", MachineType::Ste, 0x30000, true, 0xFF8901, 1, false, false},
    {"ST DMA sound", MachineType::St, 0x30000, true, 0xFF8901, 1, false, true},
    {"STE SCC", MachineType::Ste, 0x30000, true, 0xFF8C81, 1, false, true},
    {"Mega STE SCC", MachineType::MegaSte, 0x30000, true, 0xFF8C81, 1, false, false},
    {"Mega STE FPU absent", MachineType::MegaSte, 0x30000, true, 0xFFFA40, 1, false, true},
    {"MFP even byte", MachineType::St, 0x30000, true, 0xFFFA00, 1, false, true},
    {"MFP odd byte", MachineType::St, 0x30000, true, 0xFFFA01, 1, false, false},
};
}  // namespace

TEST(MemoryMap, BusFaultRules) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.what);
        auto m = haltedMachine(c.type);
        m->bus.rom.assign(c.romSize, 0);
        // The ROM base follows the image size, up to kRomSmallMax at 0xFC0000 and above that at
        // 0xE00000. The window is wider than a 128 KB image, which is why 0xFEFFFF does not fault
        // in that row.
        m->bus.tosBase = c.romSize <= Bus::kRomSmallMax ? 0xFC0000 : 0xE00000;
        // Bit 13 of the status register is the supervisor bit, so 0x2700 and 0x0700 differ only in
        // privilege; both mask interrupts at level 7.
        m->cpu.setSr(c.super ? 0x2700 : 0x0700);
        EXPECT_EQ(m->bus.busFaultNSlow(c.addr, c.size, c.write), c.faults);
    }
}

// Covers the enabled side; the "Mega STE FPU absent" row of kFaults expects a fault at the same
// address when no FPU is present.
TEST(MemoryMap, FpuAnswersOnlyWhileEnabled) {
    auto m = haltedMachine(MachineType::MegaSte);
    m->bus.fpu.present = true;
    EXPECT_FALSE(m->bus.busFaultNSlow(0xFFFA40, 1, false));
    EXPECT_NE(m->bus.mmioSlotFor(0xFFFA40), nullptr);
}

// Each of the two accesses faults by itself: 0x400000 is above the RAM space, and bytes 0-7 reject
// writes even from the supervisor. inFault is cleared only before the first, so the second one,
// still inside the same instruction, escalates.
TEST(MemoryMap, CpuAccessThatFaultsRaisesABusError) {
    auto m = haltedMachine(MachineType::St);
    m->cpu.setSr(0x2700);
    m->cpu.state().inFault = false;  // as at the start of an instruction
    EXPECT_THROW(m->cpu.core().read16(0x400000), ruzar::BusError);
    EXPECT_TRUE(m->cpu.lastFault().valid);
    EXPECT_EQ(m->cpu.lastFault().address, 0x400000u);
    EXPECT_FALSE(m->cpu.lastFault().write);
    // A second fault in the same instruction is a double fault.
    EXPECT_THROW(m->cpu.core().write16(0x000000, 0), ruzar::DoubleFault);
}

// The CPU's plain RAM paths follow a configuration byte changed behind the Bus's back, also when
// ROM reads come between.
TEST(MemoryMap, CpuAccessesFollowTheConfigurationByte) {
    auto m = haltedMachine(MachineType::St, 1024 * kK);
    m->bus.resetOverlay = false;
    m->cpu.setSr(0x2700);
    auto& core = m->cpu.core();
    // The first word sits where 0x080800 leads under the default configuration, the second where
    // it leads under 0x04. Each read thus shows by its value which translation the core used.
    m->bus.ram[0x080800] = 0x12, m->bus.ram[0x080801] = 0x34;
    m->bus.ram[0x081000] = 0x56, m->bus.ram[0x081001] = 0x78;
    EXPECT_EQ(core.read16(0x080800), 0x1234);
    m->setMmuConfig(0x04);
    // This ROM read sits between the configuration change and the next RAM access, so a RAM path
    // that merely remembers its last state would still use the old layout.
    EXPECT_EQ(core.read16(0xFC0000), u16(m->bus.rom[0] << 8 | m->bus.rom[1]));
    EXPECT_EQ(core.read16(0x080800), 0x5678);
    EXPECT_EQ(core.read8(0x080801), 0x78);
    core.write16(0x080800, 0x9ABC);
    // The write must follow the new translation as well: the high byte arrives at 0x081000, and
    // the old location keeps its 0x12.
    EXPECT_EQ(m->bus.ram[0x081000], 0x9A);
    EXPECT_EQ(m->bus.ram[0x080800], 0x12);
}

// CPU byte reads of the I/O page: the first read builds the fault map, the second finds it built;
// both must fault, answer and wait alike.
TEST(MemoryMap, CpuByteReadsOfTheIoPage) {
    struct Case {
        const char* what;
        MachineType type;
        bool super;
        u32 addr;
        bool faults;
        int value;   // -1: whatever the chip answers
        i64 wait;
        u32 romSize = 8;
    };
    const Case kCases[] = {
        {"MFP GPIP", MachineType::St, true, 0xFFFA01, false, -1, 4},
        {"MFP even byte", MachineType::St, true, 0xFFFA00, true, 0, 0},
        {"user mode", MachineType::St, false, 0xFFFA01, true, 0, 0},
        {"configuration byte", MachineType::St, true, 0xFF8001, false, 0x04, 0},
        {"no Blitter on the ST", MachineType::St, true, 0xFF8A00, true, 0, 0},
        {"Blitter on the STE", MachineType::Ste, true, 0xFF8A00, false, -1, 0},
        {"a ROM image past its window", MachineType::St, true, 0xFFFA01, false, 0x5A, 0, 0x40000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto m = haltedMachine(c.type);
        // Only the image changes here, not the ROM base. The 0x40000-byte image of the last case
        // therefore stretches from 0xFC0000 to 0xFFFFFF and covers 0xFFFA01, so the ROM's 0x5A
        // answers there instead of the MFP, and without its 4-cycle wait.
        m->bus.rom.assign(c.romSize, 0x5A);
        m->cpu.setSr(c.super ? 0x2700 : 0x0700);
        auto& core = m->cpu.core();
        // A byte read gives 0 to 255, so -2 cannot be mistaken for a first answer.
        int first = -2;
        for (int n = 0; n < 2; ++n) {
            // Without this the second round of a faulting case would throw DoubleFault instead of
            // BusError.
            m->cpu.state().inFault = false;
            const i64 before = core.clock;
            if (c.faults) {
                EXPECT_THROW(core.read8(c.addr), ruzar::BusError);
                continue;
            }
            const int v = core.read8(c.addr);
            EXPECT_EQ(core.clock - before, c.wait);
            // Multiplying by 0x101 copies the byte into both halves, so 0x5A leaves 0x5A5A as the
            // last data word.
            EXPECT_EQ(m->bus.lastData, u16(v * 0x101));
            if (c.value >= 0) {
                EXPECT_EQ(v, c.value);
            }
            if (n == 0) {
                first = v;
            } else {
                EXPECT_EQ(v, first);
            }
        }
    }
}

TEST(MemoryMap, WideIoAccessesSplitHighByteFirst) {
    auto m = haltedMachine(MachineType::Ste);
    m->bus.resetOverlay = false;
    std::vector<std::pair<u32, int>> bytes;
    m->bus.watchBase = 0xFF8240;
    // accessSize holds the width only while the access is under way, so it is recorded inside the
    // callback; after the write it is back at 1.
    m->bus.writeWatch = [&](u32 a, u8) { bytes.push_back({a, m->bus.accessSize}); };
    m->bus.write16(0xFF8240, 0x0F0F);
    m->bus.write32(0xFF8242, 0x01230456);
    // The 32-bit write appears as two word accesses, so its four bytes report size 2 and not 4, in
    // ascending address order.
    const std::vector<std::pair<u32, int>> want = {
        {0xFF8240, 2}, {0xFF8241, 2}, {0xFF8242, 2}, {0xFF8243, 2}, {0xFF8244, 2}, {0xFF8245, 2}};
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(m->bus.accessSize, 1);
    EXPECT_EQ(m->shifter.palette_[0], 0x0F0F);
    EXPECT_EQ(m->bus.read16Slow(0xFF8240), 0x0F0F);
    EXPECT_EQ(m->bus.read32(0xFF8242), 0x01230456u);
    EXPECT_EQ(m->bus.accessSize, 1);
    // A byte write fills both halves of a colour.
    m->bus.write8(0xFF8241, 0x07);
    EXPECT_EQ(m->shifter.palette_[0], 0x0707);
}

// On the Mega ST the word goes to the Blitter whole, and the byte watch is not called. The plain
// ST has no Blitter to take it, so the write splits into two watched bytes and the register stays
// 0.
TEST(MemoryMap, BlitterWordWritesOnlyWhereThereIsABlitter) {
    for (MachineType t : {MachineType::St, MachineType::MegaSt}) {
        auto m = haltedMachine(t);
        int watched = 0;
        m->bus.watchBase = 0xFF8A00;
        m->bus.writeWatch = [&](u32, u8) { ++watched; };
        m->bus.write16(0xFF8A00, 0xBEEF);
        const bool blitter = t == MachineType::MegaSt;
        EXPECT_EQ(watched, blitter ? 0 : 2);
        EXPECT_EQ(m->blitter.regs[0], blitter ? 0xBE : 0x00);
    }
}

TEST(IoSlots, TableIsDisjointAndClaimsFollowTheModel) {
    const char *a = nullptr, *b = nullptr;
    // On an overlap the two pointers receive the names of the clashing rows, which the failure
    // message prints.
    EXPECT_TRUE(Bus::mmioTableDisjoint(&a, &b)) << a << " overlaps " << b;
    auto mste = haltedMachine(MachineType::MegaSte);
    auto ste = haltedMachine(MachineType::Ste);
    const Bus::MmioSlot* row = mste->bus.mmioSlotFor(0xFF8E21);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "mste-cache");
    EXPECT_EQ(ste->bus.mmioSlotFor(0xFF8E21), nullptr);
}

// The 68000's bus errors in the I/O page come from the slot table: on every board each byte a
// row names for it answers, and every other byte faults. The pinned bytes hold the boards' own
// quirks, so a row given the wrong models fails here too.
namespace {
// The I/O bytes that answer a supervisor access on each board, as the machines' address decoders
// have them: written here once, apart from the slot rows the bus builds its map from, so that a
// row with the wrong models or the wrong odd-byte rule disagrees with the hardware.
struct Span {
    u32 first, last;
    bool oddOnly = false;
};
constexpr Span kStBytes[] = {
    {0xFF8001, 0xFF8001}, {0xFF8201, 0xFF820F, true}, {0xFF820A, 0xFF820A}, {0xFF8240, 0xFF827F},
    {0xFF8604, 0xFF8607}, {0xFF8609, 0xFF860F, true}, {0xFF8800, 0xFF88FF}, {0xFFFA01, 0xFFFA3F, true},
    {0xFFFC00, 0xFFFDFF},
};
constexpr Span kMegaStBytes[] = {
    {0xFF8000, 0xFF800D}, {0xFF8200, 0xFF820D}, {0xFF8240, 0xFF827F}, {0xFF8604, 0xFF860D},
    {0xFF8800, 0xFF88FF}, {0xFF8A00, 0xFF8A3F}, {0xFFFA01, 0xFFFA3F, true}, {0xFFFC00, 0xFFFDFF},
};
constexpr Span kSteBytes[] = {
    {0xFF8000, 0xFF800F}, {0xFF8200, 0xFF820F}, {0xFF8240, 0xFF827F}, {0xFF8604, 0xFF860F},
    {0xFF8800, 0xFF893F}, {0xFF8A00, 0xFF8A3F}, {0xFF9000, 0xFF9001}, {0xFF9200, 0xFF9203},
    {0xFF9211, 0xFF9217, true}, {0xFF9220, 0xFF9223}, {0xFFFA01, 0xFFFA3F, true}, {0xFFFC00, 0xFFFDFF},
};
// The Mega STE answers where the STE does, and here besides.
constexpr Span kMegaSteExtraBytes[] = {{0xFF8C80, 0xFF8C87}, {0xFF8E01, 0xFF8E0F, true}, {0xFF8E20, 0xFF8E23}};
constexpr Span kFpuBytes[] = {{0xFFFA40, 0xFFFA5F}};

// Only sets entries and clears none, so lists can be laid over each other: the Mega STE's map is
// the STE's bytes, then its extra ones, then the FPU's if fitted.
void mark(std::vector<bool>& answers, std::span<const Span> spans) {
    for (const Span& s : spans)
        for (u32 a = s.first; a <= s.last; ++a)
            if (!s.oddOnly || (a & 1)) answers[a - Bus::kIoBase] = true;
}
}  // namespace

TEST(IoSlots, EachBoardAnswersExactlyWhereTheRowsSay) {
    struct Board {
        MachineType type;
        bool fpu;
        std::vector<std::span<const Span>> bytes;
    };
    const Board kBoards[] = {{MachineType::St, false, {kStBytes}},
                             {MachineType::MegaSt, false, {kMegaStBytes}},
                             {MachineType::Ste, false, {kSteBytes}},
                             {MachineType::MegaSte, false, {kSteBytes, kMegaSteExtraBytes}},
                             {MachineType::MegaSte, true, {kSteBytes, kMegaSteExtraBytes, kFpuBytes}}};
    struct Pin {
        MachineType type;
        u32 addr;
        bool answers;
    };
    // Many pins sit on the edge of a range, where a row one byte too long or short would show: the
    // Mega ST answers at 0xFF800D and faults at 0xFF800E. They are plain values, apart from both
    // the slot table and the spans above.
    constexpr Pin kPins[] = {
        {MachineType::St, 0xFF8000, false},     {MachineType::St, 0xFF8001, true},
        {MachineType::MegaSt, 0xFF800D, true},  {MachineType::MegaSt, 0xFF800E, false},
        {MachineType::Ste, 0xFF800F, true},     {MachineType::St, 0xFF8200, false},
        {MachineType::St, 0xFF8201, true},      {MachineType::St, 0xFF820A, true},
        {MachineType::St, 0xFF820F, true},      {MachineType::MegaSt, 0xFF8200, true},
        {MachineType::MegaSt, 0xFF820F, false}, {MachineType::Ste, 0xFF820E, true},
        {MachineType::Ste, 0xFF8210, false},    {MachineType::St, 0xFF8603, false},
        {MachineType::St, 0xFF8604, true},      {MachineType::St, 0xFF8608, false},
        {MachineType::MegaSt, 0xFF860E, false}, {MachineType::St, 0xFF8900, false},
        {MachineType::Ste, 0xFF893F, true},     {MachineType::St, 0xFF8A00, false},
        {MachineType::MegaSt, 0xFF8A3F, true},  {MachineType::Ste, 0xFF8C80, false},
        {MachineType::MegaSte, 0xFF8C87, true}, {MachineType::MegaSte, 0xFF8E02, false},
        {MachineType::MegaSte, 0xFF8E0F, true}, {MachineType::MegaSte, 0xFF8E20, true},
        {MachineType::MegaSt, 0xFF9000, false}, {MachineType::Ste, 0xFF9001, true},
        {MachineType::Ste, 0xFF9210, false},    {MachineType::Ste, 0xFF9217, true},
        {MachineType::Ste, 0xFF9220, true},     {MachineType::St, 0xFFFA00, false},
        {MachineType::St, 0xFFFA3F, true},      {MachineType::MegaSte, 0xFFFA40, false},
        {MachineType::St, 0xFFFC21, true},      {MachineType::St, 0xFFFDFF, true},
        {MachineType::MegaSte, 0xFFFE00, false},
    };
    for (const Board& board : kBoards) {
        SCOPED_TRACE(testing::Message() << "model " << int(board.type) << (board.fpu ? " with FPU" : ""));
        auto m = haltedMachine(board.type);
        m->bus.fpu.present = board.fpu;
        // Marks the fault map as not built, so that the queries below get one made with the FPU
        // flag just set.
        m->bus.ioFaultBuilt = false;
        m->cpu.setSr(0x2700);
        std::vector<bool> answers(0x8000, false);
        for (std::span<const Span> spans : board.bytes) mark(answers, spans);
        int wrong = 0;
        // The two flags have opposite senses, one true for a fault and the other for an answer, so
        // equal values mean disagreement. Every mismatch is counted, but only the first eight are
        // printed, which keeps a wrong row from flooding the log.
        for (u32 a = Bus::kIoBase; a <= 0xFFFFFF; ++a)
            if (m->bus.busFaultNSlow(a, 1, false) == answers[a - Bus::kIoBase] && ++wrong <= 8)
                ADD_FAILURE() << std::hex << a << (answers[a - Bus::kIoBase] ? " faults" : " answers");
        EXPECT_EQ(wrong, 0) << "bytes that disagree with the board";
        for (const Pin& p : kPins)
            if (p.type == board.type && !board.fpu) {
                EXPECT_EQ(m->bus.busFaultNSlow(p.addr, 1, false), !p.answers) << std::hex << p.addr;
            }
    }
}

namespace {
// The slot of an I/O address by a plain walk over the table, as a reference for the bus map.
const Bus::MmioSlot* slotByScan(const Bus& bus, u32 a) {
    int n = 0;
    const Bus::MmioSlot* t = Bus::mmioTable(n);
    // A row counts only if its range holds the address and its claims check, called on this bus,
    // accepts it. The result points into the table itself, so callers can compare it by address
    // with what the bus map returns.
    for (int i = 0; i < n; ++i)
        if (a >= t[i].first && a <= t[i].last && (bus.*t[i].claims)(a)) return &t[i];
    return nullptr;
}

struct RegionCase {
    u32 addr;
    Bus::Region region;
};
// A 1 MB machine with its default configuration and a 192 KB ROM at $FC0000.
constexpr RegionCase kRegions[] = {
    {0x000000, Bus::Region::Ram},       {0x0FFFFF, Bus::Region::Ram},
    {0x100000, Bus::Region::RamMapped}, {0x3FFFFF, Bus::Region::RamMapped},
    {0x400000, Bus::Region::None},      {0xE00000, Bus::Region::None},
    {0xF9FFFF, Bus::Region::None},      {0xFA0000, Bus::Region::Cart},
    {0xFBFFFF, Bus::Region::Cart},      {0xFC0000, Bus::Region::Rom},
    {0xFEFFFF, Bus::Region::Rom},       {0xFF0000, Bus::Region::None},
    {0xFF7FFF, Bus::Region::None},      {0xFF8000, Bus::Region::Io},
    {0xFFFFFF, Bus::Region::Io},
};
}  // namespace

TEST(BusMap, AgreesWithTheSlotTableAndTheFaultRulesOnEveryModel) {
    for (MachineType t : {MachineType::St, MachineType::MegaSt, MachineType::Ste, MachineType::MegaSte}) {
        SCOPED_TRACE(int(t));
        auto m = haltedMachine(t, 1024 * kK);
        m->bus.rom.assign(0x30000, 0);
        m->bus.fpu.present = t == MachineType::MegaSte;
        // region() and the ioFault array are read directly below, with no CPU access before them
        // to bring them up to date. Both are therefore refreshed by hand, after the FPU flag and
        // the ROM image are in place.
        m->bus.buildIoFault();
        m->bus.refreshRamLimit();
        for (const RegionCase& c : kRegions) {
            EXPECT_EQ(m->bus.region(c.addr), c.region) << std::hex << c.addr;
            // Outside the I/O page a byte read faults just where no region exists; inside it the
            // fault map decides byte by byte. RamMapped addresses do not fault, even those with no
            // RAM behind them.
            EXPECT_EQ(m->bus.busFault(c.addr), c.region == Bus::Region::None ||
                                                   (c.region == Bus::Region::Io && m->bus.ioFault[c.addr - Bus::kIoBase]))
                << std::hex << c.addr;
        }
        // Every byte of every row of the I/O page finds the row the table gives it.
        for (u32 a = Bus::kIoBase; a <= 0xFFFFFF; ++a)
            if (m->bus.mmioSlotFor(a) != slotByScan(m->bus, a)) {
                ADD_FAILURE() << std::hex << a;
                break;
            }
    }
}

TEST(BusMap, FollowsTheMemoryConfigurationTheRomBaseAndTheCartridge) {
    auto m = haltedMachine(MachineType::St, 1024 * kK);
    Bus& b = m->bus;
    b.resetOverlay = false;
    // Makes the bus compute its RAM limit, on which the region of 0x080000 depends.
    b.read8(0);
    EXPECT_EQ(b.region(0x080000), Bus::Region::Ram);
    // A 512 KB bank 1 size of 128 KB: the second half of the RAM is now reached through the
    // translation, and a CPU read there takes it.
    b.mmioWrite8(0xFF8001, 0x04);
    b.ram[0x081000] = 0x42;
    EXPECT_EQ(b.read8(0x080800), 0x42);
    EXPECT_EQ(b.region(0x080000), Bus::Region::RamMapped);
    // A ROM larger than 192 KB moves the window to $E00000.
    b.rom.assign(0x40000, 0x5A);
    b.tosBase = 0xE00000;
    EXPECT_EQ(b.region(0xE00000), Bus::Region::Rom);
    EXPECT_EQ(b.region(0xFC0000), Bus::Region::None);
    EXPECT_EQ(b.read8(0xE3FFFF), 0x5A);
    EXPECT_EQ(b.read8(0xE40000), 0x00);  // inside the window, beyond the image
    EXPECT_TRUE(b.busFault(0xFC0000));
    // Cartridge space reads the image once there is one, and $FF beyond it.
    EXPECT_EQ(b.read8(0xFA0000), 0xFF);
    // The image is two bytes long, so 0xFA0002 is already past its end.
    b.cart = {0xAB, 0xCD};
    EXPECT_EQ(b.read16(0xFA0000), 0xABCD);
    EXPECT_EQ(b.read8(0xFA0002), 0xFF);
    EXPECT_FALSE(b.busFault(0xFA0000));
}

TEST(IoSlots, MemoryConfigurationRegister) {
    auto m = haltedMachine(MachineType::St);
    EXPECT_EQ(m->bus.mmioRead8(0xFF8001), 0x04);
    m->bus.mmioWrite8(0xFF8001, 0x0A);
    EXPECT_EQ(m->mmuConfig(), 0x0A);
    // This Bus has no configuration byte attached, so the register reads 0xFF and a write to it
    // goes nowhere.
    Bus bare(512 * kK);
    EXPECT_EQ(bare.mmioRead8(0xFF8001), 0xFF);
    bare.mmioWrite8(0xFF8001, 0x0A);
    EXPECT_EQ(bare.mmioRead8(0xFF8001), 0xFF);
}

TEST(IoSlots, RowsForwardWithTheirWaits) {
    struct Case {
        MachineType type;
        u32 addr;
        int wait;
        bool floats;  // reads $FF without reaching a chip
    };
    // mmioRead8 is called directly and skips the fault rules. That is why 0xFFFA00, which raises a
    // bus error for the CPU, can be listed here as a floating read.
    constexpr Case kCases[] = {
        {MachineType::St, 0xFFFA31, 0, true},  {MachineType::St, 0xFFFA00, 0, true},
        {MachineType::St, 0xFFFA2F, 4, false}, {MachineType::St, 0xFFFC01, 0, true},
        {MachineType::St, 0xFFFC21, 0, true},  {MachineType::MegaSt, 0xFFFC21, 0, false},
        {MachineType::MegaSt, 0xFFFC22, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " type " << int(c.type));
        auto m = haltedMachine(c.type);
        // Gives the register behind 0xFFFA2F a known value, so a read that reaches the MFP cannot
        // look like a floating 0xFF.
        m->mfp.regs[0x2F] = 0x12;
        const i64 before = m->cpu.core().clock;
        const u8 v = m->bus.mmioRead8(c.addr);
        EXPECT_EQ(m->cpu.core().clock - before, c.wait);
        if (c.floats) EXPECT_EQ(v, 0xFF);
        else EXPECT_NE(v, 0xFF);
    }
}

TEST(IoSlots, PsgRegisterFile) {
    auto m = haltedMachine(MachineType::St);
    Bus& bus = m->bus;
    YM2149& psg = m->psg;
    bus.write8(0xFF8800, 7);
    bus.write8(0xFF8802, 0x3F);
    EXPECT_EQ(psg.regs[7], 0x3F);
    bus.write8(0xFF8801, 8);  // odd byte writes act on the even address
    bus.write8(0xFF8803, 0x1F);
    EXPECT_EQ(psg.regs[8], 0x1F);
    bus.write16(0xFF8800, 0x0700);  // the low byte of a word is not seen
    EXPECT_EQ(psg.selected, 7);
    bus.write8(0xFF8800, 1);
    bus.write8(0xFF8802, 0xFF);
    // Register 1 keeps four bits, so 0xFF is stored as 0x0F. Reading through 0xFF8800 still shows
    // 0xFF until the register is selected again.
    EXPECT_EQ(psg.regs[1], 0x0F);
    EXPECT_EQ(bus.read8(0xFF8802), 0x0F);
    EXPECT_EQ(bus.read8(0xFF8800), 0xFF);  // the latch holds the unmasked byte
    bus.write8(0xFF8800, 1);
    EXPECT_EQ(bus.read8(0xFF8800), 0x0F);
    bus.write8(0xFF8800, 16);
    EXPECT_EQ(bus.read8(0xFF8800), 0xFF);
    EXPECT_EQ(bus.read8(0xFF8802), 0xFF);
    // Register 16 does not exist. The write must be dropped and not wrap round to register 0, so
    // all sixteen registers are searched for the value.
    bus.write8(0xFF8802, 0x55);
    for (int r = 0; r < 16; ++r) EXPECT_NE(psg.regs[r], 0x55);
}

namespace {
// The sound chip names its frame clock and event time its own way; both spellings are accepted.
template <class P> void setPsgClock(P& psg, u32 t) {
    if constexpr (requires { psg.frameClock_; }) psg.frameClock_ = [t] { return i64(t); };
    else psg.clockFn = [t] { return t; };
}
template <class E> u32 eventTime(const E& e) {
    if constexpr (requires { e.cycle; }) return e.cycle;
    else return e.time;
}
}  // namespace

TEST(IoSlots, PsgLogsWritesAndFeedsPortA) {
    auto m = haltedMachine(MachineType::St);
    std::vector<u8> portA;
    m->psg.portAFn = [&](u8 v) { portA.push_back(v); };
    m->bus.write8(0xFF8800, 13);
    m->bus.write8(0xFF8802, 0x09);
    EXPECT_TRUE(m->psg.envRestart);  // no clock: the envelope restart is flagged instead
    EXPECT_TRUE(m->psg.events_.empty());
    // From here on register writes are logged with this time; the envelope write above came before
    // there was a clock and left no event.
    setPsgClock(m->psg, 1234);
    m->bus.write8(0xFF8800, 14);
    m->bus.write8(0xFF8802, 0x25);
    m->bus.write8(0xFF8800, 0);
    m->bus.write8(0xFF8802, 0x80);
    ASSERT_EQ(portA.size(), 1u);
    // 0x25 has bit 5 set, which is why the strobe level is high afterwards. The writes to
    // registers 13 and 0 do not reach the port A callback.
    EXPECT_EQ(portA[0], 0x25);
    EXPECT_TRUE(m->psg.strobeLevel);
    ASSERT_EQ(m->psg.events_.size(), 1u);  // R14 is never logged
    EXPECT_EQ(m->psg.events_[0].reg, 0);
    EXPECT_EQ(eventTime(m->psg.events_[0]), 1234u);
}

// Port B carries the printer data; the printer takes it when port A bit 5 (the strobe) falls.
TEST(IoSlots, PsgFeedsPortBAndStrobesThePrinterOnAFallingEdge) {
    auto m = haltedMachine(MachineType::St);
    std::vector<u8> portB, strobed;
    m->psg.onPortB_ = [&](u8 v) { portB.push_back(v); };
    m->psg.onStrobe_ = [&](u8 v) { strobed.push_back(v); };
    auto write = [&](u8 r, u8 v) {
        m->bus.write8(0xFF8800, r);
        m->bus.write8(0xFF8802, v);
    };
    write(15, 0x41);
    write(14, 0x20);   // rises: nothing taken
    write(14, 0x00);   // falls: the printer takes R15
    write(14, 0x00);   // stays low
    write(15, 0x42);
    write(14, 0x27);
    // From 0x27 to 0x07 only bit 5 changes, so the edge is found in that bit alone, whatever the
    // others hold. The printer gets 0x42 now and not when register 15 was written.
    write(14, 0x07);
    EXPECT_EQ(portB, (std::vector<u8>{0x41, 0x42}));
    EXPECT_EQ(strobed, (std::vector<u8>{0x41, 0x42}));
    EXPECT_FALSE(m->psg.strobeLevel_);
}

TEST(IoSlots, PeripheralResetFollowsTheMonitor) {
    for (bool colour : {true, false}) {
        auto m = haltedMachine(MachineType::St);
        m->mfp.colorMonitor = colour;
        // Mode 1 is neither of the expected results, so the reset must really set 0 for a colour
        // monitor or 2 for a monochrome one. Register 7 is cleared next for the same reason, as
        // 0xFF is expected there.
        m->shifter.shiftMode_ = 1;
        m->bus.write8(0xFF8800, 7);
        m->bus.write8(0xFF8802, 0x00);
        m->bus.peripheralReset();
        EXPECT_EQ(m->shifter.shiftMode_, colour ? 0 : 2);
        m->bus.write8(0xFF8800, 7);
        EXPECT_EQ(m->bus.read8(0xFF8802), 0xFF);
        m->bus.write8(0xFF8800, 14);
        EXPECT_EQ(m->bus.read8(0xFF8802), 0xFF);
    }
}

TEST(BusSharing, DmaSeesMemoryWithoutRegistersOrFaults) {
    auto m = haltedMachine(MachineType::St);
    Bus& bus = m->bus;
    bus.resetOverlay = false;
    m->shifter.palette_[0] = 0x0777;
    // DMA bypasses the registers: it reads 0 at the palette address, where the CPU sees the high
    // byte of the colour.
    EXPECT_EQ(bus.dmaRead8(0xFF8240), 0);
    EXPECT_EQ(bus.read8(0xFF8240), 0x07);
    std::vector<u32> watched;
    bus.watchBase = 0;
    bus.writeWatch = [&](u32 a, u8) { watched.push_back(a); };
    // Bytes 0-7 are protected from DMA too, but silently: nothing is stored, no watch call is made
    // and nothing is thrown. Address 8 is the first that takes the write.
    bus.dmaWrite8(0x000004, 0x11);
    bus.dmaWrite8(0x000008, 0x22);
    EXPECT_EQ(bus.ram[4], 0);
    EXPECT_EQ(bus.ram[8], 0x22);
    EXPECT_EQ(watched, std::vector<u32>{0x000008});
    bus.rom.assign(0x100, 0);
    bus.tosBase = 0xFC0000;
    bus.watchBase = 0xFC0000;
    // A DMA write into the ROM window is reported to the watch although the image does not change.
    bus.dmaWrite8(0xFC0010, 0x33);
    EXPECT_EQ(watched.back(), 0xFC0010u);
    EXPECT_EQ(bus.rom[0x10], 0);
    u8 config = 0x02;  // a 4 MB layout on 512 KB: $040000 is unmapped
    bus.mmu.config = &config;
    bus.lastData = 0xABCD;
    EXPECT_EQ(bus.dmaRead8(0x040000), 0xCD);
}

TEST(BusSharing, StolenCyclesMoveTimeOnlyOutsideTheQuantum) {
    auto m = haltedMachine(MachineType::St);
    Scheduler& s = m->scheduler;
    const i64 t0 = s.now_, c0 = m->cpu.busClockNow();
    // Zero and negative amounts must do nothing, so time cannot run backwards.
    m->bus.stealBusCycles(&s, 0);
    m->bus.stealBusCycles(&s, -5);
    EXPECT_EQ(s.now_, t0);
    EXPECT_EQ(m->cpu.busClockNow(), c0);
    std::vector<int> order;
    s.callbacks_[Scheduler::Spare8] = [&] {
        order.push_back(8);
        m->bus.stealBusCycles(&s, 40);  // a nested pass from inside a callback
    };
    s.callbacks_[Scheduler::Spare9] = [&] { order.push_back(9); };
    s.schedule(Scheduler::Spare8, t0 + 10);
    s.schedule(Scheduler::Spare9, t0 + 30);
    // The value is set so that the check at the end can tell whether running the callbacks left
    // eventTime_ as it was.
    s.eventTime_ = 5;
    // Taking 20 cycles makes Spare8 due at t0 + 10, but not Spare9 at t0 + 30. Spare8's callback
    // takes 40 more, which brings Spare9 in as well, and the scheduler and the CPU's bus clock
    // both end 20 + 40 = 60 cycles later.
    m->bus.stealBusCycles(&s, 20);
    EXPECT_EQ(order, (std::vector<int>{8, 9}));
    EXPECT_EQ(s.now_, t0 + 60);
    EXPECT_EQ(m->cpu.busClockNow(), c0 + 60);
    EXPECT_EQ(s.eventTime_, 5);
}
