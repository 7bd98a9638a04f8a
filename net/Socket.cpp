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
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool pollFor(Socket s, short events) {
    pollfd p{s, events, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}
}  // namespace

// Shared by the dial and its lookup thread; whichever lets go last frees the address list.
struct TcpDial::Lookup {
    std::mutex m;
    bool done = false;
    int rc = 0;
    addrinfo* result = nullptr;
    ~Lookup() {
        if (result) freeaddrinfo(result);
    }
};

TcpDial::TcpDial(const std::string& host, int port, int timeoutMs) : host_(host), timeoutMs_(timeoutMs) {
    lookup_ = std::make_shared<Lookup>();
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    try {
        std::thread([l = lookup_, host, service = std::string(portText)] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
            std::lock_guard<std::mutex> lock(l->m);
            l->rc = rc;
            l->result = rc == 0 ? res : nullptr;
            l->done = true;
        }).detach();
    } catch (const std::system_error&) {
        lookup_.reset();
        error_ = "cannot resolve " + host_;
        state_ = State::Failed;
    }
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
        const Socket s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) continue;
        if (::connect(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            sock_ = s;
            state_ = State::Connected;
            return;
        }
        if (errno == EINPROGRESS) {
            sock_ = s;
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
    if (state_ == State::Resolving) {
        std::lock_guard<std::mutex> lock(lookup_->m);
        if (!lookup_->done) return state_;
        addrs_ = next_ = lookup_->result;
        lookup_->result = nullptr;
        if (!addrs_) {
            error_ = "cannot resolve " + host_;
            state_ = State::Failed;
            return state_;
        }
    }
    if (state_ == State::Resolving) {
        nextAddress_();
        if (state_ != State::Connecting) return state_;
    }
    if (state_ != State::Connecting) return state_;
    if (pollFor(sock_, POLLOUT)) {
        int err = 0;
        socklen_t len = sizeof err;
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
        const ssize_t n = ::send(s, data + sent, size_t(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return sent;
}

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
