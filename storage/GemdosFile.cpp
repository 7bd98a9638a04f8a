// The host-folder drive's calls on files and folders: handles, reads and writes, seeks, dates,
// and the calls that change the folder tree or report on it.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "base/MemoryPort.h"
#include "config/HostFile.h"
#include "storage/GemdosHd.h"

namespace {
constexpr u32 kFileNotFound = u32(-33), kPathNotFound = u32(-34), kNoHandles = u32(-35), kAccessDenied = u32(-36),
              kBadHandle = u32(-37), kNotSameDrive = u32(-48), kRangeError = u32(-64);

bool deniedErrno(int e) { return e == EPERM || e == EACCES || e == EEXIST || e == EROFS || e == ENOTEMPTY; }

u32 fileError(int e) {
    if (deniedErrno(e)) return kAccessDenied;
    if (e == ENOENT) return kFileNotFound;
    if (e == ENOTDIR) return kPathNotFound;
    return u32(-1);
}

u32 folderError(int e) {
    if (deniedErrno(e)) return kAccessDenied;
    if (e == ENOENT || e == ENOTDIR) return kPathNotFound;
    return u32(-1);
}

// A name no GEMDOS makes on its own disks: a wildcard, a colon past the drive, a control byte.
bool unfitForNewName(const std::string& name) {
    const std::size_t from = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    for (std::size_t i = from; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '*' || c == '?' || c == ':') return true;
    }
    return false;
}

// A file the desktop shows read-only: TOS refuses to delete, replace or write it. The permission
// bits decide, not whether this process could write it anyway (as root it always can).
bool readOnlyFile(int dir, const std::string& leaf) {
    struct stat st;
    return fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
           (!(st.st_mode & S_IWUSR) || faccessat(dir, leaf.c_str(), W_OK, 0) != 0);
}

// An open that failed in a folder the walk reached: the folder is there, so only the file is not.
u32 openError(int e) {
    if (e == EACCES || e == EROFS || e == EPERM || e == EISDIR) return kAccessDenied;
    if (e == ENOTDIR) return kPathNotFound;
    return kFileNotFound;
}

// chmod of the entry itself, never of a file a link put in its place.
bool changeMode(int dir, const std::string& leaf, mode_t mode) {
    if (fchmodat(dir, leaf.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOTSUP) return false;
    // A C library that cannot change an entry without following it: through a descriptor.
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fchmod(fd, mode) == 0;
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

// The private name a file is held under for the instant of a rename without RENAME_NOREPLACE, in
// the folder of its new name. The ST cannot make such a name (the drive refuses it), and it carries
// what the next listing needs to settle what a kill left: this process, a serial, the file's link
// count, size and modification time (so that only the very file held is acted on, never an entry
// of the user's that happens to look alike), the name it had when that is in the same folder, and
// its new name. The names are written with the length of the old one, so that none is ever cut.
constexpr char kHeldPrefix[] = ".varko-rename-";

struct Held {
    unsigned long long pid = 0, serial = 0, links = 0, size = 0, seconds = 0, nanoseconds = 0;
    std::string old, to;
};

// The held names this process has made and not yet settled: its own pid in a name it did not
// make is no name of its own.
std::set<std::string>& heldHere() {
    static std::set<std::string> names;
    return names;
}

// The held name of a file with status st, or empty when the names leave no room: the old one is
// left out first (the file then goes forward to its new name).
std::string heldName(const struct stat& st, const std::string& old, const std::string& to) {
    static unsigned long long serial = 0;
    if (st.st_mtim.tv_sec < 0 || st.st_size < 0) return {};
    const std::string tag = kHeldPrefix + std::to_string(getpid()) + "-" + std::to_string(++serial) + "-" +
                            std::to_string(static_cast<unsigned long long>(st.st_nlink)) + "-" +
                            std::to_string(static_cast<unsigned long long>(st.st_size)) + "-" +
                            std::to_string(static_cast<unsigned long long>(st.st_mtim.tv_sec)) + "-" +
                            std::to_string(static_cast<unsigned long long>(st.st_mtim.tv_nsec)) + "-";
    for (const std::string& kept : {old, std::string()}) {
        const std::string name = tag + std::to_string(kept.size()) + "-" + kept + to;
        if (name.size() <= NAME_MAX) return name;
    }
    return {};
}

// One decimal number, exactly as heldName writes it: no sign, no leading zero, no overflow of max.
bool heldNumber(const char*& p, unsigned long long max, unsigned long long& out) {
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    for (out = 0; *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = unsigned(*p - '0');
        if (out > (max - digit) / 10) return false;
        out = out * 10 + digit;
    }
    return true;
}

// One decimal field and its '-'.
bool heldField(const char*& p, unsigned long long max, unsigned long long& out) {
    return heldNumber(p, max, out) && *p++ == '-';
}

bool plainLeaf(const std::string& leaf) {
    return leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos;
}

// The fields of a held name, when it is one as heldName writes them.
bool parseHeld(const std::string& name, Held& h) {
    constexpr std::size_t prefix = sizeof kHeldPrefix - 1;
    if (name.compare(0, prefix, kHeldPrefix) != 0) return false;
    const char* p = name.c_str() + prefix;
    unsigned long long oldSize = 0;
    constexpr unsigned long long kMax = LLONG_MAX;
    if (!heldField(p, INT_MAX, h.pid) || h.pid == 0 || !heldField(p, kMax, h.serial) || h.serial == 0 ||
        !heldField(p, kMax, h.links) || h.links == 0 || !heldField(p, kMax, h.size) || !heldField(p, kMax, h.seconds) ||
        !heldField(p, 999999999, h.nanoseconds) || !heldField(p, NAME_MAX, oldSize))
        return false;
    const std::size_t rest = name.size() - std::size_t(p - name.c_str());
    if (oldSize >= rest) return false;
    h.old.assign(p, oldSize);
    h.to.assign(p + oldSize);
    return (h.old.empty() || plainLeaf(h.old)) && plainLeaf(h.to) && h.to.compare(0, prefix, kHeldPrefix) != 0 &&
           h.old.compare(0, prefix, kHeldPrefix) != 0;
}

// The fields of a held name in the forms earlier versions of the drive wrote, which held the file
// in the folder of the name it had: this process and a serial, then, in the second form, the
// file's link count; then the name it had, when there was room for it. Those names carry neither
// the file's size nor its time, so nothing tells the file held from one a host program put there
// since. A name of both forms is read in the second.
bool parseEarlierHeld(const std::string& name, unsigned long long& pid, std::string& old) {
    constexpr std::size_t prefix = sizeof kHeldPrefix - 1;
    if (name.compare(0, prefix, kHeldPrefix) != 0) return false;
    const char* p = name.c_str() + prefix;
    unsigned long long serial = 0, links = 0;
    if (!heldField(p, INT_MAX, pid) || pid == 0 || !heldNumber(p, LLONG_MAX, serial) || serial == 0) return false;
    if (*p != '\0' && *p++ != '-') return false;
    const char* after = p;
    if (heldNumber(after, LLONG_MAX, links) && links > 0 && (*after == '\0' || *after == '-'))
        p = *after ? after + 1 : after;
    old = p;
    return old.empty() || (plainLeaf(old) && old.compare(0, prefix, kHeldPrefix) != 0);
}

// True when the process that made a held name is another one, now gone, so that the name is what
// its kill left.
bool makerGone(unsigned long long pid) {
    return pid_t(pid) != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The held entry is the file the name describes: a regular file of this user with the size and
// time it had, and the links it had, or one more (its new name's).
bool heldAsDescribed(const struct stat& st, const Held& h) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && static_cast<unsigned long long>(st.st_size) == h.size &&
           static_cast<unsigned long long>(st.st_mtim.tv_sec) == h.seconds &&
           static_cast<unsigned long long>(st.st_mtim.tv_nsec) == h.nanoseconds &&
           (st.st_nlink == h.links || st.st_nlink == h.links + 1);
}

// Whether two entries of a folder hold the same file. Where the file system's link counts and
// inode numbers cannot be trusted (sshfs reports one link for every file, and numbers per name),
// the bytes decide: two names that hold the same bytes lose none of them when one goes.
bool sameContents(int dir, const std::string& a, const struct stat& sa, const std::string& b, const struct stat& sb) {
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    if (!S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    const int fa = openat(dir, a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int fb = openat(dir, b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    char ba[16384], bb[sizeof ba];
    for (off_t at = 0; same && at < sa.st_size;) {
        const ssize_t na = pread(fa, ba, sizeof ba, at), nb = pread(fb, bb, sizeof bb, at);
        same = na > 0 && na == nb && std::memcmp(ba, bb, std::size_t(na)) == 0;
        at += same ? na : 0;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

// True when the entry exists (errno EEXIST) or cannot be looked up; false with errno ENOENT.
bool nameTaken(int dir, const std::string& leaf) {
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
    return errno != ENOENT;
}

// True for the errors of a file system that makes no hard links (or no more of this file).
bool noHardLinks(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EMLINK; }

// Gives the entry held as `held` the name `to`, never in place of an entry there: a hard link,
// which refuses an existing name, then the held name dropped. Without hard links, a rename after
// the check for the name: one a host program makes in the instant between them would be
// replaced, and POSIX has no call that closes that without RENAME_NOREPLACE.
bool placeNoReplace(int heldDir, const std::string& held, int toDir, const std::string& to) {
    if (linkat(heldDir, held.c_str(), toDir, to.c_str(), 0) == 0) {
        unlinkat(heldDir, held.c_str(), 0);
        heldHere().erase(held);
        return true;
    }
    if (!noHardLinks(errno) || nameTaken(toDir, to) || renameat(heldDir, held.c_str(), toDir, to.c_str()) != 0)
        return false;
    heldHere().erase(held);
    return true;
}

bool sameFolder(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// rename that never replaces an entry, even one made after the check for it. Where the file
// system cannot rename so (FUSE, NFS, 9p and shared folders of virtual machines answer EINVAL),
// a file first moves to a private name in the folder of its new name: whatever the old name holds
// at that instant is what moves, so a host program saving over the old name meanwhile loses
// nothing. A hard link then gives it the new name, which holds the file itself from its first
// instant, and the private name goes: no empty entry ever stands under either name, and a kill
// leaves the file under its old name, its new one, or the private name, which the next listing of
// the folder settles.
bool renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    struct stat st;
    if (fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || nameTaken(toDir, to)) return false;
    if (S_ISDIR(st.st_mode)) {
        // rename moves a folder over neither a file nor a folder that holds anything: the only
        // entry it could take the place of is an empty folder made in the instant after the
        // check, with nothing in it to lose.
        if (renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return true;
        // A folder was to move into itself, or the old name turned into a file meanwhile.
        if (errno == ENOTDIR || errno == EISDIR || errno == EINVAL) errno = EACCES;
        return false;
    }
    const std::string held = heldName(st, sameFolder(fromDir, toDir) ? from : std::string(), to);
    // A new name too long to be carried: one rename after the check, as without hard links.
    if (held.empty()) return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
    if (renameat(fromDir, from.c_str(), toDir, held.c_str()) != 0) return false;
    heldHere().insert(held);
    if (placeNoReplace(toDir, held, toDir, to)) return true;
    int e = errno;
    if (e == ENOTDIR || e == EISDIR || e == EINVAL) e = EACCES;
    // The new name was taken meanwhile: the file goes back to its old name, or, should a host
    // program have made that one again too, stays under the private name, which a listing of the
    // folder settles once a name is free.
    placeNoReplace(toDir, held, fromDir, from);
    errno = e;
    return false;
}

// True when the folder holds nothing but "." and "..".
bool folderEmpty(int dir, const std::string& leaf) {
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    closedir(d);
    return empty;
}

bool entryExists(int dir, const std::string& leaf, struct stat* out = nullptr) {
    struct stat st;
    return fstatat(dir, leaf.c_str(), out ? out : &st, AT_SYMLINK_NOFOLLOW) == 0;
}
}  // namespace

// What a kill in the middle of a rename left under a private name, when the name is one the drive
// makes, of a process that no longer runs (or of this one, which made it), and the entry is the
// file it describes: a file its new name holds too loses the private name; any other goes back
// to the name it had (in the same folder), else on to its new name, each only while that is free;
// else it stays where it is. True when the folder changed.
bool GemdosHd::settleRenameLeftover(int dir, const std::string& name) {
    Held h;
    if (!parseHeld(name, h)) return false;
    if (pid_t(h.pid) == getpid() ? !heldHere().count(name) : !makerGone(h.pid)) return false;
    struct stat st, at;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !heldAsDescribed(st, h)) return false;
    if (fstatat(dir, h.to.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
        if (sameContents(dir, name, st, h.to, at)) {
            if (unlinkat(dir, name.c_str(), 0) != 0) return false;
            heldHere().erase(name);
            return true;
        }
        return !h.old.empty() && placeNoReplace(dir, name, dir, h.old);
    }
    if (errno != ENOENT) return false;
    return (!h.old.empty() && placeNoReplace(dir, name, dir, h.old)) || placeNoReplace(dir, name, dir, h.to);
}

// What a kill left under a private name that the listing cannot settle and leaves where it is, as
// the user's: a file of the current form that a host program changed since (its size, time or
// links no longer those its name records), or a file under a name of an earlier form. `tell`
// says which file it is and the name it belongs to on the console, once a file in a run.
bool GemdosHd::keptLeftover(int dir, const std::string& name, bool tell) {
    if (name.compare(0, sizeof kHeldPrefix - 1, kHeldPrefix) != 0) return false;
    Held h;
    const bool current = parseHeld(name, h);
    unsigned long long pid = h.pid;
    if (!current && !parseEarlierHeld(name, pid, h.old)) return false;
    struct stat st;
    if (!makerGone(pid) || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || (current && heldAsDescribed(st, h)))
        return false;
    if (!tell) return true;
    const std::string folder = varko::hostfile::kernelPathOf(dir);
    const std::string where = (folder.empty() ? std::string() : folder + "/") + name;
    static std::set<std::string> told;
    if (!told.insert(where + '\0' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino)).second) return true;
    if (current)
        std::fprintf(stderr,
                     "[gemdos] left alone: '%s' holds the file renamed to '%s' when the program stopped; it was "
                     "changed since — rename it yourself\n",
                     where.c_str(), h.to.c_str());
    else if (!h.old.empty())
        std::fprintf(stderr,
                     "[gemdos] left alone: '%s' holds the file '%s' an older version was renaming when the program "
                     "stopped — rename it yourself\n",
                     where.c_str(), h.old.c_str());
    else
        std::fprintf(stderr,
                     "[gemdos] left alone: '%s' holds a file an older version was renaming when the program stopped "
                     "— rename it yourself\n",
                     where.c_str());
    return true;
}

bool GemdosHd::holdsKeptLeftover(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool kept = false;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] == '.' && keptLeftover(dirfd(d), e->d_name, false)) {
            kept = true;
            break;
        }
    closedir(d);
    return kept;
}

bool GemdosHd::privateName(const std::string& component) {
    return component.size() >= sizeof kHeldPrefix - 1 &&
           strncasecmp(component.c_str(), kHeldPrefix, sizeof kHeldPrefix - 1) == 0;
}

void GemdosHd::dosDateTime(long long mtime, u16& time, u16& date) {
    const std::time_t t = std::time_t(mtime);
    std::tm tm;
    if (!localtime_r(&t, &tm)) {
        time = 0, date = 33;
        return;
    }
    time = u16(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    const int year = tm.tm_year + 1900 < 1980 ? 0 : tm.tm_year + 1900 - 1980;
    date = u16(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

u8 GemdosHd::hostAttribute(const HostAt& at, bool dir, mode_t mode) {
    const bool writable = (mode & S_IWUSR) && faccessat(at.dir, at.leaf.c_str(), W_OK, 0) == 0;
    return u8((dir ? 0x10 : 0x00) | (writable ? 0x00 : 0x01));
}

// Fcreate and Fopen.

// Opens a host file for a handle, never through a link and never waiting: a FIFO, a device or a
// socket in the folder is refused as a missing file would be, since reading or writing one could
// stop the machine, and a folder as the host refuses to write one. The stream is unbuffered, so
// each Fwrite reaches the file at once and reports what the host took. 0 or the GEMDOS error.
u32 GemdosHd::openHost(const HostAt& at, int flags, const char* mode, std::FILE*& f) {
    const int fd = openat(at.dir, at.leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return openError(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? kAccessDenied : kFileNotFound;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        return openError(e);
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return 0;
}

std::FILE* GemdosHd::openProgram(int drive, const std::string& name) {
    Resolved r;
    std::FILE* f = nullptr;
    if (resolve(drive, name, true, r) != 0 || !r.bound || openHost(r.at, O_RDONLY, "rb", f) != 0) return nullptr;
    return f;
}

GemdosHd::Verdict GemdosHd::gemCreate(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    const u16 attr = readWord(p + 4);
    if ((attr & ~0x21) == 0x08) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    if (unfitForNewName(name)) {
        setDreg(0, kPathNotFound);
        return Verdict::Handled;
    }
    const int slot = findFreeFileHandle();
    if (slot < 0) {
        setDreg(0, kNoHandles);
        return Verdict::Handled;
    }
    // Never through a link the walk did not follow: a new file is created exclusively, an old one
    // truncated in place. An old one is only the file the name answers to, and never one the
    // desktop shows read-only.
    Resolved r;
    if (!resolveOrAnswer(drive, name, true, r, kPathNotFound)) return Verdict::Handled;
    const HostAt& at = r.at;
    const bool exists = entryExists(at.dir, at.leaf);
    if (exists && (!r.bound || readOnlyFile(at.dir, at.leaf))) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    std::FILE* f = nullptr;
    if (const u32 err = openHost(at, O_RDWR | (exists ? O_TRUNC : O_CREAT | O_EXCL), "wb+", f)) {
        setDreg(0, err);
        return Verdict::Handled;
    }
    if (!exists) noteCreated(r, r.dos);
    const bool readOnly = (attr & 0x01) != 0;
    if (readOnly) fchmod(fileno(f), S_IRUSR | S_IRGRP | S_IROTH);
    return handOut(slot, f, r.path, "wb+", readOnly);
}

GemdosHd::Verdict GemdosHd::gemOpen(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    const u16 mode = readWord(p + 4) & 3;
    const int slot = findFreeFileHandle();
    if (slot < 0) {
        setDreg(0, kNoHandles);
        return Verdict::Handled;
    }
    Resolved r;
    if (!resolveOrAnswer(drive, name, true, r, kFileNotFound)) return Verdict::Handled;
    const HostAt& at = r.at;
    // A name the folder has no entry for is missing, whatever the host holds by that spelling.
    if (!r.bound) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    const bool readOnlyHost = readOnlyFile(at.dir, at.leaf);
    if (readOnlyHost && mode != 0) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    const char* text = readOnlyHost ? "rb" : "rb+";
    std::FILE* f = nullptr;
    if (const u32 err = openHost(at, readOnlyHost ? O_RDONLY : O_RDWR, text, f)) {
        setDreg(0, err);
        return Verdict::Handled;
    }
    return handOut(slot, f, r.path, text, mode == 0 || readOnlyHost);
}

// Gives an opened host file its slot and the program its handle number.
GemdosHd::Verdict GemdosHd::handOut(int slot, std::FILE* f, const std::string& host, const char* mode,
                                    bool readOnly) {
    FileHandle& h = fileHandles_[slot];
    h.readOnly = readOnly;
    std::strcpy(h.mode, mode);
    h.owner = runningProcess();
    h.inUse = true;
    h.hostPath = host;
    h.file = f;
    setDreg(0, u32(64 + slot));
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemClose(u32 p) {
    const int slot = getValidFileHandle(readWord(p));
    if (slot < 0) return Verdict::PassOn;
    const int e = closeFileHandle(slot);
    for (ForcedHandle& f : forcedHandles_)
        if (f.handle == slot) f = ForcedHandle{};
    setDreg(0, e == 0 ? 0 : fileError(e));
    return Verdict::Handled;
}

// Fread, Fwrite and Fseek.

GemdosHd::Verdict GemdosHd::gemRead(u32 p) {
    const int slot = getValidFileHandle(readWord(p));
    if (slot < 0) return Verdict::PassOn;
    const i32 count = i32(readLong(p + 2));
    const u32 buf = readLong(p + 6);
    std::FILE* f = fileHandles_[slot].file;
    // A handle restored from a snapshot whose file has gone since.
    if (!f) {
        setDreg(0, kBadHandle);
        return Verdict::Handled;
    }
    if (memory_.tosVersion() < 0x0400 && count < 0) {
        setDreg(0, u32(-1));
        return Verdict::Handled;
    }
    const long pos = std::ftell(f);
    long end = -1;
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0 || (end = std::ftell(f)) < 0 || std::fseek(f, pos, SEEK_SET) != 0) {
        setDreg(0, u32(-6));
        return Verdict::Handled;
    }
    if (count <= 0 || end <= pos) {
        setDreg(0, 0);
        return Verdict::Handled;
    }
    const u32 n = u32(std::min<long>(count, end - pos));
    u8* dst = memory_.hostRamPtr(buf & 0xFFFFFF, n);
    if (!dst) {
        setDreg(0, kRangeError);
        return Verdict::Handled;
    }
    const std::size_t got = std::fread(dst, 1, n, f);
    flushCache();
    if (std::ferror(f)) {
        setDreg(0, fileError(errno));
        std::clearerr(f);
    } else {
        setDreg(0, u32(got));
    }
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemWrite(u32 p) {
    const int slot = getValidFileHandle(readWord(p));
    if (slot < 0) return Verdict::PassOn;
    const i32 count = i32(readLong(p + 2));
    const u32 buf = readLong(p + 6) & 0xFFFFFF;
    FileHandle& h = fileHandles_[slot];
    if (!h.file) {
        setDreg(0, kBadHandle);
        return Verdict::Handled;
    }
    // A handle opened for reading only refuses writes, as GEMDOS does on its own drives.
    if (h.readOnly && h.mode[0] == 'r') {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    if (count < 0 || !checkArea(buf, std::max<u32>(u32(count), 1), true)) {
        setDreg(0, kRangeError);
        return Verdict::Handled;
    }
    std::fseek(h.file, 0, SEEK_CUR);
    std::size_t put = 0;
    if (count > 0) {
        if (const u8* src = memory_.hostRamPtr(buf, u32(count))) {
            put = std::fwrite(src, 1, std::size_t(count), h.file);
        } else {
            std::vector<u8> bytes(static_cast<std::size_t>(count));
            for (u32 i = 0; i < u32(count); ++i) bytes[i] = readByte(buf + i);
            put = std::fwrite(bytes.data(), 1, bytes.size(), h.file);
        }
    }
    // A host that took only part of the bytes (a full disk) leaves the count it took; one that
    // took none gives the error.
    bool failed = std::ferror(h.file) != 0;
    int e = errno;
    if (!failed && std::fflush(h.file) != 0) failed = true, e = errno;
    std::clearerr(h.file);
    setDreg(0, failed && put == 0 && count > 0 ? fileError(e) : u32(put));
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemLSeek(u32 p) {
    const i32 offset = i32(readLong(p));
    const int slot = getValidFileHandle(readWord(p + 4));
    if (slot < 0) return Verdict::PassOn;
    const i16 mode = i16(readWord(p + 6));
    std::FILE* f = fileHandles_[slot].file;
    if (!f) {
        setDreg(0, kBadHandle);
        return Verdict::Handled;
    }
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) {
        setDreg(0, u32(-6));
        return Verdict::Handled;
    }
    const long end = std::ftell(f);
    long target;
    switch (mode) {
    case 0: target = offset; break;
    case 1: target = pos + offset; break;
    case 2: target = end + offset; break;
    default: target = -1; break;
    }
    if (target < 0 || target > end) {
        std::fseek(f, pos, SEEK_SET);
        setDreg(0, kRangeError);
        return Verdict::Handled;
    }
    std::fseek(f, target, SEEK_SET);
    setDreg(0, u32(std::ftell(f)));
    return Verdict::Handled;
}

// Fforce and Fdatime.

GemdosHd::Verdict GemdosHd::gemForce(u32 p) {
    const u16 a = readWord(p), b = readWord(p + 2);
    const u16 small = std::min(a, b), large = std::max(a, b);
    const int slot = getValidFileHandle(large);
    if (slot < 0 || small > 4) return Verdict::PassOn;
    forcedHandles_[small] = ForcedHandle{slot, runningProcess()};
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemGSDToF(u32 p) {
    const u32 pair = readLong(p);
    const int slot = getValidFileHandle(readWord(p + 4));
    if (slot < 0) return Verdict::PassOn;
    const u16 flag = readWord(p + 6);
    FileHandle& h = fileHandles_[slot];
    if (!h.file) {
        setDreg(0, kBadHandle);
        return Verdict::Handled;
    }
    struct stat st;
    if (flag != 1) {
        if (fstat(fileno(h.file), &st) != 0) {
            setDreg(0, u32(-1));
            return Verdict::Handled;
        }
        u16 time, date;
        dosDateTime(st.st_mtime, time, date);
        if (!inRam(pair, 4)) {
            setDreg(0, kRangeError);
            return Verdict::Handled;
        }
        flushCache();
        writeWord(pair, time);
        writeWord(pair + 2, date);
        setDreg(0, 0);
        return Verdict::Handled;
    }
    const u16 time = readWord(pair), date = readWord(pair + 2);
    std::tm tm{};
    tm.tm_sec = (time & 31) * 2;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_hour = time >> 11;
    tm.tm_mday = date & 31;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_year = 80 + (date >> 9);
    tm.tm_isdst = -1;
    std::fflush(h.file);
    const std::time_t stamp = std::mktime(&tm);
    if (fstat(fileno(h.file), &st) != 0) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    const timespec times[2] = {st.st_atim, {stamp, 0}};
    setDreg(0, futimens(fileno(h.file), times) == 0 ? 0 : kAccessDenied);
    return Verdict::Handled;
}

// Dcreate, Ddelete, Fdelete, Fattrib, Frename and Dfree.

GemdosHd::Verdict GemdosHd::gemMkDir(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    if (unfitForNewName(name)) {
        setDreg(0, kPathNotFound);
        return Verdict::Handled;
    }
    Resolved r;
    if (!resolveOrAnswer(drive, name, false, r, kPathNotFound)) return Verdict::Handled;
    if (r.at.folderItself() || mkdirat(r.at.dir, r.at.leaf.c_str(), 0777) != 0) {
        setDreg(0, r.at.folderItself() ? kAccessDenied : folderError(errno));
        return Verdict::Handled;
    }
    noteCreated(r, r.dos);
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemRmDir(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    Resolved r;
    if (!resolveOrAnswer(drive, name, false, r, kPathNotFound)) return Verdict::Handled;
    if (!r.bound) {
        setDreg(0, kPathNotFound);
        return Verdict::Handled;
    }
    const HostAt& at = r.at;
    // A drive's root is never removed; it is the user's folder.
    if (at.folderItself()) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    struct stat st;
    const bool known = entryExists(at.dir, at.leaf, &st);
    if (known && S_ISLNK(st.st_mode)) {
        // A link to a folder goes as the folder it shows would: when that is empty. The folder
        // it leads to stays.
        Resolved shown;
        struct stat target;
        if (resolve(drive, name, true, shown) != 0 || !entryExists(shown.at.dir, shown.at.leaf, &target) ||
            !S_ISDIR(target.st_mode)) {
            setDreg(0, kPathNotFound);
            return Verdict::Handled;
        }
        if (!folderEmpty(shown.at.dir, shown.at.leaf)) {
            setDreg(0, kAccessDenied);
            return Verdict::Handled;
        }
        if (unlinkat(at.dir, at.leaf.c_str(), 0) != 0) {
            setDreg(0, folderError(errno));
            return Verdict::Handled;
        }
        noteRemoved(r);
        setDreg(0, 0);
        return Verdict::Handled;
    }
    if (unlinkat(at.dir, at.leaf.c_str(), AT_REMOVEDIR) != 0) {
        setDreg(0, folderError(errno));
        return Verdict::Handled;
    }
    // Its names go with it: a folder made later may be given the same inode.
    if (known) nameTables_.erase({st.st_dev, st.st_ino});
    noteRemoved(r);
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemFDelete(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    Resolved r, shown;
    if (!resolveOrAnswer(drive, name, false, r, kFileNotFound)) return Verdict::Handled;
    if (!r.bound) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    const HostAt& at = r.at;
    // The link itself goes, not the file it leads to; but a link to a file the desktop shows
    // read-only is refused as that file would be.
    struct stat st;
    const bool link = entryExists(at.dir, at.leaf, &st) && S_ISLNK(st.st_mode);
    if (at.folderItself() || (link ? resolve(drive, name, true, shown) == 0 && readOnlyFile(shown.at.dir, shown.at.leaf)
                                   : readOnlyFile(at.dir, at.leaf))) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    if (unlinkat(at.dir, at.leaf.c_str(), 0) != 0) {
        setDreg(0, fileError(errno));
        return Verdict::Handled;
    }
    noteRemoved(r);
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemFattrib(u32 p) {
    std::string name;
    const int drive = nameDrive(readLong(p), name, false);
    if (drive < 0) return Verdict::PassOn;
    const u16 flag = readWord(p + 4), attr = readWord(p + 6);
    struct stat st;
    Resolved r;
    const HostAt& at = r.at;
    if ((attr & ~0x21) == 0x08 || resolve(drive, name, true, r) != 0 || !r.bound ||
        !entryExists(at.dir, at.leaf, &st)) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    const bool dir = S_ISDIR(st.st_mode);
    if (flag == 0) {
        setDreg(0, hostAttribute(at, dir, st.st_mode));
        return Verdict::Handled;
    }
    if ((attr & 0x10) && !dir) {
        setDreg(0, kPathNotFound);
        return Verdict::Handled;
    }
    if (!(attr & 0x10) && dir) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    const mode_t mode = (attr & 0x01) ? (st.st_mode & 0555) : ((st.st_mode & 0777) | S_IWUSR);
    if (!changeMode(at.dir, at.leaf, mode)) {
        const int e = errno;
        if (e == ENOENT) setDreg(0, (attr & 0x10) ? kPathNotFound : kFileNotFound);
        else if (e == ENOTDIR) setDreg(0, kPathNotFound);
        else setDreg(0, deniedErrno(e) ? kAccessDenied : u32(-1));
        return Verdict::Handled;
    }
    setDreg(0, attr);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemRename(u32 p) {
    std::string oldName, newName;
    if (!getString(readLong(p + 2), oldName) || !getString(readLong(p + 6), newName) || oldName.empty() ||
        newName.empty() || !mounted_)
        return Verdict::PassOn;
    const int oldDrive = fileName2HardDriveID(oldName);
    const bool device = newName.size() == 4 && newName[3] == ':' && newName[1] != ':';
    if (oldDrive < 0 || device) return Verdict::PassOn;
    // GEMDOS renames within one drive; it moves nothing from one disk to another.
    if (findDriveNumber(newName) != oldDrive) {
        setDreg(0, kNotSameDrive);
        return Verdict::Handled;
    }
    if (unfitForNewName(newName)) {
        setDreg(0, kPathNotFound);
        return Verdict::Handled;
    }
    // Both entries as they are, links included: a link is renamed, not the file it leads to.
    Resolved to, from;
    if (!resolveOrAnswer(oldDrive, newName, false, to, kPathNotFound)) return Verdict::Handled;
    if (!resolveOrAnswer(oldDrive, oldName, false, from, kFileNotFound)) return Verdict::Handled;
    if (!from.bound) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    // An existing target is never replaced, nor is an entry that answers to another name, nor
    // is a drive's root moved; a file the desktop shows read-only keeps its name, as on TOS's own
    // disks.
    if (to.at.folderItself() || from.at.folderItself() || readOnlyFile(from.at.dir, from.at.leaf) ||
        (entryExists(to.at.dir, to.at.leaf) && (to.bound || entryExists(from.at.dir, from.at.leaf)))) {
        setDreg(0, kAccessDenied);
        return Verdict::Handled;
    }
    if (!renameNoReplace(from.at.dir, from.at.leaf, to.at.dir, to.at.leaf)) {
        setDreg(0, fileError(errno));
        return Verdict::Handled;
    }
    noteRemoved(from);
    noteCreated(to, to.dos);
    noteRenamed(from.path, to.path);
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemDFree(u32 p) {
    const u32 rec = readLong(p);
    const i16 word = i16(readWord(p + 4));
    const int drive = word == 0 ? int(currentDrive_) : word - 1;
    if (!isDriveEmulated(drive)) return Verdict::PassOn;
    if (!inRam(rec, 16)) {
        setDreg(0, kRangeError);
        return Verdict::Handled;
    }
    u64 freeKb = 16384, totalKb = 32768;
    struct statvfs vfs;
    if (statvfs(drives_[drive - 2].hostRoot.c_str(), &vfs) == 0) {
        freeKb = u64(vfs.f_bavail) * vfs.f_frsize / 1024;
        totalKb = u64(vfs.f_blocks) * vfs.f_frsize / 1024;
    }
    const u64 cap = memory_.tosVersion() >= 0x0400 ? 1048576 : memory_.tosVersion() >= 0x0106 ? 524288 : 262144;
    const u64 total = std::min(totalKb, cap), free = std::min(freeKb, total);
    flushCache();
    writeLong(rec, u32(free));
    writeLong(rec + 4, u32(total == 0 ? cap : total));
    writeLong(rec + 8, 512);
    writeLong(rec + 12, 2);
    setDreg(0, 0);
    return Verdict::Handled;
}
