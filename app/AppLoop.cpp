// One host thread: input, emulated frames paced on the steady clock, the picture, the UI, sleep.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/CrtUi.h"
#include "app/DockLayout.h"
#include "app/FramePacing.h"
#include "app/JoyMap.h"
#include "ui/DebugWindows.h"
#include "ui/KeyboardWindow.h"
#include "app/Kiosk.h"
#include "base/Switches.h"
#include "ui/ConfigWindow.h"

namespace {

i64 frameCycles(const Machine& m) { return i64(m.cyclesPerLine()) * m.linesPerFrame(); }

varko::FrameRun runOneFrame(App& a) {
    Machine& m = *a.machine;
    if (a.modem) a.modem->poll();
    if (m.ne2000.enabled) m.ne2000.poll();
    if (m.isp1160.enabled) m.isp1160.poll();
    if (a.midiOut && a.midiOut->active())
        a.midiOut->anchor(m.busTime(), MidiOutHost::Clock::time_point(std::chrono::nanoseconds(a.nextFrame)));
    harnessInputs(a);
    m.runFrame();
    a.audio->produceFrame(frameCycles(m), m.busTime());
    ++a.frameCount;
    // About once a second: a floppy another instance held is the drive's again once it quits.
    if (a.frameCount % 50 == 0) m.fdc.reclaimHeldImages();
    harnessCountdown(a);
    return {varko::frameDurationNs(m.cyclesPerLine(), m.linesPerFrame()), m.cpu.breakpointHit()};
}

// VARKO_UNPACED: a harness run's passes follow each other without waiting for their frames' time.
bool unpacedRun(const App& a) { return a.runFrames && switches().on(Sw::Unpaced); }

// Runs the frames that are due, or serves the debugger's steps; true when the machine was paused.
bool frameStage(App& a) {
    Machine& m = *a.machine;
    const bool paused = a.debugPaused || (a.kiosk && a.kioskMenuOpen && a.kioskMenuState != 1);
    if (!paused) {
        a.lastStep.valid = false;
        // A harness run takes one frame a pass, so that the steps between passes meet the
        // machine at every frame boundary, however fast or busy the host is. Unpaced (for tests
        // that need a run's frames but not their pace), that frame is due as soon as the pass is.
        if (unpacedRun(a)) a.nextFrame = std::min(a.nextFrame, varko::steadyNowNs());
        varko::runDueFrames(a.nextFrame, varko::steadyNowNs, [&a] { return runOneFrame(a); },
                            a.runFrames ? 1 : varko::kMaxFramesPerPass);
        if (m.cpu.breakpointHit()) a.debugPaused = true;
        return false;
    }
    a.nextFrame = varko::steadyNowNs();
    if (!a.debugPaused) return true;
    if (a.stepFrame) {
        a.stepFrame = false;
        a.lastStep = {};
        m.cpu.clearBreakpointHit();
        m.runFrame();
        a.audio->produceFrame(frameCycles(m), m.busTime());
    }
    if (a.stepInstruction) {
        a.stepInstruction = false;
        a.lastStep = varko::debugui::reportStep(m.cpu, m.stepInstruction());
        // The sound of one instruction is dropped: the next frame mixes from the present registers.
        m.psg.restartFrame();
    }
    return true;
}

void sleepUntilDue(int64_t nextFrame, bool pausedWithoutSwap) {
    const int64_t target = varko::sleepTargetNs(varko::steadyNowNs(), nextFrame, pausedWithoutSwap);
    if (target == 0) return;
    const int64_t left = target - varko::steadyNowNs();
    if (left <= 0) return;
    timespec req{time_t(left / 1'000'000'000), long(left % 1'000'000'000)}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// Set when the window system lost what the window showed (an uncovered or re-mapped window).
bool s_windowDamaged = true;

void onWindowRefresh(GLFWwindow*) { s_windowDamaged = true; }

template <class T>
void put(std::vector<unsigned char>& out, const T& v) {
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

// Everything a drawn pass puts into the window besides the pixels of the ST texture and of the CRT
// passes: the window's size, the mode, the framing and ImGui's draw lists, field by field. The
// vertices, indices and element counts of the windows that show the running machine's registers
// and memory go to `live` instead: they change with nearly every frame while the machine runs.
void describePass(std::vector<unsigned char>& out, std::vector<unsigned char>& live, const App& a, int vw, int vh,
                  int top, int height, int width, const ImDrawData& d) {
    out.clear();
    live.clear();
    for (int v : {int(a.kiosk), vw, vh, top, height, width, a.screen->width, a.screen->height, int(a.screen->texture)})
        put(out, v);
    put(out, d.DisplayPos), put(out, d.DisplaySize), put(out, d.FramebufferScale);
    for (int i = 0; i < d.CmdLists.Size; ++i) {
        const ImDrawList& l = *d.CmdLists[i];
        std::vector<unsigned char>& content = showsLiveMachineState(l._OwnerName) ? live : out;
        put(out, i), put(content, l.VtxBuffer.Size), put(content, l.IdxBuffer.Size), put(out, l.CmdBuffer.Size);
        if (l.VtxBuffer.Size > 0) {
            const auto* vtx = reinterpret_cast<const unsigned char*>(l.VtxBuffer.Data);
            content.insert(content.end(), vtx, vtx + size_t(l.VtxBuffer.Size) * sizeof(ImDrawVert));
        }
        if (l.IdxBuffer.Size > 0) {
            const auto* idx = reinterpret_cast<const unsigned char*>(l.IdxBuffer.Data);
            content.insert(content.end(), idx, idx + size_t(l.IdxBuffer.Size) * sizeof(ImDrawIdx));
        }
        for (const ImDrawCmd& c : l.CmdBuffer) {
            put(out, c.ClipRect), put(out, c.TexRef._TexData), put(out, c.TexRef._TexID), put(content, c.VtxOffset), put(content, c.IdxOffset);
            put(content, c.ElemCount), put(out, c.UserCallback), put(out, c.UserCallbackData);
        }
    }
}

// While the machine runs, the register and memory windows' own changes reach the window at most
// this often (seconds): a running machine's registers cannot be read at 60 changes a second, and
// each drawn pass costs a software rasteriser most of a host core. Everything else, a pause, a
// step and any mouse or text input still draw at once.
constexpr double kLiveRefresh = 0.25;

// The library's textures (the font atlas as glyphs are added) that wait for the renderer.
bool texturesDue(const ImDrawData& d) {
    if (d.Textures)
        for (const ImTextureData* t : *d.Textures)
            if (t->Status != ImTextureStatus_OK) return true;
    return false;
}

bool userInput(const ImGuiIO& io) {
    return io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseWheel != 0 || io.MouseWheelH != 0 ||
           io.WantTextInput || ImGui::IsAnyMouseDown();
}

}  // namespace

void appLoop(App& a) {
    Machine& m = *a.machine;
    ConfigUi& cfgUi = a.configUi;
    // What the last swapped pass drew, and what this pass would draw: a pass that would draw the
    // same still picture leaves the window showing it and skips the software rasteriser's work.
    std::vector<unsigned char> shown, pass, liveShown, live;
    double liveShownAt = -1.0;
    // For scripts that look at the window: each finished pass says so on stdout with its count,
    // the emulated frames run so far and the configuration window's page.
    const bool passSignal = switches().on(Sw::PassSignal);
    unsigned long long passes = 0;
    glfwSetWindowRefreshCallback(a.window, onWindowRefresh);
    for (;;) {
        if (quitSignalled()) glfwSetWindowShouldClose(a.window, 1);
        if (glfwWindowShouldClose(a.window)) return;
        glfwPollEvents();
        inputPassSteps(a);
        // The harness's joystick entries override these bytes frame by frame; a harness run's
        // ST sees no host controller at all.
        stjoy::GlfwInput pads(a.window);
        if (hostInputReachesSt(a)) joystickStep(a, pads, ImGui::GetIO().WantCaptureKeyboard);
        m.cpu.updateIpl();
        kioskReleaseTypedKey(a);
        const bool paused = frameStage(a);
        // Between the frames and the upload, so the picture of a loaded state is shown at once.
        stateRequests(a);

        int top = 0, height = 0, width = 0;
        const bool newPicture = uploadScreen(a, top, height, width);
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // Docked mode switched in the last pass: the UI docks (or floats its windows) from this one.
        if (dockingEnabled() != a.dock) setDockingEnabled(a.dock);
        ImGui::NewFrame();
        // The library's periodic save of a changed layout, through the program's own writer.
        if (ImGui::GetIO().WantSaveIniSettings) saveLayoutFile(a);
        PassRequests rq;
        // Devices plugged in later are opened in the kiosk too.
        midiScan(a, cfgUi, std::chrono::steady_clock::now());
        if (a.kiosk) {
            renderDockSpace(a, false);
            kioskPass(a, pads, rq);
        } else {
            const float chromeHeight = drawDesktopChrome(a, rq);
            renderDockSpace(a, a.dock);
            drawStScreen(a, *a.screen, a.mouseCaptured, chromeHeight, top, height, width);
            refreshConfigUi(a, cfgUi);
            drawConfigWindows(a, cfgUi, rq);
            if (a.showHex) drawHexViewer(&a.showHex, m.bus);
            if (a.showCpu) drawCpuState(&a.showCpu, m.cpu, rq.reset, m.romImage().empty());
            if (a.showJoy) drawJoystickWindow(a, pads, a.stJoy[0], a.stJoy[1]);
            // A hidden keyboard window holds no key down.
            if (a.showKbd) drawKeyboardWindow(&a.showKbd, m.ikbd, keyboardPicturePath(a.programDir));
            else keyboardWindowReleaseAll(m.ikbd);
            if (a.showDebugger)
                drawDebugger({a.showDebugger, a.debugPaused, a.stepInstruction, a.stepFrame, a.symbols, &a.lastStep}, m);
            if (a.joySettingsDirty) saveJoySettings(a);
            if (a.showCrt) {
                bool changed = false;
                drawCrtSettings(a, changed);
                if (changed) {
                    a.config.crt = a.crtEnabled;
                    copyCrtIntoConfig(a.crt, a.config);
                    saveConfig(a, a.programDir, a.config, a.machine.get(), false);
                }
            }
        }
        drawStatusLine(a);
        ImGui::Render();
        int vw = 0, vh = 0;
        glfwGetFramebufferSize(a.window, &vw, &vh);
        describePass(pass, live, a, vw, vh, top, height, width, *ImGui::GetDrawData());
        // The CRT passes change their output from pass to pass (afterglow, two textures in turn).
        const bool crt = a.crtEnabled && (a.crtStack.ready || !a.crtInitTried);
        const double now = glfwGetTime();
        const bool liveDue = live != liveShown && (paused || userInput(ImGui::GetIO()) ||
                                                   now - liveShownAt >= kLiveRefresh || now < liveShownAt);
        const bool draw = newPicture || crt || s_windowDamaged || pass != shown || liveDue ||
                          texturesDue(*ImGui::GetDrawData());
        if (draw) {
            clearWindow(a, vw, vh);
            if (a.kiosk) {
                drawStKiosk(a, *a.screen, vw, vh, top, height, width);
                glViewport(0, 0, vw, vh);
            }
            ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        }
        handleDrops(a, rq);
        endOfPassRequests(a, rq);
        if (draw) {
            glfwSwapBuffers(a.window);
            shown.swap(pass);
            liveShown.swap(live);
            liveShownAt = now;
            s_windowDamaged = false;
        }
        if (passSignal) {
            // After the swap: the window now shows this pass, or showed the same picture already.
            // The debugger's listing lines in view, with the PC's among them (0 while it is closed),
            // and the CPU's program counter.
            std::printf("[signal] pass %llu frame %d page %d dasm %d pc %06X\n", ++passes, a.frameCount, a.configPage,
                        a.showDebugger ? debuggerListingShown() : 0, unsigned(a.machine->cpu.pc()));
            std::fflush(stdout);
        }
        if (paused || !unpacedRun(a)) sleepUntilDue(a.nextFrame, paused && !draw);
    }
}
