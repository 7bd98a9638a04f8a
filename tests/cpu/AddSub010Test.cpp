// ADD, SUB, ADDA, SUBA, ADDI, SUBI, ADDQ, SUBQ, ADDX and SUBX on the 68010 and 68020 cores:
// the cycles of each form, the loop twins, where the 68010 samples the IPL and writes against
// its prefetch, the data output buffer, the 68010's address errors and the 68020's odd and
// full-format addressing.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ruzar;
using namespace varko::cputest;

namespace {

void expectCycles(ModelRig& c1, ModelRig& c2, const CycleCase& k) {
    c1.prime();
    EXPECT_EQ(c1.step(k.code), k.core1) << "68010 opcode " << std::hex << *k.code.begin();
    c2.prime();
    c2.step(k.code);
    EXPECT_EQ(c2.closingSync(), k.core2) << "68020 opcode " << std::hex << *k.code.begin();
}

} // namespace

TEST(AddSub010, CyclesByForm) {
    const CycleCase cases[] = {
        // ADD/SUB <ea>,Dn
        { "ADD.B D0,D1", { 0xD200 }, 0, 0, 4, 2 },
        { "ADD.L D0,D1", { 0xD280 }, 0, 0, 6, 2 },
        { "ADD.L A0,D1", { 0xD288 }, 0, 0, 6, 2 },
        { "ADD.L (A0),D1", { 0xD290 }, 0, 0, 14, 6 },
        { "ADD.W -(A0),D1", { 0xD260 }, 0, 0, 10, 7 },
        { "SUB.L -(A0),D1", { 0x92A0 }, 0, 0, 16, 7 },
        { "ADD.W 4(A0),D1", { 0xD268, 0x0004 }, 0, 0, 12, 7 },
        { "ADD.L 4(A0,D2.W),D1", { 0xD2B0, 0x2004 }, 0, 0, 20, 9 },
        { "ADD.W $2000.L,D1", { 0xD279, 0x0000, 0x2000 }, 0, 0, 16, 6 },
        { "ADD.W #,D1", { 0xD27C, 0x1234 }, 0, 0, 8, 4 },
        { "ADD.L #,D1", { 0xD2BC, 0x0001, 0x0002 }, 0, 0, 14, 6 },
        { "ADD.L 0(PC),D1", { 0xD2BA, 0x0000 }, 0, 0, 18, 7 },
        // ADD/SUB Dn,<ea>
        { "ADD.W D1,(A0)", { 0xD350 }, 0, 0, 12, 8 },
        { "ADD.L D1,(A0)", { 0xD390 }, 0, 0, 20, 8 },
        { "ADD.W D1,-(A0)", { 0xD360 }, 0, 0, 14, 9 },
        { "SUB.L D1,-(A0)", { 0x93A0 }, 0, 0, 22, 9 },
        { "ADD.W D1,4(A0,D2.W)", { 0xD370, 0x2004 }, 0, 0, 18, 11 },
        { "ADD.L D1,$2000.L", { 0xD3B9, 0x0000, 0x2000 }, 0, 0, 28, 8 },
        // ADDX/SUBX
        { "ADDX.W D0,D1", { 0xD340 }, 0, 0, 4, 2 },
        { "SUBX.L D0,D1", { 0x9380 }, 0, 0, 6, 2 },
        { "ADDX.W -(A0),-(A1)", { 0xD348 }, 0, 0, 18, 12 },
        { "SUBX.L -(A0),-(A1)", { 0x9388 }, 0, 0, 30, 12 },
        // ADDA/SUBA
        { "ADDA.W D0,A1", { 0xD2C0 }, 0, 0, 8, 2 },
        { "ADDA.L D0,A1", { 0xD3C0 }, 0, 0, 8, 2 },
        { "ADDA.W (A0),A1", { 0xD2D0 }, 0, 0, 12, 6 },
        { "ADDA.L (A0),A1", { 0xD3D0 }, 0, 0, 14, 6 },
        { "SUBA.L -(A0),A1", { 0x93E0 }, 0, 0, 16, 7 },
        { "ADDA.W #,A1", { 0xD2FC, 0x1234 }, 0, 0, 12, 4 },
        { "ADDA.L #,A1", { 0xD3FC, 0x0001, 0x0002 }, 0, 0, 16, 6 },
        { "ADDA.L 4(A0,D2.W),A1", { 0xD3F0, 0x2004 }, 0, 0, 20, 9 },
        // ADDQ/SUBQ
        { "ADDQ.W #1,D0", { 0x5240 }, 0, 0, 4, 2 },
        { "ADDQ.L #1,D0", { 0x5280 }, 0, 0, 8, 2 },
        { "ADDQ.W #1,A0", { 0x5248 }, 0, 0, 8, 2 },
        { "SUBQ.L #1,A0", { 0x5388 }, 0, 0, 8, 2 },
        { "ADDQ.W #1,$2000.L", { 0x5279, 0x0000, 0x2000 }, 0, 0, 20, 8 },
        { "SUBQ.L #1,4(A0,D2.W)", { 0x53B0, 0x2004 }, 0, 0, 26, 11 },
        { "SUBQ.W #1,-(A0)", { 0x5360 }, 0, 0, 14, 9 },
        // ADDI/SUBI
        { "ADDI.W #,D0", { 0x0640, 0x1234 }, 0, 0, 8, 2 },
        { "ADDI.L #,D0", { 0x0680, 0x0001, 0x0002 }, 0, 0, 14, 2 },
        { "ADDI.W #,(A0)", { 0x0650, 0x1234 }, 0, 0, 16, 8 },
        { "ADDI.L #,(A0)", { 0x0690, 0x0001, 0x0002 }, 0, 0, 28, 8 },
        { "SUBI.L #,-(A0)", { 0x04A0, 0x0001, 0x0002 }, 0, 0, 30, 9 },
        { "ADDI.W #,4(A0,D2.W)", { 0x0670, 0x1234, 0x2004 }, 0, 0, 22, 11 },
        { "ADDI.L #,$2000.L", { 0x06B9, 0x0001, 0x0002, 0x0000, 0x2000 }, 0, 0, 36, 8 },
    };
    ModelRig c1(M68010), c2(M68020);
    for (const CycleCase& k : cases) expectCycles(c1, c2, k);
}

// The loop twins run without a fetch: PC stays, IRD and IRC swap, and the cycles are the
// twin's own.
TEST(AddSub010, LoopTwins) {
    struct Case { u16 op; i64 cycles; };
    const Case cases[] = {
        { 0xD250, 10 },   // ADD.W (A0),D1
        { 0xD290, 16 },   // ADD.L (A0),D1
        { 0x9260, 12 },   // SUB.W -(A0),D1
        { 0xD350, 10 },   // ADD.W D1,(A0)
        { 0xD390, 18 },   // ADD.L D1,(A0)
        { 0x93A0, 20 },   // SUB.L D1,-(A0)
        { 0xD348, 16 },   // ADDX.W -(A0),-(A1)
        { 0x9388, 26 },   // SUBX.L -(A0),-(A1)
        { 0xD2D0, 12 },   // ADDA.W (A0),A1
        { 0xD3D8, 16 },   // ADDA.L (A0)+,A1
        { 0x92E0, 14 },   // SUBA.W -(A0),A1
    };
    ModelRig twin(M68010);
    for (const Case& k : cases) {
        ModelRig& cpu = twin;
        cpu.prime();
        EXPECT_EQ(cpu.runLoopTwin({ k.op }), k.cycles) << std::hex << k.op;
        EXPECT_EQ(cpu.ird, 0x51C8) << std::hex << k.op;
        EXPECT_EQ(cpu.irc, k.op);
        EXPECT_EQ(cpu.reg.pc, kCode + 2);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2);
    }
    // A twin stepping (An)+ steps it once per pass.
    ModelRig cpu(M68010);
    cpu.poke16(kData, 5);
    cpu.reg.d[1] = 1;
    cpu.runLoopTwin({ 0xD258 });   // ADD.W (A0)+,D1
    EXPECT_EQ(cpu.reg.a[0], kData + 2);
    EXPECT_EQ(cpu.reg.d[1], 6u);
}

TEST(AddSub010, ResultsAndFlagsOnBothCores) {
    struct Case {
        std::initializer_list<u16> code;
        u32 d0, d1, a0;
        u16 ccrIn;
        u32 d0Out, a0Out;
        u16 ccrOut;
    };
    const Case cases[] = {
        // ADD.B #1,D0: the byte wraps, the upper bytes stay.
        { { 0xD03C, 0x0001 }, 0x123456FF, 0, kData, 0, 0x12345600, kData, kCcrX | kCcrZ | kCcrC },
        // ADD.W D1,D0: $7FFF + 1 overflows into the sign.
        { { 0xD041 }, 0xAAAA7FFF, 1, kData, 0, 0xAAAA8000, kData, kCcrN | kCcrV },
        // SUB.L D1,D0: 0 - 1.
        { { 0x9081 }, 0, 1, kData, 0, 0xFFFFFFFF, kData, kCcrX | kCcrN | kCcrC },
        // ADDQ.B #8,D0.
        { { 0x5000 }, 0xABCD01F8, 0, kData, 0, 0xABCD0100, kData, kCcrX | kCcrZ | kCcrC },
        // SUBQ.W #1,A0 from 0 gives all 32 bits set and leaves the flags.
        { { 0x5348 }, 0, 0, 0, kCcrZ | kCcrC, 0, 0xFFFFFFFF, kCcrZ | kCcrC },
        // ADDA.W D1,A0 sign-extends $8000.
        { { 0xD0C1 }, 0, 0x8000, 0x00010000, 0, 0, 0x00008000, 0 },
        // ADDX.L D1,D0 with X: a zero result keeps Z as it was (set here, then clear).
        { { 0xD181 }, 0xFFFFFFFF, 0, kData, kCcrX | kCcrZ, 0, kData, kCcrX | kCcrZ | kCcrC },
        { { 0xD181 }, 0xFFFFFFFF, 0, kData, kCcrX, 0, kData, kCcrX | kCcrC },
        // SUBX.B D1,D0 with X from zero.
        { { 0x9101 }, 0x12345600, 0, kData, kCcrX, 0x123456FF, kData, kCcrX | kCcrN | kCcrC },
        // SUBI.W #1,D0 from $8000.
        { { 0x0440, 0x0001 }, 0x8000, 0, kData, 0, 0x7FFF, kData, kCcrV },
    };
    for (Model m : { M68010, M68020 }) {
        ModelRig cpu(m);
        for (const Case& k : cases) {
            cpu.stepFrom(k.code, k.d0, k.d1, 0, k.a0, k.ccrIn);
            EXPECT_EQ(cpu.reg.d[0], k.d0Out) << std::hex << *k.code.begin() << " model " << m;
            EXPECT_EQ(cpu.reg.a[0], k.a0Out) << std::hex << *k.code.begin();
            EXPECT_EQ(cpu.ccr(), k.ccrOut) << std::hex << *k.code.begin() << " model " << m;
        }
    }
}

// ADDA through (An)+ and -(An) on its own register builds on the moved register; byte steps
// through A7 are 2.
TEST(AddSub010, RegisterSteps) {
    for (Model m : { M68010, M68020 }) {
        ModelRig cpu(m);
        cpu.poke16(kData, 0xFFFE);
        cpu.step({ 0xD0D8 });   // ADDA.W (A0)+,A0
        EXPECT_EQ(cpu.reg.a[0], kData + 2 - 2);
        cpu.reg.a[0] = kData + 2;
        cpu.step({ 0xD0E0 });   // ADDA.W -(A0),A0
        EXPECT_EQ(cpu.reg.a[0], kData - 2);
        cpu.reg.a[7] = kSsp;
        cpu.step({ 0xD01F });   // ADD.B (A7)+,D0
        EXPECT_EQ(cpu.reg.a[7], kSsp + 2);
        cpu.step({ 0x9127 });   // SUB.B D0,-(A7)
        EXPECT_EQ(cpu.reg.a[7], kSsp);
        cpu.reg.a[1] = kData + 0x11;
        cpu.step({ 0xD109 });   // ADDX.B -(A1),-(A0)
        EXPECT_EQ(cpu.reg.a[1], kData + 0x10);
    }
}

// The data output buffer holds the result word before its cut to the size.
TEST(AddSub010, DataOutputBufferOfImmediateAndQuickWrites) {
    struct Case { std::initializer_list<u16> code; u32 before; u16 dob; u32 after; };
    const Case cases[] = {
        { { 0x5210 }, 0xFF000000, 0x0100, 0x00000000 },        // ADDQ.B #1,(A0)
        { { 0x5350 }, 0x00000000, 0xFFFF, 0xFFFF0000 },        // SUBQ.W #1,(A0)
        { { 0x5090 }, 0x7FFFFFF8, 0x8000, 0x80000000 },        // ADDQ.L #8,(A0)
        { { 0x0410, 0x0001 }, 0x00000000, 0xFFFF, 0xFF000000 },   // SUBI.B #1,(A0)
        { { 0x0610, 0x12FF }, 0x01000000, 0x0100, 0x00000000 },   // ADDI.B #$FF,(A0)
    };
    for (Model m : { M68010, M68020 }) {
        ModelRig cpu(m);
        for (const Case& k : cases) {
            cpu.prime();
            cpu.poke32(kData, k.before);
            cpu.step(k.code);
            EXPECT_EQ(cpu.lastWritten, k.dob) << std::hex << *k.code.begin();
            EXPECT_EQ(cpu.peek32(kData), k.after) << std::hex << *k.code.begin();
        }
    }
}

// Bus order of the 68010: ADD to memory and ADDX.W write after the prefetch, ADDX.L writes its
// long high word first before it.
TEST(AddSub010, WriteAgainstPrefetch) {
    ModelRig cpu(M68010);
    cpu.step({ 0xD390 });   // ADD.L D1,(A0)
    ASSERT_EQ(cpu.busLog.size(), 5u);
    EXPECT_EQ(cpu.busLog[2].addr, kCode + 4);
    EXPECT_TRUE(cpu.busLog[3].write && cpu.busLog[3].addr == kData);
    EXPECT_TRUE(cpu.busLog[4].write && cpu.busLog[4].addr == kData + 2);

    cpu.reg.a[0] = kData + 8;
    cpu.reg.a[1] = kData + 0x108;
    cpu.step({ 0xD388 });   // ADDX.L -(A0),-(A1)
    ASSERT_EQ(cpu.busLog.size(), 7u);
    EXPECT_TRUE(cpu.busLog[4].write && cpu.busLog[4].addr == kData + 0x104);
    EXPECT_TRUE(cpu.busLog[5].write && cpu.busLog[5].addr == kData + 0x106);
    EXPECT_EQ(cpu.busLog[6].addr, kCode + 4);
}

// Where the 68010 samples the IPL: ADD to Dn before its long cycles and the prefetch, ADDX to
// memory between its two reads, ADDQ inside the prefetch.
TEST(AddSub010, IplSamplePoints) {
    struct Case { std::initializer_list<u16> code; i64 lastSeen; };
    const Case cases[] = {
        { { 0xD290 }, 8 },    // ADD.L (A0),D1: after the read, before sync 2 and the prefetch
        { { 0xD348 }, 6 },    // ADDX.W -(A0),-(A1): after the first read
        { { 0x5280 }, 2 },    // ADDQ.L #1,D0: 2 cycles into the prefetch
    };
    ModelRig cpu(M68010);
    for (const Case& k : cases) {
        for (i64 at : { k.lastSeen, k.lastSeen + 1 }) {
            cpu.prime();
            cpu.setSupervisorState(0x2000, kSsp, kUsp);
            cpu.setIPL(0);
            cpu.reg.ipl = 0;
            cpu.place(k.code);
            cpu.poke16(kCode + 2 * u32(k.code.size()), 0x4E71);
            cpu.scheduleIpl(at, 2);
            cpu.execute();
            EXPECT_EQ(cpu.reg.ipl, at == k.lastSeen ? 2 : 0) << std::hex << *k.code.begin() << " at " << at;
        }
    }
}

// 68010 address errors: the frame PC and the registers as they stood at the fault.
TEST(AddSub010, AddressErrors010) {
    ModelRig cpu(M68010);
    cpu.reg.a[0] = kData + 1;
    cpu.reg.d[0] = 0x11112222;
    auto f = cpu.handlerFault({ 0xD050 });   // ADD.W (A0),D0
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pc, kCode + 2);
    EXPECT_EQ(f->faultAddress, kData + 1);
    EXPECT_EQ(cpu.reg.d[0], 0x11112222u);

    cpu.reg.a[0] = kData + 3;
    f = cpu.handlerFault({ 0x9060 });        // SUB.W -(A0),D0
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pc, kCode + 4);
    EXPECT_EQ(cpu.reg.a[0], kData + 1);

    cpu.reg.a[0] = kData + 5;
    f = cpu.handlerFault({ 0x90A0 });        // SUB.L -(A0),D0: the long read stacks PC unadjusted
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pc, kCode + 2);

    // ADDX.L -(A1),-(A0): a destination fault gives A0 back, A1 stays lowered.
    cpu.reg.a[0] = kData + 5;
    cpu.reg.a[1] = kData + 0x108;
    f = cpu.handlerFault({ 0xD189 });
    ASSERT_TRUE(f);
    EXPECT_EQ(cpu.reg.a[0], kData + 5);
    EXPECT_EQ(cpu.reg.a[1], kData + 0x104);
    EXPECT_EQ(f->faultAddress, kData + 1 + 2);
    EXPECT_EQ(f->pc, kCode + 4);

    // SUBQ.W #1,(A1)+ with A1 odd: nothing moves.
    cpu.reg.a[1] = kData + 1;
    cpu.setCcr(0);
    f = cpu.handlerFault({ 0x5359 });
    ASSERT_TRUE(f);
    EXPECT_EQ(cpu.reg.a[1], kData + 1);
    EXPECT_EQ(cpu.ccr(), 0);
}

// The 68020 passes odd addresses on, cut to 24 bits only on the 68EC020.
TEST(AddSub010, OddAndWideAddresses020) {
    for (Model m : { M68020, M68EC020 }) {
        ModelRig cpu(m);
        cpu.reg.a[0] = 0x01002001;
        cpu.step({ 0xD050 });   // ADD.W (A0),D0
        ASSERT_EQ(cpu.busLog.size(), 2u);
        EXPECT_EQ(cpu.busLog[0].addr, m == M68020 ? 0x01002001u : 0x002001u);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2);
    }
}

// The 68020's scaled brief index and its full-format extension word, whose cycles join the
// closing sync.
TEST(AddSub010, ExtensionWords020) {
    ModelRig cpu(M68020);
    cpu.reg.d[1] = 4;
    cpu.poke32(kData + 0x10, 0x00000007);
    cpu.step({ 0xD0B0, 0x1C00 });   // ADD.L 0(A0,D1.L*4),D0
    EXPECT_EQ(cpu.reg.d[0], 7u);
    EXPECT_EQ(cpu.closingSync(), 9);

    // Full format $0111 with D1.W: memory indirect preindexed, null displacements.
    cpu.reg.d[0] = 0;
    cpu.poke32(kData + 4, kData + 0x20);
    cpu.poke32(kData + 0x20, 0x00000030);
    cpu.step({ 0xD0B0, 0x1111 });   // ADD.L ([A0,D1.W]),D0
    EXPECT_EQ(cpu.reg.d[0], 0x30u);
    EXPECT_EQ(cpu.closingSync(), 9 + 5);
    EXPECT_EQ(cpu.reg.pc, kCode + 4);
}

// The 68010 reads every index word in the brief format: scale bits and bit 8 change nothing.
TEST(AddSub010, IndexWordWithoutScaleOn010) {
    ModelRig cpu(M68010);
    cpu.reg.d[1] = 4;
    cpu.poke32(kData + 4, 0x00000009);
    EXPECT_EQ(cpu.step({ 0xD0B0, 0x1D00 }), 20);   // ADD.L 0(A0,D1.L*4),D0 read as 0(A0,D1.L)
    EXPECT_EQ(cpu.reg.d[0], 9u);
    EXPECT_EQ(cpu.reg.pc, kCode + 4);
}
