// Shifts and rotates: the computation against a one-bit-per-step model, the timing of the
// register forms and the bus order of the memory forms.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace varko::cputest;
using ruzar::Instr;

// Checks the 68000's shift and rotate instructions in two ways: against a software model that
// moves one bit at a time, and against tables of fixed results. In the model tests, Shifter runs
// an opcode on one reused host while stepModel gets the same operand, count and X, and the
// register, flags and clocks are compared. The ShiftRegister and ShiftMemory tests build a fresh
// host for each case and also look at the sync log, the bus log or the exception frame. They share
// one order: processor state, code words, startAt, registers, then a single execute.
constexpr u32 kCode = 0x1000;

// Plain ints of 0 or 1, so the model's flags and those read from the status register compare and
// print alike.
struct Flags { int x, n, z, v, c; };

// Moves v by n single steps, exactly as the machine's shifter does one bit at a time.
u32 stepModel(Instr ins, int width, u32 v, int n, Flags& f) {
    // Shifting a 32-bit value by 32 is undefined, so the long mask is written out. For a word the
    // formula gives (1 << 16) - 1 = 0xFFFF.
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    const u32 top = 1u << (width - 1);
    // Bits above the operand are dropped here, so a caller passes the whole register and merges
    // its upper part back itself.
    v &= mask;
    int c = 0, ov = 0;
    for (int i = 0; i < n; i++) {
        int out;
        switch (ins) {
            case ruzar::ASL:
            case ruzar::LSL: {
                out = (v & top) != 0;
                u32 next = (v << 1) & mask;
                // Overflow is sticky: a change of the top bit at one step counts for the whole
                // shift. The byte $60 shifted by 2 goes $60, $C0, $80; the first step flips the
                // top bit, so V ends as 1 although the second step does not.
                if ((next ^ v) & top) ov = 1;
                v = next;
                break;
            }
            case ruzar::ASR: out = v & 1; v = (v >> 1) | (v & top); break;
            case ruzar::LSR: out = v & 1; v >>= 1; break;
            case ruzar::ROL: out = (v & top) != 0; v = ((v << 1) & mask) | u32(out); break;
            case ruzar::ROR: out = v & 1; v = (v >> 1) | (out ? top : 0); break;
            // f.x still holds the bit that left in the previous step, because it is replaced only
            // after the switch. Updating it earlier would feed the outgoing bit straight back in.
            case ruzar::ROXL: out = (v & top) != 0; v = ((v << 1) & mask) | u32(f.x); break;
            default: out = v & 1; v = (v >> 1) | (f.x ? top : 0); break;  // ROXR
        }
        c = out;
        if (ins != ruzar::ROL && ins != ruzar::ROR) f.x = out;
    }
    // After at least one step C already equals X here. The line matters for a count of 0, where no
    // step ran and C takes the incoming X instead of 0.
    if (ins == ruzar::ROXL || ins == ruzar::ROXR) c = f.x;
    f.c = c;
    // ASL and LSL share a case above, so ov can be set for LSL too; only ASL reports it.
    f.v = ins == ruzar::ASL ? ov : 0;
    f.n = (v & top) != 0;
    f.z = v == 0;
    return v;
}

struct Kind { Instr ins; u16 bits; const char* name; };   // bits: direction and kind fields
// Bit 8 selects a left shift and bits 4-3 the kind. The register and immediate forms share this
// layout, but the memory forms keep the kind in bits 10-9, so these values do not fit them.
constexpr Kind kKinds[] = {
    { ruzar::ASR, 0x000, "ASR" }, { ruzar::ASL, 0x100, "ASL" },
    { ruzar::LSR, 0x008, "LSR" }, { ruzar::LSL, 0x108, "LSL" },
    { ruzar::ROXR, 0x010, "ROXR" }, { ruzar::ROXL, 0x110, "ROXL" },
    { ruzar::ROR, 0x018, "ROR" }, { ruzar::ROL, 0x118, "ROL" },
};

// Fills bits 7-6. A size other than 1 or 2 is encoded as long; the remaining pattern, 11, marks
// the memory forms.
u16 sizeField(int size) { return size == 1 ? 0x00 : size == 2 ? 0x40 : 0x80; }

// <shift>.size D1,D0
u16 regForm(const Kind& k, int size) { return u16(0xE220 | k.bits | sizeField(size)); }

class Shifter {
public:
    // One host serves a whole test, so run() has to rewrite the code, PC, D0, D1 and CCR each
    // time, or a case would start from the leftovers of the one before.
    Shifter() { h.setSupervisorState(0x2700, 0x8000); }

    // Runs the register form with count n (bits above 5 of D1 set) on D0 = v.
    void run(u16 op, u32 v, int n, int x) {
        h.loadWords(kCode, { op, 0x4E71 });
        h.startAt(kCode);
        h.reg.d[0] = v;
        // The count is taken modulo 64, so the set upper bits must make no difference. n has to
        // stay within 0-63: 64 would vanish into those bits and act as 0.
        h.reg.d[1] = 0xFFFFFFC0u | u32(n);
        h.setCCR(u8(x ? 0x1F : 0x0F));   // X as given, N Z V C set so that clearing shows
        i64 t = h.clock;
        h.execute();
        // The clock runs on from case to case, so only the difference is meaningful.
        cycles = h.clock - t;
    }
    Flags flags() const {
        return { h.reg.sr.x, h.reg.sr.n, h.reg.sr.z, h.reg.sr.v, h.reg.sr.c };
    }

    DefaultSyncHost h;
    i64 cycles = 0;
};

// Runs one case on the CPU and on the model. A fatal assertion leaves only this helper, so the
// caller's loops carry on with the next case.
void expectStep(Shifter& s, const Kind& k, int size, u32 v, int n, int x) {
    const int width = 8 * size;
    // Selects the part of D0 that must survive: the upper 24 bits for a byte, the upper 16 for a
    // word, nothing for a long.
    const u32 keep = size == 1 ? 0xFFFFFF00u : size == 2 ? 0xFFFF0000u : 0;
    s.run(regForm(k, size), v, n, x);
    // X is an input as well as a result, since ROXL and ROXR shift it in and a count of 0 keeps
    // it. The model overwrites the other four.
    Flags want{ x, 0, 0, 0, 0 };
    u32 r = stepModel(k.ins, width, v, n, want);
    Flags got = s.flags();
    ASSERT_TRUE(s.h.reg.d[0] == ((v & keep) | r) && got.x == want.x && got.n == want.n &&
                got.z == want.z && got.v == want.v && got.c == want.c)
        << k.name << "." << size << " v=" << std::hex << v << " n=" << std::dec << n << " x=" << x
        << " got " << std::hex << s.h.reg.d[0] << " XNZVC " << got.x << got.n << got.z << got.v
        << got.c << " want " << ((v & keep) | r) << " " << want.x << want.n << want.z << want.v
        << want.c;
    // Each step costs 2 clocks on top of 6, or of 8 for a long: a long by 33 takes 8 + 66 = 74.
    ASSERT_EQ(s.cycles, (size == 4 ? 8 : 6) + 2 * n);
}

// Covers 8 kinds, 256 values, 64 counts and both states of X, 262,144 runs in all. The upper bytes
// $A5C3E1 are not zero, so a byte shift that cleared them or spilled into them would show.
TEST(ShiftComputation, EveryByteCountAndXMatchesStepModel) {
    Shifter s;
    for (const Kind& k : kKinds)
        for (u32 v = 0; v < 256; v++)
            for (int n = 0; n < 64; n++)
                for (int x = 0; x < 2; x++) expectStep(s, k, 1, 0xA5C3E100u | v, n, x);
}

TEST(ShiftComputation, SampledWordsAndLongsMatchStepModel) {
    Shifter s;
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(68000);
    // These lie around the sign bits of both sizes, where V, N and the outgoing bit change. A word
    // case shifts only the low half, so $80000001 acts as 1 there and also checks that the upper
    // half survives.
    const u32 edges[] = { 0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                          0x40000000, 0x80000001, 0xC0000000 };
    for (const Kind& k : kKinds)
        for (int size : { 2, 4 })
            for (int n = 0; n < 64; n++)
                for (int x = 0; x < 2; x++) {
                    for (u32 v : edges) expectStep(s, k, size, v, n, x);
                    for (int i = 0; i < 24; i++) expectStep(s, k, size, rng(), n, x);
                }
}

// The immediate count 1-7 comes from bits 11-9, 0 meaning 8; the count register is untouched.
TEST(ShiftComputation, ImmediateCountsMatchStepModel) {
    Shifter s;
    for (const Kind& k : kKinds)
        for (int size : { 1, 2, 4 })
            for (int q = 0; q < 8; q++) {
                const int n = q ? q : 8;
                // Bit 5 is clear, so bits 11-9 are the count itself and not a register number.
                // ASL.B #8 has q = 0 and becomes 0xE100.
                const u16 op = u16(0xE000 | q << 9 | k.bits | sizeField(size));
                s.run(op, 0x8181C3A5u, 0, 1);
                Flags want{ 1, 0, 0, 0, 0 };
                const u32 keep = size == 1 ? 0xFFFFFF00u : size == 2 ? 0xFFFF0000u : 0;
                u32 r = stepModel(k.ins, 8 * size, 0x8181C3A5u, n, want);
                EXPECT_EQ(s.h.reg.d[0], (0x8181C3A5u & keep) | r) << k.name << " #" << n;
                EXPECT_EQ(s.flags().x, want.x);
                EXPECT_EQ(s.flags().c, want.c);
                EXPECT_EQ(s.flags().v, want.v);
                EXPECT_EQ(s.h.reg.d[1], 0xFFFFFFC0u);
                EXPECT_EQ(s.cycles, (size == 4 ? 8 : 6) + 2 * n);
            }
}

// x is the X flag before the instruction, xf to cf are the flags after it. The "restores" rows
// rest on X being part of the ring: a word and X make 17 bits, so ROXL.W by 17 brings both back.
struct RegCase {
    const char* what;
    u16 op;
    u32 d0, d1;
    int x;
    u32 result;
    int xf, nf, zf, vf, cf;
    i64 cycles;
};

// D1 is the count register, D0 the operand, unless the case says otherwise.
constexpr RegCase kRegCases[] = {
    { "ASL.B D1,D0 by 3", 0xE320, 0xFFFFFF81, 3, 0, 0xFFFFFF08, 0, 0, 0, 1, 0, 12 },
    { "ASL.B by 0 leaves X", 0xE320, 0x80, 0, 1, 0x80, 1, 1, 0, 0, 0, 6 },
    { "ROXL.B by 0 copies X to C", 0xE330, 0x00, 0, 1, 0x00, 1, 0, 1, 0, 1, 6 },
    { "ASL.L by 0", 0xE3A0, 0x1, 0, 0, 0x1, 0, 0, 0, 0, 0, 8 },
    { "ASL.W count mod 64 is 0", 0xE360, 0x4001, 0xFFFFFFC0, 0, 0x4001, 0, 0, 0, 0, 0, 6 },
    { "ASL.W count mod 64 is 1", 0xE360, 0x4001, 0x41, 0, 0x8002, 0, 1, 0, 1, 0, 8 },
    { "ASL.W D0,D0 counts first", 0xE160, 0x3, 0, 0, 0x18, 0, 0, 0, 0, 0, 12 },
    { "ASR.B #8 of $80", 0xE000, 0x80, 0, 0, 0xFF, 1, 1, 0, 0, 1, 22 },
    { "LSL.W #8 of $00FF", 0xE148, 0x00FF, 0, 1, 0xFF00, 0, 1, 0, 0, 0, 22 },
    { "ASL.L #8", 0xE180, 0x1, 0, 0, 0x100, 0, 0, 0, 0, 0, 24 },
    { "LSR.L by 32", 0xE2A8, 0x80000001, 32, 0, 0, 1, 0, 1, 0, 1, 72 },
    { "LSR.L by 33", 0xE2A8, 0xFFFFFFFF, 33, 1, 0, 0, 0, 1, 0, 0, 74 },
    { "ASR.W by 20", 0xE260, 0x8000, 20, 0, 0xFFFF, 1, 1, 0, 0, 1, 46 },
    { "ASR.B by 63 of $7F", 0xE220, 0x7F, 63, 1, 0, 0, 0, 1, 0, 0, 132 },
    { "ASL.W #1 of $4000", 0xE340, 0x4000, 0, 0, 0x8000, 0, 1, 0, 1, 0, 8 },
    { "ASL.B #2 of $60", 0xE500, 0x60, 0, 0, 0x80, 1, 1, 0, 1, 1, 10 },
    { "ASL.B by 9 of $01", 0xE320, 0x01, 9, 1, 0, 0, 0, 1, 1, 0, 24 },
    { "ASL.B by 9 of 0", 0xE320, 0x00, 9, 1, 0, 0, 0, 1, 0, 0, 24 },
    { "ROL.L by 32", 0xE3B8, 0x80000001, 32, 0, 0x80000001, 0, 1, 0, 0, 1, 72 },
    { "ROL.B by 9 of $81", 0xE338, 0x81, 9, 1, 0x03, 1, 0, 0, 0, 1, 24 },
    { "ROR.W by 17 of 1", 0xE278, 0x0001, 17, 0, 0x8000, 0, 1, 0, 0, 1, 40 },
    { "ROR.B #8 of $81", 0xE018, 0x81, 0, 0, 0x81, 0, 1, 0, 0, 1, 22 },
    { "ROXL.B by 9 restores", 0xE330, 0xA5, 9, 1, 0xA5, 1, 1, 0, 0, 1, 24 },
    { "ROXR.L by 33 restores", 0xE2B0, 0x12345678, 33, 1, 0x12345678, 1, 0, 0, 0, 1, 74 },
    { "ROXL.W by 17 restores", 0xE370, 0x8001, 17, 0, 0x8001, 0, 1, 0, 0, 0, 40 },
    { "ROXR.B #1 of 1 with X", 0xE210, 0x01, 0, 1, 0x80, 1, 1, 0, 0, 1, 8 },
};

TEST(ShiftRegister, CasesFromTheInstructionTable) {
    for (const RegCase& c : kRegCases) {
        DefaultSyncHost h;
        h.setSupervisorState(u16(0x2700 | (c.x ? 0x10 : 0) | 0x0F), 0x8000);
        h.loadWords(kCode, { c.op, 0x4E71 });
        h.startAt(kCode);
        h.reg.d[0] = c.d0;
        // In a register form, 1 in bits 11-9 names D1; in an immediate form it means #1, and
        // loading D1 does no harm. ASL.W D0,D0 has 0 there and counts by its own operand, so 3 is
        // shifted by 3 to $18.
        if (((c.op >> 9) & 7) == 1) h.reg.d[1] = c.d1;
        i64 t = h.clock;
        h.execute();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h.reg.d[0], c.result);
        EXPECT_EQ(int(h.reg.sr.x), c.xf);
        EXPECT_EQ(int(h.reg.sr.n), c.nf);
        EXPECT_EQ(int(h.reg.sr.z), c.zf);
        EXPECT_EQ(int(h.reg.sr.v), c.vf);
        EXPECT_EQ(int(h.reg.sr.c), c.cf);
        EXPECT_EQ(h.clock - t, c.cycles);
        EXPECT_EQ(h.reg.pc0, kCode + 2);
        EXPECT_EQ(h.ird, 0x4E71);
    }
}

// The shifting time goes to the host as one call after the prefetch, also for a count of 0;
// the register and flags are written only after it.
TEST(ShiftRegister, OneSyncAfterThePrefetchEvenForCountZero) {
    for (int n : { 0, 5 }) {
        TestHost h;
        h.setSupervisorState(0x2700, 0x8000);
        h.loadWords(kCode, { 0xE3A0, 0x4E71 });   // ASL.L D1,D0
        h.startAt(kCode);
        h.reg.d[1] = u32(n);
        h.clearLogs();
        i64 t = h.clock;
        h.execute();
        // The first two entries are the halves of the four-clock prefetch, whose access falls
        // between them at t + 2. The third is the shifting: 4 clocks for a long plus 2 a step, so
        // 14 for a count of 5 and still 4 for 0.
        const std::vector<SyncCall> want = { { t, 2 }, { t + 2, 2 }, { t + 4, 4 + 2 * n } };
        EXPECT_EQ(h.syncLog, want) << "count " << n;
        ASSERT_EQ(h.busLog.size(), 1u);
        EXPECT_EQ(h.busLog[0].clock, t + 2);
    }
}

TEST(ShiftRegister, BusErrorOnThePrefetchLeavesOperandAndFlags) {
    TestHost h;
    h.fillVectors(0x4000, 4);
    h.setSupervisorState(0x2700, 0x8000);
    h.loadWords(kCode, { 0xE308, 0x4E71 });       // LSL.B #1,D0
    h.startAt(kCode);
    h.reg.d[0] = 0x80;
    // The prefetch is the only access of a register shift, so refusing the first one hits it. Had
    // the shift been committed, D0 would be 0 with X, Z and C set.
    h.failAccess(1);
    h.execute();
    EXPECT_EQ(h.reg.d[0], 0x80u);
    EXPECT_EQ(h.getSR() & 0x1F, 0);
}

struct MemCase {
    const char* what;
    u16 op;
    u16 value;
    int x;
    u16 result;
    int xf, nf, zf, vf, cf;
};

// $4000 shifted left changes sign and sets V, while $C000 stays negative as $8000 and leaves V
// clear with a carry out.
constexpr MemCase kMemCases[] = {
    { "ASL.W $4000", 0xE1D0, 0x4000, 0, 0x8000, 0, 1, 0, 1, 0 },
    { "ASL.W $C000", 0xE1D0, 0xC000, 0, 0x8000, 1, 1, 0, 0, 1 },
    { "LSR.W 1", 0xE2D0, 0x0001, 0, 0x0000, 1, 0, 1, 0, 1 },
    { "ASR.W $8001", 0xE0D0, 0x8001, 0, 0xC000, 1, 1, 0, 0, 1 },
    { "ROL.W $8001", 0xE7D0, 0x8001, 0, 0x0003, 0, 0, 0, 0, 1 },
    { "ROR.W 1", 0xE6D0, 0x0001, 1, 0x8000, 1, 1, 0, 0, 1 },
    { "ROXL.W $8000 with X", 0xE5D0, 0x8000, 1, 0x0001, 1, 0, 0, 0, 1 },
    { "ROXR.W 1 without X", 0xE4D0, 0x0001, 0, 0x0000, 1, 0, 1, 0, 1 },
    { "LSL.W $8000", 0xE3D0, 0x8000, 0, 0x0000, 1, 0, 1, 0, 1 },
};

// The word is read, the next opcode fetched (with the IPL sample), then the result written.
TEST(ShiftMemory, ShiftsByOneWithReadPrefetchWriteOrder) {
    for (const MemCase& c : kMemCases) {
        TestHost h;
        h.setSupervisorState(u16(0x2700 | (c.x ? 0x10 : 0)), 0x8000);
        h.loadWords(kCode, { c.op, 0x4E71 });
        h.poke16(0x2000, c.value);
        h.startAt(kCode);
        h.reg.a[0] = 0x2000;
        h.clearLogs();
        i64 t = h.clock;
        h.execute();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h.peek16(0x2000), c.result);
        EXPECT_EQ(int(h.reg.sr.x), c.xf);
        EXPECT_EQ(int(h.reg.sr.n), c.nf);
        EXPECT_EQ(int(h.reg.sr.z), c.zf);
        EXPECT_EQ(int(h.reg.sr.v), c.vf);
        EXPECT_EQ(int(h.reg.sr.c), c.cf);
        EXPECT_EQ(h.clock - t, 12);
        // Function code 5 is supervisor data, 6 supervisor program. The prefetch reads 0 because
        // it fetches the third code word and only two were loaded. Three accesses of 4 clocks,
        // each logged 2 clocks in, make up the 12.
        const std::vector<BusAccess> want = {
            { t + 2, 0x2000, c.value, 5, false, true, false },
            { t + 6, kCode + 4, 0, 6, false, true, false },
            { t + 10, 0x2000, c.result, 5, true, true, false },
        };
        EXPECT_EQ(h.busLog, want);
    }
}

struct EaCase {
    const char* what;
    std::initializer_list<u16> code;
    i64 cycles;
    u32 addr;       // where the word is read and written
    u32 a0After;
    u32 pcAfter;    // offset of the next instruction
};

TEST(ShiftMemory, AddressingModesStepAndTime) {
    const EaCase cases[] = {
        { "(A0)+", { 0xE1D8 }, 12, 0x2000, 0x2002, 2 },
        { "-(A0)", { 0xE1E0 }, 14, 0x1FFE, 0x1FFE, 2 },
        { "d16(A0)", { 0xE1E8, 0x0010 }, 16, 0x2010, 0x2000, 4 },
        { "d8(A0,D2.W)", { 0xE1F0, 0x20FC }, 18, 0x2000 - 4 + 8, 0x2000, 4 },
        { "abs.W $8000", { 0xE3F8, 0x8000 }, 16, 0xFF8000, 0x2000, 4 },
        { "abs.L", { 0xE6F9, 0x0003, 0x0000 }, 20, 0x30000, 0x2000, 6 },
    };
    for (const EaCase& c : cases) {
        TestHost h;
        h.setSupervisorState(0x2700, 0x8000);
        h.loadWords(kCode, c.code);
        h.startAt(kCode);
        h.reg.a[0] = 0x2000;
        // The extension word $20FC selects D2.W with a displacement of -4, so the address is $2000
        // + 8 - 4 = $2004. The set high word would lead elsewhere if it were used.
        h.reg.d[2] = 0xFFFF0008;
        // ASL and LSL turn $1234 into $2468 and ROR turns it into $091A, so a changed word proves
        // that the result was stored.
        h.poke16(c.addr, 0x1234);
        h.clearLogs();
        i64 t = h.clock;
        h.execute();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h.clock - t, c.cycles);
        EXPECT_EQ(h.reg.a[0], c.a0After);
        EXPECT_EQ(h.reg.pc0, kCode + c.pcAfter);
        // Calling back() on an empty log is undefined, so the test stops here if the accesses did
        // not happen.
        ASSERT_GE(h.busLog.size(), 2u);
        EXPECT_EQ(h.busLog.back().addr, c.addr);
        EXPECT_TRUE(h.busLog.back().write);
        EXPECT_NE(h.peek16(c.addr), 0x1234);
    }
}

// With an odd address the read faults: the stacked PC depends on the mode; A7 steps by 2.
TEST(ShiftMemory, OddAddressFaultsWithModeDependentPc) {
    struct Case { const char* what; std::initializer_list<u16> code; u32 a0; u32 fault; u32 pc; u32 a0After; };
    // Predecrement keeps its step when the read faults, $2003 becoming $2001, while postincrement
    // has not taken place. The abs.W fault address keeps all 32 sign-extended bits, although the
    // bus has only 24 address lines.
    const Case cases[] = {
        { "(A0)", { 0xE1D0 }, 0x2001, 0x2001, kCode + 2, 0x2001 },
        { "(A0)+", { 0xE1D8 }, 0x2001, 0x2001, kCode + 2, 0x2001 },
        { "-(A0)", { 0xE1E0 }, 0x2003, 0x2001, kCode + 4, 0x2001 },
        { "d16(A0)", { 0xE1E8, 0x0010 }, 0x2001, 0x2011, kCode + 2, 0x2001 },
        { "abs.W", { 0xE1F8, 0x8001 }, 0x2000, 0xFFFF8001, kCode + 4, 0x2000 },
        { "abs.L", { 0xE1F9, 0x0001, 0x0001 }, 0x2000, 0x10001, kCode + 6, 0x2000 },
    };
    for (const Case& c : cases) {
        TestHost h;
        h.fillVectors(0x4000, 4);
        h.setSupervisorState(0x2700, 0x8000);
        h.loadWords(kCode, c.code);
        h.startAt(kCode);
        h.reg.a[0] = c.a0;
        h.execute();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h.reg.a[0], c.a0After);
        // The 68000 pushes 14 bytes for an address error: access word at 0, fault address at 2,
        // opcode at 6, SR at 8 and PC at 10. The two reads below use these offsets.
        EXPECT_EQ(h.reg.a[7], 0x8000u - 14);
        EXPECT_EQ(h.peek32(0x8000 - 14 + 2), c.fault);
        EXPECT_EQ(h.peek32(0x8000 - 14 + 10), c.pc);
    }
}

} // namespace
