// The device pages of the configuration window: the joysticks on the two ports (Input), the hard
// disks, the network adapters and the devices on the printer and cartridge ports.
#include <imgui.h>

#include <algorithm>

#include "machine/Machine.h"
#include "net/NetBackend.h"
#include "ui/ConfigPages.h"
#include "ui/MediaPages.h"

namespace varko::ui {

// Works out which pad or keyboard feeds each joystick port and draws the device pages from the
// current settings and machine state. The input page computes the effective ports once per frame,
// and a pick in a port's combo goes through choosePort, which writes through the settings'
// pointers and raises their changed flag. The disk, network and port pages change no hardware
// themselves: they leave requests in ConfigUi or pass a flag to its switchFlag. A null machine is
// drawn as nothing mounted, enabled or plugged.
std::vector<int> effectivePorts(const JoystickSettings& js) {
    std::vector<int> port(js.pads.size(), -1);
    bool taken[2] = {false, false};
    // Pinned pads are placed before any automatic one, so a pad pinned late in the list still
    // keeps its port from an automatic pad listed earlier.
    for (size_t i = 0; i < js.pads.size(); ++i)
        if (js.pads[i].role == 0 || js.pads[i].role == 1) port[i] = js.pads[i].role, taken[js.pads[i].role] = true;
    // Port 1 is offered whenever no pad is pinned to it. Port 0 also needs autoAssign, because an
    // automatic pad there displaces the mouse.
    bool offered0 = !taken[0] && js.autoAssign && *js.autoAssign, offered1 = !taken[1];
    for (size_t i = 0; i < js.pads.size(); ++i) {
        if (js.pads[i].role != -1) continue;
        // Port 1 is filled first. With three automatic pads and autoAssign on, the result is {1,
        // 0, -1}; with autoAssign off it is {1, -1, -1}.
        if (offered1) port[i] = 1, offered1 = false;
        else if (offered0) port[i] = 0, offered0 = false;
    }
    return port;
}

void choosePort(JoystickSettings& js, int port, PortChoice choice, int padIndex) {
    const bool keyboardHere = *js.kbdJoystick && *js.kbdJoyPort == port;
    // Pads pinned to this port are released before the new choice is written. In the other order,
    // choosing the pad that is already pinned here would erase the entry just made.
    for (const JoystickSettings::Pad& p : js.pads)
        if (p.role == port) js.roles->erase(p.guid);
    switch (choice) {
    case PortChoice::Mouse:
    case PortChoice::Auto:
        // Mouse and Auto differ on port 0 alone; on port 1 both just leave the port to the first
        // automatic pad.
        if (port == 0) *js.autoAssign = choice == PortChoice::Auto;
        // The keyboard joystick stays on and moves to the other port: from port 1 it goes to 1 - 1
        // = 0.
        if (keyboardHere) *js.kbdJoyPort = 1 - port;
        break;
    case PortChoice::Keyboard:
        *js.kbdJoystick = true;
        *js.kbdJoyPort = port;
        break;
    case PortChoice::Pad:
        (*js.roles)[js.pads[size_t(padIndex)].guid] = int8_t(port);
        if (keyboardHere) *js.kbdJoyPort = 1 - port;
        break;
    }
    *js.changed = true;
}

// The order of the tests matters: a running NetUSBee decides before the cartridge is looked at. A
// plugged cartridge gives PortTaken only while EtherNEC is off, so an enabled EtherNEC keeps the
// tick box that turns it off.
AdapterForm adapterForm(bool etherOn, bool usbeeOn, bool cartPlugged) {
    if (usbeeOn) return AdapterForm::NetUsbeeOn;
    if (cartPlugged && !etherOn) return AdapterForm::PortTaken;
    return AdapterForm::Both;
}

}  // namespace varko::ui

namespace varko::ui::pages {

using varko::appconfig::Config;

namespace {

// The limit counts bytes, and shorter strings pass unchanged.
std::string cut(std::string s) {
    if (s.size() > 159) s.resize(159);
    return s;
}

// Draws one port's combo and applies a pick at once. eff must come from the same js.pads, since
// both are read with the same index.
void portCombo(JoystickSettings& js, int port, const std::vector<int>& eff) {
    int explicitPad = -1, autoPad = -1;
    for (size_t i = 0; i < js.pads.size(); ++i) {
        // If several pads are pinned to this port, the last one in the list is shown.
        if (js.pads[i].role == port) explicitPad = int(i);
        if (js.pads[i].role == -1 && eff[i] == port) autoPad = int(i);
    }
    const bool keyboardHere = *js.kbdJoystick && *js.kbdJoyPort == port;
    const bool autoOn = *js.autoAssign;
    std::string preview;
    // The preview follows a precedence: a pinned pad, then the keyboard, then an automatic pad,
    // and the mouse on port 0 if autoAssign is off.
    if (keyboardHere && explicitPad < 0) preview = "Keyboard joystick (arrows + right Ctrl)";
    else if (explicitPad >= 0) preview = "Pad: " + js.pads[size_t(explicitPad)].name;
    else if (port == 1) preview = autoPad >= 0 ? "Auto: first pad (" + js.pads[size_t(autoPad)].name + ")" : "Auto: first pad (none detected)";
    else if (autoOn) preview = autoPad >= 0 ? "Auto: 2nd pad (" + js.pads[size_t(autoPad)].name + ")" : "Auto: 2nd pad (none yet)";
    else preview = "Mouse";
    const std::string label = labelBeside(port == 0 ? "Port 0 (mouse port)" : "Port 1 (joystick port)", 320.0f);
    if (!ImGui::BeginCombo(label.c_str(), cut(preview).c_str())) return;
    // Mouse and Auto can be highlighted only when neither a pinned pad nor the keyboard holds the
    // port, so one kind of entry is marked at a time.
    const bool free = explicitPad < 0 && !keyboardHere;
    if (port == 0) {
        if (ImGui::Selectable("Mouse", free && !autoOn)) choosePort(js, 0, PortChoice::Mouse);
        if (ImGui::Selectable("Auto: 2nd pad takes the mouse port", free && autoOn)) choosePort(js, 0, PortChoice::Auto);
    } else if (ImGui::Selectable("Auto: first free pad", free)) {
        choosePort(js, 1, PortChoice::Auto);
    }
    if (ImGui::Selectable("Keyboard joystick (arrows + right Ctrl)", keyboardHere && explicitPad < 0))
        choosePort(js, port, PortChoice::Keyboard);
    for (size_t i = 0; i < js.pads.size(); ++i) {
        // The id is added after the cut, so a long name cannot push it out. ImGui hides what
        // follows ## but uses it to tell two pads with the same name apart.
        const std::string item = cut("Pad: " + js.pads[i].name) + "##" + std::to_string(js.pads[i].id);
        if (ImGui::Selectable(item.c_str(), int(i) == explicitPad)) choosePort(js, port, PortChoice::Pad, int(i));
    }
    ImGui::EndCombo();
}

}  // namespace

void inputPage(ConfigWindowHost& host) {
    if (!host.joy) return;
    JoystickSettings& js = *host.joy;
    // Both combos and the list below share this one result, so a pick made in this frame does not
    // alter the assignment drawn in it.
    const std::vector<int> eff = effectivePorts(js);
    ImGui::TextDisabled("WHAT IS PLUGGED INTO THE TWO JOYSTICK PORTS");
    portCombo(js, 0, eff);
    portCombo(js, 1, eff);
    if (js.padOnPort0) ImGui::TextDisabled("  A joystick occupies port 0: the host mouse is unplugged from the ST.");
    ImGui::TextDisabled("  Two players: put a pad on port 0 (games disable the mouse themselves).");
    ImGui::Separator();
    if (wrappedCheckbox("Keyboard joystick emulation active", js.kbdJoystick)) *js.changed = true;
    noteAfter("(F11 - session only: it swallows the arrow keys)");
    ImGui::Separator();
    ImGui::TextDisabled("Analog stick dead zone");
    ImGui::SetNextItemWidth(std::min(kSliderWidth, ImGui::GetContentRegionAvail().x));
    ImGui::SliderFloat("##deadzone", js.deadzone, 0.0f, 0.95f, "%.2f");
    // The change is flagged when the edit ends, not on each frame of a drag. The clamp is needed
    // because ImGui lets a value typed into a slider go past its limits.
    if (ImGui::IsItemDeactivatedAfterEdit()) *js.deadzone = std::clamp(*js.deadzone, 0.0f, 0.95f), *js.changed = true;
    ImGui::Separator();
    ImGui::TextDisabled("USB pads detected (effective assignment):");
    for (size_t i = 0; i < js.pads.size(); ++i) {
        const int role = js.pads[i].role;
        const char* suffix = role < 0 ? " (auto)" : role == 2 ? " (off)" : " (pinned)";
        if (eff[i] >= 0) ImGui::BulletText("Port %d: %s%s", eff[i], js.pads[i].name.c_str(), suffix);
        else ImGui::BulletText("Unused: %s%s", js.pads[i].name.c_str(), suffix);
    }
    if (js.pads.empty()) ImGui::BulletText("(none)");
}

void hardDiskPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    const bool gemdosMounted = m && m->gemdosHd.mounted();
    const bool acsiEnabled = m && m->acsiMounted();
    // The row shows target 0's image; the UltraSatan's second slot has a row of its own.
    const int partitions = m ? m->acsiPartitions(0) : 0;
    const bool usatanOn = ui.cfg && ui.cfg->ultrasatan;
    // Stays at -1 unless the UltraSatan switch is used; 0 or 1 is then the state asked for.
    int usatan = -1;
    drawHardDiskPage(ui.hdDir, ui.gemdosDir, ui.gemdosPath, gemdosMounted, ui.acsiPath, acsiEnabled, partitions,
                     usatanOn, ui.sdPath, ui.pendingGemdos, ui.ejectGemdos, ui.pendingAcsi, ui.ejectAcsi,
                     usatan, ui.pendingSd, ui.ejectSd);
    if (usatan >= 0) ui.switchFlag(&Config::ultrasatan, usatan == 1);
}

void networkPage(ConfigUi& ui) {
    Machine* m = ui.machine;
    const bool etherOn = m && m->ne2000.enabled;
    const bool usbeeOn = m && m->isp1160.enabled;
    const bool cartPlugged = m && !m->cartridgePath().empty();
    ImGui::TextDisabled("Network extensions (Varko)");
    ImGui::TextWrapped("Hardware that really existed on the ST, emulated here: a Hayes modem on the serial port, and "
                       "NE2000-based cartridge-port adapters for the period TCP/IP stacks (STinG, MiNTnet).");
    ImGui::Separator();
    settingCheckbox(ui, "Hayes modem on RS-232 (AT commands \xE2\x86\x92 TCP bridge)", &Config::modem);
    bool v = false;
    constexpr const char* kUsbee = "NetUSBee (NE2000 + ISP1160 USB host on the cartridge port)";
    // The cases keep the two adapters from being offered as independent once NetUSBee is on, as it
    // contains the NE2000 that EtherNEC would add.
    switch (adapterForm(etherOn, usbeeOn, cartPlugged)) {
    case AdapterForm::NetUsbeeOn:
        ImGui::TextDisabled("EtherNEC (NE2000): included in the NetUSBee below");
        v = true;
        if (wrappedCheckbox(kUsbee, &v)) ui.switchFlag(&Config::netusbee, v);
        break;
    case AdapterForm::PortTaken: ImGui::TextDisabled("EtherNEC / NetUSBee: free the cartridge port to enable"); break;
    case AdapterForm::Both:
        v = etherOn;
        if (wrappedCheckbox("EtherNEC (NE2000 on the cartridge port)", &v)) ui.switchFlag(&Config::ethernec, v);
        // The EtherNEC box has just used v, so it is reset here; this case is reached only with
        // NetUSBee off.
        v = false;
        if (wrappedCheckbox(kUsbee, &v)) ui.switchFlag(&Config::netusbee, v);
        break;
    }
    ImGui::Separator();
    if (SlirpBackend::available()) {
        settingCheckbox(ui, "Real Internet for the NE2000 (user-mode NAT, libslirp)", &Config::slirp);
        ImGui::TextDisabled("ST 10.0.2.15, gateway 10.0.2.2, DNS 10.0.2.3 \xE2\x80\x94 needs an ST-side TCP/IP stack "
                            "(STinG ENEC.STX, MiNTnet)");
    } else {
        ImGui::TextDisabled("Real Internet (libslirp): not available in this build");
    }
}

void portDevicesPage(ConfigUi& ui) {
    static const char* const portNames[] = {"Printer", "Cartridge button"};
    ImGui::TextDisabled("ONE DEVICE PER PORT (they coexist, like real hardware)");
    Machine* m = ui.machine;
    for (int p = 0; p < PortDevices::kPorts; ++p) {
        const auto port = PortDevices::Port(p);
        const PortDevices::Device plugged = m ? m->ports.at(port) : PortDevices::None;
        if (ImGui::BeginCombo(labelBeside(portNames[p], 260.0f).c_str(), PortDevices::label(plugged))) {
            if (ImGui::Selectable("None", plugged == PortDevices::None)) ui.plugPort = p, ui.plugDevice = PortDevices::None;
            // Walks the enum by value, so the devices from ProSound to Urc must stay contiguous;
            // fits() then drops those that belong on another port.
            for (int d = PortDevices::ProSound; d <= PortDevices::Urc; ++d) {
                const auto device = PortDevices::Device(d);
                if (!PortDevices::fits(port, device)) continue;
                if (ImGui::Selectable(PortDevices::label(device), plugged == device)) ui.plugPort = p, ui.plugDevice = d;
            }
            ImGui::EndCombo();
        }
        if (port != PortDevices::CartButton) continue;
        ImGui::Spacing();
        // This tests what the machine has plugged, not the request made in the combo above, so a
        // button appears once the device is really in place. Both buttons raise the same request
        // flag.
        if (plugged == PortDevices::Multiface) {
            if (ImGui::Button("Press FREEZE button")) ui.pressButtonRequest = true;
            noteAfter("pulls GPIP7 (monitor) low until next VBL - load the ROM as a cartridge");
        } else if (plugged == PortDevices::Urc) {
            if (ImGui::Button("Press RIPPER button")) ui.pressButtonRequest = true;
            noteAfter("pulls RI (GPIP6) until next VBL - load the ROM as a cartridge");
        }
    }
}

}  // namespace varko::ui::pages
