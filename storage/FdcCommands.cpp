// The WD1772 type II and III commands: sectors, addresses and tracks moved byte by byte between
// the transfer buffer and the DMA FIFO at the disk's own pace.
#include "storage/Fdc.h"

#include <algorithm>
#include <vector>

// The ID field last found is compared with the track register, not with the head's real position,
// so a wrong track register finds no sector. An ID with a bad CRC counts as no match.
bool Fdc::sectorIdMatches() const { return idTrack == trackReg && idSector == sectorReg && idCrcOk; }

// The sector search of READ and WRITE SECTOR in states `first` to `first` + 2: ID fields until
// one matches the track and sector registers, then the gap to the data; `notFound` after more
// than four index pulses.
int Fdc::sectorSearch(u32 first, u32 notFound) {
    // States are taken relative to `first`, so one search serves reads (29 to 31) and writes (41
    // to 43). Success leaves at `first` + 3, which must be the caller's data state: 32 or 44.
    switch (state - first) {
    case 0:
        cmdReplaceable = false;
        indexCount = 0;
        // With no drive selected the state stays put, so the same step is tried again after the
        // wait.
        if (curDrive < 0) return kRetry;
        state = first + 1;
        return 0;
    case 1:
        if (indexCount > 4) {
            state = notFound;
            return 0;
        }
        return idSearch(first + 1, first + 2, 10);
    default:
        if (curDrive < 0) return kRetry;
        if (!sectorIdMatches()) {
            // The index count is not cleared on a mismatch: pulses add up over all the IDs tried,
            // which is what ends a search for an absent sector.
            state = first + 1;
            return 0;
        }
        state = first + 3;
        // A byte lasts 256 / densityFactor() cycles, so this is 38 byte times: 9728 cycles at
        // factor 1, 4864 at factor 2.
        return 9728 / densityFactor();
    }
}

// Hands buffer[bufferPos] to the FIFO and returns the wait before the next byte, or moves on to
// `nextState` after the last one.
int Fdc::handOver(u32 nextState, int endDelay) {
    // The caller has already waited bufferTiming[0] for the first byte. For 512 bytes, the push of
    // byte 0 returns bufferTiming[1], and the push of byte 511 brings bufferPos to 512 and returns
    // `endDelay`. The two vectors must therefore stay the same length.
    fifoPush(bufferPos < buffer.size() ? buffer[bufferPos] : 0xFF);
    ++bufferPos;
    if (bufferPos < buffer.size()) return bufferTiming[bufferPos];
    state = nextState;
    return endDelay;
}

int Fdc::updateReadSectors() {
    const int dens = densityFactor();
    switch (state) {
    case 26:
    case 27: return spinUp(26);
    case 28:
        state = 29;
        return (cmdReg & 4) ? kSettle : 0;
    case 29:
    case 30:
    case 31: return sectorSearch(29, 36);
    case 32: {
        if (curDrive < 0) return kRetry;
        clearBuffer();
        int length = 0;
        const int s = readSectorST(u8(drives[curDrive].headTrack), sectorReg, side, length);
        lastIoStatus = u8(s);
        if ((s & 0x10) || buffer.empty()) {
            state = 36;
            return 0;
        }
        // Bit 5, the record type, follows the data mark of the sector just read.
        statusReg = u8((statusReg & ~0x20) | (s & 0x20));
        state = 33;
        return bufferTiming[0];
    }
    case 33: return handOver(34, 512 / dens);
    case 34:
        // A CRC error is reported only once the data has gone to the FIFO, so RAM already holds
        // the bad sector. It also ends a multiple-sector read.
        if (lastIoStatus & 0x08) {
            statusReg = u8((statusReg & 0xF6) | 0x08);
            return cmdComplete();
        }
        state = 35;
        return 0;
    case 35:
        if (cmdReg & 0x10) {
            ++sectorReg;
            // State 30 skips the reset in state 29, so each sector's search gets its fresh index
            // count here. A multiple read goes on until a sector is not found: after sector 9 of a
            // 9-sector track, the search for 10 ends in state 36.
            indexCount = 0;
            state = 30;
            return 0;
        }
        state = 37;
        return 8;
    case 36:
        statusReg = u8((statusReg & 0xEE) | 0x10);
        return cmdComplete();
    default:
        statusReg &= u8(~1);
        return cmdComplete();
    }
}

int Fdc::updateWriteSectors() {
    // A disk another instance held is tried again as the ST writes it: it takes the write once
    // that instance has let the file go, unless the file changed and the disk is read anew.
    if (driveHasDisk() && drives[curDrive].writeProtected && !reclaimFromElsewhere(curDrive)) {
        // This test stands before the switch and so runs at every step of the command. 0xBE drops
        // busy and the old protect bit, then bit 6 is set.
        statusReg = u8((statusReg & 0xBE) | 0x40);
        return cmdComplete();
    }
    statusReg &= u8(~0x40);
    const int dens = densityFactor();
    switch (state) {
    case 38:
    case 39: return spinUp(38);
    case 40:
        state = 41;
        return (cmdReg & 4) ? kSettle : 0;
    case 41:
    case 42:
    case 43: return sectorSearch(41, 48);
    case 44:
        if (curDrive < 0) return kRetry;
        clearBuffer();
        // The length comes from the ID field found: size code 2 gives 128 << 2 = 512 bytes.
        byteCountdown = 128 << (idSize & 3);
        state = 45;
        return 0;
    case 45:
        // The test comes before the decrement: a count of 512 lets 512 bytes through, and the
        // 513th call moves on.
        if (byteCountdown-- <= 0) {
            state = 46;
            return 512 / dens;
        }
        // Once the DMA sector count is zero, fifoPull gives 0 and flags a DMA error, but the
        // command still takes its full length.
        bufferAdd(fifoPull());
        return 256 / dens;
    case 46: {
        if (curDrive < 0) return kRetry;
        noteWrite();   // the drive selected now is the one written, whichever it was at the start
        const int r = writeSectorST(u8(drives[curDrive].headTrack), sectorReg, side, int(buffer.size()));
        state = (r & 0x10) ? 48 : 47;
        return 0;
    }
    case 47:
        if (cmdReg & 0x10) {
            ++sectorReg;
            // Unlike the read, this goes back to the state where sectorSearch clears the index
            // count itself.
            state = 41;
            return 0;
        }
        state = 49;
        return 8;
    case 48:
        statusReg = u8((statusReg & 0xAE) | 0x10);
        return cmdComplete();
    default:
        statusReg &= 0xBE;
        return cmdComplete();
    }
}

int Fdc::updateReadAddress() {
    switch (state) {
    case 50:
    case 51: return spinUp(50);
    case 52:
        cmdReplaceable = false;
        state = 53;
        return (cmdReg & 4) ? kSettle : 0;
    case 53:
        indexCount = 0;
        if (curDrive < 0) return kRetry;
        state = 54;
        return 0;
    case 54:
        if (indexCount > 4) {
            state = 57;
            return 0;
        }
        // The first ID to come by will do: nothing is compared with the track or sector register.
        return idSearch(54, 55, 4);
    case 55: {
        if (curDrive < 0) return kRetry;
        clearBuffer();
        const int s = readAddressST(u8(drives[curDrive].headTrack), idSector, side);
        lastIoStatus = u8(s);
        if ((s & 0x10) || buffer.empty()) {
            state = 57;
            return 0;
        }
        // The WD1772 copies the ID's track byte, the first of the field, into its sector register.
        sectorReg = buffer[0];
        state = 56;
        return bufferTiming[0];
    }
    case 56: return handOver(58, 8);
    case 57:
        statusReg = u8((statusReg & 0xEE) | 0x10);
        return cmdComplete();
    default:
        statusReg &= u8(~1);
        return cmdComplete();
    }
}

int Fdc::updateReadTrack() {
    switch (state) {
    case 59:
    case 60: return spinUp(59);
    case 61:
        cmdReplaceable = false;
        state = 62;
        return (cmdReg & 4) ? kSettle : 0;
    case 62: {
        const i64 d = nextIndexCycles();
        if (d < 0 || curDrive < 0) return kRetry;
        waitingIndex = true;
        state = 63;
        // Sleeping until the next index pulse makes the track read start at the index.
        return int(d);
    }
    case 63: {
        if (curDrive < 0) return kRetry;
        clearBuffer();
        const FloppyDisk& d = drives[curDrive];
        if ((side == 1 && d.sides == 1) || !canHandleDensity()) {
            // A side the disk lacks, or a density the controller is not set for, still delivers a
            // track's bytes, but of noise.
            addNoiseTrack();
        } else {
            readTrackST(u8(d.headTrack), side);
            lastIoStatus = 0;
        }
        if (buffer.empty()) {
            state = 65;
            return 8;
        }
        state = 64;
        return bufferTiming[0];
    }
    case 64: return handOver(65, 8);
    default:
        statusReg &= u8(~1);
        return cmdComplete();
    }
}

int Fdc::updateWriteTrack() {
    const int dens = densityFactor();
    switch (state) {
    case 66:
    case 67: return spinUp(66);
    case 68:
        cmdReplaceable = false;
        state = 69;
        return (cmdReg & 4) ? kSettle : 0;
    case 69: {
        const i64 d = nextIndexCycles();
        if (d < 0) return kRetry;
        waitingIndex = true;
        state = 70;
        return int(d);
    }
    case 70:
        // The drive may have been deselected during the wait for the index, so it is checked
        // again.
        if (curDrive < 0) return kRetry;
        if (!canHandleDensity()) {
            statusReg = u8((statusReg & 0xFA) | 0x04);
            return cmdComplete();
        }
        // Protection is tested once, before the first byte is pulled, whereas WRITE SECTOR tests
        // it at each step.
        if (drives[curDrive].writeProtected && !reclaimFromElsewhere(curDrive)) {
            statusReg = u8((statusReg & 0xBE) | 0x40);
            return cmdComplete();
        }
        statusReg &= u8(~0x40);
        clearBuffer();
        byteCountdown = bytesPerTrack();
        state = 71;
        return 0;
    case 71:
        if (byteCountdown-- <= 0) {
            state = 72;
            return 0;
        }
        bufferAdd(fifoPull());
        return 256 / dens;
    default: {
        noteWrite();
        const int r = writeTrackBuffer();
        // Any failure shows as lost data (bit 2), and busy drops either way.
        statusReg = u8((statusReg | (r != 0 ? 0x04 : 0)) & ~1);
        return cmdComplete();
    }
    }
}

// Recovers the sectors from the raw format stream the ST sent and stores them in the sector image.
// Returns 0, or 4 for a failure. The stream is parsed and checked as a whole before the image is
// touched.
int Fdc::writeTrackBuffer() {
    if (!driveHasDisk()) return 4;
    if (driveIsStx()) return writeTrackStx() ? 4 : 0;
    FloppyDisk& d = drives[curDrive];
    const size_t n = buffer.size();
    if (n < 7) return d.sectorsPerTrack != 0 ? 4 : 0;
    const int tracks = tracksPerDisk(curDrive);
    struct Record {
        int track, side, sector;
        size_t data;
    };
    std::vector<Record> records;
    // Each turn starts with p + 6 < n: the length test above ensures it for p = 0, and both breaks
    // below keep it.
    for (size_t p = 0;;) {
        if (buffer[p] == 0xFE) {
            // After the 0xFE mark come track, side, sector and size code. The search for a data
            // mark, 0xFB or deleted 0xF8, starts behind them.
            size_t m = p + 5;
            while (m < n && buffer[m] != 0xFB && buffer[m] != 0xF8) ++m;
            if (m >= n) return 4;
            // Only 512-byte sectors (size code 2) fit the image, and the last data byte, at m +
            // 512, must lie in the buffer.
            if (p + 4 >= n || m + 512 >= n || (buffer[p + 4] & 3) != 2) return 4;
            const int sec = buffer[p + 3];
            if (sec < 1 || sec > d.sectorsPerTrack || buffer[p + 2] >= d.sides || buffer[p + 1] >= tracks) return 4;
            records.push_back({buffer[p + 1], buffer[p + 2], sec, m + 1});
            if (m + 519 >= n) break;
            // Jumps past the data, so that a 0xFE inside it is not taken for an ID. With the mark
            // at 140, data fills 141 to 652 and the scan resumes at 653.
            p = m + 513;
        } else {
            if (p + 7 >= n) break;
            ++p;
        }
    }
    if (int(records.size()) != d.sectorsPerTrack) return 4;
    bool kept = true;
    for (const Record& r : records) {
        // The place comes from the ID's own numbers: track 1, side 0, sector 3 with 9 sectors and
        // 2 sides is block 20, byte 10240.
        const u64 offset = d.sectorOffset(r.track, r.side, r.sector);
        if (d.data.size() < offset + 512) return 4;
        // The old bytes must be copied before the overwrite, since sectorsKept is handed them.
        const std::vector<u8> before(d.data.begin() + long(offset), d.data.begin() + long(offset + 512));
        std::copy(buffer.begin() + long(r.data), buffer.begin() + long(r.data + 512), d.data.begin() + long(offset));
        // The call stands left of && so that later sectors are still passed on after one has
        // failed.
        kept = sectorsKept(d, offset, before) && kept;
    }
    // A track its file did not take ends in lost data, as a sector ends in a fault.
    return kept ? 0 : 4;
}
