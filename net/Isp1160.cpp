// The ISP1160: cartridge-port access, the register file, the root hub and the ATL buffer.
#include "net/Isp1160.h"

#include <cstdio>
#include <cstdlib>

#include "base/StateArchive.h"
#include "base/Switches.h"

// Turns reads of the cartridge port into accesses to a register file and a transfer FIFO. A read
// in the latch window stores a byte, and a later read uses it as the command or as the low half of
// a data word. The data port then moves words to or from whatever register `command` names, with
// `wordIdx_` tracking the halves of 32-bit registers. Words written to the ATL register collect in
// `atl_` until `poll` turns them into completed descriptors, which are read back through the same
// register. `updateIrq` derives the interrupt output from the status and enable registers.
Isp1160::Isp1160() : atl_(kAtlSize, 0) {}

void Isp1160::trace(const char* tag, unsigned a, unsigned b) const {
    static const bool on = switches().text(Sw::UsbTrace) != nullptr;
    if (on) std::fprintf(stderr, "[isp1160] %s %04x %08x\n", tag, a, b);
}

// With `effects` false, no state changes. A false result means that the address is not decoded
// here or the adapter is disabled.
bool Isp1160::cartRead(u32 addr, u8& out, bool effects) {
    if (!enabled) return false;
    if (addr >= 0xFA0000 && addr <= 0xFA01FF) {
        if (effects) latch = u8(addr >> 1);
        out = 0xFF;
        return true;
    }
    if (addr >= 0xFB8000 && addr <= 0xFB81FF) {
        // The address gives the high byte and the latch the low one, so the latch must be loaded
        // first. With 0x34 latched, a read at 0xFB8024 writes 0x1234.
        if (effects) dataPortWrite(u16(u8(addr >> 1) << 8 | latch));
        out = 0xFF;
        return true;
    }
    if (addr == 0xFBC000 || addr == 0xFBC001) {
        if (effects) {
            command = latch;
            writeFlag = (latch & 0x80) != 0;
            // A new command restarts at the low half, even if the previous 32-bit access stopped
            // midway.
            wordIdx_ = 0;
            trace(writeFlag ? "cmd-wr" : "cmd-rd", latch & 0x7F, 0);
        }
        out = 0xFF;
        return true;
    }
    // The byte returned depends on `effects`, not on the address parity. The access with effects
    // fetches a word and gives its high byte; one without gives the low byte of that same word.
    // For 0x6120 these are 0x61, then 0x20.
    if (addr == 0xFA8000 || addr == 0xFA8001) {
        if (effects) {
            lastWord = dataPortRead();
            out = u8(lastWord >> 8);
        } else {
            out = u8(lastWord);
        }
        return true;
    }
    return false;
}

u32 Isp1160::readReg(int index) const {
    switch (index) {
    case 0x00: return 0x10;
    case 0x01: return hcControl;
    case 0x02: return hcCommandStatus;
    case 0x03: return hcInterruptStatus;
    case 0x04: case 0x05: return hcInterruptEnable;
    case 0x0D: return hcFmInterval;
    case 0x0E: return hcFmRemaining;
    case 0x0F: return hcFmNumber;
    case 0x11: return hcLsThreshold;
    case 0x12: return (hcRhDescriptorA & ~0xFFu) | 2;
    case 0x13: return hcRhDescriptorB;
    case 0x14: return hcRhStatus;
    case 0x15: return hcRhPortStatus[0];
    case 0x16: return hcRhPortStatus[1];
    case 0x20: return hcHwConfig;
    case 0x21: return hcDmaConfig;
    case 0x22: return hcTransferCounter;
    case 0x24: return hcUpInterrupt;
    case 0x25: return hcUpInterruptEnable;
    case 0x27: return 0x6120;   // HcChipID
    case 0x28: return hcScratch;
    case 0x2A: return hcItlBufferLength;
    case 0x2B: return hcAtlBufferLength;
    case 0x2C: return hcBufferStatus;
    default: return 0;
    }
}

// Takes one little-endian word from the FIFO, or 0 when no whole word is left. Reaching the end
// clears the done bit 0x20 and rewinds both positions, so the next ATL write starts at offset 0.
u16 Isp1160::atlRead_() {
    const u16 w = atlReadPos <= kAtlSize - 2 && atlReadPos + 1 < atlWriteLen
                      ? u16(atl_[atlReadPos] | atl_[atlReadPos + 1] << 8)
                      : 0;
    atlReadPos += 2;
    if (atlReadPos >= atlWriteLen) {
        hcBufferStatus &= u16(~0x20);
        atlWriteLen = atlReadPos = 0;
    }
    return w;
}

// Registers from 0x20 up are 16 bits wide and come in one read. Those below take two, low half
// first. The register is read afresh for each half, so a change between the two reads shows in the
// second.
u16 Isp1160::dataPortRead() {
    const int index = command & 0x7F;
    if (index == 0x40) return 0;
    if (index == 0x41) return atlRead_();
    const u32 v = readReg(index);
    trace("rd", unsigned(index), v);
    if (index >= 0x20) return u16(v);
    const u16 half = wordIdx_ == 0 ? u16(v) : u16(v >> 16);
    wordIdx_ ^= 1;
    return half;
}

void Isp1160::dataPortWrite(u16 word) {
    if (!writeFlag) return;
    const int index = command & 0x7F;
    if (index == 0x41) {
        // A word that finds the FIFO full is dropped, but the transfer is still marked pending.
        if (atlWriteLen <= kAtlSize - 2) {
            atl_[atlWriteLen++] = u8(word);
            atl_[atlWriteLen++] = u8(word >> 8);
        }
        hcBufferStatus |= 0x04;
        atlPending = true;
        return;
    }
    if (index == 0x40) return;
    if (index >= 0x20) {
        trace("wr", unsigned(index), word);
        writeReg(index, word);
        return;
    }
    // The low half waits in `pendingLow`, and the register changes only with the second word:
    // 0x5678 then 0x1234 writes 0x12345678.
    if (wordIdx_ == 0) {
        pendingLow = word;
        wordIdx_ = 1;
        return;
    }
    const u32 value = u32(word) << 16 | pendingLow;
    wordIdx_ = 0;
    trace("wr", unsigned(index), value);
    writeReg(index, value);
}

// The value holds commands, not the new contents of the register. Bit 0 disables the port, bit 4
// resets it, bits 8 and 9 switch power on and off, with off winning, and ones in bits 16-20 clear
// those change bits.
void Isp1160::writePortStatus_(int port, u32 value) {
    u32& ps = hcRhPortStatus[port];
    u32 v = ps;
    if (value & 0x01) v &= ~0x02u;
    // On a port with nothing connected, a reset reports a connect change (bit 16) instead of a
    // completed reset (bit 20).
    if (value & 0x10) v |= (v & 0x01) ? 0x100000u : 0x10000u;
    if (value & 0x200)
        v &= ~0x100u;
    else if (value & 0x100)
        v |= 0x100u;
    const u32 changesBefore = v & 0x1F0000;
    v &= ~(value & 0x1F0000);
    ps = v;
    // Any change bit that survives the write raises the status, including one left from earlier.
    // Writing 0x10 to an empty port leaves 0x10000 and raises it.
    if (changesBefore & v & 0x1F0000) {
        hcInterruptStatus |= 0x40;   // RHSC
        updateIrq();
    }
}

void Isp1160::writeReg(int index, u32 value) {
    switch (index) {
    case 0x01:
        hcControl = value;
        // Entering or rewriting the operational state restarts the frame count. `poll` runs frames
        // only in this state.
        if ((value & 0xC0) == 0x80) hcFmNumber = 0;
        break;
    case 0x02:
        if (value & 1) softReset();
        break;
    // Ones clear status bits. Registers 0x04 and 0x05 likewise set and clear bits of one shared
    // enable mask.
    case 0x03: hcInterruptStatus &= ~value; updateIrq(); break;
    case 0x04: hcInterruptEnable |= value; updateIrq(); break;
    case 0x05: hcInterruptEnable &= ~value; updateIrq(); break;
    case 0x0D: hcFmInterval = value; break;
    case 0x0E: hcFmRemaining = value; break;
    case 0x0F: hcFmNumber = value; break;
    case 0x11: hcLsThreshold = value; break;
    case 0x13: hcRhDescriptorB = value; break;
    case 0x12: hcRhDescriptorA = (value & ~0xFFu) | 2; break;
    case 0x14:
        if (value & 1) hcRhStatus &= ~0x10000u;
        break;
    case 0x15: writePortStatus_(0, value); break;
    case 0x16: writePortStatus_(1, value); break;
    case 0x20: hcHwConfig = u16(value); updateIrq(); break;
    case 0x21: hcDmaConfig = u16(value); break;
    case 0x22: hcTransferCounter = u16(value); break;
    case 0x24: {
        hcUpInterrupt &= u16(~value);
        // Clock ready cannot be acknowledged away. Bit 0x10 also returns at once while an enabled
        // cause is pending, so `hcInterruptStatus` has to be cleared before this register. With
        // status 0x04 and enable 0x80000004, writing 0x10 leaves the bit set.
        hcUpInterrupt |= 0x40;
        const bool pending = (hcInterruptStatus & hcInterruptEnable & 0x7FFFFFFF) != 0;
        if (pending && (hcInterruptEnable & 0x80000000u))
            hcUpInterrupt |= 0x10;
        else if (!pending)
            hcUpInterrupt &= u16(~0x10);
        irq = (hcHwConfig & 1) && (hcUpInterrupt & hcUpInterruptEnable);
        break;
    }
    case 0x25: hcUpInterruptEnable = u16(value); updateIrq(); break;
    case 0x28: hcScratch = u16(value); break;
    case 0x29:
        if (value == 0xF6) softReset();
        break;
    case 0x2A: hcItlBufferLength = u16(value); break;
    case 0x2B: hcAtlBufferLength = u16(value); break;
    default: break;
    }
}

// Must follow each change to a status, enable or configuration value that feeds the output. It
// sets bit 0x10 but never clears it: that takes a write to register 0x24. Bit 31 of the enable
// mask is the master switch, and bit 0 of `hcHwConfig` gates the output.
void Isp1160::updateIrq() {
    if ((hcInterruptStatus & hcInterruptEnable & 0x7FFFFFFF) && (hcInterruptEnable & 0x80000000u))
        hcUpInterrupt |= 0x10;
    irq = (hcHwConfig & 1) && (hcUpInterrupt & hcUpInterruptEnable);
}

// One call stands for one USB frame.
void Isp1160::poll() {
    if (!enabled || (hcControl & 0xC0) != 0x80) return;
    hcUpInterrupt |= 0x01;
    hcFmNumber = (hcFmNumber + 1) & 0xFFFF;
    hcInterruptStatus |= 0x04;   // SF
    if (atlPending) {
        // Every descriptor completes with code 5, device not responding, and nothing moved.
        u32 pos = 0;
        // A descriptor has an 8-byte header, and the loop stops when less than a whole header
        // remains.
        while (pos + 7 < atlWriteLen) {
            atl_[pos] = 0;
            // The code goes in the high nibble. Bit 2 is kept and the other low bits are cleared.
            atl_[pos + 1] = u8((atl_[pos + 1] & 0x04) | 0x50);
            const u32 total = atl_[pos + 4] | (atl_[pos + 5] & 0x03) << 8;
            // Data are padded to an even length: a total of 5 advances by 8 + 5 + 1 = 14 bytes.
            // The step is at least 8, so the loop ends even on zero lengths.
            pos += 8 + total + (total & 1);
        }
        atlPending = false;
        // Reading back starts at the first header, over the same bytes that were written.
        atlReadPos = 0;
        hcUpInterrupt |= 0x02;
        hcBufferStatus = u16((hcBufferStatus & ~0x04) | 0x20);
        trace("atl-done", atlWriteLen, 0);
    }
    updateIrq();
}

// Leaves `enabled` alone, as the adapter stays plugged in.
void Isp1160::reset() {
    irq = false;
    latch = command = 0;
    writeFlag = false;
    wordIdx_ = 0;
    lastWord = 0;
    pendingLow = 0;
    hcControl = hcCommandStatus = hcInterruptStatus = hcInterruptEnable = 0;
    hcFmRemaining = hcFmNumber = hcRhDescriptorB = hcRhStatus = 0;
    hcRhPortStatus[0] = hcRhPortStatus[1] = 0;
    hcHwConfig = hcDmaConfig = hcTransferCounter = hcUpInterruptEnable = hcScratch = 0;
    hcItlBufferLength = hcAtlBufferLength = hcBufferStatus = 0;
    hcFmInterval = 0x2EDF;
    hcLsThreshold = 0x628;
    hcRhDescriptorA = 2;
    hcUpInterrupt = 0x40;   // clock ready
    atlWriteLen = atlReadPos = 0;
    atlPending = false;
    atl_.assign(kAtlSize, 0);
}

// Unlike `reset`, keeps the port access state, the scratch and DMA registers, the hardware
// configuration and the `hcUpInterrupt` pair.
void Isp1160::softReset() {
    hcControl = hcCommandStatus = hcInterruptStatus = hcInterruptEnable = 0;
    hcFmRemaining = hcFmNumber = hcRhDescriptorB = hcRhStatus = 0;
    hcRhPortStatus[0] = hcRhPortStatus[1] = 0;
    hcItlBufferLength = hcAtlBufferLength = hcBufferStatus = 0;
    hcFmInterval = 0x2EDF;
    hcLsThreshold = 0x628;
    hcRhDescriptorA = 2;
    atlWriteLen = atlReadPos = 0;
    atlPending = false;
    atl_.assign(kAtlSize, 0);
    irq = false;
}

// The same calls save and load, so their order is the state format.
void Isp1160::serialize(StateArchive& ar) {
    ar.flag(enabled);
    ar.flag(irq);
    ar.value(latch);
    ar.value(command);
    ar.flag(writeFlag);
    ar.value(wordIdx_);
    ar.value(lastWord);
    ar.value(pendingLow);
    for (u32* r : {&hcControl, &hcCommandStatus, &hcInterruptStatus, &hcInterruptEnable, &hcFmInterval,
                   &hcFmRemaining, &hcFmNumber, &hcLsThreshold, &hcRhDescriptorA, &hcRhDescriptorB, &hcRhStatus,
                   &hcRhPortStatus[0], &hcRhPortStatus[1]})
        ar.value(*r);
    for (u16* r : {&hcHwConfig, &hcDmaConfig, &hcTransferCounter, &hcUpInterrupt, &hcUpInterruptEnable, &hcScratch,
                   &hcItlBufferLength, &hcAtlBufferLength, &hcBufferStatus})
        ar.value(*r);
    ar.vec(atl_);
    ar.mark("isp1160.atlWriteLen");
    ar.value(atlWriteLen);
    ar.value(atlReadPos);
    ar.flag(atlPending);
    if (!ar.loading) return;
    // The FIFO code indexes `atl_` on the strength of these bounds.
    ar.check(atl_.size() == kAtlSize, "Isp1160::atl_ taille inattendue");
    ar.check(atlWriteLen <= kAtlSize && atlReadPos <= kAtlSize, "Isp1160::FIFO ATL hors bornes");
    ar.check(wordIdx_ < 2, "Isp1160::wordIdx_ invalide");
}
