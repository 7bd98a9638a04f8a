// Process entry: start-up, the main loop, shutdown.
#include "app/App.h"

#include <memory>

int main(int argc, char** argv) {
    // The one App is made here, after every static of the program exists, and handed down.
    const auto owner = std::make_unique<App>();
    App& a = *owner;
    installQuitSignals();
    ignoreFileSizeSignal();
    if (const int r = appInit(a, argc, argv); r >= 0) return r;
    appLoop(a);
    appShutdown(a);
    // A harness run whose shot could not be written must not look like a success to its script.
    return a.shotFailed ? 1 : 0;
}
