// STX files and their ".wd1772" side files. An input that begins "WD1772" is a side file laid
// over a small disk built here; any other input is an STX file, mounted and then read, written
// and rewritten through every STX operation of the controller, its writes taken through the side
// file's bytes and back. Nothing may be read past the end of a record or of the side file.
#include "machine/Bus.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "sound/YM2149.h"
#include "storage/Fdc.h"
#include "storage/image/StxImage.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/storage/FdcBoard.h"
#include "tests/storage/StxBuilder.h"

namespace {
void exercise(FdcBoard& d) {
    Fdc& fdc = d.fdc;
    Fdc::FloppyDisk& disk = fdc.drives[0];
    const size_t tracks = disk.stx->tracks.size();
    for (size_t k = 0; k < tracks && k < 168; ++k) {
        const StxImage::Track& t = disk.stx->tracks[k];
        disk.headTrack = t.trackNumber & 0x7F;
        d.select(0, t.trackNumber >> 7);
        for (i64 elapsed : {i64(0), i64(20000), i64(900000), i64(3000000)}) {
            fdc.indexTime = 1000;
            d.sched.now_ = 1000 + elapsed;
            int delay = 0;
            if (fdc.nextSectorID(delay) != 0) continue;
            fdc.clearBuffer();
            fdc.readAddressST(0, 0, 0);
            fdc.clearBuffer();
            int length = 0;
            fdc.readSectorST(0, 0, 0, length);
            fdc.buffer.assign(size_t(elapsed % 700), 0xE5);
            fdc.writeSectorST(0, 0, 0, int(elapsed % 1100));
        }
        fdc.clearBuffer();
        fdc.readTrackST(u8(disk.headTrack), u8(t.trackNumber >> 7));
        if (k % 3 == 0) {
            fdc.buffer.assign(700, 0x4E);
            fdc.buffer[20] = 0xFE, fdc.buffer[24] = 0x01, fdc.buffer[40] = 0xFB;
            fdc.writeTrackStx();
            fdc.clearBuffer();
            fdc.readTrackST(u8(disk.headTrack), u8(t.trackNumber >> 7));
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FdcBoard d;
    d.fdc.persistWrites = false;   // the side file is taken through its bytes instead
    const std::vector<u8> input(data, data + size);
    if (size >= 6 && std::memcmp(data, "WD1772", 6) == 0) {
        StxImage img;
        if (!img.parse(stxbuild::plainDisk(2))) std::abort();
        img.loadWd1772Bytes(input, "fuzz.wd1772");
        return 0;
    }
    const std::string path = fuzz::scratchFile("disk.stx", data, size);
    if (d.fdc.loadImage(path, 0) && d.fdc.drives[0].stx) {
        exercise(d);
        const std::vector<u8> side = d.fdc.drives[0].stx->buildWd1772();
        StxImage again;
        if (again.parse(input)) again.loadWd1772Bytes(side, "fuzz.wd1772");
        d.fdc.eject(0);
    }
    std::remove(path.c_str());
    return 0;
}
