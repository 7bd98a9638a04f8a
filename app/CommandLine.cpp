// The process arguments: options into the App, the ROM and disk images into the positional list.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/App.h"

namespace {

const char kUsage[] =
    "Varko - Atari ST emulator\n"
    "Usage: varko [options] [<rom.img> [<disk.st>]]\n"
    "\n"
    "  --help, -h            this help\n"
    "  --version             build identity\n"
    "  --kiosk               kiosk (arcade cabinet) mode\n"
    "  --kiosk-monitor N     monitor index for kiosk mode\n"
    "  --audio-latency MS    audio cushion in ms (default 85, clamped 20-250;\n"
    "                        raise to 120-150 on a tight machine - an underrun\n"
    "                        costs an audible gap, a little more latency does not)\n"
    "  --crt                 enable CRT effects\n"
    "  --crt-preset NAME     off|light|arcade|phosphor (implies --crt)\n"
    "  --run-frames N        quit after N emulated frames (harness use)\n"
    "  --shot PATH           dump the ST framebuffer as PPM before that exit\n"
    "  --scancode-at N H     raw ST scancodes (hex, comma-separated) at frame N\n"
    "                        (repeatable; space=39, numeric pad 0-9 =\n"
    "                         70,6d,6e,6f,6a,6b,6c,67,68,69)\n"
    "  --key-hold N          frames a key stays down (default 2)\n"
    "  --joy-at N VAL        HOLD joystick port 1 state VAL from frame N on\n"
    "                        (bits: up$01 down$02 left$04 right$08 fire$80)\n"
    "  --mouse-at N S        mouse script from frame N: L/R/U/D = +/-8 px,\n"
    "                        1/2 = left/right click, . = idle (1 frame each)\n"
    "\n"
    "Without a positional argument, the last ROM from varko.cfg is reloaded\n"
    "(or EmuTOS US). Headless runs: see varko-headless --help.\n";

std::vector<uint8_t> hexList(const char* text) {
    std::vector<uint8_t> out;
    const char* p = text;
    while (*p) {
        out.push_back(uint8_t(std::strtoul(p, nullptr, 16)));
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

}  // namespace

void copyCrtIntoConfig(const varko::CrtParams& p, varko::appconfig::Config& c) {
    c.crtBright = p.brightness, c.crtContrast = p.contrast, c.crtSat = p.saturation, c.crtHue = p.hue;
    c.crtSharp = p.sharpness, c.crtPersist = p.persistence, c.crtScanlines = p.scanlines;
    c.crtBarrel = p.barrel, c.crtMask = p.maskType, c.crtMaskStr = p.maskStrength;
    c.crtLumGain = p.lumGain, c.crtCenter = p.center, c.crtGamma = p.gamma;
}

int parseCommandLine(App& a, int argc, char** argv, std::vector<std::string>& positional) {
    int latency = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || !*arg) continue;
        const int rest = argc - 1 - i;
        auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };
        if (is("--help") || is("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (is("--version")) {
            std::printf("Varko %s\n", "0.6.1");
            return 0;
        }
        if (is("--kiosk")) {
            a.kiosk = a.startedInKiosk = true;
        } else if (is("--crt")) {
            a.crtEnabled = true;
        } else if (is("--kiosk-monitor") && rest >= 1) {
            a.kioskMonitor = std::atoi(argv[++i]);
        } else if (is("--audio-latency") && rest >= 1) {
            latency = std::atoi(argv[++i]);
        } else if (is("--crt-preset") && rest >= 1) {
            const char* name = argv[++i];
            if (!applyCrtPreset(name, a.crt, a.crtEnabled))
                std::fprintf(stderr, "[main] unknown CRT preset: '%s' (off|light|arcade|phosphor)\n", name);
        } else if (is("--run-frames") && rest >= 1) {
            a.runFrames = true;
            a.runFramesLeft = int(std::atol(argv[++i]));
        } else if (is("--shot") && rest >= 1) {
            a.shotPath = argv[++i];
        } else if (is("--key-hold") && rest >= 1) {
            a.keyHold = std::atoi(argv[++i]);
        } else if (is("--scancode-at") && rest >= 2) {
            const int frame = int(std::atol(argv[i + 1]));
            a.scancodeSchedule.push_back({frame, hexList(argv[i + 2])});
            i += 2;
        } else if (is("--joy-at") && rest >= 2) {
            const int frame = int(std::atol(argv[i + 1]));
            a.joySchedule.push_back({frame, uint8_t(std::strtoul(argv[i + 2], nullptr, 0))});
            i += 2;
        } else if (is("--mouse-at") && rest >= 2) {
            a.mouseSchedule.push_back({int(std::atol(argv[i + 1])), argv[i + 2]});
            i += 2;
        } else if (arg[0] == '-') {
            std::fprintf(stderr, "[main] unknown option: '%s'\nTry 'varko --help' for the list of options.\n", arg);
            return 2;
        } else {
            positional.emplace_back(arg);
        }
    }
    a.config.crt = a.crtEnabled;
    copyCrtIntoConfig(a.crt, a.config);
    if (latency > 0) a.config.audioLatencyMs = latency;
    return -1;
}
