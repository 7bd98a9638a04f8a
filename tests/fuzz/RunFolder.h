#pragma once
// The one folder of a fuzz run under the temporary folder, which every file and folder the run
// makes goes in, and which goes with the run however the run ends.
//
// A run that ends other than by returning (a crash, a check's abort, a timeout, SIGINT, a kill)
// skips the destructors, and libFuzzer's own signal handlers leave no room for ours. So a shell
// started beside the run removes the folder once the run is gone: it reads a pipe whose write end
// only the run holds, which the kernel closes however the run ends. The shell runs in a session
// of its own, so that a kill of the run's whole process group (a cancelled CI job) does not take
// it along; the folder is made only once the shell is there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fuzz {

// Starts the watcher of `path`; returns its process id once it is in a session of its own.
inline pid_t watchFolder(const std::string& path) {
    int gone[2], ready[2];
    if (::pipe2(gone, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) std::abort();
    const pid_t watcher = ::fork();
    if (watcher < 0) std::abort();
    if (watcher == 0) {
        ::setsid();
        ::dup2(gone[0], 0);
        // The exec closes the ready pipe's write end, which tells the run the session is made.
        ::execl("/bin/sh", "sh", "-c", "trap '' HUP INT TERM QUIT; cat >/dev/null; rm -rf -- \"$0\"", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(gone[0]);
    ::close(ready[1]);
    char byte;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    // The write end of `gone` stays open as long as the run does.
    return watcher;
}

// The run's folder, made with its watcher at the first call.
inline const std::string& runFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device rd;
        // The process id names the run; the random part keeps a later process of the same id
        // apart from a watcher still at work on an earlier one's folder.
        const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varko-fuzz-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
        watchFolder(path);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace fuzz
