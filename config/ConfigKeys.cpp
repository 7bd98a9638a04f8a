// The settings file's lines read and written by the table of keys (config/SettingsTable.cpp),
// and the value syntax the keys share (numbers in the C locale, MIDI device records, channel
// masks, the clock's date).
#include "config/Settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace varko::appconfig {

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers are read and written the way the C locale spells them, whatever locale the process
// (or a library it loads) has installed, so a file written on one machine reads on any other.

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading blanks, optional sign, decimal digits; no digits gives 0; saturates instead of wrapping,
// and says so in *saturated when asked.
template <class Int>
Int parseDecimal(std::string_view s, bool* saturated = nullptr) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    Int v = 0;
    bool over = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const Int d = static_cast<Int>(s[i] - '0');
        if (!neg) {
            over = over || v > (hi - d) / 10;
            v = over ? hi : static_cast<Int>(v * 10 + d);
        } else {
            over = over || v < (lo + d) / 10;
            v = over ? lo : static_cast<Int>(v * 10 - d);
        }
    }
    if (saturated) *saturated = over;
    return v;
}

int64_t cStrtoi64(std::string_view s, bool* saturated = nullptr) { return parseDecimal<int64_t>(s, saturated); }

// A number too large or too small even for a double: the exponent's sign (or, without one,
// whether the integer part has a non-zero digit) says which way it went.
bool overflowsUpward(std::string_view matched, bool hex) {
    const std::size_t e = matched.find_first_of(hex ? "pP" : "eE");
    if (e != std::string_view::npos) return !(e + 1 < matched.size() && matched[e + 1] == '-');
    const std::string_view intPart = matched.substr(0, matched.find('.'));
    return intPart.find_first_not_of('0') != std::string_view::npos;
}

// strtof in the C locale: leading blanks, sign, decimal or 0x hexadecimal, inf and nan;
// text without a number gives 0; out-of-range values go to infinity or zero.
float cStrtof(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    std::string_view r = s.substr(i);
    if (r.empty() || r[0] == '+' || r[0] == '-') return 0.0f;

    bool hex = r.size() >= 2 && r[0] == '0' && (r[1] == 'x' || r[1] == 'X');
    if (hex) {
        const bool digits = (r.size() > 2 && isHexDigit(r[2])) || (r.size() > 3 && r[2] == '.' && isHexDigit(r[3]));
        if (!digits) return neg ? -0.0f : 0.0f;  // only the leading "0" is a number
        r.remove_prefix(2);
    }
    const auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
    float v = 0.0f;
    auto res = std::from_chars(r.data(), r.data() + r.size(), v, fmt);
    if (res.ec == std::errc::invalid_argument) return 0.0f;
    if (res.ec == std::errc::result_out_of_range) {
        double d = 0.0;
        auto dres = std::from_chars(r.data(), r.data() + r.size(), d, fmt);
        if (dres.ec == std::errc()) {
            v = static_cast<float>(d);
        } else {
            const std::string_view matched(r.data(), static_cast<std::size_t>(res.ptr - r.data()));
            v = overflowsUpward(matched, hex) ? std::numeric_limits<float>::infinity() : 0.0f;
        }
    }
    return neg ? -v : v;
}

// Whether the text is one number and nothing after it, as the readers above read one (blanks and a
// sign before it allowed): an integer is decimal digits; a real is a decimal or hexadecimal
// number, never inf or nan, which no setting can mean.
bool wholeNumber(std::string_view s, bool real) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string_view r = s.substr(i);
    if (r.empty() || !(isDigit(r[0]) || (real && r[0] == '.'))) return false;
    if (!real) return std::all_of(r.begin(), r.end(), isDigit);
    auto fmt = std::chars_format::general;
    if (r.size() >= 2 && r[0] == '0' && (r[1] == 'x' || r[1] == 'X')) {
        r.remove_prefix(2);
        fmt = std::chars_format::hex;
        if (r.empty() || !(isHexDigit(r[0]) || r[0] == '.')) return false;
    }
    float v = 0.0f;
    const auto res = std::from_chars(r.data(), r.data() + r.size(), v, fmt);
    return res.ec != std::errc::invalid_argument && res.ptr == r.data() + r.size();
}

std::string formatReal(float v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << static_cast<double>(v);
    return os.str();
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool flag(const std::string& v) { return v == "1"; }

bool hasControlChar(const std::string& s) { return std::any_of(s.begin(), s.end(), isControlChar); }

void logControlChar(std::string_view key) {
    std::fprintf(stderr, "[cfg] value of \"%.*s\" holds a control character — not saved\n", int(key.size()), key.data());
}

// ---------------------------------------------------------------------------------------------
// Writer helpers: every value goes out as text, so the stream's locale never touches a number.

void putLine(std::ostream& os, std::string_view key, const std::string& value) { os << key << '=' << value << '\n'; }
void putFlag(std::ostream& os, std::string_view key, bool v) { putLine(os, key, v ? "1" : "0"); }
void putInt(std::ostream& os, std::string_view key, int64_t v) { putLine(os, key, std::to_string(v)); }
void putReal(std::ostream& os, std::string_view key, float v) { putLine(os, key, formatReal(v)); }

// A line break inside a value would read back as a second key, so such a value is dropped.
void putText(std::ostream& os, std::string_view key, const std::string& v) {
    if (hasControlChar(v)) {
        logControlChar(key);
        return;
    }
    putLine(os, key, v);
}

// A device whose name or uid holds a control character is left out of the list.
template <class Dev, class ChannelsText>
void putDevices(std::ostream& os, std::string_view key, const std::vector<Dev>& devs, ChannelsText channelsText) {
    std::string out;
    for (const auto& d : devs) {
        if (hasControlChar(d.name) || hasControlChar(d.uid)) {
            logControlChar(key);
            continue;
        }
        if (!out.empty()) out += ';';
        out += escapeField(d.name) + '|' + channelsText(d) + '|' + escapeField(d.uid);
    }
    putLine(os, key, out);
}

// A device list is name|channels|uid records; a missing channel field keeps the device's default.
template <class Dev, class ReadChannels>
void readDevices(std::vector<Dev>& devs, const std::string& v, ReadChannels readChannels) {
    devs.clear();
    for (const auto& rec : decodeRecords(v)) {
        Dev d;
        d.name = rec[0];
        if (rec.size() > 1) readChannels(d, rec[1]);
        if (rec.size() > 2) d.uid = rec[2];
        devs.push_back(std::move(d));
    }
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const Config& defaults() {
    static const Config kDefaults;
    return kDefaults;
}

// A real outside its range is brought to the nearest bound, or, for a key that says so, is a
// corrupt value, not a wish for the bound, and gives the key's default.
float readReal(const RealValue& r, const std::string& v) {
    const float f = cStrtof(v);
    if (r.outside == RealValue::GivesDefault) return f >= r.lo && f <= r.hi ? f : defaults().*r.field;
    return clampf(f, r.lo, r.hi);
}

// Once per line read: the key, the text it held, why it was not taken and the value taken in its
// place.
void noteReplaced(std::string* notes, std::string_view key, const std::string& text, const char* why,
                  const std::string& used) {
    std::string shown;
    for (char ch : text) shown += isControlChar(ch) ? '?' : ch;
    const std::string line = "[cfg] " + std::string(key) + "=" + shown + " " + why + " — " + used + " used\n";
    if (notes) *notes += line;
    else std::fputs(line.c_str(), stderr);
}

constexpr char kOutOfRange[] = "is out of range";
constexpr char kNotANumber[] = "is not a number";

// Every number that is not taken as it stands is said: one beyond what the field holds, one
// outside the key's range, a value that is not wholly a number. Such a value (a word, a number
// with a typo after it, nan, inf, nothing) is no wish for any number: it gives the key's default.
void readValue(Config& c, const Setting& s, const std::string& v, std::string* notes) {
    if (s.read) {
        s.read(c, v);
        // A number read by a rule of its own (the joystick's port) is still a number given.
        if (const auto* i = std::get_if<IntValue>(&s.value)) {
            const bool number = wholeNumber(v, false);
            if (!number || c.*i->field != cStrtoi64(v))
                noteReplaced(notes, s.key, v, number ? kOutOfRange : kNotANumber, std::to_string(c.*i->field));
        }
        return;
    }
    const auto notANumber = [&](auto field, const std::string& used) {
        c.*field = defaults().*field;
        noteReplaced(notes, s.key, v, kNotANumber, used);
    };
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const FlagValue& f) { c.*f.field = flag(v); },
                   [&](const IntValue& i) {
                       if (!wholeNumber(v, false)) return notANumber(i.field, std::to_string(defaults().*i.field));
                       // Read wide, so a number beyond the field's own range is one out of range.
                       const int64_t read = cStrtoi64(v);
                       c.*i.field = int32_t(std::clamp<int64_t>(read, i.lo, i.hi));
                       if (c.*i.field != read) noteReplaced(notes, s.key, v, kOutOfRange, std::to_string(c.*i.field));
                   },
                   [&](const Int64Value& i) {
                       if (!wholeNumber(v, false)) return notANumber(i.field, std::to_string(defaults().*i.field));
                       bool saturated = false;
                       c.*i.field = cStrtoi64(v, &saturated);
                       if (saturated) noteReplaced(notes, s.key, v, kOutOfRange, std::to_string(c.*i.field));
                   },
                   [&](const RealValue& r) {
                       if (!wholeNumber(v, true)) return notANumber(r.field, formatReal(defaults().*r.field));
                       c.*r.field = readReal(r, v);
                       if (c.*r.field != cStrtof(v)) noteReplaced(notes, s.key, v, kOutOfRange, formatReal(c.*r.field));
                   },
                   [&](const TextValue& t) { c.*t.field = v; },
                   [&](const PathValue& p) { c.*p.field = v; },
                   [&](const PathListValue& p) { if (!v.empty()) (c.*p.field).push_back(v); },
                   [&](const ListValue& l) { l.read(c, v); },
               },
               s.value);
}

void writeValue(std::ostream& os, const Setting& s, const Config& c) {
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const FlagValue& f) { putFlag(os, s.key, c.*f.field); },
                   [&](const IntValue& i) { putInt(os, s.key, c.*i.field); },
                   [&](const Int64Value& i) { putInt(os, s.key, c.*i.field); },
                   [&](const RealValue& r) { putReal(os, s.key, c.*r.field); },
                   [&](const TextValue& t) { putText(os, s.key, c.*t.field); },
                   [&](const PathValue& p) { putText(os, s.key, c.*p.field); },
                   [&](const PathListValue& p) { for (const auto& d : c.*p.field) putText(os, s.key, d); },
                   [&](const ListValue& l) { l.write(os, s.key, c); },
               },
               s.value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Line syntax

bool isControlChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

void trimConfigLine(std::string& line) {
    while (!line.empty() && (line.back() == '\t' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
}

std::string_view parseConfigLine(Config& cfg, std::string line, std::string* notes) {
    trimConfigLine(line);
    for (const Setting& s : settings()) {
        const std::string_view k = s.key;
        if (line.size() > k.size() && line.compare(0, k.size(), k) == 0 && line[k.size()] == '=') {
            readValue(cfg, s, line.substr(k.size() + 1), notes);
            return k;
        }
    }
    return {};
}

void writeConfigKeys(std::ostream& os, const Config& c, bool withUi) {
    for (const Setting& s : settings()) {
        if (s.section == Section::Legacy || (s.section == Section::MainFileOnly && !withUi)) continue;
        writeValue(os, s, c);
    }
}

std::string_view typeWord(const Setting& s) {
    return std::visit(
        [](const auto& v) -> std::string_view {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, FlagValue>) return "flag";
            else if constexpr (std::is_same_v<V, IntValue> || std::is_same_v<V, Int64Value>) return "integer";
            else if constexpr (std::is_same_v<V, RealValue>) return "real";
            else if constexpr (std::is_same_v<V, TextValue>) return "text";
            else if constexpr (std::is_same_v<V, PathValue> || std::is_same_v<V, PathListValue>) return "path";
            else if constexpr (std::is_same_v<V, ListValue>) return "list";
            else return "";
        },
        s.value);
}

int cAtoi(std::string_view s) { return parseDecimal<int>(s); }

int midiInChannel(const std::string& v) {
    const int ch = cAtoi(v);
    return ch >= 1 && ch <= 16 ? ch : 0;
}

void readMidiOutDevices(Config& c, const std::string& v) {
    readDevices(c.midiOut, v, [](Config::MidiOutDev& d, const std::string& t) {
        d.channels = static_cast<uint16_t>(parseChannelMask(t));
    });
}

void readMidiInDevices(Config& c, const std::string& v) {
    readDevices(c.midiIn, v, [](Config::MidiInDev& d, const std::string& t) { d.channel = midiInChannel(t); });
}

void writeMidiOutDevices(std::ostream& os, std::string_view key, const Config& c) {
    putDevices(os, key, c.midiOut, [](const auto& d) { return formatChannelMask(d.channels); });
}

void writeMidiInDevices(std::ostream& os, std::string_view key, const Config& c) {
    putDevices(os, key, c.midiIn, [](const auto& d) { return std::to_string(d.channel); });
}

std::string escapeField(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        if (ch == '\\' || ch == '|' || ch == ';') out += '\\';
        out += ch;
    }
    return out;
}

std::vector<std::vector<std::string>> decodeRecords(const std::string& value) {
    std::vector<std::vector<std::string>> recs;
    if (value.empty()) return recs;
    std::vector<std::string> cur(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char ch = value[i];
        if (ch == '\\') {
            if (i + 1 < value.size()) cur.back() += value[++i];
        } else if (ch == '|') {
            cur.emplace_back();
        } else if (ch == ';') {
            recs.push_back(std::move(cur));
            cur.assign(1, std::string());
        } else {
            cur.back() += ch;
        }
    }
    recs.push_back(std::move(cur));
    std::erase_if(recs, [](const std::vector<std::string>& r) { return r[0].empty(); });
    return recs;
}

int parseChannelMask(const std::string& text) {
    if (text == "none") return 0;
    if (text.empty()) return -1;
    // Numbers saturate well above 16 so that a long digit run cannot wrap into range.
    auto readNumber = [&](std::size_t& i) {
        long n = 0;
        while (i < text.size() && isDigit(text[i])) {
            n = std::min<long>(n * 10 + (text[i] - '0'), 1000000);
            ++i;
        }
        return n;
    };
    unsigned mask = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ',' || ch == ' ') {
            ++i;
            continue;
        }
        if (!isDigit(ch)) break;
        const long a = readNumber(i);
        if (i < text.size() && text[i] == '-') {
            ++i;
            const long b = readNumber(i);
            for (long n = std::max<long>(a, 1); n <= std::min<long>(b, 16); ++n) mask |= 1u << (n - 1);
        } else if (a >= 1 && a <= 16) {
            mask |= 1u << (a - 1);
        }
    }
    return mask == 0 ? -1 : static_cast<int>(mask);
}

std::string formatChannelMask(uint16_t mask) {
    if (mask == 0) return "none";
    std::string out;
    int ch = 1;
    while (ch <= 16) {
        if (!(mask & (1u << (ch - 1)))) {
            ++ch;
            continue;
        }
        int last = ch;
        while (last < 16 && (mask & (1u << last))) ++last;
        if (!out.empty()) out += ',';
        out += std::to_string(ch);
        if (last > ch) out += '-' + std::to_string(last);
        ch = last + 1;
    }
    return out;
}

int scanRtcFields(const std::string& text, int (&out)[7]) {
    std::size_t i = 0;
    for (int n = 0; n < 7; ++n) {
        if (n > 0) {
            if (i >= text.size() || text[i] != ',') return n;
            ++i;
        }
        std::size_t j = i;
        while (j < text.size() && isCSpace(text[j])) ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j >= text.size() || !isDigit(text[j])) return n;
        while (j < text.size() && isDigit(text[j])) ++j;
        out[n] = cAtoi(std::string_view(text).substr(i, j - i));
        i = j;
    }
    return 7;
}

}  // namespace varko::appconfig
