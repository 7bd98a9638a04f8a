#pragma once
// The whole emulated computer: every chip as a member, the Bus first, wired at construction.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
    // Why a TOS of this version runs the machine as another model than the one asked for, and
    // which: a TOS 1.04 or older knows only the ST, 1.06 and 1.62 only the STE, and no other TOS 1
    // the Mega STE. None when the TOS runs the model asked for.
    enum class TosModelRule : u8 { None, StOnly, SteOnly, NoMegaSte };
    static TosModelRule tosModelRule(MachineType requested, unsigned tosVersion, MachineType* runs = nullptr);
    static u8 mmuConfigFor(u64 ramBytes);
    // A restart as another model or with another RAM size: the same chips, the RAM cleared and
    // resized, the model told to the bus, the SCC wiring, the memory controller and the PSG output.
    void reconfigure(MachineType type, u64 ramBytes);

    void runFrame();
    // One instruction. A CPU stopped by STOP runs on until an interrupt wakes it and its handler's
    // first instruction has run, for at most kStopWaitFrames frames (a console line says when it
    // stayed stopped). The address of the instruction it ran; none when it ran none (it stayed
    // stopped, or a breakpoint stopped it first).
    std::optional<u32> stepInstruction();
    static constexpr int kStopWaitFrames = 3;

    // Machine-state snapshots: one walk serves both directions. The version is raised whenever
    // the payload's bytes change; a file of another version is refused.
    static constexpr u16 kStateVersion = 23;
    void serializeState(StateArchive& ar);
    // Starts the printer-port DAC's level, and its high-pass state, from R15 as the PSG holds it.
    void startPrinterDac();
    void saveState(std::vector<u8>& out);
    // What became of a load: the state taken, or why the session was left as it was.
    enum class StateLoad : u8 { Ok, NoFile, OtherMachine, Damaged, NewerVersion, OlderVersion };
    StateLoad restoreState(const u8* data, u64 size);
    StateLoad restoreStateFile(const std::string& path);
    bool loadState(const u8* data, u64 size) { return restoreState(data, size) == StateLoad::Ok; }
    bool saveStateFile(const std::string& path);
    bool loadStateFile(const std::string& path) { return restoreStateFile(path) == StateLoad::Ok; }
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

    // ---- What the shell asks. The application starts, resets and equips the machine through
    // these verbs; it never reaches into the bus or the drive controller itself, but for two
    // readers: the hex viewer shows RAM through the bus, and start-up mounts drive A through
    // `mountDriveA` (storage/FloppyMount.h), which prints the shell's line when it fails.

    // A restart as another model, RAM size or CPU core (the same chips, see reconfigure), the
    // Mega STE back at 8 MHz with its cache off and empty, the STE pads of the model and the DMA
    // sound with its Microwire defaults.
    void restartAs(MachineType type, u64 ramBytes, CpuCore core);
    // Every chip as the reset button leaves it; the hard reset is power-on: RAM cleared too.
    void coldReset();
    void hardReset();

    // The TOS image; one that cannot be loaded leaves the previous one mapped.
    bool loadTos(const std::string& path);
    const std::vector<u8>& romImage() const { return bus.rom; }
    u32 tosBase() const { return bus.tosBase; }
    const std::string& tosPath() const { return bus.tosPath; }
    u16 tosVersion() const { return bus.tosVersion; }
    u64 ramBytes() const { return bus.ram.size(); }

    // Floppy drives 0 (A) and 1 (B).
    bool mountFloppy(int drive, const std::string& path);
    void ejectFloppy(int drive);
    // The ST has written the drive's disk and its motor still runs: a disk change waits for it.
    bool floppyWriting(int drive) const { return fdc.writeRunning(drive); }
    // The image file in the drive under the name it has now, however the host renamed it since.
    std::string floppyPath(int drive) const { return fdc.nameNow(drive); }
    // Why the disk in the drive is write-protected; empty while the ST may write it.
    const std::string& floppyReadOnlyWhy(int drive) const { return fdc.drives[drive].readOnlyWhy; }
    void setFastFdc(bool on) { fdc.fastFdc = on; }
    // The drives' host hooks: the floppy's mechanical sounds, and a write a floppy or hard-disk image lost.
    void onDriveSound(std::function<void(FdcSound)> hook) { fdc.soundHook = std::move(hook); }
    void onFloppyWriteLost(std::function<void(const std::string&)> hook) { fdc.writeLostHook = std::move(hook); }
    void onHardDiskWriteLost(std::function<void(const std::string&)> hook) { fdc.acsi.writeLostHook = std::move(hook); }

    // The cartridge port: an image, or the host-folder drive's stub, takes it.
    bool loadCartridge(const std::string& path);
    void ejectCartridge();
    const std::string& cartridgePath() const { return bus.cartPath; }
    bool cartridgePortTaken() const { return !bus.cart.empty(); }

    // Hard-disk images on the ACSI bus. keepAcsi leaves a target that holds the image open.
    bool mountAcsi(int target, const std::string& path);
    bool keepAcsi(int target, const std::string& path);
    void unmountAcsi();
    bool acsiMounted() const { return fdc.acsi.anyEnabled(); }
    int acsiPartitions() { return fdc.acsi.partitionCount(); }
    int acsiPartitions(int target) { return fdc.acsi.partitionCount(target); }
    // The UltraSatan answers on ACSI targets 0 and 1; attaching it twice changes nothing.
    void attachUltraSatan();
    void detachUltraSatan();
    bool ultraSatanAttached() const { return ultraSatanAttached_; }

    // The cartridge-port network adapters: the EtherNEC is the NE2000 alone, the NetUSBee the
    // NE2000 and the ISP1160. Attaching resets the chips.
    void attachEtherNec(NetBackend* backend);
    void detachEtherNec();
    void attachNetUsbee(NetBackend* backend);
    void detachNetUsbee();

    // The MC68881 exists on the Mega STE only; the bus's faulting addresses follow.
    void fitFpu(bool wanted);
    // The joystick bytes of ports 0 and 1, seen by the IKBD and by the STE pads (pad A is
    // joystick 1), and pad A's analog stick.
    void setJoysticks(u8 port0, u8 port1);
    void setPadStick(float x, float y);
    // After a plug on the printer port: the PSG plays R15 exactly while the Pro Sound DAC is in.
    void syncPrinterDac();
    // The PSG and the DMA sound log their register writes at the frame cycle, for the mix that
    // replays them each frame; a machine that nothing mixes keeps no log.
    void logSoundEvents();
    i64 busTime() const { return scheduler.now_; }

private:
    // The DAC switched by the printer-port device, its level and filter from R15.
    void connectPrinterDac_();
    void resetChips_(bool powerOn);

    bool ultraSatanAttached_ = false;

public:

    // The Shifter's hooks: a line of another length, and shift mode 2 being written.
    void onLineLength(int line, int hblPos, int len);
    void onShiftModeHigh();

private:
    void installSchedulerCallbacks();
    void setModel_(MachineType type);
    void beginFrame_();
    void scheduleFrameEvents();
    void finalizeFrame_();
    void stepOnce_();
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
