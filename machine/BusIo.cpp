// The I/O page: the slot table that forwards byte accesses to the chips, with their wait states,
// and the peripheral reset of the RESET instruction.
#include <array>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "machine/BusSlots.h"
#include "machine/Cpu68k.h"
#include "machine/Ikbd.h"
#include "machine/Mfp.h"
#include "machine/MidiAcia.h"
#include "machine/Rtc.h"
#include "net/Scc.h"
#include "sound/DmaSound.h"
#include "sound/YM2149.h"
#include "storage/Fdc.h"
#include "video/Shifter.h"

namespace {
using busio::kSlotCount;
using busio::kSlots;

// Tries each pair of rows once. Two inclusive ranges overlap when each starts no later than the
// other ends: 0-3 and 3-5 share byte 3, while 0-3 and 4-5 pass. kSlotOf counts on this, since
// where two rows overlapped, the later one would silently take the shared bytes.
constexpr bool slotsDisjoint() {
    for (int i = 0; i < kSlotCount; ++i)
        for (int j = i + 1; j < kSlotCount; ++j)
            if (kSlots[i].first <= kSlots[j].last && kSlots[j].first <= kSlots[i].last) return false;
    return true;
}
static_assert(slotsDisjoint(), "an I/O byte belongs to one slot at most");

// The slot of every byte of the I/O page, built at compile time: an access finds the one row
// whose range holds it with a single look.
constexpr u8 kNoSlot = 0xFF;
// Indexed by address minus kIoBase, so 0x8000 entries cover $FF8000-$FFFFFF. An entry is a row
// number in one byte and 0xFF means no row, so the table can have at most 255 rows. A row that
// reaches outside the page would index past the array, which stops the build during constant
// evaluation.
constexpr std::array<u8, 0x8000> kSlotOf = [] {
    std::array<u8, 0x8000> p{};
    p.fill(kNoSlot);
    for (int i = 0; i < kSlotCount; ++i)
        for (u32 a = kSlots[i].first; a <= kSlots[i].last; ++a) p[a - Bus::kIoBase] = u8(i);
    return p;
}();
}  // namespace

const Bus::MmioSlot* Bus::mmioTable(int& count) {
    count = kSlotCount;
    return kSlots;
}

int Bus::mmioTableSize() {
    int n = 0;
    mmioTable(n);
    return n;
}

// The run-time form of the check above, which can also name the culprits. It stops at the first
// bad pair in table order, and a row whose range runs backwards is reported as both names. Either
// pointer may be null, and neither target is written when the table passes.
bool Bus::mmioTableDisjoint(const char** first, const char** second) {
    int n = 0;
    const MmioSlot* t = mmioTable(n);
    for (int i = 0; i < n; ++i) {
        if (t[i].first > t[i].last) {
            if (first) *first = t[i].name;
            if (second) *second = t[i].name;
            return false;
        }
        for (int j = i + 1; j < n; ++j) {
            if (t[i].first <= t[j].last && t[j].first <= t[i].last) {
                if (first) *first = t[i].name;
                if (second) *second = t[j].name;
                return false;
            }
        }
    }
    return true;
}

// The range lookup knows nothing of the model or the fitted chips, so the row's claims test has
// the last word. Null therefore means either that no row covers the byte or that its owner does
// not answer now. The pointer is into the static table and stays valid.
const Bus::MmioSlot* Bus::mmioSlotFor(u32 a) const {
    a &= 0xFFFFFF;
    if (a < kIoBase) return nullptr;
    const u8 i = kSlotOf[a - kIoBase];
    if (i == kNoSlot) return nullptr;
    const MmioSlot& s = kSlots[i];
    return (this->*s.claims)(a) ? &s : nullptr;
}

u8 Bus::mmioRead8(u32 a) {
    a &= 0xFFFFFF;
    // The MFP's plain registers are polled often; no other read is known to leave the machine
    // as it was. They go straight to the MFP's slot.
    if ((a & ~0x3Fu) == 0xFFFA00 && Mfp::readIsPlain(a)) {
        // With no MFP attached this falls through to the lookup, where claimsMfp refuses and the
        // read ends as 0xFF.
        if (mfp) return rdMfp(a);
    } else if (cpu) {
        // This belongs to the outer test: a read that is not a plain MFP one is noted even if no
        // slot answers it.
        cpu->noteAccess();
    }
    if (const MmioSlot* s = mmioSlotFor(a)) return (this->*s->read)(a);
    return 0xFF;
}

// Every write is noted first, MFP registers included, and one that no slot claims is dropped
// without effect.
void Bus::mmioWrite8(u32 a, u8 v) {
    a &= 0xFFFFFF;
    if (cpu) cpu->noteAccess();
    if (const MmioSlot* s = mmioSlotFor(a)) (this->*s->write)(a, v);
}

u8 Bus::answeringModels() const {
    // The enum value serves as the bit number, so MachineType must keep the order of the kOn
    // constants: kOnMegaSte is 8, which needs the value 3. A Mega STE with its FPU enabled yields
    // 8 | 16 = 24.
    const u8 model = u8(1u << int(machineType));
    return machineType == MachineType::MegaSte && fpu.present ? u8(model | kOnFpu) : model;
}

// Every byte faults but those the rows name for this model.
void Bus::buildIoFault() const {
    // Starting with all bytes faulting lets the rows only open addresses, so their order does not
    // matter.
    ioFault.assign(0x8000, 1);
    const u8 on = answeringModels();
    for (const MmioSlot& s : kSlots) {
        if (!(s.models & on)) continue;
        // One common bit is enough: with 24 in `on`, a row marked odd-only for either the Mega STE
        // or its FPU opens just its odd bytes.
        const bool oddOnly = s.oddOn & on;
        for (u32 a = s.first; a <= s.last; ++a)
            if (!oddOnly || (a & 1)) ioFault[a - kIoBase] = 0;
    }
    // Callers compare these two fields to decide on a rebuild, so they are set once the table is
    // complete.
    ioFaultType = machineType;
    ioFaultBuilt = true;
}

// These tests stand guard for the handlers below, which use their chip pointers without a null
// check. A handler must therefore be reached through mmioSlotFor, or after an equal check as in
// mmioRead8.
bool Bus::claimsShifter(u32) const { return shifter != nullptr; }
bool Bus::claimsPsg(u32) const { return psg != nullptr; }
bool Bus::claimsFdc(u32) const { return fdc != nullptr; }
bool Bus::claimsDmaSnd(u32) const { return dmaSound && isSteClass(machineType); }
bool Bus::claimsBlitter(u32) const { return blitter && machineType != MachineType::St; }
bool Bus::claimsScc(u32) const { return machineType == MachineType::MegaSte && scc; }
bool Bus::claimsScu(u32) const { return machineType == MachineType::MegaSte; }
bool Bus::claimsMsteCtrl(u32 a) const { return a == 0xFF8E21 && machineType == MachineType::MegaSte; }
bool Bus::claimsStePads(u32) const { return isSteClass(machineType); }
bool Bus::claimsMfp(u32) const { return mfp != nullptr; }
bool Bus::claimsFpu(u32) const { return machineType == MachineType::MegaSte && fpu.present; }
bool Bus::claimsIkbd(u32) const { return ikbd != nullptr; }
bool Bus::claimsMidi(u32) const { return midiAcia != nullptr; }
// Even bytes are refused here rather than in the handler, so they read 0xFF through mmioRead8 and
// writes to them vanish.
bool Bus::claimsRtc(u32 a) const {
    return (a & 1) && rtc &&
           (machineType == MachineType::MegaSt || machineType == MachineType::MegaSte);
}
bool Bus::claimsMmu(u32 a) const { return a == 0xFF8001 && mmu.config; }

u8 Bus::rdShifter(u32 a) { return shifter->read8(a); }
void Bus::wrShifter(u32 a, u8 v) { shifter->write8(a, v); }

u8 Bus::rdFdc(u32 a) { return fdc->read8(a); }
void Bus::wrFdc(u32 a, u8 v) {
    fdc->write8(a, v);
    // The interrupt level is worked out after the write so that it reflects the chip's new state.
    if (cpu) cpu->updateIpl();
}

// A frame end met while the chip catches up moves XSINT, which the MFP may turn into an interrupt.
u8 Bus::rdDmaSnd(u32 a) {
    const u8 v = dmaSound->read8(a);
    if (cpu) cpu->updateIpl();
    return v;
}
void Bus::wrDmaSnd(u32 a, u8 v) {
    dmaSound->write8(a, v);
    if (cpu) cpu->updateIpl();
}

u8 Bus::rdBlitter(u32 a) { return blitter->read8(a); }
void Bus::wrBlitter(u32 a, u8 v) { blitter->write8(a, v); }

u8 Bus::rdScc(u32 a) {
    // The value is kept aside because the read itself may change the chip's interrupt state, and
    // the level has to be refreshed after it.
    const u8 v = scc->read8(a);
    if (cpu) cpu->updateIpl();
    return v;
}
void Bus::wrScc(u32 a, u8 v) {
    scc->write8(a, v);
    if (cpu) cpu->updateIpl();
}

namespace {
// Only the odd bytes up to $FFFA2F are MFP registers; the rest of the slot floats.
bool mfpRegister(u32 a) { return (a & 1) && (a & 0x3F) <= 0x30; }
}  // namespace

// Bytes that are no register leave before the wait states are added, so they cost the CPU nothing
// extra here: $FFFA01 goes on to the chip, while $FFFA31 fails the 0x30 bound and reads 0xFF.
u8 Bus::rdMfp(u32 a) {
    if (!mfpRegister(a)) return 0xFF;
    if (cpu) cpu->addMfpWaitCycles();
    const u8 v = mfp->read8(a);
    if (cpu) cpu->updateIpl();
    return v;
}
void Bus::wrMfp(u32 a, u8 v) {
    if (!mfpRegister(a)) return;
    if (cpu) cpu->addMfpWaitCycles();
    mfp->write8(a, v);
    if (cpu) cpu->updateIpl();
}

u8 Bus::rdFpu(u32 a) { return fpu.read8(a); }
void Bus::wrFpu(u32 a, u8 v) { fpu.write8(a, v); }

u8 Bus::rdIkbd(u32 a) {
    // The ACIA answers on even addresses only; odd ones return early, with no wait states and no
    // interrupt update.
    if (a & 1) return 0xFF;
    if (cpu) cpu->addAciaWaitCycles();
    const u8 v = ikbd->read8(a);
    if (cpu) cpu->updateIpl();
    return v;
}
void Bus::wrIkbd(u32 a, u8 v) {
    if (a & 1) return;
    if (cpu) cpu->addAciaWaitCycles();
    ikbd->write8(a, v);
    if (cpu) cpu->updateIpl();
}

u8 Bus::rdMidi(u32 a) {
    if (a & 1) return 0xFF;
    if (cpu) cpu->addAciaWaitCycles();
    const u8 v = midiAcia->read8(a);
    if (cpu) cpu->updateIpl();
    return v;
}
void Bus::wrMidi(u32 a, u8 v) {
    if (a & 1) return;
    if (cpu) cpu->addAciaWaitCycles();
    midiAcia->write8(a, v);
    if (cpu) cpu->updateIpl();
}

u8 Bus::rdScu(u32 a) { return mste.readScu(a); }
void Bus::wrScu(u32 a, u8 v) { mste.writeScu(a, v); }
u8 Bus::rdMsteCtl(u32) { return mste.readControl(); }
void Bus::wrMsteCtl(u32, u8 v) { mste.writeControl(v); }
u8 Bus::rdStePads(u32 a) { return pads.read(a, accessSize, cpu); }
void Bus::wrStePads(u32 a, u8 v) { pads.write(a, v, accessSize, cpu); }

u8 Bus::rdRtc(u32 a) { return rtc->read8(a); }
void Bus::wrRtc(u32 a, u8 v) { rtc->write8(a, v); }

u8 Bus::rdMmu(u32) { return *mmu.config; }
void Bus::wrMmu(u32, u8 v) {
    *mmu.config = v;
    if (cpu) cpu->refreshPlainBus();   // the RAM limit moves with it
}

u8 Bus::rdPsg(u32 a) {
    if (cpu) cpu->addPsgWaitCycles();
    return psg->readRegister(a);
}

void Bus::wrPsg(u32 a, u8 v) {
    if (cpu) cpu->addPsgWaitCycles();
    // The last argument tells a lone byte write from one byte of a word or long, which the address
    // and value alone cannot show.
    psg->writeRegister(a, v, accessSize == 1);
}

// Resets only the chips named here and skips those not attached; RAM, the Blitter, DMA sound and
// the clock are left alone.
void Bus::peripheralReset() {
    if (cpu) cpu->noteAccess();
    if (ikbd) ikbd->resetHw();
    if (shifter) {
        shifter->syncMode_ = 0;
        // Mode 2 is the monochrome high resolution, chosen only when an MFP is attached and
        // reports no colour monitor. Without an MFP the mode is 0.
        shifter->shiftMode_ = (mfp && !mfp->colorMonitor) ? 2 : 0;
    }
    if (psg) psg->resetRegisters();
    if (mfp) mfp->resetChip();
    if (fdc) fdc->reset(false);
}
