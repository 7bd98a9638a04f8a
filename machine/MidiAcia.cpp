// MIDI ACIA: status and data registers, transmit pacing and the polled MIDI-in hook.
#include "machine/MidiAcia.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/Mfp.h"
#include "machine/Scheduler.h"
#include "machine/StateArchive.h"
#include "machine/Switches.h"

i64 MidiAcia::now() const { return scheduler ? scheduler->now_ : 0; }

bool MidiAcia::irqActive() const { return (rxFull_ && (control_ & 0x80)) || (txIrqEnable_ && txEmpty_); }

void MidiAcia::raiseIfReady() {
    if (mfp) mfp->gpipSetLine(mfp->midiIrqLine, irqActive());
}

u8 MidiAcia::status() const { return u8((irqActive() ? 0x80 : 0) | (txEmpty_ ? 0x02 : 0) | (rxFull_ ? 0x01 : 0)); }

u8 MidiAcia::read8(u32 a) {
    if (!(a & 2)) return status();
    if (rxQueue_.empty()) return rxData_;
    rxData_ = rxQueue_.front();
    rxQueue_.pop_front();
    rxFull_ = !rxQueue_.empty();
    raiseIfReady();
    return rxData_;
}

void MidiAcia::write8(u32 a, u8 v) {
    if (!(a & 2)) {
        control_ = v;
        txIrqEnable_ = (v & 0x60) == 0x20;
        if ((v & 3) == 3) {
            // Master reset: the bytes already received are still read out.
            rxFull_ = false;
            txEmpty_ = true;
            if (scheduler) scheduler->schedule(Scheduler::MidiTx, -1);
        }
        raiseIfReady();
        return;
    }
    if (scheduler) {
        txEmpty_ = false;
        scheduler->schedule(Scheduler::MidiTx, scheduler->now_ + kPace);
        raiseIfReady();
    }
    static const bool trace = switches().text(Sw::MidiTrace) != nullptr;
    if (trace) std::fprintf(stderr, "[midi] %lld %02X\n", (long long)now(), v);
    if (onMidiOut) onMidiOut(v, now());
    else if (loopBack) pushRx(v);
}

void MidiAcia::pushRx(u8 b) {
    if (rxQueue_.size() >= 2) return;
    rxQueue_.push_back(b);
    rxFull_ = true;
    raiseIfReady();
}

void MidiAcia::onTxEmpty() {
    txEmpty_ = true;
    raiseIfReady();
}

void MidiAcia::setRxSource(std::function<bool(u8&)> fn) {
    rxSource_ = std::move(fn);
    if (!scheduler) return;
    scheduler->schedule(Scheduler::MidiRxPace, rxSource_ ? scheduler->now_ + kPace : -1);
}

void MidiAcia::armRxPace() {
    if (rxSource_ && scheduler) scheduler->schedule(Scheduler::MidiRxPace, scheduler->now_ + kPace);
}

void MidiAcia::onRxPace() {
    if (!rxSource_) return;
    u8 b = 0;
    if (rxSource_(b)) pushRx(b);
    if (rxSource_ && scheduler) scheduler->schedule(Scheduler::MidiRxPace, scheduler->now_ + kPace);
}

void MidiAcia::serialize(StateArchive& ar) {
    std::vector<u8> queued(rxQueue_.begin(), rxQueue_.end());
    ar.vec(queued);
    if (ar.loading && ar.ok) rxQueue_.assign(queued.begin(), queued.end());
    ar.value(rxData_);
    ar.flag(rxFull_);
    ar.value(control_);
    ar.flag(txIrqEnable_);
    ar.flag(txEmpty_);
    if (ar.loading && rxSource_ && scheduler && !scheduler->isArmed(Scheduler::MidiRxPace)) armRxPace();
}
