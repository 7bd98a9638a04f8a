// Keyboard ACIA link and keyboard processor: reset answer and pacing, the interrupt line, the
// clock, commands, mouse and joystick reports, uploaded programs and the snapshot block.
#include <vector>

#include <gtest/gtest.h>

#include "machine/Ikbd.h"
#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/StateArchive.h"

namespace {
// A read of kCtrl gives the status (bit 0: a byte waits, bit 1: the transmitter is free), a write
// sets the control register.
constexpr u32 kCtrl = 0xFFFC00, kData = 0xFFFC02;

// Free-standing: without a scheduler every byte is in the data register at once.
struct Bare {
    // Declared before kb, which is constructed with a reference to it.
    Mfp mfp;
    Ikbd kb{mfp};
    void cmd(std::initializer_list<u8> bytes) {
        for (u8 b : bytes) kb.write8(kData, b);
    }
    // Reads until status bit 0 drops. Each data read lets the next queued byte into the data
    // register at once, so one call empties the queue.
    std::vector<u8> drain() {
        std::vector<u8> out;
        while (kb.read8(kCtrl) & 1) out.push_back(kb.read8(kData));
        return out;
    }
    // Zero elapsed time leaves the keyboard's clock where it is, so only the per-frame work runs.
    void frames(int n) {
        for (int i = 0; i < n; ++i) kb.onVbl(0);
    }
};

// On a scheduler with the machine's callbacks for the keyboard sources.
struct Timed {
    Scheduler s;
    Mfp mfp;
    Ikbd kb{mfp};
    // The scheduler pointers are set before the MFP's reset, so the reset runs with them in place.
    // The callbacks capture `this`, so a Timed must stay where it was built.
    Timed() {
        mfp.scheduler = kb.scheduler = &s;
        mfp.reset();
        s.callbacks_[Scheduler::IkbdReset] = [this] { kb.onResetResponse(); };
        s.callbacks_[Scheduler::IkbdRx] = [this] { kb.onRxDeliver(); };
        s.callbacks_[Scheduler::IkbdTx] = [this] { kb.onTxEmpty(); };
    }
};

using Bytes = std::vector<u8>;

constexpr u32 kPoly = 0x04C11DB7;
// One byte into a CRC-32 taken from the high bit down, with no reflection and no final inversion.
// forgeTail relies on exactly this form.
u32 crcStep(u32 crc, u8 b) {
    crc ^= u32(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ kPoly : crc << 1;
    return crc;
}
// Bytes that take the CRC register from its value after `data` to `target`.
Bytes forgeTail(const Bytes& data, u32 target) {
    u32 crc = 0xFFFFFFFFu;
    for (u8 b : data) crc = crcStep(crc, b);
    u32 x = target;
    // Undoes 32 shifts. kPoly is odd, so a set low bit shows that the forward step XORed it in and
    // that the bit shifted out was 1; both are put back.
    for (int i = 0; i < 32; ++i) x = (x & 1) ? ((x ^ kPoly) >> 1) | 0x80000000u : x >> 1;
    // Feeding four bytes equals XORing them into the register as one word and then shifting 32
    // times, so the word needed is the difference between the two registers.
    x ^= crc;
    Bytes out = data;
    // High byte first, because crcStep XORs each byte into the top of the register. With empty
    // data the result is these four bytes alone.
    for (int sh = 24; sh >= 0; sh -= 8) out.push_back(u8(x >> sh));
    return out;
}
}  // namespace

// The boot period ends first and only then does the answer start its 10240 cycles on the line:
// from 1000, booting ends at 503000 and $F1 arrives at 513240. The empty queue at the end also
// shows that the key left nothing behind.
TEST(IkbdLink, ResetAnswerF1After502000Plus10240Cycles) {
    Timed t;
    t.s.now_ = 1000;
    t.kb.resetHw();
    EXPECT_TRUE(t.kb.booting());
    t.kb.keyEvent(0x1E, true);   // the processor is booting: dropped
    t.s.runTo(1000 + 502000);
    EXPECT_FALSE(t.kb.booting());
    t.s.runTo(1000 + 502000 + 10239);
    EXPECT_EQ(t.kb.read8(kCtrl) & 1, 0);
    t.s.runTo(1000 + 502000 + 10240);
    EXPECT_EQ(t.kb.read8(kCtrl) & 1, 1);
    EXPECT_EQ(t.kb.read8(kData), 0xF1);
    EXPECT_EQ(t.kb.queued(), 0u);
}

TEST(IkbdLink, PacingOverrunAndTheInterruptLine) {
    Timed t;
    t.mfp.ierb = 0x40;
    // Bit 7 turns the receive interrupt on; bits 5 and 6 are clear, so the free transmitter raises
    // none.
    t.kb.write8(kCtrl, 0x96);
    t.kb.pushRx(0x10);
    t.kb.pushRx(0x11);
    t.kb.pushRx(0x12);
    t.s.runTo(10240);
    EXPECT_TRUE(t.mfp.ikbdIrqLine);
    EXPECT_EQ(t.mfp.gpipInput() & 0x10, 0);
    EXPECT_EQ(t.mfp.iprb, 0x40) << "GPIP 4 falling raises channel 6";
    t.s.runTo(20480);   // not read: the second byte is lost
    // $83 is interrupt, transmitter free and byte waiting. The overrun bit $20 is still missing,
    // although $11 has already been lost.
    EXPECT_EQ(t.kb.read8(kCtrl), 0x83);
    EXPECT_EQ(t.kb.read8(kData), 0x10);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x20, 0x20) << "the overrun shows after the data read";
    EXPECT_FALSE(t.mfp.ikbdIrqLine);
    // The third byte keeps its own slot at 3 * 10240 despite the loss before it, and reading it
    // clears the overrun.
    t.s.runTo(30720);
    EXPECT_EQ(t.kb.read8(kData), 0x12);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x20, 0);
    EXPECT_EQ(t.mfp.gpipInput() & 0x10, 0x10) << "GPIP 4 rises once nothing is pending";
}

// At 10240 byte 1 is in the data register and byte 2 in the queue. The reset clears the received
// and overrun bits and leaves the transmitter free, while byte 2 stays queued.
TEST(IkbdLink, MasterResetKeepsQueuedBytes) {
    Timed t;
    t.kb.pushRx(1);
    t.kb.pushRx(2);
    t.s.runTo(10240);
    t.kb.write8(kCtrl, 0x03);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x23, 0x02);
    EXPECT_EQ(t.kb.queued(), 1u);
}

// The busy time only paces the status bit: the mouse is already off while the register still
// counts as full.
TEST(IkbdLink, TransmitRegisterBusyFor7200CyclesAndTheCommandActsAtOnce) {
    Timed t;
    t.kb.write8(kData, 0x12);
    EXPECT_EQ(t.kb.mouseMode(), 2);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x02, 0);
    t.s.runTo(7199);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x02, 0);
    t.s.runTo(7200);
    EXPECT_EQ(t.kb.read8(kCtrl) & 0x02, 0x02);
}

TEST(IkbdLink, QueueHolds1024BytesWithTheDataRegister) {
    Bare b;
    // The first byte goes to the data register and 1023 fill the queue; the last 76 of the 1100
    // are dropped.
    for (int i = 0; i < 1100; ++i) b.kb.pushRx(u8(i));
    EXPECT_EQ(b.kb.queued(), 1023u);
    EXPECT_EQ(b.drain().size(), 1024u);
}

TEST(IkbdClock, StepsThroughMonthEndsAndLeapYears) {
    struct Case {
        u8 from[6], to[6];
    };
    // All fields are BCD: year, month, day, hour, minute, second. Year 21 has no 29 February and
    // year 20 has one, 99 wraps to 00, and second $09 goes to $10, not $0A.
    constexpr Case kCases[] = {
        {{0x21, 0x02, 0x28, 0x23, 0x59, 0x59}, {0x21, 0x03, 0x01, 0x00, 0x00, 0x00}},
        {{0x20, 0x02, 0x28, 0x23, 0x59, 0x59}, {0x20, 0x02, 0x29, 0x00, 0x00, 0x00}},
        {{0x99, 0x12, 0x31, 0x23, 0x59, 0x59}, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {{0x24, 0x04, 0x30, 0x23, 0x59, 0x59}, {0x24, 0x05, 0x01, 0x00, 0x00, 0x00}},
        {{0x24, 0x01, 0x09, 0x10, 0x19, 0x09}, {0x24, 0x01, 0x09, 0x10, 0x19, 0x10}},
    };
    for (const Case& c : kCases) {
        Bare b;
        b.kb.setClock(c.from);
        b.kb.onVbl(999999);   // not yet a whole second
        EXPECT_EQ(b.kb.clock()[5], c.from[5]);
        b.kb.onVbl(1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b.kb.clock()[i], c.to[i]) << "byte " << i;
    }
}

// The month $5A has a low digit above 9, so the old $11 stays while the other five fields are
// taken. $1C then returns all six behind $FC.
TEST(IkbdCommands, ClockSetKeepsBytesThatAreNotBcdAndInterrogates) {
    Bare b;
    constexpr u8 kStart[6] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    b.kb.setClock(kStart);
    b.cmd({0x1B, 0x24, 0x5A, 0x15, 0x08, 0x30, 0x45, 0x1C});
    EXPECT_EQ(b.drain(), (Bytes{0xFC, 0x24, 0x11, 0x15, 0x08, 0x30, 0x45}));
}

// 300 goes out as 127 + 127 + 46, and the small vertical part goes whole into the first packet.
// $0F turns the vertical sign round, so 5 is sent as $FB.
TEST(IkbdMouse, RelativePacketsSplitALargeMotion) {
    for (int ydir : {1, -1}) {
        Bare b;
        if (ydir < 0) b.cmd({0x0F});
        b.frames(20);
        b.kb.mouseEvent(300, 5, false, false);
        b.frames(1);
        const u8 y = u8(5 * ydir);
        EXPECT_EQ(b.drain(), (Bytes{0xF8, 127, y, 0xF8, 127, 0, 0xF8, 46, 0}));
    }
}

TEST(IkbdMouse, FirstTwentyFramesReportNothing) {
    Bare b;
    b.frames(19);
    b.kb.mouseEvent(10, 0, false, false);
    b.frames(1);
    EXPECT_TRUE(b.drain().empty());
}

// Two motions of 4 would pass the threshold of 5 if they added up; the empty answer shows that the
// first is not carried into the next frame.
TEST(IkbdMouse, MotionUnderTheThresholdIsLost) {
    Bare b;
    b.cmd({0x0B, 5, 5});
    b.frames(20);
    b.kb.mouseEvent(4, 0, false, false);
    b.frames(1);
    b.kb.mouseEvent(4, 0, false, false);
    b.frames(1);
    EXPECT_TRUE(b.drain().empty());
}

TEST(IkbdMouse, AbsolutePositionAndInterrogation) {
    Bare b;
    b.frames(20);
    // The limits are words, high byte first: $0140 is 320 across, $00C8 is 200 down. The later
    // move to 1010 is therefore held at 320.
    b.cmd({0x09, 0x01, 0x40, 0x00, 0xC8});
    b.kb.mouseEvent(10, 0, false, false);
    b.frames(1);
    b.cmd({0x0D});
    EXPECT_EQ(b.drain(), (Bytes{0xF7, 0x00, 0x00, 0x0A, 0x00, 0x00}));
    b.kb.mouseEvent(1000, 0, false, false);
    b.frames(1);
    b.cmd({0x0D});
    EXPECT_EQ(b.drain(), (Bytes{0xF7, 0x00, 0x01, 0x40, 0x00, 0x00})) << "stops at the maximum";
}

TEST(IkbdMouse, CursorKeyMode) {
    Bare b;
    b.frames(20);
    // One key press and release per 5 units: 12 to the left gives two pairs of $4B and $CB (the
    // same code with bit 7 set), and the remaining 2 send nothing.
    b.cmd({0x0A, 0x05, 0x05});
    b.kb.mouseEvent(-12, 0, false, false);
    b.frames(1);
    EXPECT_EQ(b.drain(), (Bytes{0x4B, 0xCB, 0x4B, 0xCB}));
}

// The button gives its key code and a relative packet as well. Releasing it sets bit 7 of the code
// ($74 to $F4) and clears the button bit in the header ($FA to $F8).
TEST(IkbdMouse, ButtonsAsKeys) {
    Bare b;
    b.frames(20);
    b.cmd({0x07, 0x04});
    b.kb.mouseEvent(0, 0, true, false);
    b.frames(1);
    EXPECT_EQ(b.drain(), (Bytes{0x74, 0xFA, 0x00, 0x00}));
    b.kb.mouseEvent(0, 0, false, false);
    b.frames(1);
    EXPECT_EQ(b.drain(), (Bytes{0xF4, 0xF8, 0x00, 0x00}));
}

TEST(IkbdMouse, JoystickOneFireIsTheRightButton) {
    Bare b;
    b.frames(20);
    b.kb.joy1 = 0x80;
    b.frames(1);
    EXPECT_EQ(b.drain(), (Bytes{0xF9, 0x00, 0x00})) << "no joystick event for the fire bit";
}

TEST(IkbdCommands, StatusReplies) {
    struct Case {
        Bytes cmd, reply;
    };
    // A status request is the command with bit 7 set. Replies are $F6, the command in force and
    // its parameters, padded with zeros to eight bytes; with the mouse off, $88 gets the header
    // alone.
    const Case kCases[] = {
        {{0x12, 0x88}, {0xF6}},
        {{0x08, 0x88}, {0xF6, 0x08, 0, 0, 0, 0, 0, 0}},
        {{0x09, 0x01, 0x40, 0x00, 0xC8, 0x89}, {0xF6, 0x09, 0x01, 0x40, 0x00, 0xC8, 0, 0}},
        {{0x0B, 3, 4, 0x8B}, {0xF6, 0x0B, 3, 4, 0, 0, 0, 0}},
        {{0x0F, 0x90}, {0xF6, 0x0F, 0, 0, 0, 0, 0, 0}},
        {{0x1A, 0x9A}, {0xF6, 0x1A, 0, 0, 0, 0, 0, 0}},
        {{0x94}, {0xF6, 0x14, 0, 0, 0, 0, 0, 0}},
        {{0x21, 0, 0}, {0xF6, 0x20, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        Bare b;
        for (u8 x : c.cmd) b.kb.write8(kData, x);
        EXPECT_EQ(b.drain(), c.reply) << "command $" << std::hex << int(c.cmd[0]);
    }
}

TEST(IkbdCommands, DisablingBothDuringTheResetPeriodTurnsBothOn) {
    Timed t;
    t.kb.resetHw();
    t.kb.write8(kData, 0x12);
    t.kb.write8(kData, 0x1A);
    EXPECT_EQ(t.kb.mouseMode(), 0);
    EXPECT_EQ(t.kb.joyMode(), 1);
    // Checked again after the boot period, whose end must not undo the modes.
    t.s.runTo(502000);
    EXPECT_FALSE(t.kb.booting());
    EXPECT_EQ(t.kb.mouseMode(), 0);
    EXPECT_EQ(t.kb.joyMode(), 1);
}

TEST(IkbdCommands, KeysAreDroppedWhileJoysticksAreMonitored) {
    Bare b;
    b.cmd({0x17, 0x00});
    b.kb.keyEvent(0x1E, true);
    EXPECT_TRUE(b.drain().empty());
    b.cmd({0x80, 0x01});   // back to event reporting; the key was never down
    EXPECT_EQ(b.drain(), (Bytes{0xF1}));
    b.kb.keyEvent(0x1E, true);
    b.kb.keyEvent(0x1E, false);
    EXPECT_EQ(b.drain(), (Bytes{0x1E, 0x9E}));
}

// A count of zero ends the load at once, so the $22 after it is taken as a command and not as
// data. The second load carries three bytes that match no known loader.
TEST(IkbdUpload, UnknownLoaderLeavesExecuteWithoutEffect) {
    Bare b;
    b.cmd({0x20, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00});
    EXPECT_FALSE(b.kb.exeMode());
    b.cmd({0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33, 0x22, 0x00, 0x00});
    EXPECT_EQ(b.kb.customWrite(), 0);
    EXPECT_FALSE(b.kb.exeMode());
}

TEST(IkbdUpload, FroggiesProgramAnswersAndResets) {
    Bare b;
    const Bytes loader = forgeTail({}, 0x2EFB11B1);
    b.cmd({0x20, 0x00, 0x00, u8(loader.size())});
    for (u8 x : loader) b.kb.write8(kData, x);
    ASSERT_EQ(b.kb.customWrite(), 1);
    b.cmd({0x22, 0x00, 0x00});
    ASSERT_TRUE(b.kb.exeMode());
    // Filler with a forged tail: 163 zeros and 4 bytes give the 167 bytes and the CRC the program
    // is recognised by.
    const Bytes program = forgeTail(Bytes(163, 0x00), 0xE7110B6D);
    ASSERT_EQ(program.size(), 167u);
    for (u8 x : program) b.kb.write8(kData, x);
    ASSERT_EQ(b.kb.customWrite(), 3);
    b.kb.keyEvent(0x48, true);   // up held
    b.kb.write8(kData, 0x01);
    EXPECT_EQ(b.drain(), (Bytes{0x7A}));
    b.kb.mouseEvent(0, 0, true, false);
    b.kb.write8(kData, 0x04);
    EXPECT_EQ(b.drain(), (Bytes{0xFC, 0x80, 0x80, 0xFA}));
    b.kb.write8(kData, 0x80);
    EXPECT_FALSE(b.kb.exeMode());
    EXPECT_EQ(b.drain(), (Bytes{0xF1}));
}

TEST(IkbdState, SnapshotRoundTripAndMouseModeOutOfRange) {
    Bare b;
    b.cmd({0x0A, 0x03, 0x04});
    // Without a scheduler the first byte sits in the data register and the second in the queue, so
    // the round trip covers both places.
    b.kb.pushRx(0x33);
    b.kb.pushRx(0x44);
    std::vector<u8> blob;
    StateArchive out = StateArchive::writer(blob);
    b.kb.serialize(out);

    Bare c;
    StateArchive in = StateArchive::reader(blob.data(), blob.size());
    c.kb.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.cur, in.end);
    EXPECT_EQ(c.kb.mouseMode(), 3);
    EXPECT_EQ(c.drain(), (Bytes{0x33, 0x44}));

    // The mouse mode lies after the queue (4 + 1 bytes) and 26 bytes of link and command state.
    blob[4 + 1 + 1 + 5 + 1 + 2 + 8 + 8 + 2] = 4;
    Bare d;
    StateArchive bad = StateArchive::reader(blob.data(), blob.size());
    testing::internal::CaptureStderr();
    d.kb.serialize(bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[save-state] invariant rejected: Ikbd::mouseMode_ hors domaine\n");
    EXPECT_FALSE(bad.ok);
}

namespace {
// Loads a recognised boot loader, executes it, then sends the program bytes.
void upload(Bare& b, const Bytes& program) {
    // Four forged bytes are enough for a loader. After $22 the data writes feed the loader instead
    // of the command parser.
    const Bytes loader = forgeTail({}, 0x9AD7FCDF);
    b.cmd({0x20, 0x00, 0x00, u8(loader.size())});
    for (u8 x : loader) b.kb.write8(kData, x);
    b.cmd({0x22, 0x00, 0x00});
    for (u8 x : program) b.kb.write8(kData, x);
}
}  // namespace

TEST(IkbdUpload, DragonnelsAndTransbeauce2Programs) {
    Bare d;
    upload(d, forgeTail(Bytes(79, 0x11), 0xDF3E5A88));
    ASSERT_EQ(d.kb.customWrite(), 4);
    // The motion is taken in by the frame and reported once; the button shows in the next answer
    // without a frame between.
    d.kb.mouseEvent(0, -3, false, false);
    d.frames(1);
    d.kb.write8(kData, 0x00);
    d.kb.mouseEvent(0, 0, true, false);
    d.kb.write8(kData, 0x00);
    EXPECT_EQ(d.drain(), (Bytes{0xFC, 0x80}));
    d.kb.keyEvent(0x1E, true);
    EXPECT_TRUE(d.drain().empty()) << "no key codes while the program runs";

    Bare t;
    upload(t, forgeTail(Bytes(161, 0x22), 0x5617C33C));
    ASSERT_EQ(t.kb.customWrite(), 2);
    // This program reports on the frame itself, with no request byte written first.
    t.kb.joy1 = 0x81;
    t.kb.keyEvent(0x39, true);
    t.frames(1);
    EXPECT_EQ(t.drain(), (Bytes{0x81 | 0x80, 0x81 | 0x80}));
}

TEST(IkbdCommands, JoystickZeroJoinsTheMouseAfterTheResetPeriodQuirk) {
    Timed t;
    t.kb.resetHw();
    t.kb.write8(kData, 0x12);
    t.kb.write8(kData, 0x1A);
    t.s.runTo(502000);
    t.s.runTo(502000 + 10240);
    ASSERT_EQ(t.kb.read8(kData), 0xF1);
    // Gets past the first twenty frames, which report nothing. Time stands still here, so both
    // bytes of the joystick packet are paced from the same moment: the header after 10240 cycles,
    // the state after 10240 more.
    for (int i = 0; i < 20; ++i) t.kb.onVbl(0);
    t.kb.joy0 = 0x01;
    t.kb.onVbl(0);
    t.s.runTo(t.s.now_ + 10240);
    EXPECT_EQ(t.kb.read8(kData), 0xFE);
    t.s.runTo(t.s.now_ + 10240);
    EXPECT_EQ(t.kb.read8(kData), 0x01);
}
