/*
 * Checks how a host key becomes an ST scancode for the country in a TOS image. Synthetic ROMs set
 * g_kbdCountry through setCountryFromTos, and scancodeForName then answers for that country, so
 * the ROM must be set before each lookup. UTF-8 decoding of key names is tested separately.
 */
#include <gtest/gtest.h>

#include "app/StKeys.h"

using namespace varko::stkeys;

namespace {
std::vector<uint8_t> romWithCountry(int country) {
    std::vector<uint8_t> rom(64, 0);
    // The word is big-endian with the country above bit 0: country 3 is stored as 0x00, 0x06.
    rom[28] = uint8_t((country << 1) >> 8), rom[29] = uint8_t(country << 1);
    return rom;
}
}  // namespace

TEST(StKeys, CountryComesFromTheTosConfigurationWord) {
    // 29 bytes end one short of the word at offsets 28 and 29, so the country is -1.
    setCountryFromTos(std::vector<uint8_t>(29, 0));
    EXPECT_EQ(g_kbdCountry, -1);
    std::vector<uint8_t> rom(30, 0);
    // 0x05 shifted right by one leaves country 2.
    rom[29] = 0x05;   // bit 0 is the video standard
    setCountryFromTos(rom);
    EXPECT_EQ(g_kbdCountry, 2);
}

TEST(StKeys, KeysByCountryAndHostLayout) {
    struct Case {
        int country;
        int key;
        const char* name;
        uint8_t sc;
    };
    const Case kCases[] = {
        {1, 89, "z", 0x15},    {1, 90, "y", 0x2C},      // German host, German TOS
        {0, 89, "z", 0x2C},    {0, 90, "y", 0x15},      // the same keys under a US TOS
        {1, 47, "/", 0x65},    {0, 331, nullptr, 0x65}, {1, 331, nullptr, 0x65},
        {3, 92, "\\", 0x60},   {3, 45, "-", 0x0C},      {4, 45, "-", 0x35}, {127, 45, "-", 0x35},
        {1, 59, "\xC3\xA6", 0x27},                      // æ has no symbolic answer
        {0, 300, nullptr, 0},  {0, 301, nullptr, 0},    {0, 335, nullptr, 0x72},
        {0, 341, nullptr, 0x1D}, {0, 345, nullptr, 0x1D}, {0, 342, nullptr, 0x38}, {0, 346, nullptr, 0x38},
        {2, 81, "a", 0x10},    {2, 65, "q", 0x1E},      {2, 87, "z", 0x11},
        {0, 65, "\x80", 0x1E},                          // a continuation byte decodes to nothing
        {0, -1, nullptr, 0},   {0, 347, nullptr, 0},
    };
    for (const auto& c : kCases) {
        setCountryFromTos(romWithCountry(c.country));
        EXPECT_EQ(scancodeForName(c.key, c.name), c.sc) << "country " << c.country << " key " << c.key;
    }
}

TEST(StKeys, Utf8FirstDecodesOneToThreeBytes) {
    EXPECT_EQ(utf8First(""), 0u);
    EXPECT_EQ(utf8First("a"), unsigned('a'));
    EXPECT_EQ(utf8First("\xC3\xA4"), 0xE4u);
    EXPECT_EQ(utf8First("\xE2\x82\xAC"), 0x20ACu);
    // A lead byte without its continuation gives 0, as does a four-byte sequence.
    EXPECT_EQ(utf8First("\xC3"), 0u);
    EXPECT_EQ(utf8First("\xF0\x9F\x98\x80"), 0u);
}
