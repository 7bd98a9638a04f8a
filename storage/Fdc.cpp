// The DMA chip side of the disk path: register map, FIFO bursts into RAM, the interrupt line into
// the MFP, resets and the snapshot block.
#include "storage/Fdc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/CpuPort.h"
#include "base/MemoryPort.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"
#include "storage/image/FloppyImage.h"

namespace {
bool envSet(Sw name) { return switches().text(name) != nullptr; }
bool fdcDebug() {
    static const bool on = envSet(Sw::FdcDebug);
    return on;
}
bool flushDiag() {
    static const bool on = envSet(Sw::FdcFlushDiag);
    return on;
}
}  // namespace

Fdc::FloppyDisk::FloppyDisk() = default;
Fdc::FloppyDisk::~FloppyDisk() = default;
Fdc::FloppyDisk::FloppyDisk(FloppyDisk&&) noexcept = default;
Fdc::FloppyDisk& Fdc::FloppyDisk::operator=(FloppyDisk&&) noexcept = default;

Fdc::Fdc() = default;
Fdc::~Fdc() = default;

i64 Fdc::now() const {
    if (!scheduler) return 0;
    return scheduler->liveClock_ ? scheduler->liveClock_() : scheduler->now_;
}

u32 Fdc::dmaAddrMask() const {
    const u64 ram = memory ? memory->ramSize() : 0;
    if (ram < 4097ull * 1024) return 0xFF3FFFFE;
    if (ram <= 0x8003FF) return 0xFF7FFFFE;
    return 0xFFFFFFFE;
}

// The DMA chip only answers word accesses at $FF8604-$FF8607: a byte access is a bus error.
bool Fdc::byteAccessFromCpu() const {
    return cpu && cpu->inRun() && memory && memory->accessSize() == 1;
}

int Fdc::read8(u32 address) {
    const u32 off = address & 0xF;
    if (off >= 4 && off <= 7 && byteAccessFromCpu()) cpu->triggerBusError(address, false);
    switch (off) {
    case 4: return (dmaMode & 0x10) ? dataLatch >> 8 : 0;
    case 5: {
        u8 v;
        if (dmaMode & 0x10) return dataLatch & 0xFF;
        if (dmaMode & 0x08) v = u8(acsi.status);
        else {
            switch ((dmaMode >> 1) & 3) {
            case 1: v = trackReg; break;
            case 2: v = sectorReg; break;
            case 3: v = dataReg; break;
            default: v = statusRead(); break;
            }
        }
        dataLatch = u16((dataLatch & 0xFF00) | v);
        return v;
    }
    case 6: return dataLatch >> 8;
    case 7: return dmaStatusWord();
    case 9: return (dmaAddr >> 16) & 0xFF;
    case 11: return (dmaAddr >> 8) & 0xFF;
    case 13: return dmaAddr & 0xFF;
    case 14: return densityReg >> 8;
    case 15: return densityReg & 0xFF;
    default: return 0xFF;
    }
}

void Fdc::write8(u32 address, u8 value) {
    const u32 off = address & 0xF;
    if (off >= 4 && off <= 7 && byteAccessFromCpu()) cpu->triggerBusError(address, true);
    const u32 mask = dmaAddrMask();
    switch (off) {
    case 4: dataHighLatch = value; break;
    case 5:
        if (dmaMode & 0x10) {
            sectorCount = value;
            break;
        }
        dataLatch = u16((dataLatch & 0xFF00) | value);
        if (dmaMode & 0x08) {
            writeAcsi(address, value);
            break;
        }
        switch ((dmaMode >> 1) & 3) {
        case 1: trackReg = value; break;
        case 2: sectorReg = value; break;
        case 3: dataReg = value; break;
        default: commandWrite(value); break;
        }
        break;
    case 6: modeHighLatch = value; break;
    case 7: {
        const u16 old = dmaMode;
        dmaMode = u16(modeHighLatch << 8 | value);
        if ((old ^ dmaMode) & 0x100) dmaResetFifo();
        if ((old & 0xC0) && !(dmaMode & 0xC0) && acsi.anyEnabled()) acsiDmaTransfer();
        break;
    }
    case 9: dmaAddr = (u32(value) << 16 | (dmaAddr & 0xFFFF)) & mask; break;
    case 11: dmaAddr = ((dmaAddr & 0xFF00FF) + (u32(value) << 8)) & mask; break;
    case 13: dmaAddr = ((dmaAddr & 0xFFFF00) + value) & mask; break;
    case 14: densityReg = u16(value << 8 | (densityReg & 0xFF)); break;
    case 15: densityReg = u16((densityReg & 0xFF00) | value); break;
    default: break;
    }
}

void Fdc::dmaResetFifo() {
    fifoCount = 0;
    sectorCount = 0;
    sectorBytesLeft = 512;
    dmaError = false;
    // The target's status byte is the target's: a driver turns the direction round to read it.
}

u8 Fdc::dmaStatusWord() const {
    return u8((dmaError ? 0 : 1) | (sectorCount ? 2 : 0) | (dataLatch & 0xF8));
}

void Fdc::billDmaCycles(int n) {
    if (n <= 0) return;
    if (memory) memory->stealBusCycles(scheduler, n);
    dmaCyclesBilled += u64(n);
}

void Fdc::fifoPush(u8 byte) {
    dataLatch = u16((dataLatch & 0xFF00) | byte);
    if (sectorCount == 0) {
        dmaError = true;
        return;
    }
    dmaError = false;
    fifo[fifoCount++] = byte;
    if (fifoCount < 16) return;
    if (memory) {
        memory->flushCpuCache();
        for (int i = 0; i < 16; ++i) memory->dmaWrite8(dmaAddr + u32(i), fifo[i]);
    }
    fifoCount = 0;
    endDmaBurst();
    if (sectorBytesLeft <= 0) {
        --sectorCount;
        sectorBytesLeft = 512;
    }
}

u8 Fdc::fifoPull() {
    u8 byte = 0;
    if (sectorCount == 0) {
        dmaError = true;
    } else {
        dmaError = false;
        if (fifoCount > 0) {
            byte = fifo[16 - fifoCount];
            --fifoCount;
        } else {
            if (memory) memory->flushCpuCache();
            for (int i = 0; i < 16; ++i) fifo[i] = memory ? memory->dmaRead8(dmaAddr + u32(i)) : 0;
            fifoCount = 15;
            endDmaBurst();
            // Toward the disk the count steps one burst later: after a sector's 33rd burst, not its 32nd.
            if (sectorBytesLeft < 0) {
                --sectorCount;
                sectorBytesLeft = 512;
            }
            byte = fifo[0];
        }
    }
    dataLatch = u16((dataLatch & 0xFF00) | byte);
    return byte;
}

// The FIFO's 16 bytes have just met RAM: the address moves on and the burst is billed.
void Fdc::endDmaBurst() {
    dmaAddr = (dmaAddr + 16) & dmaAddrMask();
    noteFifoFlush();
    billDmaCycles(32);
    dataLatch = u16(fifo[14] << 8 | fifo[15]);
    sectorBytesLeft = i16(sectorBytesLeft - 16);
}

void Fdc::noteFifoFlush() {
    if (!flushDiag() || !scheduler) return;
    const i64 t = now();
    if (lastFlush_ >= 0 && t - lastFlush_ >= 1 && t - lastFlush_ <= 7999) {
        flushSum_ += t - lastFlush_;
        if (++flushCount_ % 500 == 0)
            std::fprintf(stderr, "[FDCFLUSH] %ld flushs en rafale, moyenne %.1f cyc/flush\n", flushCount_,
                         double(flushSum_) / double(flushCount_));
    }
    lastFlush_ = t;
}

bool Fdc::canHandleDensity() const {
    if (!memory || memory->machineType() != MachineType::MegaSte || curDrive < 0) return true;
    const int d = drives[curDrive].density;
    if (d == DensityDD) return (densityReg & 3) == 0;
    return (densityReg & 3) == 3;
}

void Fdc::setIntrqLine(bool level) {
    if (fdcDebug())
        std::fprintf(stderr, "[fdc-irq] @%lldms intrq=%d (sig=%02x)\n", (long long)(now() / 8021), int(level),
                     irqFlags);
    intrq_ = level;
    if (irqLine) irqLine(level);
}

void Fdc::raiseFlags(u8 flags) {
    const u8 was = irqFlags;
    irqFlags = flags;
    if (was == 0 && flags != 0) setIntrqLine(true);
}

void Fdc::clearFlags() {
    irqFlags = 0;
    setIntrqLine(false);
}

void Fdc::fdcSetIrq(u8 sources) {
    raiseFlags(sources == 8 ? u8(8) : u8(sources | (irqFlags & 0xE7)));
}

void Fdc::fdcClearIrq() {
    if (irqFlags & 4) irqFlags = 4;
    else clearFlags();
}

void Fdc::reset(bool cold) {
    acsi.reset();
    cmdReg = 0;
    statusReg = 0;   // the motor stops: no write goes on
    drives[0].wroteThisSpin = drives[1].wroteThisSpin = false;
    sectorReg = 1;
    typeIStatus = false;
    waitingIndex = false;
    cmdType = 0;
    cmdReplaceable = false;
    stepDir = 1;
    cmdId = 0;
    state = 0;
    intConditions = 0;
    clearFlags();
    indexCount = 0;
    indexTime = 0;
    fifoCount = 0;
    dmaError = false;
    dmaMode = 0;
    sectorCount = 0;
    sectorBytesLeft = 512;
    byteCountdown = 0;
    clearBuffer();
    if (scheduler) scheduler->schedule(Scheduler::Fdc, -1);
    if (cold) {
        trackReg = 0;
        dataReg = 0;
        dataLatch = 0;
    }
}

namespace {
// A u8 flag; any non-zero byte loads as 1.
void flag8(StateArchive& ar, u8& b) {
    ar.raw(&b, 1);
    if (ar.loading) b = b ? 1 : 0;
}

// The states each command's machine walks through, by command id (1 RESTORE ... 9 motor stop).
// An idle controller keeps the last state it left.
struct StateRange {
    u32 first, last;
};
constexpr StateRange kCommandStates[] = {{0, 74},  {1, 9},   {10, 17}, {18, 25}, {26, 37},
                                         {38, 49}, {50, 58}, {59, 65}, {66, 72}, {73, 74}};
}  // namespace

bool Fdc::serialize(StateArchive& ar) {
    for (int i = 0; i < 2; ++i) {
        FloppyDisk& d = drives[i];
        i32 head = d.headTrack, change = d.changeState;
        i64 changeEnd = d.changeEndCycle;
        // The disk the drive held, and whether TOS may still be writing it.
        const u64 holds = diskFingerprint(i);
        u64 held = holds;
        ar.value(head);
        ar.value(change);
        ar.value(changeEnd);
        ar.value(held);
        ar.flag(d.wroteThisSpin);
        if (!ar.loading) continue;
        ar.check(u32(head) <= 90, "Fdc::headTrack hors [0, 90]");
        ar.check(u32(change) <= 2, "Fdc::changeState outside {0, 1, 2}");
        if (u32(head) <= 90) d.headTrack = head;
        // Times are weighed against the clock only once the scheduler's block (before this one)
        // has passed its bounds; a state that failed is rolled back whole anyway.
        if (!ar.ok) continue;
        const i64 now = scheduler ? scheduler->now_ : 0;
        if (held != holds) {
            // Another disk than at the save: the restored TOS holds the FAT and folder of the one
            // it read, so it is shown the change as at a replacement, from the restored time on.
            d.changeState = 1;
            d.changeEndCycle = now + kChangeWindow;
            std::fprintf(stderr, "[FDC] drive %c holds another disk than in the saved state: the ST sees it changed\n",
                         'A' + i);
        } else {
            // A window opens at a time the clock has shown, so it ends at most its length ahead of
            // the clock, and never before the clock's start.
            ar.check(changeEnd >= 0 && changeEnd <= now + kChangeWindow, "Fdc::changeEndCycle off the clock");
            if (ar.ok) {
                d.changeState = change;
                d.changeEndCycle = changeEnd;
            }
        }
    }
    ar.value(cmdReg);
    ar.value(trackReg);
    ar.value(sectorReg);
    ar.value(dataReg);
    ar.value(statusReg);
    i32 dir = stepDir;
    ar.value(dir);
    // A step moves the head by stepDir tracks: only one track in or out is a direction.
    ar.check(dir == 1 || dir == -1, "Fdc::stepDir outside {-1, +1}");
    if (dir == 1 || dir == -1) stepDir = dir;
    ar.value(side);
    ar.check(side <= 1, "Fdc::side outside {0, 1}");
    i32 drive = curDrive;
    ar.value(drive);
    ar.value(irqFlags);
    ar.value(densityReg);
    ar.value(cmdId);
    ar.value(state);
    // An id no command answers to steps nothing, so every FDC event would spin its 100,000 turns.
    const bool knownCommand = cmdId < std::size(kCommandStates);
    ar.check(knownCommand, "Fdc::cmdId unknown");
    ar.check(!knownCommand || (state >= kCommandStates[cmdId].first && state <= kCommandStates[cmdId].last),
             "Fdc::state not one of the command's states");
    ar.value(cmdType);
    ar.check(cmdType <= 4, "Fdc::cmdType outside [0, 4]");
    ar.flag(cmdReplaceable);
    ar.flag(waitingIndex);
    ar.flag(typeIStatus);
    ar.value(lastIoStatus);
    i32 count = indexCount;
    ar.value(count);
    indexCount = count;
    ar.value(intConditions);
    ar.value(idTrack);
    ar.value(idSector);
    ar.value(idSize);
    ar.value(idCrcOk);
    i32 stxIndex = stxSectorIndex;
    ar.value(stxIndex);
    ar.value(indexTime);
    ar.value(noiseState);
    ar.value(dmaMode);
    ar.value(dmaAddr);
    ar.value(sectorCount);
    ar.value(sectorBytesLeft);
    i32 countdown = byteCountdown;
    ar.value(countdown);
    byteCountdown = countdown;
    ar.values(fifo);
    i32 fcount = fifoCount;
    ar.value(fcount);
    ar.flag(dmaError);
    ar.value(dataLatch);
    ar.value(modeHighLatch);
    ar.value(dataHighLatch);
    ar.vec(buffer);
    u32 timingCount = u32(bufferTiming.size());
    ar.value(timingCount);
    if (ar.loading) {
        if (ar.ok && ar.remaining() >= u64(timingCount) * 2) bufferTiming.resize(timingCount);
        else ar.ok = false;
    }
    if (ar.ok) ar.raw(bufferTiming.data(), u64(bufferTiming.size()) * 2);
    i32 pos = i32(bufferPos);
    ar.value(pos);

    ar.value(acsi.curTarget);
    ar.value(acsi.cmdPos);
    ar.values(acsi.cmd);
    ar.value(acsi.opcode);
    ar.value(acsi.status);
    flag8(ar, acsi.errLatch);
    if (ar.loading) {
        ar.vec(acsi.resp);
    } else {
        std::vector<u8> resp;
        if (acsi.respLen > 0)
            resp.assign(acsi.resp.begin(), acsi.resp.begin() + std::min<size_t>(size_t(acsi.respLen), acsi.resp.size()));
        ar.vec(resp);
    }
    ar.value(acsi.respLen);
    flag8(ar, acsi.dataOut);
    flag8(ar, acsi.usWritePending);
    for (Acsi::Target& t : acsi.targets) {
        ar.value(t.senseCode);
        ar.value(t.infoLba);
        flag8(ar, t.infoValid);
    }

    if (ar.loading) {
        ar.check(u32(stxIndex) <= 255);
        ar.check(u32(fcount) <= 15);
        ar.check(bufferTiming.size() == buffer.size());
        ar.check(pos >= 0 && size_t(pos) <= buffer.size());
        ar.check(drive >= -1 && drive <= 1);
        // The next command byte is stored at cmd[cmdPos]: a negative position would write before it.
        ar.check(acsi.cmdPos >= 0 && acsi.cmdPos <= 16);
        ar.check(acsi.respLen >= 0 && size_t(acsi.respLen) <= acsi.resp.size());
        ar.check(u32(acsi.curTarget) <= 7);
        if (u32(stxIndex) <= 255) stxSectorIndex = stxIndex;
        if (u32(fcount) <= 15) fifoCount = fcount;
        if (pos >= 0 && size_t(pos) <= buffer.size()) bufferPos = u32(pos);
        if (drive >= -1 && drive <= 1) curDrive = drive;
        updateFloppyDensity(0);
        updateFloppyDensity(1);
        // The last index pulse (0: none yet) lies behind the clock, at most a turn ahead of it.
        const bool clockOk = !scheduler || scheduler->clockInBounds();
        ar.check(indexTime == 0 || (clockOk && indexTime >= 1 && indexTime <= now() + cyclesPerRev()),
                 "Fdc::indexTime outside the clock");
    }
    return ar.ok;
}
