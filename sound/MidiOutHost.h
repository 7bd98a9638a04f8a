#pragma once
// The ST's MIDI OUT on host MIDI devices: every byte the ACIA sends is given a due time on the
// host's steady clock from its bus cycle, and a worker thread releases it then, parses the
// stream and sends each whole message to the open outputs whose channel mask lets it through.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/MidiHost.h"

class MidiOutHost {
public:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        int64_t due;     // steady-clock nanoseconds
        uint8_t value;
    };
    // An output as the settings want it.
    struct Dest {
        std::string name;
        uint16_t mask = 0xFFFF;   // bit n lets channel n+1 through
        std::string uid;
    };
    struct OpenDest {
        std::string name;
        uint16_t mask = 0xFFFF;
        varko::midi::Handle handle = 0;
        std::string uid;
    };
    // A System Exclusive message the service has not finished with.
    struct LongMsg {
        varko::midi::Handle handle = 0;
        uint64_t ticket = 0;
    };
    static constexpr size_t kMaxInFlight = 32;
    static constexpr int kMaxLeadMs = 200;

    explicit MidiOutHost(std::shared_ptr<varko::midi::Backend> backend);
    ~MidiOutHost();
    MidiOutHost(const MidiOutHost&) = delete;
    MidiOutHost& operator=(const MidiOutHost&) = delete;

    int32_t leadMs = 30;
    std::atomic<uint64_t> lateCount{0};   // bytes already due when queued
    std::atomic<uint64_t> sysExDropped{0};   // System Exclusive messages over the in-flight limit

    void setLeadMs(int ms);
    void anchor(int64_t cycle, Clock::time_point t);
    void byteAt(uint8_t b, int64_t cycle);
    void byte(uint8_t b);
    void emit(const uint8_t* msg, int len);
    void sendTo(const OpenDest& d, const uint8_t* msg, int len);
    // The due time of a byte written at cycle, against an anchor (cycle, time) and a lead.
    static int64_t dueTime(int64_t anchorNs, int64_t anchorCycle, int64_t cycle, int leadMs);

    std::vector<varko::midi::Endpoint> destinations();
    size_t setDestinations(const std::vector<Dest>& wanted);
    std::vector<Dest> openDestinations() const;
    void closeDestinations();
    void panic();
    // An output or the program's own port is open: the shell anchors and sends bytes only then.
    // Main thread.
    bool active() const { return !dests_.empty() || port_.handle != 0; }

    bool available() const { return true; }
    const char* backendName() const { return backend_->name(); }
    bool destinationsAvailable() const { return true; }
    bool synthAvailable() const { return false; }
    bool openSynth() { return false; }
    void closeSynth() {}
    // The port other programs of the host connect to, named kPortName, where the service has one.
    static constexpr const char* kPortName = "Varko MIDI OUT";
    bool portAvailable() const { return backend_->portOffered(); }
    const char* portKindName() const { return backend_->portKind(); }
    bool openVirtualPort();
    void closeVirtualPort();
    bool portOpen() const { return port_.handle != 0; }
    // The service whose absence kept the last openVirtualPort from making the port ("no ALSA
    // sequencer (/dev/snd/seq)"); empty when it was there, or the port was made.
    const std::string& portServiceMissing() const { return portServiceMissing_; }
    // What the texts of that absence add: only the port is lost.
    static constexpr const char* kRunsOnWithout = "; everything else runs on without it";

private:
    void workerLoop();
    void parse(uint8_t b);
    void sendResetControllers(bool toPort);
    void sendSysEx_(varko::midi::Handle h, const uint8_t* msg, int len);
    void reapSysEx_(bool all);

    std::shared_ptr<varko::midi::Backend> backend_;
    std::vector<OpenDest> dests_;
    OpenDest port_;   // the program's own port; handle 0 while closed
    std::string portServiceMissing_;
    std::vector<LongMsg> inFlight_;
    varko::midi::StreamParser parser_;   // worker thread only
    std::atomic<bool> resetParser_{false};
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    int64_t anchorCycle_ = 0;
    int64_t anchorTime_ = 0;   // steady-clock nanoseconds
    bool anchored_ = false;
    mutable std::mutex destMutex_;
    std::thread worker_;
};
