// The MIDI OUT worker and the MIDI IN reader share their queues with the main thread under locks
// of their own: run both sides together under ThreadSanitizer.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakeMidiBackend.h"
#include "sound/MidiInHost.h"
#include "sound/MidiOutHost.h"

TEST(MidiThreads, MainThreadQueuesAndReopensWhileTheWorkerSends) {
    auto fake = std::make_shared<FakeMidiBackend>();
    fake->outs = {{"Synth", "seq:S", 0x1000}};
    testing::internal::CaptureStderr();
    {
        MidiOutHost host(fake);
        host.setLeadMs(0);
        host.anchor(0, MidiOutHost::Clock::now());
        for (int round = 0; round < 20; ++round) {
            host.setDestinations({{"Synth", 0xFFFF, ""}});
            for (int i = 0; i < 50; ++i)
                for (uint8_t b : {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7}) host.byteAt(b, round * 1000 + i);
            if (round % 5 == 0) host.panic();
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fake->sent().empty());
}

TEST(MidiThreads, ReaderFillsTheQueueWhileTheMainThreadTakesBytes) {
    auto fake = std::make_shared<FakeMidiBackend>();
    fake->ins = {{"Keys", "seq:K", 0x2000}};
    MidiInHost host(fake);
    testing::internal::CaptureStderr();
    ASSERT_EQ(host.setDevices({{"Keys", 2, ""}}), 1u);
    testing::internal::GetCapturedStderr();
    size_t taken = 0;
    for (int i = 0; i < 2000; ++i) {
        fake->play(0x2000, {0x90, uint8_t(i & 0x7F), 0x40});
        for (uint8_t b; host.tryPop(b);) ++taken;
    }
    ASSERT_TRUE(fake->waitReaderIdle());
    for (uint8_t b; host.tryPop(b);) ++taken;
    host.close();
    EXPECT_EQ(taken, host.delivered);
    // Running status: every note after the first is two bytes; a dropped one counts its three.
    EXPECT_EQ(taken + host.dropped / 3 * 2, 1 + 2000u * 2);
}
