#pragma once
// What the MIDI OUT and MIDI IN hosts share: a host device's identity, the rule that pairs the
// configured devices with the present ones, the MIDI byte-stream parser, and the host MIDI
// service behind a small interface (the ALSA sequencer, or a fake in the tests).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varko::midi {

// A host MIDI device as the user sees it and the settings store it.
struct Endpoint {
    std::string name;   // the name the service reports; never empty for a listed device
    std::string uid;    // a stable unique id, empty when the service gives none
    bool operator==(const Endpoint&) const = default;
};

// A device named by the settings; the unique id may be empty (older settings files).
struct Wanted {
    std::string name;
    std::string uid;
};

// One device as the service lists it, with the number under which it is opened.
struct Device {
    std::string name;
    std::string uid;
    uint32_t index = 0;
};

// Results of opening a device.
enum Result : unsigned { kOk = 0, kError = 1, kBadDevice = 2, kBusy = 4, kInvalidHandle = 5, kNoDriver = 6,
                         kNoMemory = 7 };

// An open port of the service; 0 is none.
using Handle = uint64_t;

// One message received by an input: a short message (up to three bytes, status first) or a
// block of raw bytes (System Exclusive).
struct InEvent {
    Handle handle = 0;
    bool longData = false;
    std::vector<uint8_t> bytes;
};

// The host MIDI service. Listing, opening and closing run on the main thread, sending on the
// MIDI OUT worker, waiting for input on the MIDI IN reader: an implementation guards itself.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    // Why no device can be opened at all (no sequencer on this host); null while the service is there.
    virtual const char* unavailable() = 0;
    virtual std::vector<Device> outputs() = 0;
    virtual std::vector<Device> inputs() = 0;

    virtual unsigned openOutput(uint32_t index, Handle& out) = 0;
    // Silences every note the device still holds.
    virtual void resetOutput(Handle h) = 0;
    virtual void closeOutput(Handle h) = 0;
    // First byte in bits 0-7, second in 8-15, third in 16-23.
    virtual void sendShort(Handle h, uint32_t packed) = 0;
    // Hands a System Exclusive message over; false when it was refused and is dropped. The
    // ticket names it until the service is done with it.
    virtual bool sendLong(Handle h, const std::vector<uint8_t>& bytes, uint64_t& ticket) = 0;
    virtual bool longDone(uint64_t ticket) = 0;
    virtual void releaseLong(Handle h, uint64_t ticket) = 0;

    // A port of the program's own that other programs connect to, and what the service calls
    // such a port; where the service has none, it is not offered. Messages reach the programs
    // connected to it through sendShort and sendLong with its handle.
    virtual bool portOffered() const { return false; }
    virtual const char* portKind() const { return "\u2014"; }
    virtual unsigned openPort(const char* name, Handle& out) {
        (void)name, (void)out;
        return kNoDriver;
    }
    virtual void closePort(Handle h) { (void)h; }

    virtual unsigned openInput(uint32_t index, Handle& out) = 0;
    virtual void closeInput(Handle h) = 0;
    // Blocks until input arrives (appended to events) or wakeInput is called.
    virtual void waitInput(std::vector<InEvent>& events) = 0;
    virtual void wakeInput() = 0;
};

// The ALSA sequencer as one client of its own; it opens the sequencer on first use.
std::unique_ptr<Backend> makeAlsaBackend();

// For each wanted device the position in present of the one chosen for it, or -1: unique ids
// first, then names, each present device used once.
std::vector<int> matchWanted(const std::vector<Wanted>& wanted, const std::vector<Endpoint>& present);

// Opens the wanted devices for the host tagged tag ("midi-out", "midi-in"): pairs them with
// present (the first listing), finds each again in listed (taken just before opening), opens it
// with open, and reports a refusal and a device found by name whose unique id changed. Each
// device opened is handed to opened(wanted entry, endpoint, device number, handle).
void openMatched(const char* tag, const std::vector<Wanted>& wanted, const std::vector<Endpoint>& present,
                 const std::vector<Device>& listed, const std::function<unsigned(uint32_t, Handle&)>& open,
                 const std::function<void(size_t, const Endpoint&, uint32_t, Handle)>& opened);

// Without a MIDI service every wanted device is reported as not opened; true then.
bool reportUnavailable(const char* tag, Backend& backend, const std::vector<Wanted>& wanted);

// The position in devices of the device that is endpoint (hint first), or -1.
int findDevice(const std::vector<Device>& devices, const Endpoint& endpoint, int hint);

const char* errorText(unsigned code);

std::vector<Endpoint> endpointsOf(const std::vector<Device>& devices);

// The bytes a short message of this status takes: 3, 2 or 1.
int shortLength(uint8_t status);

// Splits a MIDI byte stream into complete messages.
class StreamParser {
public:
    static constexpr size_t kMaxSysEx = 4096;   // $F0 and $F7 included

    uint8_t status = 0;   // running status, 0 when none
    int32_t need = 0;
    int32_t have = 0;
    uint8_t data[2] = {0, 0};
    bool inSysEx = false;
    std::vector<uint8_t> sysex;
    size_t sysexLimit = kMaxSysEx;   // the most a System Exclusive message keeps, $F7 included

    template <class Sink>
    void parse(uint8_t b, Sink&& sink);
    void reset();
};

template <class Sink>
void StreamParser::parse(uint8_t b, Sink&& sink) {
    if (b >= 0xF8) {   // realtime: at once, even inside a System Exclusive message
        sink(&b, 1);
        return;
    }
    if (inSysEx) {
        if (b == 0xF7) {
            sysex.push_back(0xF7);
            sink(sysex.data(), int(sysex.size()));
            sysex.clear();
            inSysEx = false;
            return;
        }
        if (b < 0x80) {
            if (sysex.size() <= sysexLimit - 2) sysex.push_back(b);
            return;
        }
        sysex.clear();   // abandoned by a status byte
        inSysEx = false;
    }
    if (b < 0x80) {
        if (status == 0) return;
        data[have++] = b;
        if (have < need) return;
        const uint8_t msg[3] = {status, data[0], data[1]};
        sink(msg, need + 1);
        have = 0;
        if (status > 0xEF) status = 0;   // running status is for channel messages only
        return;
    }
    have = 0;
    if (b == 0xF0) {
        inSysEx = true;
        sysex.assign(1, 0xF0);
        status = 0;
    } else if (b >= 0xF4) {   // $F4-$F7: single bytes
        need = 0;
        status = 0;
        sink(&b, 1);
    } else {
        status = b;
        need = shortLength(b) - 1;
    }
}

}  // namespace varko::midi
