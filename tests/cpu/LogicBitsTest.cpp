// BTST, BCHG, BCLR and BSET: bit numbering, the register forms' time by bit number, the
// memory forms' read, prefetch, write order, and the opcode words they own.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

namespace {

using namespace varko::cputest;

using Machine = StepRig;

struct RegCase {
    const char* what;
    std::initializer_list<u16> code;
    u32 d0, d1;
    u32 wantD0;
    // Expected Z, 1 when the bit was 0 before the instruction.
    int z;
    i64 cycles;
};

TEST(BitRegister, BitNumberModulo32AndTimeByBitFour) {
    // The number is taken modulo 32, so -27 selects bit 5 and $30 bit 16. Forms that change the
    // register need 2 cycles more once the bit is 16 or higher: BCHG #$2F (bit 15) takes 10 and
    // BCHG #$30 takes 12. BTST has no such step, so bit 31 costs the same 6 cycles as bit 1.
    const RegCase cases[] = {
        { "BTST D1,D0 bit 33 is bit 1", { 0x0300 }, 0x2, 33, 0x2, 0, 6 },
        { "BTST D1,D0 bit -27 is bit 5", { 0x0300 }, 0x0, u32(-27), 0x0, 1, 6 },
        { "BTST D1,D0 bit 31", { 0x0300 }, 0x80000000, 31, 0x80000000, 0, 6 },
        { "BSET D1,D0 bit 15", { 0x03C0 }, 0x0, 15, 0x8000, 1, 6 },
        { "BSET D1,D0 bit 16", { 0x03C0 }, 0x0, 16, 0x10000, 1, 8 },
        { "BCHG D1,D0 bit 16", { 0x0340 }, 0x10000, 16, 0x0, 0, 8 },
        { "BCLR D1,D0 bit 15", { 0x0380 }, 0xFFFFFFFF, 15, 0xFFFF7FFF, 0, 8 },
        { "BCLR D1,D0 bit 16", { 0x0380 }, 0xFFFFFFFF, 16, 0xFFFEFFFF, 0, 10 },
        { "BCHG #$30,D0 is bit 16", { 0x0840, 0x0030 }, 0x0, 0, 0x10000, 1, 12 },
        { "BCHG #$2F,D0 is bit 15", { 0x0840, 0x002F }, 0x0, 0, 0x8000, 1, 10 },
        { "BTST #0,D0", { 0x0800, 0x0000 }, 0x1, 0, 0x1, 0, 10 },
        { "BTST #31,D0", { 0x0800, 0x001F }, 0x1, 0, 0x1, 1, 10 },
        { "BCLR #$FF00,D0 is bit 0", { 0x0880, 0xFF00 }, 0x1, 0, 0x0, 0, 12 },
        { "BCLR #20,D0", { 0x0880, 0x0014 }, 0x0, 0, 0x0, 1, 14 },
        { "BSET #1,D0 already set", { 0x08C0, 0x0001 }, 0x2, 0, 0x2, 0, 10 },
    };
    for (const RegCase& c : cases) {
        for (u8 ccr : { u8(0x00), u8(0x1B) }) {   // X N V C stay whatever they are
            Machine m(c.code, ccr);
            m.h.reg.d[0] = c.d0;
            m.h.reg.d[1] = c.d1;
            i64 cycles = m.step();
            SCOPED_TRACE(c.what);
            EXPECT_EQ(m.h.reg.d[0], c.wantD0);
            // D1 supplies the bit number and must come through unchanged.
            EXPECT_EQ(m.h.reg.d[1], c.d1);
            EXPECT_EQ(m.h.getCCR(), (ccr & 0x1B) | (c.z ? 0x04 : 0));
            EXPECT_EQ(cycles, c.cycles);
            // One word per opcode or extension word, so the immediate forms must end at kCode + 4,
            // with the bit number consumed.
            EXPECT_EQ(m.h.reg.pc0, kCode + 2 * c.code.size());
        }
    }
}

// Z is set before the prefetch, the register written after it.
TEST(BitRegister, BusErrorOnPrefetchLeavesRegisterButSetsZ) {
    Machine m({ 0x03C0 });   // BSET D1,D0
    m.h.reg.d[1] = 3;
    // BSET between registers makes a single bus access, the prefetch, so this is the one to fail.
    m.h.failAccess(1);
    m.step();
    // Bit 3 would make D0 8; it stays 0 because the fault comes before the register write. Z
    // survives since exception entry does not touch the condition codes.
    EXPECT_EQ(m.h.reg.d[0], 0u);
    EXPECT_EQ(m.h.getCCR() & 0x04, 0x04);
}

struct MemCase {
    const char* what;
    std::initializer_list<u16> code;
    u8 before;
    u8 after;
    int z;
    i64 cycles;
    // Address of the operand byte after any predecrement, index or displacement; a0After is A0
    // once the instruction is done.
    u32 addr;
    u32 a0After;
};

TEST(BitMemory, BitNumberModulo8AndCyclesByMode) {
    // Each row ends up at bit 1, either as an immediate or through D1 = 9, since memory bit
    // numbers count modulo 8. In the indexed row the extension word 0x10FF adds D1.W and a
    // displacement of -1, so the byte lies at kData + 9 - 1 = kData + 8.
    const MemCase cases[] = {
        { "BTST D1,(A0) bit 9 is bit 1", { 0x0310 }, 0x02, 0x02, 0, 8, kData, kData },
        { "BSET #9,(A0) sets bit 1", { 0x08D0, 0x0009 }, 0x00, 0x02, 1, 16, kData, kData },
        { "BCLR D1,(A0)+", { 0x0398 }, 0xFF, 0xFD, 0, 12, kData, kData + 1 },
        { "BCHG #1,-(A0)", { 0x0860, 0x0001 }, 0x00, 0x02, 1, 18, kData - 1, kData - 1 },
        { "BSET D1,d16(A0)", { 0x03E8, 0x0010 }, 0x00, 0x02, 1, 16, kData + 0x10, kData },
        { "BTST #1,d8(A0,D1.W)", { 0x0830, 0x0001, 0x10FF }, 0x02, 0x02, 0, 18, kData + 9 - 1, kData },
        { "BCLR #1,abs.W", { 0x08B8, 0x0001, 0x3000 }, 0x02, 0x00, 0, 20, 0x3000, kData },
        { "BSET D1,abs.L", { 0x03F9, 0x0000, 0x3000 }, 0x00, 0x02, 1, 20, 0x3000, kData },
        { "BCLR D1,(A0) of a clear bit still writes", { 0x0390 }, 0x00, 0x00, 1, 12, kData, kData },
    };
    for (const MemCase& c : cases) {
        Machine m(c.code);
        m.h.reg.d[1] = 9;
        m.h.poke8(c.addr, c.before);
        i64 cycles = m.step();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.h.peek8(c.addr), c.after);
        EXPECT_EQ(m.h.getCCR(), c.z ? 0x04 : 0);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(m.h.reg.a[0], c.a0After);
        // Bits 7 and 6 of the opcode select the operation: 00 is BTST, which only reads, and 01,
        // 10 and 11 are BCHG, BCLR and BSET.
        const bool writes = (c.code.begin()[0] & 0xC0) != 0;
        ASSERT_FALSE(m.h.busLog.empty());
        // The write has to be the last access, after the prefetch; for BTST the last access is the
        // prefetch itself. This is also what shows the write of BCLR on a clear bit, where the
        // byte does not change.
        EXPECT_EQ(m.h.busLog.back().write, writes);
        if (writes) {
            EXPECT_EQ(m.h.busLog.back().addr, c.addr);
        }
    }
}

TEST(BitMemory, ChangeReadsPrefetchesThenWrites) {
    Machine m({ 0x0191, 0x4E71 });   // BCLR D0,(A1)
    m.h.reg.a[1] = kData + 1;         // odd: bytes never fault
    m.h.poke8(kData + 1, 0x81);
    EXPECT_EQ(m.step(), 12);
    i64 t = m.start;
    // The NOP at kCode + 2 is already in the queue, so the prefetch fetches kCode + 4. D0 is 0, so
    // bit 0 is cleared and 0x81 goes back as 0x80.
    const std::vector<BusAccess> want = {
        { t + 2, kData + 1, 0x81, 5, false, false, false },
        { t + 6, kCode + 4, 0, 6, false, true, false },
        { t + 10, kData + 1, 0x80, 5, true, false, false },
    };
    EXPECT_EQ(m.h.busLog, want);
}

TEST(BitMemory, ByteStepsThroughA7AreTwo) {
    // The 68000 moves A7 by 2 even for a byte, which keeps the stack pointer even: $8000 becomes
    // $8002 here and $7FFE below.
    Machine inc({ 0x015F });            // BCHG D0,(A7)+
    inc.step();
    EXPECT_EQ(inc.h.reg.a[7], 0x8002u);
    Machine dec({ 0x08E7, 0x0000 });    // BSET #0,-(A7)
    EXPECT_EQ(dec.step(), 18);
    EXPECT_EQ(dec.h.reg.a[7], 0x7FFEu);
    EXPECT_EQ(dec.h.peek8(0x7FFE), 0x01);
}

TEST(BitMemory, ImmediateAndPcRelativeOperands) {
    // BTST D0,#imm: bit (D0 & 7) of the extension word's low byte, no operand read, 8 cycles.
    Machine imm({ 0x013C, 0xFF08 });
    // 11 & 7 is 3, and bit 3 of the low byte $08 is set, so Z stays clear.
    imm.h.reg.d[0] = 11;
    EXPECT_EQ(imm.step(), 8);
    EXPECT_EQ(imm.h.getCCR(), 0x00);
    // Both accesses are prefetches that refill the queue; the operand comes from the extension
    // word.
    EXPECT_EQ(imm.h.busLog.size(), 2u);

    // PC-relative bytes are read in program space, relative to the displacement word.
    Machine dx({ 0x013A, 0x0010 });     // BTST D0,$10(PC)
    // The displacement word follows the opcode at kCode + 2, so $10 reaches kCode + 0x12.
    dx.h.poke8(kCode + 2 + 0x10, 0x00);
    EXPECT_EQ(dx.step(), 12);
    EXPECT_EQ(dx.h.busLog[1], (BusAccess{ dx.start + 6, kCode + 0x12, 0x00, 6, false, false, false }));
    EXPECT_EQ(dx.h.getCCR(), 0x04);

    // Here the bit number comes first and pushes the displacement word to kCode + 4, so the same
    // $10 reaches kCode + 0x14, and the read moves from the second access to the third.
    Machine im({ 0x083A, 0x0000, 0x0010 });   // BTST #0,$10(PC)
    im.h.poke8(kCode + 4 + 0x10, 0x01);
    EXPECT_EQ(im.step(), 16);
    EXPECT_EQ(im.h.busLog[2].addr, kCode + 0x14);
    EXPECT_EQ(im.h.busLog[2].fc, 6);
    EXPECT_EQ(im.h.getCCR(), 0x00);
}

// Sample words of the logic rows, and the neighbours they leave to MOVEP, DBcc or ILLEGAL.
TEST(LogicTable, RegisteredWords) {
    TestHost h;
    using ruzar::InstrInfo;
    EXPECT_EQ(h.getInstrInfo(0x013C), (InstrInfo{ ruzar::BTST, ruzar::MODE_IM, 1 }));
    // An immediate operand exists only for BTST with the number in a register; with an immediate
    // number the word is ILLEGAL.
    EXPECT_EQ(h.getInstrInfo(0x083C), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0x083B), (InstrInfo{ ruzar::BTST, ruzar::MODE_IXPC, 1 }));
    // PC-relative operands can be tested but not changed, so BCHG has no such form with either
    // kind of bit number.
    EXPECT_EQ(h.getInstrInfo(0x087A), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0x017A), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0x0FC7), (InstrInfo{ ruzar::BSET, ruzar::MODE_DN, 1 }));
    EXPECT_EQ(h.getInstrInfo(0x0EC0), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_NE(h.getInstrInfo(0x0108).instr, u32(ruzar::BTST));   // MOVEP's word
    EXPECT_EQ(h.getInstrInfo(0x4AFC), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0x4AF9), (InstrInfo{ ruzar::TAS, ruzar::MODE_AL, 1 }));
    EXPECT_EQ(h.getInstrInfo(0x50F9), (InstrInfo{ ruzar::ST, ruzar::MODE_AL, 1 }));
    EXPECT_EQ(h.getInstrInfo(0x50FA), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0x51C0), (InstrInfo{ ruzar::SF, ruzar::MODE_DN, 1 }));
    EXPECT_EQ(h.getInstrInfo(0x8139), (InstrInfo{ ruzar::OR, ruzar::MODE_AL, 1 }));
    EXPECT_EQ(h.getInstrInfo(0x813C), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
    EXPECT_EQ(h.getInstrInfo(0xE0D0), (InstrInfo{ ruzar::ASR, ruzar::MODE_AI, 2 }));
    // For register shifts the mode tells where the count comes from: MODE_DN for a count in a
    // register, MODE_IM for one in the opcode, as in 0xE000 below. The memory shifts carry the
    // mode of their operand.
    EXPECT_EQ(h.getInstrInfo(0xEFBF), (InstrInfo{ ruzar::ROL, ruzar::MODE_DN, 4 }));
    EXPECT_EQ(h.getInstrInfo(0xE000), (InstrInfo{ ruzar::ASR, ruzar::MODE_IM, 1 }));
    EXPECT_EQ(h.getInstrInfo(0xE8C0), (InstrInfo{ ruzar::ILLEGAL, ruzar::MODE_IP, 0 }));
}

// Every word of the logic families, counted per instruction.
TEST(LogicTable, WordCountsPerInstruction) {
    TestHost h;
    auto count = [&](std::initializer_list<int> instrs) {
        int n = 0;
        // op is wider than the opcode because a u16 would wrap from 0xFFFF to 0 and the loop would
        // not end.
        for (u32 op = 0; op <= 0xFFFF; op++)
            for (int i : instrs)
                if (h.getInstrInfo(u16(op)).instr == u32(i)) n++;
        return n;
    };
    using namespace ruzar;
    // 150 is 3 sizes times 50 operand words: 8 registers for each of Dn, (An), (An)+, -(An),
    // d16(An) and d8(An,Xn), plus the two absolute modes.
    EXPECT_EQ(count({ ORI }), 150);   // the CCR and SR words carry instructions of their own
    EXPECT_EQ(count({ ANDI }), 150);
    EXPECT_EQ(count({ EORI }), 150);
    // With the number in a register, BTST has 53 operand words (the 50 plus two PC-relative and
    // one immediate) and the others 50, so 8 * (53 + 150) = 1624. With an immediate number it is
    // 52 + 150 = 202.
    EXPECT_EQ(count({ BTST, BCHG, BCLR, BSET }), 1624 + 202);
    EXPECT_EQ(count({ TAS }), 8 + 42);
    EXPECT_EQ(count({ SCC, SCS, SEQ, SGE, SGT, SHI, SLE, SLS, SLT, SMI, SNE, SPL, SVC, SVS, SF, ST }), 128 + 672);
    // The first term is the form into Dn, 3 sizes * 8 registers * 53 sources; the second is the
    // form into memory, 3 * 8 * 42, as the 50 lose the 8 of Dn.
    EXPECT_EQ(count({ OR }), 1272 + 1008);
    EXPECT_EQ(count({ EOR }), 1200);
    EXPECT_EQ(count({ AND }), 1272 + 1008);
    // Register forms: 8 counts * 2 directions * 3 sizes * 2 count sources * 4 kinds * 8 registers
    // = 3072. The memory forms add 8 instructions * 42 operand words = 336.
    EXPECT_EQ(count({ ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR }), 3072 + 336);
}

} // namespace
