#pragma once
// The Mega ST and STE bit-block transfer processor at $FF8A00-$FF8A3F: a bus master that copies
// and combines rectangles of words, in one go (HOG) or in slices that share the bus with the CPU.
#include "base/Types.h"

class Bus;
class Scheduler;

class Blitter {
public:
    Bus* bus = nullptr;
    Scheduler* scheduler = nullptr;
    u8 regs[64] = {};              // $FF8A00-$FF8A3F register image, big-endian
    u32 srcBuffer = 0;             // source shift register, two words
    u16 busWord = 0;               // last word read or written
    u16 xCountReload = 0;          // words per line, reloaded at each line end
    i32 yCount = 0;                // lines still to do
    bool inSlice = false;
    bool active = false;
    bool fxsrDone = false;
    bool skipLastSrc = false;
    bool srcDone = false;
    bool dstDone = false;
    bool srcRead = false;
    u16 dstWord = 0;
    i64 accessCount = 0;           // bus words accessed in the current slice
    i32 cpuAccessCount = 0;        // CPU accesses while the CPU owns the bus between slices
    bool preStartCpuAccess = false;

    // Register offsets, from $FF8A00.
    static constexpr u32 kSrcXInc = 0x20;    // source X increment (W)
    static constexpr u32 kSrcYInc = 0x22;    // source Y increment (W)
    static constexpr u32 kSrcAddr = 0x24;    // source address (L)
    static constexpr u32 kEndMask1 = 0x28;   // end masks 1-3 (W)
    static constexpr u32 kDstXInc = 0x2E;    // destination X increment (W)
    static constexpr u32 kDstYInc = 0x30;    // destination Y increment (W)
    static constexpr u32 kDstAddr = 0x32;    // destination address (L)
    static constexpr u32 kXCount = 0x36;     // X count (W)
    static constexpr u32 kYCount = 0x38;     // Y count (W)
    static constexpr u32 kHop = 0x3A;        // halftone operation (B)
    static constexpr u32 kLop = 0x3B;        // logic operation (B)
    static constexpr u32 kControl = 0x3C;    // BUSY, HOG, SMUDGE, line number (B)
    static constexpr u32 kSkew = 0x3D;       // FXSR, NFSR, skew (B)
    static constexpr u8 kBusy = 0x80, kHog = 0x40, kSmudge = 0x20;

    u8 read8(u32 addr) const;
    void write8(u32 addr, u8 value);
    void write16(u32 addr, u16 value);
    void write32(u32 addr, u32 value);

    void start();
    // The bus accesses the transfer the registers describe makes from its first word to its
    // end; -1 while one is under way, and for an X count of 0.
    i64 accessesToEnd() const;
    bool runSlice(int budget);
    // A HOG transfer under way holds the bus: the CPU waits until it ends.
    bool holdsBus() const { return active && (regs[kControl] & (kBusy | kHog)) == (kBusy | kHog); }
    // Gives the held bus's next `cycles` bus cycles to the transfer; true once the bus is free.
    bool runHeld(i64 cycles);
    void onSlice();
    void noteCpuBusAccess(long long now);
    void notePreStartCpuAccess() { preStartCpuAccess = true; }
    void reset();

    u16 readWord(u32 addr);
    void writeWord(u32 addr, u16 value);
    void billCycles(int n);
    void armPreStartWindow(i64 t, int n);
    void clearPreStartWindow();
    void pauseTransfer();
    void finishTransfer();

private:
    void storeByte_(u32 offset, u8 value);
    void afterWrite_(u32 offset, int bytes);
    void stop_();
    void sliceNow_();
    i64 liveNow_() const;
    void cutSlice_(int budget);
    int setupCycles_() const;
    int heldBudget_() const;
    void hogSlice_(int budget);
};
