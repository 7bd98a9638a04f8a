#pragma once
// Limits the size of files this process writes for as long as it lives: a write beyond the limit
// fails (EFBIG) as on a full disk, instead of raising SIGXFSZ.
#include <sys/resource.h>

#include <csignal>

struct FileSizeLimit {
    struct rlimit saved {};
    void (*oldHandler)(int) = SIG_DFL;
    bool active = false;

    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
};
