// The Blitter: register file, start and stop, the per-word transfer and the bus sharing with the CPU.
#include "machine/Blitter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/Bus.h"
#include "machine/Cpu68k.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/Switches.h"
#include "video/Shifter.h"

namespace {
// Which logic operations read the destination, and which use the source side.
constexpr u8 LOP_USES_DST[16] = {0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0};
constexpr u8 LOP_USES_HOP[16] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

u16 logicOp(unsigned lop, u16 s, u16 d) {
    switch (lop & 15) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & u16(~d);
    case 3: return s;
    case 4: return u16(~s) & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return u16(~s) & u16(~d);
    case 9: return u16(~s) ^ d;
    case 10: return u16(~d);
    case 11: return s | u16(~d);
    case 12: return u16(~s);
    case 13: return u16(~s) | d;
    case 14: return u16(~s) | u16(~d);
    default: return 0xFFFF;
    }
}

// The longest held stretch in bus accesses; a frame has time for some forty thousand.
constexpr i64 kMaxHeldAccesses = i64(1) << 16;

// The Blitter's own access to a Shifter register: the Shifter then charges no CPU wait and
// logs a palette write as the Blitter's.
class ShifterAccess {
public:
    ShifterAccess(Bus& bus, u32 a) : shifter_(a - 0xFF8200u < 0x80u ? bus.shifter : nullptr) {
        if (shifter_) shifter_->blitterAccess_ = true;
    }
    ~ShifterAccess() {
        if (shifter_) shifter_->blitterAccess_ = false;
    }
    ShifterAccess(const ShifterAccess&) = delete;
    ShifterAccess& operator=(const ShifterAccess&) = delete;

private:
    Shifter* shifter_;
};

bool envPresent(Sw name) { return switches().text(name) != nullptr; }
bool blitTrace() {
    static const bool on = envPresent(Sw::BlitTrace);
    return on;
}
bool startDiag() {
    static const bool on = envPresent(Sw::BlitStartDiag);
    return on;
}
}  // namespace

// Registers.

u8 Blitter::read8(u32 addr) const {
    const u32 o = addr & 0x3F;
    return o >= 0x3E ? 0xFF : regs[o];
}

void Blitter::storeByte_(u32 o, u8 v) {
    switch (o) {
    case kSrcXInc + 1: case kSrcYInc + 1: case kDstXInc + 1: case kDstYInc + 1: v &= 0xFE; break;
    case kSrcAddr: case kDstAddr: v = 0; break;          // 24-bit addresses
    case kSrcAddr + 3: case kDstAddr + 3: v &= 0xFE; break;   // word aligned
    case kHop: v &= 3; break;
    case kLop: v &= 0x0F; break;
    case kControl: v &= 0xEF; break;
    default: break;
    }
    regs[o] = v;
}

void Blitter::afterWrite_(u32 o, int bytes) {
    bool xCount = false, yCountHit = false, control = false;
    for (int k = 0; k < bytes; ++k) {
        const u32 b = (o + u32(k)) & 0x3F;
        xCount |= b == kXCount || b == kXCount + 1;
        yCountHit |= b == kYCount || b == kYCount + 1;
        control |= b == kControl;
    }
    if (xCount) xCountReload = u16(regs[kXCount] << 8 | regs[kXCount + 1]);
    if (yCountHit) {
        const u16 y = u16(regs[kYCount] << 8 | regs[kYCount + 1]);
        yCount = y == 0 ? 65536 : y;
    }
    if (!control || inSlice) return;
    if (regs[kControl] & kBusy) start();
    else if (active) stop_();
}

void Blitter::write8(u32 addr, u8 value) {
    const u32 o = addr & 0x3F;
    // Only the four byte-wide registers take byte writes.
    if (o < kHop || o > kSkew) return;
    storeByte_(o, value);
    afterWrite_(o, 1);
}

void Blitter::write16(u32 addr, u16 value) {
    const u32 o = addr & 0x3F;
    storeByte_(o, u8(value >> 8));
    storeByte_((o + 1) & 0x3F, u8(value));
    afterWrite_(o, 2);
}

void Blitter::write32(u32 addr, u32 value) {
    const u32 o = addr & 0x3F;
    for (int k = 0; k < 4; ++k) storeByte_((o + u32(k)) & 0x3F, u8(value >> (24 - 8 * k)));
    afterWrite_(o, 4);
}

// Bus helpers.

int Blitter::setupCycles_() const { return bus && bus->machineType == MachineType::MegaSte ? 8 : 4; }

void Blitter::billCycles(int n) {
    if (bus) bus->stealBusCycles(scheduler, n);
}

u16 Blitter::readWord(u32 addr) {
    ++accessCount;
    const u32 a = addr & 0xFFFFFE;
    u16 w = 0;
    if (!bus->busFault(a)) {
        const ShifterAccess own(*bus, a);
        w = bus->read16(a);
    }
    billCycles(4);
    return w;
}

void Blitter::writeWord(u32 addr, u16 value) {
    ++accessCount;
    const u32 a = addr & 0xFFFFFE;
    // The low eight bytes hold the reset vectors: the ST's memory controller refuses them.
    if (a > 7 && !bus->busFault(a)) {
        const ShifterAccess own(*bus, a);
        bus->write16(a, value);
    }
    billCycles(4);
}

i64 Blitter::liveNow_() const {
    if (!scheduler) return 0;
    return scheduler->liveTime();
}

void Blitter::armPreStartWindow(i64 t, int n) {
    if (!bus) return;
    bus->setBlitPreStart(t, t + n);
}

void Blitter::clearPreStartWindow() {
    if (!bus) return;
    bus->setBlitPreStart(-1, -1);
}

// Start, stop and slices.

void Blitter::start() {
    const i64 needed = accessesToEnd();   // before the transfer counts as under way
    if (!active && yCount == 0) {
        regs[kControl] &= u8(~(kBusy | kHog));
        return;
    }
    if (bus) bus->setBlitCountCpuAccesses(false);
    if (!active) {
        active = true;
        fxsrDone = skipLastSrc = srcDone = dstDone = srcRead = false;
        if (blitTrace()) {
            const u32 s = u32(regs[kSrcAddr + 1] << 16 | regs[kSrcAddr + 2] << 8 | regs[kSrcAddr + 3]);
            const u32 d = u32(regs[kDstAddr + 1] << 16 | regs[kDstAddr + 2] << 8 | regs[kDstAddr + 3]);
            std::fprintf(stderr, "[BLIT] src=%06X dst=%06X x=%u y=%u hop=%u lop=%u ctrl=%02X skew=%02X\n", s, d,
                         unsigned(regs[kXCount] << 8 | regs[kXCount + 1]), unsigned(yCount),
                         unsigned(regs[kHop] & 3), unsigned(regs[kLop] & 15), regs[kControl], regs[kSkew]);
        }
        if (bus && bus->mfp && !bus->mfp->blitterBusy) bus->mfp->gpipSetLine(bus->mfp->blitterBusy, true);
    }
    if (regs[kControl] & kHog) {
        billCycles(setupCycles_());
        const int budget = heldBudget_();
        // The CPU's write of BUSY runs the transfer when it ends before the quantum's end. One
        // that the quantum's end would cut waits for the end of the writing instruction instead:
        // the rest of that instruction must not fall between two of its words.
        const bool cut = budget >= 0 && !(needed >= 0 && needed <= budget);
        if (!(cut && bus && bus->cpu && bus->cpu->inRun())) hogSlice_(budget);
        // Still holding the bus: the CPU's quantum ends with the instruction that wrote BUSY.
        if (holdsBus() && scheduler && scheduler->onQuantumCut_) scheduler->onQuantumCut_();
        return;
    }
    if (!scheduler) {
        if (!inSlice) sliceNow_();
        return;
    }
    preStartCpuAccess = false;
    const i64 t = liveNow_();
    armPreStartWindow(t, 8);
    scheduler->schedule(Scheduler::BlitterSlice, t + 8);
}

// Inside a CPU quantum a HOG transfer runs to the quantum's end at most: the bus stays held
// while the events due there fire, and the CPU's following quanta go to the transfer until it
// ends. Started outside a quantum it runs a frame's time or so at most, for the same reason.
int Blitter::heldBudget_() const {
    if (!scheduler) return -1;
    if (scheduler->quantumEnd_ == -1) return int(kMaxHeldAccesses);
    const i64 left = scheduler->quantumEnd_ - liveNow_();
    return int(std::clamp<i64>((left + 3) / 4, 1, kMaxHeldAccesses));
}

void Blitter::hogSlice_(int budget) {
    accessCount = 0;
    inSlice = true;
    const bool finished = runSlice(budget);
    inSlice = false;
    if (finished) {
        billCycles(4);
        return;
    }
    // The transfer wrote HOG off in its own control register: it goes on sharing the bus.
    if (!(regs[kControl] & kHog) && bus) {
        cpuAccessCount = 0;
        bus->setBlitCountCpuAccesses(true);
    }
}

bool Blitter::runHeld(i64 cycles) {
    if (!holdsBus()) return true;
    hogSlice_(int(std::clamp<i64>((cycles + 3) / 4, 1, kMaxHeldAccesses)));
    return !holdsBus();
}

void Blitter::stop_() {
    clearPreStartWindow();
    preStartCpuAccess = false;
    if (bus) bus->setBlitCountCpuAccesses(false);
    if (scheduler) scheduler->schedule(Scheduler::BlitterSlice, -1);
}

void Blitter::pauseTransfer() { stop_(); }

void Blitter::onSlice() {
    if (inSlice) return;
    if (!(regs[kControl] & kBusy)) {
        clearPreStartWindow();
        return;
    }
    sliceNow_();
}

void Blitter::sliceNow_() {
    const bool shortened = preStartCpuAccess;
    preStartCpuAccess = false;
    clearPreStartWindow();
    if (startDiag() && scheduler) std::fprintf(stderr, "[BLSTART] %lld\n", (long long)liveNow_());
    billCycles(setupCycles_());
    inSlice = true;
    accessCount = 0;
    const bool finished = runSlice(64 - (shortened ? 1 : 0));
    inSlice = false;
    if (startDiag() && scheduler) std::fprintf(stderr, "[BLEND] %lld\n", (long long)liveNow_());
    billCycles(4);
    if (!finished && bus) {
        // The CPU now owns the bus for 64 accesses.
        cpuAccessCount = 0;
        bus->setBlitCountCpuAccesses(true);
    }
}

void Blitter::noteCpuBusAccess(long long now) {
    if (++cpuAccessCount <= 63) return;
    if (bus) bus->setBlitCountCpuAccesses(false);
    cpuAccessCount = 0;
    preStartCpuAccess = false;
    armPreStartWindow(now, 4);
    if (scheduler) {
        scheduler->schedule(Scheduler::BlitterSlice, now + 4);
        return;
    }
    if (!inSlice && (regs[kControl] & kBusy)) sliceNow_();
    else clearPreStartWindow();
}

void Blitter::finishTransfer() {
    active = false;
    if (bus && bus->mfp && bus->mfp->blitterBusy) bus->mfp->gpipSetLine(bus->mfp->blitterBusy, false);
}

void Blitter::reset() {
    for (u8& r : regs) r = 0;
    srcBuffer = 0;
    busWord = 0;
    yCount = 0;
    active = false;
    fxsrDone = skipLastSrc = srcDone = dstDone = srcRead = false;
    dstWord = 0;
    cpuAccessCount = 0;
    preStartCpuAccess = false;
    if (bus) {
        bus->setBlitCountCpuAccesses(false);
        bus->setBlitPreStart(-1, bus->blitPreStartEnd);
    }
    if (scheduler) scheduler->schedule(Scheduler::BlitterSlice, -1);
}

// The transfer.

namespace {
u16 wordAt(const u8* r, u32 o) { return u16(r[o] << 8 | r[o + 1]); }
u32 longAt(const u8* r, u32 o) { return u32(wordAt(r, o)) << 16 | wordAt(r, o + 2); }
void putWord(u8* r, u32 o, u16 v) {
    r[o] = u8(v >> 8);
    r[o + 1] = u8(v);
}
}  // namespace

i64 Blitter::accessesToEnd() const {
    const u16 n = xCountReload;
    if (active || n == 0 || wordAt(regs, kXCount) != n) return -1;
    const unsigned hop = regs[kHop] & 3, lop = regs[kLop] & 15;
    const bool smudge = (regs[kControl] & kSmudge) != 0;
    const bool fxsr = (regs[kSkew] & 0x80) != 0, nfsr = (regs[kSkew] & 0x40) != 0;
    // A line: its words' writes, their source reads (one more with FXSR, one fewer with NFSR
    // unless the line is one word) and their destination reads (all of them, or the masked words).
    i64 src = 0;
    if (LOP_USES_HOP[lop] && ((hop & 2) || (smudge && (hop & 1))))
        src = n - (nfsr && n >= 2 ? 1 : 0) + (fxsr ? 1 : 0);
    i64 dst = n;
    if (!LOP_USES_DST[lop]) {
        const u16 first = wordAt(regs, kEndMask1), mid = wordAt(regs, kEndMask1 + 2);
        const u16 last = wordAt(regs, kEndMask1 + 4);
        dst = (first != 0xFFFF) + (n >= 2 && last != 0xFFFF) + (n >= 3 && mid != 0xFFFF ? n - 2 : 0);
    }
    return i64(yCount) * (n + src + dst);
}

bool Blitter::runSlice(int budget) {
    // The cache is not snooped: a bus master that writes RAM must drop it.
    if (bus->mste.msteCtl & 1) bus->megaSteCacheFlush();

    u32 s = longAt(regs, kSrcAddr) & 0xFFFFFE;
    u32 d = longAt(regs, kDstAddr) & 0xFFFFFE;
    const i32 sxi = i16(wordAt(regs, kSrcXInc)), syi = i16(wordAt(regs, kSrcYInc));
    const i32 dxi = i16(wordAt(regs, kDstXInc)), dyi = i16(wordAt(regs, kDstYInc));
    const u16 mask1 = wordAt(regs, kEndMask1), mask2 = wordAt(regs, kEndMask1 + 2),
              mask3 = wordAt(regs, kEndMask1 + 4);
    u16 x = wordAt(regs, kXCount);
    const u16 n = xCountReload;
    const unsigned hop = regs[kHop] & 3, lop = regs[kLop] & 15;
    unsigned line = regs[kControl] & 15;
    const bool smudge = (regs[kControl] & kSmudge) != 0;
    const unsigned skew = regs[kSkew] & 15;
    const bool fxsr = (regs[kSkew] & 0x80) != 0, nfsr = (regs[kSkew] & 0x40) != 0;
    const bool descending = sxi < 0;
    const bool usesHop = LOP_USES_HOP[lop] != 0;
    const bool srcNeeded = usesHop && ((hop & 2) || (smudge && (hop & 1)));
    const bool limited = budget >= 0;
    bool finished = false;

    auto shiftIn = [&](u16 w) {
        srcBuffer = descending ? (u32(w) << 16 | srcBuffer >> 16) : (srcBuffer << 16 | w);
    };
    auto spent = [&] { return limited && accessCount >= budget; };

    for (;;) {
        const bool first = x == n, last = x == 1;
        const u16 m = n == 1 || first ? mask1 : last ? mask3 : mask2;
        if (first) skipLastSrc = false;

        if (srcNeeded) {
            if (first && fxsr && !fxsrDone) {
                busWord = readWord(s);
                shiftIn(busWord);
                s += u32(sxi);
                fxsrDone = true;
                if (spent()) break;
            }
            if (!srcDone && !skipLastSrc) {
                busWord = readWord(s);
                shiftIn(busWord);
                srcDone = srcRead = true;
                if (spent()) break;
            }
        }
        if ((LOP_USES_DST[lop] || m != 0xFFFF) && !dstDone) {
            dstWord = readWord(d);
            busWord = dstWord;
            dstDone = true;
            if (spent()) break;
        }

        if (last && nfsr) shiftIn(busWord);
        const u16 v = u16(srcBuffer >> skew);
        const u16 halftone = wordAt(regs, 2 * (smudge ? (v & 15) : line));
        const u16 src = hop == 0 ? 0xFFFF : hop == 1 ? halftone : hop == 2 ? v : u16(v & halftone);
        const u16 r = logicOp(lop, src, dstWord);
        const u16 out = u16((dstWord & ~m) | (r & m));
        busWord = out;
        writeWord(d, out);
        srcDone = dstDone = false;
        if (last && nfsr) shiftIn(out);

        if (srcRead) s += u32((last || (nfsr && x == 2)) ? syi : sxi);
        if (nfsr && x == 2) skipLastSrc = true;
        srcRead = false;

        if (!last) {
            d += u32(dxi);
            --x;
        } else {
            d += u32(dyi);
            line = (line + (dyi < 0 ? 15u : 1u)) & 15;
            x = n;
            fxsrDone = false;
            if (--yCount <= 0) {
                yCount = 0;
                finished = true;
                break;
            }
        }
        if (spent()) break;
    }

    s &= 0xFFFFFE;
    d &= 0xFFFFFE;
    putWord(regs, kSrcAddr, u16(s >> 16));
    putWord(regs, kSrcAddr + 2, u16(s));
    putWord(regs, kDstAddr, u16(d >> 16));
    putWord(regs, kDstAddr + 2, u16(d));
    regs[kSrcAddr] = regs[kDstAddr] = 0;
    putWord(regs, kXCount, x);
    putWord(regs, kYCount, u16(yCount));
    if (!finished) {
        regs[kControl] = u8((regs[kControl] & 0xF0) | line | kBusy);
        return false;
    }
    regs[kControl] = u8(line | (regs[kControl] & 0x30));
    finishTransfer();
    return true;
}
