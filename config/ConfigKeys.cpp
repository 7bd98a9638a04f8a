// The settings file's keys: the table the reader goes by, one line read, the whole record
// written key by key, and the value syntax they share (numbers in the C locale, MIDI device
// records, channel masks, the clock's date).
#include "config/AppConfig.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <string_view>

namespace varko::appconfig {

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers are read and written the way the C locale spells them, whatever locale the process
// (or a library it loads) has installed, so a file written on one machine reads on any other.

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading blanks, optional sign, decimal digits; no digits gives 0; saturates instead of wrapping.
template <class Int>
Int parseDecimal(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    Int v = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const Int d = static_cast<Int>(s[i] - '0');
        if (!neg) {
            v = v > (hi - d) / 10 ? hi : static_cast<Int>(v * 10 + d);
        } else {
            v = v < (lo + d) / 10 ? lo : static_cast<Int>(v * 10 - d);
        }
    }
    return v;
}

int cAtoi(std::string_view s) { return parseDecimal<int>(s); }
int64_t cStrtoi64(std::string_view s) { return parseDecimal<int64_t>(s); }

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

std::string formatReal(float v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << static_cast<double>(v);
    return os.str();
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// strtof, NaN replaced by the key's fallback, then the key's range applied.
float realInRange(const std::string& v, float fallback, float lo, float hi) {
    const float f = cStrtof(v);
    if (f != f) return fallback;
    return clampf(f, lo, hi);
}

float mixGain(const std::string& v) { return realInRange(v, 1.0f, 0.0f, 2.0f); }

bool flag(const std::string& v) { return v == "1"; }

int midiInChannel(const std::string& v) {
    const int ch = cAtoi(v);
    return ch >= 1 && ch <= 16 ? ch : 0;
}

bool hasControlChar(const std::string& s) { return std::any_of(s.begin(), s.end(), isControlChar); }

void logControlChar(const char* key) {
    std::fprintf(stderr, "[cfg] value of \"%s\" holds a control character — not saved\n", key);
}

// ---------------------------------------------------------------------------------------------
// Reader table: one entry per key the reader knows, legacy keys included.

using Apply = void (*)(Config&, const std::string&);
struct KeyRule {
    std::string_view key;
    Apply apply;
};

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

void applyMidiOutDevices(Config& c, const std::string& v) {
    readDevices(c.midiOut, v, [](Config::MidiOutDev& d, const std::string& t) {
        d.channels = static_cast<uint16_t>(parseChannelMask(t));
    });
}

void applyMidiInDevices(Config& c, const std::string& v) {
    readDevices(c.midiIn, v, [](Config::MidiInDev& d, const std::string& t) { d.channel = midiInChannel(t); });
}

// An older file's single-device key names one device; an empty name would make an unnamed
// device that the device list cannot keep.
bool deviceNamed(const char* key, const std::string& v) {
    if (!v.empty()) return true;
    std::fprintf(stderr, "[cfg] %s= without a device name — ignored\n", key);
    return false;
}

// clang-format off
const KeyRule kKeys[] = {
    {"rom",              [](Config& c, const std::string& v) { c.rom = v; }},
    {"disk",             [](Config& c, const std::string& v) { c.disk = v; }},
    {"diskb",            [](Config& c, const std::string& v) { c.diskB = v; }},
    {"cart",             [](Config& c, const std::string& v) { c.cart = v; }},
    {"gemdos",           [](Config& c, const std::string& v) { c.gemdos = v; }},
    {"acsi",             [](Config& c, const std::string& v) { c.acsi = v; }},
    {"modem",            [](Config& c, const std::string& v) { c.modem = flag(v); }},
    {"midi_loopback",    [](Config& c, const std::string& v) { c.midiLoopback = flag(v); }},
    {"midi_out_gm",      [](Config& c, const std::string& v) { c.midiOutGm = flag(v); }},
    {"gm_soundfont",     [](Config& c, const std::string& v) { c.gmSoundfont = v; }},
    {"midi_out_port",    [](Config& c, const std::string& v) { c.midiOutPort = flag(v); }},
    {"midi_lead_ms",     [](Config& c, const std::string& v) { c.midiLeadMs = std::clamp(cAtoi(v), 0, 200); }},
    {"midi_out_mt32",    [](Config& c, const std::string& v) { c.midiOutMt32 = flag(v); }},
    {"mt32_roms",        [](Config& c, const std::string& v) { c.mt32Roms = v; }},
    {"mt32_model",       [](Config& c, const std::string& v) { c.mt32Model = v; }},
    {"mix_ym",           [](Config& c, const std::string& v) { c.mixYm = mixGain(v); }},
    {"mix_dma",          [](Config& c, const std::string& v) { c.mixDma = mixGain(v); }},
    {"mix_drive",        [](Config& c, const std::string& v) { c.mixDrive = mixGain(v); }},
    {"mix_mt32",         [](Config& c, const std::string& v) { c.mixMt32 = mixGain(v); }},
    {"mix_gm",           [](Config& c, const std::string& v) { c.mixGm = mixGain(v); }},
    {"printer",          [](Config& c, const std::string& v) { c.printer = v; }},
    {"cartbutton",       [](Config& c, const std::string& v) { c.cartButton = v; }},
    {"mix_dac",          [](Config& c, const std::string& v) { c.mixDac = mixGain(v); }},
    {"ethernec",         [](Config& c, const std::string& v) { c.ethernec = flag(v); }},
    {"netusbee",         [](Config& c, const std::string& v) { c.netusbee = flag(v); }},
    {"slirp",            [](Config& c, const std::string& v) { c.slirp = flag(v); }},
    {"ultrasatan",       [](Config& c, const std::string& v) { c.ultrasatan = flag(v); }},
    {"sd2",              [](Config& c, const std::string& v) { c.sd2 = v; }},
    {"mono",             [](Config& c, const std::string& v) { c.mono = flag(v); }},
    {"cpu",              [](Config& c, const std::string& v) { c.cpu = v; }},
    {"machine",          [](Config& c, const std::string& v) { c.machine = v; }},
    {"mem",              [](Config& c, const std::string& v) { c.mem = v; }},
    {"fpu",              [](Config& c, const std::string& v) { c.fpu = flag(v); }},
    {"joyport",          [](Config& c, const std::string& v) { c.joyPort = v == "0" ? 0 : 1; }},
    {"joymap",           [](Config& c, const std::string& v) { c.joymap = v; }},
    {"port0",            [](Config& c, const std::string& v) { c.port0 = v == "auto" ? "auto" : "mouse"; }},
    // An out-of-range dead zone is a corrupt value, not a wish for the nearest bound.
    {"joydeadzone",      [](Config& c, const std::string& v) {
                             const float f = cStrtof(v);
                             c.joyDeadzone = (f >= 0.0f && f <= 0.95f) ? f : 0.3f; }},
    {"fastfdc",          [](Config& c, const std::string& v) { c.fastFdc = flag(v); }},
    {"volume",           [](Config& c, const std::string& v) { c.volume = realInRange(v, 1.0f, 0.0f, 1.0f); }},
    {"audio_latency_ms", [](Config& c, const std::string& v) { c.audioLatencyMs = cAtoi(v); }},
    {"drivesound",       [](Config& c, const std::string& v) { c.driveSound = flag(v); }},
    {"midi_out_devices", applyMidiOutDevices},
    {"midi_in_devices",  applyMidiInDevices},
    {"showHex",          [](Config& c, const std::string& v) { c.showHex = flag(v); }},
    {"showCpu",          [](Config& c, const std::string& v) { c.showCpu = flag(v); }},
    {"showJoy",          [](Config& c, const std::string& v) { c.showJoy = flag(v); }},
    {"showKbd",          [](Config& c, const std::string& v) { c.showKbd = flag(v); }},
    {"showCfg",          [](Config& c, const std::string& v) { c.showCfg = flag(v); }},
    {"showFloppy",       [](Config& c, const std::string& v) { c.showFloppy = flag(v); }},
    {"uiVersion",        [](Config& c, const std::string& v) { c.uiVersion = cAtoi(v); }},
    {"dock",             [](Config& c, const std::string& v) { c.dock = flag(v); }},
    {"autozoom",         [](Config& c, const std::string& v) { c.autozoom = flag(v); }},
    {"crt",              [](Config& c, const std::string& v) { c.crt = flag(v); }},
    {"crt_bright",       [](Config& c, const std::string& v) { c.crtBright = realInRange(v, 0.0f, -0.5f, 0.5f); }},
    {"crt_contrast",     [](Config& c, const std::string& v) { c.crtContrast = realInRange(v, 1.0f, 0.5f, 1.5f); }},
    {"crt_sat",          [](Config& c, const std::string& v) { c.crtSat = realInRange(v, 1.0f, 0.0f, 2.0f); }},
    {"crt_hue",          [](Config& c, const std::string& v) { c.crtHue = realInRange(v, 0.0f, -0.5f, 0.5f); }},
    {"crt_sharp",        [](Config& c, const std::string& v) { c.crtSharp = realInRange(v, 0.5f, 0.0f, 1.0f); }},
    {"crt_persist",      [](Config& c, const std::string& v) { c.crtPersist = realInRange(v, 0.4f, 0.0f, 0.98f); }},
    {"crt_scanlines",    [](Config& c, const std::string& v) { c.crtScanlines = realInRange(v, 0.25f, 0.0f, 1.0f); }},
    {"crt_barrel",       [](Config& c, const std::string& v) { c.crtBarrel = realInRange(v, 0.05f, 0.0f, 0.2f); }},
    {"crt_mask",         [](Config& c, const std::string& v) { c.crtMask = std::clamp(cAtoi(v), 0, 3); }},
    {"crt_maskstr",      [](Config& c, const std::string& v) { c.crtMaskStr = realInRange(v, 0.5f, 0.0f, 1.0f); }},
    {"crt_lumgain",      [](Config& c, const std::string& v) { c.crtLumGain = realInRange(v, 1.0f, 1.0f, 2.0f); }},
    {"crt_center",       [](Config& c, const std::string& v) { c.crtCenter = realInRange(v, 1.0f, 0.5f, 1.0f); }},
    {"crt_gamma",        [](Config& c, const std::string& v) { c.crtGamma = realInRange(v, 1.0f, 0.6f, 2.6f); }},
    {"rtc",              [](Config& c, const std::string& v) { c.rtc = v; }},
    {"rtc_saved",        [](Config& c, const std::string& v) { c.rtcSaved = cStrtoi64(v); }},
    {"kiosk_romdir",     [](Config& c, const std::string& v) { if (!v.empty()) c.kioskRomDirs.push_back(v); }},
    // Keys of older files: read, never written.
    {"showDisk",         [](Config& c, const std::string& v) { c.showFloppy = flag(v); }},
    {"midi_out_device",  [](Config& c, const std::string& v) {
                             if (deviceNamed("midi_out_device", v)) c.midiOut.push_back({v, 0xFFFF, {}}); }},
    {"midi_out_channels", [](Config& c, const std::string& v) {
                             if (!c.midiOut.empty())
                                 c.midiOut.back().channels = static_cast<uint16_t>(parseChannelMask(v)); }},
    {"midi_in_device",   [](Config& c, const std::string& v) {
                             if (deviceNamed("midi_in_device", v)) c.midiIn.push_back({v, 0, {}}); }},
    {"midi_in_channel",  [](Config& c, const std::string& v) {
                             if (!c.midiIn.empty()) c.midiIn.back().channel = midiInChannel(v); }},
    {"adapter",          [](Config& c, const std::string& v) {
                             if (v == "multiface" || v == "urc") c.cartButton = v;
                             else if (v == "prosound") c.printer = v; }},
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Writer helpers: every value goes out as text, so the stream's locale never touches a number.

void putLine(std::ostream& os, const char* key, const std::string& value) { os << key << '=' << value << '\n'; }
void putFlag(std::ostream& os, const char* key, bool v) { putLine(os, key, v ? "1" : "0"); }
void putInt(std::ostream& os, const char* key, int64_t v) { putLine(os, key, std::to_string(v)); }
void putReal(std::ostream& os, const char* key, float v) { putLine(os, key, formatReal(v)); }

// A line break inside a value would read back as a second key, so such a value is dropped.
void putText(std::ostream& os, const char* key, const std::string& v) {
    if (hasControlChar(v)) {
        logControlChar(key);
        return;
    }
    putLine(os, key, v);
}

// A device whose name or uid holds a control character is left out of the list.
template <class Dev, class ChannelsText>
void putDevices(std::ostream& os, const char* key, const std::vector<Dev>& devs, ChannelsText channelsText) {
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

void parseConfigLine(Config& cfg, std::string line) {
    trimConfigLine(line);
    for (const KeyRule& k : kKeys) {
        if (line.size() > k.key.size() && line.compare(0, k.key.size(), k.key) == 0 && line[k.key.size()] == '=') {
            k.apply(cfg, line.substr(k.key.size() + 1));
            return;
        }
    }
}

void writeConfigKeys(std::ostream& os, const Config& c, bool withUi) {
    putText(os, "rom", c.rom);
    putText(os, "disk", c.disk);
    putText(os, "diskb", c.diskB);
    putText(os, "cart", c.cart);
    putText(os, "gemdos", c.gemdos);
    putText(os, "acsi", c.acsi);
    putFlag(os, "modem", c.modem);
    putFlag(os, "midi_loopback", c.midiLoopback);
    putFlag(os, "midi_out_gm", c.midiOutGm);
    putText(os, "gm_soundfont", c.gmSoundfont);
    putFlag(os, "midi_out_port", c.midiOutPort);
    putInt(os, "midi_lead_ms", c.midiLeadMs);
    putFlag(os, "midi_out_mt32", c.midiOutMt32);
    putText(os, "mt32_roms", c.mt32Roms);
    putText(os, "mt32_model", c.mt32Model);
    putReal(os, "mix_ym", c.mixYm);
    putReal(os, "mix_dma", c.mixDma);
    putReal(os, "mix_drive", c.mixDrive);
    putReal(os, "mix_mt32", c.mixMt32);
    putReal(os, "mix_gm", c.mixGm);
    putText(os, "printer", c.printer);
    putText(os, "cartbutton", c.cartButton);
    putReal(os, "mix_dac", c.mixDac);
    putFlag(os, "ethernec", c.ethernec);
    putFlag(os, "netusbee", c.netusbee);
    putFlag(os, "slirp", c.slirp);
    putFlag(os, "ultrasatan", c.ultrasatan);
    putText(os, "sd2", c.sd2);
    putFlag(os, "mono", c.mono);
    putText(os, "cpu", c.cpu);
    putText(os, "machine", c.machine);
    putText(os, "mem", c.mem);
    putFlag(os, "fpu", c.fpu);
    putInt(os, "joyport", c.joyPort);
    putText(os, "joymap", c.joymap);
    putText(os, "port0", c.port0);
    putReal(os, "joydeadzone", c.joyDeadzone);
    putFlag(os, "fastfdc", c.fastFdc);
    putReal(os, "volume", c.volume);
    putInt(os, "audio_latency_ms", c.audioLatencyMs);
    putFlag(os, "drivesound", c.driveSound);
    putDevices(os, "midi_out_devices", c.midiOut, [](const auto& d) { return formatChannelMask(d.channels); });
    putDevices(os, "midi_in_devices", c.midiIn, [](const auto& d) { return std::to_string(d.channel); });
    if (withUi) {
        putFlag(os, "showHex", c.showHex);
        putFlag(os, "showCpu", c.showCpu);
        putFlag(os, "showJoy", c.showJoy);
        putFlag(os, "showKbd", c.showKbd);
        putFlag(os, "showCfg", c.showCfg);
        putFlag(os, "showFloppy", c.showFloppy);
        putInt(os, "uiVersion", c.uiVersion);
        putFlag(os, "dock", c.dock);
    }
    putFlag(os, "autozoom", c.autozoom);
    putFlag(os, "crt", c.crt);
    putReal(os, "crt_bright", c.crtBright);
    putReal(os, "crt_contrast", c.crtContrast);
    putReal(os, "crt_sat", c.crtSat);
    putReal(os, "crt_hue", c.crtHue);
    putReal(os, "crt_sharp", c.crtSharp);
    putReal(os, "crt_persist", c.crtPersist);
    putReal(os, "crt_scanlines", c.crtScanlines);
    putReal(os, "crt_barrel", c.crtBarrel);
    putInt(os, "crt_mask", c.crtMask);
    putReal(os, "crt_maskstr", c.crtMaskStr);
    putReal(os, "crt_lumgain", c.crtLumGain);
    putReal(os, "crt_center", c.crtCenter);
    putReal(os, "crt_gamma", c.crtGamma);
    if (withUi) {
        putText(os, "rtc", c.rtc);
        putInt(os, "rtc_saved", c.rtcSaved);
        for (const auto& d : c.kioskRomDirs) putText(os, "kiosk_romdir", d);
    }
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
