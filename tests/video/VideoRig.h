#pragma once
// A Shifter on a bare Bus, through the memory port, with a frame clock the test sets: register writes land at chosen cycles.
#include <memory>

#include "machine/Bus.h"
#include "machine/ChipPorts.h"
#include "video/Shifter.h"

struct VideoRig {
    Bus bus{512 * 1024};
    BusMemoryPort memory{bus};
    Shifter sh{memory};
    i64 fc = 0;
    int cpl = 512;

    explicit VideoRig(MachineType type = MachineType::Ste, u8 sync = 2, u8 shift = 0) {
        bus.machineType = type;
        bus.resetOverlay = false;
        sh.frameCycleFn_ = [this] { return fc; };
        sh.vcFrameCycleFn_ = [this] { return fc; };
        sh.syncMode_ = sync;
        sh.shiftMode_ = shift;
        cpl = sh.beginFrame();
    }
    // Without a CPU the GLUE takes a sync or shift-mode write 2 cycles after the access.
    void sync(int line, int cycle, u8 v) {
        fc = i64(line) * cpl + cycle - 2;
        sh.write8(0xFF820A, v);
    }
    void res(int line, int cycle, u8 v) {
        fc = i64(line) * cpl + cycle - 2;
        sh.write8(0xFF8260, v);
    }
    void syncAt(i64 frameCycle, u8 v) {
        fc = frameCycle - 2;
        sh.write8(0xFF820A, v);
    }
    void resAt(i64 frameCycle, u8 v) {
        fc = frameCycle - 2;
        sh.write8(0xFF8260, v);
    }
    void color(int line, int cycle, int index, u16 value) {
        fc = i64(line) * cpl + cycle;
        bus.accessSize = 2;
        sh.write8(0xFF8240 + 2 * index, u8(value >> 8));
        sh.write8(0xFF8241 + 2 * index, u8(value));
        bus.accessSize = 1;
    }
    void poke16(u32 a, u16 v) {
        bus.ram[a] = u8(v >> 8);
        bus.ram[a + 1] = u8(v);
    }
    // Renders every display line at its display end and closes the frame.
    void finish() {
        const int first = sh.frameShiftMode_ == 2 ? 34 : (sh.frameSyncMode_ & 2) ? 63 : 34;
        const int end = sh.frameShiftMode_ == 2 ? 160 : (sh.frameSyncMode_ & 2) ? 376 : 372;
        for (int i = 0; i < sh.visibleLines_; ++i) {
            fc = i64(first + i) * cpl + end;
            sh.renderLine(i);
        }
        fc = -1;
        sh.finishFrame();
    }
    u32 px(int row, int col) const { return sh.framebuffer_[size_t(row) * sh.fbWidth_ + col]; }
};
