// MIDI OUT: due times, delivery through the channel masks, SysEx in flight, the outputs opened
// from the settings, and an ST program's bytes on their way to a host device.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../machine/MachineFixture.h"
#include "FakeMidiBackend.h"
#include "sound/MidiOutHost.h"
#include "tests/TestPaths.h"

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A host on a fake backend that offers three outputs. The fake is shared with the host, so a test
// can script the driver's answers and afterwards read what reached each output.
struct Rig {
    std::shared_ptr<FakeMidiBackend> fake = std::make_shared<FakeMidiBackend>();
    std::unique_ptr<MidiOutHost> host;
    Rig() {
        fake->outs = {{"Synth A", "seq:A", 0x1000}, {"Synth B", "seq:B", 0x1100}, {"Drums", "", 0x1200}};
        host = std::make_unique<MidiOutHost>(fake);
    }
    // Opens the outputs, keeping the console lines in log.
    size_t open(const std::vector<MidiOutHost::Dest>& want) {
        testing::internal::CaptureStderr();
        const size_t n = host->setDestinations(want);
        log = testing::internal::GetCapturedStderr();
        return n;
    }
    // Every byte carries bus cycle 0, so a stream sent this way has no spacing in time.
    void send(const Bytes& bytes) {
        for (uint8_t b : bytes) host->byteAt(b, 0);
    }
    std::string log;
};
const varko::midi::Handle kA = FakeMidiBackend::handleOf(0x1000), kB = FakeMidiBackend::handleOf(0x1100),
                          kDrums = FakeMidiBackend::handleOf(0x1200);
}  // namespace

TEST(MidiOutTiming, DueTimeCountsWholeMicrosecondsOfBusTimePlusTheLead) {
    const int64_t t = 5'000'000'123;
    // The byte's cycle equals the anchor's, so no bus time has passed and only the lead of 30 ms
    // is added.
    EXPECT_EQ(MidiOutHost::dueTime(t, 1'000'000, 1'000'000, 30), t + 30'000'000);
    // 802,124 cycles at 8,021,248 Hz are cut to 99,999 us; with the lead of 30,000 us that makes
    // 129,999 us. Rounding to the nearest microsecond would give 130,000.
    EXPECT_EQ(MidiOutHost::dueTime(t, 1'000'000, 1'802'124, 30), t + 129'999'000) << "99,999.9 us truncated";
}

TEST(MidiOutTiming, LeadIsClampedAndBytesBeforeTheFirstAnchorAreNeverLate) {
    Rig r;
    r.host->setLeadMs(-5);
    EXPECT_EQ(r.host->leadMs, 0);
    r.host->setLeadMs(500);
    EXPECT_EQ(r.host->leadMs, 200);
    r.send({0xF8});
    EXPECT_EQ(r.host->lateCount, 0u);
    // With the lead now at 200 ms, cycle 0 fell due 800 ms ago, so the byte is late however fast
    // the test runs.
    r.host->anchor(0, MidiOutHost::Clock::now() - 1s);
    r.host->byteAt(0xF8, 0);
    EXPECT_EQ(r.host->lateCount, 1u) << "due 200 ms after an anchor one second ago";
}

TEST(MidiOutTiming, ALateByteWaitsForTheOnesQueuedBeforeIt) {
    Rig r;
    r.open({{"Synth A", 0xFFFF, ""}});
    r.host->setLeadMs(100);
    const auto t0 = MidiOutHost::Clock::now();
    r.host->anchor(0, t0);
    r.host->byteAt(0xF8, 0);                     // due at t0 + 100 ms
    // Minus 8,021,248 cycles is one second of bus time, so with the lead this byte was due at t0 -
    // 900 ms.
    r.host->byteAt(0xFA, -8'021'248);            // a second before the anchor: late, yet it queues behind
    EXPECT_EQ(r.host->lateCount, 1u);
    const auto sent = r.fake->waitSent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, Bytes{0xF8});
    EXPECT_EQ(sent[1].bytes, Bytes{0xFA});
    // By its own due time the late byte could have left at once. Leaving no earlier than the first
    // one's due time shows that the queue keeps arrival order.
    EXPECT_GE(sent[1].at, t0 + 100ms);
}

TEST(MidiOutDelivery, ChannelMessagesPassOnlyTheirMaskSystemMessagesReachEveryOutput) {
    Rig r;
    // Bit n of a mask admits channel n, counted from 0: 0x0200 is bit 9 and lets only status 0x99
    // through to Synth B, while 0x0000 admits no channel message at all.
    ASSERT_EQ(r.open({{"Synth A", 0xFFFF, ""}, {"Synth B", 0x0200, ""}, {"Drums", 0x0000, ""}}), 3u);
    r.send({0x90, 0x3C, 0x40, 0x99, 0x24, 0x7F, 0xF0, 0x43, 0x10, 0xF7, 0xF8});
    // The worker sends from its own thread, so wait for the full total before comparing: four
    // messages for Synth A, three for Synth B, two for Drums.
    r.fake->waitSent(4 + 3 + 2);
    const std::vector<Bytes> system = {{0xF0, 0x43, 0x10, 0xF7}, {0xF8}};
    EXPECT_EQ(r.fake->bytesTo(kA), (std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0x99, 0x24, 0x7F}, system[0], system[1]}));
    EXPECT_EQ(r.fake->bytesTo(kB), (std::vector<Bytes>{{0x99, 0x24, 0x7F}, system[0], system[1]}));
    EXPECT_EQ(r.fake->bytesTo(kDrums), system);
}

TEST(MidiOutDelivery, AtMost32SysExInFlightAndADropIsToldOnce) {
    Rig r;
    // The fake now leaves each SysEx unfinished until finishOneLong, so the messages pile up in
    // flight.
    r.fake->holdLong = true;
    r.open({{"Synth A", 0xFFFF, ""}});
    const Bytes sysex = {0xF0, 0x7D, 0x01, 0xF7};
    testing::internal::CaptureStderr();
    // Of 34 messages the first 32 fill the limit and the last two are dropped, yet the log
    // compared below holds a single line.
    for (int i = 0; i < 34; ++i) r.host->emit(sysex.data(), 4);
    EXPECT_EQ(r.fake->sent().size(), 32u);
    EXPECT_EQ(r.host->sysExDropped, 2u);
    r.fake->finishOneLong();
    r.host->emit(sysex.data(), 4);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.fake->sent().size(), 33u) << "the driver finished one: the next is sent";
    EXPECT_EQ(log, "[midi-out] 32 System Exclusive messages in flight: further ones are dropped\n");
}

// The first entry's unique id matches nothing, so its name decides and a note is logged. The
// second entry names an output that is already open: it is neither opened again nor counted. Synth
// B is refused as busy and Absent is not among the outputs, which leaves two open.
TEST(MidiOutDestinations, OpeningReportsEachOutputAndMatchesByIdThenName) {
    Rig r;
    r.fake->refuse[0x1100] = varko::midi::kBusy;
    EXPECT_EQ(r.open({{"Synth A", 0x00FF, "seq:A-old"}, {"Synth A", 0xFFFF, ""}, {"Synth B", 1, ""},
                      {"Drums", 0xFFFF, ""}, {"Absent", 0xFFFF, ""}}),
              2u);
    EXPECT_EQ(r.log,
              "[midi-out] MIDI OUT -> \"Synth A\" (fake 16:0, uid seq:A) channels $00FF\n"
              "[midi-out] note: \"Synth A\" opened by NAME — its unique id differs (configured seq:A-old, found "
              "seq:A): other USB port, or same-model replacement?\n"
              "[midi-out] cannot open \"Synth B\": device busy - another application holds it\n"
              "[midi-out] MIDI OUT -> \"Drums\" (fake 18:0) channels $FFFF\n");
    const auto open = r.host->openDestinations();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].uid, "seq:A");
    // The first entry's mask stands; the duplicate's 0xFFFF has not replaced it.
    EXPECT_EQ(open[0].mask, 0x00FF);
    EXPECT_TRUE(r.host->active());
}

TEST(MidiOutDestinations, ClosingSendsTheResetControllersThroughTheMasks) {
    Rig r;
    r.open({{"Synth A", 0x0001, ""}, {"Drums", 0, ""}});
    EXPECT_EQ(r.open({}), 0u);
    // Mask 0x0001 admits channel 0 alone, so of the reset controllers 120, 121 and 123 for the
    // channels, one set of three arrives. Drums, with mask 0, gets none.
    EXPECT_EQ(r.fake->bytesTo(kA), (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 121, 0}, {0xB0, 123, 0}}));
    EXPECT_TRUE(r.fake->bytesTo(kDrums).empty());
    const auto calls = r.fake->calls();
    EXPECT_EQ(calls.back(), "close " + std::to_string(0x1200));
    EXPECT_FALSE(r.host->active());
    // Closing and panicking with no output open must be harmless, so both are called once more.
    r.host->closeDestinations();
    r.host->panic();
    EXPECT_EQ(r.fake->sent().size(), 3u) << "nothing open: nothing more is sent";
}

TEST(MidiOutDestinations, PanicDropsAHalfReceivedMessage) {
    Rig r;
    r.open({{"Synth A", 0xFFFF, ""}});
    // A note-on without its velocity byte: the parser is left holding a status and one data byte.
    for (uint8_t b : {0x90, 0x3C}) r.host->byte(b);
    r.host->panic();
    for (uint8_t b : {0x40, 0xF8}) r.host->byte(b);
    const auto sent = r.fake->sent();
    // Panic sends 3 controllers on 16 channels, which is 48 messages, and the clock byte makes 49.
    // Had the half note survived, 0x40 would have completed it and made 50.
    ASSERT_EQ(sent.size(), 49u);
    EXPECT_EQ(sent.back().bytes, Bytes{0xF8}) << "the note's last byte found no status";
}

TEST(MidiOutDestinations, NoSequencerSaysSoForEveryWantedOutput) {
    Rig r;
    r.fake->missing = "no ALSA sequencer (/dev/snd/seq)";
    EXPECT_EQ(r.open({{"Synth A", 0xFFFF, ""}}), 0u);
    EXPECT_EQ(r.log, "[midi-out] cannot open \"Synth A\": no ALSA sequencer (/dev/snd/seq)\n");
}

// The ST program writes its bytes to the MIDI ACIA; they reach the host output as whole messages,
// each no earlier than the due time of its last byte (anchor + bus time + lead).
TEST(MidiOutFromSt, AcceptanceProgramBytesArriveWholeAndOnTime) {
    Rig r;
    r.open({{"Synth A", 0xFFFF, ""}});
    auto m = romMachine(VARKO_MIDI_OUT_ROM, MachineType::St);
    std::vector<std::pair<uint8_t, int64_t>> written;
    // Each byte is recorded with its bus cycle before it goes to the host, so the due times can be
    // worked out again below.
    m->midiAcia.onMidiOut = [&](u8 b, i64 cycle) {
        written.push_back({b, cycle});
        r.host->byteAt(b, cycle);
    };
    // Anchored a second ahead, so that a slow (sanitizer) build on a busy host still emulates the
    // frame before its first byte falls due.
    const auto t0 = MidiOutHost::Clock::now() + std::chrono::milliseconds(1000);
    // The anchor ties the machine's present cycle to t0; the cycles of the frame are then counted
    // from here, not from 0.
    r.host->anchor(m->scheduler.now_, t0);
    const int64_t anchorCycle = m->scheduler.now_;
    const int64_t t0ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
    m->runFrame();
    ASSERT_EQ(written.size(), 18u);
    // A MIDI byte is ten bits on the wire, and at 256 cycles a bit the next one cannot follow
    // sooner than 2560 cycles.
    for (size_t i = 1; i < written.size(); ++i) EXPECT_GE(written[i].second - written[i - 1].second, 2560);

    const auto sent = r.fake->waitSent(7);
    const std::vector<Bytes> expect = {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x00}, {0xF8},
                                       {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xC5, 0x10}, {0xF8},
                                       {0x80, 0x3C, 0x00}};
    // Index in written of the byte that completed each message. The second note spans bytes 3 and
    // 4 only, as running status leaves out its 0x90. The first 0xF8 is byte 7, inside the SysEx
    // that runs from byte 5 to 11, so it is sent ahead of it.
    const size_t lastByte[] = {2, 4, 7, 11, 13, 14, 17};
    ASSERT_EQ(sent.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(sent[i].bytes, expect[i]) << "message " << i;
        const int64_t due = MidiOutHost::dueTime(t0ns, anchorCycle, written[lastByte[i]].second, 30);
        const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(sent[i].at.time_since_epoch()).count();
        EXPECT_GE(at, due) << "message " << i << " left before its due time";
        // The upper bound is a loose two seconds, so that a busy host does not fail the test.
        EXPECT_LT(at, due + 2'000'000'000) << "message " << i << " waited far past its due time";
    }
    EXPECT_EQ(r.host->lateCount, 0u);
}
