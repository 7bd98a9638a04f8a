// Memory as the DMA chips see it, and the bus cycles other masters take from the CPU.
#include "machine/Bus.h"
#include "machine/Cpu68k.h"
#include "base/Scheduler.h"

u8 Bus::dmaRead8(u32 address) {
    const u32 a = address & 0xFFFFFF;
    const Region r = region(a);
    if (r == Region::None || r == Region::Io) {
        if (r == Region::Io && (!ioFaultBuilt || ioFaultType != machineType)) buildIoFault();
        return 0;
    }
    return read8(a);
}

void Bus::dmaWrite8(u32 address, u8 v) {
    const u32 a = address & 0xFFFFFF;
    if ((a & 0xFFFFF8) == 0) return;
    switch (region(a)) {
    case Region::Ram:
    case Region::RamMapped: write8(a, v); return;
    case Region::Rom:
    case Region::Cart:
        if (writeWatch && a - watchBase <= 767) writeWatch(a, v);
        return;
    case Region::Io:
        if (!ioFaultBuilt || ioFaultType != machineType) buildIoFault();
        return;
    case Region::None: return;
    }
}

void Bus::stealBusCycles(Scheduler* scheduler, int n) {
    if (n <= 0 || !cpu) return;
    cpu->addBusWaitCycles(n);
    if (!scheduler || cpu->inRun()) return;
    // Outside the CPU's quantum the stolen cycles are the machine's time passing.
    scheduler->now_ += n;
    if (scheduler->nextDue_ != -1 && scheduler->now_ >= scheduler->nextDue_) scheduler->dispatchDue();
}
