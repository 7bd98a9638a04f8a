#pragma once
// The whole emulated computer: every chip as a member, the Bus first, wired at construction.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/Blitter.h"
#include "machine/Bus.h"
#include "machine/ChipPorts.h"
#include "machine/Cpu68k.h"
#include "machine/Ikbd.h"
#include "machine/Mfp.h"
#include "machine/MidiAcia.h"
#include "machine/Rtc.h"
#include "base/Scheduler.h"
#include "base/Types.h"
#include "net/Isp1160.h"
#include "net/Ne2000.h"
#include "net/PortDevices.h"
#include "net/Scc.h"
#include "sound/DmaSound.h"
#include "sound/YM2149.h"
#include "storage/Fdc.h"
#include "storage/GemdosHd.h"
#include "storage/UltraSatan.h"
#include "video/Shifter.h"

struct StateArchive;

class Machine {
public:
    Machine(u64 ramBytes, CpuCore core, MachineType type);
    ~Machine();
    // The hooks installed at construction capture this object's address.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    Machine(Machine&&) = delete;
    Machine& operator=(Machine&&) = delete;

    static MachineType adjustMachineForTos(MachineType requested, const std::string& romPath);
    static u8 mmuConfigFor(u64 ramBytes);
    // A restart as another model or with another RAM size: the same chips, the RAM cleared and
    // resized, the model told to the bus, the SCC wiring, the memory controller and the PSG output.
    void reconfigure(MachineType type, u64 ramBytes);

    void runFrame();
    void stepInstruction();

    // Machine-state snapshots: one walk serves both directions.
    void serializeState(StateArchive& ar);
    // Starts the printer-port DAC's level, and its high-pass state, from R15 as the PSG holds it.
    void startPrinterDac();
    void saveState(std::vector<u8>& out);
    bool loadState(const u8* data, u64 size);
    bool saveStateFile(const std::string& path);
    bool loadStateFile(const std::string& path);
    u8 peripheralFlags() const;

    MachineType machineType() const { return machineType_; }
    u8 mmuConfig() const { return mmuConfig_; }
    void setMmuConfig(u8 v) { mmuConfig_ = v; }
    // After a reset the next runFrame begins a new frame at the present bus time.
    void restartFrames() { frameOpen_ = frameStarted_ = false; }
    i64 frameStart() const { return frameStart_; }
    i64 frameEnd() const { return frameEnd_; }
    bool frameOpen() const { return frameOpen_; }
    int cyclesPerLine() const { return cpl_; }
    int linesPerFrame() const { return lpf_; }
    i64 lineCarry() const { return lineCarry_; }
    // Live bus time minus the start of the current frame.
    i64 frameCycle() const;

    Bus bus;
    // What the chips see of the bus, the CPU and the serial line: they reach those only here.
    BusMemoryPort memoryPort;
    CpuHostPort cpuPort;
    MfpSerialPort serialPort;
    Shifter shifter;
    YM2149 psg;
    DmaSound dmaSound;
    Blitter blitter;

private:
    u8 mmuConfig_ = 0x04;   // $FF8001 memory configuration (R/W)

public:
    Mfp mfp;
    Ikbd ikbd;
    Fdc fdc;
    Rtc rtc;
    MidiAcia midiAcia;
    Cpu68k cpu;
    GemdosHd gemdosHd;
    Scc scc;
    Ne2000 ne2000;
    UltraSatan ultraSatan;
    Isp1160 isp1160;
    PortDevices ports;
    Scheduler scheduler;

    bool ultraSatanAttached_ = false;

    // The Shifter's hooks: a line of another length, and shift mode 2 being written.
    void onLineLength(int line, int hblPos, int len);
    void onShiftModeHigh();

private:
    void installSchedulerCallbacks();
    void setModel_(MachineType type);
    void beginFrame_();
    void scheduleFrameEvents();
    void finalizeFrame_();
    void onRender();
    void onTimerB();
    void onHbl();
    void onVbl();
    void onVideoCounterRestart();
    i64 timerBTime(int line) const;
    int hblOffset() const;
    bool steClass() const { return isSteClass(machineType_); }

    i64 tbDue_ = 0;
    MachineType machineType_;
    size_t lastStateSize_ = 0;   // the last snapshot's size, reserved up front by the next
    std::vector<u8> rollback_;   // the session as it stood before a load, reused between loads
    i64 frameStart_ = 0;
    bool frameStarted_ = false;
    i64 frameEnd_ = 0;
    bool frameOpen_ = false;
    i32 renderLine_ = 0;
    i32 tbLine_ = 0;
    i32 hblLine_ = 0;
    i64 lineCarry_ = 0;
    i32 v2Line_ = -1;
    bool v2Enabled_ = false;
    bool lineLenEnabled_ = true;
    i32 curLineLen_ = 512;
    i32 cpl_ = 512;
    i32 lpf_ = 313;
    i32 shownLines_ = 200;
    i32 displayEnd_ = 376;
    i32 firstShownLine_ = 63;
};
