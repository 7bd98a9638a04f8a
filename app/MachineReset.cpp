// The cold reset every chip of the machine gets at start-up and on the Reset request, and the hard
// reset that also clears RAM, as after power-on.
#include "app/App.h"

namespace {

void resetMachine(Machine& m, bool hard) {
    if (hard) m.bus.ram.assign(m.bus.ram.size(), 0);
    m.psg.reset();
    restartSoundFrame(m);
    m.dmaSound.reset(hard);
    m.mfp.reset();
    m.shifter.reset();
    m.fdc.reset(hard);
    m.blitter.reset();
    m.ikbd.resetHw();
    // The Mega STE comes up at 8 MHz with its cache off and empty.
    m.bus.mste.reset();
    m.cpu.setMegaSteSpeed(false);
    m.bus.fpu.reset();
    m.bus.pads.megaStePads = m.machineType() == MachineType::MegaSte;
    m.gemdosHd.reset();
    m.scc.reset();
    // The MIDI ACIA has no reset line; only its receive poll is armed again.
    m.midiAcia.armRxPace();
    m.ports.reset();
    // The memory controller keeps the bank sizes TOS gave it across a reset; after power-on it
    // knows none until TOS has sized the RAM.
    if (hard) m.setMmuConfig(0);
    m.bus.seedResetVectors();
    m.cpu.reset();
    m.restartFrames();
}

}  // namespace

void restartSoundFrame(Machine& m) {
    std::copy(std::begin(m.psg.regs_), std::end(m.psg.regs_), std::begin(m.psg.frameRegs_));
    m.psg.events_.clear();
}

void coldReset(App& a) { resetMachine(*a.machine, false); }

void hardReset(App& a) { resetMachine(*a.machine, true); }
