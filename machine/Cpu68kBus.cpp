// The core's bus callbacks: fault test, wait states, the access itself, and the bus-error path.
#include <cstdio>
#include <cstdlib>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "base/Scheduler.h"
#include "base/Switches.h"
#include "machine/VarkoRuzar.h"

using cpuhost::g_cur;

namespace {
bool faultTrace() {
    static const bool on = switches().text(Sw::FaultTrace) != nullptr;
    return on;
}

constexpr bool isRam(u32 a) { return (a & 0xC00000) == 0; }

// The Blitter wants to know when the CPU touches the bus around its start.
[[gnu::noinline]] void blitterNote(Cpu68k::State& st) {
    Bus& bus = *st.bus;
    if (!st.core || !bus.blitter) return;
    const i64 now = st.scheduler ? st.scheduler->liveTime() : st.owner->busClockNow();
    if (now >= bus.blitPreStartBegin && now < bus.blitPreStartEnd) bus.blitter->notePreStartCpuAccess();
    if (bus.blitCountCpuAccesses) bus.blitter->noteCpuBusAccess(now);
}

// 8 MHz: RAM accesses fall on the shared RAM slot grid of four cycles.
inline void ramSlot(Cpu68k::State& st, ruzar::Ruzar& core) {
    if (!cpuhost::g_ramSlot) return;
    const i64 h = (core.clock + cpuhost::g_ramSlotPhase - 2 + st.clockOffset) & 3;
    if (h) core.clock += 4 - h;
}

// 16 MHz: a RAM access waits for the next 8 MHz bus slot, then takes 4 core cycles.
inline void ramSlot16(Cpu68k::State& st, ruzar::Ruzar& core) {
    const i64 t = core.clock + st.clockOffset;
    core.clock += ((8 - (t & 7)) & 7) + 4;
}

[[gnu::noinline]] void busDiag(char kind, const ruzar::Ruzar& core, u32 a) {
    std::fprintf(stderr, "[BUS] %c pc=%06x a=%06x c=%lld m4=%d\n", kind, core.reg.pc0 & 0xFFFFFF, a,
                 (long long)core.clock, int(core.clock & 3));
}

// The fault rule of the low page, inline: the vectors and system variables are hot.
inline bool lowPageFaults(const Bus& bus, const ruzar::Ruzar& core, u32 a, bool write) {
    if (write && a < 8) return true;
    return bus.cpu && !core.reg.sr.s;
}

inline bool cacheOn(const Bus& bus, const Cpu68k::State& st) { return st.cpuMul == 2 && bus.mste.cacheEnabled(); }
inline bool superOf(const ruzar::Ruzar& core) { return core.reg.sr.s != 0; }
}  // namespace

void WatchedVarkoRuzar::sync(int cycles) {
    clock += cycles;
    Cpu68k::State& st = *g_cur;
    if (st.nextPinAt >= 0) [[unlikely]] cpuhost::syncPins(st);
    if (cpuhost::g_iplDelay) [[unlikely]] cpuhost::syncIplDelay(st);
}

// The common accesses at 8 MHz with no Blitter watching and no bus diagnostic: RAM below the RAM
// limit (the low page only in supervisor mode and outside the reset overlay, where it cannot
// fault), the ROM image and byte reads of I/O registers that answer. They need no fault test and
// take the same wait states, side effects and values as the full paths below, which everything
// else takes. The ROM and the I/O page lie above every RAM limit, so their reads need no look at
// the memory configuration.
namespace {
inline bool quietAccess(const Cpu68k::State& st, const Bus&) { return st.plainBus; }
inline bool plainLowPage(const Bus& bus, const ruzar::Ruzar& core, u32 a) {
    return a >= 0x800 || (core.reg.sr.s && !(bus.resetOverlay && a < 8));
}
// RAM one-to-one for n bytes from a; the limit compare comes first, it is the cheaper test.
inline bool plainRam(const Bus& bus, const ruzar::Ruzar& core, u32 a, u32 n) {
    return a + n <= bus.mmu.ramLimit && bus.ramLimitFresh() && plainLowPage(bus, core, a);
}
// A byte of the I/O page that a read cannot fault on: the privilege is there and the fault map
// says the byte answers. Nothing but the slot table answers there (no ROM byte, no ROM window).
inline bool plainIoRead(const Bus& bus, const ruzar::Ruzar& core, u32 a) {
    return (core.reg.sr.s || !bus.cpu) && bus.ioFaultBuilt && bus.ioFaultType == bus.machineType &&
           !bus.ioFault[a - Bus::kIoBase] && a - bus.tosBase >= bus.rom.size() && !bus.romWindow(a);
}
}  // namespace

ruzar::u8 VarkoRuzar::read8(ruzar::u32 addr) const {
    Cpu68k::State& st = *g_cur;
    Bus& bus = *st.bus;
    const u32 a = addr & 0xFFFFFF;
    if (quietAccess(st, bus)) [[likely]] {
        if (isRam(a)) {
            if (plainRam(bus, *this, a, 1)) [[likely]] {
                ramSlot(st, const_cast<VarkoRuzar&>(*this));
                const u8 v = bus.ram[a];
                bus.lastData = u16(v * 0x101);
                return v;
            }
        } else if (a >= Bus::kIoBase) {
            if (plainIoRead(bus, *this, a)) {
                const u8 v = bus.mmioRead8(a);
                bus.lastData = u16(v * 0x101);
                return v;
            }
        } else {
            const u32 r = a - bus.tosBase;
            if (bus.romWindow(a) && r < bus.rom.size()) [[likely]] {
                const u8 v = bus.rom[r];
                bus.lastData = u16(v * 0x101);
                return v;
            }
        }
    }
    return accessFull<u8, false>(addr, 0);
}

ruzar::u16 VarkoRuzar::read16(ruzar::u32 addr) const {
    Cpu68k::State& st = *g_cur;
    Bus& bus = *st.bus;
    const u32 a = addr & 0xFFFFFF;
    if (quietAccess(st, bus)) [[likely]] {
        if (isRam(a)) {
            if (plainRam(bus, *this, a, 2)) [[likely]] {
                ramSlot(st, const_cast<VarkoRuzar&>(*this));
                const u16 v = u16(bus.ram[a] << 8 | bus.ram[a + 1]);
                bus.lastData = v;
                return v;
            }
        } else {
            const u32 r = a - bus.tosBase;
            if (bus.romWindow(a) && r + 1 < bus.rom.size()) [[likely]] {
                const u16 v = u16(bus.rom[r] << 8 | bus.rom[r + 1]);
                bus.lastData = v;
                return v;
            }
        }
    }
    return accessFull<u16, false>(addr, 0);
}

void VarkoRuzar::write8(ruzar::u32 addr, ruzar::u8 value) const {
    Cpu68k::State& st = *g_cur;
    Bus& bus = *st.bus;
    const u32 a = addr & 0xFFFFFF;
    if (quietAccess(st, bus) && a >= 8 && plainRam(bus, *this, a, 1) && !bus.writeWatch) [[likely]] {
        bus.lastData = u16(value * 0x101);
        ramSlot(st, const_cast<VarkoRuzar&>(*this));
        bus.ram[a] = value;
        return;
    }
    accessFull<u8, true>(addr, value);
}

void VarkoRuzar::write16(ruzar::u32 addr, ruzar::u16 value) const {
    Cpu68k::State& st = *g_cur;
    Bus& bus = *st.bus;
    const u32 a = addr & 0xFFFFFF;
    if (quietAccess(st, bus) && a >= 8 && plainRam(bus, *this, a, 2) && !bus.writeWatch) [[likely]] {
        bus.lastData = value;
        ramSlot(st, const_cast<VarkoRuzar&>(*this));
        bus.ram[a] = u8(value >> 8);
        bus.ram[a + 1] = u8(value);
        return;
    }
    accessFull<u16, true>(addr, value);
}

namespace {
// What a sized access leaves on the data bus: a byte shows on both halves.
inline u16 busLanes(u8 v) { return u16(v * 0x101); }
inline u16 busLanes(u16 v) { return v; }
template <class T> T busRead(Bus& bus, u32 a) {
    if constexpr (sizeof(T) == 1) return bus.read8(a);
    else return bus.read16(a);
}
template <class T> void busWrite(Bus& bus, u32 a, T v) {
    // The Bus's byte path calls the write watch itself.
    if constexpr (sizeof(T) == 1) bus.write8(a, v);
    else bus.write16(a, v);
}
}  // namespace

template <class T, bool Write>
T VarkoRuzar::accessFull(ruzar::u32 addr, T value) const {
    constexpr int n = sizeof(T);
    Cpu68k::State& st = *g_cur;
    Bus& bus = *st.bus;
    auto& core = const_cast<VarkoRuzar&>(*this);
    const u32 a = addr & 0xFFFFFF;
    if (bus.blitPreStartEnd >= 0 || bus.blitCountCpuAccesses) [[unlikely]] blitterNote(st);
    if (a < 0x800) [[unlikely]] {
        if (lowPageFaults(bus, *this, a, Write)) faultOrHalt(addr, Write);
    } else if (a >= 0x400000 && (Write || !bus.romWindow(a)) && bus.busFaultNSlow(a, n, Write)) {
        faultOrHalt(addr, Write);
    }
    if constexpr (Write) {
        bus.lastData = busLanes(value);
        if (isRam(a)) {
            if (st.cpuMul == 1) ramSlot(st, core);
            else ramSlot16(st, core);
        }
        busWrite(bus, a, value);
        if (cacheOn(bus, st)) bus.megaSteCacheUpdate(a, n, value, true, superOf(*this));
        return value;
    } else {
        T v;
        if (st.cpuMul == 1) [[likely]] {
            if (isRam(a)) ramSlot(st, core);
            if (cpuhost::g_busDiagPage >= 0 && long((reg.pc0 & 0xFFFFFF) >> 8) == cpuhost::g_busDiagPage)
                [[unlikely]] busDiag(n == 1 ? 'r' : 'R', *this, a);
            v = busRead<T>(bus, a);
        } else {
            const bool cache = cacheOn(bus, st);
            if (isRam(a)) {
                u16 cached = 0;
                if (cache && bus.megaSteCacheRead(a, n, cached, superOf(*this))) {
                    bus.lastData = busLanes(T(cached));
                    return T(cached);
                }
                ramSlot16(st, core);
            }
            v = busRead<T>(bus, a);
            if (cache) {
                const bool s = superOf(*this);
                // A byte read from RAM fills the cache with its whole word.
                if (n == 1 && isRam(a)) {
                    if (bus.megaSteCacheable(a & 0xFFFFFE, 2, false, s))
                        bus.megaSteCacheUpdate(a & 0xFFFFFE, 2, bus.read16(a & 0xFFFFFE), false, s);
                } else {
                    bus.megaSteCacheUpdate(a, n, v, false, s);
                }
            }
        }
        bus.lastData = busLanes(v);
        return v;
    }
}

ruzar::u16 VarkoRuzar::read16OnReset(ruzar::u32 addr) const {
    Bus& bus = *g_cur->bus;
    const u16 v = bus.read16(addr & 0xFFFFFF);
    bus.lastData = v;
    return v;
}

ruzar::u16 VarkoRuzar::read16Dasm(ruzar::u32 addr) const {
    const Bus& bus = *g_cur->bus;
    const int hi = bus.peek8(addr), lo = bus.peek8(addr + 1);
    return u16((hi & 0xFF) << 8 | (lo & 0xFF));
}

void VarkoRuzar::faultOrHalt(ruzar::u32 addr, bool write) const {
    Cpu68k::State& st = *g_cur;
    if (st.inFault) throw ruzar::DoubleFault();
    if (st.bus->mste.cacheEnabled()) st.bus->megaSteCacheFlush();
    st.inFault = true;
    raiseBusError(addr, write);
}

void VarkoRuzar::raiseBusError(ruzar::u32 addr, bool write) const {
    Cpu68k::State& st = *g_cur;
    st.faultAddr = addr;
    st.faultWrite = write;
    st.faultPc = reg.pc0;
    st.faultValid = true;
    if (faultTrace())
        std::fprintf(stderr, "[cpu] bus error %s at address $%08X, PC=$%06X\n", write ? "writing" : "reading",
                     addr, reg.pc0 & 0xFFFFFF);
    ruzar::StackFrame f;
    const u16 fc = readFC();
    f.accessWord = u16((ird & 0xFFE0) | fc | (write ? 0 : 0x10));
    f.faultAddress = addr;
    f.ird = ird;
    f.sr = getSR();
    f.pc = reg.pc;
    f.functionCode = fc;
    f.specialStatus = fc;
    throw ruzar::BusError(f);
}

void VarkoRuzar::cpuDidHalt() {
    const Cpu68k::State& st = *g_cur;
    if (!st.refusal.empty()) {
        std::fprintf(stderr, "[cpu] CPU halted at PC=$%06X: %s The emulated machine is frozen until reset.\n",
                     reg.pc & 0xFFFFFF, st.refusal.c_str());
    } else if (st.resetting) {
        std::fprintf(stderr, "[cpu] 68000 halted: reset vector fetch failed (SSP/PC unreadable).\n");
    } else if (!st.faultValid) {
        std::fprintf(stderr,
                     "[cpu] 68000 halted: double bus/address error while taking exception vector %d "
                     "(SSP=$%08X).\n      The emulated machine is frozen until reset.\n",
                     st.excVector, reg.a[7]);
    } else {
        std::fprintf(stderr,
                     "[cpu] 68000 halted: double bus/address error while taking exception vector %d "
                     "(SSP=$%08X).\n      Last fault: %s at address $%08X, PC=$%06X.\n      The emulated "
                     "machine is frozen until reset.\n",
                     st.excVector, reg.a[7], st.faultWrite ? "writing" : "reading", st.faultAddr,
                     st.faultPc & 0xFFFFFF);
    }
}

void VarkoRuzar::willExecute(ruzar::M68kException exc, ruzar::u16 vector) {
    if (exc == ruzar::M68kException::BusError || exc == ruzar::M68kException::AddressError)
        g_cur->excVector = vector;
}

void VarkoRuzar::didExecute(ruzar::M68kException exc, ruzar::u16) {
    if (exc == ruzar::M68kException::BusError || exc == ruzar::M68kException::AddressError)
        g_cur->excVector = 0;
}

void VarkoRuzar::didExecute(const char*, ruzar::Instr instr, ruzar::Mode, int, ruzar::u16) {
    Cpu68k::State& st = *g_cur;
    if (instr != ruzar::RESET || !st.bus) return;
    st.vblLine = st.hblLine = false;
    st.bus->peripheralReset();
    cpuhost::varkoUpdateIpl(false);
}

void VarkoRuzar::didReachWatchpoint(ruzar::u32 addr) {
    Cpu68k::State& st = *g_cur;
    st.bpHitIsWatch = true;
    st.bpHitAddr = addr & 0xFFFFFF;
    st.stopRequested = true;
    st.bpHit = true;
}
