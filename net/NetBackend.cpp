// The null, loop-back and user-mode NAT network backends.
#include "base/Switches.h"
#include "net/NetBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// Implements frame queues for the loop-back and NAT backends, oldest frame first. The NAT side
// also has the callbacks a library would use: they find the backend through the opaque pointer,
// queue frames for `recv` and keep timers in `timers_`. `kEpoch` is the zero of their clock.
const auto kEpoch = std::chrono::steady_clock::now();

void strace(const char* tag, const std::string& text) {
    static const bool on = switches().text(Sw::SlirpTrace) != nullptr;
    if (on) std::fprintf(stderr, "[slirp] %s %s\n", tag, text.c_str());
}

// Moves the frame out without copying its bytes. An empty queue leaves `out` untouched.
bool popFront(std::deque<std::vector<uint8_t>>& q, std::vector<uint8_t>& out) {
    if (q.empty()) return false;
    out = std::move(q.front());
    q.pop_front();
    return true;
}
}  // namespace

void NetBackendLoop::send(const uint8_t* frame, int len) {
    if (len <= 0) return;
    frames_.emplace_back(frame, frame + len);
}

bool NetBackendLoop::recv(std::vector<uint8_t>& out) { return popFront(frames_, out); }

SlirpBackend::~SlirpBackend() { close(); }

bool SlirpBackend::open(bool) {
    error_ = "ce build n'a pas libslirp (VARKO_WITH_SLIRP=OFF)";
    return false;
}

// Destroys the timers, so pointers handed out by `cbTimerNewOpaque` are invalid afterwards.
void SlirpBackend::close() {
    timers_.clear();
    frames_.clear();
}

bool SlirpBackend::recv(std::vector<uint8_t>& out) { return popFront(frames_, out); }

long SlirpBackend::cbSendPacket(const void* buf, size_t len, void* opaque) {
    auto* self = static_cast<SlirpBackend*>(opaque);
    // When the queue is full, the oldest frame gives way to the new one.
    if (self->frames_.size() >= kMaxQueued) self->frames_.pop_front();
    const auto* p = static_cast<const uint8_t*>(buf);
    self->frames_.emplace_back(p, p + len);
    strace("slirp->guest", std::to_string(len) + " octets");
    return long(len);
}

void SlirpBackend::cbGuestError(const char* msg, void*) { strace("guest error:", msg ? msg : "?"); }

int64_t SlirpBackend::cbClockNs(void*) {
    // A steady clock, so changes to the system time cannot move timer deadlines.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kEpoch).count();
}

void* SlirpBackend::cbTimerNewOpaque(int id, void* cbOpaque, void* opaque) {
    auto* self = static_cast<SlirpBackend*>(opaque);
    auto t = std::make_unique<Timer>();
    t->id = id;
    t->cbOpaque = cbOpaque;
    // The list owns the timer. Its address stays valid when the vector grows, because only the
    // owning pointers move.
    Timer* raw = t.get();
    self->timers_.push_back(std::move(t));
    return raw;
}

void SlirpBackend::cbTimerFree(void* timer, void* opaque) {
    if (!timer) return;
    auto& list = static_cast<SlirpBackend*>(opaque)->timers_;
    // A pointer not in the list is ignored.
    const auto it = std::find_if(list.begin(), list.end(), [timer](const auto& t) { return t.get() == timer; });
    if (it != list.end()) list.erase(it);
}

// The timer must be non-null and not yet freed.
void SlirpBackend::cbTimerMod(void* timer, long long expireNs, void*) {
    auto* t = static_cast<Timer*>(timer);
    t->expireNs = expireNs;
    t->armed = true;
}

void SlirpBackend::cbNotify(void*) {}
