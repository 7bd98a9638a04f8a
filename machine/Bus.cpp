/*
 * Sorts 24-bit addresses into regions and carries byte, word and long accesses to RAM, ROM,
 * cartridge devices and I/O registers. classify() decides the region from the RAM limit and the
 * ROM and cartridge windows, and buildMap() condenses its answers into a page table. Wide accesses
 * are put together from smaller ones, high byte first, except writes the Blitter takes whole.
 * Meanwhile accessSize tells the byte handlers how wide the access is, so each wide access saves
 * and restores it. Reads and writes here raise no bus fault: a caller asks the fault functions
 * first, as the Blitter does.
 */
#include "machine/Bus.h"

#include <cstdio>
#include <memory>

#include "machine/Blitter.h"
#include "machine/BusSlots.h"
#include "machine/Cpu68k.h"
#include "net/Isp1160.h"
#include "net/Ne2000.h"

Bus::Bus(u64 ramBytes) : ram(ramBytes, 0) {}

Bus::~Bus() = default;

void Bus::setBlitPreStart(i64 begin, i64 end) {
    blitPreStartBegin = begin;
    blitPreStartEnd = end;
    // The CPU has to hear of each change to the Blitter's window or access counting, so both go
    // through these setters.
    if (cpu) cpu->refreshPlainBus();
}

void Bus::setBlitCountCpuAccesses(bool on) {
    blitCountCpuAccesses = on;
    if (cpu) cpu->refreshPlainBus();
}

Bus::Region Bus::classify(u32 a) const {
    a &= 0xFFFFFF;
    // Below 4 MB only addresses under ramLimit are plain Ram; with a limit of 0x100000, 0x0FFFFF
    // is Ram and 0x100000 is RamMapped, which may have no memory behind it.
    if (a < 0x400000) return a < mmu.ramLimit ? Region::Ram : Region::RamMapped;
    if (romWindow(a)) return Region::Rom;
    if (cartSpace(a)) return Region::Cart;
    return a < kIoBase ? Region::None : Region::Io;
}

// Every region is an interval of at least one page, so a page whose two ends agree is uniform.
void Bus::buildMap() const {
    // The limits the table was built from are kept with it, since a change of either makes its
    // entries stale.
    map_.ramLimit = mmu.ramLimit;
    map_.tosBase = tosBase;
    for (u32 p = 0; p < kPages; ++p) {
        const u32 first = p << kPageShift, last = first + (1u << kPageShift) - 1;
        const Region r = classify(first);
        map_.page[p] = classify(last) == r ? u8(r) : Map::kMixed;
    }
}

u8 Bus::read8Slow(u32 a) {
    a &= 0xFFFFFF;
    // With the overlay on, the 68000 fetches its initial stack pointer and program counter from
    // the start of the ROM.
    if (resetOverlay && a < 8 && a < rom.size()) return rom[a];
    switch (region(a)) {
    case Region::Ram:
    case Region::RamMapped: {
        const i64 t = mmuTranslate(a);
        // A negative translation means no RAM answers there: reads give the open bus value, writes
        // are dropped.
        return t >= 0 ? ram[size_t(t)] : openBus(a);
    }
    case Region::Rom: return inRomImage(a) ? rom[a - tosBase] : 0;
    case Region::Cart: {
        if (cpu) cpu->noteAccess();
        u8 ispByte = 0xFF, neByte = 0xFF;
        // A word arrives as two byte reads; only the even one may act on the device, so the
        // register is read once per word.
        const bool sideEffects = accessSize == 1 || !(a & 1);
        const bool isp = isp1160 && isp1160->cartRead(a, ispByte, sideEffects);
        const bool ne = ne2000 && ne2000->cartRead(a, neByte);
        if (isp) return ispByte;
        if (ne) return neByte;
        return a - kCartBase < cart.size() ? cart[a - kCartBase] : 0xFF;
    }
    case Region::None: return 0xFF;
    case Region::Io: return mmioRead8(a);
    }
    return 0xFF;
}

u16 Bus::read16Slow(u32 a) {
    a &= 0xFFFFFF;
    const u8 saved = accessSize;
    accessSize = 2;
    refreshRamLimit();
    const u8 hi = wideByte(a);
    const u8 lo = wideByte((a + 1) & 0xFFFFFF);
    accessSize = saved;
    return u16(hi << 8 | lo);
}

u32 Bus::read32(u32 a) {
    a &= 0xFFFFFF;
    const u8 saved = accessSize;
    accessSize = 4;
    refreshRamLimit();
    u16 words[2];
    for (int w = 0; w < 2; ++w) {
        const u32 b = (a + 2 * w) & 0xFFFFFF;
        // Each word picks its own path, so a long across the RAM limit can read its first word
        // directly and its second byte by byte.
        if (b + 1 < mmu.ramLimit && !(resetOverlay && b < 8)) {
            words[w] = u16(ram[b] << 8 | ram[b + 1]);
        } else if (inRomImage(b) && inRomImage(b + 1)) {
            words[w] = u16(rom[b - tosBase] << 8 | rom[b + 1 - tosBase]);
        } else {
            // Devices see a long as two word accesses, as on the 68000's 16-bit bus.
            accessSize = 2;
            const u8 hi = wideByte(b);
            const u8 lo = wideByte((b + 1) & 0xFFFFFF);
            accessSize = 4;
            words[w] = u16(hi << 8 | lo);
        }
    }
    accessSize = saved;
    return u32(words[0]) << 16 | words[1];
}

void Bus::write8Slow(u32 a, u8 v) {
    a &= 0xFFFFFF;
    switch (region(a)) {
    case Region::Ram:
    case Region::RamMapped:
        if (const i64 t = mmuTranslate(a); t >= 0) ram[size_t(t)] = v;
        return;
    case Region::Io: mmioWrite8(a, v); return;
    default: return;
    }
}

namespace {
using busio::kBlitterSlot;
}  // namespace

// A word or long wholly inside the Blitter's registers, on a model that has one, goes to it whole.
bool Bus::blitterTakes(u32 a, u32 n) const {
    // A long starting at last - 1 does not fit and is split into words, the first of which can
    // still go whole.
    return a >= kBlitterSlot.first && a + n - 1 <= kBlitterSlot.last && blitter &&
           (kBlitterSlot.models & (1u << int(machineType)));
}

void Bus::write16(u32 a, u16 v) {
    a &= 0xFFFFFF;
    const u8 saved = accessSize;
    accessSize = 2;
    // Split into bytes, a write to a word register such as the X count would be lost, because
    // Blitter::write8 ignores offsets outside kHop to kSkew.
    if (blitterTakes(a, 2)) {
        if (cpu) cpu->noteAccess();
        blitter->write16(a, v);
    } else {
        write8(a, u8(v >> 8));
        write8(a + 1, u8(v));
    }
    accessSize = saved;
}

void Bus::write32(u32 a, u32 v) {
    a &= 0xFFFFFF;
    const u8 saved = accessSize;
    accessSize = 4;
    if (blitterTakes(a, 4)) {
        if (cpu) cpu->noteAccess();
        blitter->write32(a, v);
    } else {
        write16(a, u16(v >> 16));
        write16(a + 2, u16(v));
    }
    accessSize = saved;
}

// Reads without side effects: no device is called and no access noted. The result is -1 where
// there is no stored byte to show, I/O registers included.
int Bus::peek8(u32 a) const {
    a &= 0xFFFFFF;
    switch (region(a)) {
    case Region::Ram:
    case Region::RamMapped: {
        const i64 t = mmuTranslate(a);
        return t >= 0 ? ram[size_t(t)] : -1;
    }
    case Region::Rom: return inRomImage(a) ? rom[a - tosBase] : 0;
    default: return a - kCartBase < cart.size() ? cart[a - kCartBase] : -1;
    }
}

u8* Bus::hostRamPtr(u32 a, u32 len) {
    if (a & 0xC00000) return nullptr;
    if (len == 0) len = 1;
    const u64 start = a & 0xFFFFFF;
    if (start + len > 0x400000) return nullptr;
    const i64 t0 = mmuTranslate(a);
    const i64 t1 = mmuTranslate(u32(start + len - 1));
    // Both ends must translate with the same offset: for 16 bytes t1 - t0 has to be 15, otherwise
    // the caller gets no pointer.
    if (t0 < 0 || t1 < 0 || t1 - t0 != i64(len) - 1 || u64(t0) + len > ram.size()) return nullptr;
    return ram.data() + t0;
}

bool Bus::busFaultNSlow(u32 a, int n, bool write) const {
    const u32 i = a & 0xFFFFFF;
    const Region r = region(i);
    if (write && (i < 8 || r == Region::Rom || r == Region::Cart)) return true;
    if (i < 0x800 || i > 0xFF7FFF) {
        // The lowest 2 KB and the top 32 KB are for supervisor mode only; without a CPU attached
        // this test is skipped.
        if (cpu && !cpu->supervisor()) return true;
        if (i < 0x800) return false;
        if (!ioFaultBuilt || ioFaultType != machineType) buildIoFault();
        for (int k = 0; k < n; ++k) {
            const u32 b = (i + k) & 0xFFFFFF;
            const Region rb = k == 0 ? r : region(b);
            const bool faults = rb != Region::Rom && rb != Region::Cart &&
                                (rb != Region::Io || ioFault[b - kIoBase]);
            // One byte that answers is enough: a word faults only if both its bytes do.
            if (!faults) return false;
        }
        return true;
    }
    return r == Region::None;
}

// Ignores privilege and direction, so a ROM address never faults here, while busFaultNSlow()
// refuses a write to it.
bool Bus::busFault(u32 a) const {
    const u32 i = a & 0xFFFFFF;
    switch (region(i)) {
    case Region::Ram:
    case Region::RamMapped:
    case Region::Rom:
    case Region::Cart: return false;
    case Region::None: return true;
    case Region::Io: break;
    }
    // The fault table depends on the machine model and is rebuilt on the first I/O query after a
    // change.
    if (!ioFaultBuilt || ioFaultType != machineType) buildIoFault();
    return ioFault[i - kIoBase] != 0;
}
