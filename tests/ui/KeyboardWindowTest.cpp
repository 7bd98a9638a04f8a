// The on-screen keyboard: what clicks on its keys send to the keyboard processor, the table of
// key rectangles, the picture the build draws, and a missing photograph.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>
#include <vector>

#include "machine/Ikbd.h"
#include "machine/Machine.h"
#include "machine/Mfp.h"
#include "tests/HeadlessImGui.h"
#include "ui/KeyboardWindow.h"
#include "tests/TestPaths.h"

using namespace varko::keyboardui;

namespace {

struct Events {
    std::vector<std::pair<int, bool>> sent;
    KeySink sink() {
        return [this](u8 s, bool p) { sent.emplace_back(s, p); };
    }
};

int rowOf(const char* label) {
    for (int i = 0; i < kKeyboardKeyCount; ++i)
        if (std::string(kKeys[i].label) == label) return i;
    return -1;
}

}  // namespace

TEST(KeyboardWindow, LatchingKeysHoldUntilTheNextOrdinaryKey) {
    Events e;
    const int shift = rowOf("Shift (left)"), ctrl = rowOf("Control"), alt = rowOf("Alternate"), del = rowOf("Delete");
    keyDown(shift, e.sink());
    keyUp(shift, e.sink());   // releasing a latching key's button does nothing
    keyDown(shift, e.sink());
    EXPECT_EQ(e.sent, (std::vector<std::pair<int, bool>>{{0x2A, true}, {0x2A, false}}));
    EXPECT_FALSE(armed(shift));

    e.sent.clear();
    keyDown(ctrl, e.sink());
    keyDown(alt, e.sink());
    keyDown(del, e.sink());
    EXPECT_TRUE(armed(ctrl) && armed(alt) && armed(del));
    keyUp(del, e.sink());
    EXPECT_EQ(e.sent, (std::vector<std::pair<int, bool>>{
                          {0x1D, true}, {0x38, true}, {0x53, true}, {0x53, false}, {0x1D, false}, {0x38, false}}));
    EXPECT_FALSE(armed(ctrl) || armed(alt) || armed(del));

    // Hiding the window lets go of everything at once.
    e.sent.clear();
    keyDown(rowOf("Shift (right)"), e.sink());
    keyDown(rowOf("A"), e.sink());
    releaseAll(e.sink());
    EXPECT_EQ(e.sent, (std::vector<std::pair<int, bool>>{{0x36, true}, {0x1E, true}, {0x1E, false}, {0x36, false}}));
}

TEST(KeyboardWindow, KeyRectanglesCoverThePictureWithoutOverlapping) {
    int spaces = 0;
    for (int i = 0; i < kKeyboardKeyCount; ++i) {
        const KeyboardKey& k = kKeys[i];
        EXPECT_TRUE(0 <= k.x0 && k.x0 < k.x1 && k.x1 <= 1 && 0 <= k.y0 && k.y0 < k.y1 && k.y1 <= 1) << k.label;
        // The key's centre finds the key itself: no other rectangle lies over it.
        EXPECT_EQ(keyAt((k.x0 + k.x1) / 2, (k.y0 + k.y1) / 2), i) << k.label;
        for (int j = i + 1; j < kKeyboardKeyCount; ++j) {
            const KeyboardKey& o = kKeys[j];
            const bool overlap = k.x0 < o.x1 && o.x0 < k.x1 && k.y0 < o.y1 && o.y0 < k.y1;
            EXPECT_FALSE(overlap) << k.label << " and " << o.label;
        }
        spaces += k.scancode == 0x39;
    }
    EXPECT_EQ(spaces, 2);   // two rectangles for the one space bar
    EXPECT_EQ(rowOf("\\"), -1);
}

TEST(KeyboardWindow, MissingPhotographIsReportedOnceAndAClosedWindowReleasesItsKey) {
    HeadlessImGui context;
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);

    bool open = true;
    testing::internal::CaptureStderr();
    for (int pass = 0; pass < 2; ++pass) {
        ImGui::NewFrame();
        drawKeyboardWindow(&open, m.ikbd, "/nonexistent/pic/Black_Keyboaard_AtariST.jpeg");
        ImGui::Render();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[keyboard] cannot load /nonexistent/pic/Black_Keyboaard_AtariST.jpeg\n");

    const int a = rowOf("A");
    Events e;
    keyDown(a, e.sink());
    ASSERT_TRUE(armed(a));
    open = false;
    ImGui::NewFrame();
    drawKeyboardWindow(&open, m.ikbd, "/nonexistent/pic/Black_Keyboaard_AtariST.jpeg");
    ImGui::Render();
    EXPECT_FALSE(armed(a));
}

// The window over the picture the build draws: a click on a key's cap, found where the picture
// lies in the window, reaches the keyboard processor as the key's make and break codes.
TEST(KeyboardWindow, ClicksOnTheBuiltPictureReachTheKeyboardProcessor) {
    HeadlessImGui context;
    Mfp mfp;
    Ikbd ikbd{mfp};   // without a scheduler every byte waits in the data register at once
    auto received = [&ikbd] {
        std::vector<int> bytes;
        while (ikbd.read8(0xFFFC00) & 1) bytes.push_back(ikbd.read8(0xFFFC02));
        return bytes;
    };
    bool open = true;
    auto pass = [&](ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        drawKeyboardWindow(&open, ikbd, VARKO_KEYBOARD_PICTURE);
        ImGui::Render();
    };
    testing::internal::CaptureStderr();
    pass(ImVec2(-100, -100), false);
    pass(ImVec2(-100, -100), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The picture is the one quad whose corners carry the texture's corners.
    const ImGuiWindow* window = ImGui::FindWindowByName("Keyboard");
    ASSERT_TRUE(window);
    const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
    ImRect picture;
    for (int i = 0; i + 2 < v.Size; ++i)
        if (v[i].uv.x == 0 && v[i].uv.y == 0 && v[i + 1].uv.x == 1 && v[i + 1].uv.y == 0 && v[i + 2].uv.x == 1 &&
            v[i + 2].uv.y == 1)
            picture = ImRect(v[i].pos, v[i + 2].pos);
    ASSERT_GT(picture.GetWidth(), 800.0f);
    ASSERT_GT(picture.GetHeight(), 200.0f);

    auto click = [&](int row) {
        const KeyboardKey& k = kKeys[row];
        const ImVec2 at(picture.Min.x + (k.x0 + k.x1) / 2 * picture.GetWidth(),
                        picture.Min.y + (k.y0 + k.y1) / 2 * picture.GetHeight());
        pass(at, false);
        pass(at, true);
        pass(at, true);
        pass(at, false);
    };
    click(rowOf("Shift (left)"));
    click(rowOf("A"));
    EXPECT_EQ(received(), (std::vector<int>{0x2A, 0x1E, 0x9E, 0xAA}));
    int lastSpace = -1;
    for (int i = 0; i < kKeyboardKeyCount; ++i)
        if (kKeys[i].scancode == 0x39) lastSpace = i;
    click(lastSpace);   // the space bar's second rectangle
    EXPECT_EQ(received(), (std::vector<int>{0x39, 0xB9}));
}

// The window first opens 900 x 320 under the ST screen's window, where what is typed stays in
// view, with its help line wrapped inside it and the whole picture showing.
TEST(KeyboardWindow, OpensUnderTheScreenWithItsHelpLineWrapped) {
    struct Case {
        float height, screenHeight;
    };
    for (const Case c : {Case{1024, 465}, Case{860, 465}}) {
        SCOPED_TRACE(c.height);
        HeadlessImGui context(1280, c.height);
        Mfp mfp;
        Ikbd ikbd{mfp};
        bool open = true;
        for (int pass = 0; pass < 3; ++pass) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 60));
            ImGui::SetNextWindowSize(ImVec2(896, c.screenHeight));
            ImGui::Begin("Atari ST Screen");
            ImGui::End();
            drawKeyboardWindow(&open, ikbd, VARKO_KEYBOARD_PICTURE);
            ImGui::Render();
        }
        const ImGuiWindow* w = ImGui::FindWindowByName("Keyboard");
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Size.x, 900.0f);
        EXPECT_EQ(w->Size.y, 320.0f);
        EXPECT_EQ(w->Pos.x, 0.0f);
        EXPECT_EQ(w->Pos.y, 60.0f + c.screenHeight);
        EXPECT_LE(w->ContentSize.x, w->InnerRect.GetWidth() - 2.0f * w->WindowPadding.x + 1.0f) << "the help line";
        EXPECT_LE(w->ContentSize.y, w->InnerRect.GetHeight() - 2.0f * w->WindowPadding.y + 1.0f) << "the picture";
    }
}

// The first place hides the least: under the screen's window where there is room, else in the
// corner of the work area that covers the least of the screen, then of the other windows.
TEST(KeyboardWindow, FirstPlaceHidesTheLeast) {
    const ImRect work(0, 56, 1280, 823);
    const ImVec2 size(900, 320);
    struct Case {
        const char* what;
        ImRect screen;
        bool hasScreen;
        std::vector<ImRect> others;
        ImVec2 at;
    };
    const ImRect column(820, 56, 1280, 439), tools(820, 441, 1280, 823), debugger(0, 578, 818, 823);
    const Case cases[] = {
        {"docked, the screen filling the main area", {0, 56, 818, 823}, true, {column, tools}, {380, 503}},
        {"docked, with the debugger under the screen", {0, 56, 818, 576}, true, {column, tools, debugger}, {380, 503}},
        {"floating, the screen at its first place", {0, 56, 640, 490}, true, {}, {0, 490}},
        {"floating, a window under the screen's left", {0, 56, 640, 490}, true, {{0, 700, 400, 823}}, {380, 490}},
        {"no screen window", {}, false, {}, {0, 503}},
        {"the screen at the bottom", {0, 400, 700, 823}, true, {}, {0, 56}},
    };
    for (const Case& c : cases) {
        const ImVec2 at = firstPlace(work, size, c.hasScreen ? &c.screen : nullptr, c.others);
        EXPECT_EQ(at.x, c.at.x) << c.what;
        EXPECT_EQ(at.y, c.at.y) << c.what;
    }
}
