// The settings reference in docs/settings.md against the keys and defaults the program writes, so
// that a key added, renamed or given a new default cannot leave the reference behind.
#include "config/AppConfig.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace varko::appconfig;
using varko::cfgtest::written;

namespace {

struct Row {
    std::string defaultCell;  // the third cell: `text`, (empty) or (no line)
    bool mainFileOnly;        // listed under the heading of the keys profiles leave out
};

constexpr const char* kMainFileOnlyHeading = "## Kept only in varko.cfg";
constexpr const char* kKeyTableHeader = "| key | type | default | meaning |";

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Every row of the key tables, by key. A key given twice is a fault of the document, so it fails
// here rather than one row hiding the other.
std::map<std::string, Row> documentedKeys() {
    std::ifstream in(VARKO_SETTINGS_DOC);
    EXPECT_TRUE(in) << "cannot read " << VARKO_SETTINGS_DOC;
    std::map<std::string, Row> rows;
    bool mainFileOnly = false, inKeyTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) mainFileOnly = line == kMainFileOnlyHeading;
        if (line == kKeyTableHeader) inKeyTable = true;
        if (line.rfind("|", 0) != 0) inKeyTable = false;
        if (!inKeyTable || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream cs(line.substr(1));
        for (std::string c; std::getline(cs, c, '|');) cells.push_back(trimmed(c));
        if (cells.size() < 4) {
            ADD_FAILURE() << "row with fewer than four cells: " << line;
            continue;
        }
        const std::string key = cells[0].substr(1, cells[0].find('`', 1) - 1);
        EXPECT_TRUE(rows.emplace(key, Row{cells[2], mainFileOnly}).second) << "key listed twice: " << key;
    }
    return rows;
}

// Key and value of every line the writer gives a record, in order.
std::map<std::string, std::string> writtenKeys(const Config& c, bool withUi) {
    std::map<std::string, std::string> keys;
    std::istringstream in(written(c, withUi));
    for (std::string l; std::getline(in, l);) keys.emplace(l.substr(0, l.find('=')), l.substr(l.find('=') + 1));
    return keys;
}

// The defaults, plus one kiosk folder: the repeated key writes no line for an empty list.
Config withEveryKey() {
    Config c;
    c.kioskRomDirs = {"roms"};
    return c;
}

}  // namespace

TEST(SettingsDoc, EveryKeyTheProgramWritesHasARowAndEveryRowAKey) {
    const auto rows = documentedKeys();
    const auto keys = writtenKeys(withEveryKey(), true);
    for (const auto& [key, value] : keys) EXPECT_TRUE(rows.count(key)) << "no row in docs/settings.md for " << key;
    for (const auto& [key, row] : rows) EXPECT_TRUE(keys.count(key)) << "docs/settings.md names unknown key " << key;
}

TEST(SettingsDoc, DefaultsAreTheValuesAFreshSettingsFileHolds) {
    const auto keys = writtenKeys(Config{}, true);
    for (const auto& [key, row] : documentedKeys()) {
        const auto it = keys.find(key);
        const std::string expected = it == keys.end()     ? "(no line)"
                                     : it->second.empty() ? "(empty)"
                                                          : "`" + it->second + "`";
        EXPECT_EQ(row.defaultCell, expected) << "default of " << key;
    }
}

TEST(SettingsDoc, KeysProfilesLeaveOutAreTheOnesListedAsMainFileOnly) {
    const auto inProfile = writtenKeys(withEveryKey(), false);
    for (const auto& [key, row] : documentedKeys())
        EXPECT_EQ(row.mainFileOnly, !inProfile.count(key)) << key;
}
