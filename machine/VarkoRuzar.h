#pragma once
// The machine's subclass of the CPU core: every bus access, cycle charge and interrupt
// acknowledge of the core lands here and reaches the chips through the Bus.
#include "cpu/Ruzar.h"
#include "machine/Cpu68k.h"

class VarkoRuzar : public ruzar::Ruzar {
public:
    ~VarkoRuzar() override = default;

    ruzar::u8 read8(ruzar::u32 addr) const override;
    ruzar::u16 read16(ruzar::u32 addr) const override;
    ruzar::u16 read16OnReset(ruzar::u32 addr) const override;
    ruzar::u16 read16Dasm(ruzar::u32 addr) const override;
    void write8(ruzar::u32 addr, ruzar::u8 value) const override;
    void write16(ruzar::u32 addr, ruzar::u16 value) const override;
    ruzar::u16 readIrqUserVector(ruzar::u8 level) const override;
    void cpuDidHalt() override;
    void didExecute(const char* name, ruzar::Instr instr, ruzar::Mode mode, int size,
                    ruzar::u16 opcode) override;
    void willExecute(ruzar::M68kException exc, ruzar::u16 vector) override;
    void didExecute(ruzar::M68kException exc, ruzar::u16 vector) override;
    void willInterrupt(ruzar::u8 level) override;
    int iackSyncBefore(ruzar::u8 level) override;
    int iackSyncAfter(ruzar::u8 level) override;
    void didReachWatchpoint(ruzar::u32 addr) override;

    // A second bus error in one instruction halts the CPU; the first raises the exception.
    void faultOrHalt(ruzar::u32 addr, bool write) const;
    [[noreturn]] void raiseBusError(ruzar::u32 addr, bool write) const;

    using ruzar::Ruzar::didExecute;
    using ruzar::Ruzar::willExecute;

private:
    // Everything the plain RAM and ROM accesses leave: fault tests, waits, cache, chips. One body
    // for both sizes and directions; a write returns the value it wrote.
    template <class T, bool Write>
    [[gnu::noinline]] T accessFull(ruzar::u32 addr, T value) const;
};

// The core charges its cycles inline unless the host overrides sync: only a machine with a pin
// or the IPL delay to watch on every charge is built with this one.
class WatchedVarkoRuzar final : public VarkoRuzar {
public:
    void sync(int cycles) override;
};


namespace cpuhost {
// The active host state; the core's const hooks reach the machine through it.
extern Cpu68k::State* g_cur;

// Start-up switches of the CPU host, read before main and never changed.
extern bool g_eclockOn;
extern int g_eclockPhase;
extern bool g_iackOn;
extern int g_iackVideo;
extern int g_iackMfp;
extern bool g_iackSync;
extern int g_iackLead;
extern bool g_iackAt;
extern bool g_iplDelay;
extern int g_iplDelayCyc;
extern bool g_iplFetch;
extern int g_iplFetch4;
extern int g_iplFetch2;
extern bool g_htraceOn;
extern u32 g_htPc;
extern int g_htSkip;
extern int g_htN;
extern bool g_ramSlot;
extern int g_ramSlotPhase;
extern long g_busDiagPage;
extern int g_raiseCommit;
extern int g_raiseWindow;
extern int g_pinArmMask;

// Interrupt-level plumbing shared by the hooks and Cpu68k.
void varkoUpdateIpl(bool commit);
bool raiseWindowDefers();
void syncPins(Cpu68k::State& st);
void syncIplDelay(Cpu68k::State& st);
}  // namespace cpuhost
