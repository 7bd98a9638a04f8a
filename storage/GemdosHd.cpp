// The host-folder drive's frame: the reserved words, the dispatcher, guest memory, the file slots,
// the start-up hook of the cartridge stub and the mapping of a host folder onto drive letters.
#include "storage/GemdosHd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "config/HostPath.h"
#include "base/CpuPort.h"
#include "base/MemoryPort.h"
#include "base/Switches.h"

namespace {
// trap() hands its verdict back in these two condition-code bits: Z alone for a call that was
// handled, neither for one TOS must run, both for a Pexec that goes on.
constexpr u16 kFlagZ = 0x04, kFlagV = 0x02;
constexpr u32 kStubHandler = 0xFA002A;
constexpr u32 kStubVectorSlot = 0x24;
// Fixed low-memory addresses of the ST: three TOS system variables and the vector of TRAP #1,
// which is exception 33, so 33 * 4 = 0x84.
constexpr u32 kDrvbits = 0x4C2, kBootdev = 0x446, kSysbase = 0x4F2, kTrap1Vector = 0x84;

// One drive per single-letter subfolder (true, with the highest letter as count), or the whole
// folder as C: (false, count 1). Hidden entries are ignored; a folder of only those counts 0.
bool determineMaxPartitions(const std::string& folder, int& count) {
    count = 0;
    DIR* d = opendir(folder.c_str());
    if (!d) {
        std::fprintf(stderr, "[gemdos] cannot access: %s\n", folder.c_str());
        return false;
    }
    // The names are collected first and the folder closed, so the early returns below leave no
    // directory stream open.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    // readdir also reports "." and "..", so two names or fewer mean an empty folder, which is
    // served as an empty C:.
    if (names.size() <= 2) {
        count = 1;
        return false;
    }
    int highest = 0;
    for (const std::string& n : names) {
        if (n[0] == '.') continue;
        const int c = std::toupper(static_cast<unsigned char>(n[0]));
        // One visible entry that is not a single letter C to Z settles it for the whole folder:
        // "C", "D" and "README.TXT" together give one drive C: holding all three.
        if (n.size() != 1 || c < 'C' || c > 'Z') {
            count = 1;
            return false;
        }
        // The count reaches up to the highest letter, gaps included: "C" and "F" give 4, and
        // probeDrives later skips D and E because nothing is there.
        highest = std::max(highest, c - 'C' + 1);
    }
    count = highest;
    return true;
}

// Why a folder that maps no drive maps none, for its console line, from its listing (`listed`
// false when it could not be listed; `shown`, its entries the ST sees): an empty folder is a
// drive C:, so a listing of nothing shown holds only hidden entries.
const char* noDriveReason(bool listed, const std::vector<std::string>& shown) {
    if (!listed) return "it cannot be listed";
    // Any visible name other than a single letter C to Z would have made the whole folder drive
    // C:, so entries that are shown and still map nothing must be single letters that are not
    // folders.
    return shown.empty() ? "it holds only hidden entries (names beginning with '.'), which the ST does not see; "
                           "put a file or folder in it"
                         : "none of its single-letter entries C to Z is a folder";
}

// stat follows links, so a symbolic link to a folder counts as a folder.
bool isDirectory(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that holds the user's whole disk or home gives the guest far more than a drive.
bool tooBroad(const std::string& canon) {
    if (canon == "/") return true;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return false;
    const std::string h = GemdosHd::physicalCanon(varko::hostpath::makeAbsolute(home));
    // The second test finds a home lying below the folder: "/home" is refused for the home
    // "/home/user". The added slash keeps "/home/us" from matching it, and a folder inside the
    // home passes.
    return h == canon || h.compare(0, canon.size() + 1, canon + "/") == 0;
}
}  // namespace

GemdosHd::GemdosHd(MemoryPort& memory, CpuPort& cpu) : memory_(memory), cpu_(cpu) {}

GemdosHd::~GemdosHd() {
    clearAllFileHandles();
    for (EmuDrive& d : drives_) dropCurrent(d);
}

// Registers and flags.

u32 GemdosHd::reg(int n) const { return cpu_.reg(n); }
void GemdosHd::setDreg(int n, u32 v) { cpu_.setReg(n, v); }
// The CPU port numbers the address registers 8 to 15 after the data registers, which is why trap()
// reads the stack pointer A7 as reg(15).
void GemdosHd::setAreg(int n, u32 v) { cpu_.setReg(n + 8, v); }
u16 GemdosHd::getSR() const { return cpu_.sr(); }
void GemdosHd::setSR(u16 v) { cpu_.setSr(v); }
u32 GemdosHd::getUSP() const { return cpu_.usp(); }
void GemdosHd::setUSP(u32 v) { cpu_.setUsp(v); }
u32 GemdosHd::getPC() const { return cpu_.pc(); }

// The host writes RAM behind the Mega STE cache, which nothing snoops.
void GemdosHd::flushCache() {
    memory_.flushCpuCache();
}

// Guest memory.

bool GemdosHd::inRam(u32 addr, u32 len) { return memory_.hostRamPtr(addr & 0xFFFFFF, len) != nullptr; }

bool GemdosHd::inRomWindow(u32 addr, u32 len) const {
    const u32 size = memory_.romWindowSize();
    const u32 a = addr & 0xFFFFFF;
    if (len == 0) len = 1;
    // The subtraction is unsigned, so an address below the ROM base wraps to a huge value and
    // fails the same comparison as one past the end. Both the first and the last byte are tested,
    // and a window of size 0 holds nothing.
    return a - memory_.tosBase() < size && a + len - 1 - memory_.tosBase() < size;
}

// The whole range must lie in RAM or, where allowed, wholly in the ROM window. Callers about to
// write pass romAllowed as false.
bool GemdosHd::checkArea(u32 addr, u32 len, bool romAllowed) {
    if (inRam(addr, len)) return true;
    return romAllowed && inRomWindow(addr, len);
}

u8 GemdosHd::readByte(u32 addr) {
    const u32 a = addr & 0xFFFFFF;
    return checkArea(a, 1, true) ? memory_.read8(a) : 0;
}

u16 GemdosHd::readWord(u32 addr) {
    const u32 a = addr & 0xFFFFFF;
    // Put together from two byte reads, high byte first, so an odd guest address needs no special
    // case.
    return checkArea(a, 2, true) ? u16(memory_.read8(a) << 8 | memory_.read8((a + 1) & 0xFFFFFF)) : 0;
}

u32 GemdosHd::readLong(u32 addr) {
    const u32 a = addr & 0xFFFFFF;
    return checkArea(a, 4, true) ? memory_.read32(a) : 0;
}

void GemdosHd::writeByte(u32 addr, u8 v) {
    if (inRam(addr, 1)) memory_.write8(addr & 0xFFFFFF, v);
}

void GemdosHd::writeWord(u32 addr, u16 v) {
    // The range is tested as a whole before the first byte goes out, so a word on the edge of RAM
    // is dropped entirely rather than half written.
    if (!inRam(addr, 2)) return;
    memory_.write8(addr & 0xFFFFFF, u8(v >> 8));
    memory_.write8((addr + 1) & 0xFFFFFF, u8(v));
}

void GemdosHd::writeLong(u32 addr, u32 v) {
    if (!inRam(addr, 4)) return;
    for (u32 i = 0; i < 4; ++i) memory_.write8((addr + i) & 0xFFFFFF, u8(v >> (24 - 8 * i)));
}

bool GemdosHd::getString(u32 addr, std::string& out) {
    out.clear();
    // The limit ends the scan of a string that has no terminator. On failure `out` keeps the
    // characters read so far, so callers must go by the result.
    for (u32 i = 0; i < 65536; ++i) {
        const u32 a = (addr + i) & 0xFFFFFF;
        if (!checkArea(a, 1, true)) return false;
        const u8 c = memory_.read8(a);
        if (c == 0) return true;
        out += char(c);
    }
    return false;
}

// The running process and its ancestors.

u32 GemdosHd::runningProcess() { return actPdAddr_ ? readLong(actPdAddr_) : 0; }

// Walks from the running process up through the parent pointer at 0x24 of each basepage. The limit
// of 12 steps and the RAM check keep a damaged or circular chain in guest memory from trapping the
// host. While actPdAddr_ is 0, nothing matches.
bool GemdosHd::basepageMatches(u32 bp) {
    u32 p = runningProcess();
    for (int i = 0; i < 12 && p && inRam(p, 256); ++i) {
        if (p == bp) return true;
        p = readLong(p + 0x24);
    }
    return false;
}

// Host-file slots.

int GemdosHd::findFreeFileHandle() const {
    for (int i = 0; i < 64; ++i)
        if (!fileHandles_[i].inUse) return i;
    return -1;
}

int GemdosHd::closeFileHandle(int slot) {
    FileHandle& h = fileHandles_[slot];
    // fclose writes out what is still buffered, so a full disk may show only here. EIO stands in
    // when the failure left no errno, since 0 would read as success.
    const int e = h.inUse && h.file && std::fclose(h.file) != 0 ? (errno ? errno : EIO) : 0;
    // The slot is freed even when closing failed, because the stream may not be used again after
    // fclose.
    h = FileHandle{};
    return e;
}

void GemdosHd::clearAllFileHandles() {
    for (int i = 0; i < 64; ++i) closeFileHandle(i);
    // Redirections name slots by number, so they go too; one left behind would reach whatever file
    // takes that slot next.
    for (int k = 0; k < 5; ++k) unforceFileHandle(k);
}

void GemdosHd::unforceFileHandle(int k) { forcedHandles_[k] = ForcedHandle{}; }

// Turns a guest handle into a slot, or -1 when the handle is not one of ours. Handles 0 to 4 count
// only while redirected; the others are slot + 64, so 66 is slot 2, while 10 gives -54 and fails
// the range test.
int GemdosHd::getValidFileHandle(u32 handle) {
    int slot;
    if (handle <= 4) {
        ForcedHandle& f = forcedHandles_[handle];
        if (f.handle < 0) return -1;
        // A redirection lasts only while its owner is the running process or one of its ancestors.
        // One left by a process that has ended is removed here, at its next use.
        if (!basepageMatches(f.owner)) {
            unforceFileHandle(int(handle));
            return -1;
        }
        slot = f.handle;
    } else {
        slot = int(handle) - 64;
    }
    if (slot < 0 || slot > 63 || !fileHandles_[slot].inUse) return -1;
    return slot;
}

// Lifecycle.

void GemdosHd::unmount() {
    if (!mounted_) return;
    clearAllFileHandles();
    forgetNameTables();
    // dropCurrent comes first for each drive, so the current folder held open is given up before
    // the slot is marked unused.
    for (EmuDrive& d : drives_) dropCurrent(d), d.hostRoot.clear(), d.enabled = false, d.driveNumber = -1;
    numDrives_ = 0, driveBits_ = 0, bootDrive_ = 0, currentDrive_ = 0;
    memory_.detachHostDrive();
    mounted_ = false;
    folder_.clear();
    std::fprintf(stderr, "[gemdos] GEMDOS HDD unmounted\n");
}

void GemdosHd::reset() {
    // With this cleared, the next boot() skips its own clean-up, which the lines below have
    // already done.
    booted_ = false;
    initCurPaths();
    actPdAddr_ = 0;
    userCallLevel_ = 0;
    currentDrive_ = u16(bootDrive_);
    clearAllFileHandles();
}

// The reserved words.

bool GemdosHd::handleOpcode(u16 op) {
    switch (op) {
    case 0x0009: pexecBpCreated(); break;
    case 0x000A: sysInit(); break;
    case 0x0008: trap(); break;
    default: return false;
    }
    // Flushed after each reserved word, whatever its outcome, since any of the three handlers may
    // have written guest RAM.
    flushCache();
    return true;
}

bool GemdosHd::trap() {
    u16 sr = getSR();
    // The stack holds the exception frame of TRAP #1: the caller's SR at sp, its PC at sp + 2, six
    // bytes in all.
    const u32 sp = reg(15);
    const bool superCaller = (readWord(sp) & 0x2000) != 0;
    callerPc_ = readLong(sp + 2);
    if (!superCaller) userCallLevel_ = sp + 6;
    // Arguments lie on the caller's own stack: just above the frame for a supervisor caller, at
    // USP for a user one.
    u32 p = superCaller ? sp + 6 : getUSP();
    const u16 f = readWord(p);
    if (trace_ && f > 0x35) std::fprintf(stderr, "[gemdos] call 0x%02X at PC $%06X\n", f, callerPc_ & 0xFFFFFF);
    p += 2;

    Verdict v = Verdict::PassOn;
    switch (f) {
    case 0x00:
    case 0x31:
    // The verdict stays PassOn: the host files are closed here and TOS still ends the process.
    case 0x4C: terminateClose(); break;
    // Only noted, so that names without a drive letter can be placed; TOS carries out the call as
    // well.
    case 0x0E: currentDrive_ = readWord(p); break;
    case 0x36: v = gemDFree(p); break;
    case 0x39: v = gemMkDir(p); break;
    case 0x3A: v = gemRmDir(p); break;
    case 0x3B: v = gemChDir(p); break;
    case 0x3C: v = gemCreate(p); break;
    case 0x3D: v = gemOpen(p); break;
    case 0x3E: v = gemClose(p); break;
    case 0x3F: v = gemRead(p); break;
    case 0x40: v = gemWrite(p); break;
    case 0x41: v = gemFDelete(p); break;
    case 0x42: v = gemLSeek(p); break;
    case 0x43: v = gemFattrib(p); break;
    case 0x46: v = gemForce(p); break;
    case 0x47: v = gemGetDir(p); break;
    case 0x4B: v = gemPexec(p); break;
    case 0x4E: v = gemSFirst(p); break;
    case 0x4F: v = gemSNext(); break;
    case 0x56: v = gemRename(p); break;
    case 0x57: v = gemGSDToF(p); break;
    default: break;
    }

    // With SR 0x2300, Handled gives 0x2304, PassOn 0x2300 and PexecContinue 0x2306. This is the
    // live SR the stub runs with, not the copy in the frame.
    switch (v) {
    case Verdict::Handled: sr = u16((sr & ~kFlagV) | kFlagZ); break;
    case Verdict::PassOn: sr = u16(sr & ~(kFlagZ | kFlagV)); break;
    case Verdict::PexecContinue: sr = u16(sr | kFlagZ | kFlagV); break;
    }
    setSR(sr);
    return v != Verdict::PassOn;
}

// Start-up: the stub's initialisation routine runs once per boot of TOS.

void GemdosHd::sysInit() {
    // Merged rather than overwritten, so drives TOS already knows stay: 0x03 for A: and B: with a
    // mapped C: (0x04) gives 0x07.
    driveBits_ |= readLong(kDrvbits);
    writeLong(kDrvbits, driveBits_);
    boot();
    if (trace_) std::fprintf(stderr, "[gemdos] sysInit : _drvbits=$%08X\n", driveBits_);
}

void GemdosHd::boot() {
    // A second start without reset() in between: paths, handles and process data of the previous
    // run are dropped first.
    if (booted_) {
        initCurPaths();
        actPdAddr_ = 0;
        userCallLevel_ = 0;
        currentDrive_ = u16(bootDrive_);
        clearAllFileHandles();
    }
    booted_ = true;
    if (!mounted_) return;

    const u16 bootdev = readWord(kBootdev);
    if (bootdev < 26) bootDrive_ = bootdev, currentDrive_ = bootdev;

    if (memory_.tosVersion() == 0x0100)
        actPdAddr_ = (readWord(memory_.tosBase() + 0x1C) >> 1) == 4 ? 0x873C : 0x602C;
    else
        actPdAddr_ = readLong(readLong(kSysbase) + 0x28);

    // Must be read before the vector is replaced below: the stub would otherwise keep its own
    // address as the previous handler, and calls passed on would come back to it.
    const u32 previous = readLong(kTrap1Vector);
    if (u8* slot = memory_.cartBytes(kStubVectorSlot, 4))
        for (u32 i = 0; i < 4; ++i) slot[i] = u8(previous >> (24 - 8 * i));
    writeLong(kTrap1Vector, kStubHandler);
    if (trace_)
        std::fprintf(stderr, "[gemdos] hook installed: (0x84)=$%06X, previous=$%06X, act_pd=$%06X\n", kStubHandler,
                     previous & 0xFFFFFF, actPdAddr_ & 0xFFFFFF);
}

// Mapping.

int GemdosHd::probeDrives(const std::string& folder, EmuDrive* slots) {
    int count = 0;
    bool split = determineMaxPartitions(folder, count);
    // A file a rename left under a private name, which the listing leaves alone, is the user's:
    // a folder of nothing else is a drive, not an empty one refused.
    if (split && count == 0 && holdsKeptLeftover(folder)) split = false, count = 1;
    int mapped = 0;
    // Drive numbers count from A: as 0, so C: is 2 and Z: is 25. A count of 1 tries C: alone, a
    // count of 4 tries C: to F:.
    for (int i = 2; i <= count + 1 && i <= 25; ++i) {
        std::string candidate = varko::hostpath::stripTrailingSep(folder, varko::hostpath::kHostStyle);
        if (split) candidate += std::string("/") + char('A' + i);
        if (access(candidate.c_str(), F_OK) != 0)
            candidate.back() = char(std::tolower(static_cast<unsigned char>(candidate.back())));
        if (access(candidate.c_str(), F_OK) != 0 || !isDirectory(candidate)) continue;
        // C: takes slot 0 and Z: slot 23, so the caller's array needs 24 entries. Slots of letters
        // not found are left untouched.
        EmuDrive& d = slots[i - 2];
        d.hostRoot = physicalCanon(candidate);
        d.driveNumber = i;
        d.enabled = true;
        ++mapped;
    }
    return mapped;
}

// A trial run into scratch slots, so a folder that turns out to map nothing leaves the current
// mount as it was.
int GemdosHd::countMappableDrives(const std::string& folder) {
    EmuDrive scratch[24];
    return probeDrives(folder, scratch);
}

void GemdosHd::initDrives(const std::string& folder) {
    clearAllFileHandles();
    clearAllInternalDTAs();
    forgetNameTables();
    // probeDrives fills in only the slots it maps, so letters of the previous folder must be
    // switched off beforehand.
    for (EmuDrive& d : drives_) d.enabled = false, d.driveNumber = -1;
    numDrives_ = probeDrives(folder, drives_);
    driveBits_ = 0;
    for (const EmuDrive& d : drives_)
        if (d.enabled) driveBits_ |= 1u << d.driveNumber;
    initCurPaths();
    bootDrive_ = drives_[0].enabled ? 2 : 0;
}

bool GemdosHd::setDirectory(const std::string& path, Refusal* why) {
    const auto refuse = [why](Refusal r) {
        if (why) *why = r;
        return false;
    };
    if (why) *why = Refusal::None;
    if (!isDirectory(path)) {
        std::fprintf(stderr, "[gemdos] folder not found or not a folder: %s\n", path.c_str());
        return refuse(Refusal::NotFound);
    }
    trace_ = switches().text(Sw::GemdosTrace) != nullptr;
    const std::string folder = varko::hostpath::makeAbsolute(path);
    // Tested in its physical form, so a link that leads to the home folder or the root is refused
    // too.
    if (tooBroad(physicalCanon(varko::hostpath::stripTrailingSep(folder, varko::hostpath::kHostStyle)))) {
        std::fprintf(stderr, "[gemdos] Folder too broad (root / home) — refused: %s\n", path.c_str());
        return refuse(Refusal::TooBroad);
    }
    // A rename a kill cut short may have left the folder's only file under a private name: it is
    // put back before the folder's entries decide its drives.
    std::vector<std::string> entries;
    const bool listed = readFolder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), entries);
    if (countMappableDrives(folder) == 0) {
        // At start-up there is no mount to keep.
        std::fprintf(stderr, "[gemdos] no GEMDOS drive mapped from %s: %s%s\n", path.c_str(),
                     noDriveReason(listed, entries), mounted_ ? " (current mount kept)" : "");
        return refuse(listed && entries.empty() ? Refusal::OnlyHidden : Refusal::NoDrive);
    }
    // From here on the old mount is replaced; each refusal above returns before any drive, handle
    // or name table is touched.
    initDrives(folder);
    memory_.attachHostDrive(this, kCartData, kStubSize);
    currentDrive_ = u16(bootDrive_);
    mounted_ = true;
    folder_ = physicalCanon(varko::hostpath::stripTrailingSep(folder, varko::hostpath::kHostStyle));
    for (const EmuDrive& d : drives_)
        if (d.enabled) std::fprintf(stderr, "[gemdos] HDD GEMDOS : %c: <-> %s\n", 'A' + d.driveNumber, d.hostRoot.c_str());
    return true;
}
