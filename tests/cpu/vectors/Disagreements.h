// The classes of disagreement between the single-instruction vectors and the core: where the
// vectors' model of the 68000 and this core's 68000 part ways, each class is a rule. A rule
// has a predicate on the test (instruction group, opcode, addressing mode, whether the vector
// takes an address error) and rewrites the vector's expectation by exactly the difference it
// excuses (which register by how much, which bus transfer moved where, how many cycles). A
// test is a known disagreement only when the core matches the rewritten expectation in full.
#pragma once

#include "tests/cpu/vectors/VectorFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varko::cpuvectors {

// One bus transfer as the runner compares it: word or byte, the byte's own address.
struct Transfer {
    std::int64_t at;   // cycle of the transfer, 2 cycles into its bus cycle
    std::uint32_t addr;
    std::uint32_t data;
    std::uint32_t fc;
    bool write;
    bool word;
    bool tas;
    bool operator==(const Transfer&) const = default;
};

// What the core must end with: the vector's final state, or that state rewritten by rules.
struct Expectation {
    CpuState regs;                 // memFirst / memCount unused
    std::vector<MemWord> memory;   // the final memory words
    std::uint32_t cycles = 0;
    std::vector<Transfer> bus;
    // The address error the vector takes: the refused access never reaches the bus, so it is
    // not a transfer; fault is the index of the first transfer after it, faultAt its cycle.
    bool addressError = false;
    bool faultWrite = false;
    std::uint32_t faultFc = 0;
    std::uint32_t faultAddr = 0;
    std::size_t fault = 0;
    std::int64_t faultAt = 0;
};

// What a rule's predicate looks at.
struct Facts {
    std::string_view group;        // the vector file's name, e.g. "ANDItoCCR", "MOVEM.l"
    std::uint16_t opcode;
    int mode;                      // effective-address mode 0-11 of the opcode's low six bits
    int reg;                       // the register field of the opcode's low six bits
    const CpuState& initial;
    std::span<const MemWord> initialMemory;
    const Expectation& vector;     // the vector's own expectation, before any rule
    bool user() const { return !(initial.sr & 0x2000); }
};

struct Rule {
    const char* name;        // the class, as the runner prints it
    bool timingOnly;         // a difference of bus-cycle timing alone, seen only with --timing
    bool (*applies)(const Facts&);
    void (*excuse)(const Facts&, Expectation&);
};

std::span<const Rule> disagreementRules();

// Once rules have rewritten the bus, the final memory follows the change: a write a rule
// removed leaves its word as it was before the instruction, a write it moved or changed lands
// with its new value; every other word keeps the vector's final value.
void settleMemory(const Facts& f, Expectation& e);

// The mode number 0-11 of a six-bit effective-address field (7.0 abs.W = 7, 7.1 abs.L = 8,
// 7.2 d16(PC) = 9, 7.3 d8(PC,Xn) = 10, 7.4 #imm = 11).
int eaMode(std::uint16_t field);

}  // namespace varko::cpuvectors
