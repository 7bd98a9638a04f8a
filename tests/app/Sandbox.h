#pragma once
// The whole program in a sandbox of its own under a virtual X display, and the PPM shots it writes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// A program folder of its own, so the settings file beside it belongs to this test alone.
struct Sandbox {
    fs::path root = fs::temp_directory_path() / ("varko-win-" + std::to_string(::getpid()) + "-" + testName());
    fs::path exe = root / "bin" / "varko";
    fs::path cfg = root / "varko.cfg";
    Sandbox() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "home");
        fs::copy_file(VARKO_EXE, exe);
    }
    ~Sandbox() { if (!std::getenv("VARKO_TEST_KEEP")) fs::remove_all(root); }

    // The running test's name as one path component (parameterised names carry a '/').
    static std::string testName() {
        std::string n = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : n)
            if (c == '/') c = '_';
        return n;
    }

    // Runs a shell line with $VARKO set, inside a virtual display; returns the exit code.
    int run(const std::string& line, const std::string& env = "") {
        const std::string script = (root / "run.sh").string();
        std::ofstream(script) << "#!/bin/sh\ncd '" << root.string() << "'\nVARKO='" << exe.string() << "'\n"
                              << line << "\n";
        fs::permissions(script, fs::perms::owner_all);
        const std::string cmd = "env HOME='" + (root / "home").string() + "' XDG_CONFIG_HOME='" +
                                (root / "home").string() + "' SDL_AUDIODRIVER=dummy " + env +
                                " '" VARKO_XVFB_ONCE "' 1280x1024x24 '" + script + "' > '" +
                                (root / "log.txt").string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string log() const { return slurp(root / "log.txt"); }
};

// Start-up ends with its console help on standard output: the window is up and the first save done.
#define kWaitForStartUp "for i in $(seq 100); do grep -q Joystick out.txt 2>/dev/null && break; sleep 0.1; done\n"

inline bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

#define NEED_XVFB() \
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)"

}  // namespace varko_test
