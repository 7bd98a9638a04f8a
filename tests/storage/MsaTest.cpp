/*
 * Exercises the .msa disk image encoder and decoder, both as a round trip and against files built
 * byte by byte. Images come from a pattern function sampled at each offset. Malformed or unusual
 * files start from a ten-byte header, to which a test appends track records: a big-endian length
 * word, then raw or run-length-coded data. A run is 0xE5, the value and a big-endian 16-bit count.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "storage/image/Msa.h"

namespace {
using Pattern = std::function<u8(size_t)>;

// Calls p once per index in ascending order, which the stateful random pattern relies on to be
// reproducible.
std::vector<u8> make(size_t size, const Pattern& p) {
    std::vector<u8> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = p(i);
    return v;
}

// Each field is a big-endian word whose high byte is fixed at 0, so arguments must fit in 0..255.
// sideWord is the side count minus one, and last is inclusive.
std::vector<u8> header(int spt, int sideWord, int first, int last) {
    return {0x0E, 0x0F, 0, u8(spt), 0, u8(sideWord), 0, u8(first), 0, u8(last)};
}
}  // namespace

TEST(Msa, EncodeThenDecodeGivesTheImageBack) {
    u32 seed = 12345;
    // 977 does not divide a track's size, so the long runs cross track boundaries, where the
    // encoder has to split them.
    const std::pair<const char*, Pattern> kPatterns[] = {
        {"zero", [](size_t) { return u8(0); }},
        {"e5", [](size_t) { return u8(0xE5); }},
        {"e5 every 7th", [](size_t i) { return i % 7 == 0 ? u8(0xE5) : u8(i); }},
        {"55/aa", [](size_t i) { return (i & 1) ? u8(0xAA) : u8(0x55); }},
        {"runs of three", [](size_t i) { return u8(i / 3); }},
        {"long runs", [](size_t i) { return u8(i / 977); }},
        {"random", [&seed](size_t) {
             // The seed is captured by reference and carries over between geometries, so each gets
             // different bytes, yet every execution repeats the same sequence.
             seed = seed * 1103515245 + 12345;
             return u8(seed >> 16);
         }},
    };
    struct Geometry {
        int spt, sides, tracks;
    };
    constexpr Geometry kGeometries[] = {{9, 2, 80}, {9, 1, 80}, {10, 2, 82}, {18, 2, 80},
                                        {36, 2, 80}, {9, 2, 1},  {9, 2, 87}};
    for (const auto& [name, pattern] : kPatterns) {
        for (const Geometry& g : kGeometries) {
            const std::vector<u8> img = make(size_t(g.spt) * 512 * size_t(g.sides) * size_t(g.tracks), pattern);
            std::vector<u8> file, back;
            ASSERT_TRUE(encodeMsa(img, g.spt, g.sides, file)) << name << " " << g.spt << "x" << g.sides;
            ASSERT_TRUE(decodeMsa(file, back)) << name << " " << g.spt << "x" << g.sides << "x" << g.tracks;
            EXPECT_EQ(back, img) << name << " " << g.spt << "x" << g.sides << "x" << g.tracks;
        }
    }
}

TEST(Msa, RecordsOfKnownTracks) {
    std::vector<u8> file;
    ASSERT_TRUE(encodeMsa(std::vector<u8>(9 * 512, 0), 9, 1, file));
    // One track of 4,608 zeros becomes a single four-byte run, with 0x1200 as its count.
    EXPECT_EQ(file, (std::vector<u8>{0x0E, 0x0F, 0, 9, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0xE5, 0x00, 0x12, 0x00}));

    std::vector<u8> img = make(9 * 512, [](size_t i) { return u8(i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 3); });
    img[100] = 0xE5;
    ASSERT_TRUE(encodeMsa(img, 9, 1, file));
    // The one 0xE5 costs a 4-byte run record, the rest stand for themselves: raw is shorter.
    EXPECT_EQ(file[10] << 8 | file[11], 9 * 512);

    img.assign(9 * 512, 7);
    img[0] = 0xE5;
    ASSERT_TRUE(encodeMsa(img, 9, 1, file));
    // A literal 0xE5 would read as a run marker, so even a single one is written as a run of one.
    EXPECT_EQ(std::vector<u8>(file.begin() + 12, file.begin() + 16), (std::vector<u8>{0xE5, 0xE5, 0x00, 0x01}));

    ASSERT_TRUE(encodeMsa(make(9 * 512, [](size_t i) { return (i & 1) ? u8(0xAA) : u8(0x55); }), 9, 1, file));
    EXPECT_EQ(file[10] << 8 | file[11], 9 * 512);
    // 10 header bytes, 2 length bytes and 4,608 raw bytes.
    EXPECT_EQ(file.size(), 12u + 9 * 512);
}

TEST(Msa, GeometryMustDivideTheImage) {
    std::vector<u8> file;
    std::vector<u8> img(737280, 0);
    ASSERT_TRUE(encodeMsa(img, 9, 2, file));
    // 737,280 / (9 * 512 * 2) = 80 tracks, numbered 0 to 79.
    EXPECT_EQ(file[9], 79);
    EXPECT_FALSE(encodeMsa(img, 11, 2, file));  // 65.45 tracks
    EXPECT_FALSE(encodeMsa({}, 9, 2, file));
    // 88 tracks are refused, while the round trip above accepts 87.
    EXPECT_FALSE(encodeMsa(std::vector<u8>(9 * 512 * 88), 9, 1, file));
    EXPECT_FALSE(encodeMsa(img, 57, 2, file));
}

TEST(Msa, MalformedFilesFailToDecode) {
    std::vector<u8> out;
    std::vector<u8> f = header(9, 0, 0, 87);
    EXPECT_FALSE(decodeMsa(f, out));
    f = header(9, 0, 0, 0);
    f.insert(f.end(), {0x00, 0x04, 0xE5, 0x00, 0x10, 0x00});  // 4,096 of 4,608 bytes
    EXPECT_FALSE(decodeMsa(f, out));
    f = header(9, 0, 0, 0);
    f.insert(f.end(), {0x00, 0x00});
    EXPECT_FALSE(decodeMsa(f, out));
    f = header(9, 0, 0, 0);
    // The record announces 8 bytes but only one follows.
    f.insert(f.end(), {0x00, 0x08, 0xE5});
    EXPECT_FALSE(decodeMsa(f, out));
    f = header(9, 2, 0, 0);
    EXPECT_FALSE(decodeMsa(f, out));
    f = header(9, 0, 3, 2);
    EXPECT_FALSE(decodeMsa(f, out));
}

TEST(Msa, OverlongRunFillsTheTrackWarnsOnceAndGoesOn) {
    std::vector<u8> f = header(9, 0, 0, 1);
    // The first run asks for 0x2000 = 8,192 bytes where a track holds 4,608. The leftover run
    // after it must be skipped by the record length, or the second track would start at the wrong
    // byte.
    for (int t = 0; t < 2; ++t) f.insert(f.end(), {0x00, 0x08, 0xE5, u8(0x30 + t), 0x20, 0x00, 0xE5, 1, 0, 1});
    std::vector<u8> out;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(decodeMsa(f, out));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[FDC] .msa: RLE run too long → truncated (dubious image ; message émis une seule fois)\n");
    ASSERT_EQ(out.size(), 2u * 9 * 512);
    EXPECT_EQ(out[0], 0x30);
    EXPECT_EQ(out[9 * 512 - 1], 0x30);
    EXPECT_EQ(out[9 * 512], 0x31);
}

TEST(Msa, E5WithFewerThanThreeBytesLeftInTheRecordIsALiteral) {
    std::vector<u8> f = header(1, 0, 0, 0);
    // The run yields 0x01FE = 510 zeros. Only 0x07 follows the next 0xE5, too little for a value
    // and count, so both bytes are copied and complete the 512.
    f.insert(f.end(), {0x00, 0x06, 0xE5, 0x00, 0x01, 0xFE, 0xE5, 0x07});
    std::vector<u8> out;
    ASSERT_TRUE(decodeMsa(f, out));
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[509], 0x00);
    EXPECT_EQ(out[510], 0xE5);
    EXPECT_EQ(out[511], 0x07);
}
