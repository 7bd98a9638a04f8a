#pragma once
// The host side of the network adapters: one whole Ethernet frame per call, destination MAC
// address first, no frame check sequence.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class NetBackend {
public:
    virtual ~NetBackend() = default;
    virtual const char* name() const = 0;
    virtual void send(const uint8_t* frame, int len) = 0;
    // Replaces `out` with the oldest waiting frame and answers true; false leaves `out` alone.
    virtual bool recv(std::vector<uint8_t>& out) = 0;
    virtual void poll() {}
};

// Drops everything, never receives.
class NetBackendNull : public NetBackend {
public:
    const char* name() const override { return "null"; }
    void send(const uint8_t*, int) override {}
    bool recv(std::vector<uint8_t>&) override { return false; }
};

// Gives back what was sent, in order.
class NetBackendLoop : public NetBackend {
public:
    const char* name() const override { return "loop"; }
    void send(const uint8_t* frame, int len) override;
    bool recv(std::vector<uint8_t>& out) override;

private:
    std::deque<std::vector<uint8_t>> frames_;
};

// The adapter for a user-mode NAT library. This build has none, so it never opens.
class SlirpBackend : public NetBackend {
public:
    static constexpr size_t kMaxQueued = 256;

    SlirpBackend() = default;
    ~SlirpBackend() override;
    static bool available() { return false; }
    bool open(bool restricted);
    void close();
    bool active() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    const char* name() const override { return "slirp (user-mode NAT)"; }
    void send(const uint8_t*, int) override {}
    bool recv(std::vector<uint8_t>& out) override;
    void poll() override {}

    // The library's callbacks; the last argument is the backend.
    static long cbSendPacket(const void* buf, size_t len, void* opaque);
    static void cbGuestError(const char* msg, void* opaque);
    static int64_t cbClockNs(void* opaque);
    static void* cbTimerNewOpaque(int id, void* cbOpaque, void* opaque);
    static void cbTimerFree(void* timer, void* opaque);
    static void cbTimerMod(void* timer, long long expireNs, void* opaque);
    static void cbNotify(void* opaque);

    size_t queued() const { return frames_.size(); }

private:
    struct Timer {
        int id = 0;
        void* cbOpaque = nullptr;
        int64_t expireNs = 0;
        bool armed = false;
    };
    void fireDueTimers() {}

    void* handle_ = nullptr;
    std::string error_;
    std::deque<std::vector<uint8_t>> frames_;
    std::vector<std::unique_ptr<Timer>> timers_;
};
