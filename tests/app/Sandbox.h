#pragma once
// The whole program in a sandbox of its own under a virtual X display, and the PPM shots it writes.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace varko_test {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    uint32_t at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool readPpm(const fs::path& p, Image& img) {
    std::istringstream in(slurp(p));
    std::string magic;
    int maxval = 0;
    in >> magic >> img.w >> img.h >> maxval;
    if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return false;
    in.get();
    img.rgb.resize(size_t(img.w) * size_t(img.h) * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    return size_t(in.gcount()) == img.rgb.size();
}

// The host's clock in whole seconds since it started, the one the scripts read in /proc/uptime:
// it runs on while the machine is loaded and never jumps.
inline long bootSeconds() {
    timespec ts {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return long(ts.tv_sec);
}
// When this test program started: CTest's timeout runs from there.
inline const long kTestStarted = bootSeconds();
// The scripts' waits give up this long after the test program started, by the clock: far beyond
// any normal run however loaded or sanitized, and inside the 300 s CTest timeout
// (VARKO_TEST_TIMEOUT) of every test that runs the program here, so that a hang is told by the
// wait that hung and the sandbox kept, not cut short by CTest without a word.
inline constexpr long kWatchdogSeconds = 240;

// A program folder of its own, so the settings file beside it belongs to this test alone.
struct Sandbox {
    fs::path root = fs::temp_directory_path() / ("varko-win-" + std::to_string(::getpid()) + "-" + testName());
    fs::path exe = root / "bin" / "varko";
    fs::path cfg = root / "varko.cfg";
    std::string screen = "1280x1024x24";   // the virtual display's size and depth
    Sandbox() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "home");
        fs::copy_file(VARKO_EXE, exe);
    }
    // A failed test's sandbox is kept in the build tree, beside the test's binary, all but
    // the program's copy, and its last run's log printed, so that a failure says why.
    ~Sandbox() {
        if (::testing::Test::HasFailure()) keep();
        if (!std::getenv("VARKO_TEST_KEEP")) fs::remove_all(root);
    }
    void keep() const {
        std::error_code ec;
        const fs::path to = fs::read_symlink("/proc/self/exe", ec).parent_path() / "kept-sandboxes" / root.filename();
        fs::remove_all(to, ec);
        bool copied = fs::create_directories(to, ec);
        for (const auto& e : fs::directory_iterator(root, ec))
            if (e.path().filename() != "bin") {
                fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive, ec);
                copied = copied && !ec;
            }
        std::fprintf(stderr, "[sandbox] %s kept in %s; its last run's log:\n%s\n", root.c_str(),
                     copied ? to.c_str() : "(not copied whole)", log().c_str());
    }

    // The running test's name as one path component (parameterised names carry a '/').
    static std::string testName() {
        std::string n = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : n)
            if (c == '/') c = '_';
        return n;
    }

    // Runs a shell line with $VARKO set, inside a virtual display; returns the exit code. No
    // out.txt of an earlier run is left anywhere in the sandbox: the shell empties the one a
    // script sends a run's output to only once the run's background job starts, so a wait on it
    // could otherwise read the earlier run's lines and go on before this run said anything.
    int run(const std::string& line, const std::string& env = "") {
        std::vector<fs::path> outs;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename() == "out.txt") outs.push_back(e.path());
        for (const auto& p : outs) fs::remove(p);
        const std::string script = (root / "run.sh").string();
        std::ofstream(script) << "#!/bin/sh\ncd '" << root.string() << "'\nVARKO='" << exe.string() << "'\n"
                              << "sandbox_start=" << kTestStarted << "\nsandbox_deadline="
                              << kTestStarted + kWatchdogSeconds << "\n"
                              << kScriptWaits << line << "\n";
        fs::permissions(script, fs::perms::owner_all);
        const std::string cmd = "env HOME='" + (root / "home").string() + "' XDG_CONFIG_HOME='" +
                                (root / "home").string() + "' SDL_AUDIODRIVER=dummy " + env +
                                " '" + std::string(VARKO_XVFB_ONCE) + "' " + screen + " '" + script + "' > '" +
                                (root / "log.txt").string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string log() const { return slurp(root / "log.txt"); }

    // The shell functions every script may use to wait for what the program says, never for a
    // stretch of wall-clock time. Each gives up at the watchdog's deadline (kWatchdogSeconds after
    // the test program started, by the clock), says so on stderr and fails. The pass lines come
    // with kPassSignal and the program's stdout sent to out.txt ("[signal] pass N frame F page P
    // dasm L pc X", N from 1, X the CPU's program counter in hexadecimal):
    //   waitline FILE TEXT   until a line of FILE holds TEXT
    //   passes K             until K more passes than reported so far have been shown
    //   frame F              until a pass has been shown after emulated frame F ran
    //   frames K             until K more emulated frames than reported so far have run
    //   page P               until a pass has shown the configuration window's page P
    //   dasm L               until a pass has shown at least L lines of the debugger's listing
    //   lastpc               prints the program counter of the last pass reported
    static constexpr const char* kScriptWaits =
        "overdue() {\n"
        "  read -r sandbox_up _ < /proc/uptime; sandbox_up=${sandbox_up%%.*}\n"
        "  [ $sandbox_up -ge $sandbox_deadline ]\n"
        "}\n"
        "waitline() {\n"
        "  until grep -qF -- \"$2\" \"$1\" 2>/dev/null; do\n"
        "    overdue && { echo \"[sandbox] no '$2' in $1 $((sandbox_up - sandbox_start)) s into the test"
        " (the watchdog's bound)\" >&2; return 1; }\n"
        "    sleep 0.1\n"
        "  done\n"
        "}\n"
        "waitpass() {\n"
        "  until awk '$1 == \"[signal]\" && $2 == \"pass\" { n = $3; f = $5; p = $7; d = $9; c = $11; if ('\"$1\"') ok = 1 }"
        " END { exit !ok }' out.txt 2>/dev/null; do\n"
        "    overdue && { echo \"[sandbox] no pass with $1 $((sandbox_up - sandbox_start)) s into the test"
        " (the watchdog's bound)\" >&2; return 1; }\n"
        "    sleep 0.1\n"
        "  done\n"
        "}\n"
        "lastpass() { awk '$1 == \"[signal]\" && $2 == \"pass\" { n = $3 } END { print n + 0 }' out.txt 2>/dev/null ||"
        " echo 0; }\n"
        "passes() { waitpass \"n >= $(($(lastpass) + $1))\"; }\n"
        "frame() { waitpass \"f >= $1\"; }\n"
        "frames() { waitpass \"f >= $(($(awk '$1 == \"[signal]\" && $2 == \"pass\" { f = $5 } END { print f + 0 }'"
        " out.txt 2>/dev/null || echo 0) + $1))\"; }\n"
        "page() { waitpass \"p == $1\"; }\n"
        "dasm() { waitpass \"d >= $1\"; }\n"
        "lastpc() { awk '$1 == \"[signal]\" && $2 == \"pass\" { c = $11 } END { print c }' out.txt 2>/dev/null; }\n";
};

// The environment that has the program report each pass of its main loop (see Sandbox::kScriptWaits).
#define kPassSignal "VARKO_PASS_SIGNAL=1"

// The environment that runs a harness run's frames as soon as each pass can take one, for a test
// that needs the frames and not their pace: nothing it does waits on the running window.
#define kUnpaced "VARKO_UNPACED=1"

// Start-up ends with its console help on standard output: the window is up and the first save done.
#define kWaitForStartUp "waitline out.txt Joystick\n"

// Waits until a line of the file holds the text, or until the run that writes it has ended
// without it: never on the clock, which a loaded host outruns, since the run's own waits each end.
inline bool waitForLine(const fs::path& file, const std::string& text, const std::atomic<bool>& runOver) {
    for (;;) {
        const bool over = runOver.load();
        if (slurp(file).find(text) != std::string::npos) return true;
        if (over) return false;
        ::usleep(50000);
    }
}

inline bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

#define NEED_XVFB() \
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)"

}  // namespace varko_test
