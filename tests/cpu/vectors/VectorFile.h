// Reader of the single-instruction 68000 test vector files (NAME.json.bin).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varko::cpuvectors {

struct MemWord {
    std::uint32_t addr;
    std::uint16_t value;
};

// One bus cycle as the vector records it; kind 0 is idle time, 1 write, 2 read,
// 3 read-modify-write, 4 / 5 a read / write that raised an address error.
struct BusCycle {
    std::uint8_t kind;
    std::uint32_t cycles;
    std::uint32_t fc;
    std::uint32_t addr;
    std::uint32_t data;
    bool uds;
    bool lds;
};

enum BusKind : std::uint8_t {
    kIdle = 0, kWrite = 1, kRead = 2, kTas = 3, kReadAddressError = 4, kWriteAddressError = 5
};

// Programmer-visible state before or after the instruction; pc is the address of the next
// prefetch (the opcode's own address + 4).
struct CpuState {
    std::uint32_t d[8];
    std::uint32_t a[7];
    std::uint32_t usp;
    std::uint32_t ssp;
    std::uint32_t sr;
    std::uint32_t pc;
    std::uint32_t ird;
    std::uint32_t irc;
    std::uint32_t memFirst;
    std::uint32_t memCount;
};

struct Vector {
    std::string_view name;   // points into the file's bytes
    CpuState initial;
    CpuState final;
    std::uint32_t cycles;
    std::uint32_t busFirst;
    std::uint32_t busCount;
};

class VectorFile {
public:
    // Reads the whole file with one read; on a malformed file returns false with the reason.
    bool load(const std::string& path, std::string& error);

    const std::vector<Vector>& tests() const { return tests_; }
    std::span<const MemWord> memory(const CpuState& s) const {
        return {mem_.data() + s.memFirst, s.memCount};
    }
    std::span<const BusCycle> bus(const Vector& v) const {
        return {bus_.data() + v.busFirst, v.busCount};
    }

private:
    bool parse(std::string& error);

    std::vector<char> bytes_;
    std::vector<Vector> tests_;
    std::vector<MemWord> mem_;
    std::vector<BusCycle> bus_;
};

// A line of the disagreement list, "<test name> # reason". Test names may contain " # "
// themselves ("000 ANDItoCCR # 023c") but always end with the four-digit opcode, so the
// separator is the first " # " after a four-digit hex word. False when there is no reason.
bool splitDisagreement(std::string_view line, std::string& name);

}  // namespace varko::cpuvectors
