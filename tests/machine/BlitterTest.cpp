#include <vector>

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/Blitter.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kBase = 0xFF8A00;

void putRam(Machine& m, u32 a, u16 v) {
    m.bus.ram[a] = u8(v >> 8);
    m.bus.ram[a + 1] = u8(v);
}

// A rectangle for the Blitter, with everything a test varies.
struct Blit {
    u32 src = 0x10000, dst = 0x20000;
    i16 srcXInc = 2, srcYInc = 2, dstXInc = 2, dstYInc = 2;
    u16 masks[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    u16 xCount = 4, yCount = 1;
    u8 hop = 2, lop = 3, control = 0, skew = 0;
    u16 halftone[16] = {};
};

void program(Blitter& b, const Blit& p) {
    for (int i = 0; i < 16; ++i) b.write16(kBase + 2 * u32(i), p.halftone[i]);
    b.write16(kBase + 0x20, u16(p.srcXInc));
    b.write16(kBase + 0x22, u16(p.srcYInc));
    b.write32(kBase + 0x24, p.src);
    for (int i = 0; i < 3; ++i) b.write16(kBase + 0x28 + 2 * u32(i), p.masks[i]);
    b.write16(kBase + 0x2E, u16(p.dstXInc));
    b.write16(kBase + 0x30, u16(p.dstYInc));
    b.write32(kBase + 0x32, p.dst);
    b.write16(kBase + 0x36, p.xCount);
    b.write16(kBase + 0x38, p.yCount);
    b.write8(kBase + 0x3A, p.hop);
    b.write8(kBase + 0x3B, p.lop);
    b.write8(kBase + 0x3D, p.skew);
}

// Starts with a control byte and reports the bus time the call took.
i64 startBlit(Machine& m, u8 control) {
    const i64 before = m.scheduler.now_;
    m.blitter.write8(kBase + 0x3C, control);
    return m.scheduler.now_ - before;
}

TEST(Blitter, RegisterWritesKeepOnlyTheirBits) {
    auto m = haltedMachine(MachineType::Ste);
    Blitter& b = m->blitter;
    b.write8(kBase + 0x20, 0x12);                  // byte writes reach only $3A-$3D
    EXPECT_EQ(b.read8(kBase + 0x20), 0x00);
    b.write16(kBase + 0x20, 0x1235);
    EXPECT_EQ(b.read8(kBase + 0x21), 0x34);
    b.write32(kBase + 0x24, 0xAB123457);
    EXPECT_EQ(b.read8(kBase + 0x24), 0x00);
    EXPECT_EQ(b.read8(kBase + 0x27), 0x56);
    b.write8(kBase + 0x3A, 0xFF);
    b.write8(kBase + 0x3B, 0xFF);
    b.write8(kBase + 0x3D, 0xFF);
    EXPECT_EQ(b.read8(kBase + 0x3A), 0x03);
    EXPECT_EQ(b.read8(kBase + 0x3B), 0x0F);
    EXPECT_EQ(b.read8(kBase + 0x3D), 0xFF);
    b.write16(kBase + 0x3E, 0x1234);
    EXPECT_EQ(b.read8(kBase + 0x3E), 0xFF);
    b.write16(kBase + 0x38, 0);
    EXPECT_EQ(b.yCount, 65536);
    b.write16(kBase + 0x36, 7);
    EXPECT_EQ(b.xCountReload, 7);
    // $FF with no lines to do: BUSY and HOG clear at once, SMUDGE and the line number stay.
    b.reset();
    b.write8(kBase + 0x3C, 0xFF);
    EXPECT_EQ(b.read8(kBase + 0x3C), 0x2F);
    EXPECT_FALSE(b.active);
}

TEST(Blitter, HogCopyStealsFourCyclesPerWordAndRaisesTheInterrupt) {
    struct Case { MachineType type; i64 cycles; };
    for (const Case c : {Case{MachineType::Ste, 4 + 8 * 4 + 4}, Case{MachineType::MegaSte, 8 + 8 * 4 + 4}}) {
        auto m = haltedMachine(c.type);
        for (u32 i = 0; i < 4; ++i) putRam(*m, 0x10000 + 2 * i, u16(0x1111 * (i + 1)));
        m->mfp.ierb = 0x08;                        // channel 3, GPIP 3, on its falling edge
        program(m->blitter, Blit{});
        EXPECT_EQ(startBlit(*m, 0xC0), c.cycles);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ramWord(*m, 0x20000 + 2 * i), 0x1111 * (i + 1));
        EXPECT_EQ(m->blitter.read8(kBase + 0x3C) & 0xC0, 0);
        EXPECT_FALSE(m->blitter.active);
        EXPECT_FALSE(m->mfp.blitterBusy);
        EXPECT_TRUE(m->mfp.iprb & 0x08);
        EXPECT_EQ(m->blitter.read8(kBase + 0x37), 4);      // X count reloaded, Y count spent
        EXPECT_EQ(m->blitter.read8(kBase + 0x39), 0);
    }
}

// The reference treats each source line as a bit stream and the halftone as a line pattern.
struct RefCase { u8 skew; u8 hop; u8 lop; u16 xCount; u16 yCount; u8 line; };
constexpr RefCase kRefCases[] = {
    {5, 3, 6, 3, 4, 0},     // skew, source AND halftone, XOR onto the destination
    {11, 3, 7, 4, 18, 14},  // line number wraps past 15
    {0, 1, 3, 2, 3, 2},     // halftone alone
    {15, 2, 1, 1, 5, 0},    // single-word lines use end mask 1
};

TEST(Blitter, SkewedHalftoneCopyMatchesAWordByWordReference) {
    constexpr int kStride = 8;                      // words per source and destination line
    for (const RefCase& c : kRefCases) {
        SCOPED_TRACE(testing::Message() << "skew " << int(c.skew) << " hop " << int(c.hop));
        auto m = haltedMachine(MachineType::Ste);
        Blit p;
        p.xCount = c.xCount, p.yCount = c.yCount, p.hop = c.hop, p.lop = c.lop;
        p.skew = u8(0x80 | c.skew);                 // FXSR: one extra source word per line
        p.srcYInc = i16(2 * kStride - 2 * c.xCount);
        p.dstYInc = i16(2 * kStride - 2 * (c.xCount - 1));
        p.masks[0] = 0x0FFF, p.masks[1] = 0xFFFF, p.masks[2] = 0xFFF0;
        for (int i = 0; i < 16; ++i) p.halftone[i] = u16(0x0101 * (i + 1) ^ 0xA5C3);
        std::vector<u16> src(size_t(kStride) * c.yCount), dst(src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = u16(i * 0x3B1D + 0x1234);
            dst[i] = u16(i * 0x7F4B + 0x0F0F);
            putRam(*m, p.src + 2 * u32(i), src[i]);
            putRam(*m, p.dst + 2 * u32(i), dst[i]);
        }
        program(m->blitter, p);
        startBlit(*m, u8(0xC0 | c.line));

        for (int y = 0; y < c.yCount; ++y) {
            const u16 ht = p.halftone[(c.line + y) % 16];
            for (int x = 0; x < c.xCount; ++x) {
                const size_t at = size_t(y) * kStride + size_t(x);
                const u32 bits = u32(src[at]) << 16 | src[at + 1];
                const u16 v = u16(bits >> c.skew);
                const u16 s = c.hop == 1 ? ht : c.hop == 2 ? v : u16(v & ht);
                const u16 d = dst[at];
                const u16 r = c.lop == 1 ? u16(s & d) : c.lop == 3 ? s : c.lop == 6 ? u16(s ^ d) : u16(s | d);
                const u16 mask = x == 0 ? p.masks[0] : x == c.xCount - 1 ? p.masks[2] : p.masks[1];
                EXPECT_EQ(ramWord(*m, p.dst + 2 * u32(at)), u16((d & ~mask) | (r & mask))) << "line " << y
                                                                                          << " word " << x;
            }
            for (int x = c.xCount; x < kStride; ++x) {
                const size_t at = size_t(y) * kStride + size_t(x);
                EXPECT_EQ(ramWord(*m, p.dst + 2 * u32(at)), dst[at]);
            }
        }
        EXPECT_EQ(m->blitter.read8(kBase + 0x3C) & 0x0F, (c.line + c.yCount) % 16);
    }
}

TEST(Blitter, DescendingCopyShiftsFromTheRightAndSmudgePicksTheHalftone) {
    for (const bool smudge : {false, true}) {
        SCOPED_TRACE(smudge ? "smudge" : "plain");
        auto m = haltedMachine(MachineType::Ste);
        const u16 src[4] = {0x8421, 0x1357, 0xFACE, 0x0F1E};
        for (u32 i = 0; i < 4; ++i) putRam(*m, 0x10000 + 2 * i, src[i]);
        Blit p;
        p.src = 0x10006, p.dst = 0x20004;          // right ends, walking left
        p.srcXInc = -2, p.dstXInc = -2;
        p.xCount = 3, p.skew = 0x80 | 3;
        p.hop = smudge ? 3 : 2;
        for (int i = 0; i < 16; ++i) p.halftone[i] = u16(0x1111 * i ^ 0x5A5A);
        program(m->blitter, p);
        startBlit(*m, smudge ? 0xE0 : 0xC0);
        for (int k = 0; k < 3; ++k) {
            const u16 v = u16((u32(src[2 - k]) << 16 | src[3 - k]) >> 3);
            const u16 want = smudge ? u16(v & p.halftone[v & 15]) : v;
            EXPECT_EQ(ramWord(*m, 0x20000 + 2 * u32(2 - k)), want) << "word " << 2 - k;
        }
        EXPECT_EQ(m->blitter.read8(kBase + 0x3C) & 0x20, smudge ? 0x20 : 0);
    }
}

TEST(Blitter, SharedModeSlicesOf64AccessesResumeMidWord) {
    auto m = haltedMachine(MachineType::Ste);
    for (u32 i = 0; i < 40; ++i) {
        putRam(*m, 0x10000 + 2 * i, u16(0xF0F0 ^ i));
        putRam(*m, 0x20000 + 2 * i, u16(0x3C3C + i));
    }
    Blit p;
    p.xCount = 40, p.lop = 1;                       // S AND D: three accesses per word
    program(m->blitter, p);
    Scheduler& s = m->scheduler;
    const i64 t = s.now_;
    startBlit(*m, 0x80);
    EXPECT_EQ(s.dueOf(Scheduler::BlitterSlice), t + 8);
    EXPECT_EQ(m->bus.blitPreStartBegin, t);
    EXPECT_EQ(m->bus.blitPreStartEnd, t + 8);

    s.runTo(t + 8);
    // 21 whole words, then the source read of word 22.
    EXPECT_EQ(m->blitter.accessCount, 64);
    EXPECT_TRUE(m->blitter.srcDone);
    EXPECT_FALSE(m->blitter.dstDone);
    EXPECT_EQ(m->blitter.read8(kBase + 0x37), 40 - 21);
    EXPECT_EQ(s.now_, t + 8 + 4 + 64 * 4 + 4);
    EXPECT_TRUE(m->bus.blitCountCpuAccesses);
    EXPECT_EQ(ramWord(*m, 0x20000 + 2 * 20), u16((0xF0F0 ^ 20) & (0x3C3C + 20)));
    EXPECT_EQ(ramWord(*m, 0x20000 + 2 * 21), 0x3C3C + 21);

    // The CPU's 64th access hands the bus back 4 cycles later.
    const i64 cpuAt = s.now_ + 100;
    for (int i = 0; i < 63; ++i) m->blitter.noteCpuBusAccess(cpuAt);
    EXPECT_EQ(s.dueOf(Scheduler::BlitterSlice), -1);
    m->blitter.noteCpuBusAccess(cpuAt);
    EXPECT_EQ(s.dueOf(Scheduler::BlitterSlice), cpuAt + 4);
    EXPECT_FALSE(m->bus.blitCountCpuAccesses);
    s.runTo(cpuAt + 4);
    // Word 22's destination read and write, then 18 whole words: its source is not read again.
    EXPECT_EQ(m->blitter.accessCount, 2 + 18 * 3);
    EXPECT_FALSE(m->blitter.active);
    for (u32 i = 0; i < 40; ++i) EXPECT_EQ(ramWord(*m, 0x20000 + 2 * i), u16((0xF0F0 ^ i) & (0x3C3C + i)));
    EXPECT_FALSE(m->bus.blitCountCpuAccesses);
}

TEST(Blitter, PreStartAccessShortensTheFirstSlice) {
    auto m = haltedMachine(MachineType::Ste);
    Blit p;
    p.xCount = 100;
    program(m->blitter, p);
    startBlit(*m, 0x80);
    m->blitter.notePreStartCpuAccess();
    m->scheduler.runTo(m->scheduler.dueOf(Scheduler::BlitterSlice));
    EXPECT_EQ(m->blitter.accessCount, 63);
}

TEST(Blitter, BusyZeroPausesAndBusyOneResumes) {
    auto m = haltedMachine(MachineType::Ste);
    for (u32 i = 0; i < 100; ++i) putRam(*m, 0x10000 + 2 * i, u16(i + 1));
    Blit p;
    p.xCount = 100;
    program(m->blitter, p);
    startBlit(*m, 0x80);
    m->scheduler.runTo(m->scheduler.dueOf(Scheduler::BlitterSlice));   // 32 words copied
    m->blitter.write8(kBase + 0x3C, 0x00);
    EXPECT_TRUE(m->blitter.active);
    EXPECT_FALSE(m->bus.blitCountCpuAccesses);
    EXPECT_EQ(m->scheduler.dueOf(Scheduler::BlitterSlice), -1);
    startBlit(*m, 0xC0);                                              // the rest at once
    EXPECT_FALSE(m->blitter.active);
    for (u32 i = 0; i < 100; ++i) EXPECT_EQ(ramWord(*m, 0x20000 + 2 * i), i + 1);
}

TEST(Blitter, LowDestinationIsDroppedButStillCosts) {
    auto m = haltedMachine(MachineType::Ste);
    Blit p;
    p.dst = 0, p.hop = 0, p.lop = 15;
    program(m->blitter, p);
    const u8 before = m->bus.ram[0];
    EXPECT_EQ(startBlit(*m, 0xC0), 4 + 4 * 4 + 4);
    EXPECT_EQ(m->bus.ram[0], before);
    EXPECT_EQ(ramWord(*m, 6), 0);
}

TEST(Blitter, NegativeDestinationStepCountsTheLineDown) {
    auto m = haltedMachine(MachineType::Ste);
    Blit p;
    p.xCount = 1, p.yCount = 3, p.hop = 1, p.lop = 3;
    p.dst = 0x20010, p.dstYInc = -2;
    for (int i = 0; i < 16; ++i) p.halftone[i] = u16(0x100 + i);
    program(m->blitter, p);
    startBlit(*m, 0xC1);                            // line 1, then 0, then 15
    EXPECT_EQ(ramWord(*m, 0x20010), 0x101);
    EXPECT_EQ(ramWord(*m, 0x2000E), 0x100);
    EXPECT_EQ(ramWord(*m, 0x2000C), 0x10F);
    EXPECT_EQ(m->blitter.read8(kBase + 0x3C) & 0x0F, 14);
}
}  // namespace

namespace {
constexpr u16 kBandSource[5] = {0x1234, 0xF00F, 0x5AA5, 0x0FF0, 0x8001};
constexpr u16 kBandHalftone[16] = {0xFFFF, 0xAAAA, 0x5555, 0xFF00, 0x00FF, 0xF0F0, 0x0F0F, 0xCCCC,
                                   0x3333, 0xFFFF, 0x8888, 0x1111, 0xFE7F, 0x7FFE, 0xC3C3, 0x3C3C};

// The band the test ROMs draw, word by word from the source bit stream, in RAM and in the
// framebuffer (48-pixel left and 29-line top border), starting at screen line `first`.
void expectBand(const Machine& m, u32 screen, int first) {
    const Shifter& s = m.shifter;
    const size_t fbw = size_t(s.fbWidth_);
    const u32 black = s.framebuffer_[(29 + 150) * fbw + 48 + 300];
    u32 white = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 4; ++x) {
            const u16 v = u16((u32(kBandSource[x]) << 16 | kBandSource[x + 1]) >> 4);
            const u16 want = u16(v & kBandHalftone[y]);
            const u32 a = screen + u32(first + y) * 160 + 8 * u32(x);
            EXPECT_EQ(ramWord(m, a), want) << "line " << first + y << " word " << x;
            for (int bit = 0; bit < 16; ++bit) {
                const u32 px = s.framebuffer_[size_t(29 + first + y) * fbw + 48 + size_t(16 * x + bit)];
                if (want & (0x8000 >> bit)) {
                    if (!white) white = px;
                    EXPECT_EQ(px, white) << "line " << first + y << " pixel " << 16 * x + bit;
                } else {
                    EXPECT_EQ(px, black) << "line " << first + y << " pixel " << 16 * x + bit;
                }
            }
        }
    }
    EXPECT_NE(white, black);
}

// The boot ROM's Blitter section: a shared-mode band with skew and halftone while the CPU polls,
// then a HOG copy; it runs once the keyboard has answered, on the STE and the Mega STE only.
TEST(BlitterRom, BootRomDrawsTheBandInRamAndOnScreen) {
    for (MachineType t : {MachineType::Ste, MachineType::MegaSte, MachineType::St}) {
        SCOPED_TRACE(int(t));
        auto m = romMachine(VARKO_BOOT_ROM, t);
        testing::internal::CaptureStderr();
        for (int f = 0; f < 10 && !m->bus.ram[0x526]; ++f) m->runFrame();
        for (int f = 0; f < 2; ++f) m->runFrame();   // the band shows in the frame after the blit
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ramWord(*m, 0x508), 0) << "unexpected exception";
        ASSERT_EQ(m->bus.ram[0x526], 0xFF) << "no keyboard answer";
        const bool ste = isSteClass(t);
        ASSERT_EQ(ramWord(*m, 0x580), ste ? 0xB117 : 0);
        if (!ste) continue;
        // The CPU kept running between the slices: 128 words take several of its windows.
        EXPECT_GT(u32(ramWord(*m, 0x584)) << 16 | ramWord(*m, 0x586), 3u);
        expectBand(*m, 0x70000, 0);
        expectBand(*m, 0x70000, 32);
    }
}
}  // namespace

namespace {
// A HOG transfer started inside a CPU quantum runs to the quantum's end at most; one that ends
// before it takes its time exactly as one started outside a quantum.
TEST(Blitter, HogTransferInsideAQuantumStopsAtItsEndAndResumesFromItsRegisters) {
    struct Case { i64 quantum; bool held; };
    for (const Case c : {Case{4 + 40 * 3 * 4, false}, Case{4 + 100, true}}) {
        SCOPED_TRACE(c.quantum);
        auto m = haltedMachine(MachineType::Ste);
        for (u32 i = 0; i < 40; ++i) {
            putRam(*m, 0x10000 + 2 * i, u16(0xF0F0 ^ i));
            putRam(*m, 0x20000 + 2 * i, u16(0x3C3C + i));
        }
        Blit p;
        p.xCount = 40, p.lop = 1;                   // three accesses per word
        program(m->blitter, p);
        Scheduler& s = m->scheduler;
        const i64 t = s.now_;
        s.quantumEnd_ = t + c.quantum;
        const i64 took = startBlit(*m, 0xC0);
        s.quantumEnd_ = -1;
        EXPECT_EQ(m->blitter.holdsBus(), c.held);
        if (c.held) {
            // 25 accesses reach the quantum's end: 8 words, then the source read of word 9.
            EXPECT_EQ(took, 4 + 25 * 4);
            EXPECT_EQ(m->blitter.read8(kBase + 0x37), 40 - 8);
            EXPECT_EQ(m->blitter.read8(kBase + 0x3C) & 0xC0, 0xC0);
            EXPECT_TRUE(m->blitter.srcDone);
            EXPECT_TRUE(m->mfp.blitterBusy);
            EXPECT_FALSE(m->blitter.runHeld(10 * 4));
            EXPECT_EQ(s.now_ - t, 4 + 35 * 4);
            EXPECT_TRUE(m->blitter.runHeld(1 << 20));
        }
        EXPECT_EQ(s.now_ - t, 4 + 40 * 3 * 4 + 4);
        EXPECT_FALSE(m->blitter.active);
        EXPECT_FALSE(m->mfp.blitterBusy);
        for (u32 i = 0; i < 40; ++i) EXPECT_EQ(ramWord(*m, 0x20000 + 2 * i), u16((0xF0F0 ^ i) & (0x3C3C + i)));
    }
}

// A destination on the Blitter's own Y count rewrites it with every line: the transfer never
// ends. It holds the bus for ever, yet every frame ends on time and a debugger step still
// returns at the next event.
TEST(Blitter, TransferRewritingItsOwnYCountHoldsTheBusButFramesEnd) {
    auto m = haltedMachine(MachineType::Ste);
    Blit p;
    p.dst = kBase + 0x38, p.dstXInc = 0, p.dstYInc = 0;
    p.xCount = 1, p.yCount = 2, p.hop = 0, p.lop = 3;   // $FFFF into the Y count, line after line
    program(m->blitter, p);
    EXPECT_EQ(startBlit(*m, 0xC0), 4 + 65536 * 4);     // outside a quantum: a frame's time or so
    for (int f = 0; f < 3; ++f) {
        const i64 start = m->scheduler.now_;
        m->runFrame();
        EXPECT_EQ(m->scheduler.now_ - start, 160256) << "frame " << f;
    }
    EXPECT_TRUE(m->blitter.holdsBus());
    EXPECT_GE(m->blitter.yCount, 65534);
    for (int i = 0; i < 3; ++i) {
        const i64 before = m->scheduler.now_;
        m->stepInstruction();
        EXPECT_GT(m->scheduler.now_, before);
        EXPECT_LE(m->scheduler.now_ - before, 512 + 4);
    }
    EXPECT_TRUE(m->frameOpen());
}

constexpr u32 kLoops = 0x500, kTicks = 0x504, kDone = 0x508, kScreen = 0x40000;
constexpr u16 kHogHalftone[16] = {0xFFFF, 0xAAAA, 0x5555, 0xFF00, 0x00FF, 0xF0F0, 0x0F0F, 0xCCCC,
                                  0x3333, 0x8001, 0x8888, 0x1111, 0xFE7F, 0x7FFE, 0xC3C3, 0x3C3C};

std::vector<u8> saved(Machine& m) {
    std::vector<u8> out;
    m.saveState(out);
    return out;
}

// 65,536 lines of 65,536 words hold the bus for hours of emulated time: the frames still end on
// time, the screen fills as the transfer writes it, Timer C counts, and the CPU stays put.
TEST(BlitterRom, LongestHogBlitHoldsTheCpuWhileFramesGoOn) {
    auto m = romMachine(VARKO_HOGBLIT_ROM, MachineType::Ste);
    m->runFrame();
    ASSERT_TRUE(m->blitter.holdsBus());
    const u32 heldPc = m->cpu.pc();
    std::vector<u32> topLine10;
    for (int f = 1; f < 100; ++f) {
        const i64 start = m->scheduler.now_;
        m->runFrame();
        ASSERT_EQ(m->scheduler.now_ - start, 160256) << "frame " << f;
        ASSERT_EQ(m->cpu.busClockNow(), m->scheduler.now_) << "frame " << f;
        // Timer C's next expiry stays within one period (40,107 bus cycles) of the clock.
        const i64 due = m->mfp.timerDueSub_[2] / 256;
        ASSERT_GT(due, m->scheduler.now_) << "frame " << f;
        ASSERT_LT(due, m->scheduler.now_ + 40200) << "frame " << f;
        const size_t fbw = size_t(m->shifter.fbWidth_);
        const auto line = m->shifter.framebuffer_.begin() + std::ptrdiff_t(29 * fbw + 48);
        if (f == 10) topLine10.assign(line, line + 320);
        if (f == 99) {
            EXPECT_NE(std::vector<u32>(line, line + 320), topLine10) << "the picture stood still";
        }
    }
    EXPECT_TRUE(m->blitter.holdsBus());
    EXPECT_EQ(m->cpu.pc(), heldPc);
    EXPECT_EQ(ramLong(*m, kLoops), 0u);
    EXPECT_EQ(ramLong(*m, kTicks), 0u);
    EXPECT_EQ(ramWord(*m, kDone), 0);
    EXPECT_TRUE(m->mfp.iprb & 0x20) << "Timer C stopped asking";
    // A line a word: 100 frames of 40,064 accesses each have written 61 words.
    for (u32 k = 0; k < 61; ++k) EXPECT_EQ(ramWord(*m, kScreen + 2 * k), kHogHalftone[k % 16]) << "word " << k;
    EXPECT_EQ(ramWord(*m, kScreen + 2 * 62), 0);
    EXPECT_EQ(m->blitter.yCount, 65536 - 61);

    // A snapshot of the held machine loads and goes on exactly.
    const std::vector<u8> bytes = saved(*m);
    auto fresh = romMachine(VARKO_HOGBLIT_ROM, MachineType::Ste);
    ASSERT_TRUE(fresh->loadState(bytes.data(), bytes.size()));
    for (int f = 0; f < 5; ++f) m->runFrame(), fresh->runFrame();
    EXPECT_TRUE(fresh->blitter.holdsBus());
    EXPECT_EQ(fresh->bus.ram, m->bus.ram);
    EXPECT_EQ(saved(*fresh), saved(*m));
}

// A snapshot taken while a HOG transfer holds the bus resumes it: the transfer ends with the
// bytes it has when it runs in one go, and the CPU then takes the bus back.
TEST(BlitterRom, SnapshotMidBlitLoadsAndCompletesTheBlit) {
    auto m = romMachine(VARKO_HOGBLIT_SHORT_ROM, MachineType::Ste);
    for (int f = 0; f < 10; ++f) m->runFrame();
    ASSERT_TRUE(m->blitter.holdsBus());
    const std::vector<u8> bytes = saved(*m);
    auto fresh = romMachine(VARKO_HOGBLIT_SHORT_ROM, MachineType::Ste);
    ASSERT_TRUE(fresh->loadState(bytes.data(), bytes.size()));
    for (int f = 10; f < 60; ++f) m->runFrame(), fresh->runFrame();
    EXPECT_EQ(ramWord(*fresh, kDone), 0xB117);
    EXPECT_FALSE(fresh->blitter.active);
    EXPECT_GT(ramLong(*fresh, kLoops), 0u);
    EXPECT_GT(ramLong(*fresh, kTicks), 0u) << "the Timer C interrupt waits for the CPU, not lost";
    EXPECT_EQ(fresh->bus.ram, m->bus.ram);
    EXPECT_EQ(fresh->shifter.framebuffer_, m->shifter.framebuffer_);

    // A Blitter with no scheduler to share time with runs the same transfer in one go.
    auto whole = romMachine(VARKO_HOGBLIT_SHORT_ROM, MachineType::Ste);
    whole->blitter.scheduler = nullptr;
    for (int i = 0; i < 200000 && ramWord(*whole, kDone) != 0xB117; ++i) whole->cpu.run(1);
    ASSERT_EQ(ramWord(*whole, kDone), 0xB117);
    const auto block = [](const Machine& x) {
        return std::vector<u8>(x.bus.ram.begin() + kScreen, x.bus.ram.begin() + kScreen + 2 * 8192);
    };
    EXPECT_EQ(block(*fresh), block(*whole));
    EXPECT_NE(block(*whole), std::vector<u8>(2 * 8192, 0));
}
}  // namespace

namespace {
constexpr u32 kPassPc = 0x50C;

// Bus cycles from each start of the palette-blit ROM's loop to the next, on the machine's clock.
std::vector<i64> passLengths(const char* rom) {
    auto m = romMachine(rom, MachineType::Ste);
    std::vector<i64> lengths;
    i64 last = -1;
    for (int i = 0; i < 1000000 && ramWord(*m, kDone) != 0xB117; ++i) {
        if (ramLong(*m, kPassPc) != 0 && m->cpu.pc() == ramLong(*m, kPassPc)) {
            const i64 t = m->cpu.busClockNow();
            if (last >= 0) lengths.push_back(t - last);
            last = t;
        }
        m->stepInstruction();
    }
    return lengths;
}

// A HOG transfer into the palette waits for no CPU bus slot: it costs what the same transfer to
// RAM costs, and the loop that starts one stays a line long.
TEST(BlitterRom, HogTransferToThePaletteCostsWhatOneToRamCosts) {
    for (const char* rom : {VARKO_PALBLIT_RAM_ROM, VARKO_PALBLIT_ROM}) {
        SCOPED_TRACE(rom);
        const std::vector<i64> lengths = passLengths(rom);
        ASSERT_EQ(lengths.size(), 149u);
        for (size_t k = 0; k < lengths.size(); ++k) ASSERT_EQ(lengths[k], 512) << "pass " << k;
    }
}

// The same loop in a frame: each line's transfer writes red, then black, into colour 0 at the
// same line cycle, so the red stands in one column, 8 pixels wide, on 150 rows.
TEST(BlitterRom, PaletteTransfersOfALineLongLoopStandInOneColumn) {
    auto m = romMachine(VARKO_PALBLIT_ROM, MachineType::Ste);
    for (int f = 0; f < 20 && ramWord(*m, kDone) != 0xB117; ++f) m->runFrame();
    ASSERT_EQ(ramWord(*m, kDone), 0xB117);
    const auto& fb = m->shifter.framebuffer_;
    const int w = m->shifter.fbWidth_;
    constexpr u32 kRed = 0xFFEE0000u, kBlack = 0xFF000000u;
    int rows = 0, column = -1;
    for (int r = 0; r < m->shifter.fbHeight_; ++r) {
        int first = -1, n = 0;
        for (int x = 0; x < w; ++x) {
            const u32 px = fb[size_t(r) * size_t(w) + size_t(x)];
            if (px == kRed) {
                if (first < 0) first = x;
                ++n;
            } else {
                ASSERT_EQ(px, kBlack) << "row " << r << " column " << x;
            }
        }
        if (first < 0) continue;
        ++rows;
        if (column < 0) column = first;
        EXPECT_EQ(first, column) << "row " << r;
        EXPECT_EQ(n, 8) << "row " << r;
    }
    EXPECT_EQ(rows, 150);
    // Every line's writes are the Blitter's, 8 cycles apart.
    const auto& log = m->shifter.colorWrites_;
    ASSERT_EQ(log.size(), 150u * 8);
    for (const Shifter::ColorWrite& c : log) ASSERT_TRUE(c.blitter);
    // A line event falls inside each transfer: the transfer still writes a word every 8 cycles,
    // the CPU's instruction that started it waiting for its end.
    for (size_t k = 0; k < log.size(); ++k) {
        if (k % 8) {
            EXPECT_EQ(log[k].cycle - log[k - 1].cycle, 8) << "pass " << k / 8 << " word " << k % 8;
        } else if (k) {
            EXPECT_EQ(log[k].cycle - log[k - 8].cycle, 512) << "pass " << k / 8;
        }
    }
    // A snapshot keeps the mark, and the program counter beside it.
    const std::vector<u8> bytes = saved(*m);
    auto fresh = romMachine(VARKO_PALBLIT_ROM, MachineType::Ste);
    ASSERT_TRUE(fresh->loadState(bytes.data(), bytes.size()));
    ASSERT_EQ(fresh->shifter.colorWrites_.size(), log.size());
    for (size_t k = 0; k < log.size(); ++k) {
        EXPECT_TRUE(fresh->shifter.colorWrites_[k].blitter) << k;
        EXPECT_EQ(fresh->shifter.colorWrites_[k].pc, log[k].pc) << k;
    }
    EXPECT_EQ(saved(*fresh), bytes);
}
}  // namespace

namespace {
// The count of a transfer's bus accesses, which decides whether the CPU's write of BUSY runs it,
// matches the time the transfer takes.
TEST(Blitter, AccessesToEndMatchTheTransfersTime) {
    struct Case { u16 xCount, yCount; u8 hop, lop, skew; u16 masks[3]; };
    const Case cases[] = {
        {4, 1, 2, 3, 0x00, {0xFFFF, 0xFFFF, 0xFFFF}},   // reads and writes only
        {4, 3, 2, 1, 0x00, {0xFFFF, 0xFFFF, 0xFFFF}},   // the destination read too
        {5, 2, 2, 3, 0x80, {0x0FFF, 0xFFFF, 0xFFF0}},   // FXSR; first and last words masked
        {5, 2, 2, 3, 0x40, {0xFFFF, 0x00FF, 0xFFFF}},   // NFSR; middle words masked
        {2, 2, 3, 3, 0xC0, {0xFFFF, 0xFFFF, 0x0001}},   // both, two words a line
        {1, 4, 2, 3, 0xC0, {0xFFFF, 0xFFFF, 0x0000}},   // one word: end mask 1 alone, NFSR reads
        {3, 2, 1, 3, 0x80, {0xFFFF, 0xFFFF, 0xFFFF}},   // halftone: no source read at all
        {3, 2, 0, 0, 0x00, {0xFFFF, 0xFFFF, 0xFFFF}},   // LOP 0 reads nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xCount << "x" << c.yCount << " hop " << int(c.hop) << " lop "
                                        << int(c.lop) << " skew " << std::hex << int(c.skew));
        auto m = haltedMachine(MachineType::Ste);
        Blit p;
        p.xCount = c.xCount, p.yCount = c.yCount, p.hop = c.hop, p.lop = c.lop, p.skew = c.skew;
        for (int i = 0; i < 3; ++i) p.masks[i] = c.masks[i];
        program(m->blitter, p);
        const i64 n = m->blitter.accessesToEnd();
        EXPECT_EQ(startBlit(*m, 0xC0), 4 + 4 * n + 4);
    }
}
}  // namespace

namespace {
// HOG transfers of several sizes, to RAM and to the palette, started all over the video line: each
// costs 4 cycles a bus access, 4 cycles (8 on the Mega STE) to take the bus and 4 to give it
// back, whether it ends inside the line or runs past the line's end, where the event cuts the
// CPU's quantum and the transfer finishes on the held bus. The ROM marks each pass with two RAM
// writes around the starting instruction and the nop after it; their times come from the bus's
// write watch, on the frame loop's own path.
TEST(BlitterRom, HogTransferCostsTheSameWhereverItFallsInTheLine) {
    constexpr u32 kXCount = 0x400, kYCount = 0x402, kDest = 0x404, kDstXInc = 0x408, kDstYInc = 0x40A;
    constexpr u32 kMarkBefore = 0x600, kMarkAfter = 0x602;
    struct Case { u16 xCount, yCount; bool palette; };
    const Case cases[] = {{8, 1, false}, {40, 1, false}, {8, 5, false}, {8, 1, true}, {40, 1, true}, {8, 5, true}};
    for (MachineType type : {MachineType::Ste, MachineType::MegaSte}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (type == MachineType::Ste ? "STE " : "Mega STE ") << c.xCount << "x"
                                            << c.yCount << (c.palette ? " to the palette" : " to RAM"));
            auto m = romMachine(VARKO_HOGCOST_ROM, type);
            const u32 dest = c.palette ? 0xFF8240 : 0x20000;
            putRam(*m, kXCount, c.xCount);
            putRam(*m, kYCount, c.yCount);
            putRam(*m, kDest, u16(dest >> 16));
            putRam(*m, kDest + 2, u16(dest));
            putRam(*m, kDstXInc, c.palette ? 0 : 2);
            putRam(*m, kDstYInc, c.palette ? 0 : 2);
            struct Pass { i64 before, after, lineEnd; };
            std::vector<Pass> passes;
            Machine& mm = *m;
            m->bus.watchBase = kMarkBefore;
            m->bus.writeWatch = [&passes, &mm](u32 a, u8) {
                const i64 now = mm.scheduler.liveTime();
                if (a == kMarkBefore) passes.push_back({now, -1, mm.scheduler.dueOf(Scheduler::Hbl)});
                else if (a == kMarkAfter && !passes.empty() && passes.back().after < 0) passes.back().after = now;
            };
            for (int f = 0; f < 100 && ramWord(*m, kDone) != 0xB117; ++f) m->runFrame();
            ASSERT_EQ(ramWord(*m, kDone), 0xB117);
            ASSERT_EQ(passes.size(), 600u);
            // The rest of the first mark's write and its prefetch, the starting write and its
            // prefetch, the nop, and the second mark's write up to the moment it lands.
            const i64 marks = 20;
            const i64 want = marks + (type == MachineType::MegaSte ? 8 : 4) + 4 * 2 * c.xCount * c.yCount + 4;
            int inside = 0, across = 0;
            for (size_t k = 0; k < passes.size(); ++k) {
                const Pass& p = passes[k];
                ASSERT_EQ(p.after - p.before, want) << "pass " << k << ", " << p.lineEnd - p.before
                                                    << " cycles before the line's end";
                ++(p.after < p.lineEnd ? inside : across);
            }
            EXPECT_GT(inside, 20);
            EXPECT_GT(across, 20);
        }
    }
}
}  // namespace
