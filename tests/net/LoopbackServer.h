#pragma once
// A TCP server on 127.0.0.1 that the test itself starts and pumps: it accepts one client and
// echoes what it reads, or holds back its accept queue so that a dial to it stays pending.
#include <cerrno>
#include <string>

#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class LoopbackServer {
public:
    // backlog 0 with one client parked in the queue makes the next connect wait for an accept.
    explicit LoopbackServer(int backlog = 4) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, backlog) == 0;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // On ::1; `ok()` is false where the host has no IPv6 loopback.
    struct V6 {};
    explicit LoopbackServer(V6) {
        listen_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listen_, 4) == 0;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin6_port);
    }
    bool ok() const { return ok_; }
    ~LoopbackServer() {
        closeClient();
        ::close(listen_);
        if (parked_ >= 0) ::close(parked_);
    }

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Fills the accept queue with a client of the test's own that nobody accepts.
    void park() {
        parked_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(u_short(port_));
        ::connect(parked_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // Accepts a waiting client, then echoes what it sent (and keeps a copy in `received`).
    void pump() {
        if (client_ < 0 && ready(listen_)) client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ < 0) return;
        char buf[4096];
        while (ready(client_)) {
            const ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            received.append(buf, size_t(n));
            if (echo) ::send(client_, buf, size_t(n), MSG_NOSIGNAL);
        }
    }
    bool hasClient() const { return client_ >= 0; }
    void send(const std::string& s) { ::send(client_, s.data(), s.size(), MSG_NOSIGNAL); }
    void closeClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

    std::string received;
    bool echo = true;

private:
    static bool ready(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    int listen_ = -1, client_ = -1, parked_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

// A loopback port with nothing listening on it: a dial there is refused.
inline int closedLoopbackPort() {
    LoopbackServer s;
    return s.port();
}
