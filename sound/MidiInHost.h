#pragma once
// Host MIDI inputs merged into the ST's MIDI IN, as a merge box would: a reader thread parses
// each input's bytes, optionally moves its channel messages onto one channel, and appends whole
// messages to one 1,024-byte queue with running status across the merged stream. The MIDI ACIA
// takes the bytes one at a time at its receive pace.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/MidiHost.h"

class MidiInHost {
public:
    static constexpr size_t kFifoSize = 1024;

    // An input as the settings want it.
    struct Want {
        std::string name;
        int32_t channel = 0;   // 0 passes channel messages unchanged; 1-16 moves them onto that channel
        std::string uid;
    };
    struct Device {
        std::string name;
        std::string uid;
        int32_t channel = 0;
        varko::midi::StreamParser parser;
        MidiInHost* owner = nullptr;
        varko::midi::Handle handle = 0;
    };

    explicit MidiInHost(std::shared_ptr<varko::midi::Backend> backend);
    ~MidiInHost();
    MidiInHost(const MidiInHost&) = delete;
    MidiInHost& operator=(const MidiInHost&) = delete;

    std::vector<std::unique_ptr<Device>> devices;   // open inputs, in opening order
    std::atomic<uint64_t> delivered{0};             // bytes taken by the ACIA
    std::atomic<uint64_t> dropped{0};               // bytes of messages that did not fit

    size_t setDevices(const std::vector<Want>& wanted);
    bool tryPop(uint8_t& out);
    void close();
    void closeBackend();
    std::vector<varko::midi::Endpoint> sources();
    std::vector<std::string> openNames() const;
    std::vector<varko::midi::Endpoint> openEndpoints() const;
    bool available() const { return true; }
    void emitMessage(Device& d, const uint8_t* msg, int len);
    void feed(Device& d, const uint8_t* bytes, size_t n);
    // Placeholder inputs without a port, named "test:" and their position.
    Device& deviceForTest(int index, int channel);
    void pushForTest(int index, const uint8_t* bytes, size_t n, int channel);

private:
    void readerLoop();
    void take(const varko::midi::InEvent& e);

    std::shared_ptr<varko::midi::Backend> backend_;
    std::mutex fifoMutex_;
    std::deque<uint8_t> fifo_;
    std::atomic<size_t> fifoSize_{0};
    uint8_t lastStatus_ = 0;   // running status of the merged stream
    std::mutex devMutex_;
    std::thread reader_;
    std::atomic<bool> closing_{false};
};
