// F5 and F7: the machine state saved to and loaded from the snapshot file beside the program folder;
// the reset requests carried out at the end of a pass.
#include <cstdio>
#include <string>

#include "app/App.h"

void stateRequests(App& a) {
    const std::string path = a.programDir + "/../varko.state";
    if (a.saveStateRequest) {
        a.saveStateRequest = false;
        const bool ok = a.machine->saveStateFile(path);
        a.statusText = ok ? "\xEF\x83\x87 State saved (F5)" : "Save failed";
        a.statusFrames = 120;
        std::fprintf(stderr, "[state] save %s → %s\n", ok ? "OK" : "FAILED", path.c_str());
    }
    // Both in one pass: the snapshot just written is the one loaded back.
    if (a.loadStateRequest) {
        a.loadStateRequest = false;
        const bool ok = a.machine->loadStateFile(path);
        a.statusText = ok ? "\xEF\x80\x9E State restored (F7)" : "No state / failed";
        a.statusFrames = 120;
        std::fprintf(stderr, "[state] load %s ← %s\n", ok ? "OK" : "FAILED", path.c_str());
    }
}

// Both in one pass: the hard reset, then the cold reset.
void endOfPassRequests(App& a, PassRequests& rq) {
    if (rq.hardReset) hardReset(a);
    if (rq.reset) coldReset(a);
    rq = {};
}
