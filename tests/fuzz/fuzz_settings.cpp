// The settings reader: any text is read leniently. A value the writer refuses (one holding a
// control character) is left out of the file, so the first writing may differ from the text;
// from then on the written text reads back into the same record (writings two and three agree).
// The same text is also read as a profile.
#include <sstream>

#include "config/AppConfig.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace varko::appconfig;

namespace {
std::string written(const Config& c) {
    std::ostringstream out;
    writeConfigKeys(out, c, true);
    return out.str();
}
Config read(const std::string& text) {
    Config c;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) parseConfigLine(c, line);
    return c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string second = written(read(written(read(text))));
    if (written(read(second)) != second) {
        std::fprintf(stderr, "fuzz: the settings do not read back as written\n");
        std::abort();
    }

    const std::string path = fuzz::scratchFile("profile.cfg", data, size);
    const std::string dir = path.substr(0, path.find_last_of('/'));
    const std::string name = path.substr(dir.size() + 1, path.size() - dir.size() - 5);
    Config profile;
    loadProfileInto(dir, name, profile);
    std::remove(path.c_str());
    return 0;
}
