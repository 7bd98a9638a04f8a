// Host TCP client sockets: a threaded name lookup, a non-blocking connect tried address by
// address against a host-time deadline, and non-blocking send and receive.
#include "net/Socket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varkonet {

namespace {
// The steady clock never steps back, so adjusting the host's wall clock cannot stretch or cut a
// connect deadline.
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Asks with a zero timeout, so it returns at once. An error or hang-up also counts as ready, which
// lets the caller's next call collect the actual outcome.
bool pollFor(Socket s, short events) {
    pollfd p{s, events, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}
}  // namespace

// Shared by the dial, the slot and the lookup thread; whichever lets go last frees the address list.
struct LookupSlot::Lookup {
    std::mutex m;
    bool done = false;
    bool failed = false;   // no thread could be started
    addrinfo* result = nullptr;
    ~Lookup() {
        if (result) freeaddrinfo(result);
    }
};

LookupSlot::LookupSlot() : resolve(&::getaddrinfo) {}

// The slot keeps its last lookup after the answer, so an existing lookup alone does not mean busy;
// the done flag decides, read under the lock the thread sets it with.
bool LookupSlot::busy() const {
    if (!last_) return false;
    std::lock_guard<std::mutex> lock(last_->m);
    return !last_->done;
}

std::shared_ptr<LookupSlot::Lookup> LookupSlot::start(const std::string& host, int port) {
    if (busy()) return nullptr;
    auto lookup = std::make_shared<Lookup>();
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    try {
        // The thread owns copies of the strings and a share of the lookup, touching neither slot
        // nor dial, so both may be destroyed while the resolver is still blocked.
        std::thread([l = lookup, fn = resolve, host, service = std::string(portText)] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            const int rc = fn(host.c_str(), service.c_str(), &hints, &res);
            // Locked after the resolver has returned; holding the lock during the call would make
            // busy and poll wait for it.
            std::lock_guard<std::mutex> lock(l->m);
            l->result = rc == 0 ? res : nullptr;
            l->done = true;
        }).detach();
    } catch (const std::system_error&) {
        // Marked done with no result, so the slot is free again and the dial's poll reports a
        // failed resolve.
        lookup->done = lookup->failed = true;
    }
    last_ = lookup;
    return lookup;
}

TcpDial::TcpDial(const std::string& host, int port, int timeoutMs, LookupSlot& slot)
    : host_(host), port_(port), timeoutMs_(timeoutMs), slot_(slot) {
    lookup_ = slot_.start(host_, port_);
}

TcpDial::~TcpDial() {
    sockClose(sock_);
    if (addrs_) freeaddrinfo(static_cast<addrinfo*>(addrs_));
}

// Starts the connect to the next address, or fails when none is left.
void TcpDial::nextAddress_() {
    sockClose(sock_);
    sock_ = kNoSocket;
    while (next_) {
        const addrinfo* ai = static_cast<const addrinfo*>(next_);
        next_ = ai->ai_next;
        // A family the host cannot open a socket for is skipped, and the next address gets its
        // turn.
        const Socket s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) continue;
        if (::connect(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            sock_ = s;
            state_ = State::Connected;
            return;
        }
        if (errno == EINPROGRESS) {
            sock_ = s;
            // Each address gets a fresh deadline: three silent addresses at 5000 ms can take about
            // 15 seconds before the dial fails.
            deadlineNs_ = steadyNs() + int64_t(timeoutMs_) * 1'000'000;
            state_ = State::Connecting;
            return;
        }
        ::close(s);
    }
    error_ = "cannot connect to " + host_;
    state_ = State::Failed;
}

TcpDial::State TcpDial::poll() {
    if (state_ == State::Resolving && !lookup_) {
        // An earlier dial's lookup still holds the slot: this one starts once it has answered.
        lookup_ = slot_.start(host_, port_);
        if (!lookup_) return state_;
    }
    if (state_ == State::Resolving) {
        std::lock_guard<std::mutex> lock(lookup_->m);
        if (!lookup_->done) return state_;
        addrs_ = next_ = lookup_->result;
        // Ownership of the list moves to the dial, whose destructor frees it. Left in place, it
        // would be freed a second time by the lookup.
        lookup_->result = nullptr;
        if (!addrs_) {
            error_ = "cannot resolve " + host_;
            state_ = State::Failed;
            return state_;
        }
    }
    // Tested again in a separate block so that the lookup's lock is released before connecting
    // starts.
    if (state_ == State::Resolving) {
        nextAddress_();
        if (state_ != State::Connecting) return state_;
    }
    if (state_ != State::Connecting) return state_;
    if (pollFor(sock_, POLLOUT)) {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable just means that the connect has ended; the pending socket error tells success
        // from refusal, and a refusal moves on to the next address.
        if (getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            state_ = State::Connected;
            return state_;
        }
        nextAddress_();
    } else if (steadyNs() >= deadlineNs_) {
        nextAddress_();
    }
    return state_;
}

// The caller now owns the socket and must close it. The state stays Connected, but a second call
// returns kNoSocket.
Socket TcpDial::take() {
    if (state_ != State::Connected) return kNoSocket;
    const Socket s = sock_;
    sock_ = kNoSocket;
    return s;
}

int sockSend(Socket s, const uint8_t* data, int len) {
    if (len <= 0) return 0;
    int sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(s, data + sent, size_t(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer ends the loop with a partial count: if 600 of 1000 bytes fit, 600 is
        // returned and the caller must offer the rest again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return sent;
}

// The buffer size must be above 0, because a zero-length read also returns 0 and would look like
// the peer closing.
int sockRecv(Socket s, uint8_t* buf, int max) {
    for (;;) {
        const ssize_t n = ::recv(s, buf, size_t(max), MSG_DONTWAIT);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    }
}

bool sockHasData(Socket s) { return s != kNoSocket && pollFor(s, POLLIN); }

void sockClose(Socket s) {
    if (s != kNoSocket) ::close(s);
}

}  // namespace varkonet
