#pragma once
// The MIDI port's 6850 ACIA at $FFFC04-$FFFC07: paced transmit to a host hook, polled receive.
#include <functional>

#include "machine/Acia6850.h"
#include "base/Types.h"

class Mfp;
struct StateArchive;

class MidiAcia {
public:
    static constexpr i64 kPace = 2560;   // bus cycles per byte either way (31,250 baud is 2,567)
    static constexpr std::size_t kRxDepth = 2;

    // Received bytes wait in the receive and shift registers; a third one is lost.
    static constexpr Acia6850::Port kAciaPort{
        Acia6850::Receive::Buffered, Scheduler::MidiTx, kPace, Scheduler::MidiRxPace, kPace, kRxDepth, 0x01};

    MidiAcia();
    MidiAcia(const MidiAcia&) = delete;
    MidiAcia& operator=(const MidiAcia&) = delete;

    Mfp* mfp = nullptr;
    Scheduler* scheduler = nullptr;
    bool loopBack = false;
    std::function<void(u8, i64)> onMidiOut;

    u8 read8(u32 a);
    void write8(u32 a, u8 v);
    void setRxSource(std::function<bool(u8&)> fn);
    void armRxPace();
    void pushRx(u8 b);
    void receiveExternal(u8 b) { pushRx(b); }
    void onTxEmpty();
    void onRxPace();
    bool irqActive() const;
    void raiseIfReady();
    void serialize(StateArchive& ar);

    u8 status() const;

private:
    i64 now() const;

    Acia6850 acia_{kAciaPort, scheduler};
    std::function<bool(u8&)> rxSource_;
};
