/*
 * Pins the text form of the configuration: what the reader accepts, what the writer produces, and
 * that the two agree. Most tests feed lines to parseConfigLine, write the resulting Config back to
 * text and compare that text, so a field can be checked by its key alone. Several tests walk the
 * settings() table and visit each entry's value type, so they cover a new key of a known type
 * without new code. The rest exercise the smaller parsers for MIDI records, channel masks and the
 * clock text. Two tests change the locale, one restoring it afterwards and one working in a child
 * process.
 */
#include "config/AppConfig.h"
#include "config/Settings.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace varko::appconfig;
using varko::cfgtest::written;

namespace {

// A newline at the end of the text adds no empty last element, and empty text gives an empty
// vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The value the writer gives a key, which is how a test looks at any field by its key.
std::string valueOf(const Config& c, const std::string& key) {
    // The "=" is part of the prefix, so asking for "crt" does not stop at "crt_mask=3". For a key
    // written several times the first line is returned.
    for (const auto& l : lines(written(c)))
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    return "<absent>";
}

// All lines go into one record in the order given, which matters where a line acts on what an
// earlier one added, as midi_out_channels does.
Config parsed(std::initializer_list<const char*> ls) {
    Config c;
    for (const char* l : ls) parseConfigLine(c, l);
    return c;
}

// A numeric punctuation that a German or French user's locale would install.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a stream using this locale prints 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// A record whose every key holds a value other than its default.
inline Config everyKeyChanged() {
    // When a key is added, giving its field a value here brings it into the whole-record round
    // trip. The values also have to match the pinned text below, so changing one means changing
    // both.
    Config c;
    c.rom = "tos/tos206.img"; c.disk = "A B.st"; c.diskB = "b=x.msa"; c.cart = "c.img"; c.mono = true;
    c.gemdos = "/srv/st"; c.acsi = "hd.img"; c.modem = true; c.midiLoopback = true; c.midiOutGm = true;
    c.gmSoundfont = "sf"; c.midiOutPort = true;
    // The name holds all three characters that need escaping. 0x8017 has bits 0, 1, 2, 4 and 15
    // set, which is written as channels 1-3,5,16, and the second device's empty mask is written as
    // "none".
    c.midiOut = {{"Synth|A;\\x", 0x8017, "id;1"}, {"Two", 0, ""}};
    c.midiIn = {{"Keys", 16, "k|u"}, {"Pad", 0, ""}};
    c.midiLeadMs = 123; c.midiOutMt32 = false; c.mt32Roms = "m"; c.mt32Model = "cm32l";
    c.mixYm = 0.5f; c.mixDma = 1.5f; c.mixDrive = 0.25f; c.mixMt32 = 2.0f; c.mixGm = 0.125f;
    c.printer = "prosound"; c.cartButton = "urc"; c.mixDac = 0.75f; c.ethernec = true; c.netusbee = true;
    c.slirp = true; c.ultrasatan = true; c.sd2 = "sd.img"; c.cpu = "other"; c.machine = "megaste";
    c.mem = "4m"; c.fpu = true; c.joyPort = 0; c.port0 = "auto"; c.joymap = "guid:1"; c.joyDeadzone = 0.95f;
    c.fastFdc = true; c.volume = 0.5f; c.audioLatencyMs = 120; c.driveSound = false;
    c.showHex = false; c.showCpu = false; c.showJoy = true; c.showKbd = true; c.showCfg = false;
    c.showFloppy = false; c.uiVersion = 9; c.dock = false; c.autozoom = false; c.crt = true;
    c.crtBright = 0.1f; c.crtContrast = 1.25f; c.crtSat = 0.5f; c.crtHue = -0.25f; c.crtSharp = 0.75f;
    c.crtPersist = 0.98f; c.crtScanlines = 0.5f; c.crtBarrel = 0.2f; c.crtMask = 3; c.crtMaskStr = 0.25f;
    c.crtLumGain = 2.0f; c.crtCenter = 0.5f; c.crtGamma = 2.5f; c.kioskRomDirs = {"/k1", "/k 2"};
    c.rtc = "1,2,3,4,5,6,7"; c.rtcSaved = -1234567890123LL;
    return c;
}

// A default stream prints six significant digits, so 0.95f comes out as 0.95 and not as the longer
// decimal expansion of the float.
std::string formatted(float v) {
    std::ostringstream os;
    os << static_cast<double>(v);
    return os.str();
}

// A value of the key's own syntax that reads as something other than its default.
std::string otherThanDefault(const Setting& s) {
    static const Config def;
    return std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // Numbers take the low bound unless that is already the default, and then the high
            // one, so the value is both in range and different. For audio_latency_ms the default
            // is 85 and the low bound 20, giving "20". The list text carries escaped separators,
            // so a round trip also exercises the escapes.
            if constexpr (std::is_same_v<V, FlagValue>) return def.*v.field ? "0" : "1";
            else if constexpr (std::is_same_v<V, IntValue>) return std::to_string(def.*v.field == v.lo ? v.hi : v.lo);
            else if constexpr (std::is_same_v<V, Int64Value>) return "-1234567890123";
            else if constexpr (std::is_same_v<V, RealValue>) return formatted(def.*v.field == v.lo ? v.hi : v.lo);
            else if constexpr (std::is_same_v<V, TextValue> || std::is_same_v<V, PathValue>)
                return def.*v.field == "auto" ? "mouse" : "auto";
            else if constexpr (std::is_same_v<V, PathListValue>) return "/k 1";
            else if constexpr (std::is_same_v<V, ListValue>) return "Synth\\|A|1|id\\;1;Two|0|";
            else return "";
        },
        s.value);
}

// The parser must accept this local type, so it relies only on the field names. The -1 start
// values reveal which fields it left untouched.
struct DateTime {
    int seconds = -1, minutes = -1, hours = -1, weekday = -1, day = -1, month = -1, year = -1;
};

}  // namespace

TEST(ConfigRecord, Defaults) {
    // Other tests here lean on these values: a malformed number is expected to give the default,
    // such as 85 for audio_latency_ms or 30 for midi_lead_ms.
    const Config c;
    EXPECT_EQ(c.machine, "st");
    EXPECT_EQ(c.mem, "512k");
    EXPECT_EQ(c.cpu, "ruzar");
    EXPECT_EQ(c.port0, "mouse");
    EXPECT_EQ(c.gmSoundfont, "roms/gm");
    EXPECT_EQ(c.mt32Roms, "roms/mt32");
    EXPECT_EQ(c.mt32Model, "auto");
    EXPECT_TRUE(c.midiOutMt32 && c.driveSound && c.autozoom && c.dock);
    EXPECT_TRUE(c.showHex && c.showCpu && c.showCfg && c.showFloppy);
    EXPECT_FALSE(c.showJoy || c.showKbd || c.crt || c.mono || c.fpu || c.modem);
    EXPECT_EQ(c.crtMask, 0);
    EXPECT_EQ(c.uiVersion, 0);
    EXPECT_EQ(c.rtcSaved, 0);
    EXPECT_EQ(c.midiLeadMs, 30);
    EXPECT_EQ(c.audioLatencyMs, 85);
    EXPECT_EQ(c.joyPort, 1);
    EXPECT_FLOAT_EQ(c.joyDeadzone, 0.3f);
    EXPECT_FLOAT_EQ(c.volume, 1.0f);
    EXPECT_FLOAT_EQ(c.crtBarrel, 0.05f);
    EXPECT_TRUE(c.midiOut.empty() && c.midiIn.empty() && c.kioskRomDirs.empty());
    EXPECT_TRUE(c.rom.empty() && c.printer.empty() && c.rtc.empty());
}

TEST(ConfigRecord, CopiesAreIndependent) {
    Config a;
    a.midiOut.push_back({"Synth", 0x0001, "uid"});
    a.midiIn.push_back({"Keys", 3, ""});
    a.kioskRomDirs.push_back("/roms");
    Config b = a;
    // An edited element, a cleared list and an appended entry are three ways in which shared
    // storage would show up in the first record.
    b.midiOut[0].name = "Other";
    b.midiIn.clear();
    b.kioskRomDirs.push_back("/more");
    EXPECT_EQ(a.midiOut[0].name, "Synth");
    EXPECT_EQ(a.midiIn.size(), 1u);
    EXPECT_EQ(a.kioskRomDirs.size(), 1u);
}

// The file's keys come in the table's order, each once, a folder list's key once per folder.
TEST(ConfigWriter, KeysInTheTablesOrder) {
    Config c;
    c.kioskRomDirs = {"/a", "/b"};
    std::vector<std::string> keys, expected;
    for (const auto& l : lines(written(c))) keys.push_back(l.substr(0, l.find('=')));
    for (const Setting& s : settings()) {
        // Legacy keys are understood on reading but not written, so they have no place in the
        // expected list.
        if (s.section == Section::Legacy) continue;
        // Two matches the two folders set above. Another key of this type would need two folders
        // in its own field as well.
        const int times = std::holds_alternative<PathListValue>(s.value) ? 2 : 1;
        for (int i = 0; i < times; ++i) expected.emplace_back(s.key);
    }
    EXPECT_EQ(keys, expected);
}

// The text an earlier writer gave a record that holds a value other than the default in every
// key: files users have must be rewritten as they stand. A key added since is left out of the
// comparison, so the pin holds the keys it knows, in their order and to the byte.
TEST(ConfigWriter, TodaysKeysAreWrittenByteForByteAsBefore) {
    const std::string kPinned =
    "rom=tos/tos206.img\n"
    "disk=A B.st\n"
    "diskb=b=x.msa\n"
    "cart=c.img\n"
    "gemdos=/srv/st\n"
    "acsi=hd.img\n"
    "modem=1\n"
    "midi_loopback=1\n"
    "midi_out_gm=1\n"
    "gm_soundfont=sf\n"
    "midi_out_port=1\n"
    "midi_lead_ms=123\n"
    "midi_out_mt32=0\n"
    "mt32_roms=m\n"
    "mt32_model=cm32l\n"
    "mix_ym=0.5\n"
    "mix_dma=1.5\n"
    "mix_drive=0.25\n"
    "mix_mt32=2\n"
    "mix_gm=0.125\n"
    "printer=prosound\n"
    "cartbutton=urc\n"
    "mix_dac=0.75\n"
    "ethernec=1\n"
    "netusbee=1\n"
    "slirp=1\n"
    "ultrasatan=1\n"
    "sd2=sd.img\n"
    "mono=1\n"
    "cpu=other\n"
    "machine=megaste\n"
    "mem=4m\n"
    "fpu=1\n"
    "joyport=0\n"
    "joymap=guid:1\n"
    "port0=auto\n"
    "joydeadzone=0.95\n"
    "fastfdc=1\n"
    "volume=0.5\n"
    "audio_latency_ms=120\n"
    "drivesound=0\n"
    "midi_out_devices=Synth\\|A\\;\\\\x|1-3,5,16|id\\;1;Two|none|\n"
    "midi_in_devices=Keys|16|k\\|u;Pad|0|\n"
    "showHex=0\n"
    "showCpu=0\n"
    "showJoy=1\n"
    "showKbd=1\n"
    "showCfg=0\n"
    "showFloppy=0\n"
    "uiVersion=9\n"
    "dock=0\n"
    "autozoom=0\n"
    "crt=1\n"
    "crt_bright=0.1\n"
    "crt_contrast=1.25\n"
    "crt_sat=0.5\n"
    "crt_hue=-0.25\n"
    "crt_sharp=0.75\n"
    "crt_persist=0.98\n"
    "crt_scanlines=0.5\n"
    "crt_barrel=0.2\n"
    "crt_mask=3\n"
    "crt_maskstr=0.25\n"
    "crt_lumgain=2\n"
    "crt_center=0.5\n"
    "crt_gamma=2.5\n"
    "rtc=1,2,3,4,5,6,7\n"
    "rtc_saved=-1234567890123\n"
    "kiosk_romdir=/k1\n"
    "kiosk_romdir=/k 2\n";
    // Cutting at the first "=" keeps values that contain one intact, as in diskb=b=x.msa. The
    // repeated kiosk_romdir key collapses to a single entry in the set.
    std::set<std::string> known;
    for (const auto& l : lines(kPinned)) known.insert(l.substr(0, l.find('=')));
    const auto knownOnly = [&](const std::string& text) {
        std::string out;
        for (const auto& l : lines(text))
            if (known.count(l.substr(0, l.find('=')))) out += l + '\n';
        return out;
    };
    const Config c = everyKeyChanged();
    // Filtering only hides keys the pin has not heard of. A missing key, a changed order or a
    // different number format still fails.
    EXPECT_EQ(knownOnly(written(c)), kPinned);
    // A profile is the same text less the keys kept only in varko.cfg.
    const std::set<std::string> mainFileOnly = {"showHex", "showCpu", "showJoy", "showKbd", "showCfg", "showFloppy",
                                                "uiVersion", "dock", "rtc", "rtc_saved", "kiosk_romdir"};
    // Derived from the pinned text and not typed out again, so the two expectations cannot drift
    // apart.
    std::string profile;
    for (const auto& l : lines(kPinned))
        if (!mainFileOnly.count(l.substr(0, l.find('=')))) profile += l + '\n';
    EXPECT_EQ(knownOnly(written(c, false)), profile);
}

TEST(ConfigWriter, DefaultTextAndNumberFormats) {
    Config c;
    // Small enough to be written in exponent form, as 1e-05.
    c.mixYm = 1e-5f;
    c.crtBright = -0.5f;
    const std::string t = written(c);
    for (const char* l : {"rom=\n", "modem=0\n", "midi_out_mt32=1\n", "midi_lead_ms=30\n", "joydeadzone=0.3\n",
                          "crt_barrel=0.05\n", "mix_ym=1e-05\n", "crt_bright=-0.5\n", "mix_dma=1\n",
                          "midi_out_devices=\n", "rtc_saved=0\n"})
        EXPECT_NE(t.find(l), std::string::npos) << l;
    // Position 0 means rom is the first key of the file.
    EXPECT_EQ(t.find("rom=\n"), 0u);
    // An empty folder list writes no line at all, while an empty MIDI list still writes its key
    // with nothing after the "=".
    EXPECT_EQ(t.find("kiosk_romdir"), std::string::npos);
}

TEST(ConfigWriter, WithoutUiKeysReadsBackUnchanged) {
    const Config def;
    const std::string t = written(def, false);
    // The leading newline ties the search to the start of a line, so "rtc=" cannot match inside
    // another key or a value.
    for (const char* k : {"showHex=", "uiVersion=", "dock=", "rtc=", "rtc_saved=", "kiosk_romdir="})
        EXPECT_EQ(t.find(std::string("\n") + k), std::string::npos) << k;
    // The left-out keys stay at their defaults in a fresh record, so reading the shorter text must
    // reproduce the full default text.
    Config back;
    for (const auto& l : lines(t)) parseConfigLine(back, l);
    EXPECT_EQ(written(back), written(def));
}

// Each written key, given a value other than its default, reads back to the same line, and
// touches no other key's line.
TEST(ConfigWriter, EveryKeyRoundTrips) {
    const auto def = lines(written(Config{}));
    for (const Setting& s : settings()) {
        // A legacy key has no line of its own in the output, so there would be nothing to compare.
        if (s.section == Section::Legacy) continue;
        const std::string line = std::string(s.key) + "=" + otherThanDefault(s);
        const auto got = lines(written(parsed({line.c_str()})));
        // Multisets keep repeated lines and are sorted, as set_difference requires. Setting volume
        // to 0 should add "volume=0" and drop "volume=1" and change nothing else.
        const std::multiset<std::string> gotSet(got.begin(), got.end()), defSet(def.begin(), def.end());
        std::vector<std::string> added, dropped;
        std::set_difference(gotSet.begin(), gotSet.end(), defSet.begin(), defSet.end(), std::back_inserter(added));
        std::set_difference(defSet.begin(), defSet.end(), gotSet.begin(), gotSet.end(), std::back_inserter(dropped));
        // Has to stop the test on failure, because the next check reads added[0].
        ASSERT_EQ(added.size(), 1u) << line;
        EXPECT_EQ(added[0].substr(0, s.key.size() + 1), std::string(s.key) + "=") << line;
        // A folder list has no line in the default text, so adding a folder replaces nothing.
        EXPECT_EQ(dropped.size(), std::holds_alternative<PathListValue>(s.value) ? 0u : 1u) << line;
        Config back;
        for (const auto& l : got) parseConfigLine(back, l);
        // Reading the written text and writing it again must give the same lines, so repeated
        // saves do not alter the file.
        EXPECT_EQ(lines(written(back)), got) << line;
    }
    // A whole record of such values goes out and comes back unchanged, the MIDI records' escapes
    // included.
    const Config c = everyKeyChanged();
    Config back;
    for (const auto& l : lines(written(c))) parseConfigLine(back, l);
    EXPECT_EQ(written(back), written(c));
    // Stops here if a device was lost, since the checks below index into the list.
    ASSERT_EQ(back.midiOut.size(), 2u);
    EXPECT_EQ(back.midiOut[0].name, "Synth|A;\\x");
    EXPECT_EQ(back.midiOut[0].uid, "id;1");
    EXPECT_EQ(back.midiOut[0].channels, 0x8017);
    // The mask 0 survives because it is written as "none". A missing channel field would be read
    // as all channels, 0xFFFF.
    EXPECT_EQ(back.midiOut[1].channels, 0);
    EXPECT_EQ(back.midiIn[0].uid, "k|u");
    EXPECT_EQ(back.rtcSaved, -1234567890123LL);
}

TEST(ConfigReader, LineRules) {
    struct Case { const char* line; const char* key; const char* value; };
    // The key must match exactly, in case and without blanks, and only the first "=" splits the
    // line. Trailing blanks and a carriage return are cut from the value. A flag is on only for
    // exactly "1". Numbers out of range usually move to the nearest bound, so midi_lead_ms=500
    // gives 200, but joydeadzone=0.96 goes back to its default 0.3 and not to 0.95. The adapter
    // key sets cartbutton or printer, depending on its value.
    const Case kCases[] = {
        {"rom=C:\\tos.img\r", "rom", "C:\\tos.img"},
        {"rom=a=b \t ", "rom", "a=b"},
        {" rom=x", "rom", ""},
        {"rom =x", "rom", ""},
        {"ROM=x", "rom", ""},
        {"#rom=x", "rom", ""},
        {"rom", "rom", ""},
        {"rom=\x01z", "rom", "<absent>"},  // kept on reading; the writer refuses it
        {"modem=1", "modem", "1"},
        {"modem=true", "modem", "0"},
        {"modem=01", "modem", "0"},
        {"modem= 1", "modem", "0"},
        {"modem=", "modem", "0"},
        {"midi_out_mt32=yes", "midi_out_mt32", "0"},
        {"joyport=2", "joyport", "1"},
        {"joyport=", "joyport", "1"},
        {"joyport=0", "joyport", "0"},
        {"port0=AUTO", "port0", "mouse"},
        {"port0=auto", "port0", "auto"},
        {"joydeadzone=0.96", "joydeadzone", "0.3"},
        {"joydeadzone=0.95", "joydeadzone", "0.95"},
        {"joydeadzone=-0.1", "joydeadzone", "0.3"},
        {"joydeadzone=nan", "joydeadzone", "0.3"},
        {"joydeadzone=", "joydeadzone", "0.3"},
        {"volume=nan", "volume", "1"},
        {"volume=2", "volume", "1"},
        {"volume=-3", "volume", "0"},
        {"midi_lead_ms=500", "midi_lead_ms", "200"},
        {"midi_lead_ms=-5", "midi_lead_ms", "0"},
        {"midi_lead_ms= +42", "midi_lead_ms", "42"},
        {"midi_lead_ms= +42ms", "midi_lead_ms", "30"},
        {"midi_lead_ms=99999999999999999999", "midi_lead_ms", "200"},
        {"crt_mask=9", "crt_mask", "3"},
        {"crt_mask=x", "crt_mask", "0"},
        {"audio_latency_ms=-20", "audio_latency_ms", "20"},
        {"audio_latency_ms=1000", "audio_latency_ms", "250"},
        {"audio_latency_ms=-999999999999", "audio_latency_ms", "20"},
        {"mix_gm=loud", "mix_gm", "1"},
        {"mix_gm=nan", "mix_gm", "1"},
        {"mix_ym=", "mix_ym", "1"},
        // A value that is not wholly a number gives the key's default: a word asks for no bound.
        {"crt_contrast=", "crt_contrast", "1"},
        {"crt_gamma=dark", "crt_gamma", "1"},
        {"audio_latency_ms=abc", "audio_latency_ms", "85"},
        {"audio_latency_ms=", "audio_latency_ms", "85"},
        {"audio_latency_ms=-x", "audio_latency_ms", "85"},
        {"midi_lead_ms=abc", "midi_lead_ms", "30"},
        {"joyport=abc", "joyport", "1"},
        {"crt_bright=", "crt_bright", "0"},
        {"crt_gamma=9", "crt_gamma", "2.6"},
        {"rtc_saved=-9223372036854775808", "rtc_saved", "-9223372036854775808"},
        {"rtc_saved=99999999999999999999", "rtc_saved", "9223372036854775807"},
        {"rtc_saved=  17", "rtc_saved", "17"},
        {"rtc_saved=  17x", "rtc_saved", "0"},
        {"showDisk=0", "showFloppy", "0"},
        {"adapter=urc", "cartbutton", "urc"},
        {"adapter=prosound", "printer", "prosound"},
        {"adapter=other", "cartbutton", ""},
    };
    // The comparison goes through the writer, so the expected value is the text that would be
    // saved, not the text that was read.
    for (const auto& c : kCases) EXPECT_EQ(valueOf(parsed({c.line}), c.key), c.value) << c.line;
}

// Every numeric key: a number that is not taken as it stands (beyond the field, outside the range,
// not a number at all) gets one console line naming the key, the text and the value used; the
// value the writer gives the default gets none.
TEST(ConfigReader, EveryNumberNotTakenAsWrittenIsSaid) {
    // Counts the numeric keys visited, so that the loop cannot pass by visiting none.
    int keys = 0;
    for (const Setting& s : settings()) {
        std::vector<std::string> replaced;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, IntValue>) {
                    // Widened to 64 bits first, so stepping past a bound cannot overflow. A bound
                    // already at the int32 limit is left to the fixed values that follow.
                    if (v.lo > std::numeric_limits<int32_t>::min()) replaced.push_back(std::to_string(int64_t(v.lo) - 1));
                    if (v.hi < std::numeric_limits<int32_t>::max()) replaced.push_back(std::to_string(int64_t(v.hi) + 1));
                    // These go beyond int32 in both directions, beyond 64 bits, and into text that
                    // is no number or only starts as one.
                    replaced.insert(replaced.end(), {"-999999999999", "2147483648", "99999999999999999999", "abc", "12abc"});
                } else if constexpr (std::is_same_v<V, Int64Value>) {
                    // The second value is one below the smallest int64, the closest miss on that
                    // side.
                    replaced.insert(replaced.end(), {"99999999999999999999", "-9223372036854775809", "abc", "12abc"});
                } else if constexpr (std::is_same_v<V, RealValue>) {
                    // Infinity and NaN count as words here, not as numbers out of range. Empty
                    // text is in the list as well.
                    replaced.insert(replaced.end(),
                                    {formatted(v.lo - 1), formatted(v.hi + 1), "nan", "-nan", "inf", "abc", "", "0.5x"});
                }
            },
            s.value);
        if (replaced.empty()) continue;
        ++keys;
        const std::string key(s.key);
        for (const std::string& value : replaced) {
            SCOPED_TRACE(key + "=" + value);
            Config c;
            std::string notes;
            parseConfigLine(c, key + "=" + value, &notes);
            // Among the values above, the ones that are not numbers are empty or end in a letter,
            // and the out-of-range ones end in a digit. A new test value has to fit that split, or
            // the wrong reason is expected.
            const bool word = value.empty() || std::isalpha(static_cast<unsigned char>(value.back()));
            const char* why = word ? "is not a number" : "is out of range";
            // The value named in the note is taken from the record after reading, so the check
            // holds both for keys that clamp and for keys that return to the default.
            EXPECT_EQ(notes, "[cfg] " + key + "=" + value + " " + why + " — " + valueOf(c, key) + " used\n");
        }
        Config c;
        std::string notes;
        // Uses the text the writer gives the default, so a file that was just saved loads without
        // notes.
        parseConfigLine(c, key + "=" + valueOf(Config{}, key), &notes);
        EXPECT_EQ(notes, "") << key;
    }
    // A new numeric key raises this count and has to be entered here.
    EXPECT_EQ(keys, 26);
}

// A typo in a number key, whatever the key and the typo, gives that key's default and says so,
// with the value used.
TEST(ConfigReader, AValueNotWhollyANumberGivesTheKeysDefault) {
    struct Case { const char* key; const char* value; const char* used; };
    // Includes text that starts with a valid number, such as "12 ms" or "2.2.2". The readable part
    // is not used: audio_latency_ms gives 85, not 12 or its bound 20.
    const Case kCases[] = {
        {"audio_latency_ms", "abc", "85"}, {"audio_latency_ms", "12abc", "85"}, {"audio_latency_ms", "nan", "85"},
        {"audio_latency_ms", "inf", "85"}, {"audio_latency_ms", "", "85"},     {"audio_latency_ms", "12 ms", "85"},
        {"volume", "abc", "1"},            {"volume", "0.5abc", "1"},          {"volume", "nan", "1"},
        {"volume", "inf", "1"},            {"volume", "-inf", "1"},            {"volume", "", "1"},
        {"crt_mask", "2x", "0"},           {"crt_gamma", "2.2.2", "1"},       {"joydeadzone", "0.2f", "0.3"},
    };
    for (const Case& c : kCases) {
        const std::string line = std::string(c.key) + "=" + c.value;
        Config cfg;
        std::string notes;
        parseConfigLine(cfg, line, &notes);
        EXPECT_EQ(valueOf(cfg, c.key), c.used) << line;
        // Ties the table to the real defaults, so a changed default cannot leave a stale
        // expectation unnoticed.
        EXPECT_EQ(valueOf(cfg, c.key), valueOf(Config{}, c.key)) << line;
        EXPECT_EQ(notes, "[cfg] " + line + " is not a number \xE2\x80\x94 " + c.used + " used\n");
    }
}

// A real that is wholly a number is read as the C library reads it, the key's range aside;
// anything else is no number.
TEST(ConfigReader, RealsAreReadAsTheCLibraryReadsThem) {
    // Covers leading blanks, a plus sign, hexadecimal forms such as 0x1p-1, which is 0.5, and
    // values too large or too small for a float. 1e999 overflows to infinity in the C library and
    // so ends at the upper bound 2, while -1e999 ends at 0.
    const char* kNumbers[] = {"1.5",   " \t0.25", "+0.5",  ".75",    "1.",    "0x1p-1",
                              "0X.8",  "1e999",   "-1e999", "1e-999", "1e-40", "-0"};
    for (const char* value : kNumbers) {
        Config cfg;
        parseConfigLine(cfg, std::string("mix_ym=") + value);
        // The C library in the C locale agrees, clamp aside.
        const float ref = std::fmin(std::fmax(std::strtof(value, nullptr), 0.0f), 2.0f);
        EXPECT_EQ(cfg.mixYm, ref) << value;
    }
    // strtof would take a leading part of several of these, such as the 1 of "1e", and would
    // accept "inf" whole. The reader must refuse them all.
    const char* kNotNumbers[] = {"5e-1junk", "0x", "0xg", "+-1", "-", "inf", "INFINITY", "-inf", "1e", "1,5", "nan(1)"};
    for (const char* value : kNotNumbers) {
        Config cfg;
        // Starts away from the default 1, so the result shows that a bad value sets the default
        // and does not merely leave the field alone.
        cfg.mixYm = 0.5f;
        parseConfigLine(cfg, std::string("mix_ym=") + value);
        EXPECT_EQ(cfg.mixYm, 1.0f) << value;
    }
}

TEST(ConfigReader, NumbersIgnoreTheInstalledLocale) {
    // The locale object owns the facet made with new, so nothing here deletes it. The previous
    // global locale is kept for the restore at the end.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    std::setlocale(LC_ALL, "C.UTF-8");
    Config c;
    // Under the installed punctuation these would print as 0,5 and 1.234.567 and 85.000, so any
    // formatting that follows the stream's locale shows. The latency lies above the 250 the reader
    // allows, which does not matter because nothing reads this text back.
    c.mixYm = 0.5f;
    c.rtcSaved = 1234567;
    c.audioLatencyMs = 85000;
    std::ostringstream os;  // picks up the comma locale
    writeConfigKeys(os, c, true);
    const std::string t = os.str();
    EXPECT_NE(t.find("mix_ym=0.5\n"), std::string::npos);
    EXPECT_NE(t.find("rtc_saved=1234567\n"), std::string::npos);
    EXPECT_NE(t.find("audio_latency_ms=85000\n"), std::string::npos);

    Config back;
    parseConfigLine(back, "crt_sharp=0.75");
    // The comma makes this no number, so the key gets its default 1 and neither 1.5 nor a
    // shortened 1.
    parseConfigLine(back, "crt_gamma=1,5");
    EXPECT_FLOAT_EQ(back.crtSharp, 0.75f);
    EXPECT_FLOAT_EQ(back.crtGamma, 1.0f);
    // Later tests build streams that pick up the global locale, so both the C++ and the C setting
    // have to go back.
    std::locale::global(saved);
    std::setlocale(LC_ALL, "C");
}

// With a real comma-decimal C locale in force (built on the spot when the host has the locale
// sources), the C library itself reads "1,5" as 1.5; the settings must still use ".".
TEST(ConfigReader, NumbersIgnoreACommaDecimalCLocale) {
    namespace fs = std::filesystem;
    std::string dirTemplate = (fs::temp_directory_path() / "varko-locale-XXXXXX").string();
    // mkdtemp writes the final name into the buffer it is given, which is why the template is a
    // writable string.
    const fs::path dir = mkdtemp(dirTemplate.data());
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // The compiled locale being there decides, not the exit status of the command.
    const bool built = fs::exists(dir / "de_DE.UTF-8");
    if (!built) {
        // The skip below returns from the test at once, so the directory has to be removed first.
        fs::remove_all(dir);
        GTEST_SKIP() << "no de_DE locale sources on this host";
    }
    // Runs in a child process, so the changed environment and locale end with it. The separate
    // checks are folded into one flag that comes back as the exit code, 0 for success. The strtof
    // check matters most: without it the test could pass with the comma locale not in force.
    EXPECT_EXIT(
        {
            setenv("LOCPATH", dir.c_str(), 1);
            bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            std::locale::global(std::locale("de_DE.UTF-8"));
            ok = ok && std::strtof("1,5", nullptr) == 1.5f;  // the locale is really in force
            Config c;
            parseConfigLine(c, "mix_ym=1.5");
            parseConfigLine(c, "crt_gamma=1,5");
            ok = ok && c.mixYm == 1.5f && c.crtGamma == 1.0f;
            c.rtcSaved = 1234567;
            std::ostringstream os;
            writeConfigKeys(os, c, true);
            const std::string t = os.str();
            ok = ok && t.find("mix_ym=1.5\n") != std::string::npos && t.find("rtc_saved=1234567\n") != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Only after the child has finished, since it loads the locale from this directory.
    fs::remove_all(dir);
}

TEST(ConfigReader, KioskFoldersAndLegacyMidiKeys) {
    // Folder lines add up in file order, and an empty one adds nothing.
    Config c = parsed({"kiosk_romdir=/a", "kiosk_romdir=", "kiosk_romdir=/b"});
    EXPECT_EQ(c.kioskRomDirs, (std::vector<std::string>{"/a", "/b"}));

    // A channel line applies to a device named before it. With none there, it is dropped.
    c = parsed({"midi_out_channels=1"});
    EXPECT_TRUE(c.midiOut.empty());
    // An empty device name is ignored with a line: an unnamed device could not be saved back.
    testing::internal::CaptureStderr();
    // No notes string is passed here, so the messages go to stderr, where the capture picks them
    // up. The channel line turns "1" into bit 0 of Port 1's mask.
    c = parsed({"midi_out_device=Port 1", "midi_out_channels=1", "midi_out_device=", "midi_in_device="});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cfg] midi_out_device= without a device name — ignored\n"
              "[cfg] midi_in_device= without a device name — ignored\n");
    ASSERT_EQ(c.midiOut.size(), 1u);
    EXPECT_EQ(c.midiOut[0].name, "Port 1");
    EXPECT_EQ(c.midiOut[0].channels, 0x0001);
    EXPECT_TRUE(c.midiIn.empty());

    // The first channel comes before any device and has nothing to act on. The second, 17, is
    // above 16, so the device keeps channel 0.
    c = parsed({"midi_in_channel=5", "midi_in_device=Keys", "midi_in_channel=17"});
    ASSERT_EQ(c.midiIn.size(), 1u);
    EXPECT_EQ(c.midiIn[0].channel, 0);
    c = parsed({"midi_in_device=Keys", "midi_in_channel=16"});
    EXPECT_EQ(c.midiIn[0].channel, 16);
}

TEST(ConfigReader, MidiRecordLists) {
    // Semicolons separate records and bars separate fields, in the order name, channels, uid. The
    // escaped semicolon stays in the uid, while the empty record and the one without a name are
    // dropped, leaving one device.
    Config c = parsed({"midi_out_devices=Synth A|1-3,5|u\\;id;;|2|x"});
    ASSERT_EQ(c.midiOut.size(), 1u);
    EXPECT_EQ(c.midiOut[0].name, "Synth A");
    // Channel n is bit n-1, so 1-3,5 gives 0x0007 plus 0x0010.
    EXPECT_EQ(c.midiOut[0].channels, 0x0017);
    EXPECT_EQ(c.midiOut[0].uid, "u;id");

    c = parsed({"midi_out_devices=Only"});
    ASSERT_EQ(c.midiOut.size(), 1u);
    // A record without a channel field listens to no restriction: all sixteen bits are set.
    EXPECT_EQ(c.midiOut[0].channels, 0xFFFF);
    EXPECT_EQ(c.midiOut[0].uid, "");

    c = parsed({"midi_out_devices=A", "midi_out_devices=B|none|u|extra"});
    // A second list line replaces the first instead of adding to it, and a fourth field is
    // ignored.
    ASSERT_EQ(c.midiOut.size(), 1u);
    EXPECT_EQ(c.midiOut[0].name, "B");
    EXPECT_EQ(c.midiOut[0].channels, 0);
    // An empty value is a valid list with no devices, so it clears what an earlier line set.
    c = parsed({"midi_out_devices=A", "midi_out_devices="});
    EXPECT_TRUE(c.midiOut.empty());

    // An input device has a single channel from 1 to 16. Both the out-of-range 17 and the missing
    // field give 0.
    c = parsed({"midi_in_devices=K1|17;K2|16|id;K3"});
    ASSERT_EQ(c.midiIn.size(), 3u);
    EXPECT_EQ(c.midiIn[0].channel, 0);
    EXPECT_EQ(c.midiIn[1].channel, 16);
    EXPECT_EQ(c.midiIn[1].uid, "id");
    EXPECT_EQ(c.midiIn[2].channel, 0);
}

TEST(ConfigReader, DecodeRecords) {
    using R = std::vector<std::vector<std::string>>;
    EXPECT_EQ(decodeRecords(""), R{});
    EXPECT_EQ(decodeRecords("a|b;c"), (R{{"a", "b"}, {"c"}}));
    // An escaped bar or backslash becomes plain text within the field, and a lone backslash at the
    // very end is dropped.
    EXPECT_EQ(decodeRecords("a\\|b\\\\|c\\"), (R{{"a|b\\", "c"}}));
    // A record whose first field is empty is left out, whatever follows it, so only "y" remains.
    EXPECT_EQ(decodeRecords(";;|x;y;"), (R{{"y"}}));
    EXPECT_EQ(escapeField("a|b;c\\d"), "a\\|b\\;c\\\\d");
}

TEST(ChannelMask, Parse) {
    struct Case { const char* text; int mask; };
    // -1 means no channel could be read, which differs from 0 for an explicit "none". Ranges are
    // cut to 1 to 16, so 15-20 sets bits 14 and 15, 0xC000. A reversed range or one without an end
    // adds nothing but does not spoil the rest: "5-3,7" still gives channel 7, 0x0040. In "3x5"
    // what follows the 3 is ignored.
    const Case kCases[] = {
        {"", -1}, {"none", 0}, {"None", -1}, {"17", -1}, {"0-3", 0x0007}, {"15-20", 0xC000},
        {"5-3,7", 0x0040}, {"3x5", 0x0004}, {"-3", -1}, {"1 2,,3", 0x0007}, {"4-", -1}, {"2,4-", 0x0002},
        {"1-16", 0xFFFF}, {"16", 0x8000}, {"99999999999999999999,2", 0x0002}, {"2-99999999999", 0xFFFE},
    };
    for (const auto& c : kCases) EXPECT_EQ(parseChannelMask(c.text), c.mask) << c.text;
}

TEST(ChannelMask, Format) {
    EXPECT_EQ(formatChannelMask(0x8017), "1-3,5,16");
    EXPECT_EQ(formatChannelMask(0), "none");
    EXPECT_EQ(formatChannelMask(0xFFFF), "1-16");
    EXPECT_EQ(formatChannelMask(0x0003), "1-2");
    // Bits 13 and 15 are not neighbours, so they stay separate numbers, while the two neighbours
    // above become a range.
    EXPECT_EQ(formatChannelMask(0xA000), "14,16");
    // Steps of 97 sample the masks from 1 upwards without trying them all, and each must come back
    // unchanged from its text.
    for (unsigned m = 1; m <= 0xFFFF; m += 97) EXPECT_EQ(parseChannelMask(formatChannelMask(m)) & 0xFFFF, int(m));
}

TEST(RtcText, ParsesSevenNumbersInOrder) {
    DateTime t;
    EXPECT_TRUE(parseRtcConfig("1,2,3,4,5,6,7", t));
    EXPECT_EQ(t.seconds, 1);
    EXPECT_EQ(t.minutes, 2);
    EXPECT_EQ(t.hours, 3);
    EXPECT_EQ(t.weekday, 4);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.month, 6);
    EXPECT_EQ(t.year, 7);

    DateTime p;
    // Three numbers are not enough, so the result is false, yet those already read stay in the
    // fields. A caller must check the result before using the record. A blank before a number is
    // accepted, and -3 is taken without a range check.
    EXPECT_FALSE(parseRtcConfig("10, 20,-3", p));
    EXPECT_EQ(p.seconds, 10);
    EXPECT_EQ(p.minutes, 20);
    EXPECT_EQ(p.hours, -3);
    EXPECT_EQ(p.weekday, -1);

    DateTime q;
    // A blank after a number is not accepted: reading stops before the comma, so only the seconds
    // are set.
    EXPECT_FALSE(parseRtcConfig("1 ,2,3,4,5,6,7", q));
    EXPECT_EQ(q.seconds, 1);
    EXPECT_EQ(q.minutes, -1);
    EXPECT_FALSE(parseRtcConfig("", q));
}
