#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MachineFixture.h"
#include "tests/TestPaths.h"

namespace {
struct GeometryCase {
    const char* name;
    MachineType type;
    u8 shift, sync;
    i64 frameLen, firstRender, firstHbl, vbl, counterRestart;
    int renders;
};
constexpr GeometryCase kGeometry[] = {
    {"st 50 Hz", MachineType::St, 0, 2, 160256, 32632, 512, 64, 158776, 200},
    {"st 60 Hz", MachineType::St, 0, 0, 133604, 17644, 508, 64, 132136, 200},
    {"st mono", MachineType::St, 2, 2, 112224, 7776, 224, 64, -1, 400},
    {"ste 50 Hz", MachineType::Ste, 0, 2, 160256, 32632, 512, 68, 158780, 200},
};
}  // namespace

// Every source a chip or the frame arms has the action the machine installed; only the two spare
// ones have none, so a source armed with no action does not fall silently due.
TEST(FrameTiming, EverySourceButTheSparesHasItsAction) {
    Machine m(524288, CpuCore::Ruzar, MachineType::St);
    for (int s = 0; s < Scheduler::kSources; ++s)
        EXPECT_EQ(bool(m.scheduler.callbacks_[s]), s != Scheduler::Spare8 && s != Scheduler::Spare9) << "source " << s;
}

TEST(FrameTiming, GeometryAndEventPositions) {
    for (const GeometryCase& c : kGeometry) {
        SCOPED_TRACE(c.name);
        auto m = haltedMachine(c.type);
        ASSERT_TRUE(m->cpu.halted());
        m->shifter.shiftMode_ = c.shift;
        m->shifter.syncMode_ = c.sync;
        FireLog render, hbl, vbl, restart;
        render.watch(*m, Scheduler::RenderLine);
        hbl.watch(*m, Scheduler::Hbl);
        vbl.watch(*m, Scheduler::Vbl);
        restart.watch(*m, Scheduler::VideoCounterRestart);
        const i64 start = m->scheduler.now_;
        m->runFrame();
        EXPECT_EQ(m->frameStart(), start);
        EXPECT_EQ(m->frameEnd() - m->frameStart(), c.frameLen);
        EXPECT_EQ(m->scheduler.now_, start + c.frameLen);
        ASSERT_FALSE(render.at.empty());
        EXPECT_EQ(render.at[0], c.firstRender);
        EXPECT_EQ(int(render.at.size()), c.renders);
        ASSERT_FALSE(hbl.at.empty());
        EXPECT_EQ(hbl.at[0], c.firstHbl);
        ASSERT_EQ(vbl.at.size(), 1u);
        EXPECT_EQ(vbl.at[0], c.vbl);
        if (c.counterRestart < 0) {
            EXPECT_TRUE(restart.at.empty());
        } else {
            ASSERT_EQ(restart.at.size(), 1u);
            EXPECT_EQ(restart.at[0], c.counterRestart);
        }
    }
}

TEST(FrameTiming, TimerBLineZeroFollowsTheActiveEdge) {
    struct Case {
        u8 shift, sync, aer;
        i64 pos;
    };
    constexpr Case kCases[] = {
        {0, 2, 0x08, 80}, {0, 0, 0x08, 76}, {2, 2, 0x08, 24},
        {0, 2, 0x00, 400}, {0, 0, 0x00, 396}, {2, 2, 0x00, 184},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "shift " << int(c.shift) << " sync " << int(c.sync) << " aer "
                                        << int(c.aer));
        auto m = haltedMachine(MachineType::St);
        m->shifter.shiftMode_ = c.shift;
        m->shifter.syncMode_ = c.sync;
        m->mfp.aer = c.aer;
        FireLog tb;
        tb.watch(*m, Scheduler::TimerBLine);
        m->runFrame();
        ASSERT_GE(tb.at.size(), 2u);
        EXPECT_EQ(tb.at[0], c.pos);
        EXPECT_EQ(tb.at[1] - tb.at[0], m->cyclesPerLine());
        EXPECT_EQ(int(tb.at.size()), m->linesPerFrame());
    }
}

TEST(FrameTiming, FramesFollowWithoutGapsAndTheClockMatchesTheCpu) {
    auto m = haltedMachine(MachineType::St);
    const i64 first = m->scheduler.now_;
    for (int f = 0; f < 3; ++f) {
        m->runFrame();
        EXPECT_EQ(m->scheduler.now_, m->cpu.busClockNow());
        // Time that passes between frames does not move the next frame's start.
        m->bus.stealBusCycles(&m->scheduler, 100);
        EXPECT_EQ(m->scheduler.now_, m->cpu.busClockNow());
    }
    m->runFrame();
    EXPECT_EQ(m->frameStart(), first + 3 * 160256);
    EXPECT_FALSE(m->frameOpen());
}

namespace {
// Reports line 10 as 508 cycles long as soon as its HBL is the pending one.
void shortenLineTen(Machine& m, FireLog& hbl) {
    auto inner = m.scheduler.callbacks_[Scheduler::Hbl];
    m.scheduler.callbacks_[Scheduler::Hbl] = [&m, &hbl, inner] {
        inner();
        if (hbl.at.size() == 10) m.onLineLength(10, 508, 508);
    };
}
}  // namespace

TEST(FrameTiming, ShortLineMovesLaterEventsAndTheNextFrameEarlier) {
    auto m = haltedMachine(MachineType::St);
    FireLog hbl, render;
    hbl.watch(*m, Scheduler::Hbl);
    render.watch(*m, Scheduler::RenderLine);
    shortenLineTen(*m, hbl);
    const i64 start = m->scheduler.now_;
    m->runFrame();
    ASSERT_GE(hbl.at.size(), 13u);
    EXPECT_EQ(hbl.at[9], 10 * 512);
    EXPECT_EQ(hbl.at[10], 11 * 512 - 4);
    EXPECT_EQ(hbl.at[11], 12 * 512 - 4);
    // Line 0's render was armed before the short line; the ones armed after it move.
    EXPECT_EQ(render.at[0], 32632);
    EXPECT_EQ(render.at[1], 32632 + 512 - 4);
    EXPECT_EQ(m->lineCarry(), 4);
    m->runFrame();
    EXPECT_EQ(m->frameStart(), start + 160256 - 4);
}

TEST(FrameTiming, LineLengthReportsIgnoredWhenTrackingIsOff) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("FrameTiming.LineLengthReportsIgnoredWhenTrackingIsOff", {{"VARKO_LINELEN", "0"}}),
                  0);
        return;
    }
    ASSERT_FALSE(Shifter::lineLenEnv());
    auto m = haltedMachine(MachineType::St);
    FireLog hbl;
    hbl.watch(*m, Scheduler::Hbl);
    shortenLineTen(*m, hbl);
    const i64 start = m->scheduler.now_;
    m->runFrame();
    EXPECT_EQ(hbl.at[10], 11 * 512);
    m->runFrame();
    EXPECT_EQ(m->frameStart(), start + 160256);
}

TEST(FrameTiming, WakestateOneMovesHblAndVbl) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("FrameTiming.WakestateOneMovesHblAndVbl", {{"VARKO_WS", "1"}}), 0);
        return;
    }
    ASSERT_EQ(Shifter::wakestate(), 1);
    auto m = haltedMachine(MachineType::St);
    FireLog hbl, vbl;
    hbl.watch(*m, Scheduler::Hbl);
    vbl.watch(*m, Scheduler::Vbl);
    m->runFrame();
    EXPECT_EQ(hbl.at[0], 508);
    EXPECT_EQ(vbl.at[0], 60);
}

TEST(FrameTiming, StepInstructionClosesTheFrameAtItsEnd) {
    auto m = haltedMachine(MachineType::St, 512 * 1024);
    m->shifter.shiftMode_ = 2;  // the shortest frame
    m->stepInstruction();
    ASSERT_TRUE(m->frameOpen());
    const i64 end = m->frameEnd();
    int steps = 1;
    while (m->frameOpen() && steps < 200000) {
        m->stepInstruction();
        ++steps;
    }
    EXPECT_FALSE(m->frameOpen());
    EXPECT_EQ(m->scheduler.now_, end);
    m->stepInstruction();
    EXPECT_TRUE(m->frameOpen());
    EXPECT_EQ(m->frameStart(), end);
}

// A step from STOP runs until the interrupt that ends it has been taken and its handler's first
// instruction has run; with every level masked it gives up after a few frames and says so.
TEST(FrameTiming, StepFromStopRunsIntoTheInterruptHandlerOrSaysItStaysStopped) {
    struct Case {
        const char* rom;
        bool wakes;
    };
    for (const Case c : {Case{VARKO_STOPWAIT_ROM, true}, Case{VARKO_STOPWAIT_MASKED_ROM, false}}) {
        SCOPED_TRACE(c.rom);
        auto m = romMachine(c.rom, MachineType::St);
        for (int i = 0; i < 100 && !m->cpu.stopped(); ++i) m->stepInstruction();
        ASSERT_TRUE(m->cpu.stopped());
        const u32 stopPc = m->cpu.pc(), handler = ramLong(*m, 0x70);
        const i64 before = m->cpu.busClockNow();
        const i64 frame = i64(m->cyclesPerLine()) * m->linesPerFrame();
        testing::internal::CaptureStderr();
        m->stepInstruction();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.wakes) {
            EXPECT_FALSE(m->cpu.stopped());
            EXPECT_EQ(m->cpu.pc(), handler + 2);   // past the handler's first instruction
            EXPECT_EQ(m->cpu.reg(0), 1u);
            EXPECT_LE(m->cpu.busClockNow() - before, frame);
            EXPECT_EQ(said, "");
            // The next step goes on from there: the handler's RTE back to the loop.
            m->stepInstruction();
            EXPECT_EQ(m->cpu.pc(), stopPc);
        } else {
            EXPECT_TRUE(m->cpu.stopped());
            EXPECT_EQ(m->cpu.pc(), stopPc);
            EXPECT_EQ(m->cpu.reg(0), 0u);
            EXPECT_GE(m->cpu.busClockNow() - before, Machine::kStopWaitFrames * frame);
            EXPECT_EQ(said,
                      "[cpu] step: the 68000 is still stopped after 3 frames: no interrupt above the mask of SR "
                      "$2700 came\n");
        }
    }
}

// A frame stopped in its middle (here after one step) shows colour 0 in the picture rows not
// drawn yet, not the rows of the frame before.
TEST(FrameTiming, AFrameStoppedInTheMiddleShowsColourZeroBelowTheDrawnLines) {
    auto m = romMachine(VARKO_BOOT_ROM, MachineType::St);
    m->shifter.shiftMode_ = 0;
    m->runFrame();
    m->runFrame();
    for (u32& p : m->shifter.framebuffer_) p = 0xFF123456u;
    m->stepInstruction();
    ASSERT_TRUE(m->frameOpen());
    const Shifter& s = m->shifter;
    const u32 c0 = Shifter::stColorToArgb(s.framePalette_[0]);
    for (const int row : {0, 28, 29, 29 + 100, 29 + 199, 275})
        for (const int x : {0, 47, 48, 200, 367, 415})
            EXPECT_EQ(s.framebuffer_[size_t(row) * size_t(s.fbWidth_) + size_t(x)], c0) << row << "," << x;
}

namespace {
// The clocks that start from the host's time are pinned: two machines may be built in different
// seconds.
void pinHostClocks(Machine& m) {
    m.rtc.setDateTime(Rtc::DateTime{30, 15, 12, 2, 15, 12, 46});
    m.ikbd.setClock({0x26, 0x12, 0x15, 0x12, 0x15, 0x30});
    m.ultraSatan.setDateTime(UltraSatan::DateTime{2026, 12, 15, 12, 15, 30});
}

// Runs two machines frame by frame to `frames` (`input` first, each frame, to both) and checks
// that their whole states agree every `every` frames; the first frame where they part, or 0.
int framePartingStates(Machine& a, Machine& b, int frames, int every,
                       const std::function<void(Machine&, int)>& input = {}) {
    for (int f = 1; f <= frames; ++f) {
        for (Machine* m : {&a, &b}) {
            if (input) input(*m, f);
            m->runFrame();
        }
        if (f % every != 0) continue;
        std::vector<u8> sa, sb;
        a.saveState(sa);
        b.saveState(sb);
        if (sa != sb) return f;
    }
    return 0;
}
}  // namespace

// The lines of a frame whose palette was written wait for the frame-end redraw. A stop in the
// middle of such a frame shows them as the line renderer draws them, each with the colours of
// its own time: here the boot-test ROM's raster colours, changed by its Timer B interrupt. The
// stop comes just after a change, against a machine that stops after every instruction.
TEST(FrameTiming, ARasterFrameStoppedInTheMiddleShowsEachLineInItsOwnColours) {
    auto a = romMachine(VARKO_BOOT_ROM, MachineType::St);
    auto b = romMachine(VARKO_BOOT_ROM, MachineType::St);
    // Until the picture is up: the VBL count at $51C moves.
    auto vbls = [](const Machine& m) { return m.bus.ram[0x51E] << 8 | m.bus.ram[0x51F]; };
    for (Machine* m : {a.get(), b.get()}) {
        pinHostClocks(*m);
        for (int f = 0; f < 200 && vbls(*m) < 2; ++f) m->runFrame();
        ASSERT_GE(vbls(*m), 2);
    }
    // The first raster interrupt of a frame, and the instruction after its colour write.
    const u8* v = &a->bus.ram[0x120];   // Timer B's vector
    const u32 timerB = u32(v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3]);
    a->cpu.setBreakpoint(timerB);
    a->runFrame();
    ASSERT_TRUE(a->cpu.breakpointHit());
    a->cpu.clearBreakpoint(timerB);
    a->cpu.clearBreakpointHit();
    const u16 black = a->shifter.palette_[0];
    for (int i = 0; i < 20 && a->shifter.palette_[0] == black; ++i) a->stepInstruction();
    ASSERT_NE(a->shifter.palette_[0], black);
    const u32 afterWrite = a->cpu.pc();
    a->stepInstruction();
    // The next raster interrupt, 40 lines further down, stops just after its write.
    a->cpu.setBreakpoint(afterWrite);
    a->runFrame();
    ASSERT_TRUE(a->cpu.breakpointHit());
    ASSERT_TRUE(a->frameOpen());
    while (b->cpu.busClockNow() < a->cpu.busClockNow()) b->stepInstruction();
    ASSERT_EQ(b->cpu.busClockNow(), a->cpu.busClockNow());
    ASSERT_EQ(b->cpu.pc(), afterWrite);
    EXPECT_TRUE(a->shifter.framebuffer_ == b->shifter.framebuffer_);
    // The rows drawn so far show black and the first raster colour.
    std::set<u32> colours;
    const Shifter& s = a->shifter;
    for (int row = s.topBorder_; row < s.topBorder_ + s.visibleLines_; ++row)
        colours.insert(s.framebuffer_[size_t(row) * size_t(s.fbWidth_)]);
    EXPECT_GE(colours.size(), 2u);
}

// A row drawn again from the same picture, registers and palette log is copied from its last
// drawing. Here the boot-test ROM's raster colours and picture words change from frame to frame;
// every frame must match a machine that draws every row afresh.
TEST(FrameTiming, RowsCopiedFromAnEarlierDrawingMatchAFreshDrawing) {
    auto a = romMachine(VARKO_BOOT_ROM, MachineType::St);
    auto b = romMachine(VARKO_BOOT_ROM, MachineType::St);
    // The ROM's raster table: colour 0 from the second Timer B interrupt of each frame on.
    const u8 table[] = {0x03, 0x00, 0x00, 0x30, 0x00, 0x03, 0x03, 0x30};
    const auto at = std::search(a->bus.rom.begin(), a->bus.rom.end(), std::begin(table), std::end(table));
    ASSERT_NE(at, a->bus.rom.end());
    const size_t rasters = size_t(at - a->bus.rom.begin());
    int changed = 0;
    std::vector<u32> last;
    for (int f = 1; f <= 120; ++f) {
        for (Machine* m : {a.get(), b.get()}) {
            if (f > 60) {
                m->bus.rom[rasters + 2 * (f % 4) + 1] = u8(f * 0x11);   // one raster colour
                m->bus.ram[(m->shifter.videoBase_ + 160 * (f % 200) + f % 160) & 0x7FFFF] ^= 0x5A;
            }
            if (m == b.get()) m->shifter.forgetDrawnRows();
            m->runFrame();
        }
        ASSERT_TRUE(a->shifter.framebuffer_ == b->shifter.framebuffer_) << "frame " << f;
        if (f > 60 && a->shifter.framebuffer_ != last) ++changed;
        last = a->shifter.framebuffer_;
    }
    EXPECT_GT(changed, 50);   // the picture did change

    // The line renderer's rows, in frames that write no palette: a halted CPU, and the picture
    // and palette changed from here.
    auto c = haltedMachine(MachineType::St);
    auto d = haltedMachine(MachineType::St);
    changed = 0;
    for (int f = 1; f <= 60; ++f) {
        for (Machine* m : {c.get(), d.get()}) {
            if (f % 3 == 0) m->shifter.palette_[f % 16] = u16(f * 0x123 & 0x777);
            else m->bus.ram[(160 * (f % 200) + f % 160) & 0x7FFFF] ^= 0x5A;
            if (m == d.get()) m->shifter.forgetDrawnRows();
            m->runFrame();
        }
        ASSERT_TRUE(c->shifter.framebuffer_ == d->shifter.framebuffer_) << "frame " << f;
        if (c->shifter.framebuffer_ != last) ++changed;
        last = c->shifter.framebuffer_;
    }
    EXPECT_GT(changed, 20);
}

// The CPU runs the frame's dispatch passes itself, those of a quiet timer D without the
// scheduler's dispatch; a machine whose passes all go back to the frame loop and dispatchDue must
// stay the same byte for byte. EmuTOS keeps the MFP's timer D running as the baud clock, so its
// passes come every few instructions, and the desktop idles in STOP, where the machine runs a whole
// series of them at once.
TEST(FrameTiming, PassesRunByTheCpuLeaveTheMachineAsTheFrameLoopWould) {
    const std::string dir = VARKO_EMUTOS_DIR;
    struct Model {
        MachineType type;
        u64 ram;
        const char* image;
        bool mhz16;   // the 68000 at 16 MHz with the cache on: an idle step is one bus cycle
    };
    const Model kModels[] = {{MachineType::St, 512 * 1024, "etos192us.img", false},
                             {MachineType::MegaSte, 4096 * 1024, "etos256us.img", false},
                             {MachineType::MegaSte, 4096 * 1024, "etos256us.img", true}};
    for (const Model& model : kModels) {
        const std::string rom = dir + "/" + model.image;
        if (!std::ifstream(rom)) GTEST_SKIP() << "EmuTOS is absent (" << rom << "): this test boots ../shared/emutos";
        SCOPED_TRACE(model.image);
        auto a = romMachine(rom.c_str(), model.type, model.ram);
        auto b = romMachine(rom.c_str(), model.type, model.ram);
        b->scheduler.quickPasses_ = false;
        for (Machine* m : {a.get(), b.get()}) {
            pinHostClocks(*m);
            if (model.mhz16) m->bus.mste.writeControl(3);
        }
        const auto keyA = [](Machine& m, int f) {
            if (f == 1300 || f == 1304) m.ikbd.keyEvent(0x1E, f == 1300);
        };
        ASSERT_EQ(framePartingStates(*a, *b, 1400, 100, keyA), 0) << "the states part at that frame";
        EXPECT_GT(a->scheduler.now_, 0);
        EXPECT_EQ(a->cpu.megaSte16Mhz(), model.mhz16);
    }
}

// The same with a program that works timer D while it runs quiet: its count read between
// instructions of many lengths, its data changed, the timer stopped and started, its interrupt
// on for a while, bytes for the keyboard ACIA (whose transmit time counts from the last pass),
// timer C's interrupt and STOP. Each is a moment where a pass run some other way would show.
TEST(FrameTiming, QuietTimerPassesLeaveTheMachineAsTheFrameLoopWould) {
    for (const bool mhz16 : {false, true}) {
        SCOPED_TRACE(mhz16 ? "Mega STE at 16 MHz" : "ST");
        const MachineType type = mhz16 ? MachineType::MegaSte : MachineType::St;
        auto a = romMachine(VARKO_QUIETTIMER_ROM, type);
        auto b = romMachine(VARKO_QUIETTIMER_ROM, type);
        b->scheduler.quickPasses_ = false;
        // The Mega STE's SCU passes the MFP's interrupts on only when its VME mask says so.
        for (Machine* m : {a.get(), b.get()}) {
            pinHostClocks(*m);
            if (mhz16) m->bus.mste.writeControl(3), m->bus.write8(0xFF8E0D, 0x40);
        }
        ASSERT_EQ(framePartingStates(*a, *b, 120, 5), 0) << "the states part at that frame";
        // The program went round its loop, with timer D's interrupt and timer C's taken.
        EXPECT_GT(ramLong(*a, 0x500), 2000u);
        EXPECT_GT(ramLong(*a, 0x504), 0u);
        EXPECT_GT(ramLong(*a, 0x508), 100u);
        // A snapshot goes on exactly in a machine built afresh, at 8 MHz until the load says not.
        std::vector<u8> bytes;
        a->saveState(bytes);
        auto c = romMachine(VARKO_QUIETTIMER_ROM, type);
        ASSERT_TRUE(c->loadState(bytes.data(), bytes.size()));
        EXPECT_EQ(framePartingStates(*a, *c, 20, 20), 0) << "the loaded machine went its own way";
    }
}
