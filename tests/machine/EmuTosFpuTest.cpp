// EmuTOS looks for the Mega STE's memory-mapped FPU at boot and reports what it found in the
// _FPU cookie; the test reads the cookie jar from RAM.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "MachineFixture.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos256us.img";
constexpr u32 kCookieJar = 0x5A0;                 // _p_cookies
constexpr u32 kFpuCookie = 0x5F465055;            // '_FPU'

std::optional<u32> cookie(const Machine& m, u32 id) {
    u32 jar = ramLong(m, kCookieJar);
    if (!jar || jar + 8 > m.bus.ram.size()) return std::nullopt;
    for (int i = 0; i < 64 && jar + 8 <= m.bus.ram.size(); ++i, jar += 8) {
        const u32 name = ramLong(m, jar);
        if (!name) break;
        if (name == id) return ramLong(m, jar + 4);
    }
    return std::nullopt;
}

// Boots until the cookie appears, or for about ten seconds of emulated time.
std::optional<u32> bootAndReadFpuCookie(bool fpu) {
    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.bus.loadTos(kImage.string()));
    m.bus.fpu.present = fpu;
    m.bus.ioFaultBuilt = false;
    m.bus.fpu.reset();
    m.cpu.reset();
    std::optional<u32> found;
    for (int f = 0; f < 600 && !found; ++f) {
        m.runFrame();
        found = cookie(m, kFpuCookie);
    }
    testing::internal::GetCapturedStderr();
    return found;
}

TEST(EmuTosFpu, CookieReportsTheFpuOnlyWhenFitted) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    const std::optional<u32> with = bootAndReadFpuCookie(true);
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(*with, 0x00010000u) << std::hex << *with;   // a memory-mapped 68881
    const std::optional<u32> without = bootAndReadFpuCookie(false);
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(*without, 0u) << std::hex << *without;
}

}  // namespace
