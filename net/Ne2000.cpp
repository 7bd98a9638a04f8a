// The NE2000: register pages, remote DMA, transmit, and the receive ring.
#include "net/Ne2000.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/StateArchive.h"
#include "base/Switches.h"
#include "net/NetBackend.h"

// Decodes cartridge reads into register reads and writes, and moves frames between the 32 KB card
// memory and the backend. The program fills or empties that memory a byte at a time through remote
// DMA, using `rsar` and `rbcr`. Setting the transmit bit in `cr` sends a frame from memory at
// once, while `poll` fetches incoming frames and `deliverFrame` stores them in the page ring
// between `pstart` and `pstop`. Completed work is reported through `setIsr`, which may raise
// `irq`.
Ne2000::Ne2000() : mem_(kMemSize, 0) {}

void Ne2000::trace(const char* tag, unsigned a, unsigned b) const {
    static const bool on = switches().text(Sw::EnecTrace) != nullptr;
    if (on) std::fprintf(stderr, "[enec] %s %04x %04x\n", tag, a, b);
}

// Address bits 13-9 select the register: 0xFA0E00 reads register 7. A read at 0xFB0042 writes 0x21
// to register 0. Reads here can have effects, such as advancing the remote DMA.
bool Ne2000::cartRead(u32 addr, u8& out) {
    if (!enabled) return false;
    if (addr >= 0xFA0000 && addr <= 0xFA3FFF) {
        out = readReg(int((addr - 0xFA0000) >> 9));
        return true;
    }
    if (addr >= 0xFB0000 && addr <= 0xFB3FFF) {
        writeReg(int((addr - 0xFB0000) >> 9), u8(addr >> 1));
        out = 0xFF;
        return true;
    }
    return false;
}

void Ne2000::setIsr(u8 bits) {
    isr |= bits;
    // Bit 7, the reset flag, never raises the interrupt.
    if (isr & imr & 0x7F) irq = true;
}

u8 Ne2000::readReg(int reg) {
    if (reg == 0) return cr;
    if (reg == 16 || reg == 17) return remoteDmaReadByte();
    if (reg == 31) return 0xFF;
    if (reg > 17) return 0;
    // Page 1 needs 01 in the top two bits of `cr`; other values select page 0.
    return page1_() ? page1Read(reg) : page0Read(reg);
}

u8 Ne2000::page0Read(int reg) {
    switch (reg) {
    case 3: return bnry;
    case 4: return u8(tbcr);
    case 7: return isr;
    case 8: return u8(rsar);
    case 9: return u8(rsar >> 8);
    case 10: return u8(rbcr);
    case 11: return u8(rbcr >> 8);
    case 12: return rcr;
    case 13: return tcr;
    case 14: return dcr;
    case 15: return imr;
    default: return 0;
    }
}

u8 Ne2000::page1Read(int reg) const {
    if (reg >= 1 && reg <= 6) return par[reg - 1];
    if (reg == 7) return curr;
    // Register 0 and those above 15 are handled in `readReg`, which leaves 8-15 here.
    return mar[reg - 8];
}

void Ne2000::writeReg(int reg, u8 v) {
    if (reg == 0) {
        // Stored before `transmit`, which clears the transmit bit in it again.
        cr = v;
        if (v & 0x04) transmit();
        return;
    }
    if (reg == 16 || reg == 17) {
        remoteDmaWriteByte(v);
        return;
    }
    if (reg == 31) {
        reset();
        return;
    }
    if (reg > 17) return;
    if (page1_())
        page1Write(reg, v);
    else
        page0Write(reg, v);
}

void Ne2000::page0Write(int reg, u8 v) {
    switch (reg) {
    case 1: pstart = v; break;
    case 2: pstop = v; break;
    case 3: bnry = v; break;
    case 4: tpsr = v; break;
    case 5: tbcr = u16((tbcr & 0xFF00) | v); break;
    case 6: tbcr = u16((tbcr & 0x00FF) | v << 8); break;
    case 7:
        // Ones clear flags. The interrupt drops only when no unmasked flag remains.
        isr &= u8(~v);
        if (!(isr & imr & 0x7F)) irq = false;
        break;
    case 8: rsar = u16((rsar & 0xFF00) | v); break;
    case 9: rsar = u16((rsar & 0x00FF) | v << 8); break;
    case 10: rbcr = u16((rbcr & 0xFF00) | v); break;
    case 11: rbcr = u16((rbcr & 0x00FF) | v << 8); break;
    case 12: rcr = v; break;
    case 13: tcr = v; break;
    case 14: dcr = v; break;
    case 15:
        imr = v;
        // Unmasking a flag that is already set raises the interrupt at once. Masking one here does
        // not lower it.
        if (isr & imr & 0x7F) irq = true;
        break;
    default: break;
    }
}

void Ne2000::page1Write(int reg, u8 v) {
    if (reg >= 1 && reg <= 6)
        par[reg - 1] = v;
    else if (reg == 7)
        curr = v;
    else
        mar[reg - 8] = v;
}

// Each byte advances the address and uses up the count, even beyond the memory, where it reads as
// 0. The step from 1 to 0 sets the completion flag; with a count of 0 nothing moves.
u8 Ne2000::remoteDmaReadByte() {
    if (rbcr == 0) return 0;
    const u8 v = rsar < kMemSize ? mem_[rsar] : 0;
    ++rsar;
    if (--rbcr == 0) setIsr(kRdc);
    return v;
}

void Ne2000::remoteDmaWriteByte(u8 v) {
    if (rbcr == 0) return;
    if (rsar < kMemSize) mem_[rsar] = v;
    ++rsar;
    if (--rbcr == 0) setIsr(kRdc);
}

void Ne2000::transmit() {
    const u32 start = u32(tpsr) * 256;
    // A frame running past the end of memory is dropped without a completion flag. Page 0x40
    // starts at byte 0x4000.
    if (start + tbcr > kMemSize) {
        cr &= u8(~0x04);
        return;
    }
    if (tbcr != 0 && backend) backend->send(mem_.data() + start, tbcr);
    trace("tx", start, tbcr);
    cr &= u8(~0x04);
    setIsr(kPtx);
}

void Ne2000::poll() {
    if (!enabled || !backend) return;
    backend->poll();
    // At most 256 frames are taken per call, so a steady stream cannot hold up the emulation.
    for (int i = 0; i < 256; ++i) {
        if (!backend->recv(rxFrame_)) break;
        deliverFrame(rxFrame_.data(), int(rxFrame_.size()));
    }
}

void Ne2000::deliverFrame(const u8* frame, int len) {
    if (len < 14) return;
    // The low bit of the first byte marks a group address, and all of these are accepted without
    // consulting `mar`. Bit 4 of `rcr` accepts everything.
    const bool taken = frame[0] == 0xFF || std::memcmp(frame, par, 6) == 0 || (rcr & 0x10) || (frame[0] & 1);
    if (!taken) {
        trace("rx-macdrop", unsigned(frame[0] << 8 | frame[1]), unsigned(par[0] << 8 | par[1]));
        return;
    }
    // Also keeps the modulo below from dividing by zero.
    if (pstart >= pstop) return;
    const int ringPages = pstop - pstart;
    // Pages from `curr` up to `bnry`, around the ring. The reset values give (64 + 128 - 65 - 64)
    // % 64 = 63.
    int freePages = ((int(bnry) + pstop - curr - pstart) % ringPages + ringPages) % ringPages;
    // Equal pointers mean an empty ring, not a full one.
    if (freePages == 0) freePages = ringPages;
    // Four header bytes are added, then rounded up to pages: 252 bytes fit in one page, 253 need
    // two.
    const int needed = (len + 4 + 255) / 256;
    // An exact fit is refused too, since `curr` would land on `bnry` and the full ring would look
    // empty.
    if (needed >= freePages) {
        trace("rx-overflow", curr, bnry);
        setIsr(kOvw);
        return;
    }
    int next = curr + needed;
    if (next >= pstop) next -= ringPages;

    u32 pos = u32(curr) * 256;
    const u32 wrapAt = u32(pstop) * 256, wrapTo = u32(pstart) * 256;
    // Steps before storing, except for the first byte, and wraps from the stop page to the start
    // page.
    auto put = [&](u8 v, bool advanceFirst) {
        if (advanceFirst && ++pos >= wrapAt) pos = wrapTo;
        if (pos < kMemSize) mem_[pos] = v;
    };
    const u16 count = u16(len + 4);
    // The header holds the receive status, the next packet's page and the length, low byte first,
    // with the header counted.
    put(1, false);
    put(u8(next), true);
    put(u8(count), true);
    put(u8(count >> 8), true);
    for (int i = 0; i < len; ++i) put(frame[i], true);
    curr = u8(next);
    setIsr(kPrx);
    trace("rx", unsigned(len), unsigned(next));
}

// Keeps `enabled`, the backend and the station address.
void Ne2000::reset() {
    irq = false;
    cr = 0x21;
    isr = kRst;
    imr = dcr = rcr = tcr = 0;
    pstart = 0x40;
    pstop = 0x80;
    bnry = 0x40;
    curr = 0x41;
    tpsr = 0;
    tbcr = rsar = rbcr = 0;
    std::memset(mar, 0, sizeof mar);
    mem_.assign(kMemSize, 0);
}

void Ne2000::serialize(StateArchive& ar) {
    ar.flag(enabled);
    ar.flag(irq);
    for (u8* r : {&cr, &isr, &imr, &dcr, &rcr, &tcr, &pstart, &pstop, &bnry, &curr, &tpsr}) ar.value(*r);
    ar.value(tbcr);
    ar.value(rsar);
    ar.value(rbcr);
    ar.values(par);
    ar.values(mar);
    ar.mark("ne2000.mem");
    ar.vec(mem_);
    if (!ar.loading) return;
    ar.check(mem_.size() == kMemSize, "Ne2000::mem_ taille inattendue");
    // Page 0x80 is the end of the 32768-byte memory.
    ar.check(pstop <= 0x80 && pstart < pstop, "Ne2000::anneau hors bornes");
}
