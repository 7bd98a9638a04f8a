#pragma once
// Host files the program reads and writes: inputs are opened only when they are regular files,
// so a FIFO or a device named as a disk, ROM or settings file never blocks or reads without
// end; outputs are replaced whole through an exclusive temporary, so a save never leaves a torn
// file, and a file reached through a link is replaced where the link leads, the link kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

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

// The characters that end a folder name in a path on this host.
inline bool isPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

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

// A whole regular file read into memory. Each caller sets its own size limit and says in its own
// words what went wrong; the size and the count of bytes read are there for those words.
enum class Read { Ok, Missing, NotRegular, BadSize, Short };

struct WholeFile {
    Read result = Read::Missing;
    long long size = -1;     // the size the file reported; -1 when it reported none
    std::size_t got = 0;     // the bytes that came (all of them unless Short)
    // What the file system said of the file that was read: its permission bits and identity.
    unsigned mode = 0;
    std::uint64_t dev = 0, ino = 0;
};

// For a file with no limit but the memory it takes.
constexpr long long kNoSizeLimit = std::numeric_limits<long long>::max();

// Reads path whole when it is a regular file of 1..maxSize bytes; `into` receives the bytes only
// when every one of them came (result Ok) and is left as it was otherwise.
WholeFile readWhole(const std::string& path, long long maxSize, std::vector<unsigned char>& into);

// True when a folder listing's entry is a regular file: the type the listing gives, or, where it
// gives none or a link, the type of what the path leads to.
inline bool isRegularEntry(const std::filesystem::directory_entry& e) {
    std::error_code ec;
    const std::filesystem::file_type t = e.symlink_status(ec).type();
    if (!ec && t != std::filesystem::file_type::unknown && t != std::filesystem::file_type::symlink &&
        t != std::filesystem::file_type::none)
        return t == std::filesystem::file_type::regular;
    return std::filesystem::is_regular_file(e.path(), ec);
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

// A file rewritten whole: the bytes go into a temporary of our own beside it, created
// exclusively under a random name, written and synced, and only then renamed onto the file, so
// the file is always either its old or its new complete self and two writers never share a
// temporary. A file made read-only is left as it is, and so is a device, a FIFO or a socket
// (NotRegular): a rename would put a plain file in its place. When the path is a link (or a
// chain of them), the file it names is the one replaced, its temporary beside it, and the link
// stays; a link to nothing yet makes that file, a link to a folder fails the rename and changes
// nothing.
// Withdrawn: the caller's last look before the rename called the save off; the file is as it was.
enum class Replace { Ok, ReadOnly, NotRegular, NoTemporary, WriteFailed, RenameFailed, Withdrawn };

struct Replaced {
    Replace result = Replace::Ok;
    int error = 0;                    // errno of the failed step
    std::string temporary;            // the temporary's name (the one tried, when none was made)
    std::uint64_t dev = 0, ino = 0;   // identity of the new file
    int fd = -1;                      // the new file, still locked, when asked to keep it (the caller closes it)
};

// What a save may ask besides the bytes. keepLocked: the new file's descriptor comes back in
// Replaced::fd under the exclusive lock its temporary was made with, so the file is held from its
// first instant under the name and no other instance finds it free in between (where the host has
// no such lock, fd stays -1). stillWanted: asked right before the rename, the last moment the save
// can be called off; false leaves the file as it was (Withdrawn).
struct ReplaceHow {
    bool keepLocked = false;
    std::function<bool()> stillWanted;
};

// The new file gets the permission bits `mode`; kKeepMode keeps those of the file it replaces
// (a new file gets the usual ones). Stale temporaries of ours beside the file go first.
constexpr int kKeepMode = -1;
Replaced replaceWhole(const std::string& path, const void* data, std::size_t size, int mode = kKeepMode,
                      const ReplaceHow& how = {});

// Makes the folder that `path` lies in, with its parents; the error of a folder that could not be
// made (none when it is there).
std::error_code makeFolderOf(const std::string& path);
// True when the replace failed because its folder is missing, a folder that makeFolderOf could not
// make (`folder`, its error).
bool folderNotMade(const Replaced& r, const std::error_code& folder);

// A failed replace of `path` told for the user to mend, in one line: what stands in the way and
// what to do about it ("cannot write in /x (Permission denied) — make that folder writable").
std::string mendText(const std::string& path, const Replaced& r, const std::error_code& folder);

// True when `name` (a file name without folder) is one of our temporaries for the file named `base`.
bool isOwnTemporary(const std::string& name, const std::string& base);

// Removes the temporaries of ours beside `path` that their writer left behind when it was killed;
// one still being written is kept. Never touches a name we did not make.
void removeStaleTemporaries(const std::string& path);

// Where the kernel has the open file or folder fd now, as it tells it, unchecked: empty when the
// host cannot say (no /proc).
std::string kernelPathOf(int fd);
// The name the open file fd has now, however it was renamed since it was opened: empty when the
// host cannot say (no /proc), or when that name no longer leads to the same file (removed).
std::string currentPathOf(int fd);
// Whether path leads now (through links) to the file of identity dev, ino; to the open file fd.
bool namesFile(const std::string& path, std::uint64_t dev, std::uint64_t ino);
bool namesOpenFile(const std::string& path, int fd);

// Makes `to` one more name of the file at `from` (a hard link) in place of what `to` held, only
// while `from` is the file of identity dev, ino: the link is made under a temporary of ours beside
// `to`, which is then renamed onto it, so `to` always names one whole file. False, with errno's
// value in `error`, where the host cannot (another file system, no hard links) or `from` is
// another file now; `to` is then as it was.
bool linkOver(const std::string& from, std::uint64_t dev, std::uint64_t ino, const std::string& to, int& error);

}  // namespace varko::hostfile
