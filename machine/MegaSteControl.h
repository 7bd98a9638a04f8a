#pragma once
// The Mega STE's own control registers: the SCU at $FF8E01-$FF8E0F (odd bytes, read/write; the
// two state registers read-only) and the cache and speed control at $FF8E21 (read/write byte:
// bit 0 cache on, bit 1 CPU at 16 MHz), with the 16 KB direct-mapped cache of 16-bit words.
#include "base/Types.h"

class Bus;
struct StateArchive;

class MegaSteControl {
public:
    static constexpr u32 kControl = 0xFF8E21;
    static constexpr u32 kScuFirst = 0xFF8E01;
    static constexpr u32 kScuLast = 0xFF8E0F;
    static constexpr u32 kCacheLines = 8192;
    // SCU registers in storage order; general purpose register 1 powers up as 1.
    enum ScuIndex : int {
        kSysMask,        // $FF8E01 system interrupt mask; writing it clears the system state
        kSysState,       // $FF8E03 system interrupt state (read-only)
        kSysInterrupter, // $FF8E05 bit 0 raises the software interrupt
        kVmeMask,        // $FF8E0D VME interrupt mask; writing it clears the VME state
        kVmeState,       // $FF8E0F VME interrupt state (read-only)
        kVmeInterrupter, // $FF8E07
        kGpr1,           // $FF8E09
        kGpr2,           // $FF8E0B
    };
    static constexpr u8 kScuInitial[8] = {0, 0, 0, 0, 0, 0, 1, 0};

    explicit MegaSteControl(Bus& bus) : bus_(bus) {}

    u8 msteCtl = 0;
    u8 msteCacheValid[kCacheLines] = {};
    u16 msteCacheTag[kCacheLines] = {};
    u16 msteCacheData[kCacheLines] = {};
    u8 scu[8] = {kScuInitial[0], kScuInitial[1], kScuInitial[2], kScuInitial[3],
                 kScuInitial[4], kScuInitial[5], kScuInitial[6], kScuInitial[7]};

    bool cacheEnabled() const { return msteCtl & 1; }

    // Power-on state: 8 MHz, cache off and empty, the SCU at its initial values. The CPU's own
    // speed is the caller's to set.
    void reset();

    u8 readControl() const { return msteCtl; }
    void writeControl(u8 v);
    u8 readScu(u32 a) const;
    void writeScu(u32 a, u8 v);

    void cacheFlush();
    bool cacheable(u32 a, int size, bool write, bool supervisor) const;
    bool cacheRead(u32 a, int size, u16& value, bool supervisor) const;
    bool cacheUpdate(u32 a, int size, u16 value, bool write, bool supervisor);

    // The control register and the cache, then (separately, later in the Bus block) the SCU.
    void serializeControl(StateArchive& ar);
    void serializeScu(StateArchive& ar);

private:
    Bus& bus_;
};
