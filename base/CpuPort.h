#pragma once
// What a chip sees of the CPU: the registers and status a host-side service reads and sets, the
// bus error a register answers with, the wait states it charges, and where the instruction in
// progress stands. The Machine implements it over its Cpu68k (machine/ChipPorts.h).
#include "base/Types.h"

class CpuPort {
public:
    virtual ~CpuPort() = default;

    // Registers 0-7 are D0-D7, 8-15 are A0-A7 (A7 the active stack pointer).
    virtual u32 reg(int n) const = 0;
    virtual void setReg(int n, u32 value) = 0;
    virtual u16 sr() const = 0;
    virtual void setSr(u16 value) = 0;
    virtual u32 usp() const = 0;
    virtual void setUsp(u32 value) = 0;
    virtual u32 pc() const = 0;

    // True while the CPU runs its quantum, so an access comes from an instruction.
    virtual bool inRun() const = 0;
    // Raises the 68000 bus error for the access in progress; it does not return.
    virtual void triggerBusError(u32 address, bool write) = 0;
    // Wait states for the instruction in progress, or the next one.
    virtual void addBusWaitCycles(int n) = 0;
    // Bus cycles since the instruction in progress began.
    virtual i64 cyclesIntoInstr() const = 0;
};
