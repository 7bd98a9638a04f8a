// The 68020's bit fields, PACK and UNPK and TRAPcc: results, flags, bus transfers, cycles.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varko::cputest;

namespace {

using Rig = ModelRig;

// Fixes the model to the 68020, so the tests below pass only the instruction words, the opcode
// first.
void loadCode(Rig& cpu, const std::vector<u16>& code) { cpu.load(ruzar::M68020, code); }

// In the second word bits 10-6 give the offset and bits 4-0 the width, where 0 stands for 32; bit
// 11 or bit 5 makes the matching field a data register number. Offsets count from bit 31 and wrap
// inside the register: {30:4} on $80000003 takes bits 1, 0, 31 and 30, which is 1110 or $E. BFFFO
// adds to the unreduced offset, so D2 = 40 searches bits 23-16 and gives 40 + 3.
TEST(BitField, RegisterForms) {
    struct Case {
        const char* name;
        u16 op, ext;
        u32 d0, d1, d2;
        u32 wantD0, wantD1;
        u8 wantNz;   // N * 2 + Z
        int cycles;
    };
    const Case kCases[] = {
        {"BFEXTU D0{30:4} wraps round", 0xE9C0, 0x1784, 0x80000003, 0, 0, 0x80000003, 0xE, 2, 8},
        {"BFEXTS D0{0:4}", 0xEBC0, 0x1004, 0xA0000000, 0, 0, 0xA0000000, 0xFFFFFFFA, 2, 8},
        {"BFEXTU D0{0:0} is 32 bits", 0xE9C0, 0x1000, 0x12345678, 0, 0, 0x12345678, 0x12345678, 0, 8},
        {"BFEXTS D0{0:0} is 32 bits", 0xEBC0, 0x1000, 0x87654321, 0, 0, 0x87654321, 0x87654321, 2, 8},
        {"width register 33 is 1", 0xE9C0, 0x1022, 0x80000000, 0, 33, 0x80000000, 1, 2, 8},
        {"width register 32 is 32", 0xE9C0, 0x1022, 0x00000001, 0, 32, 0x00000001, 1, 0, 8},
        {"BFFFO D0{D2:8}, D2 = 40", 0xEDC0, 0x1888, 0x00100000, 0, 40, 0x00100000, 43, 0, 18},
        {"BFFFO of a zero field", 0xEDC0, 0x1108, 0, 0, 0, 0, 12, 1, 18},
        {"BFINS D1,D0{28:8} wraps round", 0xEFC0, 0x1708, 0, 0xA5, 0, 0x5000000A, 0xA5, 2, 10},
        {"BFINS of 0 sets Z", 0xEFC0, 0x1008, 0xFFFFFFFF, 0x100, 0, 0x00FFFFFF, 0x100, 1, 10},
        {"BFINS D1,D0{0:0}", 0xEFC0, 0x1000, 0, 0x80000001, 0, 0x80000001, 0x80000001, 2, 10},
        {"BFCHG D0{4:8}", 0xEAC0, 0x0108, 0x0F000000, 0, 0, 0x00F00000, 0, 2, 12},
        {"BFTST D0{0:32}", 0xE8C0, 0x0000, 0, 0, 0, 0, 0, 1, 6},
        {"BFSET D0{31:2}", 0xEEC0, 0x07C2, 0, 0, 0, 0x80000001, 0, 1, 12},
        {"BFCLR D0{0:16}", 0xECC0, 0x0010, 0xFFFFFFFF, 0, 0, 0x0000FFFF, 0, 2, 12},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.d[0] = c.d0, cpu.reg.d[1] = c.d1, cpu.reg.d[2] = c.d2;
        loadCode(cpu, {c.op, c.ext});
        cpu.setCCR(0x13);   // X stays, V and C are cleared
        cpu.execute();
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        // BFINS must leave its source alone, and the four forms without a result register must
        // leave D1 at 0.
        EXPECT_EQ(cpu.reg.d[1], c.wantD1) << c.name;
        // Puts N and Z in bits 3 and 2 beside X: wantNz 2 gives $18. BFCHG, BFSET and BFCLR set
        // them from the field before the change, BFINS from the inserted value.
        EXPECT_EQ(cpu.getCCR(), 0x10 | c.wantNz << 2) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 4) << c.name;
    }
}

// In memory the offset is signed and a 32-bit field off a byte boundary covers five bytes. {7:32}
// over 01 23 45 67 89 drops the first 7 bits and the last one: $0123456789 >> 1, cut to 32 bits,
// is $91A2B3C4.
TEST(BitField, MemoryForms) {
    struct Case {
        const char* name;
        std::vector<u16> code;
        // Index 1 is the byte at kData. Index 0 is there for negative offsets: D2 = -1 selects the
        // lowest bit of that byte.
        std::vector<u8> before;   // from kData - 1
        std::vector<u8> after;
        u32 d1, d2;
        u32 wantD1;
        u8 wantNz;
        int cycles;
    };
    const Case kCases[] = {
        {"BFSET (A0){0:1}", {0xEED0, 0x0001}, {0, 0, 0, 0, 0, 0}, {0, 0x80, 0, 0, 0, 0}, 0, 0, 0, 1, 24},
        {"BFEXTU (A0){7:32} takes the fifth byte", {0xE9D0, 0x11C0},
         {0, 0x01, 0x23, 0x45, 0x67, 0x89}, {0, 0x01, 0x23, 0x45, 0x67, 0x89}, 0, 0, 0x91A2B3C4, 2, 19},
        {"BFEXTU (A0){D2:1}, D2 = -1: the byte before", {0xE9D0, 0x1881},
         {0x01, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0}, 0, 0xFFFFFFFF, 1, 2, 19},
        {"BFCHG (A0){4:32} of a zero field", {0xEAD0, 0x0100},
         {0, 0, 0, 0, 0, 0}, {0, 0x0F, 0xFF, 0xFF, 0xFF, 0xF0}, 0, 0, 0, 1, 24},
        {"BFCHG (A0){4:32}, only the fifth byte set", {0xEAD0, 0x0100},
         {0, 0, 0, 0, 0, 0x80}, {0, 0x0F, 0xFF, 0xFF, 0xFF, 0x70}, 0, 0, 0, 0, 24},
        {"BFINS D1,(A0){4:32}", {0xEFD0, 0x1100},
         {0, 0xF0, 0, 0, 0, 0x0F}, {0, 0xF1, 0x23, 0x45, 0x67, 0x8F}, 0x12345678, 0, 0x12345678, 0, 21},
        {"BFFFO 4(A0){3:8},D1", {0xEDE8, 0x10C8, 0x0004},
         {0, 0x02, 0, 0, 0, 0}, {0, 0x02, 0, 0, 0, 0}, 0, 0, 3 + 3, 0, 33},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        // The d16(A0) row has a displacement of 4, so A0 starts 4 lower to keep its operand at
        // kData.
        cpu.reg.a[0] = c.code[0] == 0xEDE8 ? kData - 4 : kData;
        cpu.reg.d[1] = c.d1, cpu.reg.d[2] = c.d2;
        for (std::size_t i = 0; i < c.before.size(); i++) cpu.poke8(kData - 1 + u32(i), c.before[i]);
        loadCode(cpu, c.code);
        cpu.execute();
        // Comparing all six bytes also catches a read-only form that writes and a write that
        // spills past the field.
        for (std::size_t i = 0; i < c.after.size(); i++)
            EXPECT_EQ(cpu.peek8(kData - 1 + u32(i)), c.after[i]) << c.name << " byte " << i;
        EXPECT_EQ(cpu.reg.d[1], c.wantD1) << c.name;
        EXPECT_EQ(cpu.getCCR() >> 2 & 3, c.wantNz) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * u32(c.code.size())) << c.name;
    }
}

// A one-bit field still moves a long: two word reads, then two word writes, high word first. A
// narrower write would leave the same memory but another bus log.
TEST(BitField, TheWholeLongIsReadAndWrittenBack) {
    Rig cpu;
    cpu.reg.a[0] = kData;
    cpu.poke32(kData, 0x00112233);
    loadCode(cpu, {0xEED0, 0x0001});
    cpu.execute();
    std::vector<u32> data;
    // Function codes 1 and 5 are data space, so the mask keeps both and drops program fetches. The
    // write flag sits in bit 0 below the address, so one number carries address and direction.
    for (const BusAccess& b : cpu.busLog)
        if ((b.fc & 3) == 1) data.push_back(b.addr << 1 | b.write);
    const std::vector<u32> want = {kData << 1, (kData + 2) << 1, kData << 1 | 1, (kData + 2) << 1 | 1};
    EXPECT_EQ(data, want);
    EXPECT_EQ(cpu.peek32(kData), 0x80112233u);
}

TEST(BitField, PcRelativeOperandsComeFromProgramSpace) {
    Rig cpu;
    loadCode(cpu, {0xE8FA, 0x0008, 0x0100});
    // The PC base is the address of the displacement word, which comes after the bit field word:
    // kCode + 4, not kCode + 2.
    cpu.poke8(kCode + 4 + 0x100, 0x80);
    cpu.execute();
    EXPECT_EQ(cpu.getCCR() & 0x08, 0x08);
    EXPECT_EQ(cpu.clock, 18);
    bool found = false;
    // A data-space read of this address would set the same N flag, so the function code is checked
    // too: 2 and 6 are program space.
    for (const BusAccess& b : cpu.busLog) found |= b.addr == kCode + 4 + 0x100 && (b.fc & 3) == 2;
    EXPECT_TRUE(found);
}

TEST(PackUnpk, RegisterAndPredecrementForms) {
    {
        Rig cpu;
        cpu.reg.d[0] = 0x3334, cpu.reg.d[1] = 0xFFFFFFFF;
        // $3334 + $CFD0 is $10304, and its low 16 bits $0304 give the nibbles 3 and 4. Only D1's
        // low byte is replaced.
        loadCode(cpu, {0x8340, 0xCFD0});   // PACK D0,D1,#$CFD0: ASCII "34" to $34
        cpu.execute();
        EXPECT_EQ(cpu.reg.d[1], 0xFFFFFF34u);
        EXPECT_EQ(cpu.clock, 6);
    }
    {
        Rig cpu;
        cpu.reg.d[0] = 0xFF34, cpu.reg.d[1] = 0xAAAA0000;
        // Only the source's low byte counts: $34 spreads to $0304, plus $3030 is $3334. D1's upper
        // word stays.
        loadCode(cpu, {0x8380, 0x3030});   // UNPK D0,D1,#$3030
        cpu.execute();
        EXPECT_EQ(cpu.reg.d[1], 0xAAAA3334u);
        EXPECT_EQ(cpu.clock, 8);
    }
    {
        Rig cpu;
        cpu.reg.a[0] = kData, cpu.reg.a[7] = kData + 0x10;
        // Together the two bytes are the word $0304, which packs to $34 with an adjustment of 0.
        cpu.poke8(kData - 2, 0x03), cpu.poke8(kData - 1, 0x04);
        loadCode(cpu, {0x8F48, 0x0000});   // PACK -(A0),-(A7): A7 steps by 2
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[0], kData - 2);
        EXPECT_EQ(cpu.reg.a[7], kData + 0x0E);
        EXPECT_EQ(cpu.peek8(kData + 0x0E), 0x34);
        EXPECT_EQ(cpu.lastWritten, 0x34);
        EXPECT_EQ(cpu.clock, 13);
    }
    {
        Rig cpu;
        cpu.reg.a[0] = kData, cpu.reg.a[1] = kData + 0x10;
        cpu.poke8(kData - 1, 0x34);
        loadCode(cpu, {0x8388, 0x3030});   // UNPK -(A0),-(A1),#$3030
        cpu.execute();
        EXPECT_EQ(cpu.reg.a[1], kData + 0x0E);
        EXPECT_EQ(cpu.peek16(kData + 0x0E), 0x3334);
        EXPECT_EQ(cpu.clock, 13);
    }
}

TEST(Trapcc, SkipsItsOperandOrTraps) {
    struct Case { const char* name; std::vector<u16> code; bool traps; int lastSync; u32 next; };
    // No row sets the CCR, so the EQ row needs Z clear in a new rig. The opcode's low three bits
    // choose the operand: 2 a word, 3 a long, 4 none.
    const Case kCases[] = {
        {"TRAPF", {0x51FC}, false, 4, kCode + 2},
        {"TRAPF.W", {0x51FA, 0x1234}, false, 6, kCode + 4},
        {"TRAPF.L", {0x51FB, 0x1234, 0x5678}, false, 8, kCode + 6},
        {"TRAPT", {0x50FC}, true, 20, kCode + 2},
        {"TRAPT.L", {0x50FB, 0x1234, 0x5678}, true, 20, kCode + 6},
        {"TRAPEQ.W with Z clear", {0x57FA, 0x0000}, false, 6, kCode + 4},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        loadCode(cpu, c.code);
        cpu.execute();
        EXPECT_EQ(cpu.syncLog.back().cycles, c.lastSync) << c.name;
        if (c.traps) {
            EXPECT_EQ(cpu.reg.pc0, handlerOf(7)) << c.name;
            // The stacked PC lies past the operand, so a return from the handler does not run the
            // operand as code.
            EXPECT_EQ(cpu.stackedPc(), c.next) << c.name;
        } else {
            EXPECT_EQ(cpu.reg.pc0, c.next) << c.name;
        }
    }
}

}  // namespace
