// MIDI ACIA: the ACIA's registers routed to the MIDI streams, and the polled MIDI-in hook.
#include "machine/MidiAcia.h"

#include <cstdio>
#include <cstdlib>

#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

// The lambda tests mfp when the line changes, so the MFP can be attached after construction.
MidiAcia::MidiAcia() {
    acia_.onIrq = [this](bool on) {
        if (mfp) mfp->gpipSetLine(mfp->midiIrqLine, on);
    };
}

i64 MidiAcia::now() const { return scheduler ? scheduler->now_ : 0; }

bool MidiAcia::irqActive() const { return acia_.irqActive(); }
void MidiAcia::raiseIfReady() { acia_.raiseIfReady(); }

u8 MidiAcia::status() const { return acia_.status(); }

// Only address bit 1 selects the register: $FFFC04 reaches status or control, $FFFC06 reaches
// data.
u8 MidiAcia::read8(u32 a) { return a & 2 ? acia_.readData() : acia_.status(); }

void MidiAcia::write8(u32 a, u8 v) {
    if (!(a & 2)) {
        acia_.writeControl(v);
        return;
    }
    acia_.writeData();
    static const bool trace = switches().text(Sw::MidiTrace) != nullptr;
    if (trace) std::fprintf(stderr, "[midi] %lld %02X\n", (long long)now(), v);
    // The host hook takes precedence, so loopBack counts only while no hook is set.
    if (onMidiOut) onMidiOut(v, now());
    else if (loopBack) pushRx(v);
}

void MidiAcia::pushRx(u8 b) { acia_.pushRx(b); }

void MidiAcia::onTxEmpty() { acia_.onTxEmpty(); }

// Polling starts one byte time from now, and an empty function passes -1 instead of a due time.
// Without a scheduler the source is only stored, and armRxPace must start it later.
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
    // The source is tested again because calling it may have cleared it. Polling continues even
    // when no byte came.
    if (rxSource_ && scheduler) scheduler->schedule(Scheduler::MidiRxPace, scheduler->now_ + kPace);
}

void MidiAcia::serialize(StateArchive& ar) {
    acia_.serialize(ar);
    // onRxPace re-arms itself, so a restored state without that event would never poll again.
    if (ar.loading && rxSource_ && scheduler && !scheduler->isArmed(Scheduler::MidiRxPace)) armRxPace();
}
