// What the shell asks of the machine: the TOS image, the media in the drives and on the ports,
// the adapters it attaches and detaches, and the switches it sets while the machine runs.
#include "machine/Machine.h"

bool Machine::loadTos(const std::string& path) { return bus.loadTos(path); }

bool Machine::mountFloppy(int drive, const std::string& path) { return fdc.loadImage(path, drive); }

void Machine::ejectFloppy(int drive) { fdc.eject(drive); }

bool Machine::loadCartridge(const std::string& path) { return bus.loadCart(path); }

void Machine::ejectCartridge() { bus.ejectCart(); }

bool Machine::mountAcsi(int target, const std::string& path) { return fdc.acsi.mount(target, path); }

// A target that is not enabled names no image, so it is opened.
bool Machine::keepAcsi(int target, const std::string& path) {
    return fdc.acsi.mountedPath(target) == path || fdc.acsi.mount(target, path);
}

void Machine::unmountAcsi() { fdc.acsi.unmountAll(); }

void Machine::attachUltraSatan() {
    if (ultraSatanAttached_) return;
    fdc.acsi.attachUltraSatan(0, &ultraSatan);
    ultraSatanAttached_ = true;
}

// Its targets stay enabled only where they hold an image.
void Machine::detachUltraSatan() {
    if (!ultraSatanAttached_) return;
    fdc.acsi.detachUltraSatan();
    ultraSatanAttached_ = false;
}

void Machine::attachEtherNec(NetBackend* backend) {
    ne2000.backend = backend;
    ne2000.enabled = true;
    ne2000.reset();
    bus.ne2000 = &ne2000;
}

void Machine::detachEtherNec() {
    bus.ne2000 = nullptr;
    ne2000.enabled = false;
}

void Machine::attachNetUsbee(NetBackend* backend) {
    attachEtherNec(backend);
    isp1160.enabled = true;
    isp1160.reset();
    bus.isp1160 = &isp1160;
}

void Machine::detachNetUsbee() {
    isp1160.enabled = false;
    bus.isp1160 = nullptr;
    detachEtherNec();
}

void Machine::fitFpu(bool wanted) {
    bus.fpu.present = machineType_ == MachineType::MegaSte && wanted;
    bus.ioFaultBuilt = false;
}

void Machine::setJoysticks(u8 port0, u8 port1) {
    ikbd.joy0 = port0, ikbd.joy1 = port1;
    bus.pads.padA = port1, bus.pads.padB = port0;
}

void Machine::setPadStick(float x, float y) {
    bus.pads.padAxes[0] = x;
    bus.pads.padAxes[1] = y;
    bus.pads.padAnalogA = true;
}

// The frame being mixed starts from R15 as it stands, as the DAC's level does.
void Machine::syncPrinterDac() {
    connectPrinterDac_();
    psg.frameRegs_[15] = psg.regs_[15];
}

void Machine::connectPrinterDac_() {
    psg.dacOn_ = ports.at(PortDevices::Printer) == PortDevices::ProSound;
    startPrinterDac();
}

// A frame's log is replayed and emptied by the mix; room for a busy frame is made once.
void Machine::logSoundEvents() {
    psg.frameClock_ = [this] { return frameCycle(); };
    if (psg.events_.capacity() < 8192) psg.events_.reserve(8192);
    dmaSound.frameClock_ = [this] { return frameCycle(); };
    dmaSound.events_.reserve(256);
}
