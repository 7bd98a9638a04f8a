// The positional table follows GLFW's US key codes; the symbolic one is indexed by code point.
#include "app/StKeys.h"

#include <GLFW/glfw3.h>

#include <array>
#include <cstdio>

namespace varko::stkeys {

// Written by setCountryFromTos and read on every symbolic lookup, so a ROM change must go through
// that function before keys follow the new layout.
int g_kbdCountry = -1;

namespace {

constexpr int kFirstKey = 32, kLastKey = 346;
// The symbolic table runs from '!' to 0xFD, the last character it maps. A new character beyond
// either end needs these bounds widened first.
constexpr unsigned kFirstCp = 33, kLastCp = 253;
// Marks a character without an entry. It lies above every scancode in the tables, so it cannot be
// taken for a key.
constexpr uint8_t kNone = 0xFF;

// The scancodes of the letter keys A to Z, the same by place and by character.
constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Keys that no line sets stay 0, which positionalScancode returns for a key without an ST
// counterpart.
constexpr std::array<uint8_t, kLastKey - kFirstKey + 1> makePositional() {
    std::array<uint8_t, kLastKey - kFirstKey + 1> t{};
    auto set = [&t](int key, uint8_t sc) { t[key - kFirstKey] = sc; };
    set(32, 0x39);
    set(39, 0x28), set(44, 0x33), set(45, 0x0C), set(46, 0x34), set(47, 0x35);
    set(48, 0x0B);
    // Digit 1 gets 0x02 and digit 9 gets 0x0A. Zero follows nine on the keyboard, so it is set
    // apart, as 0x0B.
    for (int d = 1; d <= 9; ++d) set(48 + d, uint8_t(0x01 + d));
    set(59, 0x27), set(61, 0x0D);
    for (int i = 0; i < 26; ++i) set(65 + i, kLetters[i]);
    set(91, 0x1A), set(92, 0x2B), set(93, 0x1B), set(96, 0x29);
    set(256, 0x01), set(257, 0x1C), set(258, 0x0F), set(259, 0x0E);
    set(260, 0x52), set(261, 0x53);
    set(262, 0x4D), set(263, 0x4B), set(264, 0x50), set(265, 0x48);
    set(266, 0x63), set(267, 0x64);
    set(268, 0x47), set(269, 0x61);
    set(280, 0x3A), set(283, 0x62);
    // F1 to F10 run without a gap from 0x3B to 0x44.
    for (int f = 0; f < 10; ++f) set(290 + f, uint8_t(0x3B + f));
    // Indexed by the digit on the keypad key. The codes follow the rows of the pad, 7-8-9 first,
    // so they cannot be counted up from 0.
    constexpr uint8_t pad[10] = {0x70, 0x6D, 0x6E, 0x6F, 0x6A, 0x6B, 0x6C, 0x67, 0x68, 0x69};
    for (int i = 0; i < 10; ++i) set(320 + i, pad[i]);
    set(330, 0x71), set(331, 0x65), set(332, 0x66), set(333, 0x4A), set(334, 0x4E), set(335, 0x72), set(336, 0x61);
    set(340, 0x2A), set(341, 0x1D), set(342, 0x38);
    set(344, 0x36), set(345, 0x1D), set(346, 0x38);
    return t;
}

constexpr std::array<uint8_t, kLastCp - kFirstCp + 1> makeSymbolic() {
    std::array<uint8_t, kLastCp - kFirstCp + 1> t{};
    // A gap must read as kNone and not 0, because scancodeForName falls back to the key's place
    // only on kNone.
    for (auto& v : t) v = kNone;
    auto set = [&t](unsigned cp, uint8_t sc) { t[cp - kFirstCp] = sc; };
    set('!', 0x09), set('"', 0x04), set('#', 0x2B), set('$', 0x1B), set('&', 0x02);
    set('\'', 0x28), set('(', 0x63), set(')', 0x64), set('*', 0x66), set('+', 0x4E), set(',', 0x33);
    set('-', 0x35), set('.', 0x34), set('/', 0x35);
    set('0', 0x0B);
    for (unsigned d = 1; d <= 9; ++d) set('0' + d, uint8_t(0x01 + d));
    set(':', 0x34), set(';', 0x27), set('<', 0x60), set('=', 0x0D), set('>', 0x34), set('?', 0x35), set('@', 0x28);
    set('[', 0x1A), set('\\', 0x2B), set(']', 0x1B), set('^', 0x2B), set('_', 0x0C), set('`', 0x29);
    // Only small letters are entered; a capital reads as kNone and is mapped by place.
    for (unsigned i = 0; i < 26; ++i) set('a' + i, kLetters[i]);
    set(0xA7, 0x29), set(0xA8, 0x1B), set(0xB0, 0x35), set(0xB2, 0x29), set(0xB4, 0x0D);
    set(0xDF, 0x0C), set(0xE0, 0x0B), set(0xE1, 0x09), set(0xE4, 0x28), set(0xE5, 0x1A);
    set(0xE7, 0x0A), set(0xE8, 0x08), set(0xE9, 0x03), set(0xEC, 0x0D), set(0xED, 0x0A);
    set(0xF1, 0x27), set(0xF2, 0x27), set(0xF3, 0x02), set(0xF6, 0x27);
    set(0xF9, 0x28), set(0xFA, 0x1A), set(0xFC, 0x1A), set(0xFD, 0x08);
    return t;
}

// Both tables are built at compile time, so an index outside the bounds above stops the build
// instead of writing beyond the array.
constexpr auto kPositional = makePositional();
constexpr auto kSymbolic = makeSymbolic();

// One character whose key in a given country differs from the base table. Characters that agree
// with the base need no entry.
struct Correction {
    unsigned cp;
    uint8_t sc;
};
constexpr Correction kUs[] = {{'-', 0x0C}};
// The German layout swaps two letters: 'z' takes 0x15, the base code of 'y', and 'y' takes 0x2C.
constexpr Correction kDe[] = {{'#', 0x29}, {'+', 0x1B}, {'/', 0x65}, {'y', 0x2C}, {'z', 0x15}};
constexpr Correction kFr[] = {{'\'', 0x05}, {'(', 0x06}, {')', 0x0C}, {',', 0x32}, {'-', 0x0D},
                              {';', 0x33},  {'=', 0x35}, {'^', 0x1A}, {'a', 0x10}, {'m', 0x27},
                              {'q', 0x1E},  {'w', 0x2C}, {'z', 0x11}, {0xA7, 0x07}};
constexpr Correction kUk[] = {{'-', 0x0C}, {'\\', 0x60}};

// The result is an int so that -1, for no correction, stays apart from every scancode.
template <size_t N>
int lookup(const Correction (&table)[N], unsigned cp) {
    for (const auto& c : table)
        if (c.cp == cp) return c.sc;
    return -1;
}

}  // namespace

uint8_t positionalScancode(int key) {
    // GLFW's unknown key is -1 and ends here with 0, before it can index the table.
    if (key < kFirstKey || key > kLastKey) return 0;
    return kPositional[key - kFirstKey];
}

// Decodes the first character of one to three bytes: C3 A9 gives 3 << 6 | 0x29 = 0xE9. Empty text,
// a cut sequence and a four-byte character give 0, which has no symbolic scancode. The second byte
// is tested before the third is read, so the end of the text is not passed.
unsigned utf8First(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned b0 = s[0];
    if (b0 < 0x80) return b0;
    if ((b0 & 0xE0) == 0xC0) return s[1] ? ((b0 & 0x1F) << 6) | (s[1] & 0x3F) : 0;
    if ((b0 & 0xF0) == 0xE0)
        return (s[1] && s[2]) ? ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F) : 0;
    return 0;
}

// The country's correction wins over the base table: '-' is 0x0C for US and UK, 0x0D for France
// and 0x35 elsewhere.
uint8_t symbolicForCountry(unsigned cp) {
    int hit = -1;
    switch (g_kbdCountry) {
    case 0: hit = lookup(kUs, cp); break;
    case 1: hit = lookup(kDe, cp); break;
    case 2: hit = lookup(kFr, cp); break;
    case 3: hit = lookup(kUk, cp); break;
    default: break;
    }
    if (hit >= 0) return uint8_t(hit);
    if (cp < kFirstCp || cp > kLastCp) return kNone;
    return kSymbolic[cp - kFirstCp];
}

uint8_t scancodeForName(int key, const char* name) {
    // Keys above 255, the keypad among them, go by place even when they have a name. By character,
    // a keypad 1 would become the 1 of the main row.
    if (key >= 32 && key <= 255 && name && name[0]) {
        const uint8_t s = symbolicForCountry(utf8First(name));
        if (s != kNone) return s;
    }
    return positionalScancode(key);
}

uint8_t scancodeFor(int key, int platformScancode) {
    const char* name = (key >= 32 && key <= 255) ? glfwGetKeyName(key, platformScancode) : nullptr;
    return scancodeForName(key, name);
}

void setCountryFromTos(const std::vector<uint8_t>& rom) {
    // The country is read from bytes 28 and 29, so a shorter image counts as none known and leaves
    // the base table in use.
    if (rom.size() < 30) {
        g_kbdCountry = -1;
        return;
    }
    // The word is big-endian and its lowest bit is not part of the country: bytes 00 03 give 3 >>
    // 1 = 1, Germany. The result cannot be negative, so the test below 4 is enough to index the
    // names.
    g_kbdCountry = int((unsigned(rom[28]) << 8 | rom[29]) >> 1);
    static const char* const names[4] = {"US", "DE", "FR", "UK"};
    const char* label = g_kbdCountry < 4 ? names[g_kbdCountry]
                        : g_kbdCountry == 127 ? "multilingual (default)"
                                              : "other (default)";
    std::fprintf(stderr, "[kbd] TOS layout: %s (symbolic mapping)\n", label);
}

}  // namespace varko::stkeys
