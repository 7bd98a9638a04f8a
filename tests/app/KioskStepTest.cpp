// The kiosk branch of a pass through the shell: keys and pads open the menu, a chosen image is
// mounted in drive A at the end of the pass, a pad's role steps on, and a typed key is released.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/App.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/FakeJoyInput.h"

namespace fs = std::filesystem;

namespace {

struct KioskRig {
    fs::path root = fs::temp_directory_path() / ("varko-kstep-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    HeadlessImGui context;
    FakeInput in;
    App a;
    KioskRig() {
        fs::remove_all(root);
        fs::create_directories(root / "disks");
        a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        a.ikbd = &a.machine->ikbd;
        a.kiosk = true;
        a.disksDir = (root / "disks").string();
        a.programDir = root.string();
        a.runFrames = true;   // the settings file of whoever runs the tests stays untouched
    }
    ~KioskRig() { fs::remove_all(root); }
    std::string image(const char* name) {
        const fs::path p = root / "disks" / name;
        std::ofstream(p, std::ios::binary) << std::string(80 * 2 * 9 * 512, '\0');
        return p.string();
    }
    // One pass with the given keys held; the pass's requests are carried out at its end.
    void pass(std::initializer_list<int> keys = {}) {
        for (int k : keys) in.keys[k] = true;
        ImGui::NewFrame();
        PassRequests rq;
        kioskPass(a, in, rq);
        ImGui::Render();
        testing::internal::CaptureStderr();
        endOfPassRequests(a, rq);
        testing::internal::GetCapturedStderr();
        for (int k : keys) in.keys[k] = false;
    }
};

}  // namespace

TEST(KioskStep, ChosenImageIsMountedInDriveA) {
    KioskRig r;
    const std::string first = r.image("first.st");
    r.image("second.st");
    r.pass({GLFW_KEY_F9});
    ASSERT_TRUE(r.a.kioskMenuOpen);
    ASSERT_EQ(r.a.kioskDisks.size(), 2u);
    EXPECT_NE(ImGui::FindWindowByName("##kioskmenu"), nullptr);
    r.pass();
    r.pass({GLFW_KEY_ENTER});
    EXPECT_EQ(r.a.machine->fdc.drives[0].path, first);
    EXPECT_TRUE(r.a.kioskMenuOpen);
    // The settings' disk entry is the desktop's: a kiosk choice leaves it.
    EXPECT_EQ(r.a.config.disk, "");
    r.pass({GLFW_KEY_ESCAPE});
    EXPECT_FALSE(r.a.kioskMenuOpen);
}

// The keys come from their events: a tap that begins and ends inside one pass, or a release and a
// press again within one, is one move each.
TEST(KioskStep, EveryKeyTapMovesOneRowEvenWithinOnePass) {
    KioskRig r;
    for (int i = 0; i < 10; ++i) r.image(("d" + std::to_string(i) + ".st").c_str());
    r.pass({GLFW_KEY_F9});
    r.pass();
    ASSERT_EQ(r.a.kioskDisks.size(), 10u);
    ASSERT_EQ(r.a.kioskDiskSel, 0);
    for (int tap = 1; tap <= 7; ++tap) {
        r.in.events = {{GLFW_KEY_DOWN, true}, {GLFW_KEY_DOWN, false}};
        r.pass();
        EXPECT_EQ(r.a.kioskDiskSel, tap);
    }
    // Two taps between two passes, the second still held when the pass looks.
    r.in.events = {{GLFW_KEY_DOWN, true}, {GLFW_KEY_DOWN, false}, {GLFW_KEY_DOWN, true}};
    r.pass({GLFW_KEY_DOWN});
    EXPECT_EQ(r.a.kioskDiskSel, 9);
    r.in.events = {{GLFW_KEY_DOWN, false}};
    r.pass();
    // Enter tapped inside one pass chooses the image.
    r.in.events = {{GLFW_KEY_ENTER, true}, {GLFW_KEY_ENTER, false}};
    r.pass();
    EXPECT_EQ(r.a.machine->fdc.drives[0].path, r.a.kioskDisks[9]);
}

TEST(KioskStep, PadStartOpensAndAKeyTypedFromTheMenuIsReleasedFourPassesLater) {
    KioskRig r;
    FakePad& p = r.in.pads[0];
    p.present = true;
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_BACK] = GLFW_PRESS;
    r.pass();
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_BACK] = GLFW_RELEASE;
    ASSERT_TRUE(r.a.kioskMenuOpen);
    ASSERT_EQ(r.a.kioskMenuState, 1);
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
    r.pass();
    p.pad.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_RELEASE;
    EXPECT_EQ(r.a.pendingKeyRelease, 0x3B);
    for (int i = 0; i < 3; ++i) {
        kioskReleaseTypedKey(r.a);
        EXPECT_EQ(r.a.pendingKeyRelease, 0x3B);
    }
    kioskReleaseTypedKey(r.a);
    EXPECT_EQ(r.a.pendingKeyRelease, -1);
}

TEST(KioskStep, JoystickPageStepsThePadRoleIntoTheSettings) {
    KioskRig r;
    FakePad& p = r.in.pads[2];
    p.present = true;
    p.guid = "03000000aaaa";
    r.a.kioskMenuOpen = true;
    r.a.kioskMenuState = 5;
    r.pass();   // the edges kept from earlier passes see every button up
    const int expected[] = {1, 0, 2, -1};
    for (int role : expected) {
        r.pass({GLFW_KEY_ENTER});
        r.pass();
        const auto it = r.a.joyRoles.find(p.guid);
        EXPECT_EQ(it == r.a.joyRoles.end() ? -1 : it->second, role);
        EXPECT_EQ(r.a.config.joymap, joymapSerialize(r.a));
    }
}
