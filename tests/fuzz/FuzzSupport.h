#pragma once
// What the fuzz targets share: a scratch file for loaders that take a path, and the machine
// that the snapshot target reuses between runs.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "base/StateArchive.h"

namespace fuzz {

// Writes the input to a file of this process's own under the temporary folder.
inline std::string scratchFile(const char* name, const uint8_t* data, size_t size) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varko-fuzz-" + std::to_string(::getpid()) + "-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// A floppy controller on its own, as the image targets drive it: drive A selected, side 0.
struct FloppyDrive {
    Scheduler sched;
    Bus bus{512 * 1024};
    BusMemoryPort memory{bus};
    YM2149 psg;
    Mfp mfp;
    Fdc fdc;
    FloppyDrive() {
        fdc.scheduler = &sched;
        fdc.memory = &memory;
        fdc.portA = [this] { return psg.regs_[14]; };
        fdc.irqLine = mfp.lineHook(&Mfp::fdcIrqLine);
        sched.now_ = 1000;
        select(0);
    }
    // Drive A with the side given, through PSG port A.
    void select(int side) {
        psg.regs_[14] = u8(~2 & ~(side ? 1 : 0));
        fdc.refreshDriveSide();
    }
};

// A machine built once: an ST with 256 KiB and a ROM that starts Timer C and loops, run for a
// few frames. Its snapshot is the state every run starts from.
//
// The fuzz input is a snapshot payload with its large arrays left out (RAM, the frame buffer's
// pixels, the line snapshots, the PSG's sample ring and the like: nearly all of a snapshot, and
// nothing the loader weighs; each array's count stays in). The header is the machine's own, the
// left-out bytes are the reference's, spliced back at the input offsets where they were taken
// out, and the payload CRC is computed afresh, so every input reaches the walk.
struct SnapshotSession {
    static constexpr u64 kRam = 256 * 1024;
    static constexpr size_t kHeader = 26;
    static constexpr size_t kBulkMin = 1024;   // a copy this long is an array, not a field

    struct Span {
        size_t at, size;   // in the reference
    };

    std::unique_ptr<Machine> machine;
    std::vector<u8> reference;
    std::vector<Span> spans;   // the left-out arrays, in order

    SnapshotSession() {
        machine = std::make_unique<Machine>(kRam, CpuCore::Ruzar, MachineType::St);
        // SSP $8000, PC $FC0008: move.b #$50,$FFFA1D (Timer C on), then bra.s to itself.
        machine->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x13, 0xFC, 0x00,
                            0x50, 0x00, 0xFF, 0xFA, 0x1D, 0x60, 0xFE, 0x00, 0x00};
        machine->bus.tosBase = 0xFC0000;
        machine->bus.seedResetVectors();
        machine->cpu.reset();
        for (int i = 0; i < 3; ++i) machine->runFrame();
        machine->saveState(reference);

        std::vector<u8> walk;
        std::vector<std::pair<size_t, size_t>> bulk;
        StateArchive ar = StateArchive::writer(walk);
        ar.bulk = &bulk;
        ar.bulkMin = kBulkMin;
        machine->serializeState(ar);
        if (walk.size() != reference.size() || !std::equal(walk.begin() + kHeader, walk.end(), reference.begin() + kHeader))
            std::abort();
        for (auto [at, size] : bulk) spans.push_back({at, size});
    }

    // The fuzz input that stands for the reference snapshot.
    std::vector<u8> seed() const {
        std::vector<u8> s;
        size_t from = kHeader;
        for (const Span& span : spans) {
            s.insert(s.end(), reference.begin() + from, reference.begin() + span.at);
            from = span.at + span.size;
        }
        s.insert(s.end(), reference.begin() + from, reference.end());
        return s;
    }

    // Fills `out` (kept by the caller between runs, so no run pays for a fresh megabyte) with the
    // snapshot the input stands for. An input that ends before an array gets none of the arrays
    // from there on.
    void compose(const uint8_t* data, size_t size, std::vector<u8>& out) const {
        out.resize(reference.size() + size);
        size_t at = 0;
        auto put = [&](const u8* from, size_t n) {
            if (n) std::memcpy(out.data() + at, from, n);
            at += n;
        };
        put(reference.data(), kHeader);
        size_t used = 0;
        size_t from = kHeader;   // where the input stands in the reference
        for (const Span& span : spans) {
            const size_t want = span.at - from;
            const size_t n = std::min(want, size - used);
            put(data + used, n);
            used += n;
            if (n < want) break;
            put(reference.data() + span.at, span.size);
            from = span.at + span.size;
        }
        put(data + used, size - used);
        out.resize(at);
        const u32 crc = stateCrc32(out.data() + kHeader, out.size() - kHeader);
        std::memcpy(out.data() + 22, &crc, 4);
    }
};

}  // namespace fuzz
