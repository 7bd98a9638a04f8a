// The host-folder drive's part of a snapshot: the short names each folder's entries answer to,
// the open files by host path and position, the searches and the current folders. The whole block
// is read and checked before any of it replaces the running state, and the saver writes only what
// the loader takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/StateArchive.h"
#include "config/HostFile.h"
#include "storage/GemdosHd.h"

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

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A current folder that had left its drive when the state was saved: its last path behind a first
// component that no drive's folder lies under (a drive is never the file system's root), so
// that a loader that knows no such mark, reaching no folder there, finds it lost too.
constexpr char kLostMark[] = "/:lost:";
constexpr std::size_t kLostMarkSize = sizeof kLostMark - 1;

bool markedLost(const std::string& p) {
    return p.compare(0, kLostMarkSize, kLostMark) == 0 && (p.size() == kLostMarkSize || p[kLostMarkSize] == '/');
}

// GEMDOS file positions are 32 bits.
constexpr i64 kMaxPosition = 0xFFFFFFFF;

bool fitMode(const std::string& m) { return m == "rb" || m == "rb+" || m == "wb+"; }

// What the loader takes of one search, beside its place in the table: the saver holds each search
// to the same rule.
bool searchFits(i32 drive, i32 nextName, std::size_t names, const std::string& dirPath) {
    return drive >= 2 && drive <= 25 && nextName >= 0 && std::size_t(nextName) <= names &&
           (dirPath.empty() || fitPath(dirPath));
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
    std::string folder;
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
    const char* const twice = "GemdosHd name table folder named twice";
    // Each folder is named once by the saver, and listed once by the loader.
    std::set<std::string> paths;
    std::set<FolderId> folders;
    for (u32 i = 0; i < tables && ar.ok; ++i) {
        NameTable t;
        text(ar, t.path);
        ar.check(fitPath(t.path), "GemdosHd name table path malformed");
        ar.check(paths.insert(t.path).second, twice);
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
        if (phys.empty() || stat(phys.c_str(), &st) != 0) {
            in.lost += t.byHost.size();
            continue;
        }
        // Another path to a folder already named (a folder the host has made a link since)
        // gives up its names rather than list the folder again.
        if (!folders.insert({st.st_dev, st.st_ino}).second || !readFolder(openFolder(phys, st), hosts)) {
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
            s = {h.inUse, h.readOnly, h.inUse ? handlePath(h) : std::string(), h.mode, h.owner,
                 std::clamp<i64>(pos, 0, kMaxPosition)};
            if (!fitMode(s.mode)) s.mode = "rb";
        }
        ar.flag(s.inUse);
        if (!s.inUse) continue;
        text(ar, s.hostPath);
        text(ar, s.mode);
        ar.flag(s.readOnly);
        ar.value(s.owner);
        ar.value(s.position);
        ar.check((s.hostPath.empty() || fitPath(s.hostPath)) && fitMode(s.mode) && s.position >= 0 &&
                     s.position <= kMaxPosition,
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
            if (!fit) names.clear();
            if (!fit || !searchFits(s.drive, s.nextName, names.size(), s.dirPath)) s.nextName = 0;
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
        ar.check(index < in.dtaCount && !taken[index] && searchFits(drive, s.nextName, names.size(), s.dirPath),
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

std::string GemdosHd::handlePath(const FileHandle& h) const {
    if (!h.file) return {};
    // Where the kernel now has the open file, whatever was renamed or swapped on the way.
    std::string path = varko::hostfile::kernelPathOf(fileno(h.file));
    if (path.empty()) path = h.hostPath;
    const std::string folder = mappedFolder(folderOf(path), 0);
    if (folder.empty() || !fitPath(folder + "/" + leafOf(path)) || !varko::hostfile::namesOpenFile(folder + "/" + leafOf(path), fileno(h.file)))
        return {};
    return folder + "/" + leafOf(path);
}

// A handle's file opened again with the access the handle had. A file the host has made
// read-only since is opened for reading only, as Fopen would; one the program itself made
// read-only with Fcreate's attribute keeps writing, as its handle did.
std::FILE* GemdosHd::reopen(const HostAt& at, std::string& mode, bool& readOnly) {
    struct stat st;
    if (fstatat(at.dir, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const bool ownReadOnly = mode == "wb+" && readOnly;
    const bool hostReadOnly = !(st.st_mode & S_IWUSR) || faccessat(at.dir, at.leaf.c_str(), W_OK, 0) != 0;
    std::FILE* f = nullptr;
    if (hostReadOnly && !ownReadOnly) {
        mode = "rb", readOnly = true;
        return openHost(at, O_RDONLY, "rb", f) == 0 ? f : nullptr;
    }
    const int flags = mode == "rb" ? O_RDONLY : O_RDWR;
    if (openHost(at, flags, mode.c_str(), f) == 0) return f;
    // Not writable by its bits: they are lifted for the open alone, then put back through the
    // file itself.
    if (!ownReadOnly || (st.st_mode & S_IWUSR) ||
        fchmodat(at.dir, at.leaf.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    const u32 err = openHost(at, flags, mode.c_str(), f);
    if (err == 0) fchmod(fileno(f), st.st_mode & 07777);
    else fchmodat(at.dir, at.leaf.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
    return err == 0 ? f : nullptr;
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
    stateFolder_ = in.folder;
    // Each current folder is held again where the snapshot had it; one that is not a folder of its
    // drive now is lost, as it was when the host removed it: a program's names relative to it then
    // find nothing rather than land in another folder.
    for (int i = 0; i < 24; ++i) {
        EmuDrive& d = drives_[i];
        if (!d.enabled) continue;
        const std::string root = d.hostRoot.back() == '/' ? d.hostRoot : d.hostRoot + "/";
        const bool lost = markedLost(in.curPaths[i]);
        const std::string saved = lost ? in.curPaths[i].substr(kLostMarkSize) : in.curPaths[i];
        const std::string phys = lost ? std::string() : saved.empty() ? d.hostRoot : mappedFolder(saved, d.driveNumber);
        HostAt at;
        if (phys.empty() || reachHost(phys, true, at) != 0 || !holdCurrent(d, at.dir, at.leaf, phys)) {
            dropCurrent(d);
            d.curPath = saved.empty() ? root : saved + "/";
            // A folder outside the drive's folder is not one the host took away: the drive was
            // mapped from another folder when the state was saved.
            using L = EmuDrive::Lost;
            d.lost = lost ? L::BeforeSave : !saved.empty() && !insideRoot(saved, d.hostRoot) ? L::OtherFolder : L::Gone;
            const std::string other = "is not on the drive, which now serves another folder" +
                                      (in.folder.empty() ? std::string() : " than the state's, " + in.folder);
            std::fprintf(stderr,
                         "[gemdos] state: %c: the current folder %s %s; names relative to it are not found\n",
                         'A' + d.driveNumber, d.curPath.c_str(),
                         d.lost == L::BeforeSave    ? "had left the drive when the state was saved"
                         : d.lost == L::OtherFolder ? other.c_str()
                                                    : "is not on the drive");
        }
    }
    for (int slot = 0; slot < 64; ++slot) {
        const Loaded::Handle& s = in.handles[slot];
        FileHandle& h = fileHandles_[slot];
        std::FILE* f = nullptr;
        std::string path = s.hostPath;
        // The stream still open on the file the snapshot names stays (so does one whose file was
        // deleted while open: it is the file the program had).
        struct stat st;
        const bool deleted = h.file && fstat(fileno(h.file), &st) == 0 && st.st_nlink == 0;
        if (s.inUse && h.inUse && h.file && s.mode == h.mode &&
            (handlePath(h) == s.hostPath || (deleted && h.hostPath == s.hostPath)))
            std::swap(f, h.file);
        closeFileHandle(slot);
        if (!s.inUse) continue;
        std::string mode = s.mode;
        bool readOnly = s.readOnly;
        if (!f && !path.empty()) {
            const std::string folder = mappedFolder(folderOf(path), 0), leaf = leafOf(path);
            path = folder.empty() || !fitHostName(leaf) ? std::string() : folder + "/" + leaf;
            // Reached through the drive's own walk, as Fopen reaches it: a folder on the way that
            // became a link leading out is refused.
            HostAt at;
            if (!path.empty() && reachHost(path, true, at) == 0) f = reopen(at, mode, readOnly);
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
    if (in.lost == 1)
        std::fprintf(stderr, "[gemdos] state: 1 short name from the snapshot no longer has its host file\n");
    else if (in.lost)
        std::fprintf(stderr, "[gemdos] state: %zu short names from the snapshot no longer have their host file\n",
                     in.lost);
}

bool GemdosHd::serialize(StateArchive& ar) {
    Loaded in;
    serializeNames(ar, in);
    if (!ar.loading) {
        in.booted = booted_, in.actPd = actPdAddr_, in.currentDrive = currentDrive_, in.bootDrive = bootDrive_;
        // Where each current folder is now; a lost one keeps the place it was last seen, marked
        // lost, so that a folder made there since is not taken for it.
        for (int i = 0; i < 24; ++i) {
            EmuDrive& d = drives_[i];
            if (!d.enabled) continue;
            const bool found = findCurrent(d);
            std::string p = d.curPath;
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            if (!found) p = fitPath(kLostMark + p) ? kLostMark + p : std::string(kLostMark);
            in.curPaths[i] = fitOrEmpty(p);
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
    if (!ar.loading) in.folder = fitOrEmpty(folder_);
    text(ar, in.folder);
    ar.check(in.folder.empty() || fitPath(in.folder), "GemdosHd folder malformed");
    serializeFiles(ar, in);
    serializeSearches(ar, in);
    if (!ar.loading) return ar.ok;
    if (!ar.ok) return false;
    applyLoaded(in);
    // The supervisor stack of the loaded machine is learnt again from its next call in user mode.
    userCallLevel_ = 0;
    return true;
}
