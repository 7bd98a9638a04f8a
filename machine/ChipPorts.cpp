// The chips' ports: each call is the Bus's, the Cpu68k's or the Mfp's own.
#include "machine/ChipPorts.h"

#include <cstring>

#include "machine/Bus.h"
#include "machine/Cpu68k.h"
#include "machine/Mfp.h"

u8 BusMemoryPort::read8(u32 address) { return bus_.read8(address); }
u16 BusMemoryPort::read16(u32 address) { return bus_.read16(address); }

void BusMemoryPort::readWords(u32 address, u16* out, int n) {
    // Addresses are cut to the 68000's 24 bits first, so the plain-RAM test and the fallback loop
    // start from the same place.
    address &= 0xFFFFFF;
    // A run wholly in plain RAM is read straight from the host array, as each read16 would.
    if (const u8* p = n > 0 ? bus_.plainRamRun(address, 2 * u64(n)) : nullptr) {
        // Guest memory is big-endian whatever the host's order: bytes $12 $34 become $1234.
        for (int i = 0; i < n; ++i) out[i] = u16(p[2 * i] << 8 | p[2 * i + 1]);
        return;
    }
    // Each address is masked again, so a run that crosses the top wraps: after $FFFFFE comes
    // $000000. With n zero or negative, the RAM test is skipped and nothing is written to out.
    for (int i = 0; i < n; ++i) out[i] = bus_.read16((address + 2 * u32(i)) & 0xFFFFFF);
}
void BusMemoryPort::readBytes(u32 address, u8* out, int n) {
    address &= 0xFFFFFF;
    if (const u8* p = n > 0 ? bus_.plainRamRun(address, u64(n)) : nullptr) {
        std::memcpy(out, p, size_t(n));
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = bus_.read8((address + u32(i)) & 0xFFFFFF);
}
u32 BusMemoryPort::read32(u32 address) { return bus_.read32(address); }
void BusMemoryPort::write8(u32 address, u8 value) { bus_.write8(address, value); }
u8* BusMemoryPort::hostRamPtr(u32 address, u32 len) { return bus_.hostRamPtr(address, len); }
u64 BusMemoryPort::ramSize() const { return bus_.ram.size(); }

u8 BusMemoryPort::dmaRead8(u32 address) { return bus_.dmaRead8(address); }
void BusMemoryPort::dmaWrite8(u32 address, u8 value) { bus_.dmaWrite8(address, value); }

void BusMemoryPort::dmaRead(u32 address, u8* out, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = bus_.dmaRead8(address + i);
}

void BusMemoryPort::dmaWrite(u32 address, const u8* in, u32 n) {
    for (u32 i = 0; i < n; ++i) bus_.dmaWrite8(address + i, in[i]);
}

void BusMemoryPort::flushCpuCache() {
    // Only bit 0 of the Mega STE control byte decides here; with it clear the call does nothing.
    if (bus_.mste.msteCtl & 1) bus_.megaSteCacheFlush();
}

void BusMemoryPort::stealBusCycles(Scheduler* scheduler, int n) { bus_.stealBusCycles(scheduler, n); }

int BusMemoryPort::accessSize() const { return bus_.accessSize; }
MachineType BusMemoryPort::machineType() const { return bus_.machineType; }

u32 BusMemoryPort::tosBase() const { return bus_.tosBase; }
u16 BusMemoryPort::tosVersion() const { return bus_.tosVersion; }
u32 BusMemoryPort::romWindowSize() const { return bus_.romWindowSize(); }

// The stub's bytes are copied over whatever the cartridge held, while the drive is kept as a
// pointer and must outlive its attachment. The emptied path is what detachHostDrive later goes by.
void BusMemoryPort::attachHostDrive(GemdosHd* drive, const u8* stub, u32 size) {
    bus_.cart.assign(stub, stub + size);
    bus_.cartPath.clear();
    bus_.gemdos = drive;
}

void BusMemoryPort::detachHostDrive() {
    bus_.gemdos = nullptr;
    // A cartridge that has a path stays in place; one without, as the stub is, goes out with the
    // drive.
    if (bus_.cartPath.empty()) bus_.ejectCart();
}

u8* BusMemoryPort::cartBytes(u32 offset, u32 len) {
    // The sum is taken in 64 bits: offset $FFFFFFFF with len 2 would wrap to 1 in 32 bits and
    // pass. The pointer leads into the cartridge's own storage, so it must not be kept across an
    // attach or detach.
    return u64(offset) + len <= bus_.cart.size() ? bus_.cart.data() + offset : nullptr;
}

u32 CpuHostPort::reg(int n) const { return cpu_.reg(n); }
// Numbers 0 to 7 are data registers and 8 up are address registers, so 10 sets A2.
void CpuHostPort::setReg(int n, u32 value) { cpu_.setReg(n, value); }
u16 CpuHostPort::sr() const { return cpu_.sr(); }
void CpuHostPort::setSr(u16 value) { cpu_.setSr(value); }
u32 CpuHostPort::usp() const { return cpu_.usp(); }
void CpuHostPort::setUsp(u32 value) { cpu_.setUsp(value); }
u32 CpuHostPort::pc() const { return cpu_.pc(); }
bool CpuHostPort::inRun() const { return cpu_.inRun(); }
void CpuHostPort::triggerBusError(u32 address, bool write) { cpu_.triggerBusError(address, write); }
// The count is in bus cycles: at 16 MHz, 3 of them move the core clock by 6. Zero or less adds
// nothing.
void CpuHostPort::addBusWaitCycles(int n) { cpu_.addBusWaitCycles(n); }
i64 CpuHostPort::cyclesIntoInstr() const { return cpu_.cyclesIntoInstr(); }

i64 MfpSerialPort::now() const { return mfp_.liveTime(); }
void MfpSerialPort::receive(u8 byte) { mfp_.receiveByte(byte); }
size_t MfpSerialPort::receiveBacklog() const { return mfp_.hostRx_.size(); }
int MfpSerialPort::baud() const { return mfp_.baud; }
void MfpSerialPort::setCarrier(bool asserted) { mfp_.gpipSetLine(mfp_.dcdLow, asserted); }
