// The shell's emulated frame: harness inputs, Machine::runFrame with video, the frame's sound.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

#include "app/App.h"
#include "app/Chrome.h"
#include "app/CrtUi.h"
#include "app/DockLayout.h"
#include "app/JoyMap.h"
#include "bench/BareCore.h"
#include "tests/HeadlessImGui.h"
#include "tests/TestPaths.h"
#include "tests/app/FakeJoyInput.h"
#include "ui/DebugWindows.h"

namespace {
// A playback device that is started at once and never calls back: the benchmark drains the ring
// itself after each frame, as the device's thread would, so every frame's sound is made in full.
class DrainedDevice : public AudioDevice {
public:
    bool init(u32, Callback, void*) override { return true; }
    bool start() override { return started_ = true; }
    State state() const override { return started_ ? State::Started : State::Stopped; }
    u32 sampleRate() const override { return 48000; }
    void uninit() override { started_ = false; }

private:
    bool started_ = false;
};

// An ST with the boot-test ROM, cold-reset; false (the benchmark skipped) without the ROM.
bool bootedShell(App& a, benchmark::State& state) {
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    if (!a.machine->bus.loadTos(VARKO_BOOT_ROM)) {
        state.SkipWithError("boot-test ROM missing");
        return false;
    }
    coldReset(a);
    return true;
}

void BM_ShellFrame(benchmark::State& state) {
    App a;
    if (!bootedShell(a, state)) return;
    Machine& m = *a.machine;
    a.audio = std::make_unique<Audio>(m.psg, nullptr, &m.dmaSound);
    a.audio->deviceFactory_ = [] { return std::make_unique<DrainedDevice>(); };
    if (!a.audio->start()) {
        state.SkipWithError("audio did not start");
        return;
    }
    std::vector<float> out(Audio::kRingFloats);
    for (int f = 0; f < 5; ++f) m.runFrame();
    const i64 start = m.scheduler.now_;
    for (auto _ : state) {
        harnessInputs(a);
        m.runFrame();
        a.audio->produceFrame(i64(m.cyclesPerLine()) * m.linesPerFrame(), m.scheduler.now_);
        ++a.frameCount;
        a.audio->render(out.data(), u32(a.audio->fill() / 2), a.audio->rate());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    bench::reportAgainstCore(state, double(m.scheduler.now_ - start));
}
}  // namespace

BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond);

namespace {
// The UI of one desktop pass with every tool window open, at the desktop window's first-start
// size: the chrome, the dock space and the windows built and rendered into draw lists (without a
// renderer: what the library and the windows cost). Argument 1: docked as at a first start (the
// windows behind another's tab are not built); 0: docked mode off, every window floating and built.
void BM_DesktopFrame(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 860);
    App a;
    a.programDir = VARKO_APP_DIR;
    a.runFrames = true;   // nothing is saved
    loadFonts(a);
    HeadlessImGui::withoutRenderer();
    if (!bootedShell(a, state)) {
        ImGui::DestroyContext();
        return;
    }
    Machine& m = *a.machine;
    for (int f = 0; f < 5; ++f) m.runFrame();
    a.ikbd = &m.ikbd;
    a.screen = std::make_unique<GlScreen>();
    a.screen->texture = 1, a.screen->width = 640, a.screen->height = 400;
    a.dock = state.range(0) != 0;
    a.showHex = a.showCpu = a.showJoy = a.showCfg = a.showFloppy = a.showCrt = a.showDebugger = true;
    a.debugPaused = true;
    setDockingEnabled(a.dock);
    registerWindowSettings(a);
    FakeInput pads;
    ConfigUi& cfgUi = a.configUi;
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        PassRequests rq;
        const float chrome = drawDesktopChrome(a, rq);
        renderDockSpace(a, a.dock);
        drawStScreen(a, *a.screen, false, chrome, 0, 400, 640);
        refreshConfigUi(a, cfgUi);
        drawConfigWindows(a, cfgUi, rq);
        drawHexViewer(&a.showHex, m.bus);
        drawCpuState(&a.showCpu, m.cpu, rq.reset, m.romImage().empty());
        drawJoystickWindow(a, pads, a.stJoy[0], a.stJoy[1]);
        drawDebugger({a.showDebugger, a.debugPaused, a.stepInstruction, a.stepFrame, a.symbols, &a.lastStep}, m);
        bool changed = false;
        drawCrtSettings(a, changed);
        drawStatusLine(a);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    setDockingEnabled(false);
    ImGui::DestroyContext();
}
}  // namespace

BENCHMARK(BM_DesktopFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
