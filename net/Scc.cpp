// The Z85C30 SCC: register pointer and commands, resets, status latching, the interrupt daisy
// chain and vector, and the transmit and receive paths.
#include "base/Switches.h"
#include "net/Scc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Scc::Scc() {
    // The two reserved bytes at 44-45 of each record read 8 in every snapshot.
    for (u8* c : {chanA, chanB}) c[44] = c[45] = 8;
    reset();
}

// The source word sits inside a plain byte record, so it is copied out with memcpy: a cast pointer
// would break aliasing rules and could be misaligned. It is stored in host byte order.
u32 Scc::sources(int c) {
    u32 v;
    std::memcpy(&v, ch(c) + kSources, 4);
    return v;
}

void Scc::setSources(int c, u32 v) { std::memcpy(ch(c) + kSources, &v, 4); }

// Even addresses answer 0xFF and leave the register pointer alone. Address bit 2 picks the channel
// and bit 1 data or control: $FF8C85 ends in binary 101, so it reaches channel B's control
// register, while $FF8C83 ends in 011 and reaches channel A's data.
u8 Scc::read8(u32 addr) {
    if (!(addr & 1)) return 0xFF;
    const int c = int((addr >> 2) & 1);
    const bool data = (addr >> 1) & 1;
    const u32 pointer = regPointer;
    const u8 v = data ? readDataReg(c) : readControl(c);
    regPointer = 0;
    if (trace_)
        std::fprintf(stderr, "[scc] rd %c %s%d=$%02X\n", 'A' + c, data ? "RRdata" : "RR", int(pointer), v);
    return v;
}

void Scc::write8(u32 addr, u8 v) {
    if (!(addr & 1)) return;
    const int c = int((addr >> 2) & 1);
    const bool data = (addr >> 1) & 1;
    if (trace_)
        std::fprintf(stderr, "[scc] wr %c %s%d=$%02X\n", 'A' + c, data ? "WRdata" : "WR", int(regPointer), v);
    if (data)
        writeDataReg(c, v);
    else
        writeControl(c, v);
}

u8 Scc::readControl(int c) {
    switch (regPointer) {
    case 0: case 4: updateRR0(c); return rr(c, 0);
    case 1: case 5: return rr(c, 1);
    case 2:
        updateRR2();
        // With WR9 bit 5 set, reading RR2 is itself the acknowledge: it marks the highest pending
        // source as under service, so this read changes the interrupt state.
        if (wr(0, 9) & 0x20) doIACK(true);
        return c == 0 ? rr(0, 2) : rr(1, 2);
    case 3: return c == 0 ? rr(0, 3) : 0;
    // WR15 bit 2 opens RR6 and RR7. Without it these numbers mirror RR2 and RR3, taken from
    // channel A's record whichever channel is read.
    case 6: case 7:
        if (wr(0, 15) & 0x04) return rr(c, int(regPointer));
        return rr(0, regPointer == 6 ? 2 : 3);
    case 8: return readDataReg(c);
    case 9: case 13: return wr(c, 13);
    case 10: case 14: return rr(c, 10);
    case 11: case 15: return u8(wr(c, 15) & ~0x05);
    case 12: return wr(c, 12);
    default: return 0;
    }
}

void Scc::writeControl(int c, u8 v) {
    // A control write below 16 selects the register for the next control access, so 0x09 points at
    // register 9. From 16 up, bits 3-5 are a command and the pointer stays 0: 0x38 runs command 7.
    if (regPointer == 0) {
        if (v < 16)
            regPointer = v;
        else
            command(c, (v >> 3) & 7);
        return;
    }
    const int p = int(regPointer);
    regPointer = 0;
    // WR15 bit 0 redirects WR7 writes to the alternate register, leaving the normal WR7 value
    // untouched.
    if (p == 7 && (wr(c, 15) & 0x01))
        ch(c)[kWr7p] = v;
    else
        wr(c, p) = v;
    u8& live = ch(c)[kLive];
    switch (p) {
    case 1: updateRR3(c); updateIRQ(); break;
    // The vector is shared by both channels, and it is read from channel A's record, so a write
    // through channel B has to be copied there.
    case 2: wr(0, 2) = v; break;
    case 4:
        ch(c)[kParity] = v & 1;
        if (v & 0x0C) live |= 0x40;
        break;
    case 5:
        // In local loop-back a channel hears its own break: the send-break bit 0x10 shifted left
        // by 3 becomes the break bit 0x80 of the live status.
        if (wr(c, 14) & 0x10) {
            live = u8((live & ~0x80) | ((v & 0x10) << 3));
            updateRR0(c);
            updateIRQ();
        }
        break;
    case 8: writeDataReg(c, v); break;
    case 9: writeWr9(v); break;
    case 15:
        if (!(v & 0x02)) live &= u8(~0x02);
        updateRR3(c);
        updateIRQ();
        break;
    default: break;
    }
}

void Scc::writeWr9(u8 v) {
    // Stored before the reset commands run, because a full reset builds the new WR9 from the value
    // just written.
    wr(0, 9) = v;
    // Dropping the master enable also forgets what was under service, so nothing stays blocked
    // when it is set again.
    if (!(v & 0x08)) ius = 0;
    switch (v >> 6) {
    case 3: resetFull(false); break;
    case 2:
        resetChannel(0, false);
        wr(0, 9) = u8(v & ~0x20);
        break;
    case 1:
        resetChannel(1, false);
        wr(0, 9) = u8(v & ~0x20);
        break;
    default: break;
    }
    if (wr(0, 9) & 0x08)
        updateIRQ();
    else
        intOut = 1;
}

void Scc::command(int c, int cmd) {
    switch (cmd) {
    case 2:   // reset external/status interrupts
        rr(0, 3) &= u8(~(c == 0 ? 0x08 : 0x01));
        // The latch opens before RR0 is refreshed, so RR0 jumps from the held value to the live
        // one. If an enabled bit differs, updateRR0 latches again and sets the pending bit anew: a
        // change that came while latched is not lost.
        ch(c)[kLatch] = 0;
        updateRR0(c);
        updateRR3(c);
        updateIRQ();
        break;
    case 5:   // reset Tx interrupt pending
        // The transmit buffer stays empty after this command, so the armed flag is what keeps the
        // interrupt from returning at once. The next data write arms it again.
        ch(c)[kArmed] = 0;
        rr(0, 3) &= u8(~(c == 0 ? 0x10 : 0x02));
        updateIRQ();
        break;
    case 6:   // error reset
        rr(c, 1) &= u8(~0x70);
        if (sources(c) & 0x16) {
            updateRR3(c);
            setSources(c, sources(c) & ~0x16u);
        }
        updateIRQ();
        break;
    case 7:   // reset highest IUS
        for (int b = 5; b >= 0; --b)
            if (ius & (1 << b)) {
                ius &= u8(~(1 << b));
                break;
            }
        updateIRQ();
        break;
    default: break;
    }
}

u8 Scc::readDataReg(int c) {
    // The live bit must fall before intSourcesChange, which recomputes RR0 and the pending bits
    // from it; in the other order the receive interrupt would stay pending.
    ch(c)[kLive] &= u8(~0x01);
    if (sources(c) & kSrcRx) intSourcesChange(c, kSrcRx, false);
    return rr(c, 8);
}

void Scc::writeDataReg(int c, u8 v) {
    wr(c, 8) = v;
    copyTdrTsr(c, v);
    rr(c, 1) &= u8(~0x01);
    ch(c)[kLive] |= 0x04;
    // Armed before intSourcesChange, since updateRR3 wants both an empty buffer and this flag for
    // a transmit interrupt. The buffer already counts as empty because the byte has moved on to
    // the shift register.
    ch(c)[kArmed] = 1;
    intSourcesChange(c, kSrcTx, true);
    processTX(c);
}

void Scc::copyTdrTsr(int c, u8 v) {
    ch(c)[kTsr] = v;
    ch(c)[kTsrFull] = 1;
}

// With the transmitter off the byte waits in the shift register until the next write replaces it.
void Scc::processTX(int c) {
    if (!(wr(c, 5) & 0x08) || !ch(c)[kTsrFull]) return;
    serialWriteByte(c, ch(c)[kTsr]);
    rr(c, 1) |= 0x01;
    ch(c)[kTsrFull] = 0;
}

void Scc::serialWriteByte(int c, u8 v) {
    if (trace_) std::fprintf(stderr, "[scc] TX %c: $%02X\n", 'A' + c, v);
    if (wr(c, 14) & 0x10)
        receiveByte(c, v);
    else if (onTx)
        onTx(c, v);
}

void Scc::receiveByte(int c, u8 v) {
    if (!(wr(c, 3) & 0x01)) return;
    // One received byte is held. A second arrival replaces it even if unread, and the overrun bit
    // 0x20 in RR1 records the loss.
    rr(c, 8) = v;
    if (rr(c, 0) & 0x01) {
        rr(c, 1) |= 0x20;
        intSourcesChange(c, kSrcOverrun, true);
    } else {
        ch(c)[kLive] |= 0x01;
        intSourcesChange(c, kSrcRx, true);
    }
}

void Scc::updateRR0(int c) {
    const u8 old = rr(c, 0);
    const u8 visible = ch(c)[kLive] | 0x28;   // CTS and DCD read 1: nothing is plugged in
    const u8 ie = wr(c, 15);
    u8 v = visible;
    // While latched, the status bits enabled in WR15 keep their old value and the rest follow the
    // live state. With WR15 = 0x80, old RR0 = 0x6C and a break making the visible state 0xEC, RR0
    // still reads 0x6C until command 2 opens the latch.
    if (ch(c)[kLatch]) {
        const u8 held = ie & 0xF8;
        v = u8((visible & ~held) | (old & held));
    }
    rr(c, 0) = v;
    if (!(wr(c, 1) & 0x01)) return;
    const u8 changed = old ^ v, rose = v & ~old;
    // Bits 1 and 6 count when they rise; bits 3, 4, 5 and 7 count on either edge. Each needs its
    // enable in WR15.
    const bool latch = ((rose & 0x02) && (ie & 0x02)) || (changed & 0xB8 & ie) || ((rose & 0x40) && (ie & 0x40));
    if (latch) {
        ch(c)[kLatch] = 1;
        rr(0, 3) |= c == 0 ? 0x08 : 0x01;
    }
}

// The parity error bit 0x10 counts as a special condition when WR1 bit 2 is set; the three bits
// above it always do.
bool Scc::specialCondition(int c) { return (rr(c, 1) & ((wr(c, 1) & 0x04) ? 0xF0 : 0xE0)) != 0; }

void Scc::updateRR3(int c) {
    updateRR0(c);
    const int mode = (wr(c, 1) >> 3) & 3;
    const bool special = specialCondition(c);
    // Receive mode 0 never interrupts, modes 1 and 2 do so for a character or a special condition,
    // and mode 3 for a special condition alone.
    const bool rx = mode != 0 && (((mode == 1 || mode == 2) && (rr(c, 0) & 0x01)) || special);
    const bool tx = (wr(c, 1) & 0x02) && (rr(c, 0) & 0x04) && ch(c)[kArmed];
    updateRR3Bit(rx, c == 0 ? 0x20 : 0x04);
    updateRR3Bit(tx, c == 0 ? 0x10 : 0x02);
}

void Scc::updateRR3Bit(bool set, u8 mask) {
    if (set)
        rr(0, 3) |= mask;
    else
        rr(0, 3) &= u8(~mask);
}

// The pending bits come from RR0, RR1 and the armed flag, not from the source word, so callers
// must update those first. A source already in the wanted state changes nothing.
void Scc::intSourcesChange(int c, u32 mask, bool set) {
    const bool active = (sources(c) & mask) != 0;
    if (active == set) return;
    updateRR3(c);
    setSources(c, set ? sources(c) | mask : sources(c) & ~mask);
    updateIRQ();
}

// A pending source interrupts only while nothing of equal or higher priority is under service.
void Scc::updateIRQ() {
    u8 out = 1;
    // Bit 5 under service blocks everything and is tested here because the loop looks just at the
    // bit below the current one.
    if ((wr(0, 9) & 0x08) && !(ius & 0x20)) {
        const u8 ip = rr(0, 3);
        for (int b = 5; b >= 0; --b) {
            if (ip & (1 << b)) {
                out = 0;
                break;
            }
            // With ius = 0x08, a pending 0x10 is found at bit 4 and requests, but a pending 0x08
            // is not reached: the scan stops at bit 4 on seeing bit 3 under service.
            if (b > 0 && (ius & (1 << (b - 1)))) break;
        }
    }
    if (out != intOut) intOut = out;
}

int Scc::getVectorStatus() {
    const u8 ip = rr(0, 3);
    if (ip & 0x20) return specialCondition(0) ? 7 : 6;
    if (ip & 0x10) return 4;
    if (ip & 0x08) return 5;
    if (ip & 0x04) return specialCondition(1) ? 3 : 2;
    if (ip & 0x02) return 0;
    if (ip & 0x01) return 1;
    // With nothing pending the code is 3, the same as a special condition on channel B.
    return 3;
}

void Scc::updateRR2() {
    const u8 vector = wr(0, 2);
    rr(0, 2) = vector;
    const int code = getVectorStatus();
    // WR9 bit 4 puts the status code in vector bits 4-6 with its bit order reversed, otherwise it
    // goes in bits 1-3. For vector 0x40 and code 6 the results are 0x30 and 0x4C.
    if (wr(0, 9) & 0x10) {
        const int reversed = (code & 4) >> 2 | (code & 2) | (code & 1) << 2;
        rr(1, 2) = u8((vector & 0x8F) | reversed << 4);
    } else {
        rr(1, 2) = u8((vector & 0xF1) | code << 1);
    }
}

// Acknowledging moves the highest pending source under service but leaves its pending bit set; the
// handler must remove the cause and then issue command 7. A hardware acknowledge returns -1 when
// WR9 bit 1 suppresses the vector.
int Scc::doIACK(bool software) {
    intOut = 1;
    const u8 ip = rr(0, 3);
    for (int b = 5; b >= 0; --b)
        if (ip & (1 << b)) {
            ius |= u8(1 << b);
            break;
        }
    updateRR2();
    if (!software && (wr(0, 9) & 0x02)) return -1;
    return (wr(0, 9) & 0x01) ? rr(1, 2) : wr(0, 2);
}

int Scc::processIack() { return doIACK(false); }

void Scc::resetChannel(int c, bool hardware) {
    wr(c, 0) = 0;
    wr(c, 1) &= 0x24;
    wr(c, 3) &= 0xFE;
    wr(c, 4) |= 0x04;
    wr(c, 5) &= 0x61;
    if (hardware) {
        wr(c, 10) = 0;
        wr(c, 11) = 0x08;
        wr(c, 14) = u8((wr(c, 14) & 0xC0) | 0x30);
    } else {
        wr(c, 10) &= 0x60;
        wr(c, 14) = u8((wr(c, 14) & 0xC3) | 0x20);
    }
    wr(c, 15) = 0xF8;
    ch(c)[kWr7p] = 0x20;
    // The live status is set equal to RR0, so the reset itself does not leave the two apart.
    rr(c, 0) = ch(c)[kLive] = u8((rr(c, 0) & 0xB8) | 0x44);
    rr(c, 1) = u8((rr(c, 1) & 0x01) | 0x06);
    rr(c, 3) = 0;
    rr(c, 10) &= 0x40;
    ch(c)[kLatch] = ch(c)[kArmed] = ch(c)[kTsrFull] = 0;
    if (hardware) {
        ius = 0;
        wr(0, 9) = u8((wr(0, 9) & 0x03) | 0xC0);
    }
}

void Scc::resetFull(bool hardware) {
    // Saved first because the hardware-style channel resets below strip WR9 to its low two bits. A
    // software reset written as 0xC8 thus keeps its master enable 0x08.
    const u8 wr9 = wr(0, 9);
    resetChannel(0, true);
    resetChannel(1, true);
    regPointer = 0;
    ius = 0;
    intOut = 1;
    setSources(0, 0);
    setSources(1, 0);
    wr(0, 9) = hardware ? u8((wr9 & 0x03) | 0xC0) : u8((wr9 & 0x1F) | 0xC0);
}

void Scc::reset() {
    // The trace switch is sampled here, so a change to it takes effect at the next reset.
    trace_ = switches().text(Sw::SccTrace) != nullptr;
    for (u8* c : {chanA, chanB}) {
        std::memset(c + kWr, 0, 16);
        std::memset(c + kRr, 0, 16);
    }
    resetFull(true);
}
