#pragma once
// The ST memory controller: the configuration register $FF8001 (read/write byte, bits 3-2 the
// bank 0 size, bits 1-0 the bank 1 size), the CPU address to RAM offset translation of each
// configuration, and the RAM limit below which addresses reach RAM one-to-one.
#include "base/Types.h"

class Mmu {
public:
    // $FF8001: the configuration byte lives in the Machine, which points this at it.
    u8* config = nullptr;
    // Below the limit CPU addresses map one-to-one onto RAM; the key it was computed for.
    mutable u32 ramLimit = 0;
    mutable u8 cacheConfig = 255;
    mutable u64 cacheRamSize = ~0ull;
    mutable MachineType cacheType = MachineType::Ste;

    // The configuration byte the memory controller starts with for a RAM size.
    static u8 defaultConfig(u64 ramBytes) {
        switch (ramBytes >> 10) {
        case 256: return 0x00;
        case 512: return 0x04;
        case 1024: return 0x05;
        case 2048: return 0x08;
        case 4096: return 0x0A;
        default: return 0x04;
        }
    }
    u8 configByte(u64 ramBytes) const { return config ? *config : defaultConfig(ramBytes); }

    // The limit is the one of the current configuration byte, RAM size and model.
    bool fresh(u64 ramBytes, MachineType type) const {
        return configByte(ramBytes) == cacheConfig && ramBytes == cacheRamSize && type == cacheType;
    }
    void refresh(u64 ramBytes, MachineType type) const {
        if (!fresh(ramBytes, type)) [[unlikely]] rebuild(configByte(ramBytes), ramBytes, type);
    }
    void rebuild(u8 config, u64 ramBytes, MachineType type) const;
    // RAM offset of a 24-bit address below $400000, or -1 when no RAM answers there.
    i64 translate(u32 a, u64 ramBytes, MachineType type) const;
};
