// The table of the settings file's keys: one row per key, in the order the writer puts them in
// the file, with the text the settings reference gives each; the keys of older files last.
#include <cstdio>
#include <string>

#include "config/Settings.h"

namespace varko::appconfig {

namespace {

// The keyboard joystick drives port 0 only when the value is exactly "0".
void readJoyPort(Config& c, const std::string& v) { c.joyPort = v == "0" ? 0 : 1; }

// Port 0 stays the mouse unless the value is exactly "auto".
void readPort0(Config& c, const std::string& v) { c.port0 = v == "auto" ? "auto" : "mouse"; }

// An older file's single-device key names one device; an empty name would make an unnamed
// device that the device list cannot keep.
bool deviceNamed(const char* key, const std::string& v) {
    // Only a completely empty value is refused; a name made of blanks passes. Both single-device
    // readers call this before they touch their list, so a refused line leaves the list exactly as
    // it was.
    if (!v.empty()) return true;
    // The caller passes its own key so that the message points to the offending line of the
    // settings file. The message goes to stderr and nothing is thrown, so an empty name costs only
    // that one entry and the rest of the settings can still be read.
    std::fprintf(stderr, "[cfg] %s= without a device name — ignored\n", key);
    // The callers push a device only on true, so this result is what keeps the unnamed entry out
    // of midiOut or midiIn.
    return false;
}

// Older files spread one output over two keys: this one appends the device, and midi_out_channels
// then adjusts the entry at the end of the list. The device therefore has to be read before its
// channels. Each call appends without looking for an equal name, so the same device given twice
// makes two entries.
void readMidiOutDevice(Config& c, const std::string& v) {
    // 0xFFFF sets all sixteen bits of the mask, one for each MIDI channel, so a device with no
    // midi_out_channels line after it gets every channel. The last member starts out empty, since
    // this key carries nothing but a name.
    if (deviceNamed("midi_out_device", v)) c.midiOut.push_back({v, 0xFFFF, {}});
}

// Carries no device name of its own, so the value goes to whichever output stands last in the list
// at that moment. Given again for the same device, it replaces the earlier mask and does not add
// to it.
void readMidiOutChannels(Config& c, const std::string& v) {
    // The test is needed because back() on an empty vector is undefined behaviour. A channels line
    // that comes before any output device is therefore dropped without a message. The cast brings
    // the parsed mask to the sixteen bits that the field holds, one per MIDI channel.
    if (!c.midiOut.empty()) c.midiOut.back().channels = static_cast<uint16_t>(parseChannelMask(v));
}

// The input side of the same two-key scheme: the device is appended here and midi_in_channel
// changes it afterwards. Inputs have a list of their own, so lines for outputs and inputs may be
// mixed in a file as long as each device comes before its own channel line.
void readMidiInDevice(Config& c, const std::string& v) {
    // Here the number is a single channel and not a mask as it is for outputs. 0 forces nothing,
    // so messages keep the channel they arrive with until a midi_in_channel line sets one from 1
    // to 16. Writing 0xFFFF here, as the output reader does, would be no valid channel.
    if (deviceNamed("midi_in_device", v)) c.midiIn.push_back({v, 0, {}});
}

// Works on the last input in the list, as readMidiOutChannels does for outputs, but stores one
// channel number. The text goes through midiInChannel, which Settings.h declares among the value
// syntax shared with the reader, so a change to that function also changes how this older key is
// understood.
void readMidiInChannel(Config& c, const std::string& v) {
    // With no input in the list there is nothing to set, and back() must not be called, so the
    // line has no effect.
    if (!c.midiIn.empty()) c.midiIn.back().channel = midiInChannel(v);
}

// The one adapter key of older files named a port device of either port.
void readAdapter(Config& c, const std::string& v) {
    // The value itself decides which port is meant: "urc" fills cartButton and leaves printer
    // alone, while "prosound" does the reverse. Any other text, the empty string included, changes
    // neither field. These are the same fields that the cartbutton and printer keys fill, so when
    // a file holds both the old key and a new one, the one read last wins. A new device belongs
    // under those two keys, not here.
    if (v == "multiface" || v == "urc") c.cartButton = v;
    else if (v == "prosound") c.printer = v;
}

// clang-format off
constexpr Setting kSettings[] = {
    {"rom", Section::Media, PathValue{&Config::rom},
     "TOS or EmuTOS image; empty means `roms/etos192us.img`. A ROM given on the command line is stored here "
     "once it has loaded: a TOS that cannot be found is never stored"},
    {"disk", Section::Media, PathValue{&Config::disk},
     "floppy image in drive A; empty means `disks/diskA.st`"},
    {"diskb", Section::Media, PathValue{&Config::diskB},
     "floppy image in drive B"},
    {"cart", Section::Media, PathValue{&Config::cart},
     "cartridge image (at most 128 KB); gives way to the GEMDOS folder"},
    {"gemdos", Section::Media, PathValue{&Config::gemdos},
     "host folder served as GEMDOS drive C:, or one drive per one-letter subfolder (`C`, `D`, ... `Z`); takes the cartridge port"},
    {"acsi", Section::Media, PathValue{&Config::acsi},
     "hard-disk image on ACSI target 0"},
    {"modem", Section::Machine, FlagValue{&Config::modem},
     "Hayes modem on the serial port, dialling TCP hosts (`ATDT host:port`, port 23 by default)"},
    {"midi_loopback", Section::Sound, FlagValue{&Config::midiLoopback},
     "MIDI OUT fed back into MIDI IN, as with a cable between the two"},
    {"midi_out_gm", Section::Sound, FlagValue{&Config::midiOutGm},
     "MIDI OUT plays on the General MIDI synthesizer (FluidSynth)"},
    {"gm_soundfont", Section::Sound, PathValue{&Config::gmSoundfont},
     "folder of the SoundFont (`.sf2`) for it; the system's SoundFont folders are tried after it"},
    {"midi_out_port", Section::Sound, FlagValue{&Config::midiOutPort},
     "MIDI OUT also on the program's own virtual MIDI port (ALSA sequencer), for other programs to connect to"},
    {"midi_lead_ms", Section::Sound, IntValue{&Config::midiLeadMs, 0, 200},
     "how long after its emulated time a MIDI byte leaves, 0 to 200 ms"},
    {"midi_out_mt32", Section::Sound, FlagValue{&Config::midiOutMt32},
     "MIDI OUT plays on the built-in MT-32 / CM-32L (libmt32emu); switched off when its ROMs cannot be opened"},
    {"mt32_roms", Section::Sound, PathValue{&Config::mt32Roms},
     "folder of the user's own MT-32 / CM-32L control and PCM ROM images, found by their content"},
    {"mt32_model", Section::Sound, TextValue{&Config::mt32Model},
     "`auto`, `mt32` or `cm32l`"},
    {"mix_ym", Section::Sound, RealValue{&Config::mixYm, 0.0f, 2.0f},
     "gain of the YM2149 sound chip, 0 to 2"},
    {"mix_dma", Section::Sound, RealValue{&Config::mixDma, 0.0f, 2.0f},
     "gain of the STE DMA sound, 0 to 2"},
    {"mix_drive", Section::Sound, RealValue{&Config::mixDrive, 0.0f, 2.0f},
     "gain of the drive noises, 0 to 2"},
    {"mix_mt32", Section::Sound, RealValue{&Config::mixMt32, 0.0f, 2.0f},
     "gain of the MT-32 synthesizer, 0 to 2"},
    {"mix_gm", Section::Sound, RealValue{&Config::mixGm, 0.0f, 2.0f},
     "gain of the General MIDI synthesizer, 0 to 2"},
    {"printer", Section::Machine, TextValue{&Config::printer},
     "device on the printer port: `prosound` (8-bit sound DAC), or empty / `none`"},
    {"cartbutton", Section::Machine, TextValue{&Config::cartButton},
     "freeze button on the cartridge port: `multiface` or `urc`, or empty / `none`"},
    {"mix_dac", Section::Sound, RealValue{&Config::mixDac, 0.0f, 2.0f},
     "gain of the printer-port DAC, 0 to 2"},
    {"ethernec", Section::Machine, FlagValue{&Config::ethernec},
     "EtherNEC network adapter on the cartridge port (refused while a cartridge or the GEMDOS folder holds it)"},
    {"netusbee", Section::Machine, FlagValue{&Config::netusbee},
     "NetUSBee network and USB adapter on the cartridge port (refused likewise)"},
    {"slirp", Section::Machine, FlagValue{&Config::slirp},
     "user-mode network for the adapters; not in this build, so frames sent are dropped"},
    {"ultrasatan", Section::Media, FlagValue{&Config::ultrasatan},
     "UltraSatan SD-card adapter on ACSI targets 0 and 1 (its first slot is the `acsi` image)"},
    {"sd2", Section::Media, PathValue{&Config::sd2},
     "image of the UltraSatan's second slot (ACSI target 1)"},
    {"mono", Section::Machine, FlagValue{&Config::mono},
     "monochrome monitor (high resolution) instead of colour"},
    {"cpu", Section::Machine, TextValue{&Config::cpu},
     "CPU core; `ruzar` is the only one"},
    {"machine", Section::Machine, TextValue{&Config::machine},
     "`st`, `megast`, `ste` or `megaste`; another word gives an ST. A TOS that cannot run on the model changes it at start"},
    {"mem", Section::Machine, TextValue{&Config::mem},
     "RAM: `256k`, `512k`, `1m`, `2m` or `4m`; another value gives 512 KB"},
    {"fpu", Section::Machine, FlagValue{&Config::fpu},
     "MC68881 in the FPU socket (Mega STE only)"},
    {"joyport", Section::Input, IntValue{&Config::joyPort, 0, 1},
     "ST port the keyboard joystick (F11) drives: `0` or `1`", readJoyPort},
    {"joymap", Section::Input, TextValue{&Config::joymap},
     "host pads and their ST ports, `GUID:role` separated by `,` (role `0` or `1`, or `x` to leave the pad out); set in the \"Joystick\" window"},
    {"port0", Section::Input, TextValue{&Config::port0},
     "`mouse`: port 0 stays the mouse; `auto`: host pads may take port 0 too", readPort0},
    {"joydeadzone", Section::Input, RealValue{&Config::joyDeadzone, 0.0f, 0.95f, RealValue::GivesDefault},
     "analog stick dead zone, 0 to 0.95 (a value outside gives 0.3)"},
    {"fastfdc", Section::Media, FlagValue{&Config::fastFdc},
     "floppy delays divided by 10 (faster loading, less exact timing)"},
    {"volume", Section::Sound, RealValue{&Config::volume, 0.0f, 1.0f},
     "master volume, 0 to 1"},
    {"audio_latency_ms", Section::Sound, IntValue{&Config::audioLatencyMs, kAudioLatencyMinMs, kAudioLatencyMaxMs},
     "audio cushion in ms, used between 20 and 250; applies at the next start (`--audio-latency` sets it)"},
    {"drivesound", Section::Media, FlagValue{&Config::driveSound},
     "floppy drive noises, when their WAV files are in `roms/drivesound/epson_smd480l`"},
    {"midi_out_devices", Section::Sound, ListValue{readMidiOutDevices, writeMidiOutDevices},
     "host MIDI outputs that get the ST's MIDI OUT: records `name\\|channels\\|id` separated by `;` (channels like `1-3,10`, `none`; empty = all)"},
    {"midi_in_devices", Section::Sound, ListValue{readMidiInDevices, writeMidiInDevices},
     "host MIDI inputs merged into the ST's MIDI IN: records `name\\|channel\\|id` (channel 1-16 forces every message onto it, 0 keeps each one's own)"},
    {"showHex", Section::MainFileOnly, FlagValue{&Config::showHex},
     "\"Memory (hex)\" window open"},
    {"showCpu", Section::MainFileOnly, FlagValue{&Config::showCpu},
     "\"CPU 68000\" window open"},
    {"showJoy", Section::MainFileOnly, FlagValue{&Config::showJoy},
     "\"Joystick\" window open"},
    {"showKbd", Section::MainFileOnly, FlagValue{&Config::showKbd},
     "on-screen keyboard open"},
    {"showCfg", Section::MainFileOnly, FlagValue{&Config::showCfg},
     "\"Configuration\" window open"},
    {"showFloppy", Section::MainFileOnly, FlagValue{&Config::showFloppy},
     "\"Floppies\" window open"},
    {"uiVersion", Section::MainFileOnly, IntValue{&Config::uiVersion},
     "layout version; the program writes 4, and an older number puts the windows back in their default places"},
    {"dock", Section::MainFileOnly, FlagValue{&Config::dock},
     "Display > Docked mode: the tool windows dock around the ST screen"},
    {"autozoom", Section::Display, FlagValue{&Config::autozoom},
     "adaptive framing of the ST picture (F10 in kiosk mode)"},
    {"crt", Section::Display, FlagValue{&Config::crt},
     "CRT effects on (`--crt`, `--crt-preset` set it)"},
    {"crt_bright", Section::Display, RealValue{&Config::crtBright, -0.5f, 0.5f},
     "brightness, -0.5 to 0.5"},
    {"crt_contrast", Section::Display, RealValue{&Config::crtContrast, 0.5f, 1.5f},
     "contrast, 0.5 to 1.5"},
    {"crt_sat", Section::Display, RealValue{&Config::crtSat, 0.0f, 2.0f},
     "saturation, 0 to 2"},
    {"crt_hue", Section::Display, RealValue{&Config::crtHue, -0.5f, 0.5f},
     "hue shift, -0.5 to 0.5"},
    {"crt_sharp", Section::Display, RealValue{&Config::crtSharp, 0.0f, 1.0f},
     "sharpness, 0 to 1"},
    {"crt_persist", Section::Display, RealValue{&Config::crtPersist, 0.0f, 0.98f},
     "phosphor persistence, 0 to 0.98"},
    {"crt_scanlines", Section::Display, RealValue{&Config::crtScanlines, 0.0f, 1.0f},
     "scanline strength, 0 to 1"},
    {"crt_barrel", Section::Display, RealValue{&Config::crtBarrel, 0.0f, 0.2f},
     "barrel distortion, 0 to 0.2"},
    {"crt_mask", Section::Display, IntValue{&Config::crtMask, 0, 3},
     "shadow mask: 0 off, 1 triad, 2 grille, 3 dots"},
    {"crt_maskstr", Section::Display, RealValue{&Config::crtMaskStr, 0.0f, 1.0f},
     "shadow-mask strength, 0 to 1"},
    {"crt_lumgain", Section::Display, RealValue{&Config::crtLumGain, 1.0f, 2.0f},
     "luminance gain, 1 to 2"},
    {"crt_center", Section::Display, RealValue{&Config::crtCenter, 0.5f, 1.0f},
     "centre lighting (vignette), 0.5 to 1"},
    {"crt_gamma", Section::Display, RealValue{&Config::crtGamma, 0.6f, 2.6f},
     "phosphor gamma, 0.6 to 2.6"},
    {"rtc", Section::MainFileOnly, TextValue{&Config::rtc},
     "the Mega ST clock at the last save: seconds, minutes, hours, weekday, day, month, year since 1980"},
    {"rtc_saved", Section::MainFileOnly, Int64Value{&Config::rtcSaved},
     "host time (seconds since 1970) of that save; the clock runs on by the time elapsed"},
    {"kiosk_romdir", Section::MainFileOnly, PathListValue{&Config::kioskRomDirs},
     "an extra folder of the kiosk launcher; one line per folder"},
    // Keys of older files: read, never written.
    {"showDisk", Section::Legacy, FlagValue{&Config::showFloppy}, {}},
    {"midi_out_device", Section::Legacy, {}, {}, readMidiOutDevice},
    {"midi_out_channels", Section::Legacy, {}, {}, readMidiOutChannels},
    {"midi_in_device", Section::Legacy, {}, {}, readMidiInDevice},
    {"midi_in_channel", Section::Legacy, {}, {}, readMidiInChannel},
    {"adapter", Section::Legacy, {}, {}, readAdapter},
};
// clang-format on

}  // namespace

// The span refers to the constant table itself, which lives as long as the program, so callers may
// keep it and the key and text views in its rows. Its length comes from the array, so a new row
// needs no count changed, but its place matters because the writer follows the table's order. A
// row without a value kind, such as midi_out_device, names no field and depends wholly on its read
// function. A row with both, such as joyport, goes by the function: "00" gives port 1 there,
// because readJoyPort compares the text with "0" and does not convert it to a number.
std::span<const Setting> settings() { return kSettings; }

}  // namespace varko::appconfig
