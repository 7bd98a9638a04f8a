// The WD1772 command engine: drive and side selection, motor and index pulses, command start,
// the event loop on the FDC's scheduler source, the type I commands and the motor-off countdown.
#include <cstdio>
#include <cstdlib>

#include "base/Scheduler.h"
#include "base/Switches.h"
#include "storage/Fdc.h"

namespace {
constexpr int kStepRateMs[4] = {6, 12, 2, 3};
// One turn of a non-STX disk, in CPU cycles: about 200 ms at the 8021 cycles per millisecond the
// traces below divide by.
constexpr i64 kRevolution = 1604249;
// How long the index pulse stays up after indexTime, in the same cycles: about 3.7 ms of each
// turn.
constexpr i64 kIndexWidth = 29680;

// The switch is looked up on the first call and kept in a static, so changing it later in the run
// has no effect here.
bool fdcDebug() {
    static const bool on = switches().text(Sw::FdcDebug) != nullptr;
    return on;
}
bool lateDiag() {
    static const bool on = switches().text(Sw::FdcLateDiag) != nullptr;
    return on;
}
int commandType(u8 cmd) {
    if (!(cmd & 0x80)) return 1;
    if ((cmd & 0xC0) == 0x80) return 2;
    if ((cmd & 0xF0) == 0xD0) return 4;
    return 3;
}
}  // namespace

// Brings curDrive, side and density in line with port A. A change of drive zeroes indexTime, which
// means "no index reference", because the position of one disk says nothing about another.
void Fdc::refreshDriveSide() {
    // Port A: bit 0 side select (inverted), bits 1 and 2 drive A and B select, active low.
    const u8 pa = portA ? portA() : 0xFF;
    // Drive A wins when both select bits are low. With no port reader attached, 0xFF reads as no
    // drive and side 0.
    const int sel = !(pa & 2) ? 0 : !(pa & 4) ? 1 : -1;
    const u8 newSide = u8(~pa & 1);
    if (sel < 0) {
        if (curDrive != -1) {
            indexTime = 0;
            curDrive = -1;
        }
        side = newSide;
        return;
    }
    if (sel != curDrive) {
        curDrive = sel;
        indexTime = 0;
        // With the motor already running, the new disk needs a position at once; with it off,
        // setMotorOn sets one at spin-up.
        if (drives[sel].hasDisk() && (statusReg & 0x80)) indexInit();
    }
    side = newSide;
    updateFloppyDensity(sel);
}

// Cycles for one turn. An STX track sets its own length, at 256 cycles a byte divided by the
// density factor: 6268 bytes at factor 1 take 1604608 cycles.
i64 Fdc::cyclesPerRev() const {
    if (!driveIsStx()) return kRevolution;
    return i64(stxTrackBytes()) * 256 / densityFactor();
}

int Fdc::densityFactor() const {
    if (curDrive < 0) return 1;
    const int d = drives[curDrive].density;
    return d > 0 ? d : 1;
}

// Puts the last index pulse at a pseudo-random point within the past turn. The result is kept at 1
// or more, because 0 would read as "no reference".
void Fdc::indexInit() {
    const u32 noise = nextNoise();
    if (!scheduler) {
        indexTime = 1;
        return;
    }
    const i64 t = now() - i64(noise % u64(cyclesPerRev()));
    indexTime = t > 1 ? t : 1;
}

// Advances indexTime to the latest pulse and counts the turns passed. spinUp, updateMotorStop and
// verifyTail measure their waits by indexCount, so this has to run before they test it.
void Fdc::indexCheckUpdate() {
    if (indexTime == 0) indexInit();
    const i64 rev = cyclesPerRev();
    const i64 t = now();
    // After a gap of eight turns or more the position jumps forward without counting pulses or
    // raising interrupts. A gap of 10.25 turns leaves indexTime a quarter turn back and indexCount
    // unchanged; a gap of 2.5 turns goes through the loop and counts two.
    if (t - indexTime >= 8 * rev) {
        indexTime = t - ((t - indexTime) % rev);
        return;
    }
    while (t - indexTime >= rev) {
        indexTime += rev;
        ++indexCount;
        sound(FdcSound::IndexPulse);
        // Condition bit 2 of a force interrupt asks for an interrupt at each index pulse. The mask
        // keeps flag bits 0 and 2, so a pending completion or immediate interrupt survives.
        if (intConditions & 4) raiseFlags(u8((irqFlags & 0xE5) | 2));
    }
}

// Cycles to the next pulse, or -1 without a drive or an index reference. When the pulse is due now
// or overdue, a whole turn is returned rather than zero or a negative delay.
i64 Fdc::nextIndexCycles() const {
    if (curDrive < 0 || indexTime == 0) return -1;
    const i64 d = cyclesPerRev() + indexTime - now();
    return d > 1 ? d : cyclesPerRev();
}

// Sleeps until the next index pulse, or for kPoll when none can be predicted. Setting waitingIndex
// tells onFdcEvent not to shorten this delay in fast mode, as the disk's rotation is not sped up.
int Fdc::spinWaitDelay() {
    const i64 d = nextIndexCycles();
    waitingIndex = true;
    return d > 0 ? int(d) : kPoll;
}

bool Fdc::indexState() const { return indexTime != 0 && now() - indexTime < kIndexWidth; }

i64 Fdc::indexCurrentPosCycles() const {
    if (curDrive < 0 || indexTime == 0) return -1;
    return now() - indexTime;
}

// Converts the time since the pulse to bytes under the head: 2560 cycles are 10 bytes at factor 1
// and 20 at factor 2.
i64 Fdc::indexCurrentPosBytes() const {
    const i64 c = indexCurrentPosCycles();
    return c < 0 ? -1 : c * densityFactor() / 256;
}

// With no drive selected, drive A's image decides. The static flag limits the message to once per
// run, whichever drive causes it.
bool Fdc::fastFdcHeldBack() const {
    if (!drives[curDrive >= 0 ? curDrive : 0].isStx()) return false;
    static bool told = false;
    if (!told) std::fprintf(stderr, "[FDC] STX image (timing-based protections): fast FDC disabled for this drive\n");
    told = true;
    return true;
}

// Shortens a command's start delay in fast mode: 720 becomes 72, and anything below 11 becomes 8,
// so the division cannot bring it down to zero.
int Fdc::applyFastFdc(int delay) const {
    if (!fastFdc || fastFdcHeldBack()) return delay;
    return delay < 11 ? 8 : delay / 10;
}

// Compares the last ID field read with the track register, not with the real head position. On
// side 1 the disk must also have two sides.
bool Fdc::verifyTrack() const {
    if (!driveHasDisk()) return false;
    return idTrack == trackReg && idCrcOk && (side == 0 || drives[curDrive].sides == 2);
}

// TOS learns of a disk change only from write protect, which its VBL poll reads a few times a
// second with the motor off. Past the window the change keeps showing while the motor runs, until
// a status read with the motor off (the poll, not the read after a command of TOS's own) has seen
// it; that read ends the change. The hold ends about a second after the change at the latest:
// TOS has looked by then, and a program that reads the status only with its motor on must see the
// disk as it is, not write-protected for as long as its motor runs.
bool Fdc::transitionForceWprt(int drive) {
    FloppyDisk& d = drives[drive & 1];
    if (d.changeState == 0) return false;
    const i64 t = scheduler ? scheduler->now_ : 0;
    // Inside the window, state 1 (a disk replaced another) reads as protected, while state 2 (put
    // into an empty drive) does not.
    if (t < d.changeEndCycle) return d.changeState == 1;
    const bool forced = d.changeState == 1;
    // The window's end was set to the mount time plus kChangeWindow, so subtracting it gives the
    // mount time back, and the hold is measured from there.
    const bool held = t < d.changeEndCycle - kChangeWindow + kChangeHold;
    if (forced && held && (statusReg & 0x80)) return true;
    d.changeState = 0;
    return forced && held;
}

int Fdc::sidesPerDisk(int drive) const { return drives[drive & 1].sides; }

// Gives 0 for missing geometry, which also avoids dividing by zero below.
int Fdc::tracksPerDisk(int drive) const {
    const FloppyDisk& d = drives[drive & 1];
    if (d.sectorsPerTrack <= 0 || d.sides <= 0) return 0;
    // A track the file holds only in part still passes under the head: its whole sectors read.
    const size_t trackBytes = 512 * size_t(d.sectorsPerTrack) * size_t(d.sides);
    // Rounds up: with 9 sectors and 2 sides a track pair is 9216 bytes, so 737280 bytes give 80
    // tracks and one byte more gives 81.
    return int((d.data.size() + trackBytes - 1) / trackBytes);
}

int Fdc::bytesPerTrack() const {
    if (driveIsStx()) return stxTrackBytes();
    const int spt = curDrive >= 0 ? drives[curDrive].sectorsPerTrack : 9;
    if (spt > 35) return 25072;
    if (spt < 18) return 6268;
    return 12536;
}

int Fdc::stepTime() const { return kStepRateMs[cmdReg & 3] * 8000; }

u8 Fdc::statusRead() {
    refreshDriveSide();
    if ((statusReg & 0x80) && driveHasDisk()) indexCheckUpdate();
    if (typeIStatus) {
        if (curDrive < 0) {
            statusReg &= u8(~0x46);
        } else {
            const FloppyDisk& d = drives[curDrive];
            statusReg = u8((statusReg & ~0x4E) | (d.headTrack == 0 ? 0x04 : 0) |
                           (indexTime != 0 && now() - indexTime <= kIndexWidth - 1 ? 0x02 : 0) |
                           (!d.hasDisk() || d.writeProtected ? 0x40 : 0));
            if (transitionForceWprt(curDrive)) statusReg |= 0x40;
        }
    }
    // An immediate interrupt (condition bit 3) outlasts the status read; other pending flags are
    // dropped.
    if ((irqFlags & 4) && (intConditions & 8)) irqFlags = 4;
    else clearFlags();
    return statusReg;
}

void Fdc::commandWrite(u8 cmd) {
    refreshDriveSide();
    if (statusReg & 1) {
        const int type = commandType(cmd);
        const bool accepted = type == 4 || (type == 1 && cmdType == 1 && cmdReplaceable) ||
                              (type == 2 && cmdType == 2 && cmdReplaceable);
        if (!accepted) return;
    }
    executeCommand(cmd);
}

// Decodes the command into cmdId and its first state, sets the opening status and interrupt flags,
// then schedules the first event. The work itself is done by step() from onFdcEvent.
void Fdc::executeCommand(u8 cmd) {
    refreshDriveSide();
    cmdReg = cmd;
    const int type = commandType(cmd);
    if (fdcDebug())
        std::fprintf(stderr, "[fdc] @%lldms cmd=%02x type=%d tr=%d sr=%d side=%d head=%d dmaCnt=%d motor=%d\n",
                     (long long)(now() / 8021), cmd, type, trackReg, sectorReg, side,
                     curDrive >= 0 ? drives[curDrive].headTrack : -1, sectorCount, (statusReg >> 7) & 1);
    u8 f = irqFlags;
    bool keepLine = false;
    if (f & 4) {
        // An immediate interrupt stays up across the next command while its condition is still
        // armed. That command then replaces intConditions, so a later status read or command can
        // clear it.
        if (!(intConditions & 8)) f &= u8(~4);
        else if (type != 4) {
            irqFlags = 4;
            keepLine = true;
        }
    }
    int delay;
    if (type == 4) {
        cmdType = 4;
        if (!(statusReg & 1)) {
            typeIStatus = true;
            statusReg = u8((statusReg & 0x5F) | 0x80);
        }
        intConditions = cmd & 0x0F;
        if (cmd & 8) {
            const u8 was = f;
            irqFlags = u8((f & 0xE3) | 4);
            if (was == 0) setIntrqLine(true);
        } else if (f & 4) {
            // Reached by 0xD0 after 0xD8: the first 0xD0 disarms the condition but leaves the
            // interrupt up, and a second one finds bit 3 clear and drops it.
            irqFlags = 4;
        } else {
            clearFlags();
        }
        statusReg &= u8(~1);
        cmdId = 9;
        state = 73;
        delay = 800;
    } else {
        if (!keepLine) clearFlags();
        intConditions = 0;
        if (type == 2) {
            cmdType = 2;
            typeIStatus = false;
            if (cmd < 0xA0) {
                cmdId = 4;
                state = 26;
                statusReg = u8((statusReg & 0x81) | 1);
            } else {
                cmdId = 5;
                state = 38;
                statusReg = u8((statusReg & 0xC0) | 1);
                noteWrite();
            }
            delay = 8;
        } else if (type == 3) {
            cmdType = 3;
            typeIStatus = false;
            if (cmd < 0xE0) cmdId = 6, state = 50;
            else if (cmd < 0xF0) cmdId = 7, state = 59;
            else cmdId = 8, state = 66, noteWrite();
            statusReg = u8((statusReg & 0x81) | 1);
            delay = 8;
        } else {
            cmdType = 1;
            typeIStatus = true;
            statusReg = u8((statusReg & ~0x1A) | 1);
            if (cmd < 0x10) {
                cmdId = 1;
                state = 1;
                sound(FdcSound::SeekOrRestore);
            } else if (cmd < 0x20) {
                cmdId = 2;
                state = 10;
                const int dist = dataReg > trackReg ? dataReg - trackReg : trackReg - dataReg;
                sound(dist < 2 ? FdcSound::Step : FdcSound::SeekOrRestore);
            } else {
                cmdId = 3;
                state = 18;
                // Commands 0x20 to 0x3F match neither test, so they step in the direction last
                // used.
                if (cmd >= 0x60) stepDir = -1;
                else if (cmd >= 0x40) stepDir = 1;
                sound(FdcSound::Step);
            }
            delay = 720;
        }
    }
    cmdReplaceable = true;
    if (scheduler) scheduler->schedule(Scheduler::Fdc, now() + applyFastFdc(delay));
}

// Runs the current command's states until one asks for a delay or the command ends, then schedules
// the next event. A state returning 0 means "go on at once".
void Fdc::onFdcEvent() {
    int delay = 0;
    int steps = 0;
    for (;;) {
        // Bounds a chain of zero-delay states, so that a command which makes no progress yields
        // for kPoll instead of hanging the emulator.
        if (++steps > 100000) {
            delay = kPoll;
            break;
        }
        waitingIndex = false;
        if ((statusReg & 0x80) && driveHasDisk()) indexCheckUpdate();
        delay = step();
        if (cmdId == 0 || delay != 0) break;
    }
    if (fdcDebug() && (int(cmdId) != lastCmd_ || int(state) != lastState_)) {
        std::fprintf(stderr, "[fdc-st] @%lldms cmd=%d state=%d drv=%d idxTime=%lld idxCnt=%d str=%02x delay=%d\n",
                     (long long)(now() / 8021), int(cmdId), int(state), curDrive, (long long)indexTime,
                     indexCount, statusReg, delay);
        lastCmd_ = int(cmdId);
        lastState_ = int(state);
    }
    if (cmdId != 0 && scheduler) {
        if (!waitingIndex && fastFdc && delay > 10 && !fastFdcHeldBack()) delay /= 10;
        const i64 due = scheduler->eventTime_;
        if (lateDiag() && due >= 0) {
            const i64 late = now() - due;
            lateSum_ += double(late);
            if (late > lateMax_) lateMax_ = late;
            if (++lateCount_ % 2000 == 0)
                std::fprintf(stderr, "[FDCLATE] %ld dispatches, retard moyen %.1f cyc, max %lld (delai nominal %d)\n",
                             lateCount_, lateSum_ / double(lateCount_), (long long)lateMax_, delay);
        }
        // Counts from the time the event was due, not when it ran, so lateness does not add up:
        // due at 1000, run at 1012 with a delay of 256, the next falls at 1256. Cycles billed for
        // DMA are added once, then reset.
        const i64 base = due >= 0 ? due : now();
        scheduler->schedule(Scheduler::Fdc, base + i64(dmaCyclesBilled) + delay);
    }
    dmaCyclesBilled = 0;
}

int Fdc::step() {
    switch (cmdId) {
    case 1: return updateRestore();
    case 2: return updateSeek();
    case 3: return updateStep();
    case 4: return updateReadSectors();
    case 5: return updateWriteSectors();
    case 6: return updateReadAddress();
    case 7: return updateReadTrack();
    case 8: return updateWriteTrack();
    case 9: return updateMotorStop();
    default: return 0;
    }
}

// Returns true when the caller must wait for spin-up, which takes a stopped motor and command bit
// 3 clear. With bit 3 set the motor starts without the wait.
bool Fdc::setMotorOn(u8 cmd) {
    bool spinUp = false;
    if (cmd & 8) {
        if (!(statusReg & 0x80)) sound(FdcSound::MotorOn);
        statusReg |= 0x80;
    } else if (!(statusReg & 0x80)) {
        indexCount = 0;
        statusReg = u8((statusReg & 0x5F) | 0x80);
        sound(FdcSound::MotorOn);
        spinUp = true;
    }
    if (driveHasDisk() && indexTime == 0) indexInit();
    return spinUp;
}

// Types I to III open alike in states `first` and `first` + 1: the motor on and, when it was off,
// six index pulses of spin-up; then state `first` + 2.
int Fdc::spinUp(u32 first) {
    if (state == first) {
        state = setMotorOn(cmdReg) ? first + 1 : first + 2;
        return state == first + 1 ? kPoll : 0;
    }
    // Pulses are counted by onFdcEvent and statusRead with a disk in the selected drive, so with
    // an empty one the command stays busy here.
    if (indexCount < 6) return spinWaitDelay();
    state = first + 2;
    return 0;
}

// The selected drive takes a write: it counts as writing until the motor stops. An empty drive
// takes none (its motor would never stop: no index pulse counts down).
void Fdc::noteWrite() {
    if (driveHasDisk()) drives[curDrive].wroteThisSpin = true;
}

// Drops busy, raises the completion flag and hands over to the motor countdown. Returning 0 lets
// that countdown start within the same event.
int Fdc::cmdComplete() {
    statusReg &= u8(~1);
    raiseFlags(u8((irqFlags & 0xE6) | 1));
    cmdId = 9;
    state = 73;
    return 0;
}

// State 73 restarts the count and state 74 stops the motor at the ninth pulse. Clearing indexTime
// makes the next spin-up draw a new disk position, and cmdId 0 ends the scheduling.
int Fdc::updateMotorStop() {
    if (state == 73) {
        indexCount = 0;
        state = 74;
        return 0;
    }
    if (indexCount > 8) {
        statusReg &= u8(~0x80);
        drives[0].wroteThisSpin = drives[1].wroteThisSpin = false;
        indexCount = 0;
        indexTime = 0;
        sound(FdcSound::MotorStop);
        cmdId = 0;
        return 0;
    }
    return spinWaitDelay();
}

// One ID field search: `foundState` runs once the ID has passed under the head.
int Fdc::idSearch(u32 retryState, u32 foundState, int idBytes) {
    int cycles = 0;
    if (curDrive < 0 || nextSectorID(cycles) != 0) {
        state = retryState;
        return kRetry;
    }
    state = foundState;
    // Time to reach the ID plus time to read it: 10 bytes at factor 1 add 2560 cycles.
    return idBytes * 256 / densityFactor() + cycles;
}

// Uses the track register as the count of steps left, as restore does not know where the head is.
// At track 0 it zeroes the register and moves on to the verify.
int Fdc::restoreStep(int counter) {
    if (curDrive < 0) {
        statusReg &= u8(~4);
        trackReg = u8(counter - 1);
        return stepTime();
    }
    FloppyDisk& d = drives[curDrive];
    if (d.headTrack == 0) {
        trackReg = 0;
        statusReg |= 4;
        state = 5;
        return 0;
    }
    statusReg &= u8(~4);
    trackReg = u8(counter - 1);
    --d.headTrack;
    updateFloppyDensity(curDrive);
    return stepTime();
}

// Type I commands share their tail from state `first`: the optional verify, then completion.
int Fdc::verifyTail(u32 first) {
    switch (state - first) {
    case 0:
        state = first + ((cmdReg & 4) ? 1 : 4);
        return (cmdReg & 4) ? kSettle : 8;
    case 1:
        // The search limit counts from here. State 2 gives up at the fifth pulse and sets status
        // bit 4.
        indexCount = 0;
        return idSearch(first + 2, first + 3, 10);
    case 2:
        if (indexCount > 4) {
            statusReg |= 0x10;
            state = first + 4;
            return 8;
        }
        return idSearch(first + 2, first + 3, 10);
    case 3:
        if (verifyTrack()) {
            statusReg &= u8(~0x10);
            state = first + 4;
            return 8;
        }
        // A wrong or damaged ID resumes the search without resetting indexCount, so repeated
        // mismatches still run into the limit.
        state = first + 2;
        return 0;
    default: return cmdComplete();
    }
}

int Fdc::updateRestore() {
    switch (state) {
    case 1:
    case 2: return spinUp(1);
    case 3:
        // Once the head starts to move, commandWrite no longer accepts a replacement command.
        cmdReplaceable = false;
        statusReg |= 0x20;
        state = 4;
        return restoreStep(255);
    case 4:
        // The first call stores 254 and each later one stores one less, so the register reaches 0
        // after 255 steps without track 0. Restore then fails with bit 4 set.
        if (trackReg == 0) {
            statusReg = u8((statusReg & 0xEA) | 0x10);
            return cmdComplete();
        }
        return restoreStep(trackReg);
    default: return verifyTail(5);
    }
}

// State 12 repeats once per step, moving the track register and the head together until the
// register equals the data register. From 0 to 2 it steps twice, and the third pass goes on to the
// verify.
int Fdc::updateSeek() {
    switch (state) {
    case 10:
    case 11: return spinUp(10);
    case 12: {
        cmdReplaceable = false;
        statusReg |= 0x20;
        if (dataReg == trackReg) {
            state = 13;
            return 0;
        }
        const int d = dataReg < trackReg ? -1 : 1;
        stepDir = d;
        trackReg = u8(trackReg + d);
        statusReg = u8((statusReg & ~4) | 0x20);
        // Without a drive the register still counts to its target at the normal step rate.
        if (curDrive < 0) return stepTime();
        FloppyDisk& dr = drives[curDrive];
        // The head stops at track 90. The register has already moved by one, so it can differ from
        // the head here.
        if (dr.headTrack >= 90 && d > 0) {
            state = 13;
            return 0;
        }
        // Track 0 ends an outward seek early and forces the register to 0, whatever the data
        // register asked for.
        if (dr.headTrack == 0 && d < 0) {
            trackReg = 0;
            statusReg |= 0x24;
            state = 13;
            return 0;
        }
        dr.headTrack += d;
        updateFloppyDensity(curDrive);
        if (dr.headTrack == 0) statusReg |= 4;
        return stepTime();
    }
    default: return verifyTail(13);
    }
}

int Fdc::updateStep() {
    switch (state) {
    case 18:
    case 19: return spinUp(18);
    case 20: {
        cmdReplaceable = false;
        // Bit 4 of the command decides whether the track register follows the head. As a byte it
        // wraps: 0 stepped outwards gives 255.
        if (cmdReg & 0x10) trackReg = u8(trackReg + stepDir);
        statusReg = u8((statusReg & ~4) | 0x20);
        // The state is set before the early returns, so a step blocked at either end of the travel
        // still goes on to the verify, without the step delay.
        state = 21;
        if (curDrive < 0) return stepTime();
        FloppyDisk& dr = drives[curDrive];
        if (dr.headTrack >= 90 && stepDir > 0) return 0;
        if (dr.headTrack == 0 && stepDir < 0) {
            statusReg |= 0x24;
            return 0;
        }
        dr.headTrack += stepDir;
        updateFloppyDensity(curDrive);
        if (dr.headTrack == 0) statusReg |= 4;
        return stepTime();
    }
    default: return verifyTail(21);
    }
}
