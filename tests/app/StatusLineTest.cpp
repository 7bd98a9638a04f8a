#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/App.h"
#include "app/DockLayout.h"
#include "tests/HeadlessImGui.h"
#include "tests/sound/FakeMidiBackend.h"
#include "machine/VarkoRuzar.h"

namespace {
// One ImGui pass without a window: the status line is the only thing drawn.
int passVerticesOf(App& a, ImU32 colour, float seconds = 1.0f / 50.0f) {
    ImGui::GetIO().DeltaTime = seconds;
    ImGui::NewFrame();
    drawStatusLine(a);
    ImGui::Render();
    int n = 0;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; i < d->CmdLists.Size; ++i)
        for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) n += v.col == colour;
    return n;
}

// One pass over a 30-pixel status bar; the places of the vertices of the colour drawn.
std::vector<ImVec2> statusBarPass(App& a, ImU32 colour) {
    ImGui::GetIO().DeltaTime = 1.0f / 50.0f;
    ImGui::NewFrame();
    beginSideBar("##statusbar", false, 30.0f);
    endSideBar();
    drawStatusLine(a);
    ImGui::Render();
    std::vector<ImVec2> drawn;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; i < d->CmdLists.Size; ++i)
        for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
            if (v.col == colour) drawn.push_back(v.pos);
    return drawn;
}
}  // namespace

// F5/F7 outcomes reach the user on the status line at the window's bottom left, for their passes.
TEST(StatusLine, ShowsTheTextAtTheBottomLeftWhileItsPassesLast) {
    HeadlessImGui ui;
    const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.5f, 1.0f, 0.6f, 1.0f));

    App a;
    showStatus(a, "\xEF\x83\x87 State saved (F5)");
    passVerticesOf(a, green);   // an auto-sized window measures itself in its first pass
    EXPECT_GT(passVerticesOf(a, green), 4 * 10);
    EXPECT_EQ(a.statusFrames, 118);   // two passes of a 50 Hz machine
    const ImGuiWindow* win = ImGui::FindWindowByName("##statemsg");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->Pos.x, 12.0f);
    EXPECT_EQ(win->Pos.y + win->Size.y, 860.0f - 12.0f);

    a.statusFrames = 0;
    EXPECT_EQ(passVerticesOf(a, green), 0);
    EXPECT_EQ(a.statusFrames, 0);
}

// On the desktop the text stands above the status bar, whose fields stay readable under it.
TEST(StatusLine, StandsAboveTheStatusBar) {
    HeadlessImGui ui;
    App a;
    showStatus(a, "\xEF\x83\x87 State saved (F5)");
    for (int pass = 0; pass < 2; ++pass) statusBarPass(a, 0);
    const ImGuiWindow* win = ImGui::FindWindowByName("##statemsg");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->Pos.x, 12.0f);
    EXPECT_EQ(win->Pos.y + win->Size.y, 860.0f - 30.0f - 12.0f);
}

// A text wider than the window breaks at its words into lines that grow upwards from above the
// status bar, every glyph drawn and the last word inside the window, on a wide window and a
// narrow one alike.
TEST(StatusLine, ALongTextShowsWholeAboveTheStatusBar) {
    const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.5f, 1.0f, 0.6f, 1.0f));
    const std::string text =
        "State from another GEMDOS folder: the snapshot's drive C: was /home/someone/atari/work-in-progress, "
        "the machine now maps /home/someone/atari/games - not restored (map the state's GEMDOS folder again, "
        "then F7 again) lastword";
    std::size_t glyphs = 0;
    for (const char c : text) glyphs += c != ' ';
    for (const float width : {1280.0f, 400.0f}) {
        SCOPED_TRACE(width);
        HeadlessImGui ui(width, 860);
        App a;
        showStatus(a, text);
        std::vector<ImVec2> drawn;
        for (int pass = 0; pass < 2; ++pass) drawn = statusBarPass(a, green);
        const ImGuiWindow* win = ImGui::FindWindowByName("##statemsg");
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->Pos.x, 12.0f);
        EXPECT_LE(win->Pos.x + win->Size.x, width - 12.0f);
        EXPECT_EQ(win->Pos.y + win->Size.y, 860.0f - 30.0f - 12.0f);
        EXPECT_GE(win->Size.y, 3.0f * ImGui::GetTextLineHeight());
        // Four corners a glyph, none left out by the window's edge, all inside it.
        EXPECT_EQ(drawn.size(), 4 * glyphs);
        float right = 0.0f;
        for (const ImVec2& p : drawn) right = std::max(right, p.x);
        EXPECT_LE(right, win->Pos.x + win->Size.x);
        EXPECT_GT(right, win->Pos.x + win->Size.x * 0.5f);
    }
}

// A text stays up for the passes it was given, and at least as long as it takes to read, however
// fast the host's passes come: a paused machine's window may run a pass a millisecond.
TEST(StatusLine, ATextStaysUpLongEnoughToReadHoweverFastThePassesCome) {
    HeadlessImGui ui;
    const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.5f, 1.0f, 0.6f, 1.0f));
    const std::string longText =
        "Folder gem gives GEMDOS drive C:; the cartridge is taken out (both need the cartridge port)";
    struct Case {
        std::string text;
        int passes;        // asked for
        double seconds;    // shown at least: 50 Hz frames of the passes asked, or reading time
    };
    const Case kCases[] = {
        {"\xEF\x83\x87 State saved (F5)", 120, 120 / 50.0},
        {"Profile deleted: a", 150, 150 / 50.0},
        {"MT-32: no ROMs", 300, 300 / 50.0},
        // Sixteen words at a slow reader's 150 words a minute, after a second to find the line.
        {longText, 120, 1.0 + 16 / 2.5},
    };
    for (const Case& c : kCases) {
        for (const float step : {0.001f, 1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 50.0f, 0.1f}) {
            SCOPED_TRACE(c.text + " at a pass every " + std::to_string(step) + " s");
            App a;
            showStatus(a, c.text, c.passes);
            int shown = 0;   // the passes that drew the line
            for (; a.statusFrames > 0 && shown < 100000; ++shown) passVerticesOf(a, green, step);
            EXPECT_GE(shown, c.passes);
            // Within two passes of the count's 50 Hz: the first counts as it is drawn, the last
            // may come a little early.
            EXPECT_GE(shown * double(step), c.seconds - 2.0 / 50.0);
            // A short text keeps its own passes at the machine's 50 Hz.
            if (step == 1.0f / 50.0f && c.text != longText) {
                EXPECT_EQ(shown, c.passes);
            }
        }
    }
}

// What failed or was refused reads as such: red, never the green of good news, with its text kept.
TEST(StatusLine, FailuresAndRefusalsAreRedAndNewsIsGreen) {
    HeadlessImGui ui;
    const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.5f, 1.0f, 0.6f, 1.0f));
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.35f, 0.3f, 1.0f));
    const auto root = std::filesystem::temp_directory_path() / ("varko-statuscolour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    App a;
    a.programDir = (root / "bin").string();
    a.runFrames = true;   // no settings file is written
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    a.midiOut = std::make_unique<MidiOutHost>(std::make_shared<FakeMidiBackend>());
    struct Case {
        const char* what;
        std::function<void()> act;
        bool failed;
    };
    const Case cases[] = {
        {"F7 without a state", [&] { a.loadStateRequest = true, stateRequests(a); }, true},
        {"F5", [&] { a.saveStateRequest = true, stateRequests(a); }, false},
        {"unreadable floppy", [&] { PassRequests rq; rq.diskA = (root / "none.st").string(), endOfPassRequests(a, rq); }, true},
        {"F7 of the state just saved", [&] { a.loadStateRequest = true, stateRequests(a); }, false},
        {"unknown drop", [&] { PassRequests rq; a.pendingDrops = {(root / "x.txt").string()}, handleDrops(a, rq); }, true},
        {"MT-32 without ROMs", [&] { a.config.mt32Roms = (root / "mt32").string(), a.midiOutApply(); }, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.act();
        testing::internal::GetCapturedStderr();
        const std::string text = a.statusText;
        passVerticesOf(a, red);
        EXPECT_EQ(passVerticesOf(a, red) > 4 * 10, c.failed) << c.what << ": " << text;
        EXPECT_EQ(passVerticesOf(a, green) > 4 * 10, !c.failed) << c.what << ": " << text;
        EXPECT_EQ(a.statusText, text);
    }
    a.machine.reset();
    std::filesystem::remove_all(root);
}

// A halted CPU puts the halt notice at the top centre until a reset.
TEST(StatusLine, HaltNoticeShowsWhileTheCpuIsHalted) {
    HeadlessImGui ui;
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.35f, 0.3f, 1.0f));

    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    EXPECT_EQ(passVerticesOf(a, red), 0);
    a.machine->cpu.core().halt();
    passVerticesOf(a, red);
    EXPECT_GT(passVerticesOf(a, red), 4 * 10);
    const ImGuiWindow* win = ImGui::FindWindowByName("##haltmsg");
    ASSERT_NE(win, nullptr);
    EXPECT_NEAR(win->Pos.x + win->Size.x * 0.5f, 640.0f, 1.0f);
    EXPECT_EQ(win->Pos.y, 8.0f);
    a.machine->cpu.reset();
    EXPECT_EQ(passVerticesOf(a, red), 0);
    a.machine.reset();
}
