#pragma once
// What the fuzz targets share: a scratch file for loaders that take a path, and the machine
// that the snapshot target reuses between runs, both in the run's own folder. The image targets
// drive the storage tests' controller board (tests/storage/FdcBoard.h).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "base/StateArchive.h"
#include "tests/fuzz/RunFolder.h"

namespace fuzz {

// Writes the input to a file of that name in the run's folder.
inline std::string scratchFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = runFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// A machine built once for one model, with 256 KiB and a ROM that starts Timer C and loops, and
// with every device it can have in use: an ACSI disk in the middle of a command, the UltraSatan,
// the EtherNEC and NetUSBee, the printer-port DAC and freeze button, the GEMDOS drive with a file
// open and a search under way, MIDI bytes waiting, DMA sound playing (STE and Mega STE) and an FPU
// dialogue under way (Mega STE). Run for a few frames, its snapshot is the state every run of that
// model starts from.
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
    std::string driveFolder;   // the host folder of the GEMDOS drive, removed with the session or the run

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
        useDrive(m);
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

    ~SnapshotSession() {
        std::error_code ec;
        if (!driveFolder.empty()) std::filesystem::remove_all(driveFolder, ec);
    }

    // A host folder as drive C:, with a file open at a position, forced to handle 1, a search
    // under way, a folder made current and a name given up, each called as the stub hands a
    // GEMDOS call over. The registers and RAM the calls use are put back.
    void useDrive(Machine& m) {
        namespace fs = std::filesystem;
        static int sessions = 0;   // each session of the process has a folder of its own
        driveFolder = runFolder() + "/drive" + std::to_string(sessions++);
        fs::remove_all(driveFolder);
        fs::create_directories(driveFolder + "/SUB");
        for (const char* name : {"long_file_name_1.txt", "long_file_name_2.txt", "long_file_name_3.txt", "SUB/FILE.TXT"})
            if (std::FILE* f = std::fopen((driveFolder + "/" + name).c_str(), "wb")) {
                std::fputs("contents", f);
                std::fclose(f);
            }
        if (!m.gemdosHd.setDirectory(driveFolder)) std::abort();
        constexpr u32 kFrame = 0x30000, kDta = 0x30100, kNames = 0x30180;
        const std::vector<u8> ram(m.bus.ram.begin(), m.bus.ram.begin() + 0x30200);
        const u32 d0 = m.cpu.reg(0), a7 = m.cpu.reg(15);
        const u16 sr = m.cpu.sr();
        auto call = [&](u16 f, std::initializer_list<std::pair<u32, int>> args) {
            std::vector<u8> frame = {0x27, 0x00, 0, 0, 0, 0, u8(f >> 8), u8(f)};
            for (auto [v, n] : args)
                for (int i = n - 1; i >= 0; --i) frame.push_back(u8(v >> (8 * i)));
            std::copy(frame.begin(), frame.end(), m.bus.ram.begin() + kFrame);
            m.cpu.setSr(0x2700);
            m.cpu.setReg(15, kFrame);
            m.gemdosHd.handleOpcode(0x0008);
            return i32(m.cpu.reg(0));
        };
        auto name = [&](const char* text) {
            std::strcpy(reinterpret_cast<char*>(m.bus.ram.data() + kNames), text);
            return kNames;
        };
        for (u32 i = 0; i < 4; ++i) m.bus.ram[32 + i] = u8(kDta >> (24 - 8 * i));   // the DTA of basepage 0
        if (call(0x41, {{name("LONG_F~1.TXT"), 4}}) != 0 || call(0x3D, {{name("LONG_F~2.TXT"), 4}, {2, 2}}) != 64 ||
            call(0x42, {{3, 4}, {64, 2}, {0, 2}}) != 3 || call(0x46, {{1, 2}, {64, 2}}) != 0 ||
            call(0x4E, {{name("*.*"), 4}, {0x10, 2}}) != 0 || call(0x3B, {{name("SUB"), 4}}) != 0)
            std::abort();
        std::copy(ram.begin(), ram.end(), m.bus.ram.begin());
        m.cpu.setReg(0, d0), m.cpu.setReg(15, a7), m.cpu.setSr(sr);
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
