#pragma once
// Host files the program reads and writes: inputs are opened only when they are regular files,
// so a FIFO or a device named as a disk, ROM or settings file never blocks or reads without
// end; outputs are created afresh and exclusively, so a save never writes through a link.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varko::hostfile {

enum class Open { Ok, Missing, NotRegular };

#ifndef _WIN32
// Opens path with the open(2) flags given (a create makes the file with mode 0666) and keeps the
// descriptor only when it is a regular file; the open does not wait for a FIFO's other end.
// Returns -1 with errno kept when the open fails; with result NotRegular (and the entry's type
// in *type) when it is something else.
inline int openRegularFd(const std::string& path, int flags, Open& result, mode_t* type = nullptr) {
    result = Open::Missing;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (type) *type = st.st_mode & S_IFMT;
        ::close(fd);
        result = Open::NotRegular;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result = Open::Ok;
    return fd;
}
#endif

// Opens path for binary reading when it is a regular file (links are followed). The open itself
// does not wait for a writer, so a FIFO is turned away at once.
inline std::FILE* openRegular(const std::string& path, Open& result) {
    result = Open::Missing;
#ifdef _WIN32
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) return nullptr;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        result = Open::NotRegular;
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) result = Open::Ok;
    return f;
#else
    const int fd = openRegularFd(path, O_RDONLY, result);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    result = Open::Ok;
    return f;
#endif
}

// True when path names something that exists but is not a regular file.
inline bool existsButNotRegular(const std::string& path) {
#ifdef _WIN32
    struct _stat64 st {};
    return _stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
#else
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
#endif
}

// Creates path for writing as a new file: a stale file or a planted link under the name is
// removed (a link itself, never its target), then the name is created exclusively, which fails
// should anything appear there in between. Returns the descriptor, or -1.
inline int createFresh(const std::string& path, bool binary) {
#ifdef _WIN32
    std::remove(path.c_str());
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | (binary ? _O_BINARY : _O_TEXT), _S_IREAD | _S_IWRITE);
#else
    (void)binary;
    ::unlink(path.c_str());   // a folder under the name stays, and the create fails
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

}  // namespace varko::hostfile
