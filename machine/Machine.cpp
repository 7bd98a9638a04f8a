// Machine assembly: builds every chip, tells the Bus where each one is and wires them together.
#include "machine/Machine.h"

#include "config/HostFile.h"
#include "base/Switches.h"

#include <cstdio>
#include <cstdlib>

// Connects the chips to each other through pointers and callbacks, then fits them to the chosen
// model and registers the handlers for timed events. Afterwards the scheduler drives the machine:
// an event runs its chip's handler and, for most chips, has the CPU look at its interrupt level
// again. Resets and model changes reuse this wiring and alter state only. A TOS image can also
// force another model, which is decided from its version number before a machine is needed.
Machine::Machine(u64 ramBytes, CpuCore core, MachineType type)
    : bus(ramBytes),
      memoryPort(bus),
      // The CPU and the MFP are built further down: their ports only keep where they will be.
      cpuPort(*&cpu),
      serialPort(*&mfp),
      shifter(memoryPort),
      ikbd(mfp),
      cpu(bus, core),
      gemdosHd(memoryPort, cpuPort),
      machineType_(type) {
    scc.reset();
    mmuConfig_ = mmuConfigFor(ramBytes);

    // These pointers refer to members of this same object, so the bus owns none of them and they
    // stay valid as long as the machine does.
    bus.shifter = &shifter;
    bus.psg = &psg;
    bus.mmu.config = &mmuConfig_;
    bus.mfp = &mfp;
    bus.ikbd = &ikbd;
    bus.fdc = &fdc;
    bus.dmaSound = &dmaSound;
    bus.blitter = &blitter;
    bus.rtc = &rtc;
    bus.midiAcia = &midiAcia;
    bus.cpu = &cpu;
    bus.pads.megaStePads = type == MachineType::MegaSte;
    blitter.bus = &bus;
    midiAcia.mfp = &mfp;

    // The Shifter asks for the time and the CPU's position through these hooks when it needs them,
    // so it gets the values of that moment and not of the last event.
    shifter.vcFrameCycleFn_ = [this] { return frameCycle(); };
    shifter.frameCycleFn_ = [this] { return frameCycle(); };
    shifter.busWaitFn_ = [this](int n) { cpu.addBusWaitCycles(n); };
    shifter.cpuPcFn_ = [this] { return cpu.pc(); };
    shifter.cyclesIntoInstrFn_ = [this] { return cpu.cyclesIntoInstr(); };

    // The address is read as hexadecimal. Without the switch no writeWatch is installed.
    if (const char* watch = switches().text(Sw::Watch)) {
        bus.watchBase = u32(std::strtoul(watch, nullptr, 16));
        bus.writeWatch = [this](u32 addr, u8 value) {
            const long long fc = frameCycle();
            std::fprintf(stderr, "[WATCH] fc=%lld line=%lld cyc=%lld addr=%06x val=%02x pc=%06x\n", fc,
                         fc / cpl_, fc % cpl_, addr, value, cpu.pc());
        };
    }

    // now_ alone does not include what the CPU has run since its quantum began. Adding those
    // cycles gives the present time: 1000 plus 40 run reads as 1040.
    auto live = [this] { return scheduler.now_ + cpu.cyclesRunInQuantum(); };
    rtc.liveClock_ = live;
    ultraSatan.clock_ = live;
    // The same sum again, written as a plain function with an owner pointer because this hook
    // takes that form and not a capturing lambda.
    scheduler.liveClock_ = {[](const void* owner) {
                                const Machine& m = *static_cast<const Machine*>(owner);
                                return m.scheduler.now_ + m.cpu.cyclesRunInQuantum();
                            },
                            this};

    cpu.setScheduler(&scheduler);
    // Lets the scheduler stop the CPU before its planned quantum is over.
    scheduler.onQuantumCut_ = Scheduler::Callback::on(this, [](Machine& m) { m.cpu.endTimeslice(); });

    // Only the presence of the switch counts; its text is not looked at.
    v2Enabled_ = switches().text(Sw::V2) != nullptr;
    lineLenEnabled_ = Shifter::lineLenEnv();
    shifter.onLineLength_ = [this](int line, int hblPos, int len) { onLineLength(line, hblPos, len); };
    shifter.onShiftModeHigh_ = [this] { onShiftModeHigh(); };

    // The written value is ignored here because the drive controller reads register 14 back
    // through its portA hook, set just below.
    psg.portAFn = [this](u8) { fdc.refreshDriveSide(); };
    // The DMA chip moves sectors through the memory port, port A selects drive and side, INTRQ
    // is GPIP 5.
    fdc.memory = &memoryPort;
    fdc.cpu = &cpuPort;
    fdc.portA = [this] { return psg.regs_[14]; };
    fdc.irqLine = mfp.lineHook(&Mfp::fdcIrqLine);

    mfp.scheduler = &scheduler;
    ikbd.scheduler = &scheduler;
    midiAcia.scheduler = &scheduler;
    fdc.scheduler = &scheduler;
    blitter.scheduler = &scheduler;
    dmaSound.scheduler_ = &scheduler;
    dmaSound.memory_ = &memoryPort;
    // XSINT feeds timer A's input and GPIP 7, which then reads monochrome detect XOR XSINT.
    mfp.xsintConnected = true;
    // One level change has to reach both inputs, so the sound chip gets a single callback that
    // passes it on twice.
    dmaSound.setMfp([this](bool level) {
        mfp.setXsintLine(level);
        mfp.timerA_setLineInput(level);
    });
    // The cartridge-port freeze buttons pull GPIP 7 and the ring indicator.
    ports.buttonLine = mfp.lineHook(&Mfp::buttonLow);
    ports.ringLine = mfp.lineHook(&Mfp::riLow);

    // The CPU hands the host-folder drive its reserved words, and asks the SCC for level 5.
    cpu.state().hostDriveOpcode = [this](u16 op) { return gemdosHd.handleOpcode(op); };
    // The SCC's interrupt output is active low, so 0 means a request. This hook and the next are
    // installed for every model; what depends on the model is bus.scc, set in setModel_.
    cpu.state().sccIrq = [this] { return scc.intOut == 0; };
    cpu.state().sccIack = [this] { return scc.processIack(); };

    setModel_(type);
    installSchedulerCallbacks();
}

Machine::~Machine() = default;

u8 Machine::mmuConfigFor(u64 ramBytes) { return Mmu::defaultConfig(ramBytes); }

// assign both resizes and clears, so old contents are gone even when the size stays the same. No
// chip is reset here.
void Machine::reconfigure(MachineType type, u64 ramBytes) {
    bus.ram.assign(ramBytes, 0);
    mmuConfig_ = mmuConfigFor(ramBytes);
    setModel_(type);
}

// The model is set first, then what the Mega STE may have left behind is undone: its control
// register, its cache and its higher clock. Of the chip resets only the DMA sound's is called,
// with its power-on flag.
void Machine::restartAs(MachineType type, u64 ramBytes, CpuCore core) {
    reconfigure(type, ramBytes);
    bus.mste.msteCtl = 0;
    bus.megaSteCacheFlush();
    cpu.setMegaSteSpeed(false);
    cpu.setCore(core);
    bus.pads.megaStePads = type == MachineType::MegaSte;
    dmaSound.reset(true);
}

void Machine::coldReset() { resetChips_(false); }

void Machine::hardReset() { resetChips_(true); }

// Both resets share this path. powerOn additionally clears the RAM and the memory configuration,
// and is passed on to the DMA sound and the drive controller, which tell the two cases apart.
void Machine::resetChips_(bool powerOn) {
    // Keeps the size and zeroes the contents. This has to come before the reset vectors are seeded
    // further down.
    if (powerOn) bus.ram.assign(bus.ram.size(), 0);
    psg.reset();
    psg.restartFrame();
    dmaSound.reset(powerOn);
    mfp.reset();
    shifter.reset();
    fdc.reset(powerOn);
    blitter.reset();
    ikbd.resetHw();
    // The Mega STE comes up at 8 MHz with its cache off and empty.
    bus.mste.reset();
    cpu.setMegaSteSpeed(false);
    bus.fpu.reset();
    bus.pads.megaStePads = machineType_ == MachineType::MegaSte;
    gemdosHd.reset();
    scc.reset();
    // The MIDI ACIA has no reset line; only its receive poll is armed again.
    midiAcia.armRxPace();
    ports.reset();
    // The memory controller keeps the bank sizes TOS gave it across a reset; after power-on it
    // knows none until TOS has sized the RAM.
    if (powerOn) mmuConfig_ = 0;
    // Must come before the CPU reset: a 68000 takes its stack pointer and start address from the
    // first eight bytes of memory.
    bus.seedResetVectors();
    cpu.reset();
    restartFrames();
}

// Construction and reconfigure both come through here, so the bus, the sound chip and machineType_
// cannot disagree about the model. The SCC object exists on every model but is visible on the bus
// of the Mega STE alone; elsewhere the pointer is null.
void Machine::setModel_(MachineType type) {
    machineType_ = type;
    bus.machineType = type;
    bus.scc = type == MachineType::MegaSte ? &scc : nullptr;
    psg.stClass = !isSteClass(type);
    psg.steClass = isSteClass(type);
    psg.levelFactor = isSteClass(type) ? 0.5f : 1.0f;
}

// Compares the version as a BCD-style number, 0x0162 for 1.62. A Mega STE with 0x0104 becomes an
// ST, with 0x0162 an STE, and with 0x0206 stays as asked. runs may be null; otherwise it is filled
// in even when no rule applies.
Machine::TosModelRule Machine::tosModelRule(MachineType requested, unsigned v, MachineType* runs) {
    TosModelRule rule = TosModelRule::None;
    MachineType model = requested;
    if (v <= 0x0104) {
        if (isSteClass(requested)) rule = TosModelRule::StOnly, model = MachineType::St;
    } else if (v == 0x0106 || v == 0x0162) {
        // This range holds in both directions: an ST or Mega ST is moved up to an STE just as a
        // Mega STE is moved down.
        if (requested != MachineType::Ste) rule = TosModelRule::SteOnly, model = MachineType::Ste;
    } else if (v <= 0x01FF && requested == MachineType::MegaSte) {
        rule = TosModelRule::NoMegaSte, model = MachineType::Ste;
    }
    if (runs) *runs = model;
    return rule;
}

// Reads the version from the ROM header without loading the image. If the file cannot be opened or
// is too short, the requested model is returned unchanged and nothing is printed here.
MachineType Machine::adjustMachineForTos(MachineType requested, const std::string& romPath) {
    // Only a regular file is peeked at; the ROM load that follows reports anything else.
    varko::hostfile::Open opened;
    std::FILE* f = varko::hostfile::openRegular(romPath, opened);
    if (!f) return requested;
    unsigned char b[2];
    const bool ok = std::fseek(f, 2, SEEK_SET) == 0 && std::fread(b, 1, 2, f) == 2;
    // Closed before the result is tested, so a failed read does not leave the file open.
    std::fclose(f);
    if (!ok) return requested;
    // The version is stored high byte first at offset 2: bytes 01 62 give 0x0162, printed as 1.62
    // because the minor part is shown in hexadecimal.
    const unsigned v = unsigned(b[0]) << 8 | b[1];
    const unsigned major = v >> 8, minor = v & 0xFF;
    auto id = [](MachineType t) {
        switch (t) {
        case MachineType::St: return "st";
        case MachineType::MegaSt: return "megast";
        case MachineType::Ste: return "ste";
        default: return "megaste";
        }
    };
    MachineType runs = requested;
    switch (tosModelRule(requested, v, &runs)) {
    case TosModelRule::None: break;
    case TosModelRule::StOnly:
        // This rule arises only for STE-class requests, so two names are enough; the next case can
        // come from three models and uses id.
        std::fprintf(stderr,
                     "[Varko] TOS %X.%02X only runs in ST mode (68000) — switching %s -> ST.\n"
                     "        For STE/Mega STE, use EmuTOS 256 KB (etos256*) or TOS 1.62/2.06.\n",
                     major, minor, requested == MachineType::MegaSte ? "megaste" : "ste");
        break;
    case TosModelRule::SteOnly:
        std::fprintf(stderr,
                     "[Varko] TOS %X.%02X is an STE-only ROM — switching %s -> STE.\n"
                     "        (on ST its RAM clear overruns and halts the CPU: frozen screen)\n",
                     1u, minor, id(requested));
        break;
    case TosModelRule::NoMegaSte:
        std::fprintf(stderr,
                     "[Varko] TOS %X.%02X does not support the Mega STE (cache/SCU/16 MHz) — switching "
                     "Mega STE -> STE.\n        For a real Mega STE, use TOS 2.06 (tos206*) or EmuTOS 256 KB "
                     "(etos256*).\n",
                     1u, minor);
        break;
    }
    return runs;
}

// Binds each event type to its handler. In the paired handlers the chip must act first, since
// updateIpl would otherwise judge the interrupt level from before the event.
void Machine::installSchedulerCallbacks() {
    using C = Scheduler::Callback;
    auto& s = scheduler;
    s.install<Scheduler::RenderLine>(C::of<&Machine::onRender>(this));
    s.install<Scheduler::MfpTimerA>(C::on(this, [](Machine& m) { m.mfp.onTimerExpire(0), m.cpu.updateIpl(); }));
    s.install<Scheduler::TimerBLine>(C::of<&Machine::onTimerB>(this));
    s.install<Scheduler::MfpTimerB>(C::on(this, [](Machine& m) { m.mfp.onTimerExpire(1), m.cpu.updateIpl(); }));
    s.install<Scheduler::MfpTimerC>(C::on(this, [](Machine& m) { m.mfp.onTimerExpire(2), m.cpu.updateIpl(); }));
    // Timer D expires through the CPU's quick timers and not through mfp.onTimerExpire like the
    // other three, which is why they are attached to the scheduler and the MFP at the end.
    s.install<Scheduler::MfpTimerD>(C::on(this, [](Machine& m) { m.cpu.quickTimers().expireTimerD(), m.cpu.updateIpl(); }));
    s.install<Scheduler::IplUpdate>(C::on(this, [](Machine& m) { m.cpu.updateIplNow(); }));
    s.install<Scheduler::Fdc>(C::on(this, [](Machine& m) { m.fdc.onFdcEvent(), m.cpu.updateIpl(); }));
    s.install<Scheduler::IkbdReset>(C::on(this, [](Machine& m) { m.ikbd.onResetResponse(), m.cpu.updateIpl(); }));
    s.install<Scheduler::IkbdRx>(C::on(this, [](Machine& m) { m.ikbd.onRxDeliver(), m.cpu.updateIpl(); }));
    s.install<Scheduler::IkbdTx>(C::on(this, [](Machine& m) { m.ikbd.onTxEmpty(), m.cpu.updateIpl(); }));
    s.install<Scheduler::MidiTx>(C::on(this, [](Machine& m) { m.midiAcia.onTxEmpty(), m.cpu.updateIpl(); }));
    s.install<Scheduler::MidiRxPace>(C::on(this, [](Machine& m) { m.midiAcia.onRxPace(), m.cpu.updateIpl(); }));
    s.install<Scheduler::MfpSerialRx>(C::on(this, [](Machine& m) { m.mfp.onSerialRxEvent(), m.cpu.updateIpl(); }));
    // The Microwire shift is not followed by an interrupt level update, unlike the chip events
    // around it.
    s.install<Scheduler::Microwire>(C::on(this, [](Machine& m) { m.dmaSound.onMicrowireShift(); }));
    s.install<Scheduler::BlitterSlice>(C::on(this, [](Machine& m) { m.blitter.onSlice(), m.cpu.updateIpl(); }));
    s.install<Scheduler::VideoCounterRestart>(C::of<&Machine::onVideoCounterRestart>(this));
    s.install<Scheduler::Hbl>(C::of<&Machine::onHbl>(this));
    s.install<Scheduler::Vbl>(C::of<&Machine::onVbl>(this));
    // Timer D's quiet passes, and those the CPU runs itself (machine/QuickTimers.h).
    cpu.quickTimers().attach(scheduler, mfp);
}
