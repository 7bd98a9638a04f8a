#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "tests/TestPaths.h"
#include "tests/video/VideoRig.h"

namespace {
constexpr u32 kBase = 0x20000;

// The counter as the CPU reads it through the three registers.
u32 readCounter(VideoRig& r) {
    return u32(r.sh.read8(0xFF8205)) << 16 | u32(r.sh.read8(0xFF8207)) << 8 | r.sh.read8(0xFF8209);
}

struct Write {
    int cycle;
    bool isRes;
    u8 value;
};
// Opens both borders of frame line 100: 60 Hz at 374, 50 Hz at 380.
const std::vector<Write> kRightOpen = {{374, false, 0}, {380, false, 2}};
std::vector<Write> withRightOpen(std::vector<Write> left) {
    left.insert(left.end(), kRightOpen.begin(), kRightOpen.end());
    return left;
}
}  // namespace

TEST(VideoCounter, PlainLineProgress) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sh.write8(0xFF820F, 4);  // in the top border: applies at once
    struct Case {
        int o;
        u32 more;
    };
    const Case cases[] = {{59, 0}, {60, 2}, {376, 160}, {377, 168}};
    const u32 lineStart = kBase + 5 * (160 + 8);  // display line 5
    for (const Case& c : cases) {
        r.fc = (63 + 5) * 512 + c.o + 6;  // counter reads land 6 cycles before the hook's cycle
        EXPECT_EQ(readCounter(r), lineStart + c.more) << "o=" << c.o;
    }
}

TEST(VideoCounter, LeftOpenLineStartsTwoBytesEarly) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.res(100, 2, 2);
    r.res(100, 8, 0);
    for (int o = 0; o < 4; ++o) {
        r.fc = 100 * 512 + o + 6;
        EXPECT_EQ(r.sh.videoCounter(), kBase + 37 * 160 - 2) << o;
    }
}

TEST(VideoCounter, LineEndsCommitBytesAndRestartLatchesTheBase) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sh.commitScanline(62);
    EXPECT_EQ(r.sh.vcLineY_, 0);
    r.sh.commitScanline(64);
    EXPECT_EQ(r.sh.vcLineY_, 2);
    EXPECT_EQ(u32(r.sh.vcLineAddr_), kBase + 320);
    r.sh.videoBase_ = 0x30000;
    r.sh.restartVideoCounter(310);
    r.fc = 310 * 512 + 100;
    EXPECT_EQ(r.sh.videoCounter(), 0x30000u);
    r.sh.finishFrame();
    r.sh.beginFrame();
    EXPECT_EQ(r.sh.frameBase_, 0x30000);
}

TEST(VideoCounter, SteWriteDuringDisplayAppliesAtTheLineEnd) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.fc = 63 * 512 + 200;
    const u32 before = r.sh.videoCounter();
    r.sh.write8(0xFF8209, 0x40);
    const u32 expect = (before & 0xFFFF00) | 0x40;
    EXPECT_EQ(readCounter(r), expect);
    EXPECT_EQ(r.sh.vcLineAddr_, i32(kBase));
    r.sh.endVideoLine();
    EXPECT_EQ(u32(r.sh.vcLineAddr_), kBase + 160 + (expect - before));

    VideoRig border;
    border.sh.videoBase_ = kBase;
    border.sh.beginFrame();
    border.fc = 20 * 512;
    border.sh.write8(0xFF8209, 0x40);
    EXPECT_EQ(u32(border.sh.vcLineAddr_), kBase + 0x40);
}

TEST(VideoCounter, BottomBorderKeepsEndingLinesPastTheNominalDisplay) {
    VideoRig r;
    r.sh.videoBase_ = kBase;
    r.sh.beginFrame();
    r.sync(261, 100, 0);
    r.sh.commitScanline(300);
    EXPECT_EQ(r.sh.vcLineY_, 300 - 63 + 1);
    r.sh.commitScanline(312);
    EXPECT_EQ(r.sh.vcLineY_, 310 - 63);
}

// Reads on lines opened on the right, with the left border as each class has it: the counter runs
// from the line's address by 2 bytes every 4 cycles from the cycle its fetch starts at, and once
// the line has fetched its bytes it reads them all plus the line offset (4 words here).
TEST(VideoCounter, BorderLineProgressFollowsTheBytesTheLineFetches) {
    struct Read {
        int o, more;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        u8 scroll;  // through $FF8265: a prefetching scroll fetches 8 bytes more, 16 cycles earlier
        std::vector<Read> reads;
    };
    const Case cases[] = {
        {"right only: 204 bytes from 56", kRightOpen, 0, {{55, 0}, {59, 0}, {60, 2}, {300, 122}, {464, 204}, {465, 212}}},
        {"60 Hz start: 206 from 52",
         withRightOpen({{30, false, 0}, {40, false, 2}}),
         0,
         {{51, 0}, {55, 0}, {56, 2}, {300, 124}, {464, 206}, {465, 214}}},
        {"left open: 230 from 4",
         withRightOpen({{2, true, 2}, {8, true, 0}}),
         0,
         {{2, -2}, {4, 0}, {8, 2}, {300, 148}, {376, 186}, {464, 230}, {465, 238}}},
        {"STE left variant: 224 from 16",
         withRightOpen({{2, true, 2}, {4, true, 0}}),
         0,
         {{15, 0}, {19, 0}, {20, 2}, {300, 142}, {464, 224}, {465, 232}, {480, 232}}},
        {"left open, prefetch: 238 from -12",
         withRightOpen({{2, true, 2}, {8, true, 0}}),
         5,
         {{0, 6}, {300, 156}, {464, 238}, {465, 246}}},
        {"STE left variant, prefetch: 232 from 0",
         withRightOpen({{2, true, 2}, {4, true, 0}}),
         5,
         {{0, 0}, {4, 2}, {300, 150}, {464, 232}, {465, 240}}},
        {"right only, prefetch: 212 from 40", kRightOpen, 5, {{39, 0}, {44, 2}, {464, 212}, {465, 220}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig r;
        r.sh.videoBase_ = kBase;
        r.sh.beginFrame();
        r.fc = 20 * 512;  // in the top border: both apply at once
        r.sh.write8(0xFF820F, 4);
        r.sh.write8(0xFF8265, c.scroll);
        for (const Write& w : c.writes) w.isRes ? r.res(100, w.cycle, w.value) : r.sync(100, w.cycle, w.value);
        const u32 lineStart = kBase + 37 * (160 + 8 + r.sh.scrollCounterAdvance());  // display line 37
        for (const Read& rd : c.reads) {
            r.fc = 100 * 512 + rd.o + 6;
            EXPECT_EQ(readCounter(r), lineStart + u32(rd.more)) << "o=" << rd.o;
        }
        // The line's end commits what the reads after its fetch gave.
        r.sh.commitScanline(100);
        EXPECT_EQ(u32(r.sh.vcLineAddr_), lineStart + u32(c.reads.back().more));
    }
}

// A fullscreen program that writes each next line's address at cycles 474-482 of lines opened on
// both sides: every line starts at the address written, with or without a pixel shift.
TEST(VideoCounter, FullscreenLinesStartAtTheAddressWrittenLateInTheLineBefore) {
    constexpr u32 kPic = 0x50000;
    constexpr int kStride = 264, kLines = 120, kFirst = 64;
    for (const bool wave : {false, true}) {
        SCOPED_TRACE(wave ? "pixel shift changing" : "no pixel shift");
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::Ste);
        testing::internal::CaptureStderr();
        const bool loaded = m->bus.loadTos(wave ? VARKO_FULLSCREEN_WAVE_ROM : VARKO_FULLSCREEN_ROM);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        m->cpu.reset();
        auto done = [&] { return (m->bus.ram[0x508] << 8 | m->bus.ram[0x509]) == 0xB117; };
        for (int f = 0; f < 10 && !done(); ++f) m->runFrame();
        ASSERT_TRUE(done()) << "the lines never ran";
        const Shifter& s = m->shifter;
        for (int k = 0; k < kLines; ++k) {
            const int line = kFirst + k;
            SCOPED_TRACE(testing::Message() << "frame line " << line);
            const u32 mask = s.glue_.glueLines_[line].mask;
            ASSERT_EQ(mask & (glue::kLeftShifted | glue::kRightOpen), glue::kLeftShifted | glue::kRightOpen)
                << std::hex << mask;
            ASSERT_EQ(s.lineSnapScroll_[line], wave ? 16 + (3 * k & 15) : 16);
            // Each picture word holds its own word offset: the line's first word names its start.
            ASSERT_GT(s.lineSnapLen_[line], 0);
            const u8* row = &s.lineSnap_[size_t(line) * 256 + 8];
            EXPECT_EQ(kPic + 2 * u32(row[0] << 8 | row[1]), kPic + u32(k * kStride));
        }
    }
}
