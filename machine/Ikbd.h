#pragma once
// The keyboard processor behind its 6850 ACIA at $FFFC00-$FFFC03: the ACIA link with its pacing,
// the processor's reset and clock, its commands, key codes, mouse and joystick reports.
#include <cstddef>
#include <initializer_list>

#include "machine/Acia6850.h"
#include "base/Types.h"

class Mfp;
struct StateArchive;

class Ikbd {
public:
    static constexpr i64 kRxPace = 10240;        // bus cycles per byte towards the CPU
    static constexpr i64 kTxDelay = 7200;        // transmit register busy after a data write
    static constexpr i64 kResetAnswer = 502000;  // processor reset until its $F1
    static constexpr std::size_t kQueueMax = 1024;

    // The processor's bytes wait in its queue and cross the line one by one; the data register
    // overruns when the CPU is late.
    static constexpr Acia6850::Port kAciaPort{
        Acia6850::Receive::Paced, Scheduler::IkbdTx, kTxDelay, Scheduler::IkbdRx, kRxPace, kQueueMax, 0x00};

    explicit Ikbd(Mfp& mfp);
    Ikbd(const Ikbd&) = delete;
    Ikbd& operator=(const Ikbd&) = delete;
    Mfp& mfp;
    Scheduler* scheduler = nullptr;
    u8 joy0 = 0, joy1 = 0;   // joystick ports: bits 0-3 up, down, left, right; bit 7 fire

    // ACIA link (keyboard side is below).
    u8 read8(u32 a);
    void write8(u32 a, u8 v);
    void pushRx(u8 byte);
    void armRx();
    void onRxDeliver();
    void onTxEmpty();
    void onResetResponse();
    bool irqActive() const;
    void raiseIfReady();
    void resetHw();
    void bootRom();
    void initClockFromHostTime();
    void onVbl(i64 units);
    void serialize(StateArchive& ar);

    // Host input.
    void keyEvent(u8 scancode, bool pressed);
    void mouseEvent(int dx, int dy, bool left, bool right);

    // Keyboard processor.
    static int cmdLength(u8 b);
    void dispatchCommand();
    void sendAbsMousePos(bool left, bool right);
    void sendRelMousePacket(int dx, int dy, bool left, bool right);
    void sendCursorKeys(int dx, int dy, bool left, bool right);
    void sendOnMouseAction(bool left, bool right);
    void sendAutoJoysticks(u8 j0, u8 j1);
    void sendAutoJoysticksMonitoring(u8 j0, u8 j1);
    void readJoystickState(u8& j0, u8& j1);
    void checkResetDisableBug();
    void loadMemoryByte(u8 b);
    void commonBoot(u8 b);
    void customWriteDispatch(u8 b);
    void customReadDispatch();
    void froggiesWrite(u8 b);
    void dragonnelsWrite(u8 b);
    void transbeauce2Read();

    // Read-only views for the debugger and tests.
    bool booting() const { return booting_; }
    std::size_t queued() const { return acia_.queued(); }
    const u8* clock() const { return clock_; }
    int mouseMode() const { return mouseMode_; }
    int joyMode() const { return joyMode_; }
    int customWrite() const { return customWrite_; }
    bool exeMode() const { return exeMode_; }
    void setClock(const u8 (&c)[6]) { for (int i = 0; i < 6; ++i) clock_[i] = c[i]; }

private:
    bool room(std::size_t n) const { return acia_.room(n); }
    void receiveFromCpu(u8 b);
    void resetReporting();
    void stepClock();
    u8 maskJoy0(u8 j0) const;
    void send(std::initializer_list<u8> bytes);

    Acia6850 acia_{kAciaPort, scheduler};

    // Command assembly and processor state.
    u8 cmdBuf_[8] = {};
    i32 cmdLen_ = 0;
    i32 cmdExpected_ = 0;
    bool booting_ = false;
    bool paused_ = false;
    i32 vblCount_ = 0;
    u8 clock_[6] = {};   // BCD: year, month, day, hour, minute, second
    i64 clockAcc_ = 0;   // microseconds towards the next second

    // Reporting.
    bool keyState_[128] = {};
    i32 mouseMode_ = 0;   // 0 relative, 1 absolute, 2 off, 3 cursor keys
    i32 joyMode_ = 1;     // 0 interrogation, 1 event reporting, 2 monitoring
    bool left_ = false, right_ = false;
    i32 pendingDx_ = 0, pendingDy_ = 0;
    bool lastLeft_ = false, lastRight_ = false;
    bool vblLeft_ = false, vblRight_ = false;
    i32 thresholdX_ = 1, thresholdY_ = 1, scaleX_ = 0, scaleY_ = 0, yDir_ = 1;
    u16 absX_ = 0, absY_ = 0, maxX_ = 320, maxY_ = 200;
    u8 absButtons_ = 0x0A;
    u8 buttonAction_ = 0;
    i32 keyDeltaX_ = 1, keyDeltaY_ = 1;
    u8 lastJoy0_ = 0, lastJoy1_ = 0;
    bool mouseOffSeen_ = false, joyOffSeen_ = false, relMouseInBoot_ = false, joy0WithMouse_ = false;

    // Uploaded programs.
    i32 loadRemaining_ = 0, loadLength_ = 0;
    i32 crc_ = i32(0xFFFFFFFFu);
    i32 bootCount_ = 0;
    i32 customWrite_ = 0;   // 0 none, 1 boot-loader protocol, 2 writes ignored, 3 Froggies, 4 Dragonnels
    i32 customRead_ = 0;    // 0 none, 1 Transbeauce 2
    bool exeMode_ = false;
    i32 customDx_ = 0, customDy_ = 0, lastCustomDx_ = 0, lastCustomDy_ = 0;
    bool customLeft_ = false;
};
