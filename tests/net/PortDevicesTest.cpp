// The port devices: tables, plugging, the freeze buttons on the MFP's GPIP lines, the snapshot.
#include <vector>

#include <gtest/gtest.h>

#include "machine/Mfp.h"
#include "base/StateArchive.h"
#include "net/PortDevices.h"

// Covers id lookup and plugging on a bare PortDevices, then wires one to an Mfp to see what a
// button press does to the GPIP inputs. A press moves a line and leaves a release pending, which
// onVbl() carries out, so the button tests read the line before and after each step. The last test
// writes the state as three bytes and loads a record holding an unknown device.
TEST(PortDevices, TablesAndPlugging) {
    EXPECT_STREQ(PortDevices::portId(PortDevices::CartButton), "cartbutton");
    EXPECT_STREQ(PortDevices::portId(PortDevices::Port(9)), "printer");
    // Starts true so that the failed lookup has to clear it; the capital C alone makes the id
    // unknown.
    bool found = true;
    EXPECT_EQ(PortDevices::portFromId("Cartbutton", &found), PortDevices::Printer);
    EXPECT_FALSE(found);
    EXPECT_EQ(PortDevices::portFromId("cartbutton", &found), PortDevices::CartButton);
    EXPECT_TRUE(found);
    EXPECT_EQ(PortDevices::portFromId(nullptr, nullptr), PortDevices::Printer);
    EXPECT_STREQ(PortDevices::label(PortDevices::Urc), "Ultimate Ripper (button)");
    EXPECT_STREQ(PortDevices::id(PortDevices::Device(7)), "none");
    EXPECT_STREQ(PortDevices::label(PortDevices::Device(7)), "None");
    EXPECT_EQ(PortDevices::fromId(nullptr), PortDevices::None);
    EXPECT_EQ(PortDevices::defaultPort(PortDevices::Multiface), PortDevices::CartButton);

    PortDevices p;
    EXPECT_FALSE(p.any());
    EXPECT_TRUE(p.plug(PortDevices::Printer, PortDevices::ProSound));
    // The refused plug must leave the port as it was, with ProSound still in it.
    EXPECT_FALSE(p.plug(PortDevices::Printer, PortDevices::Multiface));
    EXPECT_EQ(p.at(PortDevices::Printer), PortDevices::ProSound);
    // Plugging None succeeds, and any() stays true because the printer port is still occupied.
    EXPECT_TRUE(p.plug(PortDevices::CartButton, PortDevices::None));
    EXPECT_TRUE(p.any());
    p.unplugAll();
    EXPECT_FALSE(p.any());
}

namespace {
struct Rig {
    Mfp mfp;
    PortDevices p;
    Rig() {
        mfp.reset();
        // A press reaches the Mfp only through these two hooks, and gpip() then reads the result.
        p.buttonLine = mfp.lineHook(&Mfp::buttonLow);
        p.ringLine = mfp.lineHook(&Mfp::riLow);
    }
    u8 gpip() const { return mfp.gpipInput(); }
};
}  // namespace

TEST(PortDevices, MultifaceHoldsGpip7LowUntilTheNextVbl) {
    Rig r;
    r.mfp.ierb = 0;
    // The channel must be enabled for the edge to set its pending bit in ipra.
    r.mfp.iera = 0x80;   // channel 15: GPIP 7
    r.p.pressButton();
    EXPECT_FALSE(r.p.releasePending()) << "nothing on the cartridge port";
    r.p.plug(PortDevices::CartButton, PortDevices::Multiface);
    ASSERT_EQ(r.gpip() & 0x80, 0x80);
    r.p.pressButton();
    EXPECT_EQ(r.gpip() & 0x80, 0x00);
    EXPECT_EQ(r.mfp.ipra & 0x80, 0x80) << "the falling edge raised GPIP 7's interrupt";
    r.p.pressButton();
    EXPECT_EQ(r.gpip() & 0x80, 0x00);
    r.p.onVbl();
    EXPECT_EQ(r.gpip() & 0x80, 0x80);
    // With no release pending, a further vertical blank changes nothing.
    r.p.onVbl();
    EXPECT_EQ(r.gpip() & 0x80, 0x80);
}

TEST(PortDevices, UltimateRipperLetsGpip6RiseUntilTheNextVbl) {
    Rig r;
    r.p.plug(PortDevices::CartButton, PortDevices::Urc);
    ASSERT_TRUE(r.mfp.riLow);
    r.p.pressButton();
    EXPECT_EQ(r.gpip() & 0x40, 0x40);
    r.p.onVbl();
    EXPECT_EQ(r.gpip() & 0x40, 0x00);
    // A press while GPIP 6 is already high only takes it low at the vertical blank.
    r.mfp.riLow = false;
    r.p.pressButton();
    EXPECT_EQ(r.gpip() & 0x40, 0x40);
    r.p.onVbl();
    EXPECT_EQ(r.gpip() & 0x40, 0x00);
}

TEST(PortDevices, SnapshotRecord) {
    PortDevices p;
    p.plug(PortDevices::Printer, PortDevices::ProSound);
    std::vector<u8> saved;
    StateArchive w = StateArchive::writer(saved);
    p.serialize(w);
    // The bytes are the printer port's device, the cartridge port's device and the pending
    // release.
    EXPECT_EQ(saved, (std::vector<u8>{1, 0, 0}));
    // 200 names no device and loads as None, 3 is Urc, and 1 restores the pending release.
    saved = {200, 3, 1};
    PortDevices q;
    StateArchive r = StateArchive::reader(saved.data(), saved.size());
    q.serialize(r);
    EXPECT_EQ(q.at(PortDevices::Printer), PortDevices::None);
    EXPECT_EQ(q.at(PortDevices::CartButton), PortDevices::Urc);
    EXPECT_TRUE(q.releasePending());
}
