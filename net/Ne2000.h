#pragma once
// The DP8390 NE2000 core of the EtherNEC and NetUSBee cartridge adapters. The cartridge port is
// read-only: reads at $FA0000-$FA3FFF answer registers, reads at $FB0000-$FB3FFF write them with
// the data byte on address lines 8-1. Frames go through a NetBackend, one whole frame per call.
#include <vector>

#include "base/Types.h"

class NetBackend;
struct StateArchive;

class Ne2000 {
public:
    static constexpr u32 kMemSize = 32768;
    // ISR bits.
    static constexpr u8 kPrx = 0x01, kPtx = 0x02, kOvw = 0x10, kRdc = 0x40, kRst = 0x80;

    Ne2000();

    NetBackend* backend = nullptr;   // not owned
    bool enabled = false;
    bool irq = false;                // interrupt output; the cartridge port carries no line

    u8 cr = 0x21;       // 0 command (both pages)
    u8 isr = 0;         // 7 interrupt status, page 0 (write 1 to clear)
    u8 imr = 0;         // 15 interrupt mask, page 0 (W)
    u8 dcr = 0;         // 14 data configuration, page 0 (W)
    u8 rcr = 0;         // 12 receive configuration, page 0 (W)
    u8 tcr = 0;         // 13 transmit configuration, page 0 (W)
    u8 pstart = 0x40;   // 1 receive ring start page, page 0 (W)
    u8 pstop = 0x80;    // 2 receive ring stop page, page 0 (W)
    u8 bnry = 0x40;     // 3 boundary, page 0 (R/W)
    u8 curr = 0x41;     // 7 current receive page, page 1 (R/W)
    u8 tpsr = 0;        // 4 transmit start page, page 0 (W)
    u16 tbcr = 0;       // 5-6 transmit byte count, page 0 (W; 4 reads its low byte)
    u16 rsar = 0;       // 8-9 remote start address, the remote DMA address as it advances
    u16 rbcr = 0;       // 10-11 remote byte count
    u8 par[6] = {};     // 1-6 station address, page 1
    u8 mar[8] = {};     // 8-15 multicast filter, page 1 (stored only)
    std::vector<u8> mem_;

    bool cartRead(u32 addr, u8& out);
    u8 readReg(int reg);
    void writeReg(int reg, u8 v);
    void transmit();
    void poll();
    void deliverFrame(const u8* frame, int len);
    void reset();
    void serialize(StateArchive& ar);

private:
    bool page1_() const { return (cr & 0xC0) == 0x40; }
    u8 page0Read(int reg);
    u8 page1Read(int reg) const;
    void page0Write(int reg, u8 v);
    void page1Write(int reg, u8 v);
    u8 remoteDmaReadByte();
    void remoteDmaWriteByte(u8 v);
    void setIsr(u8 bits);
    void trace(const char* tag, unsigned a, unsigned b) const;

    std::vector<u8> rxFrame_;   // reused by every poll
};
