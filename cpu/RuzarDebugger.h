// The core's debugger: breakpoints, watchpoints, catchpoints, software traps, the one-shot soft
// stop used for stepping, and a ring log of register snapshots.
#pragma once

#include "cpu/RuzarTypes.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ruzar {

class Ruzar;

struct Guard {
    u32 addr = 0;
    bool enabled = true;
    i32 ignoreCount = 0;

    // True when the guard lies in [addr, addr + size) and is enabled with no ignores left.
    bool eval(u32 addr, int size);
};

// A growable array of guards in insertion order, no two at the same address.
class Guards {
public:
    explicit Guards(Ruzar& cpu);
    virtual ~Guards();
    Guards(const Guards&) = delete;
    Guards& operator=(const Guards&) = delete;

    long elements() const { return count_; }
    Guard* guardNr(long nr) const;
    Guard* guardAt(u32 addr) const;
    std::optional<u32> guardAddr(long nr) const;

    void setAt(u32 addr, long ignore = 0);
    void remove(long nr);
    void removeAt(u32 addr);
    void replace(long nr, u32 addr);

    bool isEnabled(long nr) const;
    bool isDisabled(long nr) const;
    bool isEnabledAt(u32 addr) const;
    bool isDisabledAt(u32 addr) const;
    void setEnable(long nr, bool value);
    void setEnableAt(u32 addr, bool value);
    void setEnableAll(bool value);
    void ignore(long nr, long count);

    bool eval(u32 addr, int size = 1);

protected:
    virtual void setNeedsCheck(bool) {}
    Ruzar& cpu_;

private:
    i32 capacity_ = 1;
    std::unique_ptr<Guard[]> guards_;
    i32 count_ = 0;
};

class Breakpoints : public Guards {
public:
    using Guards::Guards;
protected:
    void setNeedsCheck(bool value) override;
};

class Watchpoints : public Guards {
public:
    using Guards::Guards;
protected:
    void setNeedsCheck(bool value) override;
};

class Catchpoints : public Guards {
public:
    using Guards::Guards;
protected:
    void setNeedsCheck(bool value) override;
};

struct SoftwareTrap {
    u16 replacement = 0;
};

// LINE-A words ($A000-$AFFF) that stand for another instruction.
class SoftwareTraps {
public:
    // Takes the lowest free LINE-A word; with all 4,096 taken it refuses with a console line,
    // changes nothing and returns 0.
    u16 create(u16 instruction);
    u16 create(u16 key, u16 instruction);
    u16 resolve(u16 key) const;
    void clear() { traps.clear(); }

    std::map<u16, SoftwareTrap> traps;
};

class Debugger {
public:
    static constexpr int kLogSize = 256;

    explicit Debugger(Ruzar& cpu);

    void reset();

    void stepInto();
    void stepOver();
    bool softstopMatches(u32 addr);
    bool breakpointMatches(u32 addr) { return breakpoints.eval(addr, 1); }
    bool watchpointMatches(u32 addr, int size) { return watchpoints.eval(addr, size); }
    bool catchpointMatches(u32 nr) { return catchpoints.eval(nr, 1); }

    void enableLogging();
    void disableLogging();
    void logInstruction();
    int loggedInstructions() const;
    u64 logCount() const { return logCnt_; }
    // Entries outside 0 .. loggedInstructions() - 1 are refused (empty result).
    std::optional<Registers> logEntryRel(int n) const;
    std::optional<Registers> logEntryAbs(int n) const;

    static std::string vectorName(u8 nr);

    void jump(u32 addr);

    Breakpoints breakpoints;
    Watchpoints watchpoints;
    Catchpoints catchpoints;
    SoftwareTraps swTraps;
    // Empty: none; -1: stop after the next instruction; otherwise the address to stop at.
    std::optional<i64> softStop;

private:
    Ruzar& cpu_;
    std::array<Registers, kLogSize> log_{};
    // 64 bits so the ring index stays valid however long logging runs.
    u64 logCnt_ = 0;
};

} // namespace ruzar
