// The Hayes modem on a bare MFP: the command line, the AT commands, the dial parser and data
// mode against a loopback server the test starts.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <netdb.h>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "machine/ChipPorts.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "net/HayesModem.h"

namespace {
struct Rig {
    Scheduler s;
    Mfp mfp;
    MfpSerialPort line{mfp};
    HayesModem modem{line};
    Rig() {
        mfp.scheduler = &s;
        mfp.reset();
    }
    void type(const std::string& text) {
        for (char c : text) modem.onTx(u8(c));
    }
    // What the modem said to the ST since the last call.
    std::string said() {
        std::string out(mfp.hostRx_.begin(), mfp.hostRx_.end());
        mfp.hostRx_.clear();
        return out;
    }
    void advance(i64 cycles) { s.now_ += cycles; }
    // Polls like the frame loop until `done` holds, pumping the server; false after two seconds.
    template <class Done> bool pollUntil(LoopbackServer* server, Done done) {
        for (int i = 0; i < 2000; ++i) {
            if (server) server->pump();
            modem.poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool gpip1() const { return (mfp.gpipInput() & 0x02) != 0; }
};
}  // namespace

TEST(HayesModem, CommandLineEditingAndEcho) {
    struct Case {
        const char* typed;
        const char* said;
    };
    const Case kCases[] = {
        {"AT\r", "AT\rOK\r\n"},
        {"at\r", "at\rOK\r\n"},
        {"hello\r", "hello\r"},                        // not a command: its echo only
        {"\bAX\bT\r", "\bAX\bT\rOK\r\n"},              // BS on an empty line, then one edit
        {"A\nT\r", "A\nT\rOK\r\n"},                    // control bytes are echoed, not kept
        {"ATI\r", "ATI\rVarko virtual Hayes modem (TCP bridge)\r\nOK\r\n"},
        {"ATA\r", "ATA\rNO CARRIER\r\n"},
        {"ATO\r", "ATO\rNO CARRIER\r\n"},
        {"ATX4\r", "ATX4\rOK\r\n"},
        {"ATD\r", "ATD\rERROR\r\n"},
        {"ATE0\rATE1\r", "ATE0\rOK\r\nOK\r\n"},
    };
    for (const Case& c : kCases) {
        Rig r;
        r.type(c.typed);
        EXPECT_EQ(r.said(), c.said) << c.typed;
    }
}

TEST(HayesModem, LineHoldsTwoHundredCharacters) {
    Rig r;
    r.type("ATE0\r");
    r.said();
    std::string line = "AT" + std::string(198, 'Z');
    r.type(line + "D1.2.3.4\r");   // the dial letters fall past the 200th character
    EXPECT_EQ(r.said(), "OK\r\n");
}

// No host before the last colon is an error; a host with no port to reach it is a failed dial.
TEST(HayesModem, DialsThatCannotBeMade) {
    struct Case {
        const char* number;
        const char* answer;
    };
    constexpr Case kCases[] = {
        {"", "ERROR"},  {"T", "ERROR"}, {":8023", "ERROR"}, {" , :23", "ERROR"},
        {"host:abc", "NO CARRIER"}, {"127.0.0.1:0", "NO CARRIER"}, {"127.0.0.1:65536", "NO CARRIER"},
        {"127.0.0.1:99999999999", "NO CARRIER"}, {"127.0.0.1:80x", "NO CARRIER"}, {"127.0.0.1:-1", "NO CARRIER"},
        {"127.0.0.1:", "NO CARRIER"}, {"[::1", "NO CARRIER"}, {"[::1]8023", "NO CARRIER"}, {"[]:23", "NO CARRIER"},
    };
    for (const Case& c : kCases) {
        Rig r;
        r.type("ATE0\r");
        r.said();
        r.type(std::string("ATD") + c.number + "\r");
        EXPECT_EQ(r.said(), std::string(c.answer) + "\r\n") << c.number;
        EXPECT_FALSE(r.modem.dialling()) << c.number;
    }
}

namespace {
// A resolver that answers only once let go, counting the lookups it was asked for.
struct HeldResolver {
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline bool open = false;
    static inline int calls = 0, inFlight = 0, mostInFlight = 0;
    static int resolve(const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        std::unique_lock<std::mutex> lock(m);
        ++calls;
        mostInFlight = std::max(mostInFlight, ++inFlight);
        cv.wait(lock, [] { return open; });
        --inFlight;
        cv.notify_all();
        return getaddrinfo("127.0.0.1", service, hints, result);
    }
    static int asked() {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
    static void letGo() {
        std::unique_lock<std::mutex> lock(m);
        open = true;
        cv.notify_all();
        cv.wait(lock, [] { return inFlight == 0; });
    }
};
}  // namespace

// Dials aborted while the resolver is silent leave one lookup waiting, not one each; the next
// dial starts its own once that one has answered.
TEST(TcpDial, AbortedDialsShareOneLookupInFlight) {
    LoopbackServer server;
    varkonet::LookupSlot slot;
    slot.resolve = &HeldResolver::resolve;
    for (int i = 0; i < 300; ++i) {
        varkonet::TcpDial dial("silent.invalid", server.port(), 5000, slot);
        EXPECT_EQ(dial.poll(), varkonet::TcpDial::State::Resolving);
    }
    EXPECT_TRUE(slot.busy());
    for (int i = 0; i < 10000 && HeldResolver::asked() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(HeldResolver::asked(), 1);
    varkonet::TcpDial waiting("silent.invalid", server.port(), 5000, slot);
    HeldResolver::letGo();
    for (int i = 0; i < 2000 && waiting.poll() != varkonet::TcpDial::State::Connected; ++i) {
        server.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(waiting.poll(), varkonet::TcpDial::State::Connected);
    EXPECT_EQ(HeldResolver::calls, 2);
    EXPECT_EQ(HeldResolver::mostInFlight, 1);
    varkonet::sockClose(waiting.take());
}

TEST(HayesModem, DialsTheLoopbackServerAndCarriesDataBothWays) {
    LoopbackServer server;
    Rig r;
    r.type("ATE0\r");
    r.said();
    r.mfp.baud = 2400;
    // Blanks, commas and the tone letter go; the port follows the last colon.
    r.type("ATD T 127.0.0.1:," + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.dialling(); }));
    EXPECT_EQ(r.said(), "CONNECT 2400\r\n");
    EXPECT_TRUE(r.modem.online());
    EXPECT_FALSE(r.gpip1()) << "carrier asserted";

    // a, +, +, b is data: two '+' never make an escape.
    r.type("a++b");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return server.received == "a++b"; }));
    ASSERT_TRUE(r.pollUntil(&server, [&] { return r.mfp.hostRx_.size() == 4; }));
    EXPECT_EQ(r.said(), "a++b") << "echoed back by the server";

    server.closeClient();
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.connected(); }));
    EXPECT_EQ(r.said(), "NO CARRIER\r\n");
    EXPECT_TRUE(r.gpip1()) << "carrier released";
    EXPECT_FALSE(r.modem.online());
}

TEST(HayesModem, PlusPlusPlusEscapesOnlyWithTheGuardTimeAroundIt) {
    LoopbackServer server;
    server.echo = false;
    Rig r;
    r.type("ATE0\rATD127.0.0.1:" + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return r.modem.online(); }));
    r.said();

    // Straight after other data "+++" is data, whatever follows.
    r.type("x+++");
    r.advance(2 * HayesModem::kGuardCycles);
    ASSERT_TRUE(r.pollUntil(&server, [&] { return server.received == "x+++"; }));
    EXPECT_TRUE(r.modem.online());

    // After a second of silence the three are held; a byte inside the after-guard sends them on.
    r.advance(HayesModem::kGuardCycles);
    r.type("+++");
    r.modem.poll();
    r.type("y");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return server.received == "x++++++y"; }));
    EXPECT_TRUE(r.modem.online());

    // Silence, "+++", silence: command mode, the connection kept.
    r.advance(HayesModem::kGuardCycles);
    r.type("+++");
    r.advance(HayesModem::kGuardCycles - 1);
    r.modem.poll();
    EXPECT_TRUE(r.modem.online()) << "the after-guard has not run out yet";
    r.advance(1);
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.online(); }));
    EXPECT_EQ(r.said(), "OK\r\n");
    EXPECT_TRUE(r.modem.connected());
    EXPECT_FALSE(r.gpip1());

    r.type("ATO\r");
    EXPECT_EQ(r.said(), "CONNECT\r\n");
    EXPECT_TRUE(r.modem.online());
    r.advance(HayesModem::kGuardCycles);
    r.type("+++");
    r.advance(HayesModem::kGuardCycles);
    r.modem.poll();
    r.type("ATH\r");
    EXPECT_EQ(r.said(), "OK\r\nOK\r\n");
    EXPECT_FALSE(r.modem.connected());
    EXPECT_TRUE(r.gpip1());
}

TEST(HayesModem, PeerClosingInCommandModeSaysNothing) {
    LoopbackServer server;
    Rig r;
    r.type("ATE0\rATD127.0.0.1:" + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return r.modem.online() && server.hasClient(); }));
    r.advance(HayesModem::kGuardCycles);
    r.type("+++");
    r.advance(HayesModem::kGuardCycles);
    r.modem.poll();
    r.said();
    server.closeClient();
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.connected(); }));
    EXPECT_EQ(r.said(), "");
    EXPECT_TRUE(r.gpip1());
}

TEST(HayesModem, RefusedDialAnswersNoCarrierAndKeepsTheEarlierConnection) {
    LoopbackServer server;
    Rig r;
    r.type("ATE0\rATD127.0.0.1:" + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return r.modem.online(); }));
    r.advance(HayesModem::kGuardCycles);
    r.type("+++");
    r.advance(HayesModem::kGuardCycles);
    r.modem.poll();
    r.said();
    r.type("ATD127.0.0.1:" + std::to_string(closedLoopbackPort()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.dialling(); }));
    EXPECT_EQ(r.said(), "NO CARRIER\r\n");
    EXPECT_TRUE(r.modem.connected());
    EXPECT_FALSE(r.gpip1());
}

TEST(HayesModem, PendingDialNeverWaitsAndAKeyAbortsIt) {
    LoopbackServer server(0);
    server.park();
    Rig r;
    r.type("ATE0\r");
    r.said();
    r.type("ATD127.0.0.1:" + std::to_string(server.port()) + "\r");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) r.modem.poll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(r.modem.dialling()) << "the accept queue is full: the connect waits";
    EXPECT_EQ(r.said(), "");
    r.type(" ");
    EXPECT_EQ(r.said(), "NO CARRIER\r\n");
    EXPECT_FALSE(r.modem.dialling());
}

TEST(HayesModem, BracketedIpv6LiteralKeepsItsColons) {
    LoopbackServer server{LoopbackServer::V6{}};
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback on this host";
    Rig r;
    r.type("ATE0\rATD[::1]:" + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(r.pollUntil(&server, [&] { return !r.modem.dialling(); }));
    EXPECT_EQ(r.said(), "ATE0\rOK\r\nCONNECT 9600\r\n");
}
