// The ADD/SUB condition codes against a wide-integer oracle: 64-bit unsigned sums for the carry or
// borrow, exact signed sums for the overflow, over the boundary values of every operand size.
#include "cpu/exec/AddSubFlags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ruzar::addSub;
using ruzar::AddSubFlags;

struct Oracle {
    std::uint32_t result;
    int x, n, z, v, c;
};

// Expects u already cut to the operand size. Values with the top bit set drop by 2^bits, so at
// byte size 0xFF becomes 255 - 256 = -1 and 0x7F stays 127.
template <int Size>
std::int64_t signedValue(std::uint64_t u)
{
    constexpr int bits = Size * 8;
    const std::uint64_t half = std::uint64_t(1) << (bits - 1);
    return u >= half ? std::int64_t(u) - (std::int64_t(1) << bits) : std::int64_t(u);
}

template <int Size>
Oracle oracle(bool sub, std::uint64_t d, std::uint64_t s, std::uint64_t xin)
{
    constexpr int bits = Size * 8;
    // Even 2^32 and the long sums fit in 64 signed bits, so nothing here can wrap by itself and
    // hide a carry.
    const std::int64_t mod = std::int64_t(1) << bits;
    const std::int64_t unsignedSum = sub ? std::int64_t(d) - std::int64_t(s) - std::int64_t(xin)
                                         : std::int64_t(d) + std::int64_t(s) + std::int64_t(xin);
    const std::int64_t signedSum = sub ? signedValue<Size>(d) - signedValue<Size>(s) - std::int64_t(xin)
                                       : signedValue<Size>(d) + signedValue<Size>(s) + std::int64_t(xin);
    // The % operator keeps the sign of a negative difference, so mod is added before the second
    // reduction: byte 0 - 1 gives -1, then 255.
    const std::int64_t wrapped = ((unsignedSum % mod) + mod) % mod;
    const int carry = sub ? unsignedSum < 0 : unsignedSum >= mod;
    // The signed range is -mod/2 to mod/2 - 1. Byte $7F + 1 gives 128, which overflows, while the
    // unsigned sum 128 stays below 256 and carries nothing.
    const int overflow = signedSum < -(mod / 2) || signedSum >= mod / 2;
    // X is the same value as C. Z comes from this result alone, with no earlier Z taken in.
    return Oracle{std::uint32_t(wrapped), carry, wrapped >= mod / 2, wrapped == 0, overflow, carry};
}

template <int Size>
std::vector<std::uint64_t> boundaryValues()
{
    constexpr int bits = Size * 8;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    const std::uint64_t msb = std::uint64_t(1) << (bits - 1);
    // At byte size these are 0, 1, 2, $7E to $81, $FE, $FF, $55 and $AA: both sides of the sign
    // change and of the wrap, plus alternating bits.
    return {0, 1, 2, msb - 2, msb - 1, msb, msb + 1, mask - 1, mask, 0x5555555555555555ull & mask,
            0xAAAAAAAAAAAAAAAAull & mask};
}

template <int Size>
void checkAgainstOracle(bool sub)
{
    const auto values = boundaryValues<Size>();
    for (std::uint64_t d : values)
        for (std::uint64_t s : values)
            for (std::uint64_t xin : {0, 1}) {
                const AddSubFlags got = sub ? addSub<true, Size>(std::uint32_t(d), std::uint32_t(s), std::uint32_t(xin))
                                            : addSub<false, Size>(std::uint32_t(d), std::uint32_t(s), std::uint32_t(xin));
                const Oracle want = oracle<Size>(sub, d, s, xin);
                SCOPED_TRACE(testing::Message() << (sub ? "sub" : "add") << " size " << Size << std::hex
                                                << " d=" << d << " s=" << s << " x=" << xin);
                EXPECT_EQ(got.result, want.result);
                EXPECT_EQ(got.c, want.c);
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.v, want.v);
                EXPECT_EQ(got.n, want.n);
                EXPECT_EQ(got.z, want.z);
            }
}

TEST(AddSubFlags, AdditionMatchesWideOracleAtEverySize)
{
    checkAgainstOracle<1>(false);
    checkAgainstOracle<2>(false);
    checkAgainstOracle<4>(false);
}

TEST(AddSubFlags, SubtractionMatchesWideOracleAtEverySize)
{
    checkAgainstOracle<1>(true);
    checkAgainstOracle<2>(true);
    checkAgainstOracle<4>(true);
}

TEST(AddSubFlags, BitsAboveTheOperandSizeAreIgnored)
{
    // Only $FF + $01 may count: the sum $100 leaves a zero byte and a carry.
    const AddSubFlags b = addSub<false, 1>(0x123456FF, 0xABCDEF01);
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(b.z, 1);
    EXPECT_EQ(b.c, 1);
    // The low words give $8000 - 1 = $7FFF, a signed overflow without a borrow.
    const AddSubFlags w = addSub<true, 2>(0xFFFF8000, 0x00010001);
    EXPECT_EQ(w.result, 0x7FFFu);
    EXPECT_EQ(w.v, 1);
    EXPECT_EQ(w.c, 0);
}

}  // namespace
