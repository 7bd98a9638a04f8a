#include "machine/Mfp.h"

#include <cstring>

void Mfp::reset() {
    gpdr = aer = ddr = 0;
    iera = ierb = ipra = iprb = isra = isrb = imra = imrb = vr = 0;
    std::memset(regs, 0, sizeof regs);
}

u8 Mfp::gpipInput() const {
    u8 v = 0;
    if (!busyLow) v |= 0x01;
    if (!dcdLow) v |= 0x02;
    if (!ctsLow) v |= 0x04;
    if (blitterBusy) v |= 0x08;
    if (!ikbdIrqLine && !midiIrqLine) v |= 0x10;
    if (!fdcIrqLine) v |= 0x20;
    if (!riLow) v |= 0x40;
    if ((colorMonitor != (xsintConnected && xsintLine)) && !buttonLow) v |= 0x80;
    return v;
}

u8 Mfp::read8(u32 a) {
    switch (a & 0x3F) {
    case 0x01: return u8((gpdr & ddr) | (gpipInput() & ~ddr));
    case 0x03: return aer;
    case 0x05: return ddr;
    case 0x07: return iera;
    case 0x09: return ierb;
    case 0x0B: return ipra;
    case 0x0D: return iprb;
    case 0x0F: return isra;
    case 0x11: return isrb;
    case 0x13: return imra;
    case 0x15: return imrb;
    case 0x17: return vr;
    default: return regs[a & 0x3F];
    }
}

void Mfp::write8(u32 a, u8 v) {
    switch (a & 0x3F) {
    case 0x01: gpdr = v; break;
    case 0x03: aer = v; break;
    case 0x05: ddr = v; break;
    case 0x07: iera = v; ipra &= v; break;
    case 0x09: ierb = v; iprb &= v; break;
    case 0x0B: ipra &= v; break;
    case 0x0D: iprb &= v; break;
    case 0x0F: isra &= v; break;
    case 0x11: isrb &= v; break;
    case 0x13: imra = v; break;
    case 0x15: imrb = v; break;
    case 0x17: vr = v; break;
    default: regs[a & 0x3F] = v; break;
    }
}
