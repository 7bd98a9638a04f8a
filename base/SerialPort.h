#pragma once
// What a device on the ST's RS-232 port sees of it: the bytes it hands to the MFP's receiver,
// the line speed the ST programmed, the carrier line and the emulated time. The Machine
// implements it over its Mfp (machine/ChipPorts.h).
#include <cstddef>

#include "base/Types.h"

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Emulated time in bus cycles.
    virtual i64 now() const = 0;
    // A byte for the ST's receiver; it arrives at the line's pace.
    virtual void receive(u8 byte) = 0;
    // Bytes handed to the receiver that the ST has not taken yet.
    virtual size_t receiveBacklog() const = 0;
    // The line speed the ST programmed, 0 while it has programmed none.
    virtual int baud() const = 0;
    // The carrier detect line (GPIP bit 1, low while asserted).
    virtual void setCarrier(bool asserted) = 0;
};
