#pragma once
// A Machine whose CPU halts at reset, so that every quantum runs exactly its length: the frame
// loop then sees a CPU that returns the cycle counts it was given.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Machine.h"

inline std::unique_ptr<Machine> haltedMachine(MachineType type, u64 ram = 512 * 1024) {
    auto m = std::make_unique<Machine>(ram, CpuCore::Ruzar, type);
    // Reset SSP $8000 and a reset PC in the bus-error region: the prefetch faults and the CPU halts.
    m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    return m;
}

// A machine reset into a ROM image; the Bus's load line stays off the test's output.
inline std::unique_ptr<Machine> romMachine(const char* path, MachineType type, u64 ram = 512 * 1024) {
    auto m = std::make_unique<Machine>(ram, CpuCore::Ruzar, type);
    testing::internal::CaptureStderr();
    const bool loaded = m->bus.loadTos(path);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    m->cpu.reset();
    return m;
}

// Big-endian words and longs of RAM as the 68000 sees them.
inline u16 ramWord(const Machine& m, u32 a) { return u16(m.bus.ram[a] << 8 | m.bus.ram[a + 1]); }
inline u32 ramLong(const Machine& m, u32 a) { return u32(ramWord(m, a)) << 16 | ramWord(m, a + 2); }

// Wraps a scheduler source so every firing is logged with its due time relative to the frame.
struct FireLog {
    std::vector<i64> at;
    void watch(Machine& m, Scheduler::Source s) {
        auto inner = m.scheduler.callbacks_[s];
        m.scheduler.callbacks_[s] = [this, &m, inner] {
            at.push_back(m.scheduler.eventTime_ - m.frameStart());
            if (inner) inner();
        };
    }
};
