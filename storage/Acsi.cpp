// The ACSI targets and their command interpreter: command blocks byte by byte, the commands a
// hard-disk driver sends, sense data, and the images behind the targets.
#include "storage/Acsi.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Switches.h"
#include "config/HostFile.h"
#include "storage/UltraSatan.h"

namespace {
// The switch is looked up on the first call and the answer kept, so a later change of the switch
// has no effect on tracing.
bool acsiTrace() {
    static const bool on = switches().text(Sw::AcsiTrace) != nullptr;
    return on;
}

// Direct-access device, not removable, version 1, additional length 31, then the identity.
constexpr u8 kInquiry[36] = {0x00, 0x00, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00, 'V', 'a', 'r', 'k',
                             'o',  ' ',  ' ',  ' ',  'E',  'm',  'u',  'l',  'a', 't', 'e', 'd',
                             'H',  'a',  'r',  'd',  'd',  'i',  's',  'k',  '0', '1', '8', '0'};

// Covers the six- and ten-byte command groups plus REPORT LUNS (0xA0). Passing here only means the
// block gets collected: emulateCommand() still refuses an opcode it has no case for, with the same
// sense 0x20.
bool acceptedOpcode(u8 op) { return op <= 0x5F || op == 0xA0; }

// Index of the last byte of a command block by its opcode.
int lastByte(u8 op) {
    // The opcode's group fixes the block length: 6 bytes below 0x20, 10 below 0x60, otherwise 12.
    // feedByte() filters opcodes first, so the last case is reached for 0xA0 alone.
    if (op < 0x20) return 5;
    if (op < 0x60) return 9;
    return 11;
}

// Turns an additional sense code into the coarser sense key of the extended REQUEST SENSE reply: 2
// not ready, 5 illegal request, 4 hardware error. The read and write failures 0x01 and 0x03 take
// the default, 4.
u8 senseKey(u8 code) {
    switch (code) {
    case 0x00: return 0;
    case 0x3A: return 2;
    case 0x20:
    case 0x21:
    case 0x24:
    case 0x25: return 5;
    default: return 4;
    }
}

// With kMaxSectors the largest offset lies just under 2^41, so this relies on a 64-bit long.
bool seekTo(std::FILE* f, u64 offset) { return std::fseek(f, long(offset), SEEK_SET) == 0; }

// The most sectors a target can hold: READ CAPACITY and the 10-byte commands carry 32-bit addresses.
constexpr u64 kMaxSectors = 0xFFFFFFFFull;

// Opens the image with the open(2) flags given, only when it is a regular file, and never waiting
// on a FIFO's other end; null when that fails.
std::FILE* openImage(const std::string& path, int flags) {
    varko::hostfile::Open result;
    const int fd = varko::hostfile::openRegularFd(path, flags, result);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, flags == O_RDWR ? "rb+" : "rb");
    // A stream made by fdopen owns the descriptor and fclose() ends both; when fdopen fails nobody
    // owns it, so it is closed here.
    if (!f) ::close(fd);
    return f;
}

// Shortens a path for messages to the user: "disks/a.img" gives "a.img", and a name without a
// slash comes back whole.
std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// unmountAll() only compares the adapter pointer and never follows it, so the UltraSatan may be
// destroyed before this object.
Acsi::~Acsi() { unmountAll(); }

bool Acsi::isAdapterTarget(int target) const {
    // The adapter takes two neighbouring targets, cut off at the end of the bus: base 6 covers 6
    // and 7, base 7 covers 7 alone.
    return usatan != nullptr && usBase >= 0 && target >= usBase && target <= std::min(usBase + 1, 7);
}

bool Acsi::anyEnabled() const {
    // An adapter slot counts as enabled even while it has no image.
    for (const Target& t : targets)
        if (t.enabled) return true;
    return false;
}

std::string Acsi::mountedPath(int target) const {
    if (target < 0 || target > 7 || !targets[target].enabled) return {};
    return targets[target].path;
}

// Compares device and inode rather than paths, so one image reached through a link or another
// spelling is still recognised. Read-only targets are passed over because they hold no write lock.
// The index is not checked here: callers pass 0 to 7.
int Acsi::holderOf(int target) const {
    struct stat mine {};
    if (!targets[target].file || ::fstat(fileno(targets[target].file.get()), &mine) != 0) return -1;
    for (int i = 0; i < 8; ++i) {
        const Target& t = targets[i];
        struct stat other {};
        if (i == target || !t.file || t.readOnly || ::fstat(fileno(t.file.get()), &other) != 0) continue;
        if (other.st_dev == mine.st_dev && other.st_ino == mine.st_ino) return i;
    }
    return -1;
}

// The old image is closed inside openTarget(), whether or not the new one opens, so targets
// waiting for it are served in both cases. Opening comes first so that a target remounting its own
// image gets the lock back before a waiting reader can take it.
bool Acsi::mount(int target, const std::string& path) {
    if (target < 0 || target > 7) return false;
    const bool mounted = openTarget(target, path);
    takeOverFrom(target);
    return mounted;
}

bool Acsi::openTarget(int target, const std::string& path) {
    Target& t = targets[target];
    // Closing the old stream releases its lock. Without this, mounting the same image again on
    // this target would find it busy through its own earlier opening.
    t.file.reset();
    t.enabled = false;
    t.readOnly = false;
    t.heldBy = -1;
    t.sectors = 0;
    // A refused mount leaves an adapter slot enabled but empty, so it still answers and reports a
    // missing medium (0x3A). A plain target disappears from the bus.
    auto refuse = [&] {
        t.path.clear();
        t.enabled = isAdapterTarget(target);
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            std::fprintf(stderr, "[acsi] image not found: %s — not mounted\n", path.c_str());
        else std::fprintf(stderr, "[acsi] cannot open: %s (%s)\n", path.c_str(), std::strerror(errno));
        return refuse();
    }
    // Only whole sectors are accepted: 1,024 bytes make two sectors, while 1,000 bytes are
    // refused.
    if (st.st_size <= 0 || st.st_size % 512 != 0) {
        std::fprintf(stderr, "[acsi] invalid image (zero size or not a multiple of 512): %s\n", path.c_str());
        return refuse();
    }
    // A folder or a device named as a disk is no image: its size says nothing of sectors.
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "[acsi] image is not a regular file: %s — not mounted\n", path.c_str());
        return refuse();
    }
    // A block address is 32 bits wide on the bus: a larger disk would wrap its sectors onto others.
    const u64 blocks = u64(st.st_size) / 512;
    // This bound also makes the later narrowing of the count to 32 bits lossless.
    if (blocks > kMaxSectors) {
        std::fprintf(stderr, "[acsi] image too large (%llu sectors, at most %llu): %s — not mounted\n",
                     (unsigned long long)blocks, (unsigned long long)kMaxSectors, path.c_str());
        return refuse();
    }
    // A file its owner made read-only stays so, even for a user who may write anything.
    std::FILE* f = (st.st_mode & S_IWUSR) ? openImage(path, O_RDWR) : nullptr;
    // Two instances writing one disk would leave its file system a mix of both: the second one
    // gets the image read-only.
    bool busy = false;
    // An flock belongs to one opening of the file, so a second opening in this same process
    // conflicts as well. Only EWOULDBLOCK means busy: on any other error, such as a file system
    // without locks, the image stays writable but unlocked.
    if (f && ::flock(fileno(f), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        std::fclose(f);
        f = nullptr;
        busy = true;
    }
    // Reached when the image is busy, when its owner may not write it, or when opening it for
    // writing failed. The read-only opening takes no lock and so never stands in a writer's way.
    if (!f) {
        f = openImage(path, O_RDONLY);
        t.readOnly = f != nullptr;
    }
    if (!f) {
        std::fprintf(stderr, "[acsi] cannot open: %s\n", path.c_str());
        return refuse();
    }
    t.file.reset(f);
    t.sectorSize = 512;
    t.sectors = u32(blocks);
    t.scsiLevel = 1;
    t.senseCode = 0;
    t.enabled = true;
    t.path = path;
    // Lets the console report the first lost write of the newly mounted image.
    t.lossTold = false;
    // 2,048 sectors of 512 bytes make one MB, so 65,536 sectors print as 32.0 MB.
    std::fprintf(stderr, "[acsi] ACSI %d <-> %s (%u sectors, %.1f MB%s)\n", target, path.c_str(), t.sectors,
                 double(t.sectors) / 2048.0, t.readOnly ? ", read-only" : "");
    if (busy) {
        // The lock cannot tell another target of this bus (the adapter's other slot) from another
        // instance; the targets' open files can.
        const int holder = holderOf(target);
        // Stays -1 when another instance has the lock. takeOverFrom() looks for a target number
        // here, so such an image remains read-only until it is mounted again.
        t.heldBy = holder;
        const std::string by = holder >= 0 ? "ACSI " + std::to_string(holder) : std::string("another instance");
        std::fprintf(stderr, "[acsi] %s: image in use by %s — mounted READ-ONLY\n", path.c_str(), by.c_str());
        if (writeLostHook)
            writeLostHook("ACSI " + std::to_string(target) + ": " + fileName(path) + " is read-only (in use by " + by +
                          ")");
    }
    return true;
}

// The image stays the same file while one target writes it and another reads it: the reader
// reads the file itself, not a copy. Once the writer has let the file go, the reader opens it for
// writing and takes the lock; another instance may have taken it in between, and then holds it.
void Acsi::takeOverFrom(int released) {
    for (int i = 0; i < 8; ++i) {
        Target& t = targets[i];
        if (i == released || t.heldBy != released || !t.file) continue;
        // The released target may have mounted the same image again and still be its writer; the
        // reader then goes on waiting for it.
        if (holderOf(i) == released) continue;
        t.heldBy = -1;
        struct stat st {};
        std::FILE* f = ::fstat(fileno(t.file.get()), &st) == 0 && (st.st_mode & S_IWUSR) ? openImage(t.path, O_RDWR)
                                                                                          : nullptr;
        struct stat now {};
        if (f && (::fstat(fileno(f), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            std::fclose(f);   // the name leads elsewhere now: the target keeps the file it reads
            f = nullptr;
        }
        const bool busy = f && ::flock(fileno(f), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (busy) {
            std::fclose(f);
            f = nullptr;
            std::fprintf(stderr, "[acsi] %s: image in use by another instance — ACSI %d stays READ-ONLY\n",
                         t.path.c_str(), i);
            if (writeLostHook)
                writeLostHook("ACSI " + std::to_string(i) + ": " + fileName(t.path) +
                              " is read-only (in use by another instance)");
        }
        if (!f) continue;
        // The writable stream is already open and locked when it replaces the read-only one, so
        // the target is at no point without its file. The sector count from mounting is kept.
        t.file.reset(f);
        t.readOnly = false;
        std::fprintf(stderr, "[acsi] ACSI %d: %s now writable (ACSI %d let it go)\n", i, t.path.c_str(), released);
    }
}

// No takeover is tried, since every reader closes along with its writer. Adapter slots stay
// enabled, now empty.
void Acsi::unmountAll() {
    for (int i = 0; i < 8; ++i) {
        Target& t = targets[i];
        t.file.reset();
        t.path.clear();
        t.readOnly = false;
        t.heldBy = -1;
        t.sectors = 0;
        t.enabled = isAdapterTarget(i);
    }
}

// The adapter is borrowed, not owned: it must outlive its attachment, because commands call into
// it. Images already mounted on its targets stay mounted, and an invalid base or a null adapter
// changes nothing.
void Acsi::attachUltraSatan(int first, UltraSatan* adapter) {
    if (first < 0 || first > 7 || !adapter) return;
    usatan = adapter;
    usBase = first;
    for (int i = first; i <= std::min(first + 1, 7); ++i) {
        targets[i].enabled = true;
        targets[i].senseCode = 0;
    }
    std::fprintf(stderr, "[usatan] UltraSatan attached on ACSI targets %d-%d\n", first, std::min(first + 1, 7));
}

void Acsi::detachUltraSatan() {
    // Slots with an image carry on as plain targets, and empty ones leave the bus. This has to run
    // before usBase is cleared, as it supplies the range.
    if (usBase >= 0)
        for (int i = usBase; i <= std::min(usBase + 1, 7); ++i) targets[i].enabled = targets[i].file != nullptr;
    usatan = nullptr;
    usBase = -1;
    usWritePending = 0;
}

// Clears the state of the bus and of the command in progress. Mounted images, each target's sense
// data and the adapter's attachment survive.
void Acsi::reset() {
    curTarget = 0;
    cmdPos = 0;
    std::memset(cmd, 0, sizeof cmd);
    opcode = 0;
    status = 0;
    errLatch = 0;
    respLen = 0;
    dataOut = 0;
    usWritePending = 0;
}

// Rewinding the position makes the next byte an opcode, so a half-sent block is dropped when a
// target is selected.
void Acsi::selectTarget(int id) {
    curTarget = id & 7;
    cmdPos = 0;
}

u32 Acsi::lba() const {
    // Ten-byte commands carry a full 32-bit big-endian address in bytes 2 to 5.
    if (opcode >= 0x20) return u32(cmd[2]) << 24 | u32(cmd[3]) << 16 | u32(cmd[4]) << 8 | cmd[5];
    // Six-byte commands have 21 address bits; the top three bits of byte 1 are the logical unit
    // and are masked off. Bytes 01 02 03 give 0x010203, sector 66,051.
    return (u32(cmd[1]) << 16 | u32(cmd[2]) << 8 | cmd[3]) & 0x1FFFFF;
}

int Acsi::count() const {
    if (opcode >= 0x20) return cmd[7] << 8 | cmd[8];
    // In the six-byte READ and WRITE a count byte of 0 means 256 sectors. In the ten-byte forms a
    // zero count stays zero.
    if (cmd[4] == 0 && (opcode == 0x08 || opcode == 0x0A)) return 256;
    return cmd[4];
}

// Status 2 is CHECK CONDITION. The reason is kept per target, so a later REQUEST SENSE finds it
// even if another target was used in between. A caller passing lbaValid must have set infoLba
// beforehand.
void Acsi::fail(u8 sense, bool lbaValid) {
    status = 2;
    cur().senseCode = sense;
    cur().infoValid = lbaValid ? 1 : 0;
}

void Acsi::succeed() {
    status = 0;
    cur().senseCode = 0;
    cur().infoValid = 0;
}

// Returns true only when this byte completed a command that was then carried out, leaving status,
// respLen and dataOut for the data phase. False covers both a block still being collected and a
// refusal; status tells them apart.
bool Acsi::feedByte(u8 byte) {
    Target& t = cur();
    if (!t.enabled) {
        status = 2;
        return false;
    }
    // A refused opcode advances the position too, so the bytes after it are not mistaken for new
    // opcodes: each gets the same refusal until the target is selected again or the bus is reset.
    if (cmdPos == 0) {
        opcode = byte;
        cmd[0] = byte;
        errLatch = 0;
        cmdPos = 1;
        if (acceptedOpcode(byte)) status = 0;
        else fail(0x20);
        return false;
    }
    // The block buffer holds 16 bytes; further ones are answered but not stored.
    if (cmdPos >= 16) {
        if (acceptedOpcode(opcode)) status = 0;
        else fail(0x20);
        return false;
    }
    const int index = cmdPos;
    cmd[cmdPos++] = byte;
    if (!acceptedOpcode(opcode)) {
        fail(0x20);
        return false;
    }
    // Testing for equality makes a command run exactly once. In a six-byte block index 5 triggers
    // it, and a stray seventh byte is only stored.
    if (index != lastByte(opcode)) {
        status = 0;   // still collecting, or bytes after a completed command
        return false;
    }
    if (opcode < 0x20) {
        // INQUIRY runs for every logical unit, because its reply is how a driver learns that a
        // unit does not exist.
        if (lun0() || opcode == 0x12) {
            emulateCommand();
            return true;
        }
        t.senseCode = 0x25;
        // REQUEST SENSE to a missing unit succeeds and reports the 0x25 just stored; other
        // six-byte commands end in a check condition.
        if (opcode == 0x03) {
            respLen = 0;
            dataOut = 0;
            cmdRequestSense();
            return true;
        }
        status = 2;
        return false;
    }
    // Has to come before the logical unit test: 'U' is 0x55, which lun0() would take for a
    // non-zero unit, and the adapter's own command would be refused.
    if (opcode == 0x20 && isAdapterTarget(curTarget) && cmd[1] == 'U' && cmd[2] == 'S') {
        executeUltraSatan();
        return true;
    }
    if (lun0()) {
        emulateCommand();
        return true;
    }
    t.senseCode = 0x25;
    status = 2;
    return false;
}

// Clears the previous command's data phase first, so a handler that sets no length leaves none
// pending. Each handler then sets the status, and respLen and dataOut where data follows.
void Acsi::emulateCommand() {
    respLen = 0;
    dataOut = 0;
    usWritePending = 0;
    Target& t = cur();
    switch (opcode) {
    case 0x00:
        // An adapter slot without an image answers like a drive with no medium. Success leaves the
        // stored sense code as it was.
        if (isAdapterTarget(curTarget) && !t.file) fail(0x3A);
        else status = 0;
        break;
    case 0x03: cmdRequestSense(); break;
    // FORMAT UNIT and MODE SELECT are accepted without touching the image, so formatting erases
    // nothing.
    case 0x04:
    case 0x15: succeed(); break;
    case 0x08:
    case 0x28: cmdReadSector(); break;
    case 0x0A:
    case 0x2A: cmdWriteSector(); break;
    case 0x0B: cmdSeek(); break;
    case 0x12: cmdInquiry(); break;
    case 0x1A: cmdModeSense(); break;
    case 0x1B: status = 0xFF; break;
    case 0x25: cmdReadCapacity(); break;
    case 0xA0: cmdReportLuns(); break;
    default: fail(0x20); break;
    }
    if (acsiTrace())
        std::fprintf(stderr, "[acsi] t=%d op=0x%02X lba=%u cnt=%d -> status=%d len=%d%s\n", curTarget, opcode, lba(),
                     count(), status, respLen, dataOut ? " (write)" : "");
}

void Acsi::cmdSeek() {
    Target& t = cur();
    const u32 address = lba();
    t.infoLba = address;
    if (t.file && address < t.sectors) {
        if (seekTo(t.file.get(), u64(address) * 512)) succeed();
        else fail(0x21);
    } else {
        fail(0x21);
    }
    // Set last because succeed() and fail() both clear it; the sought address is thus reported by
    // REQUEST SENSE either way.
    t.infoValid = 1;
}

void Acsi::cmdReadSector() {
    Target& t = cur();
    const u32 address = lba();
    const u32 n = u32(count());
    t.infoLba = address;
    t.infoValid = 1;
    if (!t.file) return fail(isAdapterTarget(curTarget) ? 0x3A : 0x01, true);
    // Subtracting avoids the 32-bit wrap that address + n could suffer, and the first test keeps
    // the difference positive. With 1,000 sectors, address 998 allows two sectors, while three
    // fail because 2 < 3.
    if (address >= t.sectors || t.sectors - address < n) return fail(0x21, true);
    if (!seekTo(t.file.get(), u64(address) * 512)) return fail(0x21, true);
    const size_t bytes = size_t(n) * 512;
    growResp(bytes);
    respLen = int(bytes);
    // Counts whole sectors, so one read only in part is not counted and is zeroed below with the
    // rest.
    const size_t got = std::fread(resp.data(), 512, n, t.file.get());
    if (got == n) {
        status = 0;
        t.senseCode = 0;
    } else {
        // Sectors the host could not read reach the ST as zeros, never as an older command's data.
        std::fill(resp.begin() + long(got * 512), resp.begin() + long(bytes), u8(0));
        fail(0x01, true);
    }
}

// Only the first half of a write: it checks the range, records the address in infoLba and
// announces a data phase towards the target. The data arrives through writeToDisk(), which is also
// where a read-only image is refused.
void Acsi::cmdWriteSector() {
    Target& t = cur();
    const u32 address = lba();
    const u32 n = u32(count());
    t.infoLba = address;
    t.infoValid = 1;
    if (!t.file) return fail(isAdapterTarget(curTarget) ? 0x3A : 0x03, true);
    if (address >= t.sectors || t.sectors - address < n) return fail(0x21, true);
    if (!seekTo(t.file.get(), u64(address) * 512)) return fail(0x21, true);
    if (n == 0) return fail(0x03, true);
    growResp(size_t(n) * 512);
    respLen = int(n * 512);
    dataOut = 1;
    status = 0;
    t.senseCode = 0;
}

void Acsi::writeToDisk(const u8* data, int length) {
    Target& t = cur();
    // A write announced by the adapter's own command goes to the adapter, even if the slot has an
    // image. The flag is cleared first, so the data is delivered once.
    if (usWritePending && isAdapterTarget(curTarget)) {
        usWritePending = 0;
        const int r = usatan->writeData(data, length);
        status = r ? 2 : 0;
        t.senseCode = r ? 0x24 : 0;
        return;
    }
    if (!t.file || t.readOnly) {
        status = 2;
        t.senseCode = 0x03;
        return;
    }
    std::FILE* f = t.file.get();
    const size_t n = length > 0 ? size_t(length) : 0;
    // The start sector is the one cmdWriteSector() stored. Flushing at once brings out a full disk
    // here, while the status can still report it, instead of in a later command or at closing.
    const bool ok = seekTo(f, u64(t.infoLba) * 512) && std::fwrite(data, 1, n, f) == n && std::fflush(f) == 0;
    if (ok) return;
    // A write fault: the driver sees the check condition and its sense, and the user is told.
    const int error = errno;
    // The error number was copied first because later library calls may change it. Without the
    // clearing, the stream's error flag would outlast this write.
    std::clearerr(f);
    status = 2;
    t.senseCode = 0x03;
    if (!t.lossTold)
        std::fprintf(stderr, "[acsi] %s: write at sector %u failed (%s) — sectors NOT saved, write fault reported\n",
                     t.path.c_str(), unsigned(t.infoLba), std::strerror(error));
    // The console hears of a lost write once per mount, while the hook below is told each time.
    t.lossTold = true;
    if (writeLostHook)
        writeLostHook("ACSI " + std::to_string(curTarget & 7) + ": write NOT saved to " + fileName(t.path) +
                      " (see console)");
}

void Acsi::cmdInquiry() {
    Target& t = cur();
    const int a = cmd[4];
    // Byte 0 is written even for an allocation length of 0, so the buffer needs at least one byte;
    // respLen still says 0.
    growResp(size_t(std::max(a, 1)));
    respLen = a;
    if (isAdapterTarget(curTarget)) {
        usatan->buildInquiry(curTarget - usBase, resp.data(), std::max(a, 1), lun0());
    } else {
        // The identity is cut or zero-padded to the length asked for: 40 bytes are the 36 of the
        // identity and four zeros.
        for (int i = 0; i < a; ++i) resp[size_t(i)] = i < 36 ? kInquiry[i] : 0;
        // 0x7F tells the driver that no device exists at this logical unit.
        resp[0] = lun0() ? 0x00 : 0x7F;
        if (a > 2) resp[2] = u8(t.scsiLevel);
    }
    succeed();
}

void Acsi::cmdModeSense() {
    Target& t = cur();
    t.infoValid = 0;
    if (cmd[3] != 0) return fail(0x24);
    // One cylinder is 128 sectors, hence the shift by 7: an image of 65,536 sectors reports 512
    // cylinders, sent as 00 02 00.
    const u32 s = t.sectors, c = t.sectors >> 7;
    const u8 page0[16] = {0x00, 0x0E, 0x00, 0x08, 0x00, u8(s >> 16), u8(s >> 8), u8(s),
                          0x00, 0x00, 0x02, 0x00, 0x00, 0x00,       0x00,      0x00};
    // Rigid-disk geometry: sectors / 128 cylinders of 128 heads, 7,200 rpm.
    u8 page4[24] = {0x04, 0x16, u8(c >> 16), u8(c >> 8), u8(c), 0x80};
    // The rotation rate is big-endian: 0x1C20 is 7,200.
    page4[20] = 0x1C;
    page4[21] = 0x20;
    std::vector<u8> reply;
    switch (cmd[2]) {
    case 0x00: reply.assign(page0, page0 + 16); break;
    case 0x04:
        reply = {0x18, 0x00, 0x00, 0x00};
        reply.insert(reply.end(), page4, page4 + 24);
        break;
    case 0x3F:
        // The first byte counts what follows it: 4 header bytes, 24 of page 4 and 16 of page 0
        // make 44, so 0x2B (43).
        reply = {0x2B, 0x00, 0x00, 0x00};
        reply.insert(reply.end(), page4, page4 + 24);
        reply.insert(reply.end(), page0, page0 + 16);
        break;
    default: return fail(0x24);
    }
    // The whole reply goes into the buffer, but only the allocated length is announced: asking for
    // 12 of 44 bytes sends 12.
    const size_t n = std::min(reply.size(), size_t(cmd[4]));
    growResp(reply.size());
    std::copy(reply.begin(), reply.end(), resp.begin());
    respLen = int(n);
    status = 0;
    t.senseCode = 0;
}

void Acsi::cmdReadCapacity() {
    Target& t = cur();
    if (isAdapterTarget(curTarget) && !t.file) return fail(0x3A);
    growResp(8);
    // The reply names the last address, not the count: 65,536 sectors give 00 00 FF FF. A mounted
    // image has at least one sector and an empty adapter slot was refused above, so the
    // subtraction does not wrap.
    const u32 last = t.sectors - 1;
    const u8 reply[8] = {u8(last >> 24), u8(last >> 16),        u8(last >> 8),        u8(last),
                         u8(t.sectorSize >> 24), u8(t.sectorSize >> 16), u8(t.sectorSize >> 8), u8(t.sectorSize)};
    std::copy(reply, reply + 8, resp.begin());
    respLen = 8;
    succeed();
}

void Acsi::cmdReportLuns() {
    growResp(16);
    std::fill(resp.begin(), resp.begin() + 16, u8(0));
    // A list length of 8 means one eight-byte entry follows; left at zero, it names logical unit
    // 0.
    resp[3] = 0x08;
    respLen = 16;
    succeed();
}

void Acsi::cmdRequestSense() {
    const Target& t = cur();
    const int a = cmd[4];
    growResp(22);
    std::fill(resp.begin(), resp.begin() + 22, u8(0));
    // An allocation length of 0 still yields the old four-byte form at level 1, the level
    // openTarget() sets.
    if (a != 0) respLen = std::min(a, 22);
    else respLen = t.scsiLevel == 1 ? 4 : 0;
    const u32 info = t.infoLba;
    // Short form: the code, with bit 7 set when an address follows in the next three bytes. Sense
    // 0x21 at sector 0x0500 is sent as A1 00 05 00.
    if (a == 0 || respLen <= 4) {
        resp[0] = t.senseCode;
        if (t.infoValid) {
            resp[0] |= 0x80;
            resp[1] = u8(info >> 16), resp[2] = u8(info >> 8), resp[3] = u8(info);
        }
    } else {
        // Extended form, where bit 7 of the first byte marks the address as valid.
        resp[0] = t.infoValid ? 0xF0 : 0x70;
        if (t.infoValid) resp[4] = u8(info >> 16), resp[5] = u8(info >> 8), resp[6] = u8(info);
        resp[2] = senseKey(t.senseCode);
        // 14 more bytes after the first eight make up the 22 of the full reply.
        resp[7] = 14;
        resp[12] = t.senseCode;
        resp[19] = u8(info >> 16), resp[20] = u8(info >> 8), resp[21] = u8(info);
    }
    // The sense data stays in the target, so asking again gives the same answer until another
    // command replaces it.
    status = 0;
}

void Acsi::executeUltraSatan() {
    respLen = 0;
    dataOut = 0;
    usWritePending = 0;
    Target& t = cur();
    // Any refusal by the adapter reaches the driver as sense 0x24.
    if (usatan->execute(cmd) != 0) {
        status = 2;
        t.senseCode = 0x24;
        return;
    }
    status = 0;
    t.senseCode = 0;
    const int len = usatan->dataLen();
    // The buffer is sized for the data to come, and usWritePending makes writeToDisk() pass that
    // data to the adapter instead of the image.
    if (usatan->hasPendingWrite()) {
        growResp(size_t(len));
        respLen = len;
        dataOut = 1;
        usWritePending = 1;
    } else if (len > 0) {
        growResp(size_t(len));
        // Copied into the common buffer so that the data phase is the same as for emulated
        // commands.
        std::copy(usatan->data(), usatan->data() + len, resp.begin());
        respLen = len;
    }
}

// Counts the entries in the image's first sector only; partitions chained from an extended one are
// not followed. The stream's position is put back afterwards, and a missing image or a failed read
// counts as 0.
int Acsi::partitionCountOne(std::FILE* f) {
    if (!f) return 0;
    const long saved = std::ftell(f);
    u8 sector[512];
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(sector, 1, 512, f) == 512;
    if (saved >= 0) std::fseek(f, saved, SEEK_SET);
    if (!ok) return 0;
    int n = 0;
    // The 55 AA signature marks a PC partition table: four 16-byte entries from 446, each with its
    // type at offset 4, hence 450, 466 and so on. Type 0 is an unused entry.
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
        for (int at : {450, 466, 482, 498}) n += sector[at] != 0 ? 1 : 0;
    } else {
        // Otherwise the sector is read as an Atari root sector: four 12-byte entries from 454,
        // whose flag byte has bit 0 set when the partition exists.
        for (int at : {454, 466, 478, 490}) n += (sector[at] & 1) ? 1 : 0;
    }
    return n;
}

int Acsi::partitionCount(int target) {
    if (target < 0 || target > 7 || !targets[target].enabled) return 0;
    return partitionCountOne(targets[target].file.get());
}

int Acsi::partitionCount() {
    int n = 0;
    // Adds up per target, so an image mounted on two targets is counted twice.
    for (Target& t : targets)
        if (t.enabled) n += partitionCountOne(t.file.get());
    return n;
}
