// The producer and the device thread share only the ring and its counters: run them together.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAudioDevice.h"
#include "SteadyTone.h"

TEST(AudioRingThreads, ProducerAndDeviceThreadShareTheRingWithoutLocks) {
    YM2149 ym;
    steadyTone(ym);
    FakeDeviceControl dev;
    Audio audio(ym, nullptr, nullptr);
    useFakeDevice(audio, dev);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio.start());
    testing::internal::GetCapturedStdout();
    audio.cushionFrames_ = 1000;

    std::atomic<bool> done{false};
    u64 pulled = 0;
    bool oddRead = false;
    std::thread device([&] {
        std::vector<float> out(2 * 480);
        while (!done.load(std::memory_order_acquire)) {
            const u64 before = audio.readCount_.load(std::memory_order_relaxed);
            audio.render(out.data(), 480, 48000);
            const u64 after = audio.readCount_.load(std::memory_order_relaxed);
            pulled += after - before;
            oddRead |= (after & 1) != 0;
            std::this_thread::yield();
        }
    });
    // Standard error is left alone: the sanitizer reports there.
    for (int f = 0; f < 150; ++f) audio.produceFrame(160256, (f + 1) * 160256LL);
    done.store(true, std::memory_order_release);
    device.join();
    EXPECT_FALSE(oddRead);   // stereo pairs are never split
    EXPECT_EQ(audio.readCount_.load(), pulled);
    EXPECT_LE(pulled, audio.writeCount_.load());
    EXPECT_GT(pulled, 0u);
}
