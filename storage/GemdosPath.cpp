// GEMDOS names to host entries: 8.3 names matched against long host names, each drive's current
// folder, and the one walk by folder descriptors that resolves every name and keeps it inside the
// drive's folder.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/StateArchive.h"
#include "config/HostFile.h"
#include "storage/GemdosHd.h"

namespace {
bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool isDeviceName(const std::string& s) { return s.size() == 4 && s[3] == ':' && s[1] != ':'; }

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool byteLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// The host name as an 8.3 GEMDOS name: extra dots become '+', characters GEMDOS names cannot
// hold become '+', letters are upper-cased and bytes above $7F kept.
std::string shortName(const std::string& host) {
    std::string n = host;
    const std::size_t dot = n.rfind('.');
    if (dot == std::string::npos) {
        if (n.size() > 8) n.resize(8);
    } else {
        if (n.size() - dot - 1 > 3) n.resize(dot + 4);
        if (dot != 0) {
            for (std::size_t i = 0; i < dot; ++i)
                if (n[i] == '.') n[i] = '+';
            if (dot > 8) n = n.substr(0, 8) + n.substr(dot);
        }
    }
    for (char& c : n) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("*/:?\\", c)) c = '+';
        else if (u < 0x80) c = char(std::toupper(u));
    }
    return n;
}

}  // namespace

bool GemdosHd::insideRoot(const std::string& phys, const std::string& root) {
    return phys == root || (phys.size() > root.size() && phys.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || phys[root.size()] == '/'));
}

std::string GemdosHd::physicalCanon(const std::string& path, bool* danglingLink) {
    if (danglingLink) *danglingLink = false;
    std::string p = path, tail;
    for (;;) {
        if (char* c = realpath(p.c_str(), nullptr)) {
            std::string out = c;
            std::free(c);
            if (out.size() > 1 && out.back() == '/') out.pop_back();
            return out + tail;
        }
        // A link whose target is missing would let a create land wherever it points.
        struct stat st;
        if (danglingLink && lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) *danglingLink = true;
        const std::size_t slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0) return path;
        tail = "/" + p.substr(slash + 1) + tail;
        p.resize(slash);
    }
}

bool GemdosHd::fsfirst_match(const std::string& p, const std::string& n, bool strict) {
    if (n.empty() || n[0] == '.') return false;
    const std::size_t lastDot = n.rfind('.');
    if (p == "*" && lastDot != std::string::npos) return false;
    std::size_t pi = 0, ni = 0;
    while (pi < p.size() && ni < n.size()) {
        const char c = p[pi];
        const unsigned char ch = static_cast<unsigned char>(n[ni]);
        if (c == '*') {
            ni = lastDot != std::string::npos && lastDot >= ni ? lastDot : n.size();
            ++pi;
        } else if (c == '?') {
            if (strict) {
                const bool odd = ch < 32 || ch > 126 || std::string("*/:?\\").find(char(ch)) != std::string::npos ||
                                 (ch == '.' && ni != lastDot && n.size() >= 3);
                if (!odd) return false;
            }
            ++pi, ++ni;
        } else {
            if (std::toupper(static_cast<unsigned char>(c)) != std::toupper(ch)) return false;
            ++pi, ++ni;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The whole name must be used up: "README" does not match readme.txt.
    if (ni < n.size()) return false;
    if (pi == p.size()) return true;
    if (p[pi] != '.' || pi + 1 == p.size()) return false;
    for (std::size_t i = pi + 1; i < p.size(); ++i)
        if (p[i] != '*') return false;
    return true;
}

namespace {
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// NAME~N.EXT for the 8.3 name base: the tag replaces the end of the stem.
std::string tilde(const std::string& base, unsigned n) {
    const std::size_t dot = base.find('.');
    const std::string stem = base.substr(0, dot), ext = dot == std::string::npos ? "" : base.substr(dot);
    const std::string tag = "~" + std::to_string(n);
    return stem.substr(0, 8 - tag.size()) + tag + ext;
}

}  // namespace

bool GemdosHd::readFolder(int fd, std::vector<std::string>& out) {
    out.clear();
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    // What a kill left of a rename is settled first, and the folder listed again as it is then.
    bool settled = false;
    for (int pass = 0; pass == 0 || (pass == 1 && settled); ++pass) {
        if (pass) rewinddir(d);
        out.clear();
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
            else if (!pass && settleRenameLeftover(dirfd(d), e->d_name)) settled = true;
            else if (!pass) keptLeftover(dirfd(d), e->d_name, true);
        }
    }
    closedir(d);
    return true;
}

int GemdosHd::listingOf(int folder) { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void GemdosHd::bindName(NameTable& t, const std::string& host, const std::string& wanted) {
    std::string& dos = t.byHost[host];
    // A name freed by a delete or a host change may still be in a program's hands: only the host
    // name it answered to gets it back (an editor's save that replaces the file).
    auto freeFor = [&t, &host](const std::string& name) {
        if (t.byDos.count(name)) return false;
        const auto r = t.retired.find(name);
        return r == t.retired.end() || r->second == host;
    };
    auto take = [&](const std::string& name) {
        t.byDos.emplace(name, host);
        const auto r = t.retired.find(name);
        if (r != t.retired.end()) {
            const auto of = t.retiredOf.find(r->second);
            if (of != t.retiredOf.end() && of->second == name) t.retiredOf.erase(of);
            t.retired.erase(r);
        }
        dos = name;
    };
    if (!wanted.empty() && !t.byDos.count(wanted)) return take(wanted);
    const auto before = t.retiredOf.find(host);
    if (before != t.retiredOf.end() && freeFor(before->second)) return take(std::string(before->second));
    const std::string base = shortName(host);
    if (freeFor(base)) return take(base);
    // Numbers once given are not given again while the drive is mounted: a program may still
    // hold the name of a file that is gone, and must not reach another file through it.
    unsigned& n = t.nextTilde.try_emplace(base, 1).first->second;
    dos.clear();
    for (; n <= 999999; ++n) {
        const std::string name = tilde(base, n);
        if (freeFor(name)) {
            ++n;
            return take(name);
        }
    }
}

void GemdosHd::unbindName(NameTable& t, const std::string& host) {
    const auto it = t.byHost.find(host);
    if (it == t.byHost.end()) return;
    if (!it->second.empty()) {
        t.byDos.erase(it->second);
        t.retired[it->second] = host;
        t.retiredOf[host] = it->second;
    }
    t.byHost.erase(it);
}

// Two host names that shorten alike must not share a GEMDOS name, or one file would be out of
// reach and writes meant for it would land in the other. The entry whose host name already is its
// 8.3 name keeps it, else the first in byte order; the others become NAME~N.EXT with the lowest
// N that no entry of the folder answers to, numbered in byte order. The names depend only on the
// folder's contents, not on the order the host lists them.
void GemdosHd::nameFresh(NameTable& t, std::vector<std::string> hosts) {
    t.byHost.clear(), t.byDos.clear(), t.nextTilde.clear(), t.retired.clear(), t.retiredOf.clear();
    std::sort(hosts.begin(), hosts.end(), byteLess);
    std::vector<std::string> base(hosts.size());
    std::unordered_map<std::string, std::size_t> holder;
    auto asIs = [&](std::size_t i) { return base[i] == upperAscii(hosts[i]); };
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        base[i] = shortName(hosts[i]);
        const auto [at, fresh] = holder.emplace(base[i], i);
        if (!fresh && asIs(i) && !asIs(at->second)) at->second = i;
    }
    for (const auto& [name, i] : holder) {
        t.byDos.emplace(name, hosts[i]);
        t.byHost.emplace(hosts[i], name);
    }
    for (std::size_t i = 0; i < hosts.size(); ++i)
        if (holder.at(base[i]) != i) bindName(t, hosts[i], {});
}

namespace {
// A file system stamps changes with a clock of its own granularity (up to two seconds on some),
// so a change made within that time of the last one may leave the folder's times as they were.
constexpr long long kStampTickNs = 2'000'000'000;

long long nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }
long long lastChange(const struct stat& st) { return std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)); }
long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}
}  // namespace

GemdosHd::NameTable* GemdosHd::dosNames(int folder, const std::string& path, Want want) {
    struct stat st;
    if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const FolderId id{st.st_dev, st.st_ino};
    auto it = nameTables_.find(id);
    const bool known = it != nameTables_.end();
    if (known && want != Want::Relist && sameTime(it->second.mtime, st.st_mtim) &&
        sameTime(it->second.ctime, st.st_ctim) && it->second.size == st.st_size) {
        NameTable& t = it->second;
        const bool still = nowNs() - kStampTickNs > lastChange(st);
        if (t.settled || want == Want::Name || (want == Want::Miss && !still)) return &t;
    }
    const long long listedAt = nowNs();
    std::vector<std::string> hosts;
    if (!readFolder(listingOf(folder), hosts)) {
        if (known) nameTables_.erase(it);
        return nullptr;
    }
    if (!known) it = nameTables_.emplace(id, NameTable{}).first;
    NameTable& t = it->second;
    if (!known) t.path = path;
    t.mtime = st.st_mtim, t.ctime = st.st_ctim, t.size = st.st_size;
    t.settled = listedAt - kStampTickNs > lastChange(st);
    if (!known) {
        nameFresh(t, std::move(hosts));
        return &t;
    }
    // The host changed the folder: entries that are gone give up their names, the others keep
    // theirs, and new ones take names no entry holds, those already in 8.3 form first.
    std::sort(hosts.begin(), hosts.end());
    for (auto e = t.byHost.begin(); e != t.byHost.end();) {
        const auto next = std::next(e);
        if (!std::binary_search(hosts.begin(), hosts.end(), e->first)) unbindName(t, e->first);
        e = next;
    }
    std::vector<const std::string*> fresh;
    for (const std::string& h : hosts)
        if (!t.byHost.count(h)) fresh.push_back(&h);
    std::stable_partition(fresh.begin(), fresh.end(),
                          [](const std::string* h) { return shortName(*h) == upperAscii(*h); });
    for (const std::string* h : fresh) bindName(t, *h, {});
    return &t;
}

// The table of the folder the drive has just changed through the descriptor it held, its times
// taken as the drive's own change; null when the folder has not been listed.
GemdosHd::NameTable* GemdosHd::changedTable(int folder) {
    struct stat st;
    if (fstat(folder, &st) != 0) return nullptr;
    const auto it = nameTables_.find({st.st_dev, st.st_ino});
    if (it == nameTables_.end()) return nullptr;
    NameTable& t = it->second;
    t.mtime = st.st_mtim, t.ctime = st.st_ctim, t.size = st.st_size, t.settled = false;
    return &t;
}

void GemdosHd::noteCreated(const Resolved& r, const std::string& dos) {
    const std::string& leaf = r.at.leaf;
    if (leaf.empty() || leaf[0] == '.') return;
    NameTable* t = changedTable(r.at.dir);
    if (t && !t->byHost.count(leaf)) bindName(*t, leaf, dos);
}

void GemdosHd::noteRenamed(const std::string& from, const std::string& to) {
    auto follow = [&from, &to](std::string& p) {
        if (p.compare(0, from.size(), from) == 0 && (p.size() == from.size() || p[from.size()] == '/'))
            p = to + p.substr(from.size());
    };
    for (auto& [id, t] : nameTables_) follow(t.path);
    for (InternalDta& s : dtas_) follow(s.dirPath);
    for (EmuDrive& d : drives_) follow(d.curPath);
}

void GemdosHd::noteRemoved(const Resolved& r) {
    if (r.at.folderItself()) return;
    if (NameTable* t = changedTable(r.at.dir)) unbindName(*t, r.at.leaf);
}

namespace {
// A GEMDOS name cut to the 8.3 form it is looked up by.
std::string cutTo83(const std::string& component) {
    std::string n = component;
    const std::size_t k = n.find('.');
    if (k == std::string::npos) {
        if (n.size() > 8) n.resize(8);
    } else {
        if (n.size() > k + 4) n.resize(k + 4);
        if (k > 8) n = n.substr(0, 8) + n.substr(k);
    }
    return n;
}
}  // namespace

bool GemdosHd::lookUp(int folder, const std::string& path, const std::string& component, bool isDir,
                      std::string& host, std::string& dos) {
    const std::string n = cutTo83(component);
    dos.clear();
    host = component;
    // Dot files have no 8.3 name in listings: the name as written, or as cut to 8.3, reaches one
    // by its spelling, in any case, the exact spelling first. The entry found is then walked as
    // any other (a link followed only inside the drive); with none, the name is a new one that
    // no entry of the folder has in any case.
    if (n[0] == '.') {
        DIR* d = fdopendir(listingOf(folder));
        if (!d) return false;
        // Best match so far: 0 the name as written, 1 it in another case, 2 the cut name, 3 that
        // in another case.
        int best = 4;
        while (const dirent* e = readdir(d)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            const int rank = component == name                          ? 0
                             : strcasecmp(component.c_str(), name) == 0 ? 1
                             : n == name                                ? 2
                             : strcasecmp(n.c_str(), name) == 0         ? 3
                                                                        : 4;
            if (rank < best) best = rank, host = name;
        }
        closedir(d);
        return best < 4;
    }
    const std::string want = upperAscii(n);
    dos = want;
    const NameTable* table = dosNames(folder, path);
    bool missListed = false, relisted = false;
    while (table) {
        auto find = [table, &host](const std::string& name) {
            const auto at = table->byDos.find(name);
            if (at == table->byDos.end() || at->second.empty()) return false;
            host = at->second;
            return true;
        };
        if (find(want)) return true;
        if (isDir && want.size() == 9 && want[8] == '.' && find(want.substr(0, 8))) return true;
        // The name not in the table: a host entry by that very name that the table lacks means
        // the host changed the folder without its times showing it, so it is listed again.
        // One the table names otherwise keeps its name, and the guest's name must reach a new
        // entry of its own: the first spelling no host entry has.
        struct stat st;
        if (fstatat(folder, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (missListed) break;
            missListed = true;
            table = dosNames(folder, path, Want::Miss);
            continue;
        }
        if (!relisted && !table->byHost.count(component)) {
            relisted = true;
            table = dosNames(folder, path, Want::Relist);
            continue;
        }
        for (const std::string& spelling : {upperAscii(component), lowerAscii(component)})
            if (fstatat(folder, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                host = spelling;
                return false;
            }
        break;
    }
    host = component;
    return false;
}

GemdosHd::HostAt::~HostAt() {
    if (dir >= 0) close(dir);
}

namespace {
#ifdef O_PATH
constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderStep = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// More links than this on one walk is a loop.
constexpr int kMaxLinks = 40;

}  // namespace

struct GemdosHd::Step {
    std::string name;
    bool dos = false;      // a GEMDOS name, looked up in its folder's table; else a host name
    bool current = false;  // no name: the walk has reached the drive's current folder here
};

namespace {
// Puts the host components of path in front of the queue, in order.
template <class Step> void pushComponents(std::deque<Step>& queue, const std::string& path) {
    std::vector<Step> parts;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        if (slash > i) parts.push_back({path.substr(i, slash - i), false});
        i = slash + 1;
    }
    queue.insert(queue.begin(), parts.begin(), parts.end());
}
}  // namespace

// Each folder on the way is opened without following a link, and a link that stays inside the
// drive is followed by hand; a GEMDOS name is looked up in the table of the folder held open. So
// the entry a call acts on is the one the walk checked, even while another process swaps a folder
// for a link.
int GemdosHd::walk(const std::string& root, std::deque<Step>& queue, bool followLeaf, Resolved& r,
                   const FolderId* current) {
    // The folders walked so far, the drive's own first, and their host names; ".." steps back
    // along them.
    std::vector<int> folders;
    std::vector<std::string> names;
    auto closeAll = [&folders, &names](std::size_t keep) {
        while (folders.size() > keep) {
            close(folders.back());
            folders.pop_back();
        }
        names.resize(std::min(names.size(), keep ? keep - 1 : 0));
    };
    auto pathHere = [&root, &names] {
        std::string p = root;
        for (const std::string& n : names) p += "/" + n;
        return p;
    };
    const int rootFd = open(root.c_str(), kFolderStep & ~O_NOFOLLOW);
    if (rootFd < 0) return errno;
    folders.push_back(rootFd);
    r.bound = true, r.wildcard = false, r.dos.clear();
    std::string leaf = ".";
    int links = 0, err = 0;
    while (!queue.empty() && !err) {
        const Step c = std::move(queue.front());
        queue.pop_front();
        if (c.current) {
            // Still the folder Dsetpath chose, even if the host has just put another in its place.
            struct stat st;
            if (!current || fstat(folders.back(), &st) != 0 || FolderId{st.st_dev, st.st_ino} != *current) err = ENOENT;
            continue;
        }
        if (c.name == ".") continue;
        if (c.name == "..") {
            // GEMDOS stays at the root; a link may not climb out of it.
            if (folders.size() > 1) closeAll(folders.size() - 1);
            else if (!c.dos) err = EXDEV;
            continue;
        }
        const int here = folders.back();
        const bool last = queue.empty();
        std::string host = c.name;
        if (c.dos) {
            if (last && hasWildcard(c.name)) {
                r.wildcard = true, r.bound = false, leaf = c.name;
                break;
            }
            const bool found = lookUp(here, pathHere(), c.name, !last, host, r.dos);
            if (!found && !last) {
                err = ENOENT;
                break;
            }
            if (!found) {
                r.bound = false, leaf = host;
                break;
            }
        }
        int openErr = ELOOP;
        if (last) {
            // The entry itself: what it is decides the call's answer, unless it is a link to follow.
            struct stat st;
            if (!followLeaf || fstatat(here, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                leaf = host;
                break;
            }
            // What the link leads to is named in its own folder's table.
            r.dos.clear();
        } else if (const int fd = openat(here, host.c_str(), kFolderStep); fd >= 0) {
            folders.push_back(fd);
            names.push_back(host);
            continue;
        } else {
            openErr = errno;
        }
        char target[PATH_MAX];
        const ssize_t n = readlinkat(here, host.c_str(), target, sizeof target);
        if (n < 0) {
            err = openErr;
            break;
        }
        if (std::size_t(n) == sizeof target || n == 0) {
            err = ENAMETOOLONG;
            break;
        }
        if (++links > kMaxLinks) {
            err = ELOOP;
            break;
        }
        std::string to(target, std::size_t(n));
        if (to[0] == '/') {
            // A link by absolute path goes on from the drive's folder when it names a place in it.
            if (!insideRoot(to, root)) {
                char* real = realpath(to.c_str(), nullptr);
                const std::string resolved = real ? real : "";
                std::free(real);
                if (!insideRoot(resolved, root)) {
                    err = EXDEV;
                    break;
                }
                to = resolved;
            }
            to.erase(0, root.size());
            closeAll(1);
        }
        pushComponents(queue, to);
    }
    if (err) {
        closeAll(0);
        return err;
    }
    struct stat st;
    if (fstat(folders.back(), &st) == 0) r.folder = {st.st_dev, st.st_ino};
    r.path = leaf == "." ? pathHere() : pathHere() + "/" + leaf;
    r.at.leaf = leaf;
    if (r.at.dir >= 0) close(r.at.dir);
    r.at.dir = folders.back();
    folders.pop_back();
    closeAll(0);
    return 0;
}

int GemdosHd::reachHost(const std::string& host, bool followLeaf, HostAt& at) {
    const std::string* root = nullptr;
    for (const EmuDrive& d : drives_)
        if (d.enabled && insideRoot(host, d.hostRoot) && (!root || d.hostRoot.size() > root->size()))
            root = &d.hostRoot;
    if (!root) return EXDEV;
    std::deque<Step> queue;
    pushComponents(queue, host.substr(root->size()));
    Resolved r;
    if (const int e = walk(*root, queue, followLeaf, r)) return e;
    std::swap(at.dir, r.at.dir);
    at.leaf = std::move(r.at.leaf);
    return 0;
}

int GemdosHd::resolve(int drive, const std::string& gemdosPath, bool followLeaf, Resolved& r) {
    // A name ends at its first NUL byte, as it does in the ST's memory.
    std::string p = gemdosPath.substr(0, gemdosPath.find('\0'));
    for (char& c : p)
        if (c == '/') c = '\\';
    EmuDrive& d = drives_[drive - 2];
    std::deque<Step> queue;
    std::size_t i = 0;
    bool relative = false;
    if (p.size() >= 2 && p[1] == ':') {
        i = 2;
    } else if (p.empty() || p[0] != '\\') {
        // From the current folder where it is now; a lost one is a missing folder.
        if (!findCurrent(d)) return ENOENT;
        pushComponents(queue, d.curPath.substr(std::min(d.hostRoot.size(), d.curPath.size())));
        queue.push_back({std::string(), false, true});
        relative = true;
    }
    while (i < p.size()) {
        const std::size_t sep = std::min(p.find('\\', i), p.size());
        if (sep > i) queue.push_back({p.substr(i, sep - i), true});
        // The names the drive holds a file under while it renames it are its own.
        if (sep > i && privateName(queue.back().name)) {
            std::fprintf(stderr, "[gemdos] REFUSED: '%s' names an entry the drive keeps for itself\n",
                         gemdosPath.c_str());
            return EACCES;
        }
        i = sep + 1;
    }
    int e = walk(d.hostRoot, queue, followLeaf, r, relative ? &d.curId : nullptr);
    // A link is itself the entry a delete or rename acts on, but one that leads out of the drive
    // stays out of reach as what it shows would.
    struct stat st;
    if (e == 0 && !followLeaf && !r.wildcard && !r.at.folderItself() &&
        fstatat(r.at.dir, r.at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        HostAt shown;
        if (reachHost(r.path, true, shown) == EXDEV) e = EXDEV;
    }
    // Refused rather than redirected: a create or delete must never act on some other file.
    if (e == EXDEV) std::fprintf(stderr, "[gemdos] REFUSED: '%s' leads out of the drive\n", gemdosPath.c_str());
    return e;
}

bool GemdosHd::resolveOrAnswer(int drive, const std::string& gemdosPath, bool followLeaf, Resolved& r, u32 refused) {
    const int e = resolve(drive, gemdosPath, followLeaf, r);
    if (e == 0) return true;
    u32 answer = u32(-1);
    if (e == EXDEV) answer = refused;
    else if (e == EACCES || e == EPERM) answer = u32(-36);
    else if (e == ENOENT || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG) answer = u32(-34);
    setDreg(0, answer);
    return false;
}

bool GemdosHd::resolvedPath(int drive, const std::string& gemdosPath, std::string& host) {
    Resolved r;
    host.clear();
    if (!isDriveEmulated(drive) || resolve(drive, gemdosPath, true, r) != 0) return false;
    host = r.path;
    return true;
}

int GemdosHd::openFolder(const std::string& folder, const struct stat& st) {
    HostAt at;
    if (reachHost(folder, true, at) != 0) return -1;
    const int fd = openat(at.dir, at.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        close(fd);
        return -1;
    }
    return fd;
}

void GemdosHd::initCurPaths() {
    for (EmuDrive& d : drives_) {
        dropCurrent(d);
        if (!d.enabled) continue;
        d.curPath = d.hostRoot.back() == '/' ? d.hostRoot : d.hostRoot + "/";
        HostAt at;
        if (reachHost(d.hostRoot, true, at) == 0) holdCurrent(d, at.dir, at.leaf, d.curPath);
    }
}

bool GemdosHd::holdCurrent(EmuDrive& d, int dir, const std::string& leaf, const std::string& path) {
    const int fd = openat(dir, leaf.c_str(), kFolderStep);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0) close(fd);
        return false;
    }
    dropCurrent(d);
    d.curFolder = fd;
    d.curId = {st.st_dev, st.st_ino};
    d.curPath = !path.empty() && path.back() == '/' ? path : path + "/";
    return true;
}

void GemdosHd::dropCurrent(EmuDrive& d) {
    if (d.curFolder >= 0) close(d.curFolder);
    d.curFolder = -1;
    d.curId = {};
    d.lost = EmuDrive::Lost::Gone;
}

bool GemdosHd::findCurrent(EmuDrive& d) {
    if (d.curFolder < 0) return false;
    auto reaches = [this, &d](const std::string& folder) {
        HostAt at;
        struct stat st;
        return insideRoot(folder, d.hostRoot) && reachHost(folder, true, at) == 0 &&
               fstatat(at.dir, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
               FolderId{st.st_dev, st.st_ino} == d.curId;
    };
    std::string path = d.curPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (reaches(path)) return true;
    // Renamed or moved by the host: the kernel knows where the folder held open is now.
    const std::string there = varko::hostfile::kernelPathOf(d.curFolder);
    if (!there.empty() && reaches(there)) {
        d.curPath = there + "/";
        return true;
    }
    // Removed, moved out of the drive, or where the host cannot say (no /proc): lost until the ST
    // chooses a folder again, so that no relative name lands in another folder.
    std::fprintf(stderr,
                 "[gemdos] %c: the current folder %s has left the drive; names relative to it are not found\n",
                 'A' + d.driveNumber, path.c_str());
    dropCurrent(d);
    return false;
}

std::string GemdosHd::lostCurrentFolders(EmuDrive::Lost why) const {
    std::string letters;
    for (const EmuDrive& d : drives_)
        if (d.enabled && d.curFolder < 0 && d.lost == why) letters += std::string(letters.empty() ? "" : " ") + char('A' + d.driveNumber) + ":";
    return letters;
}

// Drive lookups.

int GemdosHd::findDriveNumber(const std::string& path) const {
    if (path.size() >= 2 && path[1] == ':') {
        const int c = std::toupper(static_cast<unsigned char>(path[0]));
        if (c >= 'A' && c <= 'Z') return c - 'A';
    }
    if (isDeviceName(path)) return 0;
    return currentDrive_;
}

bool GemdosHd::isDriveEmulated(int drive) const { return drive >= 2 && drive <= 25 && drives_[drive - 2].enabled; }

int GemdosHd::fileName2HardDriveID(const std::string& path) const {
    if (!mounted_ || isDeviceName(path)) return -1;
    int drive = currentDrive_;
    if (path.size() >= 2 && path[1] == ':') {
        const int c = std::toupper(static_cast<unsigned char>(path[0]));
        if (c >= 'A' && c <= 'Z') drive = c - 'A';
    }
    return isDriveEmulated(drive) ? drive : -1;
}

int GemdosHd::nameDrive(u32 nameAddr, std::string& name, bool emptyIsCurrent) {
    if (!getString(nameAddr, name)) return -1;
    if (name.empty() && !emptyIsCurrent) return -1;
    if (!mounted_ || isDeviceName(name)) return -1;
    int drive = currentDrive_;
    if (name.size() >= 2 && name[1] == ':') {
        const int c = std::toupper(static_cast<unsigned char>(name[0]));
        if (c >= 'A' && c <= 'Z') drive = c - 'A';
    }
    return isDriveEmulated(drive) ? drive : -1;
}

// Dsetpath and Dgetpath.

GemdosHd::Verdict GemdosHd::gemChDir(u32 p) {
    std::string path;
    if (!getString(readLong(p), path)) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    if (!mounted_) return Verdict::PassOn;
    int drive = currentDrive_;
    if (path.size() < 2) {
        if (!isDriveEmulated(drive)) return Verdict::PassOn;
        if (path.empty()) {
            setDreg(0, 0);
            return Verdict::Handled;
        }
    } else if (path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
        if (!isDriveEmulated(drive)) return Verdict::PassOn;
    } else if (isDeviceName(path) || !isDriveEmulated(drive)) {
        return Verdict::PassOn;
    }

    // Only a folder: the current folder is never a file (nor a search pattern's folder).
    Resolved r;
    struct stat st;
    if (resolve(drive, path, true, r) != 0 ||
        (!r.wildcard && (!r.bound || fstatat(r.at.dir, r.at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !S_ISDIR(st.st_mode)))) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    std::string host = r.path;
    if (r.wildcard) host.resize(host.rfind('/'));
    if (!holdCurrent(drives_[drive - 2], r.at.dir, r.wildcard ? "." : r.at.leaf, host)) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    setDreg(0, 0);
    return Verdict::Handled;
}

namespace {
// Dgetpath's answer for a current folder the host has removed or moved out of the drive: a name
// no folder can have (':' past the drive letter), so that neither Dsetpath of it nor a name built
// on it reaches any folder; the root's "" would take the program's saves to the root.
constexpr char kLostFolder[] = "\\LOST:";
}  // namespace

// The current folder by the names the listings give each folder on the way now, so that Dsetpath
// of the answer reaches the same folder; checked by walking it. Where the path it was reached by
// runs through a link (the host replaced a folder on the way by a link inside the drive), the
// folder's own place, as the kernel has it, is named instead.
GemdosHd::Verdict GemdosHd::gemGetDir(u32 p) {
    const u32 buf = readLong(p);
    const u16 drv = readWord(p + 4);
    const int slot = drv == 0 ? int(currentDrive_) - 2 : int(drv) - 3;
    if (slot < 0 || slot > 23 || !drives_[slot].enabled) return Verdict::PassOn;
    EmuDrive& d = drives_[slot];
    // The GEMDOS path of the host folder `folder` of the drive, if each folder on the way is one
    // (no link) with an 8.3 name, and it leads back to the current folder.
    auto nameOf = [this, &d](const std::string& folder, std::string& answer) {
        answer.clear();
        if (!insideRoot(folder, d.hostRoot)) return false;
        const std::string rel = folder.substr(std::min(d.hostRoot.size(), folder.size()));
        std::string at = d.hostRoot;
        int fd = open(d.hostRoot.c_str(), kFolderStep & ~O_NOFOLLOW);
        bool named = true;
        for (std::size_t i = 0; i < rel.size() && named;) {
            const std::size_t slash = std::min(rel.find('/', i), rel.size());
            const std::string host = rel.substr(i, slash - i);
            i = slash + 1;
            if (host.empty()) continue;
            // A dot folder has no 8.3 name; its own spelling reaches it.
            std::string dos = host[0] == '.' ? host : std::string();
            if (const NameTable* t = fd >= 0 && dos.empty() ? dosNames(fd, at) : nullptr) {
                const auto it = t->byHost.find(host);
                if (it != t->byHost.end()) dos = it->second;
            }
            named = !dos.empty() && fd >= 0;
            answer += "\\" + dos;
            const int next = fd >= 0 ? openat(fd, host.c_str(), kFolderStep) : -1;
            if (fd >= 0) close(fd);
            fd = next;
            at += "/" + host;
        }
        if (fd >= 0) close(fd);
        Resolved back;
        struct stat st;
        return named && resolve(d.driveNumber, answer.empty() ? "\\" : answer, true, back) == 0 && back.bound &&
               fstatat(back.at.dir, back.at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               FolderId{st.st_dev, st.st_ino} == d.curId;
    };
    std::string answer;
    bool named = findCurrent(d);
    if (named && !nameOf(d.curPath, answer)) {
        const std::string now = varko::hostfile::kernelPathOf(d.curFolder);
        named = !now.empty() && nameOf(now, answer);
    }
    if (!named) answer = kLostFolder;
    if (!inRam(buf, u32(answer.size() + 1))) {
        setDreg(0, u32(-64));
        return Verdict::Handled;
    }
    flushCache();
    for (std::size_t i = 0; i < answer.size(); ++i) writeByte(buf + u32(i), u8(answer[i]));
    writeByte(buf + u32(answer.size()), 0);
    setDreg(0, 0);
    return Verdict::Handled;
}
