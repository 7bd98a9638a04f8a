// The layout file: any bytes are judged without a fault, as a whole file and line by line for the
// program's own section; a file the reader takes is read into a UI context as start-up reads it,
// and the docked shell's passes run over it with the UI library's own assertions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/App.h"
#include "app/DockLayout.h"
#include "tests/HeadlessImGui.h"
#include "tests/DockedShell.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    layoutFileDamage(text);
    App lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        windowSettingsLine(lines, text.substr(at, end - at).c_str());
        at = end + 1;
    }
    if (lines.iniWindowSizeValid && (lines.iniWindowWidth <= 0 || lines.iniWindowHeight <= 0)) {
        std::fprintf(stderr, "fuzz: a window size of the layout file taken though not positive\n");
        std::abort();
    }

    HeadlessImGui ui;
    App a;
    setDockingEnabled(true);
    registerWindowSettings(a);
    a.layoutFile = fuzz::scratchFile("imgui.ini", data, size);
    loadLayoutFile(a);
    for (int pass = 0; pass < 3; ++pass) varko_test::dockedShellPass(a);
    std::remove(a.layoutFile.c_str());
    return 0;
}
