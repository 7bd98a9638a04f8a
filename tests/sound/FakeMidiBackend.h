#pragma once
// A host MIDI service in memory: the test lists the devices, makes openings fail, finishes
// System Exclusive messages by hand, and plays input into the reader thread. Every message an
// output receives is recorded with the steady-clock time it arrived.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sound/MidiHost.h"

class FakeMidiBackend final : public varko::midi::Backend {
public:
    using Clock = std::chrono::steady_clock;
    struct Sent {
        varko::midi::Handle handle;
        std::vector<uint8_t> bytes;
        Clock::time_point at;
    };

    // Set by the test before the host uses them.
    std::vector<varko::midi::Device> outs, ins;
    std::map<uint32_t, unsigned> refuse;   // device number -> result of opening it
    const char* missing = nullptr;         // what unavailable() answers
    bool holdLong = false;                 // System Exclusive messages stay in flight until finished

    bool offerPort = false;                // the service has a port of the program's own
    unsigned portResult = varko::midi::kOk;  // what creating that port answers
    static constexpr varko::midi::Handle kPortHandle = 1000;

    static varko::midi::Handle handleOf(uint32_t index) { return varko::midi::Handle(index) + 1; }

    bool portOffered() const override { return offerPort; }
    const char* portKind() const override { return "fake"; }
    unsigned openPort(const char* portName, varko::midi::Handle& out) override {
        out = portResult == varko::midi::kOk ? kPortHandle : 0;
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(std::string("port ") + portName);
        return portResult;
    }
    void closePort(varko::midi::Handle) override {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back("unport");
    }

    const char* name() const override { return "fake"; }
    const char* unavailable() override { return missing; }
    std::vector<varko::midi::Device> outputs() override { return outs; }
    std::vector<varko::midi::Device> inputs() override { return ins; }

    unsigned openOutput(uint32_t index, varko::midi::Handle& out) override { return open(index, out); }
    unsigned openInput(uint32_t index, varko::midi::Handle& out) override { return open(index, out); }
    void resetOutput(varko::midi::Handle h) override { note("reset", h); }
    void closeOutput(varko::midi::Handle h) override { note("close", h); }
    void closeInput(varko::midi::Handle h) override { note("close", h); }

    void sendShort(varko::midi::Handle h, uint32_t packed) override {
        const uint8_t b[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        record(h, std::vector<uint8_t>(b, b + varko::midi::shortLength(b[0])));
    }
    bool sendLong(varko::midi::Handle h, const std::vector<uint8_t>& bytes, uint64_t& ticket) override {
        record(h, bytes);
        std::lock_guard<std::mutex> lock(m_);
        ticket = ++lastTicket_;
        if (holdLong) held_.insert(ticket);
        return true;
    }
    bool longDone(uint64_t ticket) override {
        std::lock_guard<std::mutex> lock(m_);
        return !held_.count(ticket);
    }
    void releaseLong(varko::midi::Handle, uint64_t) override {}
    // The service finishes its oldest System Exclusive message.
    void finishOneLong() {
        std::lock_guard<std::mutex> lock(m_);
        if (!held_.empty()) held_.erase(held_.begin());
    }

    void waitInput(std::vector<varko::midi::InEvent>& events) override {
        std::unique_lock<std::mutex> lock(m_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return woken_ || !input_.empty(); });
        waiting_ = false;
        woken_ = false;
        events.insert(events.end(), input_.begin(), input_.end());
        input_.clear();
    }
    void wakeInput() override {
        std::lock_guard<std::mutex> lock(m_);
        woken_ = true;
        cv_.notify_all();
    }
    // An input device plays a short message or a block of System Exclusive bytes.
    void play(uint32_t index, std::vector<uint8_t> bytes, bool longData = false) {
        std::lock_guard<std::mutex> lock(m_);
        input_.push_back({handleOf(index), longData, std::move(bytes)});
        cv_.notify_all();
    }
    // Waits until the reader has taken everything played and waits for more.
    bool waitReaderIdle() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ && input_.empty(); });
    }

    // Waits until at least n messages were sent; a copy of them all.
    std::vector<Sent> waitSent(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, limit, [&] { return sent_.size() >= n; });
        return sent_;
    }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> lock(m_);
        return sent_;
    }
    std::vector<std::vector<uint8_t>> bytesTo(varko::midi::Handle h) {
        std::vector<std::vector<uint8_t>> out;
        for (const Sent& s : sent())
            if (s.handle == h) out.push_back(s.bytes);
        return out;
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }

private:
    unsigned open(uint32_t index, varko::midi::Handle& out) {
        if (auto it = refuse.find(index); it != refuse.end()) return it->second;
        out = handleOf(index);
        note("open", out);
        return varko::midi::kOk;
    }
    void note(const char* what, varko::midi::Handle h) {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(std::string(what) + " " + std::to_string(h - 1));
    }
    void record(varko::midi::Handle h, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> lock(m_);
        sent_.push_back({h, std::move(bytes), Clock::now()});
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Sent> sent_;
    std::vector<std::string> calls_;
    std::vector<varko::midi::InEvent> input_;
    std::set<uint64_t> held_;
    uint64_t lastTicket_ = 0;
    bool waiting_ = false;
    bool woken_ = false;
};
