// GEMDOS paths to host paths: 8.3 names matched against long host names, each drive's current
// folder, and the sandbox that keeps every path inside the drive's folder.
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
#include "config/HostPath.h"
#include "storage/GemdosHd.h"

namespace {
void cleanFileName(std::string& s) { s = varko::hostpath::stripTrailingSep(s, varko::hostpath::kHostStyle); }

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

bool insideRoot(const std::string& phys, const std::string& root) {
    return phys == root || (phys.size() > root.size() && phys.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || phys[root.size()] == '/'));
}
}  // namespace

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

std::string GemdosHd::matchHostDirEntry(const std::string& folder, const std::string& name, bool wildcard,
                                        bool strictQuestion) {
    DIR* d = opendir(folder.c_str());
    if (!d) return {};
    std::string hit;
    while (dirent* e = readdir(d)) {
        const bool match = wildcard ? fsfirst_match(name, e->d_name, strictQuestion)
                                    : strcasecmp(name.c_str(), e->d_name) == 0;
        if (match) {
            hit = e->d_name;
            break;
        }
    }
    closedir(d);
    return hit;
}

namespace {
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The entries of the folder open as fd (taken over), dot files aside; false when it cannot be
// listed.
bool readFolder(int fd, std::vector<std::string>& out) {
    out.clear();
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    closedir(d);
    return true;
}

// NAME~N.EXT for the 8.3 name base: the tag replaces the end of the stem.
std::string tilde(const std::string& base, unsigned n) {
    const std::size_t dot = base.find('.');
    const std::string stem = base.substr(0, dot), ext = dot == std::string::npos ? "" : base.substr(dot);
    const std::string tag = "~" + std::to_string(n);
    return stem.substr(0, 8 - tag.size()) + tag + ext;
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}
}  // namespace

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

GemdosHd::NameTable* GemdosHd::dosNames(const std::string& folder, Want want) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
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
    if (!readFolder(openFolder(path, st), hosts)) {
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

// The table of the folder the drive has just changed, its times taken as the drive's own change;
// null when the folder has not been listed.
GemdosHd::NameTable* GemdosHd::changedTable(const std::string& folder) {
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0) return nullptr;
    const auto it = nameTables_.find({st.st_dev, st.st_ino});
    if (it == nameTables_.end()) return nullptr;
    NameTable& t = it->second;
    t.mtime = st.st_mtim, t.ctime = st.st_ctim, t.size = st.st_size, t.settled = false;
    return &t;
}

void GemdosHd::noteCreated(const std::string& hostPath, const std::string& dos) {
    const std::string leaf = leafOf(hostPath);
    if (leaf.empty() || leaf[0] == '.') return;
    NameTable* t = changedTable(folderOf(hostPath));
    if (t && !t->byHost.count(leaf)) bindName(*t, leaf, dos);
}

void GemdosHd::noteRenamed(const std::string& from, const std::string& to) {
    auto follow = [&from, &to](std::string& p) {
        if (p.compare(0, from.size(), from) == 0 && (p.size() == from.size() || p[from.size()] == '/'))
            p = to + p.substr(from.size());
    };
    for (auto& [id, t] : nameTables_) follow(t.path);
    for (InternalDta& s : dtas_) follow(s.dirPath);
    for (FileHandle& h : fileHandles_) follow(h.hostPath);
    for (EmuDrive& d : drives_) follow(d.curPath);
}

void GemdosHd::noteRemoved(const std::string& hostPath) {
    const std::string leaf = leafOf(hostPath);
    if (leaf.empty()) return;
    if (NameTable* t = changedTable(folderOf(hostPath))) unbindName(*t, leaf);
}

bool GemdosHd::addPathComponent(std::string& host, const std::string& component, bool isDir) {
    host += '/';
    std::string n = component;
    const std::size_t k = n.find('.');
    if (k == std::string::npos) {
        if (n.size() > 8) n.resize(8);
    } else {
        if (n.size() > k + 4) n.resize(k + 4);
        if (k > 8) n = n.substr(0, 8) + n.substr(k);
    }
    leafDos_.clear();
    auto found = [&host](const std::string& hit) {
        if (hit.empty()) return false;
        host += hit;
        return true;
    };
    // Dot files have no 8.3 name in listings; only their exact name reaches them.
    if (n[0] == '.') {
        if (found(matchHostDirEntry(host, n, false, false))) return true;
        host += component;
        return false;
    }
    const std::string want = upperAscii(n);
    leafDos_ = want;
    const NameTable* table = dosNames(host);
    bool missListed = false, relisted = false;
    while (table) {
        auto lookUp = [table, &found](const std::string& name) {
            const auto at = table->byDos.find(name);
            return at != table->byDos.end() && found(at->second);
        };
        if (lookUp(want)) return true;
        if (isDir && want.size() == 9 && want[8] == '.' && lookUp(want.substr(0, 8))) return true;
        // The name not in the table: a host entry by that very name that the table lacks means
        // the host changed the folder without its times showing it, so it is listed again.
        // One the table names otherwise keeps its name, and the guest's name must reach a new
        // entry of its own: the first spelling no host entry has.
        struct stat st;
        if (lstat((host + component).c_str(), &st) != 0) {
            if (missListed) break;
            missListed = true;
            table = dosNames(host, Want::Miss);
            continue;
        }
        if (!relisted && !table->byHost.count(component)) {
            relisted = true;
            table = dosNames(host, Want::Relist);
            continue;
        }
        for (const std::string& spelling : {upperAscii(component), lowerAscii(component)})
            if (lstat((host + spelling).c_str(), &st) != 0) {
                host += spelling;
                return false;
            }
        break;
    }
    host += component;
    return false;
}

void GemdosHd::addRemainingPath(const std::string& rest, std::string& host) {
    for (char c : rest) host += c == '\\' ? '/' : c;
}

bool GemdosHd::clampToSandbox(int drive, const std::string& gemdosPath, std::string& host) {
    const std::string root = physicalCanon(drives_[drive - 2].hostRoot);
    const std::string abs = varko::hostpath::makeAbsolute(host), leaf = leafOf(abs);
    std::string phys;
    bool dangling = false;
    if (abs == root || leaf.empty() || leaf == "." || leaf == "..") {
        phys = physicalCanon(abs, &dangling);
        if (!dangling && insideRoot(phys, root)) {
            host = phys;
            return true;
        }
    } else {
        // The folders on the way as the kernel resolves them, the entry itself as named: a call
        // that deletes or renames a link acts on the link, one that opens it follows it. Where
        // the entry is a link, where it leads must lie inside too.
        const std::string folder = physicalCanon(folderOf(abs), &dangling);
        phys = folder + "/" + leaf;
        struct stat st;
        if (!dangling && lstat(phys.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) phys = physicalCanon(phys, &dangling);
        if (!dangling && insideRoot(folder, root) && insideRoot(phys, root)) {
            host = folder + "/" + leaf;
            return true;
        }
    }
    // Refused rather than redirected: a create or delete must never act on some other file.
    std::fprintf(stderr, "[gemdos] REFUSED: '%s' escaped the drive (%s)\n", gemdosPath.c_str(), phys.c_str());
    host.clear();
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

// Puts the components of path in front of the queue, in order.
void pushComponents(std::deque<std::string>& queue, const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        if (slash > i) parts.push_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    queue.insert(queue.begin(), parts.begin(), parts.end());
}
}  // namespace

int GemdosHd::reachHost(const std::string& host, bool followLeaf, HostAt& at) {
    const std::string* root = nullptr;
    for (const EmuDrive& d : drives_)
        if (d.enabled && insideRoot(host, d.hostRoot) && (!root || d.hostRoot.size() > root->size()))
            root = &d.hostRoot;
    if (!root) return EXDEV;
    std::deque<std::string> queue;
    pushComponents(queue, host.substr(root->size()));
    // The folders walked so far, the drive's own first; ".." steps back along them.
    std::vector<int> folders;
    auto closeAll = [&folders](std::size_t keep) {
        while (folders.size() > keep) {
            close(folders.back());
            folders.pop_back();
        }
    };
    const int rootFd = open(root->c_str(), kFolderStep & ~O_NOFOLLOW);
    if (rootFd < 0) return errno;
    folders.push_back(rootFd);
    std::string leaf = ".";
    int links = 0, err = 0;
    while (!queue.empty() && !err) {
        const std::string c = std::move(queue.front());
        queue.pop_front();
        if (c == ".") continue;
        if (c == "..") {
            if (folders.size() == 1) err = EXDEV;
            else closeAll(folders.size() - 1);
            continue;
        }
        const int here = folders.back();
        int openErr = ELOOP;
        if (queue.empty()) {
            // The entry itself: what it is decides the call's answer, unless it is a link to follow.
            struct stat st;
            if (!followLeaf || fstatat(here, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                leaf = c;
                break;
            }
        } else if (const int fd = openat(here, c.c_str(), kFolderStep); fd >= 0) {
            folders.push_back(fd);
            continue;
        } else {
            openErr = errno;
        }
        char target[PATH_MAX];
        const ssize_t n = readlinkat(here, c.c_str(), target, sizeof target);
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
            if (!insideRoot(to, *root)) {
                char* real = realpath(to.c_str(), nullptr);
                const std::string resolved = real ? real : "";
                std::free(real);
                if (!insideRoot(resolved, *root)) {
                    err = EXDEV;
                    break;
                }
                to = resolved;
            }
            to.erase(0, root->size());
            closeAll(1);
        }
        pushComponents(queue, to);
    }
    if (err) {
        closeAll(0);
        return err;
    }
    at.leaf = leaf;
    at.dir = folders.back();
    folders.pop_back();
    closeAll(0);
    return 0;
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

bool GemdosHd::createHostFileName(int drive, const std::string& gemdosPath, std::string& host) {
    host.clear();
    leafBound_ = true;
    leafDos_.clear();
    std::string p = gemdosPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.empty()) return true;

    const EmuDrive& d = drives_[drive - 2];
    std::size_t i = 0;
    if (p.size() >= 2 && p[1] == ':') {
        host = d.hostRoot;
        i = 2;
    } else {
        host = p[0] == '\\' ? d.hostRoot : d.curPath;
    }
    cleanFileName(host);
    const std::size_t rootLen = d.hostRoot.size();

    while (i < p.size()) {
        while (i < p.size() && p[i] == '\\') ++i;
        if (i >= p.size()) break;
        const std::size_t sep = p.find('\\', i);
        const bool last = sep == std::string::npos;
        const std::string comp = p.substr(i, last ? std::string::npos : sep - i);
        i = last ? p.size() : sep;
        if (comp == ".") {
            if (last) break;
            continue;
        }
        if (comp == "..") {
            const std::size_t slash = host.rfind('/');
            if (slash != std::string::npos && slash >= rootLen) host.resize(slash);
            continue;
        }
        if (!last) {
            if (addPathComponent(host, comp, true)) continue;
            leafBound_ = false;
            addRemainingPath(p.substr(sep), host);
            return clampToSandbox(drive, gemdosPath, host);
        }
        if (hasWildcard(comp)) {
            host += '/';
            host += comp;
        } else if (!addPathComponent(host, comp, false)) {
            leafBound_ = false;
            if (trace_) std::fprintf(stderr, "[gemdos] not found: %s\n", host.c_str());
            return clampToSandbox(drive, gemdosPath, host);
        }
    }
    if (!clampToSandbox(drive, gemdosPath, host)) return false;
    if (trace_) std::fprintf(stderr, "[gemdos] %s -> %s\n", gemdosPath.c_str(), host.c_str());
    return true;
}

void GemdosHd::initCurPaths() {
    for (EmuDrive& d : drives_)
        if (d.enabled) d.curPath = d.hostRoot.back() == '/' ? d.hostRoot : d.hostRoot + "/";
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

    std::string host;
    if (!createHostFileName(drive, path, host)) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    cleanFileName(host);
    const std::size_t slash = host.rfind('/');
    if (slash != std::string::npos && hasWildcard(host.substr(slash + 1))) host.resize(slash == 0 ? 1 : slash);
    HostAt at;
    struct stat st;
    if (reachHost(host, true, at) != 0 || fstatat(at.dir, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    if (host.back() != '/') host += '/';
    host = varko::hostpath::makeAbsolute(host);
    if (host.back() != '/') host += '/';
    EmuDrive& d = drives_[drive - 2];
    if (host.compare(0, d.hostRoot.size() + 1, d.hostRoot + "/") != 0) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    d.curPath = host;
    setDreg(0, 0);
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemGetDir(u32 p) {
    const u32 buf = readLong(p);
    const u16 drv = readWord(p + 4);
    const int slot = drv == 0 ? int(currentDrive_) - 2 : int(drv) - 3;
    if (slot < 0 || slot > 23 || !drives_[slot].enabled) return Verdict::PassOn;
    const EmuDrive& d = drives_[slot];
    std::string rel = d.curPath.substr(std::min(d.hostRoot.size(), d.curPath.size()));
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (!inRam(buf, u32(rel.size() + 1))) {
        setDreg(0, u32(-64));
        return Verdict::Handled;
    }
    flushCache();
    for (std::size_t i = 0; i < rel.size(); ++i) writeByte(buf + u32(i), u8(rel[i] == '/' ? '\\' : rel[i]));
    writeByte(buf + u32(rel.size()), 0);
    setDreg(0, 0);
    return Verdict::Handled;
}

// Snapshots.

namespace {
// What a snapshot may name: paths and names of the sizes the host and the drive make, so that a
// crafted state costs no more to load than one the drive saved.
constexpr std::size_t kMaxPath = 4096, kMaxComponents = 256, kMaxHostName = 255;
constexpr u32 kMaxTables = 65536;
// The search table's sizes: blocks of 256 states, at most 16,384.
constexpr u32 kDtaBlock = 256, kDtaMax = 16384;

void text(StateArchive& ar, std::string& s) {
    std::vector<u8> bytes(s.begin(), s.end());
    ar.vec(bytes);
    if (ar.loading) s.assign(bytes.begin(), bytes.end());
}

// One entry of a folder as the listing gives it: no path, no NUL, no dot file.
bool fitHostName(const std::string& h) {
    return !h.empty() && h.size() <= kMaxHostName && h[0] != '.' &&
           h.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// An 8.3 name as the drive gives them out: 1 to 8 characters, then a '.' and at most 3 more; no
// lower-case letter, control byte or any of * / : ? \ (a name the ST made itself may hold any
// other byte, a second dot included).
bool fitDosName(const std::string& d) {
    if (d.empty() || d.size() > 12 || d[0] == '.') return false;
    const std::size_t dot = d.find('.');
    if (dot == std::string::npos ? d.size() > 8 : dot > 8 || d.size() - dot - 1 > 3) return false;
    for (char c : d) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || (u >= 'a' && u <= 'z') || std::strchr("*/:?\\", c)) return false;
    }
    return true;
}

// An absolute host path of bounded length and depth, without empty, "." or ".." components.
bool fitPath(const std::string& p) {
    if (p.size() < 2 || p[0] != '/' || p.size() > kMaxPath) return false;
    std::size_t parts = 0;
    for (std::size_t from = 1; from <= p.size();) {
        const std::size_t to = std::min(p.find('/', from), p.size());
        const std::string c = p.substr(from, to - from);
        if (c.empty() || c == "." || c == ".." || c.size() > kMaxHostName || c.find('\0') != std::string::npos ||
            ++parts > kMaxComponents)
            return false;
        from = to + 1;
    }
    return true;
}
std::string fitOrEmpty(const std::string& p) { return fitPath(p) ? p : std::string(); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A count, then each pair of texts. A load takes no more pairs than the bytes left could hold and
// stops at the first pair `fits` refuses.
template <class Fits> void pairs(StateArchive& ar, Pairs& v, Fits fits, const char* label) {
    u32 n = u32(v.size());
    ar.value(n);
    if (!ar.loading) {
        for (auto& [a, b] : v) text(ar, a), text(ar, b);
        return;
    }
    v.clear();
    ar.check(n <= ar.remaining() / 8, label);
    for (u32 i = 0; i < n && ar.ok; ++i) {
        std::string a, b;
        text(ar, a);
        text(ar, b);
        ar.check(fits(a, b), label);
        if (ar.ok) v.emplace_back(std::move(a), std::move(b));
    }
}

// A bound name (none when NAME~N ran out), and a name given up with the host name it last had.
bool namePair(const std::string& host, const std::string& dos) {
    return fitHostName(host) && (dos.empty() || fitDosName(dos));
}
bool retiredPair(const std::string& dos, const std::string& host) { return fitDosName(dos) && fitHostName(host); }
bool searchPair(const std::string& host, const std::string& dos) { return fitHostName(host) && fitDosName(dos); }

bool sameFile(std::FILE* f, const std::string& path) {
    struct stat a, b;
    return fstat(fileno(f), &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

struct GemdosHd::Loaded {
    std::map<FolderId, NameTable> tables;
    std::size_t lost = 0;
    bool booted = false;
    u32 actPd = 0;
    u16 currentDrive = 0;
    i32 bootDrive = 0;
    std::string curPaths[24];
    struct Handle {
        bool inUse = false, readOnly = false;
        std::string hostPath, mode;
        u32 owner = 0;
        i64 position = 0;
    };
    Handle handles[64];
    ForcedHandle forced[5];
    u32 dtaCount = 0;
    u16 nextDta = 0;
    std::vector<std::pair<u16, InternalDta>> searches;
};

std::string GemdosHd::mappedFolder(const std::string& folder, int drive) const {
    char* c = folder.empty() ? nullptr : realpath(folder.c_str(), nullptr);
    if (!c) return {};
    std::string phys = c;
    std::free(c);
    struct stat st;
    if (stat(phys.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    for (const EmuDrive& d : drives_)
        if (d.enabled && (drive == 0 || d.driveNumber == drive) && insideRoot(phys, d.hostRoot)) return phys;
    return {};
}

void GemdosHd::serializeNames(StateArchive& ar, Loaded& in) {
    if (!ar.loading) {
        // Only the tables a load keeps: of a folder still reached by its path, on a drive (a walk
        // that a link took out of the drive lists the folder before the sandbox refuses it).
        std::vector<NameTable*> kept;
        for (auto& [id, t] : nameTables_) {
            struct stat st;
            if (fitPath(t.path) && kept.size() < kMaxTables && stat(t.path.c_str(), &st) == 0 &&
                FolderId{st.st_dev, st.st_ino} == id && !mappedFolder(t.path, 0).empty())
                kept.push_back(&t);
        }
        u32 tables = u32(kept.size());
        ar.value(tables);
        for (NameTable* t : kept) {
            Pairs names, gone;
            for (const auto& [h, d] : t->byHost)
                if (namePair(h, d)) names.emplace_back(h, d);
            for (const auto& [d, h] : t->retired)
                if (retiredPair(d, h)) gone.emplace_back(d, h);
            std::sort(gone.begin(), gone.end());
            text(ar, t->path);
            pairs(ar, names, namePair, nullptr);
            pairs(ar, gone, retiredPair, nullptr);
        }
        return;
    }
    u32 tables = 0;
    ar.value(tables);
    ar.check(tables <= kMaxTables && tables <= ar.remaining() / 8, "GemdosHd name tables out of bounds");
    const char* const malformed = "GemdosHd name table entry malformed";
    for (u32 i = 0; i < tables && ar.ok; ++i) {
        NameTable t;
        text(ar, t.path);
        ar.check(fitPath(t.path), "GemdosHd name table path malformed");
        Pairs names, gone;
        pairs(ar, names, namePair, malformed);
        pairs(ar, gone, retiredPair, malformed);
        for (const auto& [h, d] : names)
            ar.check(t.byHost.emplace(h, d).second && (d.empty() || t.byDos.emplace(d, h).second), malformed);
        for (const auto& [d, h] : gone) {
            ar.check(!t.byDos.count(d) && t.retired.emplace(d, h).second, malformed);
            t.retiredOf[h] = d;
        }
        if (!ar.ok) return;
        // Only a folder of a drive mapped now keeps its names; the next lookup merges in what the
        // host has changed since.
        const std::string phys = mappedFolder(t.path, 0);
        std::vector<std::string> hosts;
        struct stat st;
        if (phys.empty() || stat(phys.c_str(), &st) != 0 || !readFolder(openFolder(phys, st), hosts)) {
            in.lost += t.byHost.size();
            continue;
        }
        std::sort(hosts.begin(), hosts.end());
        for (const auto& [h, d] : t.byHost)
            if (!std::binary_search(hosts.begin(), hosts.end(), h)) ++in.lost;
        in.tables[{st.st_dev, st.st_ino}] = std::move(t);
    }
}

void GemdosHd::serializeFiles(StateArchive& ar, Loaded& in) {
    for (int slot = 0; slot < 64; ++slot) {
        Loaded::Handle& s = in.handles[slot];
        if (!ar.loading) {
            const FileHandle& h = fileHandles_[slot];
            const long pos = h.inUse && h.file ? std::ftell(h.file) : 0;
            s = {h.inUse, h.readOnly, fitOrEmpty(h.hostPath), h.mode, h.owner, pos < 0 ? 0 : i64(pos)};
        }
        ar.flag(s.inUse);
        if (!s.inUse) continue;
        text(ar, s.hostPath);
        text(ar, s.mode);
        ar.flag(s.readOnly);
        ar.value(s.owner);
        ar.value(s.position);
        ar.check((s.hostPath.empty() || fitPath(s.hostPath)) && (s.mode == "rb" || s.mode == "rb+" || s.mode == "wb+") &&
                     s.position >= 0 && s.position <= i64(1) << 62,
                 "GemdosHd file handle malformed");
    }
    for (int k = 0; k < 5; ++k) {
        ForcedHandle& f = in.forced[k];
        if (!ar.loading) f = forcedHandles_[k];
        i32 handle = f.handle;
        ar.value(handle);
        ar.value(f.owner);
        f.handle = handle;
        ar.check(handle >= -1 && handle <= 63, "GemdosHd forced handle out of bounds");
    }
}

void GemdosHd::serializeSearches(StateArchive& ar, Loaded& in) {
    u32 count = 0;
    if (!ar.loading) {
        in.dtaCount = u32(dtas_.size());
        in.nextDta = nextDta_;
        for (std::size_t i = 0; i < dtas_.size(); ++i)
            if (dtas_[i].inUse) count++;
    }
    ar.value(in.dtaCount);
    ar.value(in.nextDta);
    ar.value(count);
    ar.check(in.dtaCount >= kDtaBlock && in.dtaCount <= kDtaMax && in.dtaCount % kDtaBlock == 0 &&
                 in.nextDta < in.dtaCount && count <= in.dtaCount,
             "GemdosHd search table out of bounds");
    const char* const malformed = "GemdosHd search malformed";
    std::vector<bool> taken(ar.ok ? in.dtaCount : 0);
    for (std::size_t i = 0, done = 0; done < count && ar.ok; ++i) {
        u16 index = u16(i);
        InternalDta s;
        Pairs names;
        if (!ar.loading) {
            if (!dtas_[i].inUse) continue;
            s = dtas_[i];
            s.dirPath = fitOrEmpty(s.dirPath);
            for (std::size_t k = 0; k < s.names.size(); ++k) names.emplace_back(s.names[k], s.dosNames[k]);
            // A search whose folder has gone, or whose folder or names the loader would refuse,
            // is saved as one at its end, as a load would make it.
            const bool fit = names.empty() ||
                             (!s.dirPath.empty() && !mappedFolder(s.dirPath, s.drive).empty() &&
                              std::all_of(names.begin(), names.end(),
                                          [](const auto& n) { return searchPair(n.first, n.second); }));
            if (!fit) names.clear(), s.nextName = 0;
        }
        ++done;
        i32 drive = s.drive;
        ar.value(index);
        ar.value(s.dtaAddr);
        ar.value(s.nextName);
        ar.value(s.attr);
        ar.value(drive);
        text(ar, s.dirPath);
        pairs(ar, names, searchPair, malformed);
        if (!ar.loading) continue;
        ar.check(index < in.dtaCount && !taken[index] && drive >= 2 && drive <= 25 && s.nextName >= 0 &&
                     std::size_t(s.nextName) <= names.size() && (s.dirPath.empty() || fitPath(s.dirPath)),
                 malformed);
        if (!ar.ok) return;
        taken[index] = true;
        s.inUse = true;
        s.drive = drive;
        s.names.clear();
        for (auto& [h, d] : names) s.names.push_back(std::move(h)), s.dosNames.push_back(std::move(d));
        in.searches.emplace_back(index, std::move(s));
    }
}

// The state read from a snapshot replaces the running one. Each handle keeps its stream when it
// is still open on the same file, else its file is opened again by path; a file that has gone,
// or lies outside the drives mapped now, leaves the handle taken but answering -37, so that no
// later open hands its number to another file.
void GemdosHd::applyLoaded(Loaded& in) {
    nameTables_ = std::move(in.tables);
    booted_ = in.booted;
    actPdAddr_ = in.actPd;
    currentDrive_ = in.currentDrive;
    bootDrive_ = in.bootDrive;
    for (int i = 0; i < 24; ++i) {
        EmuDrive& d = drives_[i];
        if (!d.enabled) continue;
        const std::string phys = mappedFolder(in.curPaths[i], d.driveNumber);
        d.curPath = !phys.empty() ? phys + "/" : d.hostRoot.back() == '/' ? d.hostRoot : d.hostRoot + "/";
    }
    for (int slot = 0; slot < 64; ++slot) {
        const Loaded::Handle& s = in.handles[slot];
        FileHandle& h = fileHandles_[slot];
        std::FILE* f = nullptr;
        std::string path = s.hostPath;
        // The stream of a file deleted while open stays: it is the file the program had.
        struct stat st;
        if (s.inUse && h.inUse && h.file && h.hostPath == s.hostPath && s.mode == h.mode &&
            (sameFile(h.file, path) || lstat(path.c_str(), &st) != 0))
            std::swap(f, h.file);
        closeFileHandle(slot);
        if (!s.inUse) continue;
        std::string mode = s.mode;
        bool readOnly = s.readOnly;
        if (!f && !path.empty()) {
            const std::string folder = mappedFolder(folderOf(path), 0), leaf = leafOf(path);
            path = folder.empty() || !fitHostName(leaf) ? std::string() : folder + "/" + leaf;
            // A file the host has made read-only since is opened for reading only, as Fopen would.
            struct stat st;
            if (!path.empty() && stat(path.c_str(), &st) == 0 &&
                (!(st.st_mode & S_IWUSR) || access(path.c_str(), W_OK) != 0))
                mode = "rb", readOnly = true;
            // Reached through the drive's own walk, as Fopen reaches it: a folder on the way that
            // became a link leading out is refused.
            HostAt at;
            if (!path.empty() && (reachHost(path, true, at) != 0 ||
                                  openHost(at, mode == "rb" ? O_RDONLY : O_RDWR, mode.c_str(), f) != 0))
                f = nullptr;
        }
        if (f && std::fseek(f, long(s.position), SEEK_SET) != 0) std::fclose(f), f = nullptr;
        h.inUse = true;
        h.readOnly = readOnly;
        std::strcpy(h.mode, mode.c_str());
        h.owner = s.owner;
        h.file = f;
        h.hostPath = f ? path : s.hostPath;
    }
    for (int k = 0; k < 5; ++k) {
        const ForcedHandle& f = in.forced[k];
        forcedHandles_[k] = f.handle >= 0 && fileHandles_[f.handle].inUse ? f : ForcedHandle{};
    }
    // A search whose folder is not on the drives mapped now has nothing more to list.
    dtas_.assign(in.dtaCount, InternalDta{});
    nextDta_ = in.nextDta;
    for (auto& [index, s] : in.searches) {
        if (mappedFolder(s.dirPath, s.drive).empty()) s.names.clear(), s.dosNames.clear(), s.nextName = 0;
        dtas_[index] = std::move(s);
    }
    if (in.lost)
        std::fprintf(stderr, "[gemdos] state: %zu short names from the snapshot no longer have their host file\n",
                     in.lost);
}

bool GemdosHd::serialize(StateArchive& ar) {
    Loaded in;
    serializeNames(ar, in);
    if (!ar.loading) {
        in.booted = booted_, in.actPd = actPdAddr_, in.currentDrive = currentDrive_, in.bootDrive = bootDrive_;
        for (int i = 0; i < 24; ++i) {
            std::string p = drives_[i].curPath;
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            const bool there = drives_[i].enabled && !mappedFolder(p, drives_[i].driveNumber).empty();
            in.curPaths[i] = there ? fitOrEmpty(p) : std::string();
        }
    }
    ar.flag(in.booted);
    ar.value(in.actPd);
    ar.value(in.currentDrive);
    ar.value(in.bootDrive);
    ar.check(in.bootDrive >= 0 && in.bootDrive <= 25, "GemdosHd boot drive out of bounds");
    for (std::string& p : in.curPaths) {
        text(ar, p);
        ar.check(p.empty() || fitPath(p), "GemdosHd current folder malformed");
    }
    serializeFiles(ar, in);
    serializeSearches(ar, in);
    if (!ar.loading) return ar.ok;
    if (!ar.ok) return false;
    applyLoaded(in);
    return true;
}
