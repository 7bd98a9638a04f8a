// MULU/MULS and DIVU/DIVS with their data-dependent cycles; ABCD, SBCD and NBCD.
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ruzar;
using namespace varko::cputest;

namespace {

constexpr u16 kCcrMask = 0x1F;
enum : u16 { X = 0x10, N = 8, Z = 4, V = 2, C = 1 };

struct Cpu : NopRig {
    Cpu() {
        for (int n = 0; n < 7; n++) reg.a[n] = kData + 0x100 * u32(n);
    }
    // Runs the instruction made of words at kCode in supervisor mode with the given CCR.
    i64 run1(std::initializer_list<u16> words, u16 ccr = 0) {
        setSupervisorState(u16(0x2700 | ccr), kSsp);
        return NopRig::run1(words);
    }
};

} // namespace

// MULU/MULS: product, flags (X kept, V and C cleared) and 38 + 2n cycles from Dn.
TEST(ArithMul, ProductsFlagsAndCycles) {
    struct Case { u16 op; u32 d0, d1; u32 d1Out; u16 ccr; i64 cycles; };
    const Case cases[] = {
        { 0xC2C0, 0xFFFF, 0xFFFF, 0xFFFE0001, X | N, 70 },         // MULU: 16 one bits
        { 0xC3C0, 0xFFFF, 0xFFFF, 0x00000001, X, 40 },             // MULS -1 * -1: one change
        { 0xC3C0, 0x5555, 0x0002, 0x0000AAAA, X, 70 },             // MULS: every pair differs
        { 0xC3C0, 0x8000, 0x8000, 0x40000000, X, 40 },
        { 0xC3C0, 0x8000, 0x7FFF, 0xC0008000, X | N, 40 },         // -32768 * 32767
        { 0xC3C0, 0x0001, 0x1234, 0x00001234, X, 42 },
        { 0xC2C0, 0x0000, 0x1234, 0x00000000, X | Z, 38 },         // zero source: 34 internal
        { 0xC2C0, 0x12340002, 0xABCD0003, 0x00000006, X, 40 },     // only the low words count
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[0] = c.d0;
        cpu.reg.d[1] = c.d1;
        SCOPED_TRACE(testing::Message() << std::hex << c.op << " " << c.d0 << " * " << c.d1);
        EXPECT_EQ(cpu.run1({ c.op }, X | V | C), c.cycles);
        EXPECT_EQ(cpu.reg.d[1], c.d1Out);
        EXPECT_EQ(cpu.ccr(), c.ccr);
    }
    Cpu cpu;
    cpu.reg.d[0] = 0xFFFF0003;
    EXPECT_EQ(cpu.run1({ 0xC0C0 }), 42);                            // MULU D0,D0
    EXPECT_EQ(cpu.reg.d[0], 9u);
}

// The division time model and results, source Dn (so the cycles are T alone).
TEST(ArithDiv, ResultsFlagsAndCycles) {
    struct Case { u16 op; u32 dividend; u16 divisor; u32 result; u16 ccr; i64 cycles; };
    constexpr u16 kDivu = 0x86C0, kDivs = 0x87C0;                  // DIVx D0,D3
    const Case cases[] = {
        { kDivu, 100, 7, 0x0002000E, 0, 130 },
        { kDivu, 0, 1, 0, Z, 136 },
        { kDivu, 0x0000FFFF, 1, 0x0000FFFF, N, 106 },
        { kDivu, 0xFFFEFFFF, 0xFFFF, 0xFFFEFFFF, N, 76 },           // quotient $FFFF, remainder $FFFE
        { kDivu, 0x0001FFFF, 1, 0x0001FFFF, N | V, 10 },            // overflow: D3 unchanged
        { kDivs, 0xFFFFFFF9, 2, 0xFFFFFFFD, N, 154 },              // -7 / 2 = -3 rem -1
        { kDivs, 7, 0xFFFE, 0x0001FFFD, N, 150 },                  // 7 / -2 = -3 rem 1
        { kDivs, 0x80000000, 0xFFFF, 0x80000000, N | V, 154 },
        { kDivs, 0x80000000, 0x8000, 0x80000000, N | V, 154 },
        { kDivs, 0xFFFF8000, 0xFFFF, 0xFFFF8000, N | V, 152 },     // 32768 does not fit
        { kDivs, 0x00010000, 1, 0x00010000, N | V, 16 },
        { kDivs, 0xFFFF0000, 1, 0xFFFF0000, N | V, 18 },
        { kDivs, 0x80000000, 2, 0x80000000, N | V, 156 },
        { kDivs, 0x80000000, 3, 0x80000000, N | V, 140 },
        { kDivs, 0x7FFFFFFF, 0x8000, 0x7FFFFFFF, N | V, 122 },
        { kDivs, 0xFFFF8000, 1, 0x00008000, N, 154 },              // -32768 fits
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[0] = 0xABCD0000 | c.divisor;                     // only the low word divides
        cpu.reg.d[3] = c.dividend;
        SCOPED_TRACE(testing::Message() << std::hex << c.op << " " << c.dividend << " / " << c.divisor);
        EXPECT_EQ(cpu.run1({ c.op }, X | C), c.cycles);
        EXPECT_EQ(cpu.reg.d[3], c.result);
        EXPECT_EQ(cpu.ccr(), X | c.ccr);
        EXPECT_EQ(cpu.reg.pc0, kCode + 2);
    }
}

// A zero divisor: flags, 8 cycles after the operand, vector 5 with the next PC stacked.
TEST(ArithDiv, ZeroDivisorTraps) {
    struct Case { std::initializer_list<u16> words; u32 dividend; u16 ccr; i64 cycles; };
    const Case cases[] = {
        { { 0x86C0 }, 0x80000000, N, 8 + 30 },          // DIVU D0,D3
        { { 0x86C0 }, 0x00010000, 0, 8 + 30 },
        { { 0x86C0 }, 0x0000FFFF, Z, 8 + 30 },
        { { 0x86D0 }, 0x80000000, N, 12 + 30 },         // DIVU (A0),D3
        { { 0x86FC, 0 }, 5, Z, 12 + 30 },               // DIVU #0,D3
        { { 0x87C0 }, 0x80000000, Z, 8 + 30 },          // DIVS D0,D3
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.d[0] = 0xFFFF0000;
        cpu.reg.d[3] = c.dividend;
        cpu.poke16(0x2000, 0);
        SCOPED_TRACE(testing::Message() << std::hex << *c.words.begin() << " " << c.dividend);
        EXPECT_EQ(cpu.run1(c.words, X | N | Z | V | C), c.cycles);
        EXPECT_EQ(cpu.reg.d[3], c.dividend);
        EXPECT_EQ(cpu.reg.pc0, kNopHandlers + 4 * 5);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), kCode + 2 * c.words.size());
        EXPECT_EQ(cpu.peek16(cpu.reg.a[7]) & kCcrMask, X | c.ccr);
    }
}

// An odd divisor address is reported 2 cycles later than a plain word read would be.
TEST(ArithDiv, AddressErrorComesTwoCyclesLate) {
    struct Case { u16 op; i64 cycles; u32 a0Out; u32 pcOff; };
    const Case cases[] = {
        { 0x86D8, 4, 0x2001, 2 },   // DIVU (A0)+,D3: A0 not advanced
        { 0x87E0, 6, 0x1FFF, 4 },   // DIVS -(A0),D3: A0 lowered, PC + 4
        { 0xC6D0, 2, 0x2001, 2 },   // MULU (A0),D3 for comparison
    };
    for (const Case& c : cases) {
        Cpu cpu;
        cpu.reg.a[0] = 0x2001;
        cpu.reg.d[3] = 0x12345678;
        SCOPED_TRACE(testing::Message() << std::hex << c.op);
        EXPECT_EQ(cpu.run1({ c.op }), c.cycles + 56);
        EXPECT_EQ(cpu.reg.pc0, kNopHandlers + 4 * 3);
        EXPECT_EQ(cpu.reg.a[0], c.a0Out);
        EXPECT_EQ(cpu.reg.d[3], 0x12345678u);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 10), kCode + c.pcOff);
        EXPECT_EQ(cpu.peek32(cpu.reg.a[7] + 2), c.a0Out);
    }
}

namespace {

int toBcd(int v) { return (v / 10) << 4 | (v % 10); }

// Runs a BCD register instruction on D0 (source) and D1 (destination); returns the result byte.
u8 bcdOp(Cpu& cpu, u16 op, int d, int s, bool x) {
    cpu.reg.d[0] = u32(s);
    cpu.reg.d[1] = 0xFFFFFF00u | u32(d);
    cpu.run1({ op }, x ? X : 0);
    EXPECT_EQ(cpu.reg.d[1] >> 8, 0xFFFFFFu);
    return u8(cpu.reg.d[1]);
}

} // namespace

// On valid digits the three instructions are decimal arithmetic modulo 100 with the carry.
TEST(ArithBcd, ValidDigitsFollowDecimalArithmetic) {
    Cpu cpu;
    for (int a = 0; a < 100; a++) {
        for (int b = 0; b < 100; b++) {
            for (int x = 0; x < 2; x++) {
                const int sum = a + b + x, diff = a - b - x;
                ASSERT_EQ(bcdOp(cpu, 0xC300, toBcd(a), toBcd(b), x), toBcd(sum % 100)) << a << "+" << b << "+" << x;
                ASSERT_EQ(cpu.ccr() & (X | C), sum >= 100 ? X | C : 0);
                ASSERT_EQ(bcdOp(cpu, 0x8300, toBcd(a), toBcd(b), x), toBcd((diff + 100) % 100)) << a << "-" << b << "-" << x;
                ASSERT_EQ(cpu.ccr() & (X | C), diff < 0 ? X | C : 0);
            }
        }
        for (int x = 0; x < 2; x++) {
            cpu.reg.d[1] = u32(toBcd(a));
            cpu.run1({ 0x4801 }, x ? X : 0);                        // NBCD D1
            const int neg = -a - x;
            ASSERT_EQ(cpu.reg.d[1], u32(toBcd((neg + 100) % 100))) << "-" << a << "-" << x;
            ASSERT_EQ(cpu.ccr() & (X | C), neg < 0 ? X | C : 0);
        }
    }
}

// The cases with exact N, V and Z, invalid digits among them; Z is only ever cleared.
TEST(ArithBcd, ListedCases) {
    struct Case { u16 op; int d, s; u16 ccrIn; int result; u16 ccr; };
    constexpr u16 kAbcd = 0xC300, kSbcd = 0x8300, kNbcd = 0x4801;
    const Case cases[] = {
        { kAbcd, 0x99, 0x01, 0, 0x00, X | C },
        { kAbcd, 0x99, 0x01, Z, 0x00, X | Z | C },                 // zero keeps Z
        { kAbcd, 0x79, 0x01, Z, 0x80, N | V },                     // non-zero clears Z
        { kAbcd, 0x99, 0x99, X, 0x99, X | N | V | C },
        { kAbcd, 0x0F, 0x00, 0, 0x15, 0 },
        { kAbcd, 0x00, 0x00, Z, 0x00, Z },
        { kAbcd, 0x00, 0x00, 0, 0x00, 0 },
        { kSbcd, 0x00, 0x01, 0, 0x99, X | N | C },
        { kSbcd, 0x10, 0x01, 0, 0x09, 0 },
        { kSbcd, 0x45, 0x45, Z, 0x00, Z },
        { kNbcd, 0x00, 0, 0, 0x00, 0 },                             // NBCD takes D1 as operand
        { kNbcd, 0x00, 0, X, 0x99, X | N | C },
        { kNbcd, 0x45, 0, 0, 0x55, X | V | C },
        { kNbcd, 0x99, 0, X | Z, 0x00, X | Z | C },
    };
    for (const Case& c : cases) {
        Cpu cpu;
        SCOPED_TRACE(testing::Message() << std::hex << c.op << " " << c.d << ", " << c.s);
        cpu.reg.d[0] = u32(c.s);
        cpu.reg.d[1] = 0x12345600u | u32(c.d);
        cpu.run1({ c.op }, c.ccrIn);
        EXPECT_EQ(cpu.reg.d[1], 0x12345600u | u32(c.result));
        EXPECT_EQ(cpu.ccr(), c.ccr);
    }
}

// ABCD -(A7),-(A7): both A7 steps are 2 and chain; 18 cycles with the reads in order.
TEST(ArithBcd, MemoryFormThroughA7) {
    Cpu cpu;
    cpu.poke8(0x2FFE, 0x12);
    cpu.poke8(0x2FFC, 0x34);
    cpu.loadWords(kCode, { 0xCF0F });
    cpu.setSupervisorState(0x2700, 0x3000);
    cpu.startAt(kCode);
    cpu.clearLogs();
    cpu.execute();
    EXPECT_EQ(cpu.clock, 18);
    EXPECT_EQ(cpu.reg.a[7], 0x2FFCu);
    EXPECT_EQ(cpu.peek8(0x2FFC), 0x46);
    ASSERT_EQ(cpu.busLog.size(), 4u);
    const BusAccess src = { 4, 0x2FFE, 0x12, 5, false, false, false };
    const BusAccess dst = { 8, 0x2FFC, 0x34, 5, false, false, false };
    const BusAccess res = { 16, 0x2FFC, 0x46, 5, true, false, false };
    EXPECT_EQ(cpu.busLog[0], src);
    EXPECT_EQ(cpu.busLog[1], dst);
    EXPECT_EQ(cpu.busLog[3], res);

    // NBCD (A7)+ steps A7 by 2; NBCD to memory takes 12 cycles.
    EXPECT_EQ(cpu.run1({ 0x481F }), 12);
    EXPECT_EQ(cpu.reg.a[7], kSsp + 2);
}
