#pragma once
// A host folder served as GEMDOS drives C: to Z: through a stub in cartridge space. The stub
// hooks TRAP #1 and runs the reserved words $0008 (a GEMDOS call), $0009 (a basepage exists for a
// program loaded from a mapped drive) and $000A (system start); the CPU host hands them here.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <deque>
#include <ctime>
#include <string>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Types.h"

class CpuPort;
class MemoryPort;
struct StateArchive;

class GemdosHd {
public:
    // One host file opened by the guest; the guest sees slot s as handle s + 64.
    struct FileHandle {
        bool inUse = false;
        bool readOnly = false;
        char mode[6] = {};
        u32 owner = 0;                   // basepage of the process that opened it
        std::FILE* file = nullptr;
        // Where the file was opened: the open file itself is the handle's identity, and a snapshot
        // takes its path from the descriptor when it is saved.
        std::string hostPath;
    };
    // Fforce's redirection of standard handle k (0 to 4) to a slot.
    struct ForcedHandle {
        int handle = -1;
        u32 owner = 0;
    };
    using FolderId = std::pair<dev_t, ino_t>;
    struct EmuDrive {
        std::string hostRoot;            // physical, '/' separators, no trailing '/'
        std::string curPath;             // current folder, absolute, ending with '/'
        int driveNumber = -1;
        bool enabled = false;
        // The current folder held open, and its identity: the host may rename or move it, and
        // the drive finds it again where it is now; -1 while it is lost (removed, or moved out
        // of the drive), when curPath keeps where it was last seen.
        int curFolder = -1;
        FolderId curId{};
        // Why the current folder is lost, while it is.
        enum class Lost : u8 { Gone, BeforeSave, OtherFolder } lost = Lost::Gone;
    };
    // The host side of one Fsfirst/Fsnext search, tied to a guest DTA through its reserved bytes.
    struct InternalDta {
        bool inUse = false;
        u32 dtaAddr = 0;
        i32 nextName = 0;
        std::vector<std::string> names;
        std::vector<std::string> dosNames;  // the 8.3 name each of `names` answers to
        std::string dirPath;
        int drive = 2;
        u8 attr = 0;
    };

    static constexpr u32 kStubSize = 581;
    static const u8 kCartData[kStubSize];

    GemdosHd(MemoryPort& memory, CpuPort& cpu);
    ~GemdosHd();
    GemdosHd(const GemdosHd&) = delete;
    GemdosHd& operator=(const GemdosHd&) = delete;

    // Why a folder is not served: missing (or not a folder), too broad (a root, the home folder
    // or a folder holding it), holding only hidden entries, or holding no other drive to map.
    enum class Refusal : u8 { None, NotFound, TooBroad, NoDrive, OnlyHidden };
    bool setDirectory(const std::string& path, Refusal* why = nullptr);
    void unmount();
    void reset();
    bool mounted() const { return mounted_; }
    bool handleOpcode(u16 op);
    // The drive's state in a snapshot: the short names each folder's entries answer to, the open
    // files by host path and position, the searches and the current folders, so that a program
    // restored from it reaches the files it knew and no other. A name whose file is gone is said
    // so and given up; a handle whose file is gone answers -37.
    bool serialize(StateArchive& ar);

    // Guest memory and registers as a call sees them: outside RAM and the ROM window, reads are 0
    // and writes are dropped, so no host access ever faults in the guest.
    u8 readByte(u32 addr);
    u16 readWord(u32 addr);
    u32 readLong(u32 addr);
    void writeByte(u32 addr, u8 v);
    void writeWord(u32 addr, u16 v);
    void writeLong(u32 addr, u32 v);
    bool checkArea(u32 addr, u32 len, bool romAllowed);
    bool getString(u32 addr, std::string& out);

    // The host path a GEMDOS name resolves to (the entry itself; a final link is not followed),
    // or false when the walk leads out of the drive or a folder on the way is missing.
    bool resolvedPath(int drive, const std::string& gemdosPath, std::string& host);
    int findDriveNumber(const std::string& path) const;
    bool isDriveEmulated(int drive) const;
    // The kernel's resolution of the longest existing leading part of p, then the rest as written;
    // danglingLink reports a symbolic link in that rest whose target does not exist.
    static std::string physicalCanon(const std::string& p, bool* danglingLink = nullptr);
    // GEMDOS wildcard matching of a host name; a strict '?' matches only what 8.3 names cannot hold.
    static bool fsfirst_match(const std::string& pattern, const std::string& name, bool strictQuestion);
    int fileName2HardDriveID(const std::string& path) const;

    const EmuDrive& drive(int slot) const { return drives_[slot]; }
    // The drives whose current folder is lost for the reason given, as "C:" or "C: E:"; empty
    // when none is. Gone: removed or moved out of the drive; BeforeSave: already so when the
    // restored state was saved; OtherFolder: the state was saved while the drive served another
    // folder than it does now.
    std::string lostCurrentFolders(EmuDrive::Lost why) const;
    // The folder mapped when the state last restored was saved (absolute); empty when none is known.
    const std::string& stateFolder() const { return stateFolder_; }
    int numDrives() const { return numDrives_; }
    u32 driveBits() const { return driveBits_; }
    int bootDrive() const { return bootDrive_; }
    u16 currentDrive() const { return currentDrive_; }

private:
    enum class Verdict { PassOn, Handled, PexecContinue };

    // Frame.
    u32 reg(int n) const;
    void setDreg(int n, u32 v);
    void setAreg(int n, u32 v);
    u16 getSR() const;
    void setSR(u16 v);
    u32 getUSP() const;
    void setUSP(u32 v);
    u32 getPC() const;
    void flushCache();
    bool inRam(u32 addr, u32 len);
    bool inRomWindow(u32 addr, u32 len) const;
    bool trap();
    u32 runningProcess();
    bool basepageMatches(u32 bp);

    // Host-file slots.
    int findFreeFileHandle() const;
    // 0, or the host's errno when closing lost data that was not yet written.
    int closeFileHandle(int slot);
    void clearAllFileHandles();
    void unforceFileHandle(int k);
    int getValidFileHandle(u32 handle);

    // Start-up and mapping.
    void sysInit();
    void boot();
    int countMappableDrives(const std::string& folder);
    void initDrives(const std::string& folder);
    int probeDrives(const std::string& folder, EmuDrive* slots);

    // One folder's short names: each host entry, dot files aside, has one 8.3 name that no other
    // entry of the folder has. A name stays with its host entry for as long as the entry exists on
    // the mounted drive; the drive's own creates, renames and deletes change the table in place,
    // and a change the host makes (seen in the folder's times) is merged in, new entries taking
    // names no other entry holds.
    struct NameTable {
        timespec mtime{}, ctime{};
        off_t size = 0;
        // Listed a clock tick of the file system after the folder's last change: a change the
        // host makes now must move the folder's times. Otherwise one made in the same tick as
        // the last may not have, and the table is listed again before it answers for the
        // whole folder.
        bool settled = false;
        std::string path;                                     // the folder as first reached
        std::map<std::string, std::string> byHost;            // host name -> 8.3 name, in byte order
        std::unordered_map<std::string, std::string> byDos;   // 8.3 name -> host name
        std::unordered_map<std::string, unsigned> nextTilde;  // 8.3 name -> next N of NAME~N to try
        // Names whose entry has gone, with the host name they answered to: a program may still
        // hold one, so it goes back only to an entry of that host name, or to the ST's own create.
        std::unordered_map<std::string, std::string> retired;    // 8.3 name -> host name
        std::unordered_map<std::string, std::string> retiredOf;  // host name -> its last 8.3 name
    };
    // The folder's name table, listed the first time and again only when the host has changed the
    // folder since; nullptr when it cannot be listed. Valid until the next call that changes tables.
    // Name: a lookup that found its name; Miss: one that did not, which lists a table that is not
    // settled again once the folder has been still for a tick; Everything: a search over the
    // whole folder, which lists a table that is not settled again; Relist: listed again anyway.
    enum class Want { Name, Miss, Everything, Relist };
    // folder: a descriptor of the folder (its identity and times are taken from it, its entries
    // listed through it); path: where the walk reached it, kept for snapshots.
    NameTable* dosNames(int folder, const std::string& path, Want want = Want::Name);
    // Names the folder's entries from scratch, as a mount first sees them.
    static void nameFresh(NameTable& t, std::vector<std::string> hosts);
    // Gives a host entry new to the table the wanted 8.3 name (the ST's own create) when no entry
    // holds it, else the name it had before, else its own short name, else NAME~N, each only
    // when no entry holds it and it never answered to another host name.
    static void bindName(NameTable& t, const std::string& host, const std::string& wanted);
    static void unbindName(NameTable& t, const std::string& host);
    // The entries of the folder open as fd (taken over), dot files aside; false when it cannot be
    // listed.
    static bool readFolder(int fd, std::vector<std::string>& out);
    // A rename's private name that a kill left in the folder open as dir, settled; true when the
    // folder changed.
    static bool settleRenameLeftover(int dir, const std::string& name);
    // One the listing leaves where it is (changed on the host since, or of an earlier form):
    // true, and with `tell` said on the console once a file in a run.
    static bool keptLeftover(int dir, const std::string& name, bool tell);
    // True when the folder holds such a leftover: the user's file, so the folder is not empty.
    static bool holdsKeptLeftover(const std::string& folder);
    // A name of the private pattern such renames use, in any case: the ST may not make or reach one.
    static bool privateName(const std::string& component);
    // The folder held as `folder` (a walk's descriptor) opened again for listing, or -1.
    static int listingOf(int folder);
    static bool insideRoot(const std::string& phys, const std::string& root);
    // The host entry of the folder held as `folder` that the GEMDOS name component answers to:
    // true with its host name; false with the spelling a new entry of that name takes. dos: the
    // 8.3 name the guest wrote (empty for a dot file).
    bool lookUp(int folder, const std::string& path, const std::string& component, bool isDir, std::string& host,
                std::string& dos);
    struct Resolved;
    // After the drive itself made or removed the entry r names: the table of the folder the call
    // held open follows.
    void noteCreated(const Resolved& r, const std::string& dos);
    void noteRemoved(const Resolved& r);
    // After the ST renamed a folder: the tables, searches and current folders at or below it keep
    // their places (open files follow by their descriptors).
    void noteRenamed(const std::string& from, const std::string& to);
    NameTable* changedTable(int folder);
    void forgetNameTables() { nameTables_.clear(); }

    // Path translation and the sandbox.
    void initCurPaths();
    // The current folder: taken as entry leaf of the folder dir (path: where the walk reached
    // it), given up, and found where it is now (curPath follows); false while it is lost.
    bool holdCurrent(EmuDrive& d, int dir, const std::string& leaf, const std::string& path);
    static void dropCurrent(EmuDrive& d);
    bool findCurrent(EmuDrive& d);
    // A host entry reached from its drive's folder through folder descriptors alone: each folder
    // on the way is opened without following a link, and a link that stays inside the drive is
    // followed by hand. So the entry a call acts on is the one the walk checked, even while
    // another process swaps a folder for a link. leaf is "." for the folder dir itself.
    struct HostAt {
        int dir = -1;
        std::string leaf;
        HostAt() = default;
        HostAt(const HostAt&) = delete;
        HostAt& operator=(const HostAt&) = delete;
        ~HostAt();
        bool folderItself() const { return leaf == "."; }
    };
    // A GEMDOS name resolved once: the folder that holds its entry, open, with its identity, the
    // entry's host name there, the 8.3 name the guest wrote for it, and whether the folder's table
    // names it. The walk starts at the drive's folder (or the current folder), looks each name up
    // in the table of the folder it holds open and steps on by descriptors, so the walk is the
    // sandbox: no entry outside the drive is ever reached.
    struct Resolved {
        HostAt at;
        FolderId folder{};
        std::string path;        // the entry's host path, as the walk reached it
        std::string dos;         // the 8.3 name of the last component (empty for a dot file)
        bool bound = true;       // an entry of the folder's table, a dot file found, or the folder
        bool wildcard = false;   // the last component is a search pattern, not looked up
    };
    // 0, or the errno of the walk: EXDEV when it (or a link on the way) leads out of its drive,
    // ENOENT or ENOTDIR for a missing folder, ELOOP for a loop of links. followLeaf: a final link
    // is followed too (to open or examine what it names); else the link itself is the entry (to
    // delete, rename or make).
    int resolve(int drive, const std::string& gemdosPath, bool followLeaf, Resolved& r);
    // resolve, with a failed walk answered in D0 (refused: the answer for one that leads out).
    bool resolveOrAnswer(int drive, const std::string& gemdosPath, bool followLeaf, Resolved& r, u32 refused);
    // The same walk for a host path of a drive, by its host names alone.
    int reachHost(const std::string& host, bool followLeaf, HostAt& at);
    struct Step;
    // current: the identity a step that marks the current folder must find there.
    int walk(const std::string& root, std::deque<Step>& queue, bool followLeaf, Resolved& r,
             const FolderId* current = nullptr);
    // The folder (opened for listing) when it lies in a drive and is still the folder st names.
    int openFolder(const std::string& folder, const struct stat& st);
    // The drive of a name argument, or -1 when the call is TOS's.
    int nameDrive(u32 nameAddr, std::string& name, bool emptyIsCurrent);

    // The calls.
    Verdict gemChDir(u32 p);
    Verdict gemGetDir(u32 p);
    Verdict gemCreate(u32 p);
    Verdict gemOpen(u32 p);
    u32 openHost(const HostAt& at, int flags, const char* mode, std::FILE*& f);
    // The program the ST names, opened for reading through the one walk of its name as Fopen
    // opens a file, or nullptr when the name reaches no entry of the drive.
    std::FILE* openProgram(int drive, const std::string& name);
    Verdict handOut(int slot, std::FILE* f, const std::string& host, const char* mode, bool readOnly);
    Verdict gemClose(u32 p);
    Verdict gemRead(u32 p);
    Verdict gemWrite(u32 p);
    Verdict gemLSeek(u32 p);
    Verdict gemForce(u32 p);
    Verdict gemGSDToF(u32 p);
    Verdict gemSFirst(u32 p);
    Verdict gemSNext();
    Verdict gemMkDir(u32 p);
    Verdict gemRmDir(u32 p);
    Verdict gemFDelete(u32 p);
    Verdict gemFattrib(u32 p);
    Verdict gemRename(u32 p);
    Verdict gemDFree(u32 p);
    Verdict gemPexec(u32 p);
    void writePexec(u32 at, u16 mode, u32 a, u32 b, u32 c);
    void pexecBpCreated();
    bool pexecLanded();
    bool callInChild(u32 p, u32 ssp, u32 basepage);
    bool inChild(u64 low, u64 high, u32 basepage);
    u32 pexecRoom(u32 level, u32 ssp, u32 basepage);
    u32 roomHeld(u32 low, u32 top);
    // Loads the program open as f (closed here) into the process at basepage.
    int loadAndReloc(std::FILE* f, u32 basepage);
    void terminateClose();
    void fillZero(u32 addr, u32 len);
    static void dosDateTime(long long mtime, u16& time, u16& date);
    u8 hostAttribute(const HostAt& at, bool isDir, mode_t mode);

    // Snapshots: the whole block is read and checked before any of it replaces the running state.
    struct Loaded;
    void serializeNames(StateArchive& ar, Loaded& in);
    void serializeFiles(StateArchive& ar, Loaded& in);
    void serializeSearches(StateArchive& ar, Loaded& in);
    void applyLoaded(Loaded& in);
    // The path a snapshot keeps for an open file: where its descriptor is now, when that is in a
    // drive and still this file; else empty.
    std::string handlePath(const FileHandle& h) const;
    std::FILE* reopen(const HostAt& at, std::string& mode, bool& readOnly);
    // The physical form of an existing folder inside drive `drive` (any mapped drive for 0), or
    // empty.
    std::string mappedFolder(const std::string& folder, int drive) const;

    // Directory search.
    bool populateDTA(InternalDta& state, const std::string& name, const std::string& dosName, u32 dta);
    void clearInternalDTA(int i);
    void clearAllInternalDTAs();
    u32 dtaAddress();

    MemoryPort& memory_;
    CpuPort& cpu_;
    bool mounted_ = false;
    // The folder mapped (absolute, no trailing '/'), and the one the last state restored was saved
    // with: a state saved with another folder names the folder that brings its files back.
    std::string folder_, stateFolder_;
    EmuDrive drives_[24];
    int numDrives_ = 0;
    FileHandle fileHandles_[64];
    ForcedHandle forcedHandles_[5];
    std::vector<InternalDta> dtas_;
    std::map<FolderId, NameTable> nameTables_;
    u16 nextDta_ = 0;
    bool trace_ = false;
    u16 currentDrive_ = 0;
    u32 actPdAddr_ = 0;
    u32 callerPc_ = 0;
    u32 pexecParams_ = 0;
    // The supervisor stack's level between calls, as the last GEMDOS call from user mode left it
    // (0 unknown): below it lies free room for a Pexec from a supervisor-mode caller.
    u32 userCallLevel_ = 0;
    bool booted_ = false;
    u32 driveBits_ = 0;
    int bootDrive_ = 0;
};
