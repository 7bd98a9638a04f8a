// MFP USART: baud rate from timer D, its console log, transmit and paced receive.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MfpRig.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"

TEST(MfpUsart, BaudRateFromTimerD) {
    struct Case {
        u8 tddr;
        int baud;
        i64 charCycles;
        const char* log;
    };
    // Baud is 2457600 / 4 / TDDR / 2 / 16, so TDDR 2 gives 9600, and 175 gives 109.7, rounded to
    // 110. A character is ten bits: 10 x 8021248 / 9600 = 8355 bus cycles, rounded down. A TDDR of
    // 0 counts as 256.
    const Case kCases[] = {
        {2, 9600, 8355, "[mfp] USART: 9600 baud, 8N1 (UCR=$88, TDDR=2, prescaler /4)\n"},
        {1, 19200, 4177, "[mfp] USART: 19200 baud, 8N1 (UCR=$88, TDDR=1, prescaler /4)\n"},
        {0, 75, 1069499, "[mfp] USART: 75 baud, 8N1 (UCR=$88, TDDR=256, prescaler /4)\n"},
        {175, 110, 729204, "[mfp] USART: 110 baud, 8N1 (UCR=$88, TDDR=175, prescaler /4)\n"},
    };
    if (!std::getenv("VARKO_TEST_CHILD")) {
        // The count of logged reconfigurations is process-wide, so this runs alone.
        EXPECT_EQ(runTestInChild("MfpUsart.BaudRateFromTimerD", {}), 0);
        return;
    }
    for (const Case& c : kCases) {
        MfpRig r;
        // UCR is written before the capture starts, so the compared text comes from the timer D
        // writes alone.
        r.mfp.write8(0xFFFA29, 0x88);
        testing::internal::CaptureStderr();
        r.timerD(c.tddr, 0x01);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(r.mfp.baud, c.baud);
        EXPECT_EQ(r.mfp.serialCharCycles(), c.charCycles);
        testing::internal::CaptureStderr();
        r.timerD(c.tddr, 0x01);   // the same settings again: silent
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(MfpUsart, ReprogrammingTimerDLogsEightLinesThenTheNotice) {
    if (!std::getenv("VARKO_TEST_CHILD")) {
        EXPECT_EQ(runTestInChild("MfpUsart.ReprogrammingTimerDLogsEightLinesThenTheNotice", {}), 0);
        return;
    }
    MfpRig r;
    testing::internal::CaptureStderr();
    // Every pass sets a different TDDR, so each would log a line of its own. The first eight do,
    // one notice follows, and the rest are silent: nine lines in all.
    for (int i = 1; i <= 12; ++i) r.timerD(u8(i), 0x01);
    const std::string log = testing::internal::GetCapturedStderr();
    int lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, 9);
    EXPECT_NE(log.find("[mfp] USART: further reconfigurations are silent (Timer D repurposed by the program; "
                       "VARKO_MFP_TRACE=1 to see them all)\n"),
              std::string::npos);
}

TEST(MfpUsart, ReceivedBytesArriveOneCharacterTimeApart) {
    MfpRig r;
    // 0x18 enables channel 12, raised for a received byte, and channel 11, raised for a receive
    // error.
    r.mfp.iera = 0x18;
    r.mfp.write8(0xFFFA2B, 0x01);
    r.mfp.receiveByte(0x41);
    r.mfp.receiveByte(0x42);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpSerialRx), 8355);   // before timer D is ever set up
    r.rxStep();
    EXPECT_EQ(r.mfp.read8(0xFFFA2B) & 0x80, 0x80);
    EXPECT_EQ(r.mfp.ipra, 0x10);
    EXPECT_EQ(r.s.dueOf(Scheduler::MfpSerialRx), 2 * 8355);
    r.rxStep();   // not read in time: overrun, the newer byte replaces the older
    EXPECT_EQ(r.mfp.ipra, 0x18);
    // The order of these reads matters. The first status read sees full and overrun together and
    // clears the overrun, and the data read further down clears the full flag.
    EXPECT_EQ(r.mfp.read8(0xFFFA2B) & 0xC0, 0xC0);
    EXPECT_EQ(r.mfp.read8(0xFFFA2B) & 0x40, 0) << "reading RSR clears the overrun";
    EXPECT_EQ(r.mfp.read8(0xFFFA2F), 0x42);
    EXPECT_EQ(r.mfp.read8(0xFFFA2B) & 0x80, 0);
}

// The receiver's enable bit is never set here. Queued bytes are still taken one per character time
// but dropped, and once the queue is empty no further event is scheduled.
TEST(MfpUsart, DisabledReceiverDrainsAndLoses) {
    MfpRig r;
    r.mfp.receiveByte(1);
    r.mfp.receiveByte(2);
    r.rxStep();
    r.rxStep();
    EXPECT_TRUE(r.mfp.hostRx_.empty());
    EXPECT_FALSE(r.mfp.rxFull);
    EXPECT_FALSE(r.s.isArmed(Scheduler::MfpSerialRx));
}

TEST(MfpUsart, QueueHoldsAtMost4096Bytes) {
    MfpRig r;
    // No time passes in the loop, so nothing is drained. The 4097th byte is the one dropped: the
    // last one kept is u8(4095) = 0xFF, where the newest would have been 0.
    for (int i = 0; i < 4097; ++i) r.mfp.receiveByte(u8(i));
    EXPECT_EQ(r.mfp.hostRx_.size(), 4096u);
    EXPECT_EQ(r.mfp.hostRx_.back(), u8(4095));
}

TEST(MfpUsart, TransmitReachesTheHookAndRaisesOnlyWhenEnabled) {
    MfpRig r;
    r.mfp.iera = 0xFF;
    std::vector<u8> sent;
    r.mfp.onSerialTx = [&](u8 b) { sent.push_back(b); };
    // The transmitter is still disabled, so the byte reaches the hook but raises no interrupt.
    r.mfp.write8(0xFFFA2F, 0x55);
    EXPECT_EQ(r.mfp.ipra, 0);
    r.mfp.write8(0xFFFA2D, 0x01);
    r.mfp.write8(0xFFFA2F, 0x66);
    // 0x06 is bits 2 and 1, channels 10 and 9: a single write with the transmitter enabled raises
    // both.
    EXPECT_EQ(r.mfp.ipra, 0x06);
    EXPECT_EQ(sent, (std::vector<u8>{0x55, 0x66}));
    // Bit 7, buffer empty, is set again straight after the write, with no character time
    // simulated.
    EXPECT_EQ(r.mfp.read8(0xFFFA2D) & 0x80, 0x80);
    EXPECT_EQ(r.mfp.read8(0xFFFA2F), 0x66) << "nothing received: the last byte written";
}
