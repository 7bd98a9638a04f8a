// The whole road to the host: PSG registers, the frame mix, the ring and SDL's file-writing driver.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "sound/Audio.h"
#include "sound/YM2149.h"
#include "tests/machine/EmuTosFloppy.h"
#include "Pitch.h"

namespace fs = std::filesystem;

namespace {
constexpr i64 kFrame = 160256;
constexpr double kToneHz = 250663.0 / (2 * 285);   // tone period 285: 439.76 Hz

struct DiskOutput {
    std::string path;
    DiskOutput() {
        path = (fs::temp_directory_path() / ("varko-sound-" + std::to_string(getpid()) + ".raw")).string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    }
    ~DiskOutput() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    std::vector<float> samples() const {
        std::vector<float> v;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            float buf[4096];
            size_t n;
            while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0) v.insert(v.end(), buf, buf + n);
            std::fclose(f);
        }
        return v;
    }
};

// Keeps the producer a little ahead of the device, as the host clock would, with room in the
// ring for a busy host.
void paceToCushion(const Audio& a) {
    for (int spins = 0; a.fill() / 2 > u64(a.cushionFrames_) * 2 && spins < 2000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void drainAndStop(Audio& a) {
    // A last remainder below the re-prime fill is never played; half a second covers the rest.
    for (int spins = 0; a.fill() > 0 && spins < 500; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a.stop();
}

struct Tone {
    double hz = 0, peakToPeak = 0, mean = 0;
    size_t frames = 0;
};

// Pitch from the rising zero crossings and level from the extremes of the left channel, over a
// quarter second of unbroken sound (an underrun on a busy host leaves a run of exact zeros).
Tone measure(const std::vector<float>& st, u32 rate) {
    Tone t;
    const size_t frames = st.size() / 2;
    size_t bestFrom = 0, bestLen = 0;
    for (size_t i = 0; i < frames;) {
        while (i < frames && st[2 * i] == 0.0f) ++i;
        const size_t from = i;
        while (i < frames && !(st[2 * i] == 0.0f && i + 1 < frames && st[2 * i + 2] == 0.0f)) ++i;
        if (i - from > bestLen) bestFrom = from, bestLen = i - from;
    }
    const size_t skip = rate / 20, span = rate / 4;
    if (bestLen < skip + span) return t;
    const size_t from = bestFrom + skip, to = from + span;
    t.frames = span;
    long firstUp = -1, lastUp = -1, ups = 0;
    float lo = 1, hi = -1;
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        const float l = st[2 * i];
        EXPECT_EQ(l, st[2 * i + 1]);   // the PSG is the same on both channels
        lo = std::min(lo, l), hi = std::max(hi, l);
        sum += l;
        if (i > from && st[2 * (i - 1)] < 0 && l >= 0) {
            if (firstUp < 0) firstUp = long(i);
            lastUp = long(i);
            ++ups;
        }
    }
    if (ups > 1) t.hz = double(ups - 1) * rate / double(lastUp - firstUp);
    t.peakToPeak = hi - lo;
    t.mean = sum / double(span);
    return t;
}

// A square of step A through the DC blocker swings 2A / (1 + d), d its decay over half a period.
double expectedSwing(u32 rate) {
    const double d = std::pow(0.998046875, rate / (2 * kToneHz));
    return 2.0 * YM2149::dacTable()[31] / (1.0 + d);
}

void expectTone(const std::vector<float>& samples, u32 rate) {
    const Tone t = measure(samples, rate);
    ASSERT_GT(t.frames, 0u) << "too little sound was written: " << samples.size() / 2 << " frames";
    EXPECT_NEAR(t.hz, 440.0, 4.4);
    EXPECT_NEAR(t.hz, kToneHz, 0.5);
    EXPECT_NEAR(t.peakToPeak, expectedSwing(rate), 0.03 * expectedSwing(rate));
    EXPECT_NEAR(t.mean, 0.0, 0.01);
}

bool diskDriverPresent() {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (std::string(SDL_GetAudioDriver(i)) == "disk") return true;
    return false;
}
}  // namespace

TEST(AudioOutput, RegistersWrittenDirectlyReachTheDiskDriverAsA440HzTone) {
    if (!diskDriverPresent()) GTEST_SKIP() << "this SDL build has no disk audio driver";
    DiskOutput disk;
    YM2149 ym;
    ym.reset();
    i64 clock = 0;
    ym.frameClock_ = [&clock] { return clock; };
    Audio audio(ym, nullptr, nullptr);
    ASSERT_TRUE(audio.start());
    // The writes a program makes, logged at their cycle as the Bus logs them.
    const std::pair<u8, u8> writes[] = {{0, 0x1D}, {1, 0x01}, {8, 0x0F}, {7, 0x3E}};
    for (auto [r, v] : writes) {
        ym.regs_[r] = v;
        ym.events_.push_back({u32(clock += 40), r, v});
    }
    for (int f = 0; f < 60; ++f) {
        audio.produceFrame(kFrame, (f + 1) * kFrame);
        paceToCushion(audio);
    }
    const u32 rate = audio.rate_;
    drainAndStop(audio);
    expectTone(disk.samples(), rate);
}

// The PSG reaches the host centred and at one level on every model: on the STE class through the
// output stage of the DMA sound.
TEST(AudioOutput, ToneRomRunOnEachMachineReachesTheDiskDriver) {
    if (!diskDriverPresent()) GTEST_SKIP() << "this SDL build has no disk audio driver";
    for (MachineType type : {MachineType::St, MachineType::Ste, MachineType::MegaSte}) {
        SCOPED_TRACE(int(type));
        DiskOutput disk;
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, type);
        testing::internal::CaptureStderr();
        const bool loaded = m->bus.loadTos(VARKO_TONE_ROM);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        m->cpu.reset();
        m->psg.frameClock_ = [&m] { return m->frameCycle(); };
        Audio audio(m->psg, nullptr, &m->dmaSound);
        audio.steMix_ = [&m] { return isSteClass(m->machineType()); };
        ASSERT_TRUE(audio.start());
        for (int f = 0; f < 60; ++f) {
            m->runFrame();
            audio.produceFrame(i64(m->cyclesPerLine()) * m->linesPerFrame(), m->frameEnd());
            paceToCushion(audio);
        }
        const u32 rate = audio.rate_;
        drainAndStop(audio);
        EXPECT_EQ(m->psg.regs_[7], 0x3E);
        EXPECT_EQ(m->psg.regs_[0], 0x1D);
        expectTone(disk.samples(), rate);
    }
}

// Under EmuTOS on an STE, a program in drive A's AUTO folder plays a 100-byte frame in a loop at
// 25,033 Hz: SDL's file-writing driver receives its 250.33 Hz tone on both channels.
TEST(AudioOutput, EmuTosProgramPlaysADmaLoopAtItsRate) {
    const fs::path image = fs::path(VARKO_EMUTOS_DIR) / "etos256us.img";
    if (!fs::exists(image)) GTEST_SKIP() << "EmuTOS is absent (" << image << "): this test boots ../shared/emutos";
    if (!diskDriverPresent()) GTEST_SKIP() << "this SDL build has no disk audio driver";
    const fs::path dir = fs::temp_directory_path() / ("varko-dmaprog-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path disk = dir / "a.st";
    emutos_floppy::makeFloppy(disk, VARKO_DMAPROG);
    if (HasFatalFailure()) return;

    Machine m(1024 * 1024, CpuCore::Ruzar, MachineType::Ste);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.bus.loadTos(image.string()));
    ASSERT_TRUE(m.fdc.loadImage(disk.string(), 0));
    testing::internal::GetCapturedStderr();
    m.cpu.reset();
    m.psg.frameClock_ = [&m] { return m.frameCycle(); };
    m.dmaSound.frameClock_ = [&m] { return m.frameCycle(); };
    // Booted unpaced until the program starts the sound; the frames before it are not heard.
    int f = 0;
    for (; f < 1500 && !m.dmaSound.playing_; ++f) {
        m.runFrame();
        m.psg.discardFrame();
        m.dmaSound.discardFrame();
    }
    ASSERT_TRUE(m.dmaSound.playing_) << "the program did not start the DMA sound in " << f << " frames";

    DiskOutput out;
    Audio audio(m.psg, nullptr, &m.dmaSound);
    ASSERT_TRUE(audio.start());
    for (int i = 0; i < 60; ++i) {
        m.runFrame();
        audio.produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.frameEnd());
        paceToCushion(audio);
    }
    const u32 rate = audio.rate_;
    drainAndStop(audio);
    const std::vector<float> st = out.samples();
    const size_t from = rate / 2, span = rate / 2;   // past the silent start, half a second
    ASSERT_GT(st.size() / 2, from + span) << "too little sound was written";
    EXPECT_NEAR(pitch(st, 0, from, span, rate), 25033.0 / 100, 0.5);
    EXPECT_NEAR(pitch(st, 1, from, span, rate), 25033.0 / 100, 0.5);
    EXPECT_EQ(m.dmaSound.mode_, 0x82);
    fs::remove_all(dir);
}
