#pragma once
// The settings record, its varko.cfg key=value text, atomic saving and named profiles.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varko::appconfig {

// The audio cushion, in ms, that the program runs with: a value outside is brought to the nearer end.
inline constexpr int32_t kAudioLatencyMinMs = 20, kAudioLatencyMaxMs = 250;
inline int32_t audioLatencyInUse(int32_t ms) { return std::clamp(ms, kAudioLatencyMinMs, kAudioLatencyMaxMs); }

struct Config {
    struct MidiOutDev {
        std::string name;
        uint16_t channels = 0xFFFF;  // bit n = MIDI channel n+1
        std::string uid;
    };
    struct MidiInDev {
        std::string name;
        int channel = 0;  // 0 keeps each message's channel, 1..16 forces it
        std::string uid;
    };

    std::string rom;
    std::string disk;
    std::string diskB;
    std::string cart;
    bool mono = false;
    std::string gemdos;
    std::string acsi;
    bool modem = false;
    bool midiLoopback = false;
    bool midiOutGm = false;
    std::string gmSoundfont = "roms/gm";
    bool midiOutPort = false;
    std::vector<MidiOutDev> midiOut;
    std::vector<MidiInDev> midiIn;
    int32_t midiLeadMs = 30;
    bool midiOutMt32 = true;
    std::string mt32Roms = "roms/mt32";
    std::string mt32Model = "auto";
    float mixYm = 1.0f;
    float mixDma = 1.0f;
    float mixDrive = 1.0f;
    float mixMt32 = 1.0f;
    float mixGm = 1.0f;
    std::string printer;
    std::string cartButton;
    float mixDac = 1.0f;
    bool ethernec = false;
    bool netusbee = false;
    bool slirp = false;
    bool ultrasatan = false;
    std::string sd2;
    std::string cpu = "ruzar";
    std::string machine = "st";
    std::string mem = "512k";
    bool fpu = false;
    int32_t joyPort = 1;
    std::string port0 = "mouse";
    std::string joymap;
    float joyDeadzone = 0.3f;
    bool fastFdc = false;
    float volume = 1.0f;
    int32_t audioLatencyMs = 85;
    bool driveSound = true;
    bool showHex = true;
    bool showCpu = true;
    bool showJoy = false;
    bool showKbd = false;
    bool showCfg = true;
    bool showFloppy = true;
    int32_t uiVersion = 0;
    bool dock = true;
    bool autozoom = true;
    bool crt = false;
    float crtBright = 0.0f;
    float crtContrast = 1.0f;
    float crtSat = 1.0f;
    float crtHue = 0.0f;
    float crtSharp = 0.5f;
    float crtPersist = 0.4f;
    float crtScanlines = 0.25f;
    float crtBarrel = 0.05f;
    int32_t crtMask = 0;
    float crtMaskStr = 0.5f;
    float crtLumGain = 1.0f;
    float crtCenter = 1.0f;
    float crtGamma = 1.0f;
    std::vector<std::string> kioskRomDirs;
    std::string rtc;
    int64_t rtcSaved = 0;
};

// ---- line syntax ----
// A byte below $20, or $7F: no saved value or profile name holds one.
bool isControlChar(char c);
void trimConfigLine(std::string& line);
// A number outside its key's range is read as the nearest one allowed, and the console is told
// which key and what value is used: into notes when given, else at once. The key the line set,
// empty for a line that sets none.
std::string_view parseConfigLine(Config& cfg, std::string line, std::string* notes = nullptr);
void writeConfigKeys(std::ostream& os, const Config& cfg, bool withUi);
std::string escapeField(const std::string& s);
std::vector<std::vector<std::string>> decodeRecords(const std::string& value);
int parseChannelMask(const std::string& text);
std::string formatChannelMask(uint16_t mask);

// Scans "%d,%d,%d,%d,%d,%d,%d" into out; returns how many numbers were converted.
int scanRtcFields(const std::string& text, int (&out)[7]);

// Fills the seven int fields of a clock date (seconds, minutes, hours, weekday, day, month,
// year since 1980) in declaration order; fields converted before a failure stay written.
template <class DateTime>
bool parseRtcConfig(const std::string& text, DateTime& t) {
    int v[7] = {};
    const int n = scanRtcFields(text, v);
    auto& [sec, min, hour, wday, day, month, year] = t;
    int* fields[7] = {&sec, &min, &hour, &wday, &day, &month, &year};
    for (int i = 0; i < n; ++i) *fields[i] = v[i];
    return n == 7;
}

// ---- loading and saving ----
std::string cfgPath(const std::string& base);
// notes, when given, receives the load's console lines (the file read or missing, the values
// corrected) instead of the console, for the caller to print once it knows the program goes on;
// from, when given, the full path of the file read ("" for the defaults); keysSet, when given, the
// keys the file set, each once: a key not among them holds its default.
Config loadConfig(const std::string& base, std::string* notes = nullptr, std::string* from = nullptr,
                  std::set<std::string, std::less<>>* keysSet = nullptr);
// Writes the file whole or not at all, at path, or at loadedFrom alone when the settings were read
// from that other file (the current folder's, for want of the one at path) and it is still there;
// on failure err says why, naming the file, and mend, when given, what the user can do about it.
bool writeConfigAtomic(const std::string& path, const Config& cfg, bool withUi, std::string& err,
                       const std::string& loadedFrom = {}, std::string* mend = nullptr);

// ---- profiles ----
std::string profilesDir(const std::string& base);
std::string profileFileName(const std::string& name);
bool saveProfile(const std::string& dir, const std::string& name, const Config& cfg, std::string& err);
bool loadProfileInto(const std::string& dir, const std::string& name, Config& cfg);
bool deleteProfile(const std::string& dir, const std::string& name);
std::vector<std::string> listProfiles(const std::string& dir);

}  // namespace varko::appconfig
