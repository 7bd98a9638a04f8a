// CMP, CMPA, CMPM, CMPI, TST, CLR, ABCD, SBCD, NBCD, CHK, DIVS and the 68010's DIVU body on
// the 68010 and 68020 cores: cycles and loop twins, flags, CLR's bus accesses, the exception
// frames of CHK and zero divide, and the 68010's own report of an odd CHK or divide operand.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ruzar;
using namespace varko::cputest;

namespace {

// The cycles an instruction charged before it entered exception processing: up to its first
// stack write.
i64 cyclesBeforeException(const ModelRig& cpu) {
    // Works only for instructions that write no memory themselves, since the first write is taken
    // as the start of the exception frame. The logged clock lies 2 cycles into the access, so 2
    // comes off to reach its start.
    for (const BusAccess& a : cpu.busLog) {
        if (a.write) return a.clock - 2;
    }
    // No write means no exception was taken; -1 can't equal an expected count, so the calling
    // check fails.
    return -1;
}

} // namespace

TEST(Arith010, CyclesByForm) {
    // The last two numbers of a row are core1, compared with what step() returns on the 68010, and
    // core2, compared with closingSync() on the 68020.
    const CycleCase cases[] = {
        { "CMP.B D0,D1", { 0xB200 }, 0, 0, 4, 2 },
        { "CMP.L D0,D1", { 0xB280 }, 0, 0, 6, 2 },
        { "CMP.L (A0),D1", { 0xB290 }, 0, 0, 12, 6 },
        { "CMP.W -(A0),D1", { 0xB260 }, 0, 0, 10, 7 },
        { "CMP.W #,D1", { 0xB27C, 0x1234 }, 0, 0, 8, 4 },
        { "CMP.L #,D1", { 0xB2BC, 0x0001, 0x0002 }, 0, 0, 14, 6 },
        { "CMP.L 4(A0,D2.W),D1", { 0xB2B0, 0x2004 }, 0, 0, 18, 9 },
        { "CMP.W $2000.L,D1", { 0xB279, 0x0000, 0x2000 }, 0, 0, 16, 6 },
        { "CMPA.W D0,A1", { 0xB2C0 }, 0, 0, 6, 4 },
        { "CMPA.L (A0),A1", { 0xB3D0 }, 0, 0, 14, 8 },
        { "CMPA.W #,A1", { 0xB2FC, 0x1234 }, 0, 0, 10, 6 },
        { "CMPA.L #,A1", { 0xB3FC, 0x0001, 0x0002 }, 0, 0, 14, 8 },
        { "CMPM.W (A0)+,(A1)+", { 0xB348 }, 0, 0, 12, 9 },
        { "CMPM.L (A0)+,(A1)+", { 0xB388 }, 0, 0, 20, 9 },
        { "CMPI.L #,D0", { 0x0C80, 0x0001, 0x0002 }, 0, 0, 12, 2 },
        { "CMPI.W #,(A0)", { 0x0C50, 0x1234 }, 0, 0, 12, 6 },
        { "CMPI.L #,-(A0)", { 0x0CA0, 0x0001, 0x0002 }, 0, 0, 22, 7 },
        { "CMPI.B #,0(PC)", { 0x0C3A, 0x0012, 0x0000 }, 0, 0, 16, 7 },
        { "CMPI.W #,4(A0,D2.W)", { 0x0C70, 0x1234, 0x2004 }, 0, 0, 18, 9 },
        { "TST.L D0", { 0x4A80 }, 0, 0, 4, 2 },
        { "TST.W (A0)", { 0x4A50 }, 0, 0, 8, 6 },
        { "TST.L -(A0)", { 0x4AA0 }, 0, 0, 14, 7 },
        { "TST.B $2000.L", { 0x4A39, 0x0000, 0x2000 }, 0, 0, 16, 6 },
        { "CLR.L D0", { 0x4280 }, 0, 0, 4, 2 },
        { "CLR.B (A0)", { 0x4210 }, 0, 0, 8, 8 },
        { "CLR.L (A0)", { 0x4290 }, 0, 0, 12, 8 },
        { "CLR.W -(A0)", { 0x4260 }, 0, 0, 10, 9 },
        { "CLR.L -(A0)", { 0x42A0 }, 0, 0, 14, 9 },
        { "CLR.W 4(A0)", { 0x4268, 0x0004 }, 0, 0, 12, 9 },
        { "CLR.L 4(A0,D2.W)", { 0x42B0, 0x2004 }, 0, 0, 20, 11 },
        { "CLR.W $2000.W", { 0x4278, 0x2000 }, 0, 0, 12, 8 },
        { "CLR.L $2000.L", { 0x42B9, 0x0000, 0x2000 }, 0, 0, 20, 8 },
        { "ABCD D0,D1", { 0xC300 }, 0, 0, 6, 4 },
        { "SBCD -(A0),-(A1)", { 0x8308 }, 0, 0, 18, 16 },
        { "NBCD D0", { 0x4800 }, 0, 0, 6, 6 },
        { "NBCD (A0)", { 0x4810 }, 0, 0, 12, 10 },
        { "NBCD -(A0)", { 0x4820 }, 0, 0, 14, 11 },
        { "NBCD 4(A0,D2.W)", { 0x4830, 0x2004 }, 0, 0, 18, 13 },
        { "NBCD $2000.L", { 0x4839, 0x0000, 0x2000 }, 0, 0, 20, 10 },
        { "CHK.W D0,D1 (no trap)", { 0x4380 }, 0, 0, 8, 8 },
        { "CHK.W (A0),D1", { 0x4390 }, 0, 0, 12, 12 },
        { "CHK.W -(A0),D1", { 0x43A0 }, 0, 0, 14, 13 },
        { "CHK.W #5,D1", { 0x43BC, 0x0005 }, 0, 0, 12, 10 },
    };
    ModelRig c1(M68010), c2(M68020);
    for (const CycleCase& k : cases) {
        for (ModelRig* cpu : { &c1, &c2 }) {
            cpu->prime();
            // A bound of 5 keeps the CHK rows from trapping. It goes into D0 and into both words
            // at kData and at kData - 4, so (A0) and -(A0), which reads the word at kData - 2,
            // find the same value.
            cpu->reg.d[0] = 5;
            cpu->poke32(kData, 0x00050005);
            cpu->poke32(kData - 4, 0x00050005);
            const i64 cycles = cpu->step(k.code);
            if (cpu == &c1) EXPECT_EQ(cycles, k.core1) << "68010 opcode " << std::hex << *k.code.begin();
            else EXPECT_EQ(cpu->closingSync(), k.core2) << "68020 opcode " << std::hex << *k.code.begin();
            // pc0 must stand just past the instruction, kCode + 6 for a three-word CMPI. An
            // unwanted CHK trap would leave the handler's address here instead.
            EXPECT_EQ(cpu->reg.pc0, kCode + 2 * u32(k.code.size())) << std::hex << *k.code.begin();
        }
    }
    // The 68020's own forms: TST of An, PC-relative and immediate operands, CHK.L.
    const CycleCase only020[] = {
        { "TST.W A3", { 0x4A4B }, 0, 0, 0, 2 },
        { "TST.B #$80", { 0x4A3C, 0x1280 }, 0, 0, 0, 6 },
        { "TST.L 0(PC)", { 0x4ABA, 0x0000 }, 0, 0, 0, 7 },
        { "CHK.L #5,D1", { 0x433C, 0x0000, 0x0005 }, 0, 0, 0, 12 },
        { "CHK.W (A1),D1", { 0x4390 + 0x1, 0x0000 }, 0, 0, 0, 12 },
    };
    for (const CycleCase& k : only020) {
        c2.prime();
        c2.poke32(kData + 0x100, 0x00050005);
        c2.step(k.code);
        EXPECT_EQ(c2.closingSync(), k.core2) << std::hex << *k.code.begin();
    }
    // Only the low byte of the immediate word is the operand: $1280 tests $80 and sets N. Testing
    // the upper byte $12 would leave N clear.
    c2.prime();
    c2.step({ 0x4A3C, 0x1280 });
    EXPECT_EQ(c2.ccr(), kCcrN);
}

TEST(Arith010, LoopTwins) {
    // loopExit is the value loopExitDelay must hold after the pass. Some twins cost less than the
    // ordinary form, such as TST.W with 6, but others, such as CMP.L (A0),D1 with 12, cost the
    // same.
    struct Case { u16 op; i64 cycles; i32 loopExit; };
    const Case cases[] = {
        { 0xB250, 6, 2 },     // CMP.W (A0),D1
        { 0xB290, 12, 2 },    // CMP.L (A0),D1
        { 0xB260, 8, 2 },     // CMP.W -(A0),D1
        { 0xB2D0, 8, 2 },     // CMPA.W (A0),A1
        { 0xB3E0, 14, 2 },    // CMPA.L -(A0),A1
        { 0xB308, 8, 2 },     // CMPM.B (A0)+,(A1)+
        { 0xB388, 18, 2 },    // CMPM.L (A0)+,(A1)+
        { 0x4A58, 6, 2 },     // TST.W (A0)+
        { 0x4A98, 12, 0 },    // TST.L (A0)+
        { 0x4250, 4, 4 },     // CLR.W (A0)
        { 0x42A0, 10, 4 },    // CLR.L -(A0)
        { 0x8308, 18, 2 },    // SBCD -(A0),-(A1)
        { 0x4810, 12, 2 },    // NBCD (A0)
    };
    ModelRig cpu(M68010);
    for (const Case& k : cases) {
        cpu.prime();
        // The preset makes changes visible: TST.L must turn the 2 into 0 and CLR into 4. For the
        // rows that expect 2, the check can't tell a twin that leaves the field alone from one
        // that stores 2.
        cpu.loopExitDelay = 2;
        EXPECT_EQ(cpu.runLoopTwin({ k.op }), k.cycles) << std::hex << k.op;
        // $51C8 is DBF D0, the loop's closing instruction. It has moved into IRD while the twin's
        // opcode waits in IRC, which lets the pair alternate without fetching.
        EXPECT_EQ(cpu.ird, 0x51C8) << std::hex << k.op;
        EXPECT_EQ(cpu.irc, k.op);
        EXPECT_EQ(cpu.reg.pc, kCode + 2);
        EXPECT_EQ(cpu.loopExitDelay, k.loopExit) << std::hex << k.op;
    }
}

// The compares must leave X alone even when they borrow, and TST must clear V and C but keep X.
// The CMPA.W pair shows the sign extension: $8000 becomes $FFFF8000, which equals A1 in the first
// row and borrows from $00008000 in the second. One expected CCR serves both models.
TEST(Arith010, CompareAndTestFlags) {
    struct Case { std::initializer_list<u16> code; u32 d0, d1, a1; u16 ccrIn, ccrOut; };
    const Case cases[] = {
        { { 0xB001 }, 0x00, 0x01, 0, kCcrX, kCcrX | kCcrN | kCcrC },    // CMP.B D1,D0: 0 - 1
        { { 0xB001 }, 0x80, 0x01, 0, 0, kCcrV },                       // CMP.B D1,D0: $80 - 1
        { { 0xB081 }, 0x80000000, 1, 0, 0, kCcrV },                    // CMP.L D1,D0
        { { 0xB001 }, 0xFF12, 0x0112, 0, 0, kCcrZ },                   // CMP.B: upper bits ignored
        { { 0xB2C1 }, 0, 0x8000, 0xFFFF8000, 0, kCcrZ },               // CMPA.W D1,A1
        { { 0xB2C1 }, 0, 0x8000, 0x00008000, 0, kCcrC },
        { { 0x0C00, 0x12FF }, 0xFF, 0, 0, 0, kCcrZ },                  // CMPI.B #$FF,D0
        { { 0x0C40, 0x8000 }, 0x7FFF, 0, 0, 0, kCcrN | kCcrV | kCcrC },   // CMPI.W #$8000,D0
        { { 0x4A40 }, 0x00010000, 0, 0, kCcrX | kCcrV | kCcrC, kCcrX | kCcrZ },  // TST.W D0
        { { 0x4A00 }, 0x80, 0, 0, 0, kCcrN },                          // TST.B D0
        { { 0x4280 }, 0x1234, 0, 0, kCcrX | kCcrN, kCcrX | kCcrZ },    // CLR.L D0
    };
    for (Model m : { M68010, M68020 }) {
        ModelRig cpu(m);
        for (const Case& k : cases) {
            // The fourth argument is the number of the address register that receives the fifth,
            // here A1 for the CMPA rows.
            cpu.stepFrom(k.code, k.d0, k.d1, 1, k.a1, k.ccrIn);
            EXPECT_EQ(cpu.ccr(), k.ccrOut) << std::hex << *k.code.begin() << " model " << m;
        }
    }
    // CMPM.B (A0)+,(A0)+ compares two neighbouring bytes; through A7 each step is 2.
    ModelRig cpu(M68010);
    // The source is read first, so byte 5 is subtracted from byte 3. Both steps act on the same
    // A0, which ends 2 higher.
    cpu.poke16(kData, 0x0503);
    cpu.step({ 0xB108 });
    EXPECT_EQ(cpu.reg.a[0], kData + 2);
    EXPECT_EQ(cpu.ccr() & (kCcrN | kCcrC), kCcrN | kCcrC);   // 3 - 5
    cpu.reg.a[7] = kSsp;
    cpu.step({ 0xBF0F });   // CMPM.B (A7)+,(A7)+
    EXPECT_EQ(cpu.reg.a[7], kSsp + 4);
}

// The 68010 writes CLR's operand only; the 68020 reads it first. Long writes go low word
// first except the 68010's (An) and (An)+ forms.
TEST(Arith010, ClearBusAccesses) {
    // The number and order of accesses are checked as well as the result, because a read or a
    // swapped write is visible to whatever sits on the bus.
    ModelRig c1(M68010), c2(M68020);
    c1.step({ 0x4210 });   // CLR.B (A0)
    ASSERT_EQ(c1.busLog.size(), 2u);
    EXPECT_TRUE(c1.busLog[0].write && !c1.busLog[0].word && c1.busLog[0].addr == kData);
    c2.step({ 0x4210 });
    // The extra access against the 68010 is the read in entry 0; the write has to be the last of
    // the three.
    ASSERT_EQ(c2.busLog.size(), 3u);
    EXPECT_FALSE(c2.busLog[0].write);
    EXPECT_TRUE(c2.busLog[2].write && c2.busLog[2].addr == kData);

    c1.prime();
    c1.step({ 0x4290 });   // CLR.L (A0)
    EXPECT_EQ(c1.busLog[0].addr, kData);
    EXPECT_EQ(c1.busLog[1].addr, kData + 2);
    c1.prime();
    c1.step({ 0x42A0 });   // CLR.L -(A0)
    // With A0 at kData the operand starts at kData - 4, so its low word at kData - 2 is written
    // first and the high word second.
    EXPECT_EQ(c1.busLog[0].addr, kData - 2);
    EXPECT_EQ(c1.busLog[1].addr, kData - 4);
    EXPECT_EQ(c1.reg.a[0], kData - 4);
    c1.prime();
    c1.step({ 0x42A8, 0x0004 });   // CLR.L 4(A0)
    ASSERT_EQ(c1.busLog.size(), 4u);   // displacement, prefetch, then the write
    // The operand is the long at kData + 4; its low word at kData + 6 goes out first, after the
    // two fetches.
    EXPECT_EQ(c1.busLog[2].addr, kData + 6);
    EXPECT_EQ(c1.busLog[3].addr, kData + 4);
    c2.prime();
    c2.step({ 0x4290 });   // CLR.L (A0): the 68020 reads, then writes low word first
    // Two reads come first and the two writes last, so the writes are entries 3 and 4.
    ASSERT_EQ(c2.busLog.size(), 5u);
    EXPECT_EQ(c2.busLog[3].addr, kData + 2);
    EXPECT_EQ(c2.busLog[4].addr, kData);
    c1.prime();
    c1.reg.a[7] = kSsp;
    c1.step({ 0x4227 });   // CLR.B -(A7)
    EXPECT_EQ(c1.busLog[0].addr, kSsp - 2);
    EXPECT_EQ(c1.lastWritten, 0);

    // Write faults: (A1) before the flags, 4(A1) after them; -(A0) has not moved A0 yet.
    c1.prime();
    c1.reg.a[1] = kData + 1;
    // N is a marker CLR would never leave behind: if it is still set after the fault, the flags
    // weren't touched yet; if Z stands in its place, they were.
    c1.setCcr(kCcrN);
    auto f = c1.handlerFault({ 0x4251 });   // CLR.W (A1)
    ASSERT_TRUE(f);
    EXPECT_EQ(f->faultAddress, kData + 1);
    EXPECT_EQ(f->accessWord & 0x10, 0);   // a write
    EXPECT_EQ(c1.ccr(), kCcrN);
    f = c1.handlerFault({ 0x4269, 0x0004 });   // CLR.W 4(A1)
    ASSERT_TRUE(f);
    EXPECT_EQ(c1.ccr(), kCcrZ);
    c1.reg.a[0] = kData + 3;
    // The fault address is already the lowered one, kData + 3 - 2 = kData + 1, while the register
    // still holds the old value.
    f = c1.handlerFault({ 0x4260 });   // CLR.W -(A0)
    ASSERT_TRUE(f);
    EXPECT_EQ(f->faultAddress, kData + 1);
    EXPECT_EQ(c1.reg.a[0], kData + 3);
}

// Z can be cleared but not set: $01 + $99 gives $00, and Z stays as it came in. $38 + $45 + X is
// $7E in binary and $84 after the decimal correction; the correction raises bit 7, which sets V on
// the 68010 but not on the 68020. Digits above 9 are covered too: $0F + 0 becomes $15, and $10 -
// $0B becomes $FF with a borrow.
TEST(Arith010, DecimalArithmetic) {
    struct Case { u16 op; u8 d0, d1; u16 ccrIn; u8 result; u16 ccr010, ccr020; };
    const Case cases[] = {
        { 0xC300, 0x01, 0x99, kCcrZ, 0x00, kCcrX | kCcrZ | kCcrC, kCcrX | kCcrZ | kCcrC },   // ABCD
        { 0xC300, 0x01, 0x99, 0, 0x00, kCcrX | kCcrC, kCcrX | kCcrC },
        { 0xC300, 0x38, 0x45, kCcrX, 0x84, kCcrN | kCcrV, kCcrN },
        { 0xC300, 0x00, 0x0F, 0, 0x15, 0, 0 },
        { 0x8300, 0x01, 0x00, 0, 0x99, kCcrX | kCcrN | kCcrC, kCcrX | kCcrN | kCcrC },      // SBCD
        { 0x8300, 0x01, 0x10, kCcrX, 0x08, 0, 0 },
        { 0x8300, 0x0B, 0x10, 0, 0xFF, kCcrX | kCcrN | kCcrC, kCcrX | kCcrN | kCcrC },
        { 0x4801, 0x00, 0x00, kCcrZ, 0x00, kCcrZ, kCcrZ },                                  // NBCD D1
        { 0x4801, 0x00, 0x00, kCcrX | kCcrZ, 0x99, kCcrX | kCcrN | kCcrC, kCcrX | kCcrN | kCcrC },
        { 0x4801, 0x00, 0x01, 0, 0x99, kCcrX | kCcrN | kCcrC, kCcrX | kCcrN | kCcrC },
    };
    for (Model m : { M68010, M68020 }) {
        ModelRig cpu(m);
        for (const Case& k : cases) {
            cpu.prime();
            // The upper three bytes are filled so the check on D1 also proves that a byte
            // operation leaves them alone.
            cpu.reg.d[0] = 0x12345600 | k.d0;
            cpu.reg.d[1] = 0xABCDEF00 | k.d1;
            cpu.setCcr(k.ccrIn);
            cpu.step({ k.op });
            EXPECT_EQ(cpu.reg.d[1], 0xABCDEF00u | k.result) << std::hex << k.op << " " << int(k.d1);
            EXPECT_EQ(cpu.ccr(), m == M68010 ? k.ccr010 : k.ccr020) << std::hex << k.op << " model " << m;
        }
    }
    // ABCD -(A7),-(A7): both steps are 2.
    ModelRig cpu(M68010);
    cpu.reg.a[7] = kSsp;
    cpu.step({ 0xCF0F });
    EXPECT_EQ(cpu.reg.a[7], kSsp - 4);
}

// CHK's paths: the 68010 decides after its prefetch (4 or 6 cycles), the 68020 traps without
// one and leaves V and C of bound - Dn.
TEST(Arith010, CheckBounds) {
    // The bound itself is allowed: 5 against 5 does not trap. On the 68010 a Dn above the bound
    // costs 4 cycles, as with -3 against -5, and a negative Dn that isn't above it costs 6, as
    // with -3 against 5. On the 68020, $7FFF against bound $8000 shows V alone, since $8000 -
    // $7FFF overflows without a borrow.
    struct Case { u16 dn, bound; bool trap010; i64 after010; u16 ccr010; bool trap020; u16 ccr020; };
    const Case cases[] = {
        { 0x0005, 0x0005, false, 4, 0, false, 0 },
        { 0x0006, 0x0005, true, 4, 0, true, kCcrC },
        { 0x0000, 0xFFFB, true, 4, kCcrZ, true, kCcrZ },
        { 0xFFFD, 0xFFFB, true, 4, kCcrN, true, kCcrN | kCcrC },
        { 0xFFFD, 0x0005, true, 6, kCcrN, true, kCcrN | kCcrC },
        { 0x8000, 0x7FFF, true, 6, kCcrN, true, kCcrN | kCcrV | kCcrC },
        { 0x7FFF, 0x8000, true, 4, 0, true, kCcrV },
    };
    ModelRig c1(M68010), c2(M68020);
    for (const Case& k : cases) {
        c1.prime();
        c1.reg.d[1] = 0x12340000 | k.dn;   // the upper word plays no part
        c1.step({ 0x43BC, k.bound });      // CHK.W #bound,D1
        // The comparison with the expected bool catches a missing trap and a needless one alike.
        // Vector 6 is CHK.
        EXPECT_EQ(c1.reg.pc0 == handlerOf(6), k.trap010) << std::hex << k.dn << " " << k.bound;
        EXPECT_EQ(c1.getSR() & 0x1F, k.ccr010) << std::hex << k.dn << " " << k.bound;
        if (k.trap010) {
            // The 8 covers the immediate word and the prefetch, 4 cycles each; the decision comes
            // on top.
            EXPECT_EQ(cyclesBeforeException(c1), 8 + k.after010);
            EXPECT_EQ(c1.stackedSr() & 0x1F, k.ccr010);
            EXPECT_EQ(c1.stackedPc(), kCode + 4);
            // The word above the stacked PC holds the frame format and the vector offset: format 0
            // and 6 * 4 = $18. That frame is 8 bytes long.
            EXPECT_EQ(c1.peek16(c1.reg.a[7] + 6), 0x0018);
            EXPECT_EQ(c1.reg.a[7], kSsp - 8);
        }
        c2.prime();
        c2.reg.d[1] = 0x12340000 | k.dn;
        c2.step({ 0x43BC, k.bound });
        EXPECT_EQ(c2.reg.pc0 == handlerOf(6), k.trap020);
        EXPECT_EQ(c2.getSR() & 0x1F, k.ccr020) << std::hex << k.dn << " " << k.bound;
        EXPECT_EQ(c2.closingSync(), k.trap020 ? 40 : 10);
        if (k.trap020) {
            // The 68020 stacks a format 2 frame of 12 bytes. Its word at +6 is $2018, and the
            // extra long at +8 is the address of the CHK itself, while the stacked PC is that of
            // the next instruction.
            EXPECT_EQ(c2.reg.a[7], kSsp - 12);
            EXPECT_EQ(c2.stackedPc(), kCode + 4);
            EXPECT_EQ(c2.peek16(c2.reg.a[7] + 6), 0x2018);
            EXPECT_EQ(c2.peek32(c2.reg.a[7] + 8), kCode);
            EXPECT_EQ(c2.syncLog[0].clock, 0);   // charged after the exception's own steps
        }
    }
    // CHK.L on the 68020.
    struct LongCase { u32 dn, bound; u16 ccr; };
    // All three trap, and V and C again follow bound - Dn, now over 32 bits: $7FFFFFFF - $80000000
    // both overflows and borrows. The second row is 0 against a bound of -1.
    const LongCase longs[] = {
        { 0x80000000, 0x7FFFFFFF, kCcrN | kCcrV | kCcrC },
        { 0x00000000, 0xFFFFFFFF, kCcrZ },
        { 0x00000010, 0x0000000F, kCcrC },
    };
    for (const LongCase& k : longs) {
        c2.prime();
        c2.reg.d[1] = k.dn;
        c2.step({ 0x433C, u16(k.bound >> 16), u16(k.bound) });   // CHK.L #bound,D1
        EXPECT_EQ(c2.reg.pc0, handlerOf(6));
        EXPECT_EQ(c2.getSR() & 0x1F, k.ccr) << std::hex << k.dn;
    }
}

TEST(Arith010, SignedDivide) {
    // The result holds the remainder in the upper word and the quotient in the lower. The
    // remainder takes the dividend's sign: -7 / 2 gives -3 remainder -1, so $FFFFFFFD, and 7 / -2
    // gives -3 remainder 1, so $0001FFFD.
    struct Case { u32 dividend; u16 divisor; u32 d010; u16 ccr010; i64 t010; u32 d020; u16 ccr020; };
    // On overflow Dn keeps the dividend. $00010000 / 1 stops after 12 cycles, as its upper word
    // already reaches the divisor; $00008000 / 1 is found too large only after the full 114. A
    // negative dividend costs 116 rather than 114. The overflow flags differ by model: $8000 / 1
    // gives N and V on the 68010, Z and V on the 68020.
    const Case cases[] = {
        { 0xFFFFFFF9, 2, 0xFFFFFFFD, kCcrN, 116, 0xFFFFFFFD, kCcrN },        // -7 / 2
        { 7, 0xFFFE, 0x0001FFFD, kCcrN, 114, 0x0001FFFD, kCcrN },            // 7 / -2
        { 0x80000000, 0xFFFF, 0x80000000, kCcrN | kCcrV, 116, 0x80000000, kCcrV },
        { 0xFFFF8000, 1, 0x00008000, kCcrN, 116, 0x00008000, kCcrN },
        { 0x00008000, 1, 0x00008000, kCcrN | kCcrV, 114, 0x00008000, kCcrZ | kCcrV },
        { 0x00010000, 1, 0x00010000, kCcrN | kCcrV, 12, 0x00010000, kCcrV },
        { 0x00018000, 1, 0x00018000, kCcrN | kCcrV, 12, 0x00018000, kCcrV },
        { 0x0000C080, 1, 0x0000C080, kCcrN | kCcrV, 114, 0x0000C080, kCcrN | kCcrV },
        { 0x12345678, 0x8000, 0x5678DB98, kCcrN, 114, 0x5678DB98, kCcrN },
        { 0, 5, 0, kCcrZ, 114, 0, kCcrZ },
        { 0xFFFFFF9C, 7, 0xFFFEFFF2, kCcrN, 116, 0xFFFEFFF2, kCcrN },        // -100 / 7
    };
    ModelRig c1(M68010), c2(M68020);
    for (const Case& k : cases) {
        c1.prime();
        c1.reg.d[0] = 0xABCD0000 | k.divisor;   // only the low word divides
        c1.reg.d[1] = k.dividend;
        // The 4 is the prefetch; t010 counts only the division.
        EXPECT_EQ(c1.step({ 0x83C0 }), 4 + k.t010) << std::hex << k.dividend << " / " << k.divisor;
        EXPECT_EQ(c1.reg.d[1], k.d010) << std::hex << k.dividend << " / " << k.divisor;
        EXPECT_EQ(c1.ccr(), k.ccr010) << std::hex << k.dividend << " / " << k.divisor;
        c2.prime();
        c2.reg.d[0] = 0xABCD0000 | k.divisor;
        c2.reg.d[1] = k.dividend;
        c2.step({ 0x83C0 });
        // The register form takes the same 56 in each row, overflows included.
        EXPECT_EQ(c2.closingSync(), 56);
        EXPECT_EQ(c2.reg.d[1], k.d020) << std::hex << k.dividend << " / " << k.divisor;
        EXPECT_EQ(c2.ccr(), k.ccr020) << std::hex << k.dividend << " / " << k.divisor;
    }
    // Zero divisor: Z set, Dn kept; the 68010 spends 8 before the exception, the 68020 38 after.
    c1.prime();
    c1.reg.d[1] = 0x1234;
    c1.step({ 0x83FC, 0x0000 });   // DIVS.W #0,D1
    EXPECT_EQ(c1.reg.pc0, handlerOf(5));
    // 4 cycles for the immediate word and the 8 of the zero check.
    EXPECT_EQ(cyclesBeforeException(c1), 12);
    EXPECT_EQ(c1.stackedSr() & 0x1F, kCcrZ);
    EXPECT_EQ(c1.stackedPc(), kCode + 4);
    // Vector 5 gives the offset 5 * 4 = $14. On the 68020 the same offset comes with format 2,
    // hence $2014 and the instruction's own address at +8.
    EXPECT_EQ(c1.peek16(c1.reg.a[7] + 6), 0x0014);
    EXPECT_EQ(c1.reg.d[1], 0x1234u);
    c2.prime();
    c2.step({ 0x83FC, 0x0000 });
    EXPECT_EQ(c2.reg.pc0, handlerOf(5));
    EXPECT_EQ(c2.closingSync(), 38);
    EXPECT_EQ(c2.peek16(c2.reg.a[7] + 6), 0x2014);
    EXPECT_EQ(c2.peek32(c2.reg.a[7] + 8), kCode);
    EXPECT_EQ(c2.stackedPc(), kCode + 4);
    // Memory sources on the 68020: the count follows the mode.
    c2.prime();
    // A divisor other than zero keeps this on the normal path; the memory read makes it 60 instead
    // of the register form's 56.
    c2.poke16(kData, 1);
    c2.step({ 0x83D0 });   // DIVS.W (A0),D1
    EXPECT_EQ(c2.closingSync(), 60);
}

TEST(Arith010, UnsignedDivideBody010) {
    // t excludes the operand read and the prefetch. It depends on the quotient's bits: 104 for 0 /
    // 1 but 74 for $FFFE0001 / $FFFF, whose quotient is $FFFF. An overflow leaves after 4 with Dn
    // unchanged. $80000000 / $8001 gives $FFFE remainder 2.
    struct Case { u32 dividend; u16 divisor; u32 result; u16 ccr; i64 t; };
    const Case cases[] = {
        { 0x00000000, 1, 0x00000000, kCcrZ, 104 },
        { 0x0000FFFF, 1, 0x0000FFFF, kCcrN, 104 },
        { 0x00010000, 1, 0x00010000, kCcrN | kCcrV, 4 },
        { 0xFFFE0001, 0xFFFF, 0x0000FFFF, kCcrN, 74 },
        { 0x80000000, 0x8001, 0x0002FFFE, kCcrN, 102 },
    };
    ModelRig cpu(M68010);
    for (const Case& k : cases) {
        cpu.prime();
        // X is set beforehand so the CCR check also proves that DIVU leaves it alone.
        cpu.setCcr(kCcrX);
        cpu.poke16(kData, k.divisor);
        cpu.reg.d[1] = k.dividend;
        cpu.place({ 0x82D0 });   // DIVU.W (A0),D1
        // The body is called directly and not through step(), so the PC has to be moved past the
        // opcode by hand.
        cpu.reg.pc += 2;
        bool trapped = false;
        cpu.execDivuRuzar<C68010, DIVU, MODE_AI, 2>(0x82D0, &trapped);
        EXPECT_FALSE(trapped);
        // The 8 is the operand read and the prefetch, 4 cycles each.
        EXPECT_EQ(cpu.clock, 8 + k.t) << std::hex << k.dividend << " / " << k.divisor;
        EXPECT_EQ(cpu.reg.d[1], k.result) << std::hex << k.dividend;
        EXPECT_EQ(cpu.ccr(), kCcrX | k.ccr) << std::hex << k.dividend;
    }
    // Zero divisor: N from bit 31, else Z from the upper word; 8 cycles, then the exception.
    struct ZeroCase { u32 dividend; u16 ccr; };
    // $0000FFFF sets Z although the dividend isn't zero, because only its upper word is looked at.
    for (const ZeroCase& k : { ZeroCase{ 0x80000000, kCcrN }, ZeroCase{ 0x0000FFFF, kCcrZ },
                               ZeroCase{ 0x00010000, 0 } }) {
        cpu.prime();
        cpu.poke16(kData, 0);
        cpu.reg.d[1] = k.dividend;
        cpu.place({ 0x82D0 });
        cpu.reg.pc += 2;
        bool trapped = false;
        cpu.execDivuRuzar<C68010, DIVU, MODE_AI, 2>(0x82D0, &trapped);
        EXPECT_TRUE(trapped);
        EXPECT_EQ(cpu.reg.pc0, handlerOf(5));
        // 4 cycles for reading the divisor and 8 before the frame is written.
        EXPECT_EQ(cyclesBeforeException(cpu), 12);
        EXPECT_EQ(cpu.stackedSr() & 0x1F, k.ccr) << std::hex << k.dividend;
        EXPECT_EQ(cpu.reg.d[1], k.dividend);
    }
}

// The 68010's CHK, DIVS and DIVU read the even word below an odd operand into the IRC copy
// and report the fault 8 cycles after the read began, with their own special status.
TEST(Arith010, OddOperandOfCheckAndDivide010) {
    ModelRig cpu(M68010);
    // The marker sits at the even address just below the operand, so finding it in ircCopy proves
    // that the word was read before the fault was raised.
    cpu.poke16(kData, 0xBEEF);
    cpu.reg.a[0] = kData + 1;
    auto f = cpu.handlerFault({ 0x4390 });   // CHK.W (A0),D1
    ASSERT_TRUE(f);
    EXPECT_EQ(cpu.clock, 8);
    EXPECT_EQ(cpu.ircCopy, 0xBEEF);
    EXPECT_EQ(f->faultAddress, kData + 1);
    EXPECT_EQ(f->specialStatus, f->functionCode + 0x1100);
    EXPECT_EQ(f->pc, kCode + 2);

    cpu.reg.a[0] = kData + 1;
    f = cpu.handlerFault({ 0x83D8 });   // DIVS.W (A0)+,D1
    ASSERT_TRUE(f);
    // The postincrement has already happened when the fault is reported, so A0 is 2 past the odd
    // address.
    EXPECT_EQ(cpu.reg.a[0], kData + 3);

    cpu.reg.a[0] = kData + 1;
    f = cpu.handlerFault({ 0x43A8, 0x0000 });   // CHK.W 0(A0),D1
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pc, kCode + 2);   // PC past the displacement, less 2

    cpu.reg.a[0] = kData + 3;
    cpu.place({ 0x82E0 });   // DIVU.W -(A0),D1
    cpu.reg.pc += 2;
    bool trapped = false;
    // Calling the body directly lets the address error come out as a C++ exception. Without the
    // ADD_FAILURE after the call, a body that threw nothing would skip the checks in the handler
    // and pass.
    try {
        cpu.execDivuRuzar<C68010, DIVU, MODE_PD, 2>(0x82E0, &trapped);
        ADD_FAILURE() << "no address error";
    } catch (const AddressError& e) {
        EXPECT_EQ(e.stackFrame.faultAddress, kData + 1);
        // The predecrement takes 2 cycles ahead of the 8 of the faulting read, and A0 stays
        // lowered, unlike after CLR's faulting -(A0) write.
        EXPECT_EQ(cpu.clock, 2 + 8);
        EXPECT_EQ(cpu.reg.a[0], kData + 1);
    }
    // The trapped flag belongs to the zero divide path, so an address error must leave it false.
    EXPECT_FALSE(trapped);
}
