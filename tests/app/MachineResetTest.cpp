#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/App.h"

namespace {

// A 1 MB Mega STE whose ROM resets to SSP $8000 and PC $FC0008, where it stops; its MIDI port
// has a receive source that never has a byte.
void buildMegaSte(App& a) {
    a.machine = std::make_unique<Machine>(1024 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    a.machine->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x4E, 0x72, 0x27, 0x00, 0x60, 0xFA};
    a.machine->bus.tosBase = 0xFC0000;
    a.machine->midiAcia.setRxSource([](u8&) { return false; });
}

// Runs the machine hard: 16 MHz with the cache on and filled, the SCU, MMU, PSG and SCC written,
// the Mega STE pads switched off, the MIDI receive poll stopped, and a shared-mode blit that has
// done one slice and waits for the CPU.
void useHard(Machine& m) {
    testing::internal::CaptureStderr();
    m.bus.write8(0xFF8E21, 0x03);
    testing::internal::GetCapturedStderr();
    m.runFrame();
    ASSERT_TRUE(m.cpu.megaSte16Mhz());
    ASSERT_TRUE(m.bus.megaSteCacheUpdate(0x1000, 2, 0xBEEF, false, true));
    m.bus.write8(0xFF8E01, 0x55);
    m.bus.write8(0xFF8E0B, 0x77);
    m.setMmuConfig(0x0A);
    m.bus.pads.megaStePads = false;
    m.bus.write8(0xFF8800, 7);
    m.bus.write8(0xFF8802, 0x38);
    m.psg.frameRegs_[7] = 0x38;   // as the mix of a frame leaves it
    m.scc.chanA[3] = 0x5A;
    m.scheduler.schedule(Scheduler::MidiRxPace, -1);
    Blitter& b = m.blitter;
    constexpr u32 kBase = 0xFF8A00;
    b.write16(kBase + Blitter::kSrcXInc, 2);
    b.write16(kBase + Blitter::kDstXInc, 2);
    b.write32(kBase + Blitter::kSrcAddr, 0x10000);
    b.write32(kBase + Blitter::kDstAddr, 0x20000);
    b.write16(kBase + Blitter::kXCount, 200);
    b.write16(kBase + Blitter::kYCount, 1);
    b.write8(kBase + Blitter::kHop, 2);
    b.write8(kBase + Blitter::kLop, 3);
    b.write8(kBase + Blitter::kControl, Blitter::kBusy);
    m.scheduler.runTo(m.scheduler.now_ + 8);
    ASSERT_TRUE(b.active);
    ASSERT_TRUE(m.bus.blitCountCpuAccesses);
    m.bus.ram[0x1000] = 0xAB;
}

// What a reset must put back, read the same way from a new machine and from a used one.
struct Probe {
    const char* name;
    std::function<i64(Machine&)> read;
};
const Probe kProbes[] = {
    {"control register", [](Machine& m) { return m.bus.mste.msteCtl; }},
    {"16 MHz", [](Machine& m) { return m.cpu.megaSte16Mhz(); }},
    {"cache lines valid",
     [](Machine& m) {
         i64 n = 0;
         for (u8 v : m.bus.mste.msteCacheValid) n += v;
         return n;
     }},
    {"SCU",
     [](Machine& m) {
         i64 v = 0;
         for (u8 b : m.bus.mste.scu) v = v << 8 | b;
         return v;
     }},
    {"Mega STE pads", [](Machine& m) { return m.bus.pads.megaStePads; }},
    {"PSG mixer", [](Machine& m) { return m.psg.regs_[7]; }},
    {"PSG mixer at frame start", [](Machine& m) { return m.psg.frameRegs_[7]; }},
    {"Blitter running", [](Machine& m) { return m.blitter.active; }},
    {"Blitter counting CPU accesses", [](Machine& m) { return m.bus.blitCountCpuAccesses; }},
    {"Blitter slice armed", [](Machine& m) { return m.scheduler.isArmed(Scheduler::BlitterSlice); }},
    {"Blitter registers",
     [](Machine& m) {
         i64 sum = 0;
         for (u8 r : m.blitter.regs) sum += r;
         return sum;
     }},
    {"SCC channel A", [](Machine& m) { return m.scc.chanA[3]; }},
    {"MIDI receive poll armed", [](Machine& m) { return m.scheduler.isArmed(Scheduler::MidiRxPace); }},
    {"PC", [](Machine& m) { return m.cpu.pc(); }},
    {"frame open", [](Machine& m) { return m.frameOpen(); }},
};

void expectAsNew(Machine& used, Machine& fresh, const char* how) {
    for (const Probe& p : kProbes) EXPECT_EQ(p.read(used), p.read(fresh)) << how << ": " << p.name;
}

}  // namespace

TEST(MachineReset, ColdAndHardResetOfAUsedMegaSteFindItAsNew) {
    App fresh, freshHard, used;
    for (App* a : {&fresh, &freshHard, &used}) buildMegaSte(*a);
    coldReset(fresh);
    hardReset(freshHard);
    coldReset(used);
    Machine& m = *used.machine;

    useHard(m);
    coldReset(used);
    expectAsNew(m, *fresh.machine, "cold reset");
    EXPECT_EQ(m.mmuConfig(), 0x0A);   // the bank sizes the program set stay
    EXPECT_EQ(m.bus.ram[0x1000], 0xAB);   // the cold reset keeps RAM

    useHard(m);
    hardReset(used);
    expectAsNew(m, *freshHard.machine, "hard reset");
    EXPECT_EQ(m.mmuConfig(), 0x00);
    EXPECT_TRUE(m.bus.ram == freshHard.machine->bus.ram);   // cleared but for the reset vectors
}

// The main loop's requests of a pass: a hard reset clears RAM, a plain one keeps it.
TEST(MachineReset, PassRequestsRunTheHardResetBeforeTheColdOne) {
    App a;
    buildMegaSte(a);
    coldReset(a);
    Machine& m = *a.machine;
    m.bus.ram[0x2000] = 0x5A;
    m.setMmuConfig(0x0A);
    PassRequests rq;
    rq.reset = true;
    endOfPassRequests(a, rq);
    EXPECT_EQ(m.bus.ram[0x2000], 0x5A);
    EXPECT_EQ(m.mmuConfig(), 0x0A);
    EXPECT_FALSE(rq.reset);
    rq.hardReset = rq.reset = true;
    endOfPassRequests(a, rq);
    EXPECT_EQ(m.bus.ram[0x2000], 0x00);
    // The cold reset that ran last keeps the byte the hard reset cleared, until TOS sizes the RAM.
    EXPECT_EQ(m.mmuConfig(), 0x00);
    EXPECT_FALSE(rq.hardReset || rq.reset);
}
