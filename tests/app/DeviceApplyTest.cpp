// The cartridge-port network adapters switched on and off, alone, together and against a
// cartridge port that the host-folder drive's stub holds.
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"

namespace {

struct AdapterRig {
    App a;
    AdapterRig() { a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::Ste); }
    Machine& m() { return *a.machine; }
    bool ether() { return m().ne2000.enabled && m().bus.ne2000 == &m().ne2000; }
    bool usb() { return m().isp1160.enabled && m().bus.isp1160 == &m().isp1160; }
};

}  // namespace

TEST(DeviceApply, EtherNecAndNetUsbeeShareTheNe2000) {
    AdapterRig r;
    r.a.config.ethernec = true;
    r.a.etherApply(true);
    EXPECT_TRUE(r.ether());
    r.a.config.netusbee = true;
    r.a.netUsbeeApply(true);
    EXPECT_TRUE(r.ether() && r.usb());
    r.a.etherApply(false);   // the NE2000 belongs to the NetUSBee now
    EXPECT_TRUE(r.ether());
    r.a.etherApply(true);
    EXPECT_TRUE(r.a.config.ethernec);
    r.a.netUsbeeApply(false);   // the configured EtherNEC takes the port back
    EXPECT_TRUE(r.ether());
    EXPECT_FALSE(r.usb());
    EXPECT_EQ(r.m().bus.isp1160, nullptr);
    EXPECT_EQ(r.m().peripheralFlags() & 0x0A, 0x02);
    r.a.config.ethernec = false;
    r.a.etherApply(false);
    EXPECT_FALSE(r.m().ne2000.enabled);
    EXPECT_EQ(r.m().bus.ne2000, nullptr);
    EXPECT_TRUE(r.a.statusText.empty());
}

TEST(DeviceApply, AHostFolderOnTheCartridgePortRefusesTheAdapters) {
    AdapterRig r;
    const auto folder = std::filesystem::temp_directory_path() / ("varko-adapters-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.m().gemdosHd.setDirectory(folder.string()));
    testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(folder);
    r.a.config.ethernec = r.a.config.netusbee = true;
    r.a.etherApply(true);
    EXPECT_EQ(r.a.statusText, "EtherNEC needs the cartridge port free");
    EXPECT_EQ(r.a.statusFrames, statusPasses(r.a.statusText, 150));
    EXPECT_FALSE(r.a.config.ethernec);
    r.a.netUsbeeApply(true);
    EXPECT_EQ(r.a.statusText, "NetUSBee needs the cartridge port free");
    EXPECT_FALSE(r.a.config.netusbee);
    EXPECT_FALSE(r.m().ne2000.enabled || r.m().isp1160.enabled);
}

// A port-device id that names no device, or one made for the other port, leaves the port empty
// and is cleared from the settings, with a console line; a good id is plugged.
TEST(DeviceApply, BadPortDeviceIdsAreClearedAndUnplugged) {
    struct Case {
        const char* printer;
        const char* cartButton;
        PortDevices::Device onPrinter, onCart;
        bool printerKept, cartKept;
    };
    const Case cases[] = {
        {"nosuch", "", PortDevices::None, PortDevices::None, false, true},
        {PortDevices::id(PortDevices::Multiface), PortDevices::id(PortDevices::ProSound), PortDevices::None,
         PortDevices::None, false, false},
        {PortDevices::id(PortDevices::ProSound), PortDevices::id(PortDevices::Urc), PortDevices::ProSound,
         PortDevices::Urc, true, true},
    };
    for (const Case& c : cases) {
        AdapterRig r;
        r.m().ports.plug(PortDevices::Printer, PortDevices::ProSound);   // a device from before
        r.a.config.printer = c.printer, r.a.config.cartButton = c.cartButton;
        testing::internal::CaptureStderr();
        r.a.portDevicesApply();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.m().ports.at(PortDevices::Printer), c.onPrinter) << c.printer;
        EXPECT_EQ(r.m().ports.at(PortDevices::CartButton), c.onCart) << c.cartButton;
        EXPECT_EQ(r.a.config.printer == c.printer, c.printerKept) << c.printer;
        EXPECT_EQ(r.a.config.cartButton == c.cartButton, c.cartKept) << c.cartButton;
        EXPECT_EQ(r.m().psg.dacOn_, c.onPrinter == PortDevices::ProSound);
        EXPECT_EQ(log.find("setting cleared") != std::string::npos, !(c.printerKept && c.cartKept)) << log;
    }
}
