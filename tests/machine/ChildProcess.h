#pragma once
// Runs one test of this binary again in a child process with extra environment variables, for
// switches that are read once before main.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

inline int runTestInChild(const std::string& testName,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        setenv("VARKO_TEST_CHILD", "1", 1);
        const std::string filter = "--gtest_filter=" + testName;
        execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The body of a child-only test runs only when the parent started it.
#define VARKO_CHILD_ONLY()                                              \
    do {                                                                \
        if (!std::getenv("VARKO_TEST_CHILD")) GTEST_SKIP() << "runs in a child process"; \
    } while (0)
