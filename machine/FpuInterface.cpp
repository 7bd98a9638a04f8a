// The MC68881's coprocessor interface registers and the dialogue the 68000 runs through them:
// command words, operand transfers, control and data register moves, save and restore, conditions.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "machine/Fpu.h"

namespace {
// Interface register offsets (low five address bits; a word register's high byte is even).
constexpr u32 kSaveHigh = 0x04;      // $FFFA44 save (R): format byte
constexpr u32 kSaveLow = 0x05;       // $FFFA45 save (R): length byte, starts the save
constexpr u32 kControlHigh = 0x02;   // $FFFA42 control (W): abort
constexpr u32 kControlLow = 0x03;
constexpr u32 kRestoreHigh = 0x06;   // $FFFA46 restore (W)
constexpr u32 kRestoreLow = 0x07;
constexpr u32 kCommandHigh = 0x0A;   // $FFFA4A command (W)
constexpr u32 kCommandLow = 0x0B;
constexpr u32 kConditionHigh = 0x0E; // $FFFA4E condition (W)
constexpr u32 kConditionLow = 0x0F;
constexpr u32 kOperandFirst = 0x10;  // $FFFA50-$FFFA53 operand (R/W), one byte per access
constexpr u32 kOperandLast = 0x13;

constexpr u32 kFpcrBit = 0x1000, kFpsrBit = 0x0800, kFpiarBit = 0x0400;
constexpr u32 kFpsrBsun = 0x8000, kFpsrIop = 0x0080;
constexpr u32 kCcN = 0x08000000, kCcZ = 0x04000000, kCcNan = 0x01000000;

// Exception vectors of the FPSR exception byte, bit 15 (BSUN) down to bit 8 (INEX1).
constexpr u8 kExceptionVector[8] = {48, 54, 52, 53, 51, 50, 49, 49};

void putBe32(u8* p, u32 v) {
    p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}
u32 getBe32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// The data registers an FMOVEM names, in transfer order: the list is always walked from mask
// bit 7 down; bit 12 of the command says whether bit 7 is FP0 or FP7.
int fmovemRegisters(u16 cmd, int (&regs)[8]) {
    int n = 0;
    // Mask $81 gives FP0 then FP7 with bit 12 set, and FP7 then FP0 with it clear. An empty mask
    // returns 0.
    for (int b = 7; b >= 0; --b)
        if (cmd & (1u << b)) regs[n++] = (cmd & 0x1000) ? 7 - b : b;
    return n;
}
}  // namespace

// Leaves present alone, so a reset does not empty the socket. The transfer buffer and cmdWord also
// keep their contents; with no transfer armed, neither is consulted.
void Fpu::reset() {
    for (Ext& r : fp) r = {kDefaultNanSe, kDefaultNanMant};
    fpcr = fpsr = fpiar = 0;
    response = kIdle;
    std::memset(regImage, 0, sizeof regImage);
    responseVector = 0;
    xferLen = xferPos = 0;
    xferIn = false;
    after = After::none;
    traceCount = 0;
}

// The transfer primitive for `left` bytes still to move: $95nn/$96nn in, $B1nn/$B2nn out.
u16 Fpu::primitive(i32 left, bool in) {
    const u16 small = in ? 0x9500 : 0xB100, large = in ? 0x9600 : 0xB200;
    // Long transfers are announced in pieces of at most 12 bytes: 24 bytes to read give $B20C, and
    // the last three $B103.
    return left <= 4 ? u16(small | left) : u16(large | std::min(left, 12));
}

// Overwrites the response, so a condition result or an exception primitive has to be set after
// this call.
void Fpu::setIdle() {
    response = kIdle;
    xferLen = xferPos = 0;
    xferIn = false;
    after = After::none;
}

// Does not touch the buffer: for an outgoing transfer the caller fills xferBuf itself.
void Fpu::arm(i32 len, bool in, After what) {
    xferLen = len;
    xferPos = 0;
    xferIn = in;
    after = what;
    response = primitive(len, in);
}

void Fpu::armIn(i32 len, After what) { arm(len, true, what); }
void Fpu::armOut(i32 len, After what) { arm(len, false, what); }

// Reports an exception that is both raised and enabled, the highest bit first. An enabled divide
// by zero leaves $04 pending, index 5, vector 50 and response $7032. The FPSR bit is not cleared
// here, so it stays pending until an operation or a control write removes it.
void Fpu::checkException() {
    const u32 pending = (fpsr & fpcr) >> 8 & 0xFF;
    if (!pending) return;
    const int bit = std::countl_zero(u8(pending));   // 0 = BSUN, the highest priority
    responseVector = kExceptionVector[bit];
    response = u16(0x7000 | responseVector);
}

// The count is part of the snapshot, so a loaded state resumes with the lines it had left.
void Fpu::trace(const char* label, u16 word) {
    if (traceCount >= 32) return;
    ++traceCount;
    std::fprintf(stderr, "[fpu] %s $%04X%s\n", label, word,
                 traceCount == 32 ? " (rest of the dialogue not logged)" : "");
}

// Reads have side effects at two places: the save register's low byte starts a frame, and the
// operand window consumes a byte.
u8 Fpu::read8(u32 address) {
    const u32 off = address & 0x1F;
    switch (off) {
    case 0x00: return u8(response >> 8);
    case 0x01: return u8(response);
    case kSaveHigh: return 0x1F;
    case kSaveLow:
        // The idle frame: format word $1F18 and 24 bytes that hold no state.
        std::memset(xferBuf, 0, 24);
        // Replaces whatever transfer was under way; the frame is then read through the operand
        // window.
        armOut(24, After::output);
        return 0x18;
    default: break;
    }
    if (off >= kOperandFirst && off <= kOperandLast) return moveOutByte(off);
    return regImage[off];
}

// Bytes leave in buffer order whichever of the four operand addresses is read. Outside an outgoing
// transfer the read returns the last byte written at that offset.
u8 Fpu::moveOutByte(u32 offset) {
    if (xferIn || xferPos >= xferLen || xferPos >= i32(sizeof xferBuf)) return regImage[offset];
    const u8 v = xferBuf[xferPos++];
    const i32 left = xferLen - xferPos;
    if (left > 0) {
        response = primitive(left, false);
    } else {
        // Exceptions raised while the operand was converted are reported only now, once the CPU
        // has taken its last byte. checkException comes second because setIdle would wipe its
        // response.
        setIdle();
        checkException();
    }
    return v;
}

void Fpu::write8(u32 address, u8 value) {
    const u32 off = address & 0x1F;
    // A word register acts when its low byte arrives, joined to the stored high byte, so the high
    // byte must be written first: $44 at $FFFA4A, then $00 at $FFFA4B, runs command $4400.
    regImage[off] = value;
    const auto word = [&](u32 high) { return u16(regImage[high] << 8 | value); };
    switch (off) {
    case kControlHigh:
    case kControlLow: setIdle(); return;
    case kRestoreLow: restoreHeader(word(kRestoreHigh)); return;
    case kCommandLow: command(word(kCommandHigh)); return;
    case kConditionLow: condition(word(kConditionHigh)); return;
    default: break;
    }
    if (off >= kOperandFirst && off <= kOperandLast) moveInBytes(value);
}

// Bytes that arrive when no input is expected are dropped, though write8 has already recorded them
// in regImage. The last expected byte runs the pending step at once.
void Fpu::moveInBytes(u8 v) {
    if (!xferIn || xferPos >= xferLen || xferPos >= i32(sizeof xferBuf)) return;
    xferBuf[xferPos++] = v;
    const i32 left = xferLen - xferPos;
    if (left > 0) {
        response = primitive(left, true);
        return;
    }
    xferIn = false;
    completeInput();
}

void Fpu::command(u16 cmd) {
    trace("commande", cmd);
    cmdWord = cmd;
    // A new command abandons any unfinished transfer.
    setIdle();
    switch (cmd >> 13) {
    // Register to register: the source is at hand, so the operation runs without a transfer.
    case 0: genOp(cmd, fp[(cmd >> 10) & 7]); return;
    case 1: trace("opclass réservé", cmd); return;
    case 2:
        // Source code 7 is no memory format; the constant comes from the ROM and no operand is
        // awaited.
        if (((cmd >> 10) & 7) == 7) fmovecr(cmd);
        else armIn(fmtLen((cmd >> 10) & 7), After::operation);
        return;
    case 3: startMoveOut(cmd); return;
    case 4:
    case 5: {
        // An empty selection counts as FPIAR. cmdWord is changed too, because completeInput reads
        // the selection from there when the bytes are in.
        if (!(cmd & (kFpcrBit | kFpsrBit | kFpiarBit))) cmdWord = cmd |= kFpiarBit;
        const int count = std::popcount(u32(cmd & (kFpcrBit | kFpsrBit | kFpiarBit)));
        if (cmd >> 13 == 4) {
            armIn(4 * count, After::controlIn);
            return;
        }
        u8* p = xferBuf;
        // The order is FPCR, FPSR, FPIAR, the same in which completeInput takes them back.
        if (cmd & kFpcrBit) putBe32(p, fpcr), p += 4;
        if (cmd & kFpsrBit) putBe32(p, fpsr), p += 4;
        if (cmd & kFpiarBit) putBe32(p, fpiar);
        armOut(4 * count, After::output);
        return;
    }
    case 6:
    case 7: {
        // A dynamic list sits in a CPU data register the FPU never sees.
        if (cmd & 0x0800) trace("FMOVEM dynamique (masque registre inconnu)", cmd);
        int regs[8];
        const int count = fmovemRegisters(cmd, regs);
        // An empty list transfers nothing and leaves the interface idle. A full one takes 8 x 12 =
        // 96 bytes, exactly the size of xferBuf.
        if (!count) return;
        if (cmd >> 13 == 6) {
            armIn(12 * count, After::registersIn);
            return;
        }
        for (int i = 0; i < count; ++i) encodeFmt(2, fp[regs[i]], xferBuf + 12 * i, 0);
        armOut(12 * count, After::output);
        return;
    }
    }
}

void Fpu::fmovecr(u16 cmd) {
    Ext& dst = fp[(cmd >> 7) & 7];
    bool inexact = false;
    const int offset = cmd & 0x7F;
    const Ext v = romConstant(offset, (fpcr >> 4) & 3, inexact);
    if (!inRom(offset)) {
        // An offset missing from the ROM reads +0.
        dst = v;
        // Clears the condition and exception bytes but keeps the quotient and accrued bits.
        fpsr = (fpsr & 0x00FF00FF) | kCcZ;
        return;
    }
    dst = v;
    fpsr &= ~u32(0xFF00);
    if (inexact) fpsr |= 0x0208;
    setCC(v);
    checkException();
}

void Fpu::completeInput() {
    switch (after) {
    case After::operation: {
        const Ext src = decodeFmt((cmdWord >> 10) & 7, xferBuf);
        setIdle();
        // genOp sets the final response itself, possibly an exception primitive. Returning right
        // after it matters, since the setIdle at the end of this method would erase that.
        genOp(cmdWord, src);
        return;
    }
    case After::controlIn: {
        const u8* p = xferBuf;
        // The masks drop bits with no function: the FPCR keeps bits 15-4, the FPSR loses bits
        // 31-28 and 2-0. p advances only past registers that were sent.
        if (cmdWord & kFpcrBit) fpcr = getBe32(p) & 0xFFF0, p += 4;
        if (cmdWord & kFpsrBit) fpsr = getBe32(p) & 0x0FFFFFF8, p += 4;
        if (cmdWord & kFpiarBit) fpiar = getBe32(p);
        break;
    }
    case After::registersIn: {
        int regs[8];
        const int count = fmovemRegisters(cmdWord, regs);
        // The values are copied bit for bit, so a signalling NaN survives and neither condition
        // codes nor exceptions change.
        for (int i = 0; i < count; ++i) fp[regs[i]] = decodeFmt(2, xferBuf + 12 * i);
        break;
    }
    default: break;   // a restore frame's bytes carry nothing this FPU keeps
    }
    setIdle();
}

void Fpu::startMoveOut(u16 cmd) {
    fpsr &= ~u32(0xFF00);
    const int fmt = (cmd >> 10) & 7;
    const Ext src = fp[(cmd >> 7) & 7];
    // In the low seven bits an ordinary packed store carries its k-factor. Format 7 gets 0
    // instead, which encodePacked turns into 17 digits.
    encodeFmt(fmt, src, xferBuf, fmt == 7 ? 0 : cmd & 0x7F);
    setCC(src);
    armOut(fmt == 7 ? 12 : fmtLen(fmt), After::output);
}

// A zero format byte is the null frame. Other frames have their bytes accepted and discarded:
// $1F18 arms 24 of them. A size of zero or above 96 leaves the interface idle.
void Fpu::restoreHeader(u16 word) {
    setIdle();
    if (!(word >> 8)) {
        // The null frame puts the FPU back in its reset state.
        for (Ext& r : fp) r = {kDefaultNanSe, kDefaultNanMant};
        fpcr = fpsr = fpiar = 0;
        return;
    }
    const i32 size = word & 0xFF;
    if (size >= 1 && size <= i32(sizeof xferBuf)) armIn(size, After::restore);
}

void Fpu::condition(u16 word) {
    // The predicates work on N, Z and NaN alone; infinity plays no part. Cases 8 to 15 negate
    // cases 7 down to 0, so 10 is true exactly when 5 is false.
    const bool n = fpsr & kCcN, z = fpsr & kCcZ, nan = fpsr & kCcNan;
    bool t = false;
    switch (word & 0xF) {
    case 0: t = false; break;
    case 1: t = z; break;
    case 2: t = !(nan || z || n); break;
    case 3: t = z || !(nan || n); break;
    case 4: t = n && !(nan || z); break;
    case 5: t = z || (n && !nan); break;
    case 6: t = !(nan || z); break;
    case 7: t = !nan; break;
    case 8: t = nan; break;
    case 9: t = nan || z; break;
    case 10: t = nan || !(n || z); break;
    case 11: t = nan || z || !n; break;
    case 12: t = nan || (n && !z); break;
    case 13: t = nan || z || n; break;
    case 14: t = !z; break;
    case 15: t = true; break;
    }
    // The signalling predicates flag an unordered comparison.
    if ((word & 0x10) && nan) fpsr |= kFpsrBsun | kFpsrIop;
    setIdle();
    // The order is binding: setIdle would erase the answer, and checkException comes last so that
    // an enabled BSUN replaces it with $7030, vector 48.
    response = t ? kTrue : kIdle;
    checkException();
}

// Every field has a fixed offset, in the host's byte order, and the gaps are zeros. The registers
// take 16 bytes each from offset 8, with the significand 8 bytes after the sign and exponent, so
// the last one ends at 136. loadState mirrors these offsets, and both must change together.
void Fpu::saveState(u8* out) const {
    std::memset(out, 0, kStateBytes);
    out[0] = present ? 1 : 0;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(out + 8 + 16 * i, &fp[i].se, 2);
        std::memcpy(out + 16 + 16 * i, &fp[i].mant, 8);
    }
    std::memcpy(out + 136, &fpcr, 4);
    std::memcpy(out + 140, &fpsr, 4);
    std::memcpy(out + 144, &fpiar, 4);
    std::memcpy(out + 148, &response, 2);
    std::memcpy(out + 150, regImage, 32);
    out[182] = responseVector;
    std::memcpy(out + 183, xferBuf, 96);
    std::memcpy(out + 280, &xferLen, 4);
    std::memcpy(out + 284, &xferPos, 4);
    out[288] = xferIn ? 1 : 0;
    std::memcpy(out + 292, &after, 4);
    std::memcpy(out + 296, &cmdWord, 2);
    std::memcpy(out + 300, &traceCount, 4);
}

void Fpu::loadState(const u8* in) {
    present = in[0] != 0;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&fp[i].se, in + 8 + 16 * i, 2);
        std::memcpy(&fp[i].mant, in + 16 + 16 * i, 8);
    }
    std::memcpy(&fpcr, in + 136, 4);
    std::memcpy(&fpsr, in + 140, 4);
    std::memcpy(&fpiar, in + 144, 4);
    std::memcpy(&response, in + 148, 2);
    std::memcpy(regImage, in + 150, 32);
    responseVector = in[182];
    std::memcpy(xferBuf, in + 183, 96);
    std::memcpy(&xferLen, in + 280, 4);
    std::memcpy(&xferPos, in + 284, 4);
    xferIn = in[288] != 0;
    // Copied as a raw number; a value outside the enum falls into completeInput's default case,
    // which merely ends the transfer.
    std::memcpy(&after, in + 292, 4);
    std::memcpy(&cmdWord, in + 296, 2);
    std::memcpy(&traceCount, in + 300, 4);
}
