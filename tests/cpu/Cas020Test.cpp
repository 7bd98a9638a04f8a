// The 68020's CHK2/CMP2, CAS and CAS2: flags, registers, memory, bus transfers and cycles.
#include "tests/cpu/ModelRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varko::cputest;

namespace {

using Rig = ModelRig;

// Fixes the model to the 68020; a test that needs the 68EC020 has to call load itself.
void loadCode(Rig& cpu, const std::vector<u16>& code) { cpu.load(ruzar::M68020, code); }

// Cuts v to its low byte or word for sizes 1 and 2; any other size is stored as a long, so callers
// must pass 1, 2 or 4.
void pokeSized(Rig& cpu, u32 addr, int size, u32 v) {
    if (size == 1) cpu.poke8(addr, u8(v));
    else if (size == 2) cpu.poke16(addr, u16(v));
    else cpu.poke32(addr, v);
}

u32 peekSized(const Rig& cpu, u32 addr, int size) {
    return size == 1 ? cpu.peek8(addr) : size == 2 ? cpu.peek16(addr) : cpu.peek32(addr);
}

// The data-space transfers of the last run: address * 2 + write.
std::vector<u32> dataTransfers(const Rig& cpu) {
    std::vector<u32> out;
    // The low two bits of the function code are 1 for data space in both user mode (1) and
    // supervisor mode (5), so the filter holds in either. The shift drops address bit 31, so these
    // values identify only addresses below $80000000.
    for (const BusAccess& b : cpu.busLog)
        if ((b.fc & 3) == 1) out.push_back(b.addr << 1 | b.write);
    return out;
}

// CHK2 and CMP2 share an opcode; bit 11 of the extension word alone tells them apart.
constexpr u16 kChk2 = 0x0800;
// Bits 9-10 hold the size (0 byte, 1 word, 2 long) and the low six bits $10 select mode (A0), so
// A0 must point at the lower bound.
u16 boundsOpcode(int size) { return size == 1 ? 0x00D0 : size == 2 ? 0x02D0 : 0x04D0; }

// Runs each case with X set beforehand, then checks the flags, where execution went, the cycle
// count and the order of the bound reads. In the table C means out of bounds and Z means equal to
// a bound.
TEST(ChkCmp2, FlagsOfEveryBoundsOrder) {
    struct Case {
        const char* name;
        int size;
        u32 lower, upper;   // as stored, Size bytes each
        int rn;             // 0-7 D0-D7, 9 A1
        u32 value;
        bool chk2;
        // N=8, Z=4, V=2, C=1. X is left out because the loop presets it and ORs it into the
        // expected value.
        u8 wantNzvc;
        bool traps;
    };
    // With the lower bound above the upper one the range wraps round: for 20 and 10, the value 15
    // is outside (C set) while 5 and 25 are inside. For an address register, byte and word bounds
    // are sign-extended and all 32 bits compared, so A1 = $80 is +128 and lies above $7F = 127,
    // whereas D0's low byte $80 is -128 and equals the lower bound.
    const Case kCases[] = {
        {"CMP2.B D0 takes the low byte", 1, 0x80, 0x7F, 0, 0x12345680, false, 0x4, false},
        {"CMP2.B A1 compares the whole register", 1, 0x80, 0x7F, 9, 0x80, false, 0x1, false},
        {"inside", 1, 0x10, 0x20, 0, 0x15, false, 0x0, false},
        {"below", 1, 0x10, 0x20, 0, 0x05, false, 0x9, false},
        {"above", 1, 0x10, 0x20, 0, 0x25, false, 0x9, false},
        {"on the lower bound", 1, 0x10, 0x20, 0, 0x10, false, 0x4, false},
        {"on the upper bound, CHK2 takes no trap", 1, 0x10, 0x20, 0, 0x20, true, 0x4, false},
        {"-1 below positive bounds", 1, 0x10, 0x20, 0, 0xFF, false, 0x1, false},
        {"reversed bounds, between", 1, 20, 10, 0, 15, false, 0x9, false},
        {"reversed bounds, below both", 1, 20, 10, 0, 5, false, 0x0, false},
        {"reversed bounds, above both", 1, 20, 10, 0, 25, true, 0x0, false},
        {"long, V only", 4, 0xFFFFFFFD, 0x7FFFFFFF, 0, 0x7FFFFFFE, false, 0x2, false},
        {"long, lowest lower bound", 4, 0x80000000, 5, 0, 6, false, 0xB, false},
        {"long, CHK2 traps", 4, 0x80000000, 5, 0, 6, true, 0xB, true},
        {"word, on a bound, upper word ignored", 2, 0xFF9C, 100, 0, 0xABCD0064, true, 0x4, false},
        {"word, below a negative lower", 2, 0xFF9C, 100, 0, 0x0000FF00, true, 0x9, true},
        {"negative upper, value below it", 2, 5, 0xFFFB, 0, 0xFFF6, false, 0x0, false},
        {"negative upper, value between zero and lower", 2, 5, 0xFFFB, 0, 3, false, 0x9, false},
        {"negative upper, value above lower", 2, 5, 0xFFFB, 0, 10, false, 0x8, false},
        {"both negative reversed, below upper", 2, 0xFFFB, 0xFFF6, 0, 0xFFEC, false, 0x0, false},
        {"both negative reversed, between", 2, 0xFFFB, 0xFFF6, 0, 0xFFF9, false, 0x9, false},
        {"both negative reversed, positive value", 2, 0xFFFB, 0xFFF6, 0, 3, false, 0x8, false},
        {"both negative, positive value", 2, 0xFFF6, 0xFFFB, 0, 3, false, 0x1, false},
        {"both negative, below lower", 2, 0xFFF6, 0xFFFB, 0, 0xFFEC, false, 0x9, false},
        {"both negative, inside", 2, 0xFFF6, 0xFFFB, 0, 0xFFF9, true, 0x0, false},
        {"both positive, lowest value", 4, 0x10, 0x20, 0, 0x80000000, false, 0xB, false},
        {"both positive reversed, -1", 4, 20, 10, 0, 0xFFFFFFFF, false, 0x8, false},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = kData;
        pokeSized(cpu, kData, c.size, c.lower);
        // The upper bound follows the lower one directly, so its offset is the operand size: 1, 2
        // or 4 bytes.
        pokeSized(cpu, kData + u32(c.size), c.size, c.upper);
        if (c.rn < 8) cpu.reg.d[c.rn] = c.value;
        else cpu.reg.a[c.rn - 8] = c.value;
        // The register number fills bits 12-15, with bit 15 marking an address register: 9 gives
        // $9000, which is A1.
        loadCode(cpu, {boundsOpcode(c.size), u16(c.rn << 12 | (c.chk2 ? kChk2 : 0))});
        // Only X is set, so the checks below also show that the instruction keeps it.
        cpu.setCCR(0x10);
        cpu.execute();
        // A trap is checked through the stacked SR, which holds the flags as the instruction left
        // them; vector 6 is the CHK exception.
        if (c.traps) {
            EXPECT_EQ(cpu.reg.pc0, handlerOf(6)) << c.name;
            EXPECT_EQ(cpu.stackedSr() & 0x1F, 0x10 | c.wantNzvc) << c.name;
        } else {
            EXPECT_EQ(cpu.reg.pc0, kCode + 4) << c.name;
            EXPECT_EQ(cpu.getCCR(), 0x10 | c.wantNzvc) << c.name;
            // The count is the same 22 for byte, word and long bounds, in or out of range.
            EXPECT_EQ(cpu.clock, 22) << c.name;
        }
        // The long bounds are two word reads each, lower first.
        std::vector<u32> want;
        // Byte bounds give reads at +0 and +1, word bounds at +0 and +2, long bounds at +0, +2, +4
        // and +6. The write bit is 0 in each expected value.
        for (u32 a = kData; a < kData + 2 * u32(c.size); a += c.size == 4 ? 2 : u32(c.size))
            want.push_back(a << 1);
        std::vector<u32> got = dataTransfers(cpu);
        // In a trapping case the exception frame's writes follow the bound reads and are cut off
        // here. If there were too few reads, the zero padding would make the comparison fail.
        got.resize(want.size());
        EXPECT_EQ(got, want) << c.name;
    }
}

// Each mode is set up to reach the bounds 1 and 2. D0 = 1 equals the lower bound, so a set Z shows
// that the effective address was right as well as the cycle count.
TEST(ChkCmp2, CyclesOfEachMode) {
    struct Case { const char* name; std::vector<u16> code; u32 a0; int cycles; };
    // Displacements make up for the base: kData - 4 + D1 (0) + 4 = kData. PC-relative ones count
    // from the extension word that holds them, at kCode + 4, hence kData - kCode - 4. The abs.W
    // case needs kData below $8000, since that address is sign-extended, and abs.L has a zero
    // upper word.
    const Case kCases[] = {
        {"(A0)", {0x02D0, 0x0000}, kData, 22},
        {"d16(A0)", {0x02E8, 0x0000, 0x0004}, kData - 4, 23},
        {"d8(A0,D1)", {0x02F0, 0x0000, 0x1004}, kData - 4, 25},
        {"d8(A0,D1) full format, word base displacement", {0x02F0, 0x0000, 0x1120, 0x0004}, kData - 4, 27},
        {"abs.W", {0x02F8, 0x0000, u16(kData)}, 0, 22},
        {"abs.L", {0x02F9, 0x0000, 0x0000, u16(kData)}, 0, 22},
        {"d16(PC)", {0x02FA, 0x0000, u16(kData - kCode - 4)}, 0, 23},
        {"d8(PC,D1)", {0x02FB, 0x0000, 0x1004}, 0, 23},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = c.a0;
        cpu.reg.d[1] = 0;
        // Bounds 1 and 2 at kData, and at kCode + 8 for d8(PC,D1).
        cpu.poke16(kData, 1), cpu.poke16(kData + 2, 2);
        loadCode(cpu, c.code);
        // The displacement 4 counts from the index word at kCode + 4, which gives kCode + 8, two
        // bytes past the end of the three-word instruction.
        if (c.code[0] == 0x02FB) cpu.poke16(kCode + 8, 1), cpu.poke16(kCode + 10, 2);
        cpu.reg.d[0] = 1;
        cpu.execute();
        EXPECT_EQ(cpu.getCCR() & 0x4, 0x4) << c.name;
        // All the cycles are handed over in one sync, not spread over the bus accesses.
        EXPECT_EQ(cpu.syncLog.size(), 1u) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * u32(c.code.size())) << c.name;
    }
}

TEST(ChkCmp2, PcRelativeBoundsComeFromProgramSpace) {
    Rig cpu;
    loadCode(cpu, {0x00FA, 0x0000, 0x0010});
    cpu.poke8(kCode + 4 + 0x10, 0x10);
    cpu.poke8(kCode + 4 + 0x11, 0x20);
    // $30 is above the upper bound $20, so C is set only if the bounds $10 and $20 were really
    // fetched.
    cpu.reg.d[0] = 0x30;
    cpu.execute();
    EXPECT_EQ(cpu.getCCR() & 0x1, 0x1);
    std::vector<u32> prog;
    // Instruction fetches are program space too, so the address limit keeps only the reads at or
    // after the bounds.
    for (const BusAccess& b : cpu.busLog)
        if ((b.fc & 3) == 2 && b.addr >= kCode + 0x14) prog.push_back(b.addr);
    EXPECT_EQ(prog, (std::vector<u32>{kCode + 0x14, kCode + 0x15}));
    EXPECT_TRUE(dataTransfers(cpu).empty());
}

TEST(ChkCmp2, Chk2OutOfBoundsStacksAFormat2Frame) {
    Rig cpu;
    cpu.reg.a[0] = kData - 4;
    cpu.poke16(kData, 10), cpu.poke16(kData + 2, 20);
    cpu.reg.d[0] = 30;
    loadCode(cpu, {0x02E8, kChk2, 0x0004});
    cpu.setCCR(0x10);
    cpu.execute();
    const u32 sp = cpu.reg.a[7];
    // The format 2 frame is 12 bytes: SR at +0, PC at +2, format and vector offset at +6,
    // instruction address at +8.
    EXPECT_EQ(sp, kSsp - 12);
    EXPECT_EQ(cpu.reg.pc0, handlerOf(6));
    EXPECT_EQ(cpu.peek16(sp) & 0x1F, 0x19);
    // The stacked PC is that of the next instruction, after three words, while the long at +8
    // points back at the CHK2 itself.
    EXPECT_EQ(cpu.peek32(sp + 2), kCode + 6);
    // Format 2 in the top four bits, then the vector offset 6 * 4 = $18.
    EXPECT_EQ(cpu.peek16(sp + 6), 0x2018);
    EXPECT_EQ(cpu.peek32(sp + 8), kCode);
    ASSERT_EQ(cpu.syncLog.size(), 1u);
    EXPECT_EQ(cpu.syncLog[0].cycles, 40);

    // A full-format index word adds its cycles to the exception's count too.
    Rig full;
    full.reg.a[0] = kData - 4;
    full.poke16(kData, 10), full.poke16(kData + 2, 20);
    full.reg.d[0] = 30;
    full.reg.d[1] = 0;
    loadCode(full, {0x02F0, kChk2, 0x1120, 0x0004});
    full.execute();
    EXPECT_EQ(full.reg.pc0, handlerOf(6));
    EXPECT_EQ(full.clock, 42);
}

// The value 5 lies below $10, so a finished compare would give N and C, as in the "below" case
// above. Z still being set alone shows that no flag changes until both bounds have been read.
TEST(ChkCmp2, AFailedBoundReadLeavesTheFlags) {
    Rig cpu;
    cpu.reg.a[0] = kData;
    cpu.poke8(kData, 0x10), cpu.poke8(kData + 1, 0x20);
    cpu.reg.d[0] = 0x05;
    loadCode(cpu, {0x00D0, 0x0000});
    cpu.setCCR(0x04);
    cpu.failAccess(3);   // extension word advance, then the lower bound, then the upper bound
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, handlerOf(2));
    EXPECT_EQ(cpu.getCCR(), 0x04);
}

TEST(Cas, HitAndMissInEveryMode) {
    struct Case {
        const char* name;
        std::vector<u16> code;
        int size;
        int an;         // the address register of the mode
        u32 anBefore, anAfter;
        u32 addr;       // where the operand lies
        u32 mem, d0;
        u32 wantMem, wantD0;
        // Flags of operand minus D0 at the operand size, without X. $1234 - $5678 is negative and
        // borrows, giving 9; $80000000 - 1 overflows, giving 2.
        u8 wantNzvc;
        int cycles;
    };
    // D0 is Dc, D1 = $CAFEBABE is Du (extension $0040); D2 = 0 is the index.
    const Case kCases[] = {
        {"CAS.B (A0) hit", {0x0AD0, 0x0040}, 1, 0, kData, kData, kData,
         0x42, 0x12345642, 0xBE, 0x12345642, 0x4, 19},
        {"CAS.B (A0) miss: N and C, low byte loaded", {0x0AD0, 0x0040}, 1, 0, kData, kData, kData,
         0x00, 0x12345601, 0x00, 0x12345600, 0x9, 16},
        {"CAS.W (A0) miss keeps the upper word", {0x0CD0, 0x0040}, 2, 0, kData, kData, kData,
         0x1234, 0xAAAA5678, 0x1234, 0xAAAA1234, 0x9, 16},
        {"CAS.L (A0) miss replaces the register, V", {0x0ED0, 0x0040}, 4, 0, kData, kData, kData,
         0x80000000, 1, 0x80000000, 0x80000000, 0x2, 16},
        {"CAS.L (A0)+ hit", {0x0ED8, 0x0040}, 4, 0, kData, kData + 4, kData,
         0x11223344, 0x11223344, 0xCAFEBABE, 0x11223344, 0x4, 19},
        {"CAS.B (A1)+ steps by 1", {0x0AD9, 0x0040}, 1, 1, kData, kData + 1, kData,
         7, 7, 0xBE, 7, 0x4, 19},
        {"CAS.B (A7)+ steps by 2", {0x0ADF, 0x0040}, 1, 7, kData, kData + 2, kData,
         7, 7, 0xBE, 7, 0x4, 19},
        {"CAS.B -(A1) steps by 1", {0x0AE1, 0x0040}, 1, 1, kData + 1, kData, kData,
         7, 8, 7, 7, 0x9, 17},
        {"CAS.B -(A7) steps by 2", {0x0AE7, 0x0040}, 1, 7, kData + 2, kData, kData,
         7, 7, 0xBE, 7, 0x4, 20},
        {"CAS.W d16(A0)", {0x0CE8, 0x0040, 0x0010}, 2, 0, kData - 0x10, kData - 0x10, kData,
         5, 5, 0xBABE, 5, 0x4, 20},
        {"CAS.W d8(A0,D2)", {0x0CF0, 0x0040, 0x2010}, 2, 0, kData - 0x10, kData - 0x10, kData,
         5, 6, 5, 5, 0x9, 19},
        {"CAS.W d8(A0,D2) full format", {0x0CF0, 0x0040, 0x2120, 0x0010}, 2, 0, kData - 0x10,
         kData - 0x10, kData, 5, 6, 5, 5, 0x9, 21},
        {"CAS.W abs.W", {0x0CF8, 0x0040, u16(kData)}, 2, 0, 0, 0, kData, 5, 5, 0xBABE, 5, 0x4, 19},
        {"CAS.L abs.L", {0x0EF9, 0x0040, 0x0000, u16(kData)}, 4, 0, 0, 0, kData,
         5, 6, 5, 5, 0x9, 16},
        {"CAS.W odd address", {0x0CD0, 0x0040}, 2, 0, kData + 1, kData + 1, kData + 1,
         0x7FFF, 0x7FFF, 0xBABE, 0x7FFF, 0x4, 19},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[c.an] = c.anBefore;
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = 0xCAFEBABE;
        cpu.reg.d[2] = 0;
        pokeSized(cpu, c.addr, c.size, c.mem);
        loadCode(cpu, c.code);
        cpu.setCCR(0x10);
        cpu.execute();
        EXPECT_EQ(peekSized(cpu, c.addr, c.size), c.wantMem) << c.name;
        // A miss loads the operand into the low byte or word only: $AAAA5678 becomes $AAAA1234. A
        // hit leaves D0 as it was.
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        EXPECT_EQ(cpu.reg.a[c.an], c.anAfter) << c.name;
        EXPECT_EQ(cpu.getCCR(), 0x10 | c.wantNzvc) << c.name;
        EXPECT_EQ(cpu.clock, c.cycles) << c.name;
        EXPECT_EQ(cpu.syncLog.size(), 1u) << c.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 2 * u32(c.code.size())) << c.name;
        // A miss makes no write at all; a hit writes after its read.
        const bool hit = (c.wantNzvc & 0x4) != 0;
        int writes = 0;
        for (u32 t : dataTransfers(cpu)) writes += t & 1;
        // A long goes out as two word transfers. A word at an odd address still counts as one.
        EXPECT_EQ(writes, hit ? (c.size == 4 ? 2 : 1) : 0) << c.name;
    }
}

// A bus error ends the handler at the failing access: what came before it stays done.
TEST(Cas, ABusErrorKeepsWhatCameBefore) {
    {
        Rig cpu;
        cpu.reg.a[0] = kData + 2;
        cpu.reg.d[0] = 0x11112222;
        loadCode(cpu, {0x0CE0, 0x0040});   // CAS.W D0,D1,-(A0)
        cpu.failAccess(2);                 // the extension word advance, then the operand read
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(2));
        // The pre-decrement is done before the read and is not undone when that read fails.
        EXPECT_EQ(cpu.reg.a[0], kData);
        EXPECT_EQ(cpu.reg.d[0], 0x11112222u);
    }
    {
        Rig cpu;
        cpu.reg.a[0] = kData, cpu.reg.a[1] = kData + 0x10;
        cpu.reg.d[0] = 0x11112222, cpu.reg.d[1] = 0x33334444;
        // $5555 differs from D0's low word $2222, so a completed CAS2 would load the compare
        // registers. Their staying unchanged below shows that they are loaded only after both
        // operands have been read.
        cpu.poke16(kData, 0x5555);
        loadCode(cpu, {0x0CFC, 0x8000, 0x9001});   // CAS2.W D0:D1,D0:D1,(A0):(A1)
        cpu.failAccess(4);                         // two queue advances, operand 1, operand 2
        cpu.execute();
        EXPECT_EQ(cpu.reg.pc0, handlerOf(2));
        EXPECT_EQ(cpu.reg.d[0], 0x11112222u);
        EXPECT_EQ(cpu.reg.d[1], 0x33334444u);
    }
}

TEST(Cas2, SwapsOnlyWhenBothCompareEqual) {
    constexpr u32 kAddr1 = kData, kAddr2 = kData + 0x10;
    struct Case {
        const char* name;
        int size;
        // Bits 12-15 name the address register (8 is A0, 9 is A1, 4 is D4), bits 6-8 the update
        // register and bits 0-2 the compare register. $90C1 is thus A1, D3, D1.
        u16 ext1, ext2;
        u32 mem1, mem2;
        u32 wantMem1, wantMem2;
        // On a miss both compare registers are loaded, even the one that matched. If both fields
        // name D0, operand 2 is loaded last and stays: $1234, not 9.
        u32 wantD0, wantD1;
        // Taken from the first compare if it differs, otherwise from the second: 7 - 5 gives 0,
        // and $8000 - 6 overflows as a word, giving 2.
        u8 wantNzvc;
        int cycles;
    };
    // A0 -> operand 1, A1 -> operand 2 (D4 also holds operand 2's address); D0 = 5 and
    // D1 = 6 compare, D2 = $1111AAAA and D3 = $2222BBBB update.
    const Case kCases[] = {
        {"CAS2.W both equal", 2, 0x8080, 0x90C1, 5, 6, 0xAAAA, 0xBBBB, 5, 6, 0x4, 15},
        {"CAS2.W first differs: flags of the first", 2, 0x8080, 0x90C1, 7, 6, 7, 6, 7, 6, 0x0, 12},
        {"CAS2.W second differs", 2, 0x8080, 0x90C1, 5, 0x8000, 5, 0x8000, 5, 0x8000, 0x2, 12},
        {"CAS2.W one compare register gets operand 2", 2, 0x8080, 0x90C0, 9, 0x1234, 9, 0x1234,
         0x1234, 6, 0x0, 12},
        {"CAS2.L both equal, address from D4", 4, 0x8080, 0x40C1, 5, 6, 0x1111AAAA, 0x2222BBBB,
         5, 6, 0x4, 15},
        {"CAS2.L first differs", 4, 0x8080, 0x40C1, 4, 0x77, 4, 0x77, 4, 0x77, 0x9, 12},
    };
    for (const Case& c : kCases) {
        Rig cpu;
        cpu.reg.a[0] = kAddr1, cpu.reg.a[1] = kAddr2, cpu.reg.d[4] = kAddr2;
        cpu.reg.d[0] = 5, cpu.reg.d[1] = 6, cpu.reg.d[2] = 0x1111AAAA, cpu.reg.d[3] = 0x2222BBBB;
        pokeSized(cpu, kAddr1, c.size, c.mem1);
        pokeSized(cpu, kAddr2, c.size, c.mem2);
        loadCode(cpu, {u16(c.size == 2 ? 0x0CFC : 0x0EFC), c.ext1, c.ext2});
        cpu.setCCR(0x10);
        cpu.execute();
        EXPECT_EQ(peekSized(cpu, kAddr1, c.size), c.wantMem1) << c.name;
        EXPECT_EQ(peekSized(cpu, kAddr2, c.size), c.wantMem2) << c.name;
        EXPECT_EQ(cpu.reg.d[0], c.wantD0) << c.name;
        EXPECT_EQ(cpu.reg.d[1], c.wantD1) << c.name;
        EXPECT_EQ(cpu.getCCR(), 0x10 | c.wantNzvc) << c.name;
        ASSERT_EQ(cpu.syncLog.size(), 1u) << c.name;
        EXPECT_EQ(cpu.syncLog[0].cycles, c.cycles) << c.name;
        EXPECT_EQ(cpu.reg.pc0, kCode + 6) << c.name;
        // Both reads always, then on success both writes, operand 1 first.
        std::vector<u32> want;
        // The cycle count doubles as the outcome: 15 for a swap, 12 for a miss. A change to the
        // timings in the table must be carried over here.
        const bool swap = c.cycles == 15;
        // Pass 0 lists the reads and pass 1 the writes, so both operands are read before either is
        // written.
        for (int w = 0; w < (swap ? 2 : 1); w++)
            for (u32 a : {kAddr1, kAddr2})
                for (u32 o = 0; o < u32(c.size); o += 2) want.push_back((a + o) << 1 | u32(w));
        EXPECT_EQ(dataTransfers(cpu), want) << c.name;
    }
}

// Odd and wide operand addresses go out as they are, cut to 24 bits on the 68EC020 only.
TEST(Cas2, OddAndWideAddresses) {
    for (ruzar::Model m : {ruzar::M68020, ruzar::M68EC020}) {
        Rig cpu;
        cpu.reg.a[0] = 0x01002001, cpu.reg.a[1] = 0xFF002011;
        // Both extension words use D0 to compare and to update. D0 and the operands keep the rig's
        // starting values, and the two writes expected below happen only if those are equal.
        cpu.load(m, {0x0CFC, 0x8000, 0x9000});
        cpu.execute();
        // Plain addresses are collected because dataTransfers would lose the top bit of $FF002011.
        std::vector<u32> data;
        for (const BusAccess& b : cpu.busLog)
            if ((b.fc & 3) == 1) data.push_back(b.addr);
        const std::vector<u32> want = m == ruzar::M68020
            ? std::vector<u32>{0x01002001, 0xFF002011, 0x01002001, 0xFF002011}
            : std::vector<u32>{0x002001, 0x002011, 0x002001, 0x002011};
        EXPECT_EQ(data, want) << int(m);
    }
}

TEST(Cas2, TheSyncComesAfterTheRefill) {
    Rig cpu;
    cpu.reg.a[0] = kData, cpu.reg.a[1] = kData + 2;
    loadCode(cpu, {0x0CFC, 0x8000, 0x9000});
    cpu.execute();
    ASSERT_FALSE(cpu.busLog.empty());
    const BusAccess& last = cpu.busLog.back();
    // The instruction takes three words, so kCode + 8 is the second word after it, the last one of
    // the refill.
    EXPECT_EQ(last.addr, kCode + 8);
    EXPECT_EQ(last.fc & 3, 2);
    // The refill is stamped 0 although the clock ends at 15, so none of the cycles were counted
    // before the last bus access.
    EXPECT_EQ(last.clock, 0);
    EXPECT_EQ(cpu.clock, 15);
}

}  // namespace
