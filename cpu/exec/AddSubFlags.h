#pragma once

#include <cstdint>

namespace ruzar {

// Result of one addition or subtraction with the five condition codes it produces (each 0 or 1).
struct AddSubFlags {
    std::uint32_t result;
    std::uint8_t x, n, z, v, c;
};

template <int Size>
constexpr std::uint32_t addSubMask()
{
    static_assert(Size == 1 || Size == 2 || Size == 4, "operand size is 1, 2 or 4 bytes");
    return Size == 1 ? 0xFFu : Size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// The ALU rule shared by ADD, SUB, ADDI, SUBI, ADDQ, SUBQ, ADDX and SUBX.
// Sub = false: R = D + S + xin; Sub = true: R = D - S - xin (D is the minuend).
// xin is the X flag for ADDX/SUBX and 0 for every other form; operands are truncated to Size.
// Z is 1 for a zero result: ADDX/SUBX, which only ever clear Z, apply their own Z rule.
template <bool Sub, int Size>
constexpr AddSubFlags addSub(std::uint32_t d, std::uint32_t s, std::uint32_t xin = 0)
{
    constexpr std::uint32_t mask = addSubMask<Size>();
    constexpr std::uint32_t msb = mask ^ (mask >> 1);
    d &= mask;
    s &= mask;
    const std::uint64_t wide = Sub ? std::uint64_t(d) - s - xin : std::uint64_t(d) + s + xin;
    const std::uint32_t r = std::uint32_t(wide) & mask;
    // The bit just above the operand is the carry out, or for a subtraction the borrow.
    const std::uint8_t c = std::uint8_t((wide >> (Size * 8)) & 1);
    const std::uint32_t v = Sub ? ((s ^ d) & (r ^ d)) : ((s ^ r) & (d ^ r));
    return AddSubFlags{r, c, std::uint8_t((r & msb) != 0), std::uint8_t(r == 0),
                       std::uint8_t((v & msb) != 0), c};
}

// Stores the five condition codes into any status register with members x, n, z, v and c.
template <typename StatusBits>
constexpr void storeAddSubFlags(StatusBits& sr, const AddSubFlags& f)
{
    sr.x = f.x;
    sr.n = f.n;
    sr.z = f.z;
    sr.v = f.v;
    sr.c = f.c;
}

}  // namespace ruzar
