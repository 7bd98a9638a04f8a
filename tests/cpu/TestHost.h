// The CPU tests' host: a ruzar core on a flat 16 MB RAM with zero wait states, which logs
// every bus access and every sync call, can refuse an access with a bus error and can move
// the IPL pin at a chosen cycle.
#pragma once

#include "cpu/Ruzar.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace varko::cputest {

using ruzar::i64;
using ruzar::u16;
using ruzar::u32;
using ruzar::u64;
using ruzar::u8;

// One bus transfer as the host saw it.
struct BusAccess {
    i64 clock;      // cycle clock when the callback ran (after the access's first 2 cycles)
    u32 addr;       // 24-bit address as the core passed it
    u16 data;       // the word, or the byte for byte accesses
    u8 fc;          // function code: S * 4 + space (1 data, 2 program)
    bool write;
    bool word;      // false for a byte access
    bool busError;  // refused: the callback threw ruzar::BusError

    bool operator==(const BusAccess&) const = default;
};

struct SyncCall {
    i64 clock;      // cycle clock before the call
    int cycles;
    bool operator==(const SyncCall&) const = default;
};

// Host that keeps the core's own sync: time advances inline, no sync log and no IPL
// schedule. Everything else of TestHost is here.
class TestHostBase : public ruzar::Ruzar {
public:
    static constexpr u32 kRamSize = 0x1000000;

    TestHostBase();

    // Memory, big-endian, addresses wrap at 24 bits; no bus cycles, no log.
    u8* ram() { return ram_.get(); }
    u8 peek8(u32 addr) const { return ram_[addr & 0xFFFFFF]; }
    u16 peek16(u32 addr) const { return u16(peek8(addr) << 8 | peek8(addr + 1)); }
    u32 peek32(u32 addr) const { return u32(peek16(addr)) << 16 | peek16(addr + 2); }
    void poke8(u32 addr, u8 v) { ram_[addr & 0xFFFFFF] = v; }
    void poke16(u32 addr, u16 v) { poke8(addr, u8(v >> 8)); poke8(addr + 1, u8(v)); }
    void poke32(u32 addr, u32 v) { poke16(addr, u16(v >> 16)); poke16(addr + 2, u16(v)); }
    void clearRam();

    void load(u32 addr, const void* bytes, std::size_t size);
    void loadWords(u32 addr, std::initializer_list<u16> words);
    // Loads a whole file at addr; false (with a "[cpu-test]" line) when it cannot be read.
    bool loadFile(u32 addr, const std::string& path);
    // Loads tests/fixtures/cpu/<name>.s as assembled at build time.
    bool loadFixture(const std::string& name, u32 addr = 0);
    static std::string fixturePath(const std::string& name);

    // Vector table: vector nr holds target; fillVectors points vector n at base + n * step.
    void setVector(int nr, u32 target) { poke32(u32(nr) * 4, target); }
    void fillVectors(u32 base, u32 step = 4);
    void setResetVectors(u32 ssp, u32 pc) { setVector(0, ssp); setVector(1, pc); }

    // Puts the CPU at an instruction boundary at pc without bus cycles: PC = PC0 = pc,
    // IRD and IRC loaded from memory, CPU flags word cleared.
    void startAt(u32 pc);
    // Supervisor mode with the given SR and stack pointer, without any stack switch side effects.
    void setSupervisorState(u16 sr, u32 ssp, u32 usp = 0);

    // Runs n steps of execute(); runUntil stops at the first instruction boundary with
    // PC0 == pc and returns the steps taken (maxSteps when pc was not reached).
    void run(int steps = 1);
    int runUntil(u32 pc, int maxSteps);

    // The n-th bus access from now (1 = the next one) throws ruzar::BusError; 0 disarms.
    void failAccess(u64 n) { failAt_ = n ? accesses_ + n : 0; }
    u64 accessCount() const { return accesses_; }

    // Written from the const bus callbacks, so mutable.
    mutable std::vector<BusAccess> busLog;
    std::vector<SyncCall> syncLog;
    bool logBus = true;
    bool logSyncs = true;
    void clearLogs() { busLog.clear(); syncLog.clear(); }

    u8 read8(u32 addr) const override;
    u16 read16(u32 addr) const override;
    void write8(u32 addr, u8 val) const override;
    void write16(u32 addr, u16 val) const override;
    // The disassembler's peek: no bus cycle, no log, never a bus error.
    u16 read16Dasm(u32 addr) const override { return peek16(addr); }

private:
    // Counts the access, logs it and throws the armed bus error.
    void access(u32 addr, u16 data, bool write, bool word) const;

    std::unique_ptr<u8[]> ram_;
    mutable u64 accesses_ = 0;
    mutable u64 failAt_ = 0;
};

// The usual test host: overrides sync, logs each call and applies scheduled IPL changes.
class TestHost : public TestHostBase {
public:
    // At the first sync that brings the clock to at or beyond `at`, setIPL(level).
    void scheduleIpl(i64 at, u8 level);

    void sync(int cycles) override;

private:
    struct IplChange { i64 at; u8 level; };
    std::vector<IplChange> iplChanges_;   // sorted by time
};

using DefaultSyncHost = TestHostBase;

}  // namespace varko::cputest
