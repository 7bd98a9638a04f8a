// Sector images as the controller sees them: ID fields passing under the head at their byte
// positions, sector data, ID bytes and whole raw tracks with the standard layout.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Switches.h"
#include "storage/Fdc.h"

namespace {
constexpr int kFirstId = 72;     // gap 1 (60) and the sync run (12)
// The sum of what readTrackST lays down for each sector: 12 sync, 8 + 2 ID and CRC, 22 gap, 12
// sync, 4 mark, 512 data, 2 CRC and 40 gap. A change to that layout must change this too, or the
// IDs pass at the wrong times.
constexpr int kSectorBytes = 614;
}  // namespace

// The bits go in high end first. Passing the previous result as crc continues a run, so feeding a
// field byte by byte gives the same value as one call over the whole of it; the track builders
// rely on that.
u16 Fdc::crc16(const u8* bytes, size_t n, u16 crc) {
    for (size_t i = 0; i < n; ++i) {
        crc = u16(crc ^ (bytes[i] << 8));
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? u16(crc << 1 ^ 0x1021) : u16(crc << 1);
    }
    return crc;
}

// Keeps buffer and bufferTiming the same length, one time per byte: 256 at density factor 1, 128
// at factor 2.
void Fdc::bufferAdd(u8 byte) {
    buffer.push_back(byte);
    bufferTiming.push_back(u16(256 / densityFactor()));
}

// A xorshift step: a state of zero would stay zero for ever, so noiseState must start at another
// value.
u32 Fdc::nextNoise() {
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    return noiseState;
}

// A track with no readable flux: a whole track of random bytes at the disk's pace.
void Fdc::addNoiseTrack() {
    const int n = bytesPerTrack();
    for (int i = 0; i < n; ++i) bufferAdd(u8(nextNoise()));
}

bool Fdc::gateOpen() const { return canHandleDensity(); }

// Returns 0 with the ID fields set and cycles holding the wait until that ID, or -1 when none can
// come.
int Fdc::nextSectorID(int& cycles) {
    if (curDrive < 0 || !gateOpen()) return -1;
    if (driveIsStx()) return nextSectorIDStx(cycles);
    const FloppyDisk& d = drives[curDrive];
    if (indexTime == 0) return -1;
    // Bytes gone by since the index pulse: at density 1, 25600 cycles are 100 bytes.
    const i64 pos = (now() - indexTime) * d.density / 256;
    if (pos < 0) return -1;
    const int tracks = tracksPerDisk(curDrive);
    if (d.sectorsPerTrack <= 0 || d.headTrack >= tracks) return -1;
    i64 distance = -1;
    int sector = 1;
    for (int k = 0; k < d.sectorsPerTrack; ++k) {
        const i64 at = kFirstId + i64(kSectorBytes) * k;
        // An ID that starts exactly at the head counts as passed: at position 72 the next is
        // sector 2 at 686, 614 bytes on.
        if (at > pos) {
            distance = at - pos;
            sector = k + 1;
            break;
        }
    }
    // Past the last ID the wait runs through the index to sector 1: the rest of the track plus 72
    // bytes.
    if (distance < 0) distance = bytesPerTrack() - pos + kFirstId;
    idTrack = u8(d.headTrack);
    idSector = u8(sector);
    idSize = 2;
    idCrcOk = 1;
    cycles = int(distance * 256 / d.density);
    return 0;
}

// The field is made from the arguments, not read from the image, which holds sector data only.
int Fdc::readAddressST(u8 track, u8 sector, u8 sideNo) {
    if (curDrive < 0) return 0x10;
    if (driveIsStx()) return readAddressStx();
    const FloppyDisk& d = drives[curDrive];
    if (d.data.empty() || d.sectorsPerTrack <= 0 || d.sides <= 0 || track >= tracksPerDisk(curDrive)) return 0x10;
    const u8 field[8] = {0xA1, 0xA1, 0xA1, 0xFE, track, sideNo, sector, 0x02};
    const u16 crc = crc16(field, sizeof field);
    // The CRC covers the three 0xA1 and the 0xFE, but only the four ID bytes and the CRC are
    // handed over.
    for (int i = 4; i < 8; ++i) bufferAdd(field[i]);
    bufferAdd(u8(crc >> 8));
    bufferAdd(u8(crc));
    return 0;
}

int Fdc::readSectorST(u8 track, u8 sector, u8 sideNo, int& length) {
    if (curDrive < 0) return 0x10;
    if (driveIsStx()) return readSectorStx(length);
    const FloppyDisk& d = drives[curDrive];
    if (sideNo >= d.sides || sector == 0) return 0x10;
    const u64 offset = d.sectorOffset(track, sideNo, sector);
    if (offset + 512 > d.data.size()) return 0x10;
    // Looked up once, at the first read that gets this far; later changes of the switch have no
    // effect.
    static const bool debug = switches().text(Sw::FdcDebug) != nullptr;
    if (debug)
        std::fprintf(stderr, "[fdc-rd] tr=%d sr=%d side=%d off=%llu data=%02x%02x%02x%02x\n", track, sector, sideNo,
                     (unsigned long long)offset, d.data[offset], d.data[offset + 1], d.data[offset + 2],
                     d.data[offset + 3]);
    for (int i = 0; i < 512; ++i) bufferAdd(d.data[offset + u64(i)]);
    length = 512;
    return 0;
}

int Fdc::writeSectorST(u8 track, u8 sector, u8 sideNo, int count) {
    if (curDrive < 0) return 0x10;
    if (driveIsStx()) return writeSectorStx(count);
    FloppyDisk& d = drives[curDrive];
    if (sideNo >= d.sides || count < 0 || sector == 0) return 0x10;
    const u64 offset = d.sectorOffset(track, sideNo, sector);
    if (offset + u64(count) > d.data.size()) return 0x10;
    // Copied before the loop overwrites them: sectorsKept needs the old bytes to undo a write the
    // file did not take.
    const std::vector<u8> before(d.data.begin() + i64(offset), d.data.begin() + i64(offset + u64(count)));
    // A buffer shorter than count is filled up with 0xFF: with 500 bytes for a count of 512, the
    // last 12 are 0xFF.
    for (int i = 0; i < count; ++i) d.data[offset + u64(i)] = size_t(i) < buffer.size() ? buffer[size_t(i)] : 0xFF;
    return sectorsKept(d, offset, before) ? 0 : 0x10;
}

int Fdc::readTrackST(u8 track, u8 sideNo) {
    if (driveIsStx()) return readTrackStx(track, sideNo);
    const int length = bytesPerTrack();
    const FloppyDisk* d = curDrive >= 0 ? &drives[curDrive] : nullptr;
    if (!d || d->data.empty() || d->sectorsPerTrack <= 0 || d->sides <= 0 || track >= tracksPerDisk(curDrive)) {
        addNoiseTrack();
        return 0;
    }
    auto fill = [this](u8 value, int n) {
        for (int i = 0; i < n; ++i) bufferAdd(value);
    };
    fill(0x4E, 60);
    // Nine sectors end at 60 + 9 * 614 = 5586 bytes, and the last loop fills up to the track
    // length. It counts the whole buffer, so the buffer must be empty on entry; a longer layout is
    // not cut.
    for (int s = 1; s <= d->sectorsPerTrack; ++s) {
        fill(0x00, 12);
        const u8 id[8] = {0xA1, 0xA1, 0xA1, 0xFE, track, sideNo, u8(s), 0x02};
        for (u8 b : id) bufferAdd(b);
        const u16 idCrc = crc16(id, sizeof id);
        bufferAdd(u8(idCrc >> 8));
        bufferAdd(u8(idCrc));
        fill(0x4E, 22);
        fill(0x00, 12);
        const u8 mark[4] = {0xA1, 0xA1, 0xA1, 0xFB};
        for (u8 b : mark) bufferAdd(b);
        u16 crc = crc16(mark, sizeof mark);
        const u64 offset = d->sectorOffset(track, sideNo, s);
        for (int i = 0; i < 512; ++i) {
            const u64 at = offset + u64(i);
            // Data past the end of the image reads as zeros, so the layout and the CRC stay whole.
            const u8 b = at < d->data.size() ? d->data[at] : 0x00;
            crc = crc16(&b, 1, crc);
            bufferAdd(b);
        }
        bufferAdd(u8(crc >> 8));
        bufferAdd(u8(crc));
        fill(0x4E, 40);
    }
    while (int(buffer.size()) < length) bufferAdd(0x4E);
    return 0;
}
