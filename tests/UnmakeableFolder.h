#pragma once
// A folder that nobody may make, root included: a name under /sys, whose file system takes no
// new entries. Empty when this host lets it be made after all (the caller then skips).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline std::string unmakeableFolder(const std::string& name) {
    const std::string path = "/sys/" + name + "-" + std::to_string(::getpid());
    if (::mkdir(path.c_str(), 0700) == 0) {
        ::rmdir(path.c_str());
        return {};
    }
    return path;
}
