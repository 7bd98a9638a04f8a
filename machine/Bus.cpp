#include "machine/Bus.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "machine/Blitter.h"
#include "machine/Cpu68k.h"
#include "net/Isp1160.h"
#include "net/Ne2000.h"

namespace {
constexpr u64 kK = 1024;

// Configured bank size of a two-bit code of $FF8001: 128 KB, 512 KB, 2 MB or no bank.
u64 configuredSize(unsigned code) {
    static constexpr u64 kSizes[4] = {128 * kK, 512 * kK, 2048 * kK, 0};
    return kSizes[code & 3];
}

// Physical banks as the RAM size installs them; bank 1 follows bank 0 in ram.
struct Banks {
    u64 p0, p1;
};
Banks physicalBanks(u64 ram) {
    switch (ram / kK) {
    case 128: return {128 * kK, 0};
    case 256: return {128 * kK, 128 * kK};
    case 512: return {512 * kK, 0};
    case 640: return {512 * kK, 128 * kK};
    case 1024: return {512 * kK, 512 * kK};
    case 2048: return {2048 * kK, 0};
    case 4096: return {2048 * kK, 2048 * kK};
    default: return {ram, 0};
    }
}

// ST row/column multiplexing: a configured bank size seen through the installed chips.
u64 stOffset(u64 a, u64 configured, u64 physical) {
    const int c = configured == 128 * kK ? 0 : configured == 512 * kK ? 1 : 2;
    const int p = physical == 128 * kK ? 0 : physical == 512 * kK ? 1 : 2;
    switch (c * 3 + p) {
    case 0: return a & 0x1FFFF;
    case 1: return (a & 0x3FF) | ((a * 2) & 0x7FC00);
    case 2: return (a & 0x7FF) | ((a * 4) & 0x1FF800);
    case 3: return (a & 0x1FF) | ((a / 2) & 0x1FE00);
    case 4: return a & 0x7FFFF;
    case 5: return (a & 0x7FF) | ((a * 2) & 0x1FF800);
    case 6: return (a & 0x1FF) | ((a / 4) & 0x1FE00);
    case 7: return (a & 0x3FF) | ((a / 2) & 0x7FC00);
    default: return a & 0x1FFFFF;
    }
}

bool stFamily(MachineType t) { return t == MachineType::St || t == MachineType::MegaSt; }
}  // namespace

Bus::Bus(u64 ramBytes) : ram(ramBytes, 0) {}

Bus::~Bus() = default;

u8 Bus::defaultMmuConfig(u64 ramBytes) {
    switch (ramBytes / kK) {
    case 256: return 0x00;
    case 512: return 0x04;
    case 1024: return 0x05;
    case 2048: return 0x08;
    case 4096: return 0x0A;
    default: return 0x04;
    }
}

void Bus::rebuildMmuCache(u8 k) const {
    mmuCacheConfig = k;
    mmuCacheRamSize = ram.size();
    mmuCacheType = machineType;
    ramLimit = 0;
    const u64 c0 = configuredSize(k >> 2);
    const u64 c1 = isSteClass(machineType) ? c0 : configuredSize(k);
    const u64 r = ram.size();
    u64 limit = 0;
    switch (r / kK) {
    case 128: limit = c0 == 128 * kK ? 0x20000 : 0; break;
    case 256: limit = c0 == 128 * kK ? (c1 == 128 * kK ? 0x40000 : 0x20000) : 0; break;
    case 512: limit = c0 == 512 * kK ? 0x80000 : 0; break;
    case 640: limit = c0 == 512 * kK ? (c1 == 128 * kK ? 0xA0000 : 0x80000) : 0; break;
    case 1024: limit = c0 == 512 * kK ? (c1 == 512 * kK ? 0x100000 : 0x80000) : 0; break;
    case 2048:
    case 4096:
        limit = c0 == 2048 * kK ? ((r == 4096 * kK && c1 == 2048 * kK) ? 0x400000 : 0x200000) : 0;
        break;
    default: break;
    }
    ramLimit = u32(std::min(limit, r));
}

i64 Bus::mmuTranslate(u32 addr) const {
    const u64 a = addr & 0xFFFFFF;
    if (a >= 0x400000) return -1;
    const u8 k = mmuConfig ? *mmuConfig : defaultMmuConfig(ram.size());
    const bool st = stFamily(machineType);
    const u64 c0 = configuredSize(k >> 2);
    const u64 c1 = st ? configuredSize(k) : c0;
    if (st && c0 == 128 * kK && c1 == 2048 * kK && a >= 0x40000 && a < 0x80000) return -1;
    const Banks b = physicalBanks(ram.size());
    u64 p, start, configured;
    if (a < c0) {
        p = b.p0, start = 0, configured = c0;
    } else if (a < c0 + c1) {
        p = b.p1, start = b.p0, configured = c1;
    } else {
        return -1;
    }
    if (p == 0) return -1;
    const u64 offset = st ? stOffset(a, configured, p) : (a & (p - 1));
    const u64 r = start + offset;
    return r < ram.size() ? i64(r) : -1;
}

u8 Bus::read8Slow(u32 a) {
    a &= 0xFFFFFF;
    if (resetOverlay && a < 8 && a < rom.size()) return rom[a];
    if (a >= 0x400000) {
        if (romWindow(a)) return inRomImage(a) ? rom[a - tosBase] : 0;
        if (cartSpace(a)) {
            u8 ispByte = 0xFF, neByte = 0xFF;
            const bool sideEffects = accessSize == 1 || !(a & 1);
            const bool isp = isp1160 && isp1160->cartRead(a, ispByte, sideEffects);
            const bool ne = ne2000 && ne2000->cartRead(a, neByte);
            if (isp) return ispByte;
            if (ne) return neByte;
            return a - kCartBase < cart.size() ? cart[a - kCartBase] : 0xFF;
        }
        if (a < kIoBase) return 0xFF;
        return mmioRead8(a);
    }
    const i64 t = mmuTranslate(a);
    return t >= 0 ? ram[size_t(t)] : openBus(a);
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
        if (b + 1 < ramLimit && !(resetOverlay && b < 8)) {
            words[w] = u16(ram[b] << 8 | ram[b + 1]);
        } else if (inRomImage(b) && inRomImage(b + 1)) {
            words[w] = u16(rom[b - tosBase] << 8 | rom[b + 1 - tosBase]);
        } else {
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
    if (a >= 0x400000) {
        if (a >= kIoBase) mmioWrite8(a, v);
        return;
    }
    const i64 t = mmuTranslate(a);
    if (t >= 0) ram[size_t(t)] = v;
}

void Bus::write16(u32 a, u16 v) {
    a &= 0xFFFFFF;
    const u8 saved = accessSize;
    accessSize = 2;
    if (a > 0xFF89FF && a + 1 <= 0xFF8A3F && blitter && machineType != MachineType::St) {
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
    if (a > 0xFF89FF && a + 3 <= 0xFF8A3F && blitter && machineType != MachineType::St) {
        blitter->write32(a, v);
    } else {
        write16(a, u16(v >> 16));
        write16(a + 2, u16(v));
    }
    accessSize = saved;
}

int Bus::peek8(u32 a) const {
    a &= 0xFFFFFF;
    if (a >= 0x400000) {
        if (romWindow(a)) return inRomImage(a) ? rom[a - tosBase] : 0;
        if (a - kCartBase < cart.size()) return cart[a - kCartBase];
        return -1;
    }
    const i64 t = mmuTranslate(a);
    return t >= 0 ? ram[size_t(t)] : -1;
}

u8* Bus::hostRamPtr(u32 a, u32 len) {
    if (a & 0xC00000) return nullptr;
    if (len == 0) len = 1;
    const u64 start = a & 0xFFFFFF;
    if (start + len > 0x400000) return nullptr;
    const i64 t0 = mmuTranslate(a);
    const i64 t1 = mmuTranslate(u32(start + len - 1));
    if (t0 < 0 || t1 < 0 || t1 - t0 != i64(len) - 1 || u64(t0) + len > ram.size()) return nullptr;
    return ram.data() + t0;
}

bool Bus::busFaultNSlow(u32 a, int n, bool write) const {
    const u32 i = a & 0xFFFFFF;
    if (write && (i < 8 || romWindow(i) || cartSpace(i))) return true;
    if (i < 0x800 || i > 0xFF7FFF) {
        if (cpu && !cpu->supervisor()) return true;
        if (i < 0x800) return false;
        if (!ioFaultBuilt || ioFaultType != machineType) buildIoFault();
        for (int k = 0; k < n; ++k) {
            const u32 b = (i + k) & 0xFFFFFF;
            const bool faults =
                !romWindow(b) && !cartSpace(b) && (b < kIoBase || ioFault[b - kIoBase]);
            if (!faults) return false;
        }
        return true;
    }
    if (i < 0x400000 || romWindow(i) || cartSpace(i)) return false;
    return true;
}

bool Bus::busFault(u32 a) const {
    const u32 i = a & 0xFFFFFF;
    if (!(i & 0xC00000)) return false;
    if (romWindow(i) || cartSpace(i)) return false;
    if (i < kIoBase) return true;
    if (!ioFaultBuilt || ioFaultType != machineType) buildIoFault();
    return ioFault[i - kIoBase] != 0;
}

namespace {
// An I/O range that answers on a model; `oddOnly` keeps only the odd bytes of it.
struct IoRange {
    u32 first, last;
    bool oddOnly;
};
constexpr IoRange kStIo[] = {
    {0xFF8001, 0xFF8001, false}, {0xFF8201, 0xFF8207, true},  {0xFF8209, 0xFF820B, false},
    {0xFF820D, 0xFF820F, true},  {0xFF8240, 0xFF827F, false}, {0xFF8604, 0xFF8607, false},
    {0xFF8609, 0xFF860F, true},  {0xFF8800, 0xFF88FF, false}, {0xFFFA01, 0xFFFA3F, true},
    {0xFFFC00, 0xFFFDFF, false},
};
constexpr IoRange kMegaStIo[] = {
    {0xFF8000, 0xFF800D, false}, {0xFF8200, 0xFF820D, false}, {0xFF8240, 0xFF827F, false},
    {0xFF8604, 0xFF860D, false}, {0xFF8800, 0xFF88FF, false}, {0xFF8A00, 0xFF8A3F, false},
    {0xFFFA01, 0xFFFA3F, true},  {0xFFFC00, 0xFFFDFF, false},
};
constexpr IoRange kSteIo[] = {
    {0xFF8000, 0xFF800F, false}, {0xFF8200, 0xFF820F, false}, {0xFF8240, 0xFF827F, false},
    {0xFF8604, 0xFF860F, false}, {0xFF8800, 0xFF893F, false}, {0xFF8A00, 0xFF8A3F, false},
    {0xFF9000, 0xFF9001, false}, {0xFF9200, 0xFF9203, false}, {0xFF9211, 0xFF9217, true},
    {0xFF9220, 0xFF9223, false}, {0xFFFA01, 0xFFFA3F, true},  {0xFFFC00, 0xFFFDFF, false},
};
constexpr IoRange kMegaSteExtraIo[] = {
    {0xFF8C80, 0xFF8C87, false}, {0xFF8E01, 0xFF8E0F, true}, {0xFF8E20, 0xFF8E23, false},
};
constexpr IoRange kFpuIo = {0xFFFA40, 0xFFFA5F, false};

template <size_t N>
void clearRanges(std::vector<u8>& map, const IoRange (&ranges)[N]) {
    for (const IoRange& r : ranges)
        for (u32 a = r.first; a <= r.last; ++a)
            if (!r.oddOnly || (a & 1)) map[a - Bus::kIoBase] = 0;
}
}  // namespace

void Bus::buildIoFault() const {
    ioFault.assign(0x8000, 1);
    switch (machineType) {
    case MachineType::St: clearRanges(ioFault, kStIo); break;
    case MachineType::MegaSt: clearRanges(ioFault, kMegaStIo); break;
    case MachineType::Ste: clearRanges(ioFault, kSteIo); break;
    case MachineType::MegaSte:
        clearRanges(ioFault, kSteIo);
        clearRanges(ioFault, kMegaSteExtraIo);
        if (fpu.present)
            for (u32 a = kFpuIo.first; a <= kFpuIo.last; ++a) ioFault[a - kIoBase] = 0;
        break;
    }
    ioFaultType = machineType;
    ioFaultBuilt = true;
}
