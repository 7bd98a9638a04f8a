/*
 * Works out which RAM offset a CPU address reaches when the configured bank sizes may differ from
 * the installed ones. The configuration byte gives each bank's address range, while the RAM size
 * gives the chips behind it. translate picks the bank by configured range, then folds the address
 * into the physical bank. rebuild caches the limit below which that folding changes nothing, along
 * with the byte, RAM size and model that fresh compares.
 */
#include "machine/Mmu.h"

#include <algorithm>

namespace {
constexpr u64 kK = 1024;

// Configured bank size of a two-bit code of $FF8001: 128 KB, 512 KB, 2 MB or no bank.
u64 configuredSize(unsigned code) {
    static constexpr u64 kSizes[4] = {128 * kK, 512 * kK, 2048 * kK, 0};
    return kSizes[code & 3];
}

// Physical banks as the RAM size installs them; bank 1 follows bank 0 in RAM.
struct Banks {
    u64 p0, p1;
};
// A size not listed becomes one bank holding all the RAM.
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

void Mmu::rebuild(u8 k, u64 r, MachineType type) const {
    cacheConfig = k;
    cacheRamSize = r;
    cacheType = type;
    ramLimit = 0;
    const u64 c0 = configuredSize(k >> 2);
    const u64 c1 = isSteClass(type) ? c0 : configuredSize(k);
    u64 limit = 0;
    // Bank 1 extends the limit only if both banks are configured at their installed size. With 1
    // MB, byte $05 gives $100000 and $04 gives $80000. A mismatched bank 0 leaves zero, so no
    // address counts as one-to-one.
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

i64 Mmu::translate(u32 addr, u64 ramBytes, MachineType type) const {
    const u64 a = addr & 0xFFFFFF;
    if (a >= 0x400000) return -1;
    const u8 k = configByte(ramBytes);
    const bool st = stFamily(type);
    const u64 c0 = configuredSize(k >> 2);
    const u64 c1 = st ? configuredSize(k) : c0;
    // This combination leaves a hole inside bank 1's configured range, so it must be tested before
    // the bank is chosen.
    if (st && c0 == 128 * kK && c1 == 2048 * kK && a >= 0x40000 && a < 0x80000) return -1;
    const Banks b = physicalBanks(ramBytes);
    u64 p, start, configured;
    if (a < c0) {
        p = b.p0, start = 0, configured = c0;
    } else if (a < c0 + c1) {
        // The range starts at bank 0's configured end, but the RAM starts at its physical end. On
        // an ST with 1 MB and byte $0A, address $200000 reaches offset $80000.
        p = b.p1, start = b.p0, configured = c1;
    } else {
        return -1;
    }
    if (p == 0) return -1;
    const u64 offset = st ? stOffset(a, configured, p) : (a & (p - 1));
    const u64 r = start + offset;
    return r < ramBytes ? i64(r) : -1;
}
