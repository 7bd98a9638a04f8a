// SIGINT and SIGTERM end the program the way Machine > Quit does: the handler only raises a flag,
// which the main loop reads like a window close, so the ordinary shutdown saves what it saves.
// SIGXFSZ is ignored, so that a save beyond a file-size limit fails and says so.
#include <csignal>

#include "app/App.h"

namespace {

volatile std::sig_atomic_t s_quit = 0;

void onQuitSignal(int) { s_quit = 1; }

}  // namespace

void installQuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // A second signal finds the default action again and ends a shutdown that does not finish.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool quitSignalled() { return s_quit != 0; }

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
