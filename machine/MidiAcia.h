#pragma once
// The MIDI port's 6850 ACIA at $FFFC04-$FFFC07: paced transmit to a host hook, polled receive.
#include <deque>
#include <functional>

#include "machine/Types.h"

class Mfp;
class Scheduler;
struct StateArchive;

class MidiAcia {
public:
    static constexpr i64 kPace = 2560;   // bus cycles per byte either way (31,250 baud is 2,567)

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

    std::deque<u8> rxQueue_;
    u8 rxData_ = 0x01;
    bool rxFull_ = false;
    u8 control_ = 0;
    bool txIrqEnable_ = false;
    bool txEmpty_ = true;
    std::function<bool(u8&)> rxSource_;
};
