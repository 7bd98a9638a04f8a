// The 6850 ACIA shared by the keyboard and MIDI ports, on each port's settings: the transmit
// interrupt bits, the divide select and its master reset, and how an overrun is shown and cleared.
#include <string>

#include <gtest/gtest.h>

#include "machine/Acia6850.h"
#include "machine/Ikbd.h"
#include "machine/MidiAcia.h"

namespace {
struct NamedPort {
    const char* name;
    Acia6850::Port port;
};
const NamedPort kPorts[] = {{"keyboard", Ikbd::kAciaPort}, {"midi", MidiAcia::kAciaPort}};

struct Rig {
    Scheduler s;
    Scheduler* sp = &s;
    const Acia6850::Port port;
    Acia6850 acia{port, sp};
    bool irq = false;

    explicit Rig(const Acia6850::Port& p) : port(p) {
        acia.onIrq = [this](bool on) { irq = on; };
        s.callbacks_[p.txSource] = [this] { acia.onTxEmpty(); };
        if (paced()) s.callbacks_[p.rxSource] = [this] { acia.onRxDeliver(); };
    }
    bool paced() const { return port.receive == Acia6850::Receive::Paced; }
    // Bytes sent back to back and left unread, each given its character time on a paced line.
    void receive(std::initializer_list<u8> bytes) {
        for (u8 b : bytes) acia.pushRx(b);
        if (paced())
            for (std::size_t i = 0; i < bytes.size(); ++i) s.runTo(s.now_ + port.rxPace);
    }
};
}  // namespace

TEST(Acia6850, TransmitInterruptOnlyWithControlBits65At01) {
    struct Row {
        u8 control;
        bool txIrq;
    };
    // Every divide select but master reset, with word select 8N1 and the receive interrupt off.
    const Row rows[] = {{0x16, false}, {0x35, true}, {0x54, false}, {0x76, false}, {0x20, true}, {0x61, false}};
    for (const NamedPort& np : kPorts)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(np.name) + " control " + std::to_string(row.control));
            Rig r(np.port);
            r.acia.writeControl(row.control);
            EXPECT_EQ(r.irq, row.txIrq);
            EXPECT_EQ(r.acia.status(), row.txIrq ? 0x82 : 0x02);
            r.acia.writeData();
            EXPECT_FALSE(r.irq) << "the transmit register is full";
            EXPECT_EQ(r.acia.status(), 0x00);
            r.s.runTo(np.port.txBusy - 1);
            EXPECT_FALSE(r.irq);
            r.s.runTo(np.port.txBusy);
            EXPECT_EQ(r.irq, row.txIrq);
            EXPECT_EQ(r.acia.status() & 0x02, 0x02);
        }
}

TEST(Acia6850, DivideSelectLeavesTheLineAloneExceptMasterReset) {
    for (const NamedPort& np : kPorts)
        for (u8 divide = 0; divide <= 3; ++divide) {
            SCOPED_TRACE(std::string(np.name) + " divide select " + std::to_string(divide));
            Rig r(np.port);
            r.acia.writeControl(0x95);
            r.receive({0x42});
            r.acia.writeData();
            const i64 txDue = r.s.dueOf(np.port.txSource);
            ASSERT_EQ(txDue, r.s.now_ + np.port.txBusy);
            r.acia.writeControl(u8(0x94 | divide));
            if (divide < 3) {
                EXPECT_EQ(r.acia.status(), 0x81) << "byte waiting, transmitter busy";
                EXPECT_EQ(r.s.dueOf(np.port.txSource), txDue);
                EXPECT_TRUE(r.irq);
            } else {
                EXPECT_EQ(r.acia.status(), 0x02) << "master reset: nothing received, transmitter empty";
                EXPECT_FALSE(r.s.isArmed(np.port.txSource));
                EXPECT_FALSE(r.irq);
            }
        }
}

TEST(Acia6850, OverrunShowsAfterTheDataReadAndClearsOnStatusThenData) {
    // After three bytes with none read: D data read, S status read, M master reset, R hardware
    // reset. The keyboard's register overruns; the MIDI port keeps two bytes and drops the third.
    struct Row {
        const char* steps;
        bool overrunShown;   // status bit 5 at the end, on the keyboard's port
    };
    const Row rows[] = {{"", false},   {"D", true},   {"DD", true},  {"SD", true},
                        {"DSD", false}, {"DSDD", false}, {"MD", false}, {"RD", false}};
    for (const NamedPort& np : kPorts)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(np.name) + " steps '" + row.steps + "'");
            Rig r(np.port);
            r.acia.writeControl(0x96);
            r.receive({0x10, 0x11, 0x12});
            EXPECT_EQ(r.acia.status(), 0x83) << "no overrun before the data read";
            for (const char* c = row.steps; *c; ++c) {
                if (*c == 'D') r.acia.readData();
                if (*c == 'S') r.acia.readStatus();
                if (*c == 'M') r.acia.writeControl(0x03);
                if (*c == 'R') r.acia.reset();
            }
            EXPECT_EQ((r.acia.status() & 0x20) != 0, r.paced() && row.overrunShown);
        }
}
