// MOVE to Dn, (An), (An)+ and -(An): timing by source and destination, the two flag stages,
// the destination write orders and the address-error frames.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varko::cputest;

namespace {

// Runs single MOVE instructions on a CpuRig and checks their clocks, flags, register steps, bus
// accesses and, when an access fails, the stacked frame. Registers and operands are set first; the
// words then go to runOne(), or to place() and execute() when they come from a table or a failure
// has to be armed in between. The table tests use a fresh rig for each row, so no state carries
// over. Several tests rest on the flags being set in two stages, which shows only while a write is
// under way or in a stacked SR.
constexpr u32 kData = 0x4000;
constexpr u32 kDest = 0x5000;

// In each row of the table, toMem is toDn plus 4 clocks for a byte or word and plus 8 for a long,
// one bus cycle for each word written. A row that breaks this pattern deserves a second look.
struct Source {
    const char* name;
    u16 ea;                   // source EA field (register 1, index D2)
    std::vector<u16> ext;     // extension words of a word-sized instance
    int toDn[2];              // cycles to Dn: byte/word, long
    int toMem[2];             // cycles to (An), (An)+, -(An)
};

// The indexed rows use one-word extensions: $2010 means D2.W with a displacement of $10. The
// immediate row holds only one word, and the test adds the other for a long.
const Source kSources[] = {
    {"D1", 0x01, {}, {4, 4}, {8, 12}},
    {"A1", 0x09, {}, {4, 4}, {8, 12}},
    {"#imm", 0x3C, {0x0012}, {8, 12}, {12, 20}},
    {"(A1)", 0x11, {}, {8, 12}, {12, 20}},
    {"(A1)+", 0x19, {}, {8, 12}, {12, 20}},
    {"-(A1)", 0x21, {}, {10, 14}, {14, 22}},
    {"d16(A1)", 0x29, {0x0010}, {12, 16}, {16, 24}},
    {"d8(A1,D2)", 0x31, {0x2010}, {14, 18}, {18, 26}},
    {"abs.W", 0x38, {0x4000}, {12, 16}, {16, 24}},
    {"abs.L", 0x39, {0x0000, 0x4000}, {16, 20}, {20, 28}},
    {"d16(PC)", 0x3A, {0x0100}, {12, 16}, {16, 24}},
    {"d8(PC,D2)", 0x3B, {0x2100}, {14, 18}, {18, 26}},
};

// MOVE has its own size code in bits 13-12: 01 byte, 11 word, 10 long. It is not in ascending
// order, so it cannot be computed from the size.
u16 sizeBits(int size) { return size == 1 ? 0x1000 : size == 2 ? 0x3000 : 0x2000; }

TEST(MoveReg, CyclesBySourceAndDestination) {
    // Destination mode fields with A0: Dn (D0), (A0), (A0)+, -(A0).
    const u16 kDests[] = {0x000, 0x080, 0x0C0, 0x100};
    for (const Source& src : kSources) {
        for (int size : {1, 2, 4}) {
            if (size == 1 && src.ea == 0x09) continue;   // no byte from An
            for (u16 dest : kDests) {
                CpuRig<> cpu;
                cpu.reg.a[0] = kDest;
                cpu.reg.a[1] = kData;
                u16 op = u16(sizeBits(size) | dest | src.ea);
                std::vector<u16> code = {op};
                // A long immediate takes two words, high word first. This one goes in before the
                // table's $0012, making the operand $00340012 and the instruction three words
                // long.
                if (src.ea == 0x3C && size == 4) code.push_back(0x0034);
                code.insert(code.end(), src.ext.begin(), src.ext.end());
                // The words are in memory before place() fills the prefetch queue; a word poked
                // afterwards would not reach the queue.
                for (std::size_t i = 0; i < code.size(); i++) cpu.poke16(kCode + 2 * u32(i), code[i]);
                cpu.place({code[0]});
                cpu.execute();
                // The comparison yields 0 or 1 and so picks the byte/word or the long column.
                int want = dest == 0 ? src.toDn[size == 4] : src.toMem[size == 4];
                EXPECT_EQ(cpu.clock, want) << src.name << " size " << size << " dest " << dest;
                EXPECT_EQ(cpu.reg.pc0, kCode + 2 * code.size()) << src.name;
            }
        }
    }
}

TEST(MoveReg, ByteAndWordToDnKeepTheUpperBits) {
    CpuRig<> cpu;
    cpu.reg.d[0] = 0x12345678;
    cpu.reg.d[1] = 0xFFFFFF80;
    cpu.reg.sr.x = 1;
    cpu.runOne({0x1001});   // MOVE.B D1,D0
    EXPECT_EQ(cpu.reg.d[0], 0x12345680u);
    EXPECT_EQ(cpu.getSR() & 0x1F, 0x18);   // X kept, N set
    EXPECT_EQ(cpu.clock, 4);

    // D0 still holds $12345680 from the byte move. The word move must replace only $5680, and the
    // set upper half of D1 must not affect the result or Z.
    cpu.reg.d[1] = 0xFFFF0000;
    cpu.runOne({0x3001});   // MOVE.W D1,D0
    EXPECT_EQ(cpu.reg.d[0], 0x12340000u);
    EXPECT_EQ(cpu.getSR() & 0x0F, 0x04);
}

// Records the N and Z flags as each write reaches the bus.
struct FlagWatch : TestHost {
    // The write overrides are const, so the record they append to has to be mutable.
    mutable std::vector<int> nz;
    void write8(u32 a, u8 v) const override { note(); TestHost::write8(a, v); }
    void write16(u32 a, u16 v) const override { note(); TestHost::write16(a, v); }
    // Packs the two flags into one number: 2 for N, 1 for Z, 0 for neither. It is called before
    // the base class does the write, so it catches the flags as they stand at that moment.
    void note() const { nz.push_back(reg.sr.n * 2 + reg.sr.z); }
};

TEST(MoveReg, FlagsShowTheFirstStageDuringTheWrite) {
    // during has one entry for each bus write, so two for a long. With $00018000 the low word
    // $8000 is negative and gives 2 at both writes, while the whole long is positive and not zero,
    // so after is 0.
    struct Case { const char* name; u16 op; u32 d0; u32 atA1; std::vector<int> during; int after; };
    const Case kCases[] = {
        // A byte counts as zero-extended in the first stage: N is clear during the write.
        {"MOVE.B D0,(A0)", 0x1080, 0x80, 0, {0}, 2},
        // A long from memory shows N and Z of its low word first.
        {"MOVE.L (A1),(A0)", 0x2091, 0, 0x00018000, {2, 2}, 0},
        {"MOVE.L (A1),(A0)+", 0x20D1, 0, 0x00010000, {1, 1}, 0},
        // A long from a register keeps the old flags (Z set here) until the write is done.
        {"MOVE.L D0,(A0)", 0x2080, 0x80000000, 0, {1, 1}, 2},
    };
    for (const Case& c : kCases) {
        CpuRig<FlagWatch> cpu;
        cpu.reg.a[0] = kDest;
        cpu.reg.a[1] = kData;
        cpu.reg.d[0] = c.d0;
        cpu.poke32(kData, c.atA1);
        // Z starts set so that a move which has not touched the flags yet is visible as 1 during
        // its writes.
        cpu.setCCR(0x04);
        cpu.runOne({c.op});
        EXPECT_EQ(cpu.nz, c.during) << c.name;
        EXPECT_EQ(cpu.reg.sr.n * 2 + cpu.reg.sr.z, c.after) << c.name;
    }
}

TEST(MoveReg, PredecrementLongWritesTheLowWordFirst) {
    CpuRig<> cpu;
    cpu.reg.a[0] = kDest;
    cpu.reg.d[0] = 0x11223344;
    cpu.runOne({0x2100});   // MOVE.L D0,-(A0)
    EXPECT_EQ(cpu.clock, 12);
    EXPECT_EQ(cpu.reg.a[0], kDest - 4);
    EXPECT_EQ(cpu.peek32(kDest - 4), 0x11223344u);
    std::vector<BusAccess> writes;
    for (const BusAccess& b : cpu.busLog)
        if (b.write) writes.push_back(b);
    // Fatal, because the two lines below index the vector.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].addr, kDest - 2);
    EXPECT_EQ(writes[1].addr, kDest - 4);
    // The prefetch runs before the write.
    EXPECT_FALSE(cpu.busLog[0].write);
    // The value expected here is the half that went out first, $3344, even though the high half
    // follows it on the bus. The (A0) form below expects the high half instead.
    EXPECT_EQ(cpu.lastWritten, 0x3344);

    // The predecrement has moved A0 down by 4, so it is set again.
    cpu.reg.a[0] = kDest;
    cpu.runOne({0x2080});   // MOVE.L D0,(A0)
    EXPECT_EQ(cpu.lastWritten, 0x1122);
}

TEST(MoveReg, AddressRegisterSteps) {
    // A byte through A7 steps by 2, which keeps the stack pointer even, while A0 steps by 1. With
    // -(A0),-(A0) both operands step the same register, so the write lands at kDest - 4.
    struct Case { const char* name; u16 op; u32 a0, a7; u32 wantA0, wantA7; u32 writeAt; };
    const Case kCases[] = {
        {"MOVE.B D0,(A7)+", 0x1EC0, 0, kSsp, 0, kSsp + 2, kSsp},
        {"MOVE.B D0,-(A7)", 0x1F00, 0, kSsp, 0, kSsp - 2, kSsp - 2},
        {"MOVE.B D0,(A0)+", 0x10C0, kDest, kSsp, kDest + 1, kSsp, kDest},
        // The destination register is read after the source has moved it.
        {"MOVE.W (A0)+,(A0)", 0x3098, kDest, kSsp, kDest + 2, kSsp, kDest + 2},
        {"MOVE.W -(A0),-(A0)", 0x3120, kDest, kSsp, kDest - 4, kSsp, kDest - 4},
    };
    for (const Case& c : kCases) {
        CpuRig<> cpu;
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[7] = c.a7;
        cpu.runOne({c.op});
        EXPECT_EQ(cpu.reg.a[0], c.wantA0) << c.name;
        EXPECT_EQ(cpu.reg.a[7], c.wantA7) << c.name;
        ASSERT_FALSE(cpu.busLog.empty());
        // The whole log is searched because the write's position differs: some forms read an
        // operand or prefetch before it.
        bool found = false;
        for (const BusAccess& b : cpu.busLog) found |= b.write && b.addr == c.writeAt;
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(MoveReg, EachDestinationPollsTheIplAtItsOwnAccess) {
    // lastSeen is the last clock at which a raised level is still taken before the next
    // instruction. Checking it and the clock after it pins the sampling point exactly: MOVE.W
    // D0,(A0) writes in clocks 0-4 and samples in the middle of the prefetch, at 6.
    struct Case { const char* name; u16 op; i64 lastSeen; };
    const Case kCases[] = {
        {"MOVE.W D0,(A0): in the prefetch", 0x3080, 6},
        {"MOVE.L D0,(A0): before the low word's write", 0x2080, 6},
        {"MOVE.W D0,(A0)+: before the write", 0x30C0, 2},
        {"MOVE.W D0,-(A0): in the prefetch before the write", 0x3100, 2},
    };
    for (const Case& c : kCases) {
        EXPECT_TRUE(interruptBeforeNext({c.op}, c.lastSeen)) << c.name;
        EXPECT_FALSE(interruptBeforeNext({c.op}, c.lastSeen + 1)) << c.name;
    }
}

TEST(MoveReg, BusErrorOnTheWriteLeavesTheFirstStageFlags) {
    CpuRig<> cpu;
    cpu.reg.a[0] = kDest;
    cpu.reg.d[0] = 0x80;
    cpu.place({0x1080});   // MOVE.B D0,(A0)
    // MOVE.B D0,(A0) writes before it prefetches, so the first access is the write.
    cpu.failAccess(1);
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, handlerOf(2));
    EXPECT_EQ(cpu.peek16(cpu.reg.a[7] + 8) & 0x0F, 0x00);   // the frame's SR: N still clear
}

TEST(MoveReg, AbsoluteShortSourceIsSignExtended) {
    CpuRig<> cpu;
    cpu.poke16(0xFF8000, 0xBEEF);
    cpu.runOne({0x3038, 0x8000});   // MOVE.W ($8000).W,D0
    EXPECT_EQ(cpu.reg.d[0] & 0xFFFF, 0xBEEFu);
    // Entry 0 is the fetch that refills the queue after the extension word is used; entry 1 is the
    // operand read.
    EXPECT_EQ(cpu.busLog[1].addr, 0xFF8000u);
}

TEST(MoveReg, AddressErrorFrames) {
    // In accessLow, $10 marks a read, $08 is I/N and the low three bits are the function code: $15
    // is a supervisor data read, $09 a user data write with I/N set. The word predecrement leaves
    // A0 lowered after the fault, the long one leaves it as it was.
    struct Case {
        const char* name;
        std::vector<u16> code;
        u16 sr;
        u32 a0, a1;
        u32 atA1;
        int cycles;          // the instruction's part plus the 56 of the exception
        u32 fault;
        u32 pcOffset;        // stacked PC - opcode address
        bool irIsNext;       // IR holds the following opcode (the prefetch ran)
        u16 accessLow;       // R/W, I/N and function code
        u16 frameCcr;
        u32 wantA0, wantA1;
    };
    const Case kCases[] = {
        {"MOVE.L (A1),(A0) N from the low word", {0x2091}, 0x2700, kDest + 1, kData, 0x00018000,
         10 + 56, kDest + 1, 4, false, 0x05, 0x08, kDest + 1, kData},
        {"MOVE.L (A1),(A0) Z from the low word", {0x2091}, 0x2700, kDest + 1, kData, 0x00010000,
         10 + 56, kDest + 1, 4, false, 0x05, 0x04, kDest + 1, kData},
        {"MOVE.L D0,(A0) keeps the old flags", {0x2080}, 0x2701, kDest + 1, kData, 0, 2 + 56,
         kDest + 1, 4, false, 0x05, 0x01, kDest + 1, kData},
        {"MOVE.W D0,(A0)+ leaves A0", {0x30C0}, 0x2700, kDest + 1, kData, 0, 2 + 56, kDest + 1, 4,
         false, 0x05, 0x04, kDest + 1, kData},
        {"MOVE.W D0,-(A0) user, C clear: I/N", {0x3100, 0x4E71}, 0x0000, 0x1001, kData, 0, 6 + 56,
         0x0FFF, 4, true, 0x09, 0x04, 0x0FFF, kData},
        {"MOVE.W D0,-(A0) supervisor", {0x3100, 0x4E71}, 0x2700, 0x1001, kData, 0, 6 + 56, 0x0FFF,
         4, true, 0x05, 0x04, 0x0FFF, kData},
        {"MOVE.W D0,-(A0) user, C set", {0x3100, 0x4E71}, 0x0001, 0x1001, kData, 0, 6 + 56, 0x0FFF,
         4, true, 0x01, 0x04, 0x0FFF, kData},
        {"MOVE.L D0,-(A0)", {0x2100, 0x4E71}, 0x2700, kDest + 1, kData, 0, 4 + 56, kDest - 1, 4,
         false, 0x05, 0x04, kDest + 1, kData},
        {"MOVE.W 2(A1),D0", {0x3029, 0x0002}, 0x2700, 0, kData + 1, 0, 6 + 56, kData + 3, 2,
         false, 0x15, 0x00, 0, kData + 1},
        {"MOVE.W -(A1),D0", {0x3021}, 0x2700, 0, kData + 1, 0, 4 + 56, kData - 1, 4, false, 0x15,
         0x00, 0, kData - 1},
        {"MOVE.L -(A1),D0", {0x2021}, 0x2700, 0, kData + 1, 0, 4 + 56, kData - 3, 2, false, 0x15,
         0x00, 0, kData - 3},
    };
    for (const Case& c : kCases) {
        CpuRig<> cpu;
        // An SR of 0 or 1 makes this a user-mode case, despite the method's name.
        cpu.setSupervisorState(c.sr, kSsp, kUsp);
        cpu.reg.a[0] = c.a0;
        cpu.reg.a[1] = c.a1;
        // With D0 at 0, the word moves from D0 show Z in the frame, and MOVE.L D0,(A0) shows its
        // old C instead.
        cpu.reg.d[0] = 0;
        cpu.poke32(kData, c.atA1);
        for (std::size_t i = 0; i < c.code.size(); i++) cpu.poke16(kCode + 2 * u32(i), c.code[i]);
        cpu.place({c.code[0]});
        cpu.execute();
        // The frame is meaningful only if the address error was taken, so a wrong vector ends the
        // test here.
        ASSERT_EQ(cpu.reg.pc0, handlerOf(3)) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        GroupZeroFrame f = cpu.frame();
        EXPECT_EQ(f.faultAddress, c.fault) << c.name;
        EXPECT_EQ(f.pc, kCode + c.pcOffset) << c.name;
        // A row with irIsNext needs at least two words in code, since the second is read here.
        EXPECT_EQ(f.ir, c.irIsNext ? c.code[1] : c.code[0]) << c.name;
        EXPECT_EQ(f.accessWord & 0x1F, c.accessLow) << c.name;
        // Only the low five bits of the access word describe the access; the other eleven are
        // expected to repeat those of IR.
        EXPECT_EQ(f.accessWord & 0xFFE0, f.ir & 0xFFE0) << c.name;
        EXPECT_EQ(f.sr & 0x0F, c.frameCcr) << c.name;
        EXPECT_EQ(cpu.reg.a[0], c.wantA0) << c.name;
        EXPECT_EQ(cpu.reg.a[1], c.wantA1) << c.name;
    }
}

}  // namespace
