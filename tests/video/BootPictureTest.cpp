/*
 * Boots a machine from a ROM frame by frame, checks the results the ROM leaves in RAM, then
 * compares the framebuffer with a stored picture pixel by pixel. The RAM checks come first, so a
 * ROM that never finished is reported as such and not as a picture difference. The frame is
 * written out before the reference is read, so a run without a reference still leaves its picture.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "tests/video/Ppm.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kResult = 0x500;

// Reads big-endian: bytes 12 34 56 78 give 0x12345678.
u32 ramLong(const Machine& m, u32 a) {
    return u32(m.bus.ram[a]) << 24 | u32(m.bus.ram[a + 1]) << 16 | u32(m.bus.ram[a + 2]) << 8 | m.bus.ram[a + 3];
}
}  // namespace

// The boot ROM's picture after its set-up frames, against the reference checked by eye once.
TEST(BootPicture, FrameMatchesTheReferenceImage) {
    auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    testing::internal::CaptureStderr();
    const bool loaded = m->bus.loadTos(VARKO_BOOT_ROM);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    m->cpu.reset();
    testing::internal::CaptureStderr();
    // Running out of the 40 frames is no failure here; the idle-loop check below catches it.
    for (int f = 0; f < 40 && !m->bus.ram[0x526]; ++f) m->runFrame();  // the keyboard's answer ends the set-up
    for (int f = 0; f < 8; ++f) m->runFrame();  // the picture takes some frames to draw, then its VBLs
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ramLong(*m, kResult + 0x18), 0xB007B007u) << "the ROM never reached its idle loop";
    EXPECT_EQ(ramLong(*m, kResult + 8) >> 16, 0u) << "unexpected exception";
    EXPECT_GE(ramLong(*m, kResult + 0x1C), 3u) << "VBL interrupts taken";
    const Shifter& s = m->shifter;
    EXPECT_TRUE(s.paletteWritten_);
    const std::string out = std::string(VARKO_VIDEO_OUT) + "/boot.ppm";
    ASSERT_TRUE(writePpm(out, s.framebuffer_, s.fbWidth_, s.fbHeight_));

    std::vector<u32> ref;
    int w = 0, h = 0;
    ASSERT_TRUE(readPpm(VARKO_VIDEO_REFERENCE, ref, w, h)) << "no reference picture; this run wrote " << out;
    ASSERT_EQ(w, s.fbWidth_);
    ASSERT_EQ(h, s.fbHeight_);
    int differing = 0, first = -1;
    // The sizes were asserted equal above, so one index serves both pictures.
    for (size_t i = 0; i < ref.size(); ++i)
        if (ref[i] != s.framebuffer_[i]) {
            if (first < 0) first = int(i);
            ++differing;
        }
    // The index becomes a position: with a width of 320, index 650 is row 2, column 10. The
    // message is built only on failure, when first is no longer -1.
    EXPECT_EQ(differing, 0) << "first difference at row " << first / w << " column " << first % w << "; see " << out;
}
