#pragma once
// The chips' ports over the machine's own parts: the memory port over the Bus, the CPU port
// over the Cpu68k and the serial port over the Mfp. The Machine owns one of each and hands them
// to the chips; a test rig builds them over its own parts the same way.
#include "base/CpuPort.h"
#include "base/MemoryPort.h"
#include "base/SerialPort.h"

class Bus;
class Cpu68k;
class Mfp;

class BusMemoryPort final : public MemoryPort {
public:
    explicit BusMemoryPort(Bus& bus) : bus_(bus) {}

    u8 read8(u32 address) override;
    u16 read16(u32 address) override;
    void readWords(u32 address, u16* out, int n) override;
    void readBytes(u32 address, u8* out, int n) override;
    u32 read32(u32 address) override;
    void write8(u32 address, u8 value) override;
    u8* hostRamPtr(u32 address, u32 len) override;
    u64 ramSize() const override;

    u8 dmaRead8(u32 address) override;
    void dmaWrite8(u32 address, u8 value) override;
    void dmaRead(u32 address, u8* out, u32 n) override;
    void dmaWrite(u32 address, const u8* in, u32 n) override;
    void flushCpuCache() override;
    void stealBusCycles(Scheduler* scheduler, int n) override;

    int accessSize() const override;
    MachineType machineType() const override;

    u32 tosBase() const override;
    u16 tosVersion() const override;
    u32 romWindowSize() const override;
    void attachHostDrive(GemdosHd* drive, const u8* stub, u32 size) override;
    void detachHostDrive() override;
    u8* cartBytes(u32 offset, u32 len) override;

private:
    Bus& bus_;
};

class CpuHostPort final : public CpuPort {
public:
    explicit CpuHostPort(Cpu68k& cpu) : cpu_(cpu) {}

    u32 reg(int n) const override;
    void setReg(int n, u32 value) override;
    u16 sr() const override;
    void setSr(u16 value) override;
    u32 usp() const override;
    void setUsp(u32 value) override;
    u32 pc() const override;
    bool inRun() const override;
    void triggerBusError(u32 address, bool write) override;
    void addBusWaitCycles(int n) override;
    i64 cyclesIntoInstr() const override;

private:
    Cpu68k& cpu_;
};

class MfpSerialPort final : public SerialPort {
public:
    explicit MfpSerialPort(Mfp& mfp) : mfp_(mfp) {}

    i64 now() const override;
    void receive(u8 byte) override;
    size_t receiveBacklog() const override;
    int baud() const override;
    void setCarrier(bool asserted) override;

private:
    Mfp& mfp_;
};
