#pragma once
// The files a test program reads (fixtures built beside it, the program it starts, references in
// the source tree) are named at run time by <the program>.paths, which the build writes beside it
// (varko_test_paths in tests/TestPaths.cmake): no clone's path is compiled in, so a compile cache
// gives a second clone the objects of the first. The program finds the file through its own path,
// so it runs from any folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace varko_test {

// <this program>.paths, from the kernel's link to the running executable.
inline const std::string& pathsFile() {
    static const std::string file = [] {
        std::string exe(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
        if (n <= 0 || size_t(n) >= exe.size()) {
            std::fprintf(stderr, "[test paths] cannot read /proc/self/exe\n");
            std::abort();
        }
        exe.resize(size_t(n));
        return exe + ".paths";
    }();
    return file;
}

// The path the build gave NAME ("NAME=path" lines). A name the file lacks stops the program: an
// empty path would only turn the tests that need it into skips.
inline const char* path(const char* name) {
    static const std::map<std::string, std::string> paths = [] {
        std::ifstream in(pathsFile());
        if (!in) {
            std::fprintf(stderr, "[test paths] cannot read %s (built by CMake beside the program)\n",
                         pathsFile().c_str());
            std::abort();
        }
        std::map<std::string, std::string> m;
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) m.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
        return m;
    }();
    const auto it = paths.find(name);
    if (it == paths.end()) {
        std::fprintf(stderr, "[test paths] %s has no %s\n", pathsFile().c_str(), name);
        std::abort();
    }
    return it->second.c_str();
}

}   // namespace varko_test
