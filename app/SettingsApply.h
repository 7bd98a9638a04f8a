#pragma once
// The settings that take effect on the running program, each by one function that start-up, the
// restart onto the live settings, a loaded profile and the configuration window all call. Each
// applies what the live settings (`App::config`) say.
#include "config/AppConfig.h"

class App;
struct PassRequests;

// The board's switches, set before the cold reset at start-up and at every restart: the monitor,
// the floppy timing and the FPU socket, which only a Mega STE has.
void applyMonitor(App& a);
void applyFastFdc(App& a);
void applyFpu(App& a);
void applyBoardSwitches(App& a);

// The devices on the ports and on the ACSI bus.
void applyUltraSatan(App& a);
void applyModem(App& a);
void applySlirp(App& a);
void applyNetUsbee(App& a);
void applyEthernec(App& a);
// User-mode networking, then the NetUSBee, then the EtherNEC, which the NetUSBee's NE2000 serves
// when both are asked for.
void applyNetwork(App& a);
void applyPortDevices(App& a);

// MIDI and sound.
void applyMidiLoopback(App& a);
void applyMidiLead(App& a);
void applyMidiOut(App& a);
void applyMidiIn(App& a);
void applyMixGains(App& a);
void applyVolume(App& a);
// The drive noises sound when wanted and their samples loaded; the wish stays in the settings.
void applyDriveSound(App& a);

// The shell's own copies: framing, CRT look, joysticks.
void applyDisplay(App& a);
void applyJoystick(App& a);

// A flag switched from the configuration window: set in the live settings, applied, saved, and
// the machine restarted from cleared RAM at the end of the pass when TOS sees the hardware only
// at its start. False for a flag the window cannot switch live.
bool switchSetting(App& a, bool varko::appconfig::Config::* flag, bool on, PassRequests& rq);
