// Scripted runs: joystick, mouse and keys fed by frame number, then a PPM of the last frame.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>

#include "app/App.h"

// Feeds scripted input to the machine by frame number and ends a run after a set count of frames.
// The input step compares each schedule entry with a.frameCount, so a frame it is not called for
// loses that frame's mouse and key steps. The countdown lowers runFramesLeft, and when it reaches
// zero it reports the MIDI counts, writes the picture if a path was given and asks the window to
// close.
void harnessInputs(App& a) {
    if (!a.machine) return;
    Machine& m = *a.machine;
    const int f = a.frameCount;
    for (const auto& e : a.joySchedule) {
        if (e.frame > f) continue;
        m.setJoysticks(0, e.value);
    }
    for (const auto& e : a.mouseSchedule) {
        // A script plays one character a frame: "LL1" at frame 100 moves left on 100 and 101 and
        // presses the left button on 102. Nothing is sent after that, so a release needs one more
        // character.
        if (e.frame > f || size_t(f - e.frame) >= e.script.size()) continue;
        switch (e.script[size_t(f - e.frame)]) {
        case '1': sendMouse(m.ikbd, 0, 0, true, false); break;
        case '2': sendMouse(m.ikbd, 0, 0, false, true); break;
        case '3': sendMouse(m.ikbd, 0, 0, true, true); break;
        case 'L': sendMouse(m.ikbd, -8, 0, false, false); break;
        case 'R': sendMouse(m.ikbd, 8, 0, false, false); break;
        case 'U': sendMouse(m.ikbd, 0, -8, false, false); break;
        case 'D': sendMouse(m.ikbd, 0, 8, false, false); break;
        default: sendMouse(m.ikbd, 0, 0, false, false); break;
        }
    }
    // With keyHold 5 the period is 7: press on step 0, release on step 5, next key on step 7.
    const int period = std::max(a.keyHold, 2) + 2;
    for (const auto& e : a.scancodeSchedule) {
        if (e.frame > f) continue;
        const int d = f - e.frame, i = d / period, r = d % period;
        if (size_t(i) >= e.scancodes.size()) continue;
        if (r == 0) m.ikbd.keyEvent(e.scancodes[size_t(i)], true);
        else if (r == a.keyHold) m.ikbd.keyEvent(e.scancodes[size_t(i)], false);
    }
}

bool writePpmShot(const std::string& path, const Shifter& s) {
    const int w = s.fbWidth_, h = s.fbHeight_;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::fprintf(stderr, "[main] FAILED shot %s (%dx%d)\n", path.c_str(), w, h);
        return false;
    }
    bool ok = std::fprintf(fp, "P6\n%d %d\n255\n", w, h) > 0;
    const size_t n = std::min(s.framebuffer_.size(), size_t(w) * size_t(h));
    // A framebuffer shorter than its stated size fails before a pixel is written.
    ok = ok && n == size_t(w) * size_t(h);
    for (size_t i = 0; ok && i < n; ++i) {
        const u32 p = s.framebuffer_[i];
        const unsigned char rgb[3] = {u8(p >> 16), u8(p >> 8), u8(p)};
        ok = std::fwrite(rgb, 1, 3, fp) == 3;
    }
    // Buffered bytes may fail to reach the disk only here, and fclose stands first so the file is
    // closed after an earlier failure too.
    ok = (std::fclose(fp) == 0) && ok;
    std::fprintf(stderr, ok ? "[main] shot -> %s (%dx%d)\n" : "[main] FAILED shot %s (%dx%d)\n", path.c_str(), w, h);
    return ok;
}

void harnessCountdown(App& a) {
    if (a.runFramesLeft <= 0) return;
    if (--a.runFramesLeft != 0) return;
    if (a.midiOut && a.midiOut->active())
        std::fprintf(stderr, "[main] MIDI OUT: lead %d ms, %llu byte(s) sent late\n", int(a.midiOut->leadMs),
                     (unsigned long long)a.midiOut->lateCount.load());
    if (a.midiIn && !a.midiIn->devices.empty())
        std::fprintf(stderr, "[main] MIDI IN: %llu bytes into the ACIA from \"%s\" (%llu dropped)\n",
                     (unsigned long long)a.midiIn->delivered.load(), a.midiIn->openNames().front().c_str(),
                     (unsigned long long)a.midiIn->dropped.load());
    if (!a.shotPath.empty() && a.machine && !writePpmShot(a.shotPath, a.machine->shifter)) a.shotFailed = true;
    if (a.window) glfwSetWindowShouldClose(a.window, 1);
}
