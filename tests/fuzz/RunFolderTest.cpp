// A fuzz run's folder goes with the run however it is stopped: a kill of the run alone, and a
// kill of its whole process group, as a cancelled CI job stops it, which its watcher outlives.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/fuzz/RunFolder.h"

namespace fs = std::filesystem;

TEST(RunFolder, GoesWithARunKilledAloneOrWithItsProcessGroup) {
    // The orphaned watcher comes to this process, which can then wait for its end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* what;
        int signal;
        bool group;
    };
    const Case kCases[] = {{"SIGINT to the run", SIGINT, false},
                           {"SIGKILL to the run", SIGKILL, false},
                           {"SIGKILL to its process group", SIGKILL, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t run = ::fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            ::setpgid(0, 0);
            const std::string& folder = fuzz::runFolder();
            std::ofstream(folder + "/scratch") << "input";
            fs::create_directories(folder + "/drive0/SUB");
            if (::write(report[1], folder.data(), folder.size()) < 0) ::_exit(1);
            ::close(report[1]);
            for (;;) ::pause();
        }
        ::close(report[1]);
        std::string folder;
        char buf[256];
        for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) != 0;)
            if (n > 0) folder.append(buf, std::size_t(n));
            else if (errno != EINTR) break;
        ::close(report[0]);
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(fs::exists(folder + "/drive0/SUB"));
        ASSERT_EQ(::kill(c.group ? -run : run, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        // The watcher ends once it has removed the folder.
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}
