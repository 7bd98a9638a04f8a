#pragma once
// Scaffolding the settings tests share: a scratch folder and the text the writer gives a record.

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "config/AppConfig.h"

namespace varko::cfgtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "varko-cfg-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

inline std::string written(const appconfig::Config& c, bool withUi = true) {
    std::ostringstream os;
    appconfig::writeConfigKeys(os, c, withUi);
    return os.str();
}

}  // namespace varko::cfgtest
