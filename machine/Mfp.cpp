// MFP register file, GPIP edge detection and the priority interrupt controller.
#include "machine/Mfp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

// Without the switch both bits are on (3). Text that is not a number gives 0 through atoi and
// turns both off.
int g_mfpExact = [] {
    const char* v = switches().text(Sw::MfpExact);
    return v ? std::atoi(v) : 3;
}();

namespace {
// The interrupt channel of each GPIP bit.
constexpr int kGpipChannel[8] = {0, 1, 2, 3, 6, 7, 14, 15};
}  // namespace

Mfp::Mfp() {
    for (i64& t : raiseTime_) t = 0;
}

i64 Mfp::liveTime() const {
    if (!scheduler) return 0;
    return scheduler->liveTime();
}

// Prefers the scheduler's event time whenever it is not negative, so an interrupt raised by an
// event that runs late carries the event's own time, not the later live clock.
i64 Mfp::eventOrLiveTime() const {
    if (scheduler && scheduler->eventTime_ >= 0) return scheduler->eventTime_;
    return liveTime();
}

// Beyond what resetChip clears, this one also returns the serial receive side and several input
// lines to their starting levels, zeroes the whole register image and disarms the chip's scheduler
// sources.
void Mfp::reset() {
    gpdr = aer = ddr = 0;
    iera = ierb = ipra = iprb = isra = isrb = imra = imrb = vr = 0;
    std::memset(regs, 0, sizeof regs);
    tbcr = tbdr = tadrReload = 0;
    counterA = counterB = counterC = counterD = 0;
    taiLine = false;
    for (i64& d : timerDueSub_) d = 0;
    irqAsserted_ = false;
    irqAssertTime_ = 0;
    irqChannel_ = -1;
    // INT64_MAX means "no raise recorded". In earliestRaise_ it also lets each pending channel
    // pass the time test in checkPendingInterrupts.
    for (i64& t : raiseTime_) t = INT64_MAX;
    earliestRaise_ = INT64_MAX;
    xsintLine = false;
    busyLow = false;
    ctsLow = dcdLow = riLow = true;
    buttonLow = false;
    hostRx_.clear();
    rxData = 0;
    rxFull = rxOverrun = rxInFlight = false;
    baud = 0;
    ucrSeen = 0;
    if (scheduler) {
        for (Scheduler::Source s : {Scheduler::MfpTimerA, Scheduler::TimerBLine, Scheduler::MfpTimerB,
                                    Scheduler::MfpTimerC, Scheduler::MfpTimerD, Scheduler::IplUpdate,
                                    Scheduler::MfpSerialRx})
            scheduler->schedule(s, -1);
    }
}

// Leaves the input lines, the receive queue and the scheduler alone. A delay timer event still
// armed does no harm to the cleared state: onTimerExpire returns when the control bits are zero.
void Mfp::resetChip() {
    gpdr = aer = ddr = 0;
    iera = ierb = ipra = iprb = isra = isrb = imra = imrb = vr = 0;
    for (i64& d : timerDueSub_) d = 0;
    tbcr = tbdr = tadrReload = 0;
    counterA = counterB = counterC = counterD = 0;
    taiLine = false;
    for (int r : {0x19, 0x1B, 0x1D, 0x1F, 0x21, 0x23, 0x25}) regs[r] = 0;
    irqAsserted_ = false;
    irqAssertTime_ = 0;
    irqChannel_ = -1;
    for (i64& t : raiseTime_) t = INT64_MAX;
    earliestRaise_ = INT64_MAX;
}

u8 Mfp::gpipInput() const {
    u8 v = 0;
    if (!busyLow) v |= 0x01;
    if (!dcdLow) v |= 0x02;
    if (!ctsLow) v |= 0x04;
    if (blitterBusy) v |= 0x08;
    // The two ACIAs share this bit, and either one alone pulls it to 0.
    if (!ikbdIrqLine && !midiIrqLine) v |= 0x10;
    if (!fdcIrqLine) v |= 0x20;
    if (!riLow) v |= 0x40;
    // The bit is the exclusive-or of the monitor flag and the connected XSINT level: a colour
    // monitor reads 1 with XSINT low or unconnected and 0 with it high. The button forces 0 in
    // both cases.
    if ((colorMonitor != (xsintConnected && xsintLine)) && !buttonLow) v |= 0x80;
    return v;
}

u8 Mfp::read8(u32 a) {
    switch (a & 0x3F) {
    // A set direction bit makes the pin an output and returns the latch; the others return the
    // live line. With ddr $0F, gpdr $55 and inputs $A0 the result is $A5.
    case 0x01: return u8((gpdr & ddr) | (gpipInput() & ~ddr));
    case 0x03: return aer;
    case 0x05: return ddr;
    case 0x07: return iera;
    case 0x09: return ierb;
    case 0x0B: return ipra;
    case 0x0D: return iprb;
    case 0x0F: return isra;
    case 0x11: return isrb;
    case 0x13: return imra;
    case 0x15: return imrb;
    case 0x17: return vr;
    case 0x1B: return tbcr;
    case 0x1F: case 0x21: case 0x23: case 0x25: {
        const int timer = ((a & 0x3F) - 0x1F) / 2;
        const u8 v = readTimerData(timer);
        if (timer < 2) {
            static const bool diag = switches().text(Sw::MfprdDiag) != nullptr;
            if (diag) std::fprintf(stderr, timer == 0 ? "[MFPRD] TADR=%02X\n" : "[MFPRD] TBDR=%02X\n", v);
        }
        return v;
    }
    case 0x2B: {
        // Reading this register clears the overrun flag, but the full flag in bit 7 stays until
        // the data register at 0x2F is read.
        const u8 v = u8((regs[0x2B] & 0x3F) | (rxFull ? 0x80 : 0) | (rxOverrun ? 0x40 : 0));
        rxOverrun = false;
        return v;
    }
    // Bit 7 always reads set, because write8 hands a transmitted byte on at once and the buffer
    // never stays occupied.
    case 0x2D: return u8(regs[0x2D] | 0x80);
    case 0x2F:
        if (rxFull) {
            rxFull = false;
            return rxData;
        }
        return regs[0x2F];
    default: return regs[a & 0x3F];
    }
}

void Mfp::write8(u32 a, u8 v) {
    const u32 r = a & 0x3F;
    switch (r) {
    case 0x01: gpdr = v; return;
    case 0x03: {
        const u8 old = aer;
        aer = v;
        // Changing the active edge can itself cause an interrupt with the lines at rest, so the
        // same levels are compared under the old and the new edge setting. A line at 1 whose edge
        // bit goes from 0 to 1 raises its channel.
        const u8 in = gpipInput();
        gpipUpdateInterrupt(in, in, old, v);
        return;
    }
    case 0x05: ddr = v; return;
    // Disabling a channel also drops its pending bit, while masking it through imra or imrb leaves
    // the bit waiting.
    case 0x07: iera = v; ipra &= v; break;
    case 0x09: ierb = v; iprb &= v; break;
    case 0x0B: ipra &= v; break;
    case 0x0D: iprb &= v; break;
    case 0x0F: isra &= v; break;
    case 0x11: isrb &= v; break;
    case 0x13: imra = v; break;
    case 0x15: imrb = v; break;
    case 0x17:
        // Leaving software end-of-interrupt ends every service in progress.
        if ((vr & 0x08) && !(v & 0x08)) isra = isrb = 0;
        vr = v;
        break;
    case 0x19: writeTimerCtrl(0, v & 0x0F); return;
    case 0x1B: writeTimerCtrl(1, v & 0x0F); return;
    // Timer C's mode is in bits 4-6 and timer D's in bits 0-2 of one byte. The serial setup
    // follows because the baud rate is worked out from timer D.
    case 0x1D:
        writeTimerCtrl(2, (v >> 4) & 7);
        writeTimerCtrl(3, v & 7);
        updateSerialConfig();
        return;
    case 0x1F:
        // A stopped timer takes the new value into its counter at once; a running one picks it up
        // at its next reload.
        regs[0x1F] = tadrReload = v;
        if (timerCtrl(0) == 0) counterA = v;
        return;
    case 0x21:
        tbdr = v;
        if (timerCtrl(1) == 0) counterB = v;
        return;
    case 0x23:
        regs[0x23] = v;
        if (timerCtrl(2) == 0) counterC = v;
        return;
    case 0x25:
        regs[0x25] = v;
        if (timerCtrl(3) == 0) counterD = v;
        updateSerialConfig();
        return;
    case 0x29:
        regs[0x29] = v;
        updateSerialConfig();
        return;
    case 0x2F:
        regs[0x2F] = v;
        if (onSerialTx) onSerialTx(v);
        // With the transmitter enabled, both transmit channels are raised immediately, since
        // sending takes no emulated time here.
        if (regs[0x2D] & 1) {
            raise(9);
            raise(10);
        }
        return;
    default: regs[r] = v; return;
    }
    // Only the controller registers get here: a changed enable, mask, pending or in-service bit
    // can assert or withdraw the output.
    updateIrq(liveTime());
}

// A line fires when its level XOR its edge bit goes from 1 to 0. With the edge bit at 1 that is a
// rise (0^1=1, then 1^1=0), with 0 a fall. Pins set as outputs are skipped.
void Mfp::gpipUpdateInterrupt(u8 oldLevels, u8 newLevels, u8 oldAer, u8 newAer) {
    const u8 before = oldLevels ^ oldAer;
    const u8 after = newLevels ^ newAer;
    for (int i = 0; i < 8; ++i) {
        const u8 bit = u8(1u << i);
        if (ddr & bit) continue;
        if ((before & bit) && !(after & bit)) raise(kGpipChannel[i]);
    }
}

void Mfp::gpipSetLine(bool& line, bool level) {
    if (line == level) return;
    // The whole port is sampled before and after, because a changed flag need not change its pin:
    // the second ACIA asserting on shared bit 4 must not make a new edge.
    const u8 old = gpipInput();
    line = level;
    gpipUpdateInterrupt(old, gpipInput(), aer, aer);
}

void Mfp::setXsintLine(bool level) {
    if (level == xsintLine) return;
    // A change of a connected line flips the monitor comparison, so it is enough to test whether
    // the new result equals the edge bit.
    if (xsintConnected && !(ddr & 0x80) && (colorMonitor != level) == ((aer & 0x80) != 0)) raise(15);
    xsintLine = level;
}

void Mfp::raise(int channel) { raiseAt(channel, liveTime()); }

// An enabled channel becomes pending and is stamped, but counts towards earliestRaise_ only if it
// is unmasked too. A disabled channel loses its pending bit instead.
void Mfp::raiseAt(int channel, i64 time) {
    const bool high = channel >= 8;
    const u8 bit = u8(1u << (channel & 7));
    u8& ier = high ? iera : ierb;
    u8& ipr = high ? ipra : iprb;
    const u8 imr = high ? imra : imrb;
    if (ier & bit) {
        ipr |= bit;
        raiseTime_[channel] = time;
        if ((imr & bit) && time < earliestRaise_) earliestRaise_ = time;
    } else {
        ipr &= u8(~bit);
    }
    // Zero tells updateIrq to date a new assertion by the channel's raise stamp rather than by the
    // clock.
    updateIrq(0);
}

int Mfp::highestInService() const {
    for (int c = 15; c >= 0; --c)
        if (((c >= 8 ? isra : isrb) >> (c & 7)) & 1) return c;
    return -1;
}

int Mfp::highestPending() const {
    const u8 a = ipra & imra, b = iprb & imrb;
    for (int c = 15; c >= 0; --c)
        if (((c >= 8 ? a : b) >> (c & 7)) & 1) return c;
    return -1;
}

// A higher channel number means higher priority, and a candidate must outrank the highest one in
// service: with channel 8 in service, pending channel 5 is held back while 13 gets through.
// Returns -1 when none qualifies.
int Mfp::checkPendingInterrupts() const {
    const int s = highestInService();
    const u8 a = ipra & imra, b = iprb & imrb;
    for (int c = 15; c > s; --c) {
        if (!(((c >= 8 ? a : b) >> (c & 7)) & 1)) continue;
        // A channel raised later than the earliest unmasked raise waits for the next update.
        if (raiseTime_[c] <= earliestRaise_) return c;
    }
    return -1;
}

// Recomputes the interrupt output and which channel it stands for. It must run after each change
// to the enable, mask, pending or in-service bits, and it uses up earliestRaise_, so the raises
// collected so far compete only once by time.
void Mfp::updateIrq(i64 time) {
    const bool anyPending = ((ipra & imra) | (iprb & imrb)) != 0;
    // Nothing pending and nothing asserted or waiting to be seen: there is nothing to update.
    if (!anyPending && !irqAsserted_ && earliestRaise_ == INT64_MAX &&
        (!scheduler || !scheduler->isArmed(Scheduler::IplUpdate)))
        return;
    const int c = anyPending ? checkPendingInterrupts() : -1;
    if (c < 0) {
        irqAsserted_ = false;
        earliestRaise_ = INT64_MAX;
        if (scheduler) scheduler->schedule(Scheduler::IplUpdate, -1);
        return;
    }
    // An output already asserted keeps its first time, so another channel taking over does not
    // restart the delay before the CPU sees it.
    if (!irqAsserted_) irqAssertTime_ = time != 0 ? time : raiseTime_[c];
    irqChannel_ = c;
    earliestRaise_ = INT64_MAX;
    irqAsserted_ = true;
    if (!scheduler) return;
    // The CPU sees the output four cycles after it was asserted, in step with assertedLongEnough_:
    // asserted at 1000, it is refused at 1003 and accepted at 1004.
    const i64 visible = irqAssertTime_ + 4;
    const i64 now = liveTime();
    if (visible > now) scheduler->schedule(Scheduler::IplUpdate, visible);
    else if (g_mfpExact & 2) scheduler->schedule(Scheduler::IplUpdate, now);
}

bool Mfp::assertedLongEnough_() const {
    if (!scheduler) return true;
    return liveTime() - irqAssertTime_ > 3;
}

// Acknowledges the best channel as of now and returns its vector, or -1 when nothing is asserted.
// With vr $48 and channel 13 the vector is $4D, and bit 3 of vr also sets the in-service bit,
// which holds back channel 13 and those below it until cleared.
int Mfp::iack() {
    const i64 now = liveTime();
    updateIrq(now);
    if (!irqAsserted_ || irqChannel_ < 0) return -1;
    const int c = irqChannel_;
    const u8 bit = u8(1u << (c & 7));
    u8& ipr = c >= 8 ? ipra : iprb;
    u8& isr = c >= 8 ? isra : isrb;
    ipr &= u8(~bit);
    if (vr & 0x08) isr |= bit;
    else isr &= u8(~bit);
    // With the pending bit gone, the output must be worked out again so that it drops or moves on
    // to the next channel.
    updateIrq(now);
    return (vr & 0xF0) | c;
}

// The order and width of these calls are the saved format, so loading and saving share this one
// sequence and a field moved or inserted would shift all that follow.
void Mfp::serialize(StateArchive& ar) {
    for (u8* r : {&gpdr, &aer, &ddr, &iera, &ierb, &ipra, &iprb, &imra, &imrb, &isra, &isrb, &vr}) ar.value(*r);
    ar.flag(ikbdIrqLine);
    for (bool* b : {&midiIrqLine, &fdcIrqLine, &blitterBusy, &colorMonitor, &xsintConnected, &xsintLine,
                    &busyLow, &ctsLow, &dcdLow, &riLow})
        ar.flag(*b);
    ar.value(rxData);
    ar.flag(rxFull);
    ar.flag(rxOverrun);
    // Holds a byte's place in the format: saved as zero, and ignored on loading.
    u8 reserved = 0;
    ar.value(reserved);
    for (u8* r : {&tbcr, &tbdr, &counterB, &counterC, &counterD}) ar.value(*r);
    ar.mark("mfp.timerDue");
    for (i64& d : timerDueSub_) ar.value(d);
    // Timer expiries lie near the scheduler's clock (loaded and bounded before this block), so the
    // arithmetic that adds periods to them cannot overflow.
    auto near = [this](i64 t) {
        if (!scheduler) return t >= 0 && t <= Scheduler::kMaxClock;
        return scheduler->clockInBounds() && scheduler->nearNow(t);
    };
    if (ar.loading) {
        bool inRange = true;
        // Zero is a stopped timer; other values are divided by 256 to compare them with the clock
        // in bus cycles.
        for (i64 d : timerDueSub_) inRange = inRange && (d == 0 || (d > 0 && near(d / 256)));
        ar.check(inRange, "Mfp::timerDueSub_ hors bornes");
    }
    ar.value(tadrReload);
    ar.value(counterA);
    ar.flag(taiLine);
    ar.values(regs);
    ar.flag(irqAsserted_);
    ar.value(irqAssertTime_);
    ar.value(irqChannel_);
    // The channel whose vector the next acknowledge hands out: one of the 16, or none.
    ar.check(irqChannel_ >= -1 && irqChannel_ <= 15, "Mfp::irqChannel_ outside [-1, 15]");
    for (i64& t : raiseTime_) ar.value(t);
    ar.value(earliestRaise_);
    if (ar.loading) {
        // Raise stamps may be long past; they are only bounded so that differences of them fit.
        auto past = [](i64 t) { return t >= 0 && t <= 2 * Scheduler::kMaxClock; };
        auto stamp = [&](i64 t) { return t == INT64_MAX || past(t); };
        bool inRange = past(irqAssertTime_) && stamp(earliestRaise_);
        for (i64 t : raiseTime_) inRange = inRange && stamp(t);
        ar.check(inRange, "Mfp::raiseTime_ out of bounds");
        // A channel is made pending together with its raise time; one without would be asserted
        // at the end of time, and stand in front of every channel below it.
        bool stamped = true;
        for (int c = 0; c < 16; ++c)
            if (((c >= 8 ? ipra : iprb) >> (c & 7)) & 1) stamped = stamped && raiseTime_[c] != INT64_MAX;
        ar.check(stamped, "Mfp::ipra/iprb pending without a raise time");
    }
    // Goes through a 32-bit copy so that the stored width does not depend on int.
    i32 b = baud;
    ar.value(b);
    baud = b;
    ar.value(ucrSeen);
    // The deque is copied to a vector for the archive. On loading, the queue is replaced only
    // after its length is checked and the archive is still good.
    std::vector<u8> queued(hostRx_.begin(), hostRx_.end());
    ar.vec(queued);
    if (ar.loading) {
        ar.check(queued.size() <= kHostRxMax, "Mfp::hostRx_ au-delà de kHostRxMax");
        if (ar.ok) hostRx_.assign(queued.begin(), queued.end());
    }
    ar.flag(rxInFlight);
}
