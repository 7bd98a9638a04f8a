// GEMDOS paths to host paths: 8.3 names matched against long host names, each drive's current
// folder, and the sandbox that keeps every path inside the drive's folder.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// The folder's entries, dot files aside; false when it cannot be listed.
bool readFolder(const std::string& folder, std::vector<std::string>& out) {
    out.clear();
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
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
    if (!readFolder(path, hosts)) {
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

bool GemdosHd::insideDrive(int drive, const std::string& host, std::string& phys) {
    const std::string root = physicalCanon(drives_[drive - 2].hostRoot);
    bool dangling = false;
    phys = physicalCanon(varko::hostpath::makeAbsolute(host), &dangling);
    return !dangling && insideRoot(phys, root);
}

bool GemdosHd::clampToSandbox(int drive, const std::string& gemdosPath, std::string& host) {
    std::string phys;
    if (insideDrive(drive, host, phys)) {
        host = phys;
        return true;
    }
    // Refused rather than redirected: a create or delete must never act on some other file.
    std::fprintf(stderr, "[gemdos] REFUSED: '%s' escaped the drive (%s)\n", gemdosPath.c_str(), phys.c_str());
    host.clear();
    return false;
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
    if (access(host.c_str(), F_OK) != 0) {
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
void text(StateArchive& ar, std::string& s) {
    std::vector<u8> bytes(s.begin(), s.end());
    ar.vec(bytes);
    if (ar.loading) s.assign(bytes.begin(), bytes.end());
}

// One entry of a folder as the listing gives it: no path, no NUL, no dot file.
bool fitHostName(const std::string& h) {
    return !h.empty() && h[0] != '.' && h.find_first_of(std::string("/\0", 2)) == std::string::npos;
}
}  // namespace

bool GemdosHd::serialize(StateArchive& ar) {
    u32 tables = u32(nameTables_.size());
    ar.value(tables);
    if (!ar.loading) {
        for (auto& [id, t] : nameTables_) {
            text(ar, t.path);
            u32 n = u32(t.byHost.size());
            ar.value(n);
            for (const auto& [hostName, dos] : t.byHost) {
                std::string h = hostName, d = dos;
                text(ar, h);
                text(ar, d);
            }
        }
        return ar.ok;
    }
    ar.check(tables <= ar.remaining() / 8, "GemdosHd name tables out of bounds");
    std::map<FolderId, NameTable> loaded;
    std::size_t lost = 0;
    for (u32 i = 0; i < tables && ar.ok; ++i) {
        NameTable t;
        text(ar, t.path);
        u32 n = 0;
        ar.value(n);
        ar.check(n <= ar.remaining() / 8, "GemdosHd name table out of bounds");
        for (u32 k = 0; k < n && ar.ok; ++k) {
            std::string h, d;
            text(ar, h);
            text(ar, d);
            const bool fits =
                fitHostName(h) && d.size() <= 12 && !t.byHost.count(h) && (d.empty() || !t.byDos.count(d));
            ar.check(fits, "GemdosHd name table entry malformed");
            if (!fits) break;
            t.byHost.emplace(h, d);
            if (!d.empty()) t.byDos.emplace(d, h);
        }
        if (!ar.ok) break;
        // Only a folder of a drive mapped now, and only entries it still holds, keep their names;
        // the next lookup merges in what the host has changed since.
        t.path = physicalCanon(t.path);
        bool mapped = false;
        for (const EmuDrive& d : drives_)
            if (d.enabled) mapped = mapped || insideRoot(t.path, d.hostRoot);
        struct stat st;
        if (!mapped || stat(t.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            lost += t.byHost.size();
            continue;
        }
        for (const auto& [hostName, dos] : t.byHost)
            if (lstat((t.path + "/" + hostName).c_str(), &st) != 0) ++lost;
        stat(t.path.c_str(), &st);
        loaded[{st.st_dev, st.st_ino}] = std::move(t);
    }
    if (!ar.ok) return false;
    nameTables_ = std::move(loaded);
    if (lost)
        std::fprintf(stderr, "[gemdos] state: %zu short names from the snapshot no longer have their host file\n",
                     lost);
    return true;
}
