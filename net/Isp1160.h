#pragma once
// The ISP1160 USB host controller of the NetUSBee adapter, reached through the read-only
// cartridge port: an address latch, a command strobe and a data port, all driven by reads whose
// address lines carry the data. Two root-hub ports with nothing plugged in; every ATL transfer
// completes as "device not responding".
#include <vector>

#include "base/Types.h"

struct StateArchive;

class Isp1160 {
public:
    static constexpr u32 kAtlSize = 4096;

    Isp1160();

    bool enabled = false;
    bool irq = false;         // interrupt output; the cartridge port carries no line
    u8 latch = 0;             // address latch ($FA0000-$FA01FF)
    u8 command = 0;           // bit 7 write, bits 6-0 register index ($FBC000 strobe)
    bool writeFlag = false;
    u32 wordIdx_ = 0;         // which half of a 32-bit register the next data access moves
    u16 lastWord = 0;         // serves the second byte of a 16-bit CPU read
    u32 pendingLow = 0;       // low half of a 32-bit register write

    u32 hcControl = 0;             // $01
    u32 hcCommandStatus = 0;       // $02
    u32 hcInterruptStatus = 0;     // $03
    u32 hcInterruptEnable = 0;     // $04, read also at $05
    u32 hcFmInterval = 0x2EDF;     // $0D
    u32 hcFmRemaining = 0;         // $0E
    u32 hcFmNumber = 0;            // $0F
    u32 hcLsThreshold = 0x628;     // $11
    u32 hcRhDescriptorA = 2;       // $12, two ports
    u32 hcRhDescriptorB = 0;       // $13
    u32 hcRhStatus = 0;            // $14
    u32 hcRhPortStatus[2] = {};    // $15, $16
    u16 hcHwConfig = 0;            // $20
    u16 hcDmaConfig = 0;           // $21
    u16 hcTransferCounter = 0;     // $22
    u16 hcUpInterrupt = 0;         // $24
    u16 hcUpInterruptEnable = 0;   // $25
    u16 hcScratch = 0;             // $28
    u16 hcItlBufferLength = 0;     // $2A
    u16 hcAtlBufferLength = 0;     // $2B
    u16 hcBufferStatus = 0;        // $2C
    std::vector<u8> atl_;
    u32 atlWriteLen = 0;
    u32 atlReadPos = 0;
    bool atlPending = false;

    bool cartRead(u32 addr, u8& out, bool effects);
    u16 dataPortRead();
    void dataPortWrite(u16 word);
    void writeReg(int index, u32 value);
    void updateIrq();
    void reset();
    void softReset();
    void poll();
    void serialize(StateArchive& ar);

private:
    u32 readReg(int index) const;
    u16 atlRead_();
    void writePortStatus_(int port, u32 value);
    void trace(const char* tag, unsigned a, unsigned b) const;
};
