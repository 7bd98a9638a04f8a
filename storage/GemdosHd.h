#pragma once
// A host folder served as GEMDOS drives C: to Z: through a stub in cartridge space. The stub
// hooks TRAP #1 and runs the reserved words $0008 (a GEMDOS call), $0009 (a basepage exists for a
// program loaded from a mapped drive) and $000A (system start); the CPU host hands them here.
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Types.h"

class CpuPort;
class MemoryPort;

class GemdosHd {
public:
    // One host file opened by the guest; the guest sees slot s as handle s + 64.
    struct FileHandle {
        bool inUse = false;
        bool readOnly = false;
        char mode[6] = {};
        u32 owner = 0;                   // basepage of the process that opened it
        std::FILE* file = nullptr;
        std::string hostPath;
    };
    // Fforce's redirection of standard handle k (0 to 4) to a slot.
    struct ForcedHandle {
        int handle = -1;
        u32 owner = 0;
    };
    struct EmuDrive {
        std::string hostRoot;            // physical, '/' separators, no trailing '/'
        std::string curPath;             // current folder, absolute, ending with '/'
        int driveNumber = -1;
        bool enabled = false;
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

    bool setDirectory(const std::string& path);
    void unmount();
    void reset();
    bool mounted() const { return mounted_; }
    bool handleOpcode(u16 op);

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

    // Path translation: false when the host path would leave the drive's folder.
    bool createHostFileName(int drive, const std::string& gemdosPath, std::string& host);
    int findDriveNumber(const std::string& path) const;
    bool isDriveEmulated(int drive) const;
    // The kernel's resolution of the longest existing leading part of p, then the rest as written;
    // danglingLink reports a symbolic link in that rest whose target does not exist.
    static std::string physicalCanon(const std::string& p, bool* danglingLink = nullptr);
    // GEMDOS wildcard matching of a host name; a strict '?' matches only what 8.3 names cannot hold.
    static bool fsfirst_match(const std::string& pattern, const std::string& name, bool strictQuestion);
    int fileName2HardDriveID(const std::string& path) const;

    const EmuDrive& drive(int slot) const { return drives_[slot]; }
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

    // One host entry of a folder and the one 8.3 name it answers to.
    struct DosName {
        std::string host;
        std::string dos;  // empty when the folder has no name left for it
    };
    // The folder's entries, dot files aside, in the byte order of their host names, each with a
    // GEMDOS name that no other entry has; false when the folder cannot be listed.
    static bool listDosNames(const std::string& folder, std::vector<DosName>& out);
    // One folder's names as last listed, with the folder's identity and times of that moment.
    struct NameTable {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{}, ctime{};
        u64 lastUse = 0;
        std::vector<DosName> names;
        std::unordered_map<std::string, std::size_t> byDos;   // GEMDOS name -> index in names
    };
    // The folder's name table, listed again only when the folder has changed since; nullptr
    // when it cannot be listed. Valid until the next call.
    const NameTable* dosNames(const std::string& folder);
    // Called after the drive itself adds, removes or renames entries.
    void forgetNameTables() { nameTables_.clear(); }

    // Path translation and the sandbox.
    void initCurPaths();
    bool addPathComponent(std::string& host, const std::string& component, bool isDir);
    std::string matchHostDirEntry(const std::string& folder, const std::string& name, bool wildcard,
                                  bool strictQuestion);
    // True when host, resolved by the kernel into phys, lies inside the drive's folder.
    bool insideDrive(int drive, const std::string& host, std::string& phys);
    bool clampToSandbox(int drive, const std::string& gemdosPath, std::string& host);
    void addRemainingPath(const std::string& rest, std::string& host);
    // The drive of a name argument, or -1 when the call is TOS's.
    int nameDrive(u32 nameAddr, std::string& name, bool emptyIsCurrent);

    // The calls.
    Verdict gemChDir(u32 p);
    Verdict gemGetDir(u32 p);
    Verdict gemCreate(u32 p);
    Verdict gemOpen(u32 p);
    u32 openHost(const std::string& host, int flags, const char* mode, std::FILE*& f);
    Verdict handOut(int slot, std::FILE* f, const std::string& host, const char* mode, bool readOnly);
    Verdict gemClose(u32 p);
    Verdict gemRead(u32 p);
    Verdict gemWrite(u32 p);
    Verdict gemLSeek(u32 p);
    Verdict gemForce(u32 p);
    Verdict gemGSDToF(u32 p);
    Verdict gemSFirst(u32 p);
    Verdict gemSNext();
    // A call that names one file or folder and runs one host operation on it.
    Verdict nameOp(u32 p, int (*op)(const char*), u32 (*error)(int), u32 refused);
    Verdict gemMkDir(u32 p);
    Verdict gemRmDir(u32 p);
    Verdict gemFDelete(u32 p);
    Verdict gemFattrib(u32 p);
    Verdict gemRename(u32 p);
    Verdict gemDFree(u32 p);
    Verdict gemPexec(u32 p);
    void pexecBpCreated();
    int loadAndReloc(const std::string& hostPath, u32 basepage);
    void terminateClose();
    void fillZero(u32 addr, u32 len);
    static void dosDateTime(long long mtime, u16& time, u16& date);
    u8 hostAttribute(const std::string& host, bool isDir, mode_t mode);

    // Directory search.
    bool populateDTA(InternalDta& state, const std::string& name, const std::string& dosName, u32 dta);
    void clearInternalDTA(int i);
    void clearAllInternalDTAs();
    u32 dtaAddress();

    MemoryPort& memory_;
    CpuPort& cpu_;
    bool mounted_ = false;
    EmuDrive drives_[24];
    int numDrives_ = 0;
    FileHandle fileHandles_[64];
    ForcedHandle forcedHandles_[5];
    std::vector<InternalDta> dtas_;
    std::unordered_map<std::string, NameTable> nameTables_;
    u64 nameTableUses_ = 0;
    u16 nextDta_ = 0;
    bool trace_ = false;
    u16 currentDrive_ = 0;
    u32 actPdAddr_ = 0;
    u32 callerPc_ = 0;
    u32 pexecParams_ = 0;
    bool booted_ = false;
    u32 driveBits_ = 0;
    int bootDrive_ = 0;
};
