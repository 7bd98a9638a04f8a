// The register accessors: CCR and SR, the stack pointers behind S and M, CACR and CAAR, the halt,
// and the address-register steps of (An)+ and -(An).
#include "cpu/Ruzar.h"

namespace ruzar {

// Converts the status register between separate flag fields and its packed word, and keeps A7 on
// the right stack. A7 is the live pointer while usp, isp and msp hold banked copies, so the S and
// M setters store A7 under the old bits before loading it under the new ones. setSR builds on them
// and keeps the CPU flags in step with T1.
u8 Ruzar::getCCR() const {
    const StatusRegister& f = reg.sr;
    return u8(f.x << 4 | f.n << 3 | f.z << 2 | f.v << 1 | f.c);
}

void Ruzar::setCCR(u8 val) {
    reg.sr.c = val & 1;
    reg.sr.v = (val >> 1) & 1;
    reg.sr.z = (val >> 2) & 1;
    reg.sr.n = (val >> 3) & 1;
    reg.sr.x = (val >> 4) & 1;
}

u16 Ruzar::getSR() const {
    const StatusRegister& f = reg.sr;
    return u16(f.t1 << 15 | f.t0 << 14 | f.s << 13 | f.m << 12 | f.mask << 8 | getCCR());
}

void Ruzar::setSR(u16 val) {
    reg.sr.mask = (val >> 8) & 7;
    // Both branches request an interrupt check because a lowered mask may admit a level it held
    // back: level 4 passes once the mask drops from 5 to 3.
    if (val & 0x8000) {
        flags |= CPU_TRACE | CPU_CHECK_IRQ;
    } else {
        flags &= ~CPU_TRACE;
        flags |= CPU_CHECK_IRQ;
    }
    setCCR(u8(val));
    reg.sr.t1 = (val >> 15) & 1;
    bool s = (val >> 13) & 1;
    if (s != bool(reg.sr.s)) setSupervisorMode(s);
    if (cpuModel >= M68EC020) {
        reg.sr.t0 = (val >> 14) & 1;
        bool m = (val >> 12) & 1;
        if (m != bool(reg.sr.m)) setMasterMode(m);
    }
}

namespace {
// M matters only with S set; user mode gets usp whatever M holds.
u32& stackSlot(Registers& r, bool s, bool m) { return !s ? r.usp : m ? r.msp : r.isp; }
} // namespace

void Ruzar::setSupervisorMode(bool s) {
    if (s == bool(reg.sr.s)) return;
    stackSlot(reg, reg.sr.s, reg.sr.m) = reg.a[7];
    reg.sr.s = s;
    reg.a[7] = stackSlot(reg, reg.sr.s, reg.sr.m);
}

void Ruzar::setMasterMode(bool m) {
    if (m == bool(reg.sr.m)) return;
    if (reg.sr.s) {
        stackSlot(reg, true, reg.sr.m) = reg.a[7];
        reg.sr.m = m;
        reg.a[7] = stackSlot(reg, true, reg.sr.m);
    } else {
        // M selects no stack in user mode, so A7 keeps its value.
        reg.usp = reg.a[7];
        reg.sr.m = m;
    }
}

void Ruzar::setSupervisorFlags(bool s, bool m) {
    // Both bits switch in one exchange: user to master stores A7 in usp and loads msp, without
    // passing through isp.
    stackSlot(reg, reg.sr.s, reg.sr.m) = reg.a[7];
    reg.sr.s = s;
    reg.sr.m = m;
    reg.a[7] = stackSlot(reg, reg.sr.s, reg.sr.m);
}

void Ruzar::setCACR(u32 val) {
    reg.cacr = val & cacrMask();
    didChangeCACR(val);
}

void Ruzar::setCAAR(u32 val) {
    reg.caar = val;
    didChangeCAAR(val);
}

void Ruzar::halt() {
    flags |= CPU_HALTED;
    reg.pc = reg.pc0;
    cpuDidHalt();
}

//
// Address register updates
//

using detail::anStep;

// At most one of the two calls acts, as each tests for its own mode.
void Ruzar::updateAn(Mode m, int size, int n) { updateAnPI(m, size, n); updateAnPD(m, size, n); }
void Ruzar::updateAnPI(Mode m, int size, int n) { if (m == MODE_PI) reg.a[n] += anStep(size, n); }
void Ruzar::updateAnPD(Mode m, int size, int n) { if (m == MODE_PD) reg.a[n] -= anStep(size, n); }
void Ruzar::undoAn(Mode m, int size, int n) { undoAnPI(m, size, n); undoAnPD(m, size, n); }
void Ruzar::undoAnPI(Mode m, int size, int n) { if (m == MODE_PI) reg.a[n] -= anStep(size, n); }
void Ruzar::undoAnPD(Mode m, int size, int n) { if (m == MODE_PD) reg.a[n] += anStep(size, n); }

} // namespace ruzar
