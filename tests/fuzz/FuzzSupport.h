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
#include "machine/StateArchive.h"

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
// The fuzz input is a snapshot payload with the RAM bytes and the frame buffer's pixels left out
// (together they are nearly all of a snapshot and mean nothing to the loader; the frame buffer's
// count stays in): the header is the machine's own, the left-out bytes are the reference's, and
// the payload CRC is computed afresh, so every input reaches the walk.
struct SnapshotSession {
    static constexpr u64 kRam = 256 * 1024;
    static constexpr size_t kHeader = 26;
    static constexpr size_t kBeforeRam = 69 + 4;   // the machine fields and the RAM vector's count

    std::unique_ptr<Machine> machine;
    std::vector<u8> reference;
    size_t pixelsAt = 0;      // where the frame buffer's pixels start in the reference
    size_t pixelBytes = 0;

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
        locatePixels();
    }

    // The shifter's block ends with the frame buffer: a u32 count, then count pixels of 4 bytes.
    void locatePixels() {
        std::vector<u8> block;
        StateArchive ar = StateArchive::writer(block);
        machine->shifter.serialize(ar);
        for (size_t n = block.size() / 4 - 1; n > 0; --n) {
            u32 count = 0;
            std::memcpy(&count, block.data() + block.size() - 4 * n - 4, 4);
            if (count == n) {
                pixelBytes = 4 * n;
                break;
            }
        }
        const auto at = std::search(reference.begin() + kHeader + kBeforeRam + kRam, reference.end(),
                                    block.begin(), block.end());
        if (pixelBytes == 0 || at == reference.end()) std::abort();
        pixelsAt = size_t(at - reference.begin()) + block.size() - pixelBytes;
    }

    // The fuzz input that stands for the reference snapshot.
    std::vector<u8> seed() const {
        std::vector<u8> s(reference.begin() + kHeader, reference.begin() + kHeader + kBeforeRam);
        s.insert(s.end(), reference.begin() + kHeader + kBeforeRam + kRam, reference.begin() + pixelsAt);
        s.insert(s.end(), reference.begin() + pixelsAt + pixelBytes, reference.end());
        return s;
    }

    std::vector<u8> compose(const uint8_t* data, size_t size) const {
        const size_t beforePixels = pixelsAt - kHeader - kRam;   // input bytes up to the pixels
        std::vector<u8> out(reference.begin(), reference.begin() + kHeader);
        out.reserve(reference.size() + size);
        size_t used = 0;
        auto take = [&](size_t upTo) {
            const size_t n = std::min(size, upTo) - std::min(size, used);
            out.insert(out.end(), data + used, data + used + n);
            used += n;
            return used == upTo;
        };
        if (take(kBeforeRam)) {
            const auto ram = reference.begin() + kHeader + kBeforeRam;
            out.insert(out.end(), ram, ram + kRam);
            if (take(beforePixels)) {
                const auto pixels = reference.begin() + pixelsAt;
                out.insert(out.end(), pixels, pixels + pixelBytes);
                take(size);
            }
        }
        const u32 crc = stateCrc32(out.data() + kHeader, out.size() - kHeader);
        std::memcpy(out.data() + 22, &crc, 4);
        return out;
    }
};

}  // namespace fuzz
