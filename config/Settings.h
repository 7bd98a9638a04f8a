#pragma once
// The keys of varko.cfg, one row each: the key, the heading the settings reference lists it under,
// the `Config` field it holds with how its value is read and written, and the reference's text
// for it. The reader, the writer and the reference's check all go by these rows; the defaults are
// those of `Config` itself.
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/AppConfig.h"

namespace varko::appconfig {

// The heading of docs/settings.md a key is listed under. The keys kept only in varko.cfg are left
// out of profiles; a key of older files is read, never written, and has no row there.
enum class Section : uint8_t { Media, Machine, Sound, Input, Display, MainFileOnly, Legacy };

// How a value is read and written, each with the field it fills.
struct FlagValue {   // "1" is on, anything else off
    bool Config::* field;
};
struct IntValue {   // decimal, saturating, then brought into [lo, hi]
    int32_t Config::* field;
    int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
};
struct Int64Value {   // decimal, saturating
    int64_t Config::* field;
};
struct RealValue {   // a C-locale real brought into [lo, hi]; NaN gives the default
    enum Outside : bool { Clamped, GivesDefault };
    float Config::* field;
    float lo, hi;
    Outside outside = Clamped;
};
struct TextValue {   // the rest of the line
    std::string Config::* field;
};
struct PathValue {   // read as text; the reference calls it a path
    std::string Config::* field;
};
struct PathListValue {   // one line per folder; a line with none adds nothing
    std::vector<std::string> Config::* field;
};
// A list of records with a syntax of its own (the MIDI devices).
struct ListValue {
    void (*read)(Config&, const std::string&);
    void (*write)(std::ostream&, std::string_view key, const Config&);
};
using Value = std::variant<std::monostate, FlagValue, IntValue, Int64Value, RealValue, TextValue, PathValue,
                           PathListValue, ListValue>;

struct Setting {
    std::string_view key;
    Section section;
    Value value;
    std::string_view meaning;   // the reference's text, as it stands in docs/settings.md
    // A value with a syntax of its own is read by this instead of by its kind.
    void (*read)(Config&, const std::string&) = nullptr;
};

// Every key, in the order the writer puts them in the file, the keys of older files last.
std::span<const Setting> settings();
// The word the reference gives the row's type: flag, integer, real, text, path or list.
std::string_view typeWord(const Setting& s);

// The value syntax the rows share with the reader.
int cAtoi(std::string_view s);
void readMidiOutDevices(Config& c, const std::string& v);
void readMidiInDevices(Config& c, const std::string& v);
void writeMidiOutDevices(std::ostream& os, std::string_view key, const Config& c);
void writeMidiInDevices(std::ostream& os, std::string_view key, const Config& c);
int midiInChannel(const std::string& v);

}  // namespace varko::appconfig
