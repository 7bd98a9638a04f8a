#pragma once
// Host TCP client sockets for the modem, over POSIX sockets. Nothing here waits: the name lookup
// runs on a helper thread, one per modem at a time, the connect and every send and receive are non-blocking,
// so the emulation thread is never held by a slow or silent host.
#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace varkonet {

using Socket = int;
constexpr Socket kNoSocket = -1;

// Where the dials of one modem run their name lookups: one at a time. A lookup the resolver
// never answers keeps only its own thread, however many dials are aborted and made again; the
// thread ends when the resolver answers, waited for by no one, and its result is dropped.
class LookupSlot {
public:
    // The lookup itself (getaddrinfo's form); a test may put a resolver of its own here.
    using Resolve = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
    Resolve resolve;

    LookupSlot();
    // The lookup in flight has not answered yet.
    bool busy() const;

private:
    friend class TcpDial;
    struct Lookup;
    // Starts a lookup when none is in flight; null while one is.
    std::shared_ptr<Lookup> start(const std::string& host, int port);

    std::shared_ptr<Lookup> last_;
};

// One TCP connection attempt to a host name or numeric address, moved forward by `poll`.
class TcpDial {
public:
    enum class State { Resolving, Connecting, Connected, Failed };

    // Starts the lookup as soon as `slot` has none in flight; each address then has `timeoutMs`
    // of host time to answer. The slot must outlive the dial.
    TcpDial(const std::string& host, int port, int timeoutMs, LookupSlot& slot);
    ~TcpDial();
    TcpDial(const TcpDial&) = delete;
    TcpDial& operator=(const TcpDial&) = delete;

    // Never waits. Connected hands the socket over through `take`; Failed leaves `error` set.
    State poll();
    Socket take();
    const std::string& error() const { return error_; }

private:
    void nextAddress_();

    std::string host_;
    int port_;
    int timeoutMs_;
    LookupSlot& slot_;
    State state_ = State::Resolving;
    std::shared_ptr<LookupSlot::Lookup> lookup_;   // null while the slot is still busy with another
    void* addrs_ = nullptr;   // the resolved address list (addrinfo*)
    void* next_ = nullptr;    // the address to try after the current one
    Socket sock_ = kNoSocket;
    int64_t deadlineNs_ = 0;
    std::string error_;
};

// Sends what the socket takes now: the count of bytes taken (0 when it would wait), -1 when the
// connection is gone. A `len` of 0 or less answers 0.
int sockSend(Socket s, const uint8_t* data, int len);
// Reads what is waiting: the byte count, 0 when the peer closed, -1 on an error, -2 when
// nothing is waiting yet.
int sockRecv(Socket s, uint8_t* buf, int max);
// Data or a pending close is waiting.
bool sockHasData(Socket s);
void sockClose(Socket s);

}  // namespace varkonet
