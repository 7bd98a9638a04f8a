// An ST terminal program dials the loopback server through the MFP USART and the modem, as the
// frame loop runs them: the modem polled before every emulated frame.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "net/HayesModem.h"
#include "tests/machine/MachineFixture.h"
#include "tests/TestPaths.h"

namespace {
constexpr u32 kTxEnd = 0x0F00, kRxCount = 0x0F04, kTxBuf = 0x1000, kRxBuf = 0x2000;

struct StTerminal {
    std::unique_ptr<Machine> m = romMachine(VARKO_SERIAL_ROM, MachineType::St);
    std::unique_ptr<HayesModem> modem = std::make_unique<HayesModem>(m->serialPort);
    LoopbackServer* server = nullptr;
    size_t seen = 0;
    std::chrono::steady_clock::duration longestFrame{};

    StTerminal() {
        m->mfp.onSerialTx = [this](u8 b) { modem->onTx(b); };
        testing::internal::CaptureStderr();   // the USART's rate line
        frames(2);
        testing::internal::GetCapturedStderr();
    }
    void frame() {
        if (server) server->pump();
        const auto start = std::chrono::steady_clock::now();
        modem->poll();
        m->runFrame();
        longestFrame = std::max(longestFrame, std::chrono::steady_clock::now() - start);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Queues text for the ST program to type.
    void type(const std::string& text) {
        u16 end = ramWord(*m, kTxEnd);
        for (char c : text) m->bus.ram[kTxBuf + end++] = u8(c);
        m->bus.ram[kTxEnd] = u8(end >> 8);
        m->bus.ram[kTxEnd + 1] = u8(end);
    }
    std::string received() const {
        const u16 n = ramWord(*m, kRxCount);
        return std::string(m->bus.ram.begin() + kRxBuf, m->bus.ram.begin() + kRxBuf + n);
    }
    // Runs frames until the ST has received `text` since the last wait; false after 300 frames.
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            const size_t at = received().find(text, seen);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            frame();
        }
        return false;
    }
};

// A second of emulated time, for the escape's guard times.
constexpr int kGuardFrames = 51;
}  // namespace

TEST(ModemSt, DialsTalksEscapesHangsUpAndSeesTheServerClose) {
    LoopbackServer server;
    StTerminal st;
    st.server = &server;
    const std::string dial = "ATDT" + server.address() + "\r";
    st.type(dial);
    ASSERT_TRUE(st.waitFor(dial + "CONNECT 9600\r\n")) << st.received();
    EXPECT_TRUE(st.modem->online());
    EXPECT_EQ(st.m->mfp.gpipInput() & 0x02, 0) << "carrier on GPIP bit 1";

    st.type("hello+++");
    ASSERT_TRUE(st.waitFor("hello+++")) << "echoed by the server, the pluses as data";
    EXPECT_EQ(server.received, "hello+++");
    server.send("from host\r\n");
    ASSERT_TRUE(st.waitFor("from host\r\n"));

    st.frames(kGuardFrames);
    st.type("+++");
    st.frames(kGuardFrames);
    ASSERT_TRUE(st.waitFor("OK\r\n"));
    EXPECT_FALSE(st.modem->online());
    EXPECT_TRUE(st.modem->connected());
    st.type("ATH\r");
    ASSERT_TRUE(st.waitFor("ATH\rOK\r\n"));
    EXPECT_FALSE(st.modem->connected());
    EXPECT_EQ(st.m->mfp.gpipInput() & 0x02, 0x02);
    server.closeClient();

    st.type(dial);
    ASSERT_TRUE(st.waitFor(dial + "CONNECT 9600\r\n"));
    st.frames(3);
    server.closeClient();
    ASSERT_TRUE(st.waitFor("NO CARRIER\r\n"));
    EXPECT_EQ(st.m->mfp.gpipInput() & 0x02, 0x02);
}

TEST(ModemSt, DialsThatFailOrWaitKeepTheFramesRunning) {
    StTerminal st;
    const std::string refused = "ATDT127.0.0.1:" + std::to_string(closedLoopbackPort()) + "\r";
    st.type(refused);
    ASSERT_TRUE(st.waitFor(refused + "NO CARRIER\r\n"));

    // The server's accept queue is full: the connect stays pending while the frames run on.
    LoopbackServer busy(0);
    busy.park();
    st.type("ATDT" + busy.address() + "\r");
    st.frames(25);
    EXPECT_TRUE(st.modem->dialling());
    st.type("\r");
    ASSERT_TRUE(st.waitFor("NO CARRIER\r\n"));
    // A blocking connect would hold a frame for the whole five-second time-out.
    EXPECT_LT(st.longestFrame, std::chrono::seconds(2));
}
