// The settings reference in docs/settings.md against the table of keys: every row of the table is
// its line in the reference, under its heading, with the default a fresh settings file holds, so
// that a key added, renamed, moved or given a new default cannot leave the reference behind.
#include "config/AppConfig.h"
#include "config/Settings.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/TestPaths.h"

using namespace varko::appconfig;
using varko::cfgtest::written;

namespace {

constexpr const char* kKeyTableHeader = "| key | type | default | meaning |";

const char* headingOf(Section s) {
    switch (s) {
    case Section::Media: return "## Media";
    case Section::Machine: return "## Machine";
    case Section::Sound: return "## Sound and MIDI";
    case Section::Input: return "## Input";
    case Section::Display: return "## Display";
    case Section::MainFileOnly: return "## Kept only in varko.cfg";
    case Section::Legacy: break;
    }
    return "";
}

struct DocRow {
    std::string heading;
    std::string line;
};

struct Reference {
    std::map<std::string, DocRow> rows;   // by key
    std::string text;
};

// Every row of the key tables, by key, with the heading above it. A key given twice is a fault
// of the document, so it fails here rather than one row hiding the other.
Reference reference() {
    std::ifstream in(VARKO_SETTINGS_DOC);
    EXPECT_TRUE(in) << "cannot read " << VARKO_SETTINGS_DOC;
    Reference ref;
    std::string heading;
    bool inKeyTable = false;
    for (std::string line; std::getline(in, line);) {
        ref.text += line + '\n';
        if (line.rfind("## ", 0) == 0) heading = line;
        if (line == kKeyTableHeader) inKeyTable = true;
        if (line.rfind("|", 0) != 0) inKeyTable = false;
        if (!inKeyTable || line.rfind("| `", 0) != 0) continue;
        const std::string key = line.substr(3, line.find('`', 3) - 3);
        EXPECT_TRUE(ref.rows.emplace(key, DocRow{heading, line}).second) << "key listed twice: " << key;
    }
    return ref;
}

// Key and value of every line the writer gives a record.
std::map<std::string, std::string> writtenKeys(const Config& c, bool withUi) {
    std::map<std::string, std::string> keys;
    std::istringstream in(written(c, withUi));
    for (std::string l; std::getline(in, l);) keys.emplace(l.substr(0, l.find('=')), l.substr(l.find('=') + 1));
    return keys;
}

// The line the reference gives a key: its type, the value a fresh file holds and its text.
std::string expectedLine(const Setting& s, const std::map<std::string, std::string>& defaults) {
    const auto it = defaults.find(std::string(s.key));
    const std::string def = it == defaults.end() ? "(no line)" : it->second.empty() ? "(empty)" : "`" + it->second + "`";
    return "| `" + std::string(s.key) + "` | " + std::string(typeWord(s)) + " | " + def + " | " +
           std::string(s.meaning) + " |";
}

}  // namespace

TEST(SettingsDoc, EveryKeyIsItsLineUnderItsHeadingAndEveryLineAKey) {
    const Reference ref = reference();
    const auto defaults = writtenKeys(Config{}, true);
    std::set<std::string> keys;
    for (const Setting& s : settings()) {
        if (s.section == Section::Legacy) continue;
        keys.emplace(s.key);
        const auto it = ref.rows.find(std::string(s.key));
        const std::string want = expectedLine(s, defaults);
        if (it == ref.rows.end()) {
            ADD_FAILURE() << "no row in docs/settings.md for " << s.key << "; under " << headingOf(s.section)
                          << " it reads\n" << want;
            continue;
        }
        EXPECT_EQ(it->second.line, want) << s.key;
        EXPECT_EQ(it->second.heading, headingOf(s.section)) << s.key;
    }
    for (const auto& [key, row] : ref.rows) EXPECT_TRUE(keys.count(key)) << "docs/settings.md names unknown key " << key;
}

// The keys of older files are named, all of them, in the list after the last table.
TEST(SettingsDoc, OlderKeysAreNamedTogether) {
    const Reference ref = reference();
    const auto from = ref.text.find("Older files may also hold");
    ASSERT_NE(from, std::string::npos);
    const std::string sentence = ref.text.substr(from, ref.text.find(':', from) - from);
    std::set<std::string> named, legacy;
    for (std::size_t b = sentence.find('`'); b != std::string::npos; b = sentence.find('`', sentence.find('`', b + 1) + 1))
        named.insert(sentence.substr(b + 1, sentence.find('`', b + 1) - b - 1));
    for (const Setting& s : settings())
        if (s.section == Section::Legacy) legacy.emplace(s.key);
    EXPECT_EQ(named, legacy);
}

// A profile holds every written key but those listed as kept only in varko.cfg.
TEST(SettingsDoc, ProfilesLeaveOutExactlyTheMainFileOnlyKeys) {
    Config c;
    c.kioskRomDirs = {"roms"};   // the repeated key writes no line for an empty list
    const auto inProfile = writtenKeys(c, false);
    const auto inMainFile = writtenKeys(c, true);
    for (const Setting& s : settings()) {
        if (s.section == Section::Legacy) continue;
        EXPECT_TRUE(inMainFile.count(std::string(s.key))) << s.key;
        EXPECT_EQ(inProfile.count(std::string(s.key)) == 0, s.section == Section::MainFileOnly) << s.key;
    }
}
