// Host MIDI devices matched to the settings, and the byte-stream parser.
#include <vector>

#include <gtest/gtest.h>

#include "sound/MidiHost.h"

using varko::midi::Endpoint;
using varko::midi::Wanted;
using Bytes = std::vector<uint8_t>;

// Two identical interfaces share a name, so only their ids tell them apart, and a device taken by
// one entry is no longer free for the next.
TEST(MidiMatch, UniqueIdsFirstThenNamesEachDeviceOnce) {
    const std::vector<Endpoint> twins = {{"UM-ONE", "usb-1"}, {"UM-ONE", "usb-2"}};
    struct Case {
        std::vector<Wanted> wanted;
        std::vector<Endpoint> present;
        // One result per wanted entry, in the same order: an index into present, or -1 when no
        // device is left for it.
        std::vector<int> expect;
    };
    const Case cases[] = {
        {{{"UM-ONE", ""}, {"UM-ONE", ""}}, {{"UM-ONE", "usb-1"}}, {0, -1}},   // wanted twice, given once
        {{{"UM-ONE", ""}, {"UM-ONE", "usb-2"}}, twins, {0, 1}},               // the id claims its own first
        {{{"UM-ONE", "usb-2"}, {"UM-ONE", ""}}, twins, {1, 0}},
        {{{"UM-ONE", "gone"}}, twins, {0}},                                   // replugged: found by name
        {{{"um-one", ""}}, twins, {-1}},                                      // names compare with case
    };
    for (const Case& c : cases) EXPECT_EQ(varko::midi::matchWanted(c.wanted, c.present), c.expect);
}

TEST(MidiMatch, FindDeviceTakesTheHintOnlyWhenItIsStillThatDevice) {
    const std::vector<varko::midi::Device> now = {{"A", "a", 16}, {"B", "b", 17}, {"B", "b2", 18}};
    EXPECT_EQ(varko::midi::findDevice(now, {"B", "b"}, 1), 1);
    // Index 0 is now "A", so the hint is refused. The name alone would stop at index 1; the id
    // leads to 2.
    EXPECT_EQ(varko::midi::findDevice(now, {"B", "b2"}, 0), 2) << "renumbered: searched for";
    // Unlike matchWanted, a matching name does not make up for a differing id, even at the hinted
    // index.
    EXPECT_EQ(varko::midi::findDevice(now, {"B", "other"}, 1), -1);
    // A hint past the end of the list must not be used as an index; the search still finds "A" at
    // 0.
    EXPECT_EQ(varko::midi::findDevice(now, {"A", "a"}, 7), 0);
}

namespace {
std::vector<Bytes> parseAll(const Bytes& in) {
    // A fresh parser for each stream, so no running status leaks from one case into the next.
    varko::midi::StreamParser p;
    std::vector<Bytes> out;
    for (uint8_t b : in) p.parse(b, [&](const uint8_t* m, int n) { out.emplace_back(m, m + n); });
    return out;
}
}  // namespace

TEST(MidiParser, SplitsStreamsIntoWholeMessages) {
    struct Case {
        Bytes in;
        std::vector<Bytes> out;
    };
    // In the third case the clock byte is delivered at once, ahead of the SysEx it interrupts, and
    // is left out of that message's bytes.
    const Case cases[] = {
        {{0x90, 0x3C, 0x40, 0x3C, 0x00}, {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x00}}},   // running status
        {{0xF2, 0x01, 0x02, 0x03}, {{0xF2, 0x01, 0x02}}},     // none after system common
        {{0xF0, 0x7E, 0xF8, 0x7F, 0xF7}, {{0xF8}, {0xF0, 0x7E, 0x7F, 0xF7}}},
        {{0xF0, 0x01, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},   // SysEx abandoned by a status
        {{0x3C, 0xC3, 0x05, 0x06}, {{0xC3, 0x05}, {0xC3, 0x06}}},  // data without status dropped
        {{0xF1, 0x20, 0xF6, 0xF7}, {{0xF1, 0x20}, {0xF6}, {0xF7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseAll(c.in), c.out);
}

TEST(MidiParser, CutsAnOverlongSysExAt4096Bytes) {
    Bytes in = {0xF0};
    for (int i = 0; i < 5000; ++i) in.push_back(uint8_t(i & 0x7F));
    in.push_back(0xF7);
    const auto out = parseAll(in);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4096u);
    // The cut message is $F0, 4,094 data bytes and the closing $F7. Index 4094 therefore holds the
    // data byte made from i = 4093; the 906 data bytes after it are discarded and form no second
    // message.
    EXPECT_EQ(out[0][4094], 4093 & 0x7F);
    EXPECT_EQ(out[0].back(), 0xF7);
}

TEST(MidiParser, ResetForgetsRunningStatusAndSysEx) {
    varko::midi::StreamParser p;
    int delivered = 0;
    auto sink = [&](const uint8_t*, int) { ++delivered; };
    for (uint8_t b : {0x90, 0x3C, 0x40, 0xF0, 0x01}) p.parse(b, sink);
    // A SysEx is open at this point. After the reset, $3C and $40 belong to no message and are
    // dropped as data without a status.
    p.reset();
    for (uint8_t b : {0x3C, 0x40, 0xF7}) p.parse(b, sink);
    EXPECT_EQ(delivered, 2) << "the note, then only the lone $F7";
}
