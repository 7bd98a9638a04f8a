// The process arguments: options into the App, the ROM and disk images into the positional list.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/App.h"

namespace {

// Printed on stdout by --help. The option names, defaults and ranges in it are plain text, so a
// change to the option branches, to kTakes or to a default has to be repeated here by hand.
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
    "                        (kept in the settings)\n"
    "  --crt                 enable CRT effects\n"
    "  --crt-preset NAME     off|light|arcade|phosphor (implies --crt)\n"
    "                        (--crt and --crt-preset are kept in the settings)\n"
    "  --run-frames N        quit after N emulated frames (harness use;\n"
    "                        0 or less: never quit)\n"
    "  --shot PATH           dump the ST framebuffer as PPM before that exit\n"
    "  --scancode-at N H     raw ST scancodes (hex, comma-separated) at frame N\n"
    "                        (repeatable; space=39, numeric pad 0-9 =\n"
    "                         70,6d,6e,6f,6a,6b,6c,67,68,69)\n"
    "  --key-hold N          frames a key stays down (default 2)\n"
    "  --joy-at N VAL        HOLD joystick port 1 state VAL from frame N on\n"
    "                        (bits: up$01 down$02 left$04 right$08 fire$80)\n"
    "  --mouse-at N S        mouse script from frame N: L/R/U/D = +/-8 px,\n"
    "                        1/2/3 = left/right/both click, . = idle (1 frame each)\n"
    "\n"
    "Without a positional argument, the last ROM from varko.cfg is reloaded\n"
    "(or EmuTOS US).\n";

// A comma-separated list of hex bytes ("1e,30", each optionally written 0x1e); a final comma ends
// the list and an empty text is a list of none. An entry that is not a byte (empty, too long, not
// hex) refuses the whole list rather than typing $00 in its place.
bool hexList(const char* text, std::vector<uint8_t>& out) {
    // On a refusal the entries before the bad one are already in the list, so the caller must drop
    // it. "1e,30," gives 1e and 30.
    out.clear();
    for (const char* p = text; *p;) {
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        std::string digits(p, end);
        // The prefix goes only when something follows it: "0x1e" becomes "1e", while a bare "0x"
        // stays and is refused below because x is not a hex digit.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
        // "1e,,30" stops here at its empty second entry, and "123" for having three digits.
        if (digits.empty() || digits.size() > 2) return false;
        // strtoul would also take a sign or leading blanks, as in "+5", so each character is
        // checked before the conversion.
        for (char c : digits)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        out.push_back(uint8_t(std::strtoul(digits.c_str(), nullptr, 16)));
        // Steps over the comma. After a final comma this lands on the terminator, which ends the
        // loop without an empty entry.
        p = *end ? end + 1 : end;
    }
    return true;
}

}  // namespace

// Copies the picture parameters only. The on/off switch, Config::crt, is not touched and has to be
// set by the caller.
void copyCrtIntoConfig(const varko::CrtParams& p, varko::appconfig::Config& c) {
    c.crtBright = p.brightness, c.crtContrast = p.contrast, c.crtSat = p.saturation, c.crtHue = p.hue;
    c.crtSharp = p.sharpness, c.crtPersist = p.persistence, c.crtScanlines = p.scanlines;
    c.crtBarrel = p.barrel, c.crtMask = p.maskType, c.crtMaskStr = p.maskStrength;
    c.crtLumGain = p.lumGain, c.crtCenter = p.center, c.crtGamma = p.gamma;
}

namespace {

constexpr char kTryHelp[] = "Try 'varko --help' for the list of options.\n";

// A whole decimal number, nothing before or after it, within [low, high].
bool wholeNumber(const char* text, long low, long high, int& out) {
    // strtol skips leading blanks by itself, and would read an empty text as 0 with nothing left
    // over, so both are refused first.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    // strtol sets errno on overflow but does not clear it on success. Where long has 32 bits,
    // 9999999999 comes back as 2147483647, which lies within a range ending there, so only errno
    // tells it apart.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // "12x" stops at the x and "abc" at its first letter, so both fail on *end. The output keeps
    // its old value on a refusal.
    if (errno != 0 || *end || v < low || v > high) return false;
    out = int(v);
    return true;
}

// A joystick state: decimal, octal or "0x" hexadecimal, of which the port takes the low byte.
bool portValue(const char* text, uint8_t& out) {
    // Asking for a digit first keeps out blanks and signs; strtoul would take "-1" and wrap it to
    // a huge value.
    if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the radix from the prefix: "0x81" is 129 and "010" is 8, while "08" stops at
    // the 8 and is refused. "0x181" passes and is cut to 0x81.
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || *end) return false;
    out = uint8_t(v);
    return true;
}

// The options with arguments and what they take, as the usage text names them.
struct Takes {
    const char* name;
    int count;
    const char* what;
};
// The branches of parseCommandLine read the following arguments without checking that they exist,
// so a new option that takes arguments needs its row here, with the right count.
constexpr Takes kTakes[] = {{"--kiosk-monitor", 1, "N"}, {"--audio-latency", 1, "MS"}, {"--crt-preset", 1, "NAME"},
                            {"--run-frames", 1, "N"},    {"--shot", 1, "PATH"},        {"--key-hold", 1, "N"},
                            {"--scancode-at", 2, "N H"}, {"--joy-at", 2, "N VAL"},     {"--mouse-at", 2, "N S"}};

// Returns 2, the result of the other usage errors, so that a branch can report and leave in one
// statement.
int badValue(const char* option, const char* value, const char* wanted) {
    std::fprintf(stderr, "[main] %s: '%s' is not %s\n%s", option, value, wanted, kTryHelp);
    return 2;
}

}  // namespace

// Returns -1 when all arguments were taken, 0 after --help or --version and 2 after a usage error.
// Options act on the App as they are read, so those before an error have already taken effect. A
// repeated option replaces its earlier value, except that the three schedules grow by one entry
// each time, in command line order.
int parseCommandLine(App& a, int argc, char** argv, std::vector<std::string>& positional) {
    constexpr long kMax = 2147483647;
    constexpr char kFrame[] = "a frame number (0 or more)";
    int latency = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An empty argument is skipped, so it never counts as a positional path.
        if (!arg || !*arg) continue;
        const int rest = argc - 1 - i;
        auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };
        // For "varko --joy-at 10" one argument is left where two are needed, so this reports the
        // option before its branch could read past the end.
        for (const Takes& t : kTakes)
            if (is(t.name) && rest < t.count) {
                std::fprintf(stderr, "[main] option '%s' needs its argument%s: %s %s\n%s", arg,
                             t.count > 1 ? "s" : "", t.name, t.what, kTryHelp);
                return 2;
            }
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
        } else if (is("--kiosk-monitor")) {
            if (!wholeNumber(argv[++i], 0, kMax, a.kioskMonitor))
                return badValue(arg, argv[i], "a monitor index (0 or more)");
        } else if (is("--audio-latency")) {
            if (!wholeNumber(argv[++i], 1, kMax, latency))
                return badValue(arg, argv[i], "a latency in milliseconds (1 or more)");
        } else if (is("--crt-preset")) {
            const char* name = argv[++i];
            // An unknown preset is only reported; unlike a bad number it does not end the parse.
            if (!applyCrtPreset(name, a.crt, a.crtEnabled))
                std::fprintf(stderr, "[main] unknown CRT preset: '%s' (off|light|arcade|phosphor)\n", name);
        } else if (is("--run-frames")) {
            // A count of 0 or less never ends the run.
            if (!wholeNumber(argv[++i], -kMax - 1, kMax, a.runFramesLeft))
                return badValue(arg, argv[i], "a number of frames");
            // A separate flag is needed because runFramesLeft may itself be 0 or negative.
            a.runFrames = true;
        } else if (is("--shot")) {
            a.shotPath = argv[++i];
        } else if (is("--key-hold")) {
            if (!wholeNumber(argv[++i], 0, kMax, a.keyHold))
                return badValue(arg, argv[i], "a number of frames (0 or more)");
        } else if (is("--scancode-at")) {
            int frame = 0;
            // Both arguments are read relative to i, which moves past them only once both are
            // accepted.
            if (!wholeNumber(argv[i + 1], 0, kMax, frame)) return badValue(arg, argv[i + 1], kFrame);
            std::vector<uint8_t> codes;
            if (!hexList(argv[i + 2], codes))
                return badValue(arg, argv[i + 2], "a list of hex bytes (such as 1e,30)");
            a.scancodeSchedule.push_back({frame, std::move(codes)});
            i += 2;
        } else if (is("--joy-at")) {
            int frame = 0;
            uint8_t value = 0;
            if (!wholeNumber(argv[i + 1], 0, kMax, frame)) return badValue(arg, argv[i + 1], kFrame);
            if (!portValue(argv[i + 2], value))
                return badValue(arg, argv[i + 2], "a joystick state (a number such as 0x81)");
            a.joySchedule.push_back({frame, value});
            i += 2;
        } else if (is("--mouse-at")) {
            int frame = 0;
            if (!wholeNumber(argv[i + 1], 0, kMax, frame)) return badValue(arg, argv[i + 1], kFrame);
            // The script text is stored as given; no character of it is checked here.
            a.mouseSchedule.push_back({frame, argv[i + 2]});
            i += 2;
        } else if (arg[0] == '-') {
            // A negative value such as the -1 in "--run-frames -1" does not get here, since its
            // option's branch has consumed it.
            std::fprintf(stderr, "[main] unknown option: '%s'\n%s", arg, kTryHelp);
            return 2;
        } else {
            positional.emplace_back(arg);
        }
    }
    // Done on every completed parse, with or without a CRT option, so whatever the App's CRT state
    // held before the call replaces the values in the config.
    a.config.crt = a.crtEnabled;
    copyCrtIntoConfig(a.crt, a.config);
    // 0 means the option was not given, which is why its branch refuses values below 1. The config
    // then keeps its own latency.
    if (latency > 0) {
        a.config.audioLatencyMs = varko::appconfig::audioLatencyInUse(latency);
        if (a.config.audioLatencyMs != latency)
            std::fprintf(stderr, "[main] --audio-latency %d is out of range — %d used\n", latency,
                         int(a.config.audioLatencyMs));
    }
    return -1;
}
