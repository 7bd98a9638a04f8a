#pragma once
// The floppy controller tests' rig (a FdcBoard with register and DMA helpers) and the image
// files they make, in a temporary folder per test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/StateArchive.h"
#include "tests/storage/FdcBoard.h"

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "varko-floppy-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void writeFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

inline std::vector<u8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// A sector image whose every byte is a function of its position, so a sector shows where it is.
inline std::vector<u8> patternImage(size_t size) {
    std::vector<u8> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = u8((i * 7 + i / 512) & 0xFF);
    return v;
}

// A 9 x 2 image with a boot sector that says so.
inline std::vector<u8> bootedImage(int tracks) {
    std::vector<u8> img = patternImage(size_t(tracks) * 18 * 512);
    const int total = tracks * 18;
    img[19] = u8(total), img[20] = u8(total >> 8);
    img[24] = 9, img[25] = 0, img[26] = 2, img[27] = 0;
    return img;
}

// A WRITE TRACK stream as a formatter writes it: $F5 writes a sync $A1 and $F7 the two CRC bytes.
inline std::vector<u8> formatStream(u8 track, u8 side, int sectors, u8 fill) {
    std::vector<u8> s;
    auto add = [&](u8 v, int n) { s.insert(s.end(), size_t(n), v); };
    add(0x4E, 60);
    for (int k = 1; k <= sectors; ++k) {
        add(0x00, 12);
        add(0xF5, 3);
        s.insert(s.end(), {0xFE, track, side, u8(k), 0x02, 0xF7});
        add(0x4E, 22);
        add(0x00, 12);
        add(0xF5, 3);
        s.push_back(0xFB);
        for (int i = 0; i < 512; ++i) s.push_back(u8((fill + k + i) & 0x7F));
        s.push_back(0xF7);
        add(0x4E, 40);
    }
    s.resize(6268 + 16, 0x4E);
    return s;
}

// The board with the register, DMA and run helpers the controller tests share.
struct Rig : FdcBoard {
    void mode(u16 m) {
        fdc.write8(0xFF8606, u8(m >> 8));
        fdc.write8(0xFF8607, u8(m));
    }
    // Register 0 command/status, 1 track, 2 sector, 3 data; `high` is bit 8 of the mode.
    void reg(int r, u8 v, u16 high = 0) {
        mode(u16(high | 0x80 | r << 1));
        fdc.write8(0xFF8605, v);
    }
    u8 status() {
        mode(0x80);
        return u8(fdc.read8(0xFF8605));
    }
    // Sets the address and, with the FIFO reset by a direction toggle, the sector count.
    void dma(u32 addr, u8 count, bool toDisk) {
        fdc.write8(0xFF8609, u8(addr >> 16));
        fdc.write8(0xFF860B, u8(addr >> 8));
        fdc.write8(0xFF860D, u8(addr));
        const u16 dir = toDisk ? 0x100 : 0;
        mode(u16((dir ^ 0x100) | 0x90));
        mode(u16(dir | 0x90));
        fdc.write8(0xFF8605, count);
    }
    // Runs the FDC's events until `done` holds or `limit` cycles have passed; the time it held.
    i64 runUntil(const std::function<bool()>& done, i64 limit) {
        const i64 end = sched.now_ + limit;
        while (!done()) {
            if (!sched.isArmed(Scheduler::Fdc) || sched.dueOf(Scheduler::Fdc) > end) {
                sched.now_ = end;
                return -1;
            }
            sched.runTo(sched.dueOf(Scheduler::Fdc));
        }
        return sched.now_;
    }
    i64 runUntilDone(i64 limit = 40'000'000) {
        return runUntil([this] { return !(fdc.statusReg & 1); }, limit);
    }
    // A WRITE SECTOR of `sector` on the selected drive's head track through the registers, as
    // the ST makes it, from 512 bytes of `value`; the status it ends with.
    u8 writeSectorByRegisters(u8 sector, u8 value) {
        std::fill(bus.ram.begin() + 0x30000, bus.ram.begin() + 0x30200, value);
        dma(0x30000, 1, true);
        reg(2, sector, 0x100);
        reg(0, 0xA8, 0x100);
        runUntilDone();
        return status();
    }
    // A READ SECTOR the same way; the 512 bytes it brought into RAM.
    std::vector<u8> readSectorByRegisters(u8 sector) {
        std::fill(bus.ram.begin() + 0x40000, bus.ram.begin() + 0x40200, u8(0));
        dma(0x40000, 1, false);
        reg(2, sector);
        reg(0, 0x88);
        runUntilDone();
        return std::vector<u8>(bus.ram.begin() + 0x40000, bus.ram.begin() + 0x40200);
    }
    bool mount(const std::string& path, int drive = 0) {
        testing::internal::CaptureStderr();
        const bool ok = fdc.loadImage(path, drive);
        testing::internal::GetCapturedStderr();
        return ok;
    }
};
