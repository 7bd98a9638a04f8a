#pragma once
// The MC68901 multi-function peripheral at $FFFA01-$FFFA3F and the GPIP lines other chips drive.
#include "machine/Types.h"

class Scheduler;
struct StateArchive;

class Mfp {
public:
    u8 gpdr = 0;   // $FFFA01 GPIP data (R/W)
    u8 aer = 0;    // $FFFA03 active edge (R/W)
    u8 ddr = 0;    // $FFFA05 data direction (R/W)
    u8 iera = 0, ierb = 0, ipra = 0, iprb = 0, isra = 0, isrb = 0, imra = 0, imrb = 0;
    u8 vr = 0;     // $FFFA17 vector register (R/W)
    u8 regs[64] = {};
    Scheduler* scheduler = nullptr;

    bool busyLow = false;
    bool dcdLow = false;
    bool ctsLow = true;
    bool blitterBusy = false;
    bool ikbdIrqLine = false;
    bool midiIrqLine = false;
    bool fdcIrqLine = false;
    bool riLow = false;
    bool colorMonitor = true;
    bool xsintConnected = false;
    bool xsintLine = false;
    bool buttonLow = false;

    void reset();
    void resetChip() { reset(); }
    u8 read8(u32 a);
    void write8(u32 a, u8 v);
    u8 gpipInput() const;
    void gpipUpdateInterrupt(u8, u8, u8, u8) {}
    bool irqPending() const { return false; }
    int iack() { return -1; }
    void hblank() {}
    void onTimerExpire(int) {}
    void onSerialRxEvent() {}
    void setXsintLine(bool level) { xsintLine = level; }
    void timerA_setLineInput(bool) {}
    void receiveByte(u8) {}
    void serialize(StateArchive&) {}
};
