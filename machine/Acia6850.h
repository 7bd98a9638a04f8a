#pragma once
// The MC6850 ACIA of the keyboard and MIDI ports: control/status and data registers, the busy
// time of the transmit register, the receive side and the interrupt output. The owner routes the
// bus accesses here, hands the transmitted byte to its device and feeds the received ones in.
#include <cstddef>
#include <deque>
#include <functional>

#include "base/Scheduler.h"
#include "base/Types.h"

struct StateArchive;

class Acia6850 {
public:
    // How received bytes reach the data register.
    enum class Receive : u8 {
        // The sender's bytes queue on the line and reach the register one per `rxPace` cycles; a
        // byte arriving while the register is still full is lost and shows as an overrun.
        Paced,
        // Up to `rxCapacity` bytes wait; a data read takes the oldest. Nothing overruns.
        Buffered,
    };

    // What differs between the keyboard's and the MIDI port's ACIA.
    struct Port {
        Receive receive;
        Scheduler::Source txSource;   // the transmit register empties again
        i64 txBusy;                   // bus cycles the transmit register stays full after a data write
        Scheduler::Source rxSource;   // the next byte reaches the data register (Paced)
        i64 rxPace;                   // bus cycles per received byte (Paced)
        std::size_t rxCapacity;       // bytes that may wait, with the data register's when Paced
        u8 rxIdle;                    // what the data register reads before the first byte
    };

    // Control register (write, $FFFC00 keyboard, $FFFC04 MIDI). Both ports run at a fixed clock
    // and divide, so the divide select only matters for its master reset value.
    static constexpr u8 kDivideSelect = 0x03;    // 00 /1, 01 /16, 10 /64, 11 master reset
    static constexpr u8 kMasterReset = 0x03;
    static constexpr u8 kTxControl = 0x60;       // 00 RTS low, 01 RTS low + transmit interrupt,
    static constexpr u8 kTxIrqOn = 0x20;         // 10 RTS high, 11 RTS low + break
    static constexpr u8 kRxIrqEnable = 0x80;
    // Status register (read, same address).
    static constexpr u8 kIrq = 0x80, kOverrun = 0x20, kTxEmpty = 0x02, kRxFull = 0x01;

    // `scheduler` is the owner's pointer, set by the Machine after construction (null when the
    // owner runs free-standing: no busy time, and a Paced byte reaches the register at once).
    Acia6850(const Port& port, Scheduler* const& scheduler);
    Acia6850(const Acia6850&) = delete;
    Acia6850& operator=(const Acia6850&) = delete;

    std::function<void(bool)> onIrq;   // the interrupt output, handed over after every change
    const bool* rxHeld = nullptr;      // while set, the sender holds its queued bytes (Paced)

    u8 status() const;
    u8 readStatus();
    u8 readData();
    void writeControl(u8 v);
    void writeData();   // the transmit register's side; the owner sends the byte itself
    void onTxEmpty();

    bool room(std::size_t n) const;
    void pushRx(u8 b);
    void armRx();
    void onRxDeliver();
    void dropQueued() { rxQueue_.clear(); }
    std::size_t queued() const { return rxQueue_.size(); }

    bool irqActive() const;
    void raiseIfReady();
    // Hardware reset: registers to their power-on values, both timings stopped. The interrupt
    // output is left for the next event to update.
    void reset();
    void serialize(StateArchive& ar);

private:
    i64 now() const { return scheduler_ ? scheduler_->now_ : 0; }

    const Port port_;
    Scheduler* const& scheduler_;

    std::deque<u8> rxQueue_;
    u8 rxData_;                     // receive data register
    bool rxFull_ = false;           // status bit 0
    bool rxArmed_ = false;          // a byte is on its way to the register (Paced)
    bool overrunPending_ = false;   // a byte was lost; shows after the next data read
    bool ovrn_ = false;             // status bit 5
    bool statusRead_ = false;       // status read since the last data read
    u8 control_ = 0;                // control register
    bool txIrqEnable_ = false;      // control bits 6-5 = 01
    bool txEmpty_ = true;           // status bit 1
};
