// MOVEM: cycles by mode and count, the order of the register transfers, the discarded word
// reads, the reversed mask of -(An) and the address errors.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace ruzar;
using namespace varko::cputest;

namespace {

struct Cpu : NopRig {
    Cpu() {
        setSupervisorState(0x2700, kSsp);
        for (int n = 0; n < 8; n++) reg.d[n] = 0x11111111 * u32(n);
        for (int n = 0; n < 7; n++) reg.a[n] = kData;
        reg.d[1] = 0;   // the index register of the d8 modes
    }
    std::vector<BusAccess> dataAccesses() const {
        std::vector<BusAccess> out;
        for (BusAccess b : busLog) {
            if (b.fc == 6 && !b.write && b.addr >= kCode && b.addr < kCode + 0x20) continue;
            b.clock -= start;
            out.push_back(b);
        }
        return out;
    }
};

int popcount(u16 mask) { int n = 0; for (; mask; mask &= u16(mask - 1)) n++; return n; }

} // namespace

TEST(DataMovem, CycleTable) {
    struct Case { std::initializer_list<u16> words; i64 base; int perRegister; };
    const Case cases[] = {
        { { 0x4C90, 0x0303 }, 12, 4 },             // MOVEM.W (A0),D0-D1/A0-A1
        { { 0x4CD0, 0x0303 }, 12, 8 },             // MOVEM.L (A0),...
        { { 0x4C98, 0x00F0 }, 12, 4 },             // MOVEM.W (A0)+,D4-D7
        { { 0x4CD8, 0x00F0 }, 12, 8 },             // MOVEM.L (A0)+,D4-D7
        { { 0x4CA8, 0x0003, 0x0010 }, 16, 4 },     // MOVEM.W 16(A0),D0-D1
        { { 0x4CE8, 0x0003, 0x0010 }, 16, 8 },     // MOVEM.L 16(A0),D0-D1
        { { 0x4CB0, 0x0003, 0x1010 }, 18, 4 },     // MOVEM.W 16(A0,D1.W),D0-D1
        { { 0x4CF0, 0x0003, 0x1010 }, 18, 8 },     // MOVEM.L 16(A0,D1.W),D0-D1
        { { 0x4CB8, 0x0003, 0x2000 }, 16, 4 },     // MOVEM.W $2000.W,D0-D1
        { { 0x4CF9, 0x0003, 0x0000, 0x2000 }, 20, 8 },   // MOVEM.L $2000.L,D0-D1
        { { 0x4CBA, 0x0003, 0x0010 }, 16, 4 },     // MOVEM.W 16(PC),D0-D1
        { { 0x4CFB, 0x0003, 0x1010 }, 18, 8 },     // MOVEM.L 16(PC,D1.W),D0-D1
        { { 0x4890, 0x0303 }, 8, 4 },              // MOVEM.W D0-D1/A0-A1,(A0)
        { { 0x48D0, 0x0303 }, 8, 8 },              // MOVEM.L ...,(A0)
        { { 0x48A0, 0x00F0 }, 8, 4 },              // MOVEM.W ...,-(A0)
        { { 0x48E0, 0x00F0 }, 8, 8 },              // MOVEM.L ...,-(A0)
        { { 0x48A8, 0x0003, 0x0010 }, 12, 4 },     // MOVEM.W D0-D1,16(A0)
        { { 0x48F0, 0x0003, 0x1010 }, 14, 8 },     // MOVEM.L D0-D1,16(A0,D1.W)
        { { 0x48B8, 0x0003, 0x3000 }, 12, 4 },     // MOVEM.W D0-D1,$3000.W
        { { 0x48F9, 0x0003, 0x0000, 0x3000 }, 16, 8 },   // MOVEM.L D0-D1,$3000.L
        { { 0x4C90, 0x0000 }, 12, 4 },             // MOVEM.W (A0),<none>
        { { 0x48D0, 0x0000 }, 8, 8 },              // MOVEM.L <none>,(A0)
    };
    for (const Case& c : cases) {
        Cpu cpu;
        const u16 mask = *(c.words.begin() + 1);
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin() << " mask " << mask);
        EXPECT_EQ(cpu.run1(c.words), c.base + c.perRegister * popcount(mask));
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * c.words.size());
    }
}

// A7 stores first (its value before the instruction), D0 last, each long high word first;
// the IPL is sampled only by the closing prefetch.
TEST(DataMovem, StoreAllToPredecrementedStack) {
    Cpu cpu;
    for (int n = 0; n < 7; n++) cpu.reg.a[n] = 0xA0A00000 + u32(n);
    cpu.setSupervisorState(0x2700, kSsp);
    cpu.loadWords(kCode, { 0x48E7, 0xFFFE });     // MOVEM.L D0-D7/A0-A6,-(A7)
    cpu.startAt(kCode);
    cpu.clearLogs();
    cpu.scheduleIpl(cpu.clock + 120, 6);           // after the last write, before the prefetch's poll
    const i64 t = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.clock - t, 128);
    EXPECT_EQ(cpu.reg.a[7], kSsp - 60);
    EXPECT_EQ(cpu.reg.ipl, 6);
    std::vector<BusAccess> expected;
    i64 at = 6;
    u32 addr = kSsp;
    for (int r = 14; r >= 0; r--) {
        const u32 v = r < 8 ? cpu.reg.d[r] : cpu.reg.a[r - 8];
        addr -= 4;
        expected.push_back({ at, addr, u16(v >> 16), 5, true, true, false });
        expected.push_back({ at + 4, addr + 2, u16(v), 5, true, true, false });
        at += 8;
    }
    EXPECT_EQ(cpu.dataAccesses(), expected);

    Cpu early;
    early.loadWords(kCode, { 0x48E7, 0xFFFE });
    early.startAt(kCode);
    early.scheduleIpl(early.clock + 127, 6);       // too late for the prefetch's poll at 126
    early.execute();
    EXPECT_EQ(early.reg.ipl, 0);
}

TEST(DataMovem, PredecrementStoresAnAsItWasBefore) {
    Cpu cpu;
    cpu.reg.d[0] = 0x01234567;
    cpu.setSupervisorState(0x2700, 0x4000);
    EXPECT_EQ(cpu.run1({ 0x48E7, 0x8001 }), 24);   // MOVEM.L D0/A7,-(A7)
    EXPECT_EQ(cpu.reg.a[7], 0x3FF8u);
    EXPECT_EQ(cpu.peek32(0x3FFC), 0x4000u);
    EXPECT_EQ(cpu.peek32(0x3FF8), 0x01234567u);
    Cpu word;
    word.reg.d[0] = 0xAAAA5555;
    EXPECT_EQ(word.run1({ 0x48A0, 0x8000 }), 12);  // MOVEM.W D0,-(A0)
    EXPECT_EQ(word.reg.a[0], kData - 2);
    EXPECT_EQ(word.peek16(kData - 2), 0x5555);
}

TEST(DataMovem, LoadWordsSignExtendAndEndWithADiscardedRead) {
    Cpu cpu;
    cpu.poke16(kData, 0x8000);
    cpu.poke16(kData + 2, 0x0001);
    cpu.poke16(kData + 4, 0xDEAD);
    EXPECT_EQ(cpu.run1({ 0x4C90, 0x0201 }), 20);   // MOVEM.W (A0),D0/A1
    EXPECT_EQ(cpu.reg.d[0], 0xFFFF8000u);
    EXPECT_EQ(cpu.reg.a[1], 0x00000001u);
    const std::vector<BusAccess> expected = {
        { 6, kData, 0x8000, 5, false, true, false },
        { 10, kData + 2, 0x0001, 5, false, true, false },
        { 14, kData + 4, 0xDEAD, 5, false, true, false },
    };
    EXPECT_EQ(cpu.dataAccesses(), expected);
}

TEST(DataMovem, LoadLongsStartWithADiscardedReadAtTheStartAddress) {
    Cpu cpu;
    cpu.poke32(kData, 0xCAFEF00D);
    EXPECT_EQ(cpu.run1({ 0x4CD0, 0x0001 }), 20);   // MOVEM.L (A0),D0
    EXPECT_EQ(cpu.reg.d[0], 0xCAFEF00Du);
    const std::vector<BusAccess> expected = {
        { 6, kData, 0xCAFE, 5, false, true, false },
        { 10, kData, 0xCAFE, 5, false, true, false },
        { 14, kData + 2, 0xF00D, 5, false, true, false },
    };
    EXPECT_EQ(cpu.dataAccesses(), expected);
}

// Registers come from program space, the discarded word from data space.
TEST(DataMovem, PcRelativeLoadsReadRegistersAsProgram) {
    Cpu cpu;
    EXPECT_EQ(cpu.run1({ 0x4CBA, 0x0001, 0x0100 }), 20);   // MOVEM.W $100(PC),D0
    const u32 ea = kCode + 4 + 0x100;
    const std::vector<BusAccess> expected = {
        { 10, ea, 0, 6, false, true, false },
        { 14, ea + 2, 0, 5, false, true, false },
    };
    EXPECT_EQ(cpu.dataAccesses(), expected);
}

TEST(DataMovem, BaseRegisterInTheList) {
    Cpu cpu;
    cpu.poke16(kData, 0x9000);
    cpu.run1({ 0x4C98, 0x0100 });                  // MOVEM.W (A0)+,A0: the post-increment wins
    EXPECT_EQ(cpu.reg.a[0], kData + 2);
    cpu.reg.a[0] = kData;
    cpu.run1({ 0x4C90, 0x0100 });                  // MOVEM.W (A0),A0: the loaded word wins
    EXPECT_EQ(cpu.reg.a[0], 0xFFFF9000u);
}

TEST(DataMovem, AddressErrors) {
    struct Case { std::initializer_list<u16> words; u32 a0, fault, pcOffset; bool write; };
    const Case cases[] = {
        { { 0x48D0, 0x0001 }, 0x2001, 0x2001, 6, true },          // MOVEM.L D0,(A0)
        { { 0x48E0, 0x8000 }, 0x2001, 0x1FFF, 6, true },          // MOVEM.L D0,-(A0)
        { { 0x48A0, 0x8000 }, 0x2001, 0x1FFF, 6, true },          // MOVEM.W D0,-(A0)
        { { 0x4C90, 0x0000 }, 0x2001, 0x2001, 6, false },         // MOVEM.W (A0),<none>
        { { 0x4CD8, 0x0003 }, 0x2001, 0x2001, 6, false },         // MOVEM.L (A0)+,D0-D1
        { { 0x4CB0, 0x0001, 0x1000 }, 0x2001, 0x2001, 4, false }, // MOVEM.W 0(A0,D1.W),D0
        { { 0x4CB9, 0x0001, 0x8000, 0x2001 }, 0, 0x80002001, 10, false },   // MOVEM.W $80002001.L,D0
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.a[0] = c.a0;
        cpu.reg.d[0] = 0x12345678;
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << *c.words.begin());
        EXPECT_EQ(cpu.run1(c.words), 4 * i64(c.words.size() - 1) + 2 * (*c.words.begin() == 0x4CB0) + 56);
        ASSERT_TRUE(cpu.tookAddressError());
        EXPECT_EQ(cpu.frameFault(), c.fault);
        EXPECT_EQ(cpu.framePc(), kCode + c.pcOffset);
        EXPECT_EQ(cpu.frameAccessWord() & 0x17, c.write ? 0x05 : 0x15);
        EXPECT_EQ(cpu.reg.a[0], c.a0);
        EXPECT_EQ(cpu.reg.d[0], 0x12345678u);
        for (const BusAccess& b : cpu.busLog) EXPECT_FALSE(b.write && b.addr < kSsp - 14);
    }
}

// A store that faults leaves the mask in the IRC copy and the first register's word (the
// first one it would have written) as the last written data word.
TEST(DataMovem, StoreFaultRecordsMaskAndFirstWord) {
    Cpu cpu;
    cpu.reg.a[0] = 0x2001;
    cpu.reg.d[0] = 0xAAAABBBB;
    cpu.run1({ 0x48D0, 0x0001 });                  // MOVEM.L D0,(A0)
    EXPECT_EQ(cpu.lastWritten, 0xAAAA);
    cpu.reg.a[0] = 0x2001;
    cpu.run1({ 0x48E0, 0x8000 });                  // MOVEM.L D0,-(A0)
    EXPECT_EQ(cpu.lastWritten, 0xBBBB);
    // The IRC copy is refilled by the vector fetch, so look at it just before: a bus error on
    // the frame's first write halts the CPU with the state as the handler left it.
    Cpu halted;
    halted.reg.a[0] = 0x2001;
    halted.loadWords(kCode, { 0x4890, 0x00C0 });   // MOVEM.W D6-D7,(A0)
    halted.startAt(kCode);
    halted.failAccess(2);                          // the mask's fetch, then the frame write
    halted.execute();
    EXPECT_EQ(halted.ircCopy, 0x00C0);
    EXPECT_EQ(halted.lastWritten, u16(halted.reg.d[6]));
}

TEST(DataMovem, EmptyStoreListNeverTestsTheAddress) {
    Cpu cpu;
    cpu.reg.a[0] = 0x2001;
    EXPECT_EQ(cpu.run1({ 0x4890, 0x0000 }), 8);    // MOVEM.W <none>,(A0)
    EXPECT_FALSE(cpu.tookAddressError());
    EXPECT_TRUE(cpu.dataAccesses().empty());
}
