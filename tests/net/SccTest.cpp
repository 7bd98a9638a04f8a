// The Mega STE's SCC through the bus at $FF8C81-$FF8C87, as the serial software probes,
// programs and resets it.
#include <memory>

#include <gtest/gtest.h>

#include "machine/Machine.h"

namespace {
constexpr u32 kCtrlA = 0xFF8C81, kDataA = 0xFF8C83, kCtrlB = 0xFF8C85;

struct MegaSte {
    std::unique_ptr<Machine> m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    Scc& scc = m->scc;
    void wr(u32 port, int reg, u8 v) {
        m->bus.write8(port, u8(reg));
        m->bus.write8(port, v);
    }
    u8 rd(u32 port, int reg) {
        if (reg) m->bus.write8(port, u8(reg));
        return m->bus.read8(port);
    }
    // Loop-back with receiver and transmitter on, receive interrupts on every character.
    void loopBack(u32 ctrl) {
        wr(ctrl, 14, 0x10);
        wr(ctrl, 3, 0xC1);
        wr(ctrl, 5, 0x68);
        wr(ctrl, 1, 0x10);
    }
};
}  // namespace

TEST(Scc, ResetStateReadsAsTheChipDoes) {
    MegaSte s;
    EXPECT_EQ(s.scc.chanA[Scc::kRr + 0], 0x44);
    EXPECT_EQ(s.scc.chanA[Scc::kLive], 0x44);
    // Read through the bus, RR0 shows CTS and DCD high as well: no cable is plugged in.
    struct Case {
        u32 port;
        int reg;
        u8 value;
    };
    const Case kCases[] = {{kCtrlA, 0, 0x6C}, {kCtrlA, 1, 0x06}, {kCtrlA, 3, 0x00}, {kCtrlA, 12, 0x00},
                           {kCtrlA, 15, 0xF8}, {kCtrlB, 3, 0x00}, {kCtrlB, 11, 0xF8}, {kCtrlA, 0, 0x6C}};
    for (const Case& c : kCases) EXPECT_EQ(s.rd(c.port, c.reg), c.value) << c.reg;
    EXPECT_EQ(s.scc.intOut, 1);
    EXPECT_EQ(s.m->bus.read8(0xFF8C80), 0xFF) << "even addresses";
    EXPECT_EQ(s.m->bus.read8(0xFF8C82), 0xFF);
}

TEST(Scc, VectorAndStatusInChannelB) {
    MegaSte s;
    s.wr(kCtrlA, 2, 0x55);
    EXPECT_EQ(s.rd(kCtrlA, 2), 0x55);
    EXPECT_EQ(s.rd(kCtrlB, 2), 0x57) << "nothing pending: status 3 in bits 3-1";
    s.wr(kCtrlA, 9, 0x10);   // status high
    EXPECT_EQ(s.rd(kCtrlB, 2), 0x65);
    // $11 is the Reset External/Status command: the pointer stays at 0.
    s.m->bus.write8(kCtrlA, 0x11);
    EXPECT_EQ(s.scc.regPointer, 0u);
    EXPECT_EQ(s.rd(kCtrlA, 0) & 0x04, 0x04);
}

TEST(Scc, LoopBackReceivesItsOwnBytesAndOverruns) {
    MegaSte s;
    s.loopBack(kCtrlA);
    s.m->bus.write8(kDataA, 0x41);
    EXPECT_EQ(s.rd(kCtrlA, 0) & 0x01, 0x01);
    EXPECT_EQ(s.m->bus.read8(kDataA), 0x41);
    EXPECT_EQ(s.rd(kCtrlA, 0) & 0x01, 0x00);
    s.m->bus.write8(kDataA, 0x42);
    s.m->bus.write8(kDataA, 0x43);
    EXPECT_EQ(s.rd(kCtrlA, 1) & 0x20, 0x20) << "overrun";
    EXPECT_EQ(s.m->bus.read8(kDataA), 0x43);
    s.m->bus.write8(kCtrlA, 0x30);   // error reset
    EXPECT_EQ(s.rd(kCtrlA, 1) & 0x20, 0x00);
}

TEST(Scc, ReceiveInterruptAcknowledgeAndUnderService) {
    MegaSte s;
    s.wr(kCtrlA, 2, 0x50);
    s.loopBack(kCtrlA);
    s.wr(kCtrlA, 9, 0x09);   // MIE, vector includes status
    s.m->bus.write8(kDataA, 0x99);
    EXPECT_EQ(s.rd(kCtrlA, 3) & 0x20, 0x20);
    EXPECT_EQ(s.scc.intOut, 0);
    EXPECT_EQ(s.scc.processIack(), 0x5C) << "status 6: channel A receive";
    EXPECT_EQ(s.scc.ius, 0x20);
    EXPECT_EQ(s.scc.intOut, 1);
    s.m->bus.write8(kCtrlA, 0x38);   // reset highest IUS
    EXPECT_EQ(s.scc.ius, 0);
    EXPECT_EQ(s.scc.intOut, 0) << "the byte is still unread";
    EXPECT_EQ(s.m->bus.read8(kDataA), 0x99);
    EXPECT_EQ(s.scc.intOut, 1);
    s.wr(kCtrlA, 9, 0x0A);   // no vector
    EXPECT_EQ(s.scc.processIack(), -1);
}

TEST(Scc, Wr9ResetCommands) {
    MegaSte s;
    s.wr(kCtrlA, 1, 0x12);
    s.wr(kCtrlB, 1, 0x12);
    s.wr(kCtrlA, 9, 0x08);
    s.m->bus.write8(kDataA, 0x01);   // transmit IP for A
    s.m->bus.write8(0xFF8C87, 0x01);   // and for B
    ASSERT_EQ(s.rd(kCtrlA, 3), 0x12);
    s.wr(kCtrlA, 9, 0x48);   // channel B reset: its own RR3 copy, not the pending bits
    EXPECT_EQ(s.rd(kCtrlA, 3), 0x12);
    s.wr(kCtrlA, 9, 0x88);   // channel A reset clears them all
    EXPECT_EQ(s.rd(kCtrlA, 3), 0x00);
    s.wr(kCtrlA, 12, 0x34);
    s.wr(kCtrlA, 9, 0xC0);   // full reset
    EXPECT_EQ(s.rd(kCtrlA, 12), 0x34) << "the time constant survives";
    EXPECT_EQ(s.rd(kCtrlA, 15), 0xF8);
    EXPECT_EQ(s.rd(kCtrlA, 1), 0x06);
    EXPECT_EQ(s.scc.chanA[Scc::kWr + 9], 0xC0);
}
