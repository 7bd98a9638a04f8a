#pragma once
// What a chip sees of the bus: memory as the CPU and as the DMA masters see it, the width of the
// CPU access in progress, the model, the bus cycles a DMA master takes from the CPU, and the ROM
// and cartridge facts the host-folder drive needs. The Machine implements it over its Bus
// (machine/ChipPorts.h) and hands it to the chips when it builds them, so no chip depends on
// the Bus itself.
#include "base/Types.h"

class GemdosHd;
class Scheduler;

class MemoryPort {
public:
    virtual ~MemoryPort() = default;

    // The CPU's view, without wait states: RAM, ROM, cartridge and the chip registers.
    virtual u8 read8(u32 address) = 0;
    virtual u16 read16(u32 address) = 0;
    // n words from address upwards (each address wrapped to 24 bits), as n read16 calls would.
    virtual void readWords(u32 address, u16* out, int n) = 0;
    // n bytes from address upwards (each address wrapped to 24 bits), as n read8 calls would.
    virtual void readBytes(u32 address, u8* out, int n) = 0;
    virtual u32 read32(u32 address) = 0;
    virtual void write8(u32 address, u8 value) = 0;
    // The host bytes behind len bytes of RAM at address, or null when any of them is not RAM.
    virtual u8* hostRamPtr(u32 address, u32 len) = 0;
    virtual u64 ramSize() const = 0;

    // The DMA masters' view: no chip registers, no faults, no wait states. The block forms move
    // n bytes from address upwards, byte for byte as the single-byte forms would.
    virtual u8 dmaRead8(u32 address) = 0;
    virtual void dmaWrite8(u32 address, u8 value) = 0;
    virtual void dmaRead(u32 address, u8* out, u32 n) = 0;
    virtual void dmaWrite(u32 address, const u8* in, u32 n) = 0;
    // Before anything but the CPU touches RAM: the Mega STE cache, when it is on, forgets what it
    // holds, since nothing else updates it.
    virtual void flushCpuCache() = 0;
    // Charges n bus cycles to the CPU; outside the CPU's quantum the scheduler's time moves on.
    virtual void stealBusCycles(Scheduler* scheduler, int n) = 0;

    // 1, 2 or 4 while a CPU access is in progress: word accesses reach the chips byte by byte.
    virtual int accessSize() const = 0;
    virtual MachineType machineType() const = 0;

    // TOS: where its image is mapped, its version word and the size of the ROM window there.
    virtual u32 tosBase() const = 0;
    virtual u16 tosVersion() const = 0;
    virtual u32 romWindowSize() const = 0;
    // The host-folder drive in cartridge space: its stub becomes the cartridge image (no file
    // behind it) and the CPU hands the stub's reserved opcodes to the drive; detaching ejects the
    // stub unless a cartridge file was loaded since, and ends the hand-off.
    virtual void attachHostDrive(GemdosHd* drive, const u8* stub, u32 size) = 0;
    virtual void detachHostDrive() = 0;
    // The cartridge image's bytes at offset, or null when the image is shorter.
    virtual u8* cartBytes(u32 offset, u32 len) = 0;
};
