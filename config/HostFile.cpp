// Whole-file reads with a size limit, whole-file replacement through a temporary of our own, and
// the clean-up of the temporaries a killed save leaves behind.
#include "config/HostFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <dirent.h>
#include <sys/file.h>
#endif

namespace varko::hostfile {

namespace {

// Our temporaries are "<file>.varko~<16 hex digits>.tmp": a marker no user puts in a name, and a
// random part that makes each save's name its own.
constexpr char kMarker[] = ".varko~";
constexpr char kSuffix[] = ".tmp";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kMarkerLen = sizeof kMarker - 1;
constexpr std::size_t kSuffixLen = sizeof kSuffix - 1;

std::string randomPart() {
    static std::atomic<std::uint64_t> serial{0};
    std::random_device rd;
    std::uint64_t v = (std::uint64_t(rd()) << 32) ^ std::uint64_t(rd());
    v ^= (serial.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
#ifdef _WIN32
    v ^= std::uint64_t(_getpid()) << 40;
#else
    v ^= std::uint64_t(::getpid()) << 40;
#endif
    std::string out(kRandomDigits, '0');
    for (std::size_t i = 0; i < kRandomDigits; ++i, v >>= 4) out[i] = "0123456789abcdef"[v & 15];
    return out;
}

// A write refused for want of room on the disk or of the user's quota.
bool diskFull(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

// The folder part (with its separator, or "." when there is none) and the file name of a path.
void splitPath(const std::string& path, std::string& folder, std::string& base) {
    std::size_t cut = path.size();
    while (cut > 0 && !isPathSeparator(path[cut - 1])) --cut;
    folder = cut == 0 ? std::string(".") : path.substr(0, cut);
    base = path.substr(cut);
}

#ifdef _WIN32

bool readOnly(const std::string& path) {
    struct _stat64 st {};
    return _stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && !(st.st_mode & _S_IWRITE);
}

// Something a rename would replace by a plain file although it is none: a device or the like.
// A folder is not one of them; the rename refuses it by itself.
bool special(const std::string& path) {
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) return false;
    const unsigned type = st.st_mode & _S_IFMT;
    return type != _S_IFREG && type != _S_IFDIR;
}

int createTemporary(const std::string& path, std::string& tmp, int& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        tmp = path + kMarker + randomPart() + kSuffix;
        const int fd = _open(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) return fd;
        error = errno;
        if (error != EEXIST) break;
    }
    return -1;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const unsigned chunk = unsigned(std::min<std::size_t>(size - done, std::size_t(1) << 20));
        const int n = _write(fd, p + done, chunk);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

#else

bool readOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The mode bits first: the superuser may write anything, yet a file its owner made
    // read-only stays so for the program too.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Something a rename would replace by a plain file although it is none: a device, a FIFO or a
// socket (/dev/null named as the settings file to throw them away). A folder is not one of them;
// the rename refuses it by itself.
bool special(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The temporary is created exclusively (never through a link) and locked for as long as it is
// ours; a clean-up that got to it first has removed it, and another name is made.
int createTemporary(const std::string& path, std::string& tmp, int& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        tmp = path + kMarker + randomPart() + kSuffix;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST) break;
            continue;
        }
        struct stat mine {}, named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            return fd;
        error = errno;
        ::close(fd);
    }
    return -1;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// The rename itself reaches the disk only with the folder's own entry.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a save replaces: path itself, or the file at the end of its chain of links, so that a
// linked settings file keeps its link and its target gets the new version. A relative link is
// read from the link's own folder; a chain that does not end is refused with ELOOP.
bool linkTarget(const std::string& path, std::string& target, int& error) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0 || std::size_t(n) >= buf.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string to(buf.data(), std::size_t(n));
        std::string folder, base;
        splitPath(target, folder, base);
        target = (!to.empty() && to.front() == '/') || folder == "." ? to : folder + to;
    }
    error = ELOOP;
    return false;
}

#endif

}  // namespace

std::error_code makeFolderOf(const std::string& path) {
    std::error_code folder;
    const auto sep = std::find_if(path.rbegin(), path.rend(), isPathSeparator);
    if (sep != path.rend()) {
        const std::string name(path.begin(), sep.base() - 1);
        if (!name.empty()) std::filesystem::create_directories(std::filesystem::u8path(name), folder);
    }
    return folder;
}

bool folderNotMade(const Replaced& r, const std::error_code& folder) {
    return r.result == Replace::NoTemporary && r.error == ENOENT && folder && folder != std::errc::file_exists;
}

std::string mendText(const std::string& path, const Replaced& r, const std::error_code& folder) {
    namespace fs = std::filesystem;
    const std::string why = std::error_code(r.error ? r.error : EIO, std::generic_category()).message();
    const bool full = diskFull(r.error);
    // The folder the temporary was to go in: where a link leads, the link's target's.
    const auto text = [](const fs::path& p) {
        const std::u8string u = p.u8string();
        return u.empty() ? std::string(".") : std::string(u.begin(), u.end());
    };
    const std::string dir = text(fs::u8path(r.temporary.empty() ? path : r.temporary).parent_path());
    switch (r.result) {
    case Replace::Ok: break;
    case Replace::ReadOnly: return path + " is read-only \xE2\x80\x94 make it writable";
    case Replace::NotRegular: return path + " is not a regular file \xE2\x80\x94 move it away";
    case Replace::NoTemporary:
        if (folderNotMade(r, folder)) {
            // The nearest folder that is there is the one to open for writing.
            std::error_code ec;
            fs::path up = fs::u8path(dir);
            while (up.has_relative_path() && !fs::is_directory(up, ec)) up = up.parent_path();
            return "the folder " + dir + " cannot be made (" + folder.message() + ") \xE2\x80\x94 make " + text(up) +
                   " writable";
        }
        return "cannot write in " + dir + " (" + why + ") \xE2\x80\x94 " +
               (full ? "free space on its disk" : "make that folder writable");
    case Replace::WriteFailed:
        return "writing " + path + " failed (" + why + ") \xE2\x80\x94 " +
               (full ? "free space on its disk" : "check its disk");
    case Replace::RenameFailed:
        return "cannot replace " + path + " (" + why + ") \xE2\x80\x94 make " + dir + " writable";
    case Replace::Withdrawn: return path + " was not replaced";
    }
    return {};
}

bool isOwnTemporary(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + kMarkerLen + kRandomDigits + kSuffixLen) return false;
    if (name.compare(0, base.size(), base) != 0 || name.compare(base.size(), kMarkerLen, kMarker) != 0) return false;
    const std::size_t digits = base.size() + kMarkerLen;
    for (std::size_t i = digits; i < digits + kRandomDigits; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return name.compare(digits + kRandomDigits, kSuffixLen, kSuffix) == 0;
}

#ifdef _WIN32

std::string kernelPathOf(int) { return {}; }

std::string currentPathOf(int) { return {}; }

bool linkOver(const std::string&, std::uint64_t, std::uint64_t, const std::string&, int& error) {
    error = ENOSYS;
    return false;
}

void removeStaleTemporaries(const std::string& path) {
    std::string folder, base;
    splitPath(path, folder, base);
    if (base.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        std::error_code tec;
        if (!isOwnTemporary(name, base) || !it->is_regular_file(tec)) continue;
        // A temporary still being written is open, and the system refuses to remove it.
        fs::remove(it->path(), tec);
    }
}

Replaced replaceWhole(const std::string& path, const void* data, std::size_t size, int mode, const ReplaceHow& how) {
    Replaced r;
    if (special(path)) {
        r.result = Replace::NotRegular;
        return r;
    }
    if (readOnly(path)) {
        r.result = Replace::ReadOnly;
        return r;
    }
    removeStaleTemporaries(path);
    const int fd = createTemporary(path, r.temporary, r.error);
    if (fd < 0) {
        r.result = Replace::NoTemporary;
        return r;
    }
    bool ok = writeAll(fd, data, size);
    ok = _commit(fd) == 0 && ok;
    if (!ok) r.error = errno;
    ok = _close(fd) == 0 && ok;
    if (ok && mode >= 0) _chmod(r.temporary.c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
    if (!ok) {
        std::remove(r.temporary.c_str());
        r.result = Replace::WriteFailed;
        return r;
    }
    if (how.stillWanted && !how.stillWanted()) {
        std::remove(r.temporary.c_str());
        r.result = Replace::Withdrawn;
        return r;
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::u8path(r.temporary), std::filesystem::u8path(path), ec);
    if (ec) {
        r.error = ec.value();
        std::remove(r.temporary.c_str());
        r.result = Replace::RenameFailed;
    }
    return r;
}

#else

std::string kernelPathOf(int fd) {
    char at[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), at, sizeof at);
    if (n <= 0 || std::size_t(n) >= sizeof at || at[0] != '/') return {};
    return std::string(at, std::size_t(n));
}

std::string currentPathOf(int fd) {
    const std::string path = kernelPathOf(fd);
    return !path.empty() && namesOpenFile(path, fd) ? path : std::string();
}

bool namesFile(const std::string& path, std::uint64_t dev, std::uint64_t ino) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && std::uint64_t(st.st_dev) == dev && std::uint64_t(st.st_ino) == ino;
}

bool namesOpenFile(const std::string& path, int fd) {
    struct stat held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && namesFile(path, std::uint64_t(held.st_dev), std::uint64_t(held.st_ino));
}

bool linkOver(const std::string& from, std::uint64_t dev, std::uint64_t ino, const std::string& to, int& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string tmp = to + kMarker + randomPart() + kSuffix;
        if (::link(from.c_str(), tmp.c_str()) != 0) {
            error = errno;
            if (error == EEXIST) continue;
            return false;
        }
        struct stat made {};
        const bool same = ::lstat(tmp.c_str(), &made) == 0 && std::uint64_t(made.st_dev) == dev &&
                          std::uint64_t(made.st_ino) == ino;
        if (!same || ::rename(tmp.c_str(), to.c_str()) != 0) {
            error = same ? errno : ESTALE;
            ::unlink(tmp.c_str());
            return false;
        }
        std::string folder, base;
        splitPath(to, folder, base);
        syncFolder(folder);
        return true;
    }
    return false;
}

void removeStaleTemporaries(const std::string& linkedPath) {
    std::string path;
    int error = 0;
    if (!linkTarget(linkedPath, path, error)) return;
    std::string folder, base;
    splitPath(path, folder, base);
    if (base.empty()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isOwnTemporary(name, base)) continue;
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Only a regular file of this user whose writer is gone (its lock free); removed only
        // while the name still leads to the file that was checked.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::getuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dfd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

Replaced replaceWhole(const std::string& linkedPath, const void* data, std::size_t size, int mode,
                      const ReplaceHow& how) {
    Replaced r;
    std::string path;
    if (!linkTarget(linkedPath, path, r.error)) {
        r.temporary = linkedPath;
        r.result = Replace::NoTemporary;
        return r;
    }
    if (special(path)) {
        r.result = Replace::NotRegular;
        return r;
    }
    if (readOnly(path)) {
        r.result = Replace::ReadOnly;
        return r;
    }
    std::string folder, base;
    splitPath(path, folder, base);
    removeStaleTemporaries(path);
    if (mode < 0) {
        struct stat old {};
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = int(old.st_mode & 0777);
    }
    const int fd = createTemporary(path, r.temporary, r.error);
    if (fd < 0) {
        r.result = Replace::NoTemporary;
        return r;
    }
    // The data must be on the disk before the rename makes it the file.
    struct stat made {};
    const bool ok = (mode < 0 || ::fchmod(fd, mode_t(mode)) == 0) && writeAll(fd, data, size) && ::fsync(fd) == 0 &&
                    ::fstat(fd, &made) == 0;
    if (!ok) {
        r.error = errno;
        ::unlink(r.temporary.c_str());
        ::close(fd);
        r.result = Replace::WriteFailed;
        return r;
    }
    if (how.stillWanted && !how.stillWanted()) {
        ::unlink(r.temporary.c_str());
        ::close(fd);
        r.result = Replace::Withdrawn;
        return r;
    }
    // The lock is held until the new file has its name, so no clean-up takes it for stale, and
    // past it when the caller keeps the file.
    if (::rename(r.temporary.c_str(), path.c_str()) != 0) {
        r.error = errno;
        ::unlink(r.temporary.c_str());
        ::close(fd);
        r.result = Replace::RenameFailed;
        return r;
    }
    if (how.keepLocked) r.fd = fd;
    else ::close(fd);
    syncFolder(folder);
    r.dev = std::uint64_t(made.st_dev);
    r.ino = std::uint64_t(made.st_ino);
    return r;
}

#endif

WholeFile readWhole(const std::string& path, long long maxSize, std::vector<unsigned char>& into) {
    WholeFile r;
    Open opened;
    std::FILE* f = openRegular(path, opened);
    if (opened == Open::NotRegular) {
        r.result = Read::NotRegular;
        return r;
    }
    if (!f) return r;
#ifdef _WIN32
    struct _stat64 st {};
    if (::_fstat64(::_fileno(f), &st) == 0) r.size = (long long)st.st_size;
#else
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0) r.size = (long long)st.st_size;
#endif
    r.mode = unsigned(st.st_mode);
    r.dev = std::uint64_t(st.st_dev);
    r.ino = std::uint64_t(st.st_ino);
    if (r.size <= 0 || r.size > maxSize) {
        std::fclose(f);
        r.result = Read::BadSize;
        return r;
    }
    std::vector<unsigned char> bytes(std::size_t(r.size), 0);
    r.got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (r.got != bytes.size()) {
        r.result = Read::Short;
        return r;
    }
    into.swap(bytes);
    r.result = Read::Ok;
    return r;
}

}  // namespace varko::hostfile
