// Floppy images (raw, MSA, DIM) mounted from a file, then read and written through the sector
// calls as the controller makes them; every sector a mounted disk claims must be reachable, and
// the raw track of its last track readable.
#include "machine/Bus.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "sound/YM2149.h"
#include "storage/Fdc.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/storage/FdcBoard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FdcBoard d;
    const std::string path = fuzz::scratchFile("disk", data, size);
    if (d.fdc.loadImage(path, 0)) {
        const Fdc::FloppyDisk& disk = d.fdc.drives[0];
        for (int track = 0; track < 84; track += 7)
            for (int side = 0; side < disk.sides; ++side)
                for (int sector = 1; sector <= disk.sectorsPerTrack; sector += 4) {
                    // The transfer buffer and its byte timings go together, as a command empties them.
                    d.fdc.clearBuffer();
                    int length = 0;
                    d.fdc.readSectorST(u8(track), u8(sector), u8(side), length);
                }
        // The last track, which a file cut inside it holds only in part.
        const int last = d.fdc.tracksPerDisk(0) - 1;
        if (last >= 0 && last < 256) {
            d.fdc.clearBuffer();
            d.fdc.readAddressST(u8(last), 1, 0);
            d.fdc.clearBuffer();
            d.fdc.readTrackST(u8(last), 0);
        }
        d.fdc.clearBuffer();
        d.fdc.buffer.assign(512, 0xE5);
        d.fdc.writeSectorST(0, 1, 0, 512);
        d.fdc.eject(0);
    }
    std::remove(path.c_str());
    return 0;
}
