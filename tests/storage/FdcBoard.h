#pragma once
// A floppy controller on its own with a scheduler, a bus for its DMA, a PSG for drive selection
// and an MFP for its interrupt line, wired as the Machine wires them. The storage tests' rig and
// the image fuzz targets both stand on it, so it keeps to the emulator's own headers.
#include "base/Scheduler.h"
#include "machine/Bus.h"
#include "machine/ChipPorts.h"
#include "machine/Mfp.h"
#include "sound/YM2149.h"
#include "storage/Fdc.h"

struct FdcBoard {
    Scheduler sched;
    Bus bus{512 * 1024};
    BusMemoryPort memory{bus};
    YM2149 psg;
    Mfp mfp;
    Fdc fdc;

    FdcBoard() {
        fdc.scheduler = &sched;
        fdc.memory = &memory;
        fdc.portA = [this] { return psg.regs_[14]; };
        fdc.irqLine = mfp.lineHook(&Mfp::fdcIrqLine);
        sched.callbacks_[Scheduler::Fdc] = [this] { fdc.onFdcEvent(); };
        sched.now_ = 1000;
        select(0, 0);
    }
    FdcBoard(const FdcBoard&) = delete;
    FdcBoard& operator=(const FdcBoard&) = delete;

    // Drive 0 or 1 (-1 none) and side, through PSG port A as the ST selects them.
    void select(int drive, int side) {
        u8 pa = 0xFF;
        if (drive == 0) pa &= u8(~2);
        if (drive == 1) pa &= u8(~4);
        if (side) pa &= u8(~1);
        psg.regs_[14] = pa;
        fdc.refreshDriveSide();
    }
};
