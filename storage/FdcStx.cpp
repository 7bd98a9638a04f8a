// STX disks as the controller sees them: sector IDs at their recorded bit positions, sector data
// with recorded read times, timing tables and fuzzy bits, raw tracks, and writes kept as overlays
// that go to the ".wd1772" side file at once.
#include <algorithm>
#include <cstdio>

#include "storage/Fdc.h"
#include "storage/image/FloppyImage.h"
#include "storage/image/StxImage.h"

namespace {
// num / den rounded to the nearest integer, halves to even.
i64 roundHalfEven(i64 num, i64 den) {
    const i64 q = num / den, r = num % den;
    if (2 * r > den) return q + 1;
    // A tie goes to the even neighbour: 5 / 2 gives 2 and 7 / 2 gives 4. This holds for num of
    // zero or more and den above zero, as the callers pass.
    if (2 * r == den) return q + (q & 1);
    return q;
}

// The STX track under the head; null when none.
StxImage::Track* stxTrack(Fdc& f) {
    if (f.curDrive < 0) return nullptr;
    Fdc::FloppyDisk& d = f.drives[f.curDrive];
    if (!d.stx) return nullptr;
    return d.stx->findTrack(d.headTrack, f.side);
}

// The sector of that track the last ID read belonged to; null when none.
StxImage::Sector* stxSector(Fdc& f) {
    StxImage::Track* t = stxTrack(f);
    // The index was stored by an earlier ID search, and the head or side may have changed since,
    // so it is checked against the list of the track now under the head.
    if (!t || f.stxSectorIndex < 0 || size_t(f.stxSectorIndex) >= t->current().size()) return nullptr;
    return &t->current()[size_t(f.stxSectorIndex)];
}
}  // namespace

int Fdc::stxTrackBytes() const {
    if (curDrive < 0 || !drives[curDrive].stx) return 6268;
    const FloppyDisk& d = drives[curDrive];
    const StxImage::Track* t = d.stx->findTrack(d.headTrack, side);
    return t ? t->lengthBytes() : 6268;
}

// Finds the next ID to pass and stores its place in stxSectorIndex. The address, sector read and
// sector write calls work on that sector and not on a number of their own, so this must run before
// them.
int Fdc::nextSectorIDStx(int& delay) {
    if (curDrive < 0 || indexTime == 0) return -1;
    // The difference is taken in 32 bits, so it stays right when the low half of the clock wraps,
    // for spans below 2^31 cycles.
    const i32 elapsed = i32(u32(now()) - u32(indexTime));
    if (elapsed < 0) return -1;
    StxImage::Track* t = stxTrack(*this);
    if (!t) return -1;
    const std::vector<StxImage::Sector>& list = t->current();
    if (list.empty()) return -1;
    const int dens = densityFactor();
    // Cycles per byte, cycles per bit, and a lead of four bytes by which the ID is reported before
    // its recorded position. At density factor 1 they are 256, 32 and 1024: bit position 1000
    // comes due at 32000 - 1024 = 30976, so with 30000 elapsed the delay is 976.
    const i64 c = 256 / dens, b = 32 / dens, lead = 4 * c;
    size_t found = list.size();
    // The first match wins, so the list has to be in order of rising bit position.
    for (size_t i = 0; i < list.size(); ++i)
        if (b * list[i].bitPosition - lead > elapsed) {
            found = i;
            break;
        }
    if (found < list.size()) {
        delay = int(b * list[found].bitPosition - elapsed - lead);
    } else {
        // All IDs have passed: the first one comes round again after a whole track length.
        found = 0;
        delay = int(c * t->lengthBytes() + b * list[0].bitPosition - elapsed - lead);
    }
    const StxImage::Sector& s = list[found];
    stxSectorIndex = int(found);
    idTrack = s.idTrack;
    idSector = s.idSector;
    idSize = s.idSize;
    // Only both bits together mark a bad ID; either one alone leaves it good.
    idCrcOk = (s.fdcFlags & 0x18) == 0x18 ? 0 : 1;
    return 0;
}

int Fdc::readAddressStx() {
    const StxImage::Sector* s = stxSector(*this);
    if (!s) return 0x10;
    // The recorded CRC is passed on as it stands, not worked out again, so a bad one reaches the
    // ST unchanged.
    for (u8 b : {s->idTrack, s->idSide, s->idSector, s->idSize, u8(s->idCrc >> 8), u8(s->idCrc)}) bufferAdd(b);
    return (s->fdcFlags & 0x18) == 0x18 ? 0x08 : 0;
}

// Fills the buffer and returns the sector's flags 0x28 along with the data, so a non-zero result
// can still come with a full buffer. With 0x10 nothing is read and length is left alone.
int Fdc::readSectorStx(int& length) {
    const StxImage::Sector* s = stxSector(*this);
    if (!s) return 0x10;
    if (s->fdcFlags & 0x10) return 0x10;
    length = s->length;
    const int flags = s->fdcFlags & 0x28;
    if (length == 0) return flags;
    const StxImage& image = *drives[curDrive].stx;
    if (s->saveIndex >= 0 && size_t(s->saveIndex) < image.saveSectors.size() &&
        !image.saveSectors[size_t(s->saveIndex)].data.empty()) {
        // Written data replaces the recorded bytes along with their fuzzy bits and timing, and
        // goes out at an even 256 a byte.
        for (u8 b : image.saveSectors[size_t(s->saveIndex)].data) {
            buffer.push_back(b);
            bufferTiming.push_back(256);
        }
        return flags;
    }
    // A read time of zero means the standard pace, 512 * 256 = 131072 for 512 bytes; a recorded
    // 16000 gives 128000, or 250 a byte.
    const i64 total = s->readTime ? i64(s->readTime) * 8 : i64(length) * 256;
    i64 sum = 0;
    for (int i = 0; i < length; ++i) {
        u8 value = s->data ? s->data[i] : 0;
        if (s->fuzzyMask) {
            const u8 mask = s->fuzzyMask[i];
            // Set mask bits keep the recorded value and clear ones are drawn anew at each read:
            // mask 0xF0 leaves the high four bits steady and the low four random.
            value = u8((u8(nextNoise()) & ~mask) | (value & mask));
        }
        // Time from the start of the group (16 bytes with a table, the sector without) to the end of byte i.
        i64 due;
        if (s->timing) {
            if (i % 16 == 0) sum = 0;
            // One big-endian word serves 16 bytes: byte 20 uses the second word, at table bytes 2
            // and 3.
            const u16 t = u16(s->timing[(i / 16) * 2] << 8 | s->timing[(i / 16) * 2 + 1]);
            // For t = 0x7F the group lasts 4092, or 255.75 a byte: the ends round to 256, 512, 767
            // and 1023, giving entries of 256, 256, 255 and 256.
            due = roundHalfEven(i64(i % 16 + 1) * i64(((t << 5) | 0x1C) & 0xFFFF), 16);
        } else {
            due = roundHalfEven(i64(i + 1) * total, length);
        }
        // Each entry is the step from the sum so far to the rounded end time, so rounding errors
        // do not add up over the group.
        const u16 entry = u16(due - sum);
        sum += entry;
        buffer.push_back(value);
        bufferTiming.push_back(entry);
    }
    return flags;
}

// Recorded sector data is never changed: the bytes go to an overlay in saveSectors, made at the
// first write and found through saveIndex afterwards.
int Fdc::writeSectorStx(int count) {
    StxImage::Sector* s = stxSector(*this);
    if (!s) return 0x10;
    if (s->fdcFlags & 0x10) return 0x10;
    if (s->fdcFlags & 0x08) return 0x08;
    FloppyDisk& d = drives[curDrive];
    StxImage& image = *d.stx;
    if (s->saveIndex < 0 || size_t(s->saveIndex) >= image.saveSectors.size()) {
        StxImage::SaveSector save;
        save.track = u8(d.headTrack);
        save.side = side;
        save.bitPosition = s->bitPosition;
        save.idTrack = s->idTrack, save.idSide = s->idSide, save.idSector = s->idSector, save.idSize = s->idSize;
        save.idCrc = s->idCrc;
        save.data.assign(s->length, 0);
        image.saveSectors.push_back(std::move(save));
        s->saveIndex = int(image.saveSectors.size() - 1);
    }
    // Taken only after the push_back above, which may move the vector's elements; sectors hold an
    // index for the same reason.
    StxImage::SaveSector& save = image.saveSectors[size_t(s->saveIndex)];
    save.written = true;
    if (save.data.size() != s->length) save.data.assign(s->length, 0);
    // A count above the sector length is cut to it. Bytes past n keep what the overlay held, zeros
    // in a new one.
    const int n = std::min<int>(std::max(count, 0), s->length);
    for (int i = 0; i < n; ++i) save.data[size_t(i)] = size_t(i) < buffer.size() ? buffer[size_t(i)] : 0xFF;
    // A side file not saved is a fault for the ST; the overlay stays for the disk and the next save.
    return stxPersist(d) ? 0 : 0x10;
}

int Fdc::writeTrackStx() {
    StxImage::Track* t = stxTrack(*this);
    if (!t) return 0x04;
    FloppyDisk& d = drives[curDrive];
    StxImage& image = *d.stx;
    if (t->saveTrackIndex < 0 || size_t(t->saveTrackIndex) >= image.saveTracks.size()) {
        image.saveTracks.emplace_back();
        t->saveTrackIndex = int(image.saveTracks.size() - 1);
    }
    StxImage::SaveTrack& save = image.saveTracks[size_t(t->saveTrackIndex)];
    save.track = u8(d.headTrack);
    save.side = side;
    save.data = buffer;
    // The overlays belong to the layout the new track replaces, so they are unlinked and unmarked.
    // Their entries stay in saveSectors, because removing one would shift the indices other
    // sectors hold.
    for (StxImage::Sector& s : t->current()) {
        if (s.saveIndex >= 0 && size_t(s.saveIndex) < image.saveSectors.size())
            image.saveSectors[size_t(s.saveIndex)].written = false;
        s.saveIndex = -1;
    }
    image.reinterpretSaveTrack(*t);
    return stxPersist(d) ? 0 : 0x04;
}

// True also when there is nothing to save to or saving is off: the write then lives in memory only
// and still counts as done.
bool Fdc::stxPersist(FloppyDisk& disk) {
    if (!disk.stx || disk.wd1772Path.empty() || !persistWrites) return true;
    const StxImage::Saved saved = disk.stx->saveWd1772(disk.wd1772Path, disk.path);
    if (saved == StxImage::Saved::Yes) return true;
    if (saved == StxImage::Saved::ImageGone) {
        floppy::tellReplaced(disk.path);
        tellWriteLost(disk, disk.path, floppy::fileStandsAt(disk.path));
        return false;
    }
    // One console line in a run, whatever the disk; tellWriteLost is still called at each failure.
    static bool told = false;
    if (!told) std::fprintf(stderr, "[FDC] STX writes NOT persisted (%s unreachable)\n", disk.wd1772Path.c_str());
    told = true;
    tellWriteLost(disk, disk.wd1772Path);
    return false;
}

// Takes the track from one of three sources: noise when the disk has none, the recorded raw bytes
// while it has not been rewritten, or else a layout built from its sectors.
int Fdc::readTrackStx(int track, int sideNo) {
    const FloppyDisk& d = drives[curDrive];
    const StxImage::Track* t = d.stx->findTrack(track, sideNo);
    if (!t) {
        for (int i = 0; i < 6268; ++i) bufferAdd(u8(nextNoise()));
        return 0;
    }
    if (t->image && !t->rewritten) {
        i64 sum = 0;
        for (int k = 0; k < t->imageSize; ++k) {
            // The bytes share 1600000 cycles whatever their number: 6250 take 256 each, 6400 take
            // 250. The cap keeps an entry within 16 bits on a track of a few bytes.
            const i64 entry = std::min<i64>(roundHalfEven(i64(k + 1) * 1600000, t->imageSize) - sum, 65535);
            sum += entry;
            buffer.push_back(t->image[k]);
            bufferTiming.push_back(u16(entry));
        }
        return 0;
    }
    const StxImage& image = *d.stx;
    const std::vector<StxImage::Sector>& list = t->current();
    const size_t length = size_t(t->lengthBytes());
    auto fill = [this](u8 value, int n) {
        for (int i = 0; i < n; ++i) bufferAdd(value);
    };
    if (list.empty()) {
        // Without sectors a track's length still turns under the head, as noise.
        for (int i = 0; i < t->rawLength(); ++i) bufferAdd(u8(nextNoise()));
        return 0;
    }
    fill(0x4E, 60);
    for (const StxImage::Sector& s : list) {
        // The 102 bytes are all of a sector's layout but its data. On a track of 6268 bytes, ten
        // sectors of 512 end at 6200 and an eleventh would reach 6814, so the list stops there.
        if (buffer.size() + s.length + 102 >= length) break;
        fill(0x00, 12);
        for (u8 b : {u8(0xA1), u8(0xA1), u8(0xA1), u8(0xFE), s.idTrack, s.idSide, s.idSector, s.idSize,
                     u8(s.idCrc >> 8), u8(s.idCrc)})
            bufferAdd(b);
        fill(0x4E, 22);
        fill(0x00, 12);
        const u8 mark[4] = {0xA1, 0xA1, 0xA1, 0xFB};
        for (u8 b : mark) bufferAdd(b);
        // Unlike the ID's CRC, this one is computed over the bytes sent, so it fits overlay data
        // too.
        u16 crc = crc16(mark, sizeof mark);
        const u8* overlay = nullptr;
        // The loop reads s.length bytes, so an overlay of another size is passed over for the
        // recorded data.
        if (s.saveIndex >= 0 && size_t(s.saveIndex) < image.saveSectors.size() &&
            image.saveSectors[size_t(s.saveIndex)].data.size() == s.length)
            overlay = image.saveSectors[size_t(s.saveIndex)].data.data();
        for (int i = 0; i < s.length; ++i) {
            const u8 b = overlay ? overlay[i] : s.data ? s.data[i] : 0;
            crc = crc16(&b, 1, crc);
            bufferAdd(b);
        }
        bufferAdd(u8(crc >> 8));
        bufferAdd(u8(crc));
        fill(0x4E, 40);
    }
    while (buffer.size() < length) bufferAdd(0x4E);
    return 0;
}
