// The whole road to the host: PSG registers, the frame mix, the ring and SDL's file-writing driver.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "sound/Audio.h"
#include "sound/AudioDevice.h"
#include "sound/YM2149.h"
#include "tests/machine/EmuTosFloppy.h"
#include "Pitch.h"
#include "tests/TestPaths.h"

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

// SDL's device with a note, taken on its thread, of the ring frames each callback played: the runs
// it played without a break.
class WatchedDevice : public AudioDevice {
public:
    struct Runs {
        std::mutex m;
        std::vector<std::pair<u64, u64>> runs;   // ring frames [first, second), played unbroken
        bool open = false;                       // the last callback was played whole
        u64 calls = 0;
    };
    WatchedDevice(Audio& audio, Runs& runs) : audio_(audio), runs_(runs), inner_(makeSdlAudioDevice()) {}
    bool init(u32 rate, Callback callback, void* user) override {
        callback_ = callback, user_ = user;
        return inner_->init(rate, &WatchedDevice::call, this);
    }
    bool start() override { return inner_->start(); }
    State state() const override { return inner_->state(); }
    u32 sampleRate() const override { return inner_->sampleRate(); }
    void uninit() override { inner_->uninit(); }

private:
    static void call(void* self, float* out, u32 frames, u32 rate) {
        auto* d = static_cast<WatchedDevice*>(self);
        const u64 before = d->audio_.readCount_.load(std::memory_order_acquire);
        d->callback_(d->user_, out, frames, rate);
        const u64 played = (d->audio_.readCount_.load(std::memory_order_acquire) - before) / 2;
        std::lock_guard<std::mutex> lock(d->runs_.m);
        Runs& r = d->runs_;
        ++r.calls;
        if (played > 0) {
            if (r.open && r.runs.back().second == before / 2)
                r.runs.back().second += played;
            else
                r.runs.push_back({before / 2, before / 2 + played});
        }
        r.open = played == frames;
    }
    Audio& audio_;
    Runs& runs_;
    std::unique_ptr<AudioDevice> inner_;
    Callback callback_ = nullptr;
    void* user_ = nullptr;
};

// The road from the mix to the file: every frame the mix made, the ring frames SDL's device played,
// and the file its disk driver wrote. The cushion of a second lets the device play the first
// second unbroken however slowly the host produces; the producer waits for the device rather
// than for a time, so that no frame is dropped and no correction is negative.
struct Road {
    struct Frame {
        u64 at;         // its first ring frame
        u64 n;          // frames it made
        double plain;   // the share of the bus frame at the output rate, before the cushion's correction
    };
    DiskOutput disk;
    Audio& audio;
    WatchedDevice::Runs runs;
    std::vector<float> mixed;   // every sample the mix put in the ring
    std::vector<Frame> frames;

    explicit Road(Audio& a) : audio(a) {
        audio.cushionMs_ = 1000;
        audio.deviceFactory_ = [this] { return std::make_unique<WatchedDevice>(audio, runs); };
    }

    void produce(i64 frameCycles, i64 endCycle) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (audio.fill() / 2 > u64(audio.targetFrames()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const u64 w = audio.writeCount_.load(std::memory_order_relaxed);
        audio.produceFrame(frameCycles, endCycle);
        const u64 k = audio.writeCount_.load(std::memory_order_relaxed) - w;
        for (u64 j = 0; j < k; ++j) mixed.push_back(audio.ring_[(w + j) & audio.ringMask_]);
        frames.push_back({w / 2, k / 2, double(frameCycles) * audio.rate_ / Audio::kBusHz});
    }

    // Runs a frame and mixes it until the device has played ring frames [from, from + count)
    // unbroken and called twice more, so that the disk driver has written them; then stops.
    template <class RunFrame>
    bool play(u64 from, u64 count, RunFrame runFrame) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        u64 doneAt = 0;
        for (bool done = false; !done && std::chrono::steady_clock::now() < until;) {
            runFrame();
            std::lock_guard<std::mutex> lock(runs.m);
            for (auto [a, b] : runs.runs)
                if (doneAt == 0 && a <= from && b >= from + count) doneAt = runs.calls;
            done = doneAt != 0 && runs.calls >= doneAt + 2;
        }
        audio.stop();
        return doneAt != 0;
    }

    // The stereo samples of ring frames [from, from + count) where the file holds them unchanged.
    std::vector<float> heard(u64 from, u64 count) const {
        const std::vector<float> file = disk.samples();
        const float* want = mixed.data() + 2 * from;
        if (mixed.size() < 2 * (from + count)) return {};
        for (size_t p = 0; 2 * (p + count) <= file.size(); ++p)
            if (std::equal(want, want + 2 * count, file.begin() + std::ptrdiff_t(2 * p)))
                return {file.begin() + std::ptrdiff_t(2 * p), file.begin() + std::ptrdiff_t(2 * (p + count))};
        return {};
    }

    // The plain share of ring frames [from, from + count): a sound the mix stretched with the
    // cushion's correction plays at this share of its pitch there.
    double plainShare(u64 from, u64 count) const {
        double sum = 0;
        for (const Frame& f : frames) {
            const u64 a = std::max(f.at, from), b = std::min(f.at + f.n, from + count);
            if (b > a) sum += double(b - a) * f.plain / double(f.n);
        }
        return sum / double(count);
    }
};

struct Tone {
    double hz = 0, peakToPeak = 0, mean = 0;
    size_t frames = 0;
};

// Pitch from the rising zero crossings and level from the extremes of the left channel.
Tone measure(const std::vector<float>& st, u32 rate) {
    Tone t;
    t.frames = st.size() / 2;
    long firstUp = -1, lastUp = -1, ups = 0;
    float lo = 1, hi = -1;
    double sum = 0;
    for (size_t i = 0; i < t.frames; ++i) {
        const float l = st[2 * i];
        EXPECT_EQ(l, st[2 * i + 1]);   // the PSG is the same on both channels
        lo = std::min(lo, l), hi = std::max(hi, l);
        sum += l;
        if (i > 0 && st[2 * (i - 1)] < 0 && l >= 0) {
            if (firstUp < 0) firstUp = long(i);
            lastUp = long(i);
            ++ups;
        }
    }
    if (ups > 1) t.hz = double(ups - 1) * rate / double(lastUp - firstUp);
    t.peakToPeak = hi - lo;
    t.mean = t.frames ? sum / double(t.frames) : 0;
    return t;
}

// A square of step A through the DC blocker swings 2A / (1 + d), d its decay over half a period.
double expectedSwing(u32 rate) {
    const double d = std::pow(0.998046875, rate / (2 * kToneHz));
    return 2.0 * YM2149::dacTable()[31] / (1.0 + d);
}

void expectTone(const std::vector<float>& samples, u32 rate) {
    const Tone t = measure(samples, rate);
    ASSERT_GT(t.frames, 0u) << "the file does not hold the sound the device played";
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
    YM2149 ym;
    ym.reset();
    i64 clock = 0;
    ym.frameClock_ = [&clock] { return clock; };
    Audio audio(ym, nullptr, nullptr);
    Road road(audio);
    ASSERT_TRUE(audio.start());
    // The writes a program makes, logged at their cycle as the Bus logs them.
    const std::pair<u8, u8> writes[] = {{0, 0x1D}, {1, 0x01}, {8, 0x0F}, {7, 0x3E}};
    for (auto [r, v] : writes) {
        ym.regs_[r] = v;
        ym.events_.push_back({u32(clock += 40), r, v});
    }
    const u32 rate = audio.rate_;
    // A twentieth of a second for the DC blocker to settle, then a quarter second.
    const u64 from = rate / 20, span = rate / 4;
    i64 end = 0;
    ASSERT_TRUE(road.play(from, span, [&] { road.produce(kFrame, end += kFrame); }))
        << "the device did not play the tone in a minute";
    expectTone(road.heard(from, span), rate);
}

// The PSG reaches the host centred and at one level on every model: on the STE class through the
// output stage of the DMA sound.
TEST(AudioOutput, ToneRomRunOnEachMachineReachesTheDiskDriver) {
    if (!diskDriverPresent()) GTEST_SKIP() << "this SDL build has no disk audio driver";
    for (MachineType type : {MachineType::St, MachineType::Ste, MachineType::MegaSte}) {
        SCOPED_TRACE(int(type));
        auto m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, type);
        testing::internal::CaptureStderr();
        const bool loaded = m->bus.loadTos(VARKO_TONE_ROM);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        m->cpu.reset();
        m->psg.frameClock_ = [&m] { return m->frameCycle(); };
        Audio audio(m->psg, nullptr, &m->dmaSound);
        audio.steMix_ = [&m] { return isSteClass(m->machineType()); };
        Road road(audio);
        ASSERT_TRUE(audio.start());
        const u32 rate = audio.rate_;
        const u64 from = rate / 20, span = rate / 4;
        ASSERT_TRUE(road.play(from, span, [&] {
            m->runFrame();
            road.produce(i64(m->cyclesPerLine()) * m->linesPerFrame(), m->frameEnd());
        })) << "the device did not play the tone in a minute";
        EXPECT_EQ(m->psg.regs_[7], 0x3E);
        EXPECT_EQ(m->psg.regs_[0], 0x1D);
        expectTone(road.heard(from, span), rate);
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

    Audio audio(m.psg, nullptr, &m.dmaSound);
    Road road(audio);
    ASSERT_TRUE(audio.start());
    const u32 rate = audio.rate_;
    const u64 from = rate / 4, span = rate / 2;   // past the replay's start, half a second
    ASSERT_TRUE(road.play(from, span, [&] {
        m.runFrame();
        road.produce(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.frameEnd());
    })) << "the device did not play the loop in a minute";
    const std::vector<float> st = road.heard(from, span);
    ASSERT_EQ(st.size(), 2 * span) << "the file does not hold the sound the device played";
    // The mix stretches the replay with the cushion's correction, and the pitch with it.
    const double hz = 25033.0 / 100 * road.plainShare(from, span);
    EXPECT_NEAR(pitch(st, 0, 0, span, rate), hz, 0.5);
    EXPECT_NEAR(pitch(st, 1, 0, span, rate), hz, 0.5);
    // The correction is a few samples a frame at most.
    EXPECT_NEAR(hz, 25033.0 / 100, 2.5);
    EXPECT_EQ(m.dmaSound.mode_, 0x82);
    fs::remove_all(dir);
}
