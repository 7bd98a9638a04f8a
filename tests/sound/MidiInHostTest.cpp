// MIDI IN: the merged queue with its running status and limit, the inputs opened from the
// settings with their reader thread, and an ST program that receives at the MIDI byte rate.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../machine/MachineFixture.h"
#include "FakeMidiBackend.h"
#include "sound/MidiInHost.h"
#include "tests/TestPaths.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Pops byte by byte, as the ACIA does, until tryPop reports an empty queue.
Bytes drain(MidiInHost& h) {
    Bytes out;
    for (uint8_t b; h.tryPop(b);) out.push_back(b);
    return out;
}

// Feeds the merge directly, without a device or the reader thread. Channel 0 keeps each message's
// own channel; 1 to 16 replaces it.
void push(MidiInHost& h, int input, const Bytes& bytes, int channel = 0) {
    h.pushForTest(input, bytes.data(), bytes.size(), channel);
}

struct Rig {
    // Declared before host, which is constructed from it; the test keeps its share to play input
    // and read the recorded calls.
    std::shared_ptr<FakeMidiBackend> fake = std::make_shared<FakeMidiBackend>();
    MidiInHost host{fake};
    std::string log;
    // The third value is the number the test passes to play() and refuse. The log shows its high
    // and low bytes as a pair: 0x2000 becomes 32:0.
    Rig() { fake->ins = {{"Keys", "seq:K", 0x2000}, {"Pads", "seq:P", 0x2100}}; }
    size_t open(const std::vector<MidiInHost::Want>& want) {
        testing::internal::CaptureStderr();
        const size_t n = host.setDevices(want);
        log = testing::internal::GetCapturedStderr();
        return n;
    }
};
}  // namespace

TEST(MidiInMerge, ChannelizeMovesChannelMessagesOnly) {
    MidiInHost h(std::make_shared<FakeMidiBackend>());
    push(h, 0, {0x90, 0x3C, 0x40, 0xF8, 0xF0, 0x01, 0xF7}, 5);
    // Channels count from 1 in the settings but from 0 in the status byte, so channel 5 turns $90
    // into $94. The clock byte and the SysEx carry no channel and pass unchanged.
    EXPECT_EQ(drain(h), (Bytes{0x94, 0x3C, 0x40, 0xF8, 0xF0, 0x01, 0xF7}));
}

TEST(MidiInMerge, RunningStatusSpansInputsUntilASystemCommonMessage) {
    MidiInHost h(std::make_shared<FakeMidiBackend>());
    push(h, 0, {0x91, 0x3C, 0x40});
    push(h, 1, {0x91, 0x3E, 0x40});
    push(h, 0, {0xF8});
    push(h, 1, {0x91, 0x40, 0x40});
    push(h, 0, {0xF2, 0x00, 0x01});
    push(h, 1, {0x91, 0x41, 0x40});
    // The second $91 is left out although it comes from another input, because the ST sees a
    // single stream. The clock byte keeps the running status; $F2 ends it, so the last note gets
    // its $91 back.
    EXPECT_EQ(drain(h), (Bytes{0x91, 0x3C, 0x40, 0x3E, 0x40, 0xF8, 0x40, 0x40, 0xF2, 0x00, 0x01, 0x91, 0x41, 0x40}));
    EXPECT_EQ(h.delivered, 14u);
}

TEST(MidiInMerge, AMessageThatDoesNotFitIsDroppedWhole) {
    MidiInHost h(std::make_shared<FakeMidiBackend>());
    Bytes sysex(2000, 0x11);
    sysex.front() = 0xF0, sysex.back() = 0xF7;
    push(h, 0, sysex);
    EXPECT_EQ(h.dropped, 2000u) << "longer than the queue: never fits";
    Bytes fill(1021, 0x22);
    fill.front() = 0xF0, fill.back() = 0xF7;
    push(h, 0, fill);
    push(h, 0, {0xB0, 0x07, 0x64});   // 1,021 + 3 = 1,024 fits exactly
    push(h, 0, {0xC0, 0x01});
    // Drops are counted in bytes: the 2,000 of the SysEx plus the 2 of the program change that met
    // a full queue.
    EXPECT_EQ(h.dropped, 2002u);
    uint8_t first = 0;
    // Taking one byte makes room for exactly the one-byte clock message, so the queue is full
    // again at 1,024.
    ASSERT_TRUE(h.tryPop(first));
    push(h, 0, {0xF8});
    const Bytes rest = drain(h);
    ASSERT_EQ(rest.size(), 1024u);
    EXPECT_EQ(rest.back(), 0xF8);
    uint8_t untouched = 0x5A;
    EXPECT_FALSE(h.tryPop(untouched));
    EXPECT_EQ(untouched, 0x5A);
}

TEST(MidiInDevices, OpensTheWantedInputsAndTheReaderFeedsTheQueue) {
    Rig r;
    // The third entry asks for "Keys" again, but that device is already taken: two inputs open,
    // and the log has no line for the third.
    ASSERT_EQ(r.open({{"Keys", 3, ""}, {"Pads", 0, "seq:P-old"}, {"Keys", 0, ""}}), 2u);
    EXPECT_EQ(r.log,
              "[midi-in] \"Keys\" -> MIDI IN (fake 32:0, uid seq:K) channelized\n"
              "[midi-in] \"Pads\" -> MIDI IN (fake 33:0, uid seq:P)\n"
              "[midi-in] note: \"Pads\" opened by NAME — its unique id differs (configured seq:P-old, found seq:P): "
              "other USB port, or same-model replacement?\n");
    EXPECT_EQ(r.host.openNames(), (std::vector<std::string>{"Keys", "Pads"}));
    r.fake->play(0x2000, {0x90, 0x3C, 0x40});
    r.fake->play(0x2100, {0x3C, 0x40, 0x00});   // a short message without status is ignored
    r.fake->play(0x2100, {0xF0, 0x01}, true);
    r.fake->play(0x2100, {0x02, 0xF7}, true);   // SysEx continues over two blocks
    r.fake->play(0x2100, {0xC1, 0x07, 0x7F});   // a short message is cut to its status's length
    // The reader thread moves the bytes into the queue, so draining before it is idle again could
    // miss some.
    ASSERT_TRUE(r.fake->waitReaderIdle());
    // "Keys" is set to channel 3, hence $92; "Pads" has channel 0 and keeps its $C1.
    EXPECT_EQ(drain(r.host), (Bytes{0x92, 0x3C, 0x40, 0xF0, 0x01, 0x02, 0xF7, 0xC1, 0x07}));

    EXPECT_EQ(r.open({}), 0u);
    EXPECT_TRUE(r.host.openNames().empty());
    const auto calls = r.fake->calls();
    // An empty list closes the inputs in the order they were opened, so "Pads" comes last.
    EXPECT_EQ(calls.back(), "close " + std::to_string(0x2100));
    EXPECT_EQ(r.host.delivered, 9u) << "kept across a reopening";
}

TEST(MidiInDevices, NoSequencerSaysSoForEveryWantedInput) {
    Rig r;
    r.fake->missing = "no ALSA sequencer (/dev/snd/seq)";
    // Has no effect on the first attempt, where the missing service is reported before any device
    // is opened; it decides the second.
    r.fake->refuse[0x2000] = varko::midi::kBadDevice;
    EXPECT_EQ(r.open({{"Keys", 0, ""}}), 0u);
    EXPECT_EQ(r.log, "[midi-in] cannot open \"Keys\": no ALSA sequencer (/dev/snd/seq)\n");
    r.fake->missing = nullptr;
    EXPECT_EQ(r.open({{"Keys", 0, ""}}), 0u);
    EXPECT_EQ(r.log, "[midi-in] cannot open \"Keys\": no such device (unplugged?)\n");
}

namespace {
// An ST that reads the MIDI ACIA, fed from a host input through the merged queue.
struct StRig : Rig {
    // As a member of the derived class, the machine is destroyed before the host that its receive
    // source reads from.
    std::unique_ptr<Machine> m;
    explicit StRig(const char* rom) : m(romMachine(rom, MachineType::St)) {
        open({{"Keys", 0, ""}});
        m->midiAcia.setRxSource([this](u8& b) { return host.tryPop(b); });
    }
    // A SysEx of 100 distinct data bytes: 102 bytes in the merged stream.
    Bytes playSysEx() {
        // The data bytes all differ, so a lost or swapped byte shows in the comparison.
        Bytes s = {0xF0};
        for (uint8_t i = 0; i < 100; ++i) s.push_back(i);
        s.push_back(0xF7);
        fake->play(0x2000, s, true);
        // The whole SysEx must be queued before the machine runs, so that only the ACIA's polling
        // sets the pace.
        EXPECT_TRUE(fake->waitReaderIdle());
        return s;
    }
    Bytes received() const {
        // The ST program leaves its byte count at $0FFE and the bytes themselves from $1000.
        const u16 n = ramWord(*m, 0x0FFE);
        return Bytes(m->bus.ram.begin() + 0x1000, m->bus.ram.begin() + 0x1000 + n);
    }
};
}  // namespace

TEST(MidiInToSt, AcceptanceBytesArriveAtTheMidiByteRate) {
    StRig r(VARKO_MIDI_IN_ROM);
    const Bytes s = r.playSysEx();
    r.m->runFrame();   // 160,256 cycles: one poll every 2,560
    const Bytes got = r.received();
    // 160,256 / 2,560 is 62.6, so 62 whole byte times fit into one frame.
    EXPECT_GE(got.size(), 61u);
    EXPECT_LE(got.size(), 62u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), s.begin())) << "in order, none lost";
    r.m->runFrame();
    // At most 41 of the 102 bytes remain after the first frame, fewer than a second frame can
    // carry.
    EXPECT_EQ(r.received(), s);
}

TEST(MidiInToSt, AcceptanceAnStThatDoesNotReadKeepsTwoBytesAndLosesTheRest) {
    StRig r(VARKO_MIDI_IN_LATE_ROM);
    const Bytes s = r.playSysEx();
    r.m->runFrame();
    r.m->runFrame();
    const Bytes got = r.received();
    // The comparison below starts at the third received byte, so there must be one.
    ASSERT_GT(got.size(), 2u);
    EXPECT_EQ(got[0], 0xF0);
    EXPECT_EQ(got[1], 0x00);
    // About 40,000 cycles without reading: some fifteen polls lost their byte.
    const size_t lost = s.size() - got.size();
    EXPECT_GE(lost, 12u);
    EXPECT_LE(lost, 16u);
    // The gap is one piece, right after the two kept bytes. With 14 lost, for example, the third
    // byte received is s[16], the data byte 15.
    EXPECT_TRUE(std::equal(got.begin() + 2, got.end(), s.begin() + 2 + long(lost))) << "then the stream goes on";
    EXPECT_EQ(r.host.delivered, s.size()) << "the lost bytes were taken from the queue";
}
