// Programs started from a mapped drive: TOS makes the basepage, the host loads and relocates the
// program behind it, and an ending process's files are closed.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/MemoryPort.h"
#include "config/HostFile.h"
#include "storage/GemdosHd.h"

namespace {
constexpr u32 kFileNotFound = u32(-33), kBadDrive = u32(-46), kBadFormat = u32(-66), kNoMemory = u32(-39);
constexpr u16 kFlagZ = 0x04, kFlagV = 0x02, kFlagS = 0x2000;
constexpr std::size_t kHeader = 28;
// What TOS keeps of a Pexec's caller on the caller's stack, below the call (48 bytes seen), with
// room to spare.
constexpr u32 kTosKeeps = 112;
// A Pexec started from the supervisor stack's free room comes back to the stub's $0009 word,
// through a frame of six bytes (every machine has a 68000), with the record of its caller above
// the call. Below $800 lie the exception vectors and the system variables.
constexpr u32 kLanding = 0xFA0042, kLandingMagic = 0x56504558, kLowestRoom = 0x800;
constexpr u32 kFrame = 6, kCall = 16, kRecord = 26, kRedirect = kFrame + kCall + kRecord;
// TOS runs every user-mode process on the supervisor stack from the same level, so the new
// process's own calls and interrupts use the top of the free room (170 bytes seen): a call from
// that room starts this far below the level.
constexpr u32 kChildUse = 512;

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

struct ProgramHeader {
    u32 text, data, bss, symbols, flags;
    u16 absolute;
};

// False for a file that is no TOS program: the branch word, and no segment of 2 GiB or more.
bool parseHeader(const u8* h, ProgramHeader& out) {
    if (h[0] != 0x60 || h[1] != 0x1A) return false;
    out = {be32(h + 2), be32(h + 6), be32(h + 10), be32(h + 14), be32(h + 22), u16(h[26] << 8 | h[27])};
    return !((out.text | out.data | out.bss) & 0x80000000u);
}
}  // namespace

GemdosHd::Verdict GemdosHd::gemPexec(u32 p) {
    const u16 mode = readWord(p);
    const u32 cmdline = readLong(p + 6), env = readLong(p + 10);
    if (mode != 0 && mode != 3) return Verdict::PassOn;
    std::string name;
    const int drive = nameDrive(readLong(p + 2), name, true);
    if (drive < 0) return Verdict::PassOn;
    std::FILE* f = openProgram(drive, name);
    if (!f) {
        setDreg(0, kFileNotFound);
        return Verdict::Handled;
    }
    u8 h[kHeader];
    const bool full = std::fread(h, 1, kHeader, f) == kHeader;
    std::fclose(f);
    ProgramHeader ph;
    if (!full || !parseHeader(h, ph)) {
        setDreg(0, kBadFormat);
        return Verdict::Handled;
    }
    // Rewrite the call into one that makes a basepage; the stub runs it and comes back with $0009.
    const u32 sp = reg(15) - 16;
    setAreg(7, sp);
    writePexec(sp, memory_.tosVersion() < 0x0200 ? 5 : 7, ph.flags, cmdline, env);
    pexecParams_ = p;
    setDreg(0, u32(-1));
    return Verdict::PexecContinue;
}

// The 16 bytes of a Pexec call as they lie on a caller's stack.
void GemdosHd::writePexec(u32 at, u16 mode, u32 a, u32 b, u32 c) {
    writeWord(at, 0x4B);
    writeWord(at + 2, mode);
    writeLong(at + 4, a);
    writeLong(at + 8, b);
    writeLong(at + 12, c);
}

// The caller's own Pexec then goes on to TOS, rewritten into one that starts the loaded program.
// The whole call is read before the load and written again after it: a program that gave back
// the memory its stack lies in may have its call in the new process's memory, which the load
// clears. TOS, taking the call, keeps the caller's registers below it on the caller's stack; where
// that stack lies in the new process's memory, the call goes instead from free room of the
// supervisor stack, so that the program starts as loaded, and comes back there to the stub, which
// returns to the caller through its own frame.
void GemdosHd::pexecBpCreated() {
    u16 sr = getSR();
    if (pexecLanded()) return;
    const u32 p = pexecParams_;
    const u16 mode = readWord(p);
    const u32 nameAddr = readLong(p + 2), env = readLong(p + 10);
    std::string name;
    getString(nameAddr, name);
    const u32 basepage = reg(0);
    int drive = -1;
    if (mounted_ && !(name.size() == 4 && name[3] == ':' && name[1] != ':')) {
        drive = currentDrive_;
        if (name.size() >= 2 && name[1] == ':') drive = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
        if (!isDriveEmulated(drive)) drive = -1;
    }
    // The caller's frame, read before the load, which may overwrite it.
    const u32 ssp = reg(15), usp = getUSP();
    const u16 callerSr = readWord(ssp);
    const u32 callerPc = readLong(ssp + 2);
    u32 level = 0, room = 0;
    u32 err = kBadDrive;
    if (drive >= 0) {
        err = 0;
        if (mode == 0 && callInChild(p, ssp, basepage)) {
            level = callerSr & kFlagS ? userCallLevel_ : ssp + kFrame;
            room = level ? pexecRoom(level, ssp, basepage) : 0;
            if (!level) {
                // A supervisor-mode caller's room lies below the level the last call from user mode
                // left, which a state load forgets.
                std::fprintf(stderr,
                             "[gemdos] Pexec refused: the caller's stack lies in the new program's memory, and "
                             "where the supervisor stack stands between calls is not known yet (a state load "
                             "forgets it); the next GEMDOS call from user mode brings it back\n");
                err = kNoMemory;
            } else if (!room) {
                std::fprintf(stderr,
                             "[gemdos] Pexec refused: the caller's stack lies in the new program's memory and the "
                             "supervisor stack has no free room outside it\n");
                err = kNoMemory;
            }
        }
    }
    if (err == 0) {
        std::FILE* f = openProgram(drive, name);
        err = f ? u32(loadAndReloc(f, basepage)) : kFileNotFound;
    }
    if (err != 0) {
        setAreg(0, basepage);
        setDreg(0, err);
        setSR(u16(sr & ~(kFlagZ | kFlagV)));
        return;
    }
    if (mode == 3) {
        setSR(u16((sr | kFlagZ) & ~kFlagV));
        return;
    }
    flushCache();
    const u16 go = memory_.tosVersion() < 0x0104 ? 4 : 6;
    if (room) {
        // From the room's top down: the caller's record, the call, and a supervisor frame that
        // brings TOS back to the stub's $0009 word once the program has ended.
        const u32 frame = room - kRedirect, record = frame + kFrame + kCall;
        writeWord(frame, u16(callerSr | kFlagS));
        writeLong(frame + 2, kLanding);
        writePexec(frame + kFrame, go, nameAddr, basepage, env);
        writeLong(record, kLandingMagic);
        writeLong(record + 4, frame + kFrame);
        writeLong(record + 8, ssp);
        writeLong(record + 12, usp);
        writeLong(record + 16, level);
        writeWord(record + 20, callerSr);
        writeLong(record + 22, callerPc);
        setAreg(7, frame);
    } else {
        writePexec(p - 2, go, nameAddr, basepage, env);
    }
    setSR(u16(sr | kFlagV));
}

// True when the Pexec call at p, its caller's frame at ssp, or what TOS keeps below the call lie
// in the memory of the new process at basepage.
bool GemdosHd::callInChild(u32 p, u32 ssp, u32 basepage) {
    const u64 low = p >= 2 + kTosKeeps ? u64(p) - 2 - kTosKeeps : 0;
    return inChild(low, u64(p) + 14, basepage) || inChild(ssp, u64(ssp) + kFrame, basepage);
}

// True when [low, high) meets the memory of the new process at basepage (up to its hitpa).
bool GemdosHd::inChild(u64 low, u64 high, u32 basepage) { return low < readLong(basepage + 4) && high > basepage; }

// The top of the room a call from the supervisor stack's free room takes, below the stack's
// level between calls; 0 when there is none that is safe to write: the room, with what TOS keeps
// below the call, must lie in RAM above the system variables, outside the new process's memory
// and below the caller's stack. A call from inside a program that such a call started takes room
// below the room that call still holds (TOS runs both programs' calls from one level).
u32 GemdosHd::pexecRoom(u32 level, u32 ssp, u32 basepage) {
    const u32 need = kRedirect + kTosKeeps;
    if (level < kLowestRoom + kChildUse + need || (level & 1)) return 0;
    u32 top = level - kChildUse;
    for (u32 held = roomHeld(top - need, top); held; held = roomHeld(top - need, top)) {
        if (held < kLowestRoom + need) return 0;
        top = held;
    }
    const u32 low = top - need;
    if (top > ssp || !inRam(low, need)) return 0;
    return inChild(low, top, basepage) ? 0 : top;
}

// The lowest byte of a room in [low, top) that a call from the free room still holds (its record
// there, not yet spent), or 0 when none does: such a room spans what TOS keeps below its call, the
// frame, the call and the record.
u32 GemdosHd::roomHeld(u32 low, u32 top) {
    constexpr u32 below = kTosKeeps + kFrame + kCall;
    u32 held = 0;
    for (u32 r = low > kRecord ? (low - kRecord + 2) & ~1u : 0; r < top + below; r += 2)
        if (r >= below && readLong(r) == kLandingMagic && readLong(r + 4) == r - kCall && (!held || r - below < held))
            held = r - below;
    return held;
}

// A Pexec started from the supervisor stack's free room has come back to the stub: the call TOS
// has taken lies on the stack (a frame there would begin with a status register, which never
// reads $004B), with the caller's record above it. The caller's frame goes back where it was, and
// the stub returns through it with the program's exit code, the stack at the caller's level. A
// record that is gone leaves no frame to return through: the process that made the call is ended
// with -1, which its own parent receives, and no call is made up from what the stack holds.
bool GemdosHd::pexecLanded() {
    const u32 sp = reg(15), record = sp + kCall;
    if (getPC() - kLanding > 2 || readWord(sp) != 0x4B) return false;
    const u32 ssp = readLong(record + 8);
    if (readLong(record) != kLandingMagic || readLong(record + 4) != sp || (ssp & 1) || ssp < kLowestRoom ||
        !inRam(ssp, kFrame)) {
        std::fprintf(stderr,
                     "[gemdos] Pexec: a program started from the supervisor stack came back, but the record of its "
                     "caller there was overwritten; the caller is ended with -1\n");
        const u32 frame = sp - kFrame;
        writeWord(frame, u16(getSR() | kFlagS));
        writeLong(frame + 2, kLanding);
        writeWord(sp, 0x4C);
        writeWord(sp + 2, 0xFFFF);
        setAreg(7, frame);
        setSR(u16((getSR() | kFlagV) & ~kFlagZ));
        return true;
    }
    writeLong(record, 0);   // spent: no later call takes it for a landing
    setUSP(readLong(record + 12));
    userCallLevel_ = readLong(record + 16);
    writeWord(ssp, readWord(record + 20));
    writeLong(ssp + 2, readLong(record + 22));
    setAreg(7, ssp);
    setSR(u16((getSR() | kFlagZ) & ~kFlagV));
    return true;
}

void GemdosHd::fillZero(u32 addr, u32 len) {
    if (u8* q = memory_.hostRamPtr(addr & 0xFFFFFF, len)) {
        std::memset(q, 0, len);
        return;
    }
    for (u32 i = 0; i < len; ++i) writeByte(addr + i, 0);
}

int GemdosHd::loadAndReloc(std::FILE* f, u32 bp) {
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    u8 h[kHeader];
    ProgramHeader ph;
    std::fseek(f, 0, SEEK_SET);
    if (size < long(kHeader) || std::fread(h, 1, kHeader, f) != kHeader || !parseHeader(h, ph)) {
        std::fclose(f);
        return -66;
    }
    const u64 tpaNeed = u64(bp) + 256 + ph.text + ph.data + ph.bss;
    const u32 top = readLong(bp < 0x1000000 ? 0x436 : 0x5A4);
    if (u64(size) < kHeader + u64(ph.text) + ph.data) {
        std::fclose(f);
        return -66;
    }
    // A file larger than the machine's memory is never read in.
    if (top < tpaNeed || u64(size) > memory_.ramSize()) {
        std::fclose(f);
        return -39;
    }
    std::vector<u8> file(static_cast<std::size_t>(size));
    std::memcpy(file.data(), h, kHeader);
    const bool whole = std::fread(file.data() + kHeader, 1, file.size() - kHeader, f) == file.size() - kHeader;
    std::fclose(f);
    if (!whole) return -66;

    const u32 text = bp + 256;
    flushCache();
    for (u32 i = 0; i < ph.text + ph.data; ++i) writeByte(text + i, file[kHeader + i]);
    const u32 bssBase = text + ph.text + ph.data;
    fillZero(bssBase, ph.bss);
    writeLong(bp + 8, text);
    writeLong(bp + 12, ph.text);
    writeLong(bp + 16, text + ph.text);
    writeLong(bp + 20, ph.data);
    writeLong(bp + 24, bssBase);
    writeLong(bp + 28, ph.bss);
    if (!(ph.flags & 1)) {
        const u32 end = std::min<u32>(readLong(bp + 4), u32(memory_.ramSize()));
        if (end > bssBase + ph.bss) fillZero(bssBase + ph.bss, end - bssBase - ph.bss);
    }
    if (ph.absolute) return 0;

    // Some tools end the file right after the segments (or the symbols) of a program that needs
    // no relocation, without the relocation long; TOS loads such a file as it stands.
    const u64 segments = kHeader + u64(ph.text) + ph.data, symbols = segments + ph.symbols;
    if (file.size() == segments || file.size() == symbols) return 0;
    u64 reloc = symbols;
    if (reloc + 4 > file.size()) reloc = segments;
    if (reloc + 4 > file.size()) return -66;
    u32 offset = be32(&file[reloc]);
    if (offset == 0) return 0;
    writeLong(text + offset, readLong(text + offset) + text);
    for (u64 i = reloc + 4; i < file.size() && file[i] != 0; ++i) {
        if (file[i] == 1) {
            offset += 254;
            continue;
        }
        offset += file[i];
        writeLong(text + offset, readLong(text + offset) + text);
    }
    return 0;
}

void GemdosHd::terminateClose() {
    const u32 bp = runningProcess();
    for (int i = 0; i < 64; ++i)
        if (fileHandles_[i].inUse && fileHandles_[i].owner == bp) closeFileHandle(i);
    for (ForcedHandle& f : forcedHandles_)
        if (f.owner == bp) f = ForcedHandle{};
}
