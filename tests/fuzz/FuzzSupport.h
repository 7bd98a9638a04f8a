#pragma once
// What the fuzz targets share: a scratch file for loaders that take a path, and the machine
// that the snapshot target reuses between runs. The image targets drive the storage tests'
// controller board (tests/storage/FdcBoard.h).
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

// A machine built once for one model, with 256 KiB and a ROM that starts Timer C and loops, and
// with every device it can have in use: an ACSI disk in the middle of a command, the UltraSatan,
// the EtherNEC and NetUSBee, the printer-port DAC and freeze button, MIDI bytes waiting, DMA sound
// playing (STE and Mega STE) and an FPU dialogue under way (Mega STE). Run for a few frames, its
// snapshot is the state every run of that model starts from.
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

    explicit SnapshotSession(MachineType type = MachineType::St) {
        machine = std::make_unique<Machine>(kRam, CpuCore::Ruzar, type);
        Machine& m = *machine;
        // SSP $8000, PC $FC0008: move.b #$50,$FFFA1D (Timer C on), then bra.s to itself.
        m.bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x13, 0xFC, 0x00,
                     0x50, 0x00, 0xFF, 0xFA, 0x1D, 0x60, 0xFE, 0x00, 0x00};
        m.bus.tosBase = 0xFC0000;
        m.bus.seedResetVectors();
        m.cpu.reset();
        plugDevices(m);
        for (int i = 0; i < 3; ++i) m.runFrame();
        startDialogues(m, type);
        m.runFrame();
        m.saveState(reference);

        std::vector<u8> walk;
        std::vector<std::pair<size_t, size_t>> bulk;
        StateArchive ar = StateArchive::writer(walk);
        ar.bulk = &bulk;
        ar.bulkMin = kBulkMin;
        m.serializeState(ar);
        if (walk.size() != reference.size() || !std::equal(walk.begin() + kHeader, walk.end(), reference.begin() + kHeader))
            std::abort();
        for (auto [at, size] : bulk) spans.push_back({at, size});
    }

    static void plugDevices(Machine& m) {
        // A 64 KiB disk on ACSI target 2, unlinked once open, and the UltraSatan on targets 0 and 1.
        const std::vector<u8> disk(64 * 1024, 0);
        const std::string path = scratchFile("acsi.img", disk.data(), disk.size());
        if (!m.fdc.acsi.mount(2, path)) std::abort();
        std::remove(path.c_str());
        m.attachUltraSatan();
        m.attachNetUsbee(nullptr);
        m.ports.plug(PortDevices::Printer, PortDevices::ProSound);
        m.ports.plug(PortDevices::CartButton, PortDevices::Multiface);
        m.fitFpu(true);
    }

    static void startDialogues(Machine& m, MachineType type) {
        // READ SECTOR to target 2, three bytes of its six in.
        Acsi& acsi = m.fdc.acsi;
        acsi.selectTarget(2);
        for (u8 b : {0x08, 0x00, 0x00}) acsi.feedByte(b);
        m.midiAcia.receiveExternal(0x90);
        m.midiAcia.receiveExternal(0x3C);
        m.ports.pressButton();
        if (type == MachineType::Ste || type == MachineType::MegaSte) {
            // A looping 50 kHz mono frame from $10000 to $18000.
            for (auto [reg, v] : {std::pair{0x03, 0x01}, {0x05, 0x00}, {0x07, 0x00}, {0x0F, 0x01}, {0x11, 0x80},
                                  {0x13, 0x00}, {0x21, 0x83}, {0x01, 0x03}})
                m.dmaSound.write8(0xFF8900u + u32(reg), u8(v));
        }
        if (type == MachineType::MegaSte) {
            // FP0 = 1.0, rounding toward zero, and an operand half-way through its transfer.
            Fpu& fpu = m.bus.fpu;
            fpu.fp[0].se = 0x3FFF;
            fpu.fp[0].mant = u64(1) << 63;
            fpu.fpcr = 0x10;
            fpu.xferLen = 12;
            fpu.xferPos = 4;
            fpu.xferIn = true;
            fpu.after = Fpu::After::operation;
            fpu.cmdWord = 0x4800;
        }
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
