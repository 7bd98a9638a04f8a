/*
 * Checks command line handling from two sides. The process tests start the built program through a
 * shell and compare its exit code and one output stream with exact text, which suits runs that end
 * during parsing. The other tests call the parser in this process on a fresh App and read back the
 * fields it filled. There a return of -1 means that parsing found no reason to exit, so the fields
 * are compared after that check.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "app/App.h"
#include "tests/TestPaths.h"

namespace {

// Holds how one run ended and the text of the one stream that was kept. The code stays -1 when
// there is no normal exit status, which matches neither of the codes the tests expect, 0 and 2.
struct ProcessRun {
    int code;
    std::string out;
};

// The options are read before any window exists, so these runs need no display.
ProcessRun runVarko(const std::string& args, bool stderrOnly = false) {
    // The order of the redirections matters: "2>&1 >/dev/null" first points stderr at the pipe and
    // then drops stdout, while the reverse order would drop both. The arguments are pasted in
    // unquoted, so the shell splits them at spaces and strips any quotes a case carries.
    const std::string cmd = std::string("env -u DISPLAY ") + VARKO_EXE + " " + args + (stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
    ProcessRun r{-1, {}};
    std::FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Reading until end of file comes first, so the program can't block on a full pipe while
    // pclose waits for it to end.
    const int st = pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Takes the argument list by value because it puts a program name in front, in the place of
// argv[0], where real arguments would otherwise begin. The strings themselves are not copied, so
// they must outlive the call.
int parse(App& a, std::vector<const char*> args, std::vector<std::string>& positional) {
    args.insert(args.begin(), "varko");
    return parseCommandLine(a, int(args.size()), const_cast<char**>(args.data()), positional);
}

// Compared byte for byte with the program's stdout, so a change to the help text, even in spacing,
// has to be made here as well.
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

}  // namespace

TEST(CommandLineProcess, HelpAndVersionPrintAndExitZero) {
    // The last entry reaches the program as two arguments: help wins because it comes first, and
    // the unknown option after it is not reported.
    for (const char* opt : {"--help", "-h", "--help --bogus"}) {
        const ProcessRun r = runVarko(opt);
        EXPECT_EQ(r.code, 0) << opt;
        EXPECT_EQ(r.out, kUsage) << opt;
    }
    const ProcessRun v = runVarko("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "Varko 0.6.1\n");
    // Nothing comes before the text: the settings file's lines wait for a run that goes on.
    for (const char* opt : {"--help", "--version"}) EXPECT_EQ(runVarko(opt, true).out, "") << opt;
}

TEST(CommandLineProcess, BadOptionsExitTwoNamingTheArgument) {
    struct Case {
        const char* args;
        const char* named;
    };
    // The first bad argument decides, so "--bogus --help" fails where the reverse order prints the
    // help. A lone "-" counts as an option rather than a file name, "--kiosk" takes no "=value"
    // form, and case matters.
    const Case kCases[] = {{"--bogus", "--bogus"},     {"--bogus --help", "--bogus"}, {"-", "-"},
                           {"--kiosk=1", "--kiosk=1"}, {"--KIOSK", "--KIOSK"}};
    for (const auto& c : kCases) {
        const ProcessRun r = runVarko(c.args, true);
        EXPECT_EQ(r.code, 2) << c.args;
        const std::string line =
            std::string("[main] unknown option: '") + c.named + "'\nTry 'varko --help' for the list of options.\n";
        // Only the end of stderr is compared, so other lines may come before the message.
        EXPECT_TRUE(r.out.size() >= line.size() && r.out.compare(r.out.size() - line.size(), line.size(), line) == 0)
            << c.args << ": " << r.out;
    }
}

// A count, frame or scancode list that is not a number in range is refused before any
// window opens, and so is an option left without its argument.
TEST(CommandLineProcess, BadNumbersAndMissingArgumentsExitTwoSayingWhy) {
    struct Case {
        const char* args;
        const char* line;
    };
    // Numbers must be used up to their last character, so "12x" and "1.5" fail, and 99999999999 is
    // refused for its size. Each item of a scancode list must fit one byte, which rules out 1ff,
    // and needs digits after 0x. The quotes around ' 39' are for the shell, so the program sees a
    // leading space. "--scancode-at 10" has one of its two arguments and still counts as
    // incomplete.
    const Case kCases[] = {
        {"--run-frames ten", "[main] --run-frames: 'ten' is not a number of frames\n"},
        {"--run-frames 12x", "[main] --run-frames: '12x' is not a number of frames\n"},
        {"--run-frames 99999999999", "[main] --run-frames: '99999999999' is not a number of frames\n"},
        {"--kiosk-monitor -1", "[main] --kiosk-monitor: '-1' is not a monitor index (0 or more)\n"},
        {"--audio-latency 0", "[main] --audio-latency: '0' is not a latency in milliseconds (1 or more)\n"},
        {"--audio-latency fast", "[main] --audio-latency: 'fast' is not a latency in milliseconds (1 or more)\n"},
        {"--key-hold -2", "[main] --key-hold: '-2' is not a number of frames (0 or more)\n"},
        {"--scancode-at x 39", "[main] --scancode-at: 'x' is not a frame number (0 or more)\n"},
        {"--scancode-at 5 zz", "[main] --scancode-at: 'zz' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 1e,zz", "[main] --scancode-at: '1e,zz' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 1c,,39", "[main] --scancode-at: '1c,,39' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 ,1c", "[main] --scancode-at: ',1c' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 1ff", "[main] --scancode-at: '1ff' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 0x", "[main] --scancode-at: '0x' is not a list of hex bytes (such as 1e,30)\n"},
        {"--scancode-at 5 ' 39'", "[main] --scancode-at: ' 39' is not a list of hex bytes (such as 1e,30)\n"},
        {"--joy-at -1 0x81", "[main] --joy-at: '-1' is not a frame number (0 or more)\n"},
        {"--joy-at 10 up", "[main] --joy-at: 'up' is not a joystick state (a number such as 0x81)\n"},
        {"--mouse-at 1.5 R", "[main] --mouse-at: '1.5' is not a frame number (0 or more)\n"},
        {"--shot", "[main] option '--shot' needs its argument: --shot PATH\n"},
        {"--run-frames", "[main] option '--run-frames' needs its argument: --run-frames N\n"},
        {"--scancode-at 10", "[main] option '--scancode-at' needs its arguments: --scancode-at N H\n"},
    };
    for (const auto& c : kCases) {
        const ProcessRun r = runVarko(c.args, true);
        EXPECT_EQ(r.code, 2) << c.args;
        const std::string line = std::string(c.line) + "Try 'varko --help' for the list of options.\n";
        EXPECT_TRUE(r.out.ends_with(line)) << c.args << ": " << r.out;
    }
}

TEST(CommandLine, ScancodeListsAreCommaSeparatedHex) {
    struct Case {
        const char* list;
        std::vector<uint8_t> bytes;
    };
    // One trailing comma is allowed, though a leading or doubled one is refused in the process
    // tests. An empty list is valid too: it still makes a schedule entry, with no bytes in it.
    const Case kCases[] = {{"1c,39", {0x1C, 0x39}}, {"1c,", {0x1C}}, {"39", {0x39}},  {"0x39", {0x39}},
                           {"0X1c,F", {0x1C, 0x0F}}, {"00", {0x00}}, {"", {}}};
    for (const auto& c : kCases) {
        App a;
        std::vector<std::string> pos;
        ASSERT_EQ(parse(a, {"--scancode-at", "50", c.list}, pos), -1);
        ASSERT_EQ(a.scancodeSchedule.size(), 1u);
        EXPECT_EQ(a.scancodeSchedule[0].frame, 50);
        EXPECT_EQ(a.scancodeSchedule[0].scancodes, c.bytes) << "list '" << c.list << "'";
    }
}

// A count of 0 or less is a run that never ends; any other count ends it.
TEST(CommandLine, RunFramesOfZeroOrLessNeverEndTheRun) {
    for (const int n : {0, -5, 1, 12}) {
        App a;
        std::vector<std::string> pos;
        const std::string text = std::to_string(n);
        ASSERT_EQ(parse(a, {"--run-frames", text.c_str()}, pos), -1) << n;
        // The flag is set even for 0 and -5, so it only says that a count was given. The count is
        // stored unchanged, and its sign is what tells an endless run from a bounded one.
        EXPECT_TRUE(a.runFrames);
        EXPECT_EQ(a.runFramesLeft, n);
    }
}

TEST(CommandLine, JoystickValuesKeepTheirLowByte) {
    // Four spellings of one result: 0x181 is 385 and loses its high bit to become 0x81, and the
    // leading zero makes 0201 octal, 2 * 64 + 1 = 129 = 0x81.
    for (const char* v : {"0x81", "129", "0x181", "0201"}) {
        App a;
        std::vector<std::string> pos;
        ASSERT_EQ(parse(a, {"--joy-at", "10", v}, pos), -1);
        ASSERT_EQ(a.joySchedule.size(), 1u);
        EXPECT_EQ(a.joySchedule[0].frame, 10);
        EXPECT_EQ(a.joySchedule[0].value, 0x81) << v;
    }
}

TEST(CommandLine, OptionsFillTheAppAndPositionalsKeepTheirOrder) {
    App a;
    std::vector<std::string> pos;
    // The empty first argument is dropped instead of becoming a positional. An option takes the
    // next argument whatever it looks like, so "--shot" swallows "--kiosk" as its path and kiosk
    // mode stays off.
    ASSERT_EQ(parse(a, {"", "rom.img", "--run-frames", "12", "--shot", "--kiosk", "--key-hold", "5", "disk.st",
                        "third", "--mouse-at", "100", "RRRR1.", "--kiosk-monitor", "1"},
                    pos),
              -1);
    EXPECT_EQ(pos, (std::vector<std::string>{"rom.img", "disk.st", "third"}));
    EXPECT_TRUE(a.runFrames);
    EXPECT_EQ(a.runFramesLeft, 12);
    EXPECT_EQ(a.shotPath, "--kiosk");
    EXPECT_FALSE(a.kiosk);
    EXPECT_EQ(a.keyHold, 5);
    ASSERT_EQ(a.mouseSchedule.size(), 1u);
    EXPECT_EQ(a.mouseSchedule[0].script, "RRRR1.");
    EXPECT_EQ(a.kioskMonitor, 1);
    EXPECT_EQ(a.config.audioLatencyMs, 85);   // no latency given
}

TEST(CommandLine, CrtChoicesGoIntoTheLiveSettings) {
    App a;
    std::vector<std::string> pos;
    ASSERT_EQ(parse(a, {"--crt-preset", "arcade", "--audio-latency", "120"}, pos), -1);
    EXPECT_TRUE(a.config.crt);
    EXPECT_FLOAT_EQ(a.config.crtScanlines, 0.45f);
    EXPECT_EQ(a.config.crtMask, 1);
    EXPECT_EQ(a.config.audioLatencyMs, 120);

    App b;
    // Set before parsing to show that "off" only flips the switch: the 0.3 survives and is carried
    // into the settings. The options apply in order, so "--crt" turns the effects on, "off" turns
    // them off again, and the unknown name "nope" neither changes that nor stops the run.
    b.crt.scanlines = 0.3f;
    ASSERT_EQ(parse(b, {"--crt", "--crt-preset", "off", "--crt-preset", "nope"}, pos), -1);
    EXPECT_FALSE(b.config.crt);
    EXPECT_FLOAT_EQ(b.config.crtScanlines, 0.3f);
}

// A latency beyond the cushion's range is stored as the one the run takes, and said.
TEST(CommandLine, AnAudioLatencyOutOfRangeSaysTheValueUsed) {
    struct Case { const char* ms; int32_t used; const char* said; };
    // Values from 1 up are pulled into 20 to 250 with a message, unlike 0, which ends the program.
    // The limit 250 itself is in range, so nothing is printed for it.
    const Case kCases[] = {
        {"1000", 250, "[main] --audio-latency 1000 is out of range — 250 used\n"},
        {"5", 20, "[main] --audio-latency 5 is out of range — 20 used\n"},
        {"250", 250, ""},
    };
    for (const Case& c : kCases) {
        App a;
        std::vector<std::string> pos;
        testing::internal::CaptureStderr();
        ASSERT_EQ(parse(a, {"--audio-latency", c.ms}, pos), -1);
        // Fetching the text also ends the capture, which must happen before the next round starts
        // one, since googletest allows a single stderr capture at a time.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.ms;
        EXPECT_EQ(a.config.audioLatencyMs, c.used) << c.ms;
    }
}
