#pragma once
// The Z85C30 serial controller of the Mega STE at $FF8C80-$FF8C87: two channels with their
// write and read registers, the shared vector and master interrupt control, the daisy chain
// with its pending and under-service bits. No host serial link is attached; a channel in local
// loop-back receives its own bytes.
#include <functional>

#include "base/Types.h"

class Scc {
public:
    // Offsets in a channel's 48-byte record, which the snapshot stores as it lies.
    static constexpr int kWr = 0, kWr7p = 16, kRr = 17, kLatch = 33, kLive = 34, kArmed = 35, kTsr = 36,
                         kTsrFull = 37, kSources = 40, kParity = 46;
    // Interrupt sources of a channel.
    static constexpr u32 kSrcRx = 0x01, kSrcOverrun = 0x02, kSrcTx = 0x20;

    u8 chanA[48] = {};
    u8 chanB[48] = {};
    u8 intOut = 1;          // active-low interrupt output, 1 = not requesting
    u8 ius = 0;             // interrupt-under-service bits, laid out as RR3
    u32 regPointer = 0;     // 0-15, back to 0 after every completed access
    std::function<void(int, u8)> onTx;   // a transmitted byte (channel, byte); nothing fills it
    bool trace_ = false;

    Scc();
    void reset();
    u8 read8(u32 addr);
    void write8(u32 addr, u8 v);
    int processIack();

private:
    u8* ch(int c) { return c ? chanB : chanA; }
    u8& wr(int c, int n) { return ch(c)[kWr + n]; }
    u8& rr(int c, int n) { return ch(c)[kRr + n]; }
    u32 sources(int c);
    void setSources(int c, u32 v);

    u8 readControl(int c);
    void writeControl(int c, u8 v);
    void command(int c, int cmd);
    void writeWr9(u8 v);
    u8 readDataReg(int c);
    void writeDataReg(int c, u8 v);
    void processTX(int c);
    void copyTdrTsr(int c, u8 v);
    void serialWriteByte(int c, u8 v);
    void receiveByte(int c, u8 v);
    void updateRR0(int c);
    void updateRR2();
    void updateRR3(int c);
    void updateRR3Bit(bool set, u8 mask);
    void updateIRQ();
    void intSourcesChange(int c, u32 mask, bool set);
    int getVectorStatus();
    int doIACK(bool software);
    void resetChannel(int c, bool hardware);
    void resetFull(bool hardware);
    bool specialCondition(int c);
};
