// MC6850 ACIA: the registers as the CPU sees them, the transmit and receive timing on the
// scheduler, the interrupt output and the snapshot block.
#include "machine/Acia6850.h"

#include <cstdio>
#include <vector>

#include "base/StateArchive.h"
#include "base/Switches.h"

// The scheduler is kept as a reference to the owner's pointer, so a scheduler set later is seen
// here; that pointer must outlive this object.
Acia6850::Acia6850(const Port& port, Scheduler* const& scheduler)
    : port_(port), scheduler_(scheduler), rxData_(port.rxIdle) {}

// A lost byte requests the receive interrupt through overrunPending_, before kOverrun can show in
// the status; ovrn_ itself requests nothing.
bool Acia6850::irqActive() const {
    return ((rxFull_ || overrunPending_) && (control_ & kRxIrqEnable)) || (txIrqEnable_ && txEmpty_);
}

void Acia6850::raiseIfReady() {
    if (onIrq) onIrq(irqActive());
}

u8 Acia6850::status() const {
    return u8((irqActive() ? kIrq : 0) | (ovrn_ ? kOverrun : 0) | (txEmpty_ ? kTxEmpty : 0) | (rxFull_ ? kRxFull : 0));
}

u8 Acia6850::readStatus() {
    statusRead_ = true;   // the first half of clearing an overrun
    return status();
}

u8 Acia6850::readData() {
    if (port_.receive == Receive::Buffered) {
        // An empty queue repeats the last byte and leaves the interrupt output alone.
        if (rxQueue_.empty()) return rxData_;
        rxData_ = rxQueue_.front();
        rxQueue_.pop_front();
        rxFull_ = !rxQueue_.empty();
        raiseIfReady();
        return rxData_;
    }
    // Taken before armRx(), which without a scheduler loads the next queued byte into rxData_ at
    // once.
    const u8 v = rxData_;
    const bool wasEmpty = !rxFull_;
    rxFull_ = false;
    // Must run before the pending overrun is moved to ovrn_: the other way round, an earlier
    // status read would wipe the new overrun before the CPU could see it.
    if (statusRead_) ovrn_ = statusRead_ = false;
    // An overrun shows in the status only after the data read that follows it.
    if (overrunPending_) {
        overrunPending_ = false;
        ovrn_ = true;
    }
    static const bool debug = switches().text(Sw::DebugAcia) != nullptr;
    if (debug)
        std::fprintf(stderr, "[acia] rd %s$%02X%s reste=%zu cyc=%lld\n", wasEmpty ? "EMPTY (" : "", v,
                     wasEmpty ? ")" : "", rxQueue_.size(), (long long)now());
    armRx();
    raiseIfReady();
    return v;
}

void Acia6850::writeControl(u8 v) {
    control_ = v;
    // For example 0xB6 & 0x60 is 0x20, so the transmit interrupt is on; its bit 7 enables the
    // receive interrupt as well.
    txIrqEnable_ = (v & kTxControl) == kTxIrqOn;
    if ((v & kDivideSelect) == kMasterReset) {
        // Bytes still queued on the line are not the ACIA's: they stay.
        rxFull_ = overrunPending_ = ovrn_ = statusRead_ = false;
        txEmpty_ = true;
        if (scheduler_) scheduler_->schedule(port_.txSource, -1);
    }
    raiseIfReady();
}

void Acia6850::writeData() {
    // With no scheduler nothing would call onTxEmpty(), so the register simply stays empty.
    if (!scheduler_) return;
    txEmpty_ = false;
    scheduler_->schedule(port_.txSource, scheduler_->now_ + port_.txBusy);
    raiseIfReady();
}

void Acia6850::onTxEmpty() {
    txEmpty_ = true;
    raiseIfReady();
}

bool Acia6850::room(std::size_t n) const {
    // Buffered bytes are counted once, in the queue, since rxFull_ only mirrors it there. Paced
    // with a capacity of 8 and a full register leaves 7 places in the queue.
    const std::size_t inRegister = port_.receive == Receive::Paced && rxFull_ ? 1 : 0;
    return rxQueue_.size() + inRegister + n <= port_.rxCapacity;
}

void Acia6850::pushRx(u8 b) {
    // A byte beyond the capacity is dropped silently; a sender with several bytes that belong
    // together has to ask room(n) first.
    if (!room(1)) return;
    rxQueue_.push_back(b);
    if (port_.receive == Receive::Paced) {
        armRx();
        return;
    }
    rxFull_ = true;
    raiseIfReady();
}

void Acia6850::armRx() {
    // One delivery is in flight at a time, so a byte pushed meanwhile does not restart the pace. A
    // held line arms nothing: armRx() has to be called again after the release.
    if (port_.receive != Receive::Paced || rxQueue_.empty() || (rxHeld && *rxHeld) || rxArmed_) return;
    if (scheduler_) {
        rxArmed_ = true;
        scheduler_->schedule(port_.rxSource, scheduler_->now_ + port_.rxPace);
        return;
    }
    if (!rxFull_) {
        rxData_ = rxQueue_.front();
        rxQueue_.pop_front();
        rxFull_ = true;
        raiseIfReady();
    }
}

void Acia6850::onRxDeliver() {
    rxArmed_ = false;
    if (rxQueue_.empty() || (rxHeld && *rxHeld)) return;
    const u8 b = rxQueue_.front();
    rxQueue_.pop_front();
    if (rxFull_) {
        // The new byte has already left the queue and is lost; the register keeps the older,
        // unread one.
        overrunPending_ = true;
    } else {
        rxData_ = b;
        rxFull_ = true;
    }
    armRx();
    raiseIfReady();
}

// Queued bytes and rxData_ survive; dropQueued() empties the line separately.
void Acia6850::reset() {
    rxArmed_ = false;
    overrunPending_ = ovrn_ = statusRead_ = false;
    control_ = 0;
    if (scheduler_) {
        if (port_.receive == Receive::Paced) scheduler_->schedule(port_.rxSource, -1);
        scheduler_->schedule(port_.txSource, -1);
    }
    txIrqEnable_ = false;
    txEmpty_ = true;
    rxFull_ = false;
}

void Acia6850::serialize(StateArchive& ar) {
    std::vector<u8> queued(rxQueue_.begin(), rxQueue_.end());
    ar.vec(queued);
    if (ar.loading) {
        // No more bytes wait than the line lets in.
        ar.check(queued.size() <= port_.rxCapacity, "Acia6850::rxQueue_ beyond rxCapacity");
        if (ar.ok) rxQueue_.assign(queued.begin(), queued.end());
    }
    ar.value(rxData_);
    ar.flag(rxFull_);
    // Only the paced line has a byte in flight and the overrun sequence.
    if (port_.receive == Receive::Paced)
        for (bool* b : {&rxArmed_, &overrunPending_, &ovrn_, &statusRead_}) ar.flag(*b);
    ar.value(control_);
    ar.flag(txIrqEnable_);
    ar.flag(txEmpty_);
}
