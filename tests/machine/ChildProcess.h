#pragma once
// Runs one test of this binary again in a child process with extra environment variables, for
// switches that are read once before main. A test that only makes sense in such a child is
// named DISABLED_…: the parent's own run leaves it out, the child runs it.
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
        execl("/proc/self/exe", "child", filter.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
